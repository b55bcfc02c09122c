/*
 * Prepares the service's start: limits what a crash can leave behind, parses the command line,
 * reads and checks the connection values, and words the failures for the operator.
 * ParseCommandLine yields either an exit status or kGoOn with the arguments renumbered. The
 * configuration path and the loaded key then go to ReadConnectValues and ConfigProblems, which
 * both judge the schema through SchemaFromValue, so the check and the start agree. The functions
 * hand results on through parameters and keep no state of their own. KeepOutOfCoreDumps has to run
 * before the key is loaded.
 */
#include "frame/startup.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "frame/config_file.h"
#include "util/log_file.h"
#include "util/blowfish.h"
#include "util/identifier.h"
#include "util/printable.h"

namespace korrbuch::frame {
namespace {

// Counts the dropped character as well: a value of 21 characters leaves a schema name of 20.
constexpr std::size_t kMaxSchemaValue = 21;  // the service drops its last character

}  // namespace

void KeepOutOfCoreDumps() {
  // Both the soft and the hard limit become 0, so an unprivileged process cannot raise the limit
  // again. The results of both calls are ignored: start-up goes on if one is refused, and the
  // other still applies.
  const rlimit none{0, 0};
  (void)::setrlimit(RLIMIT_CORE, &none);
  (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void PrintUsage(std::FILE* out) {
  std::fputs(
      "usage: korrbuch [--drain] [--] CONFIG [ARG2 ... ARG11]\n"
      "       korrbuch [--drain] --metrics ADDRESS:PORT [--] CONFIG [ARG2 ... ARG11]\n"
      "       korrbuch --check CONFIG\n"
      "  CONFIG      configuration file with the encrypted values NET8, SCHEMA, LOGIN, PASS\n"
      "  ARG2..ARG11 job parameters (ARG2 is the user name written into error rows)\n"
      "  --drain     stop with status 0 once a poll finds no open batch\n"
      "  --metrics ADDRESS:PORT\n"
      "              serve the service's figures at http://ADDRESS:PORT/metrics\n"
      "              (Prometheus' text format); off without it\n"
      "  --check     check the configuration, the database and the log folder, print one\n"
      "              line per check, change nothing; status 0 when the service would start\n"
      "  --help, -h  show this text\n"
      "  --version   show the version\n"
      "The configuration key comes from KORRBUCH_CFG_KEY or from the first line of the\n"
      "file named by KORRBUCH_CFG_KEY_FILE.\n"
      "Exit status: 0 clean stop; 1 start-up failed (--check: a check failed); 2 usage error,\n"
      "no usable key, or a key that does not decrypt CONFIG; 3 another korrbuch service\n"
      "already works on the schema.\n",
      out);
}

int ParseCommandLine(int argc, char** argv, CommandLine* cl) {
  *cl = CommandLine();
  int first = 1;
  for (; first < argc; ++first) {
    const std::string_view a = argv[first];
    if (a == "--") {
      // Steps past "--" itself, so that a CONFIG beginning with "-" can follow it.
      ++first;
      break;
    }
    // "-" alone is a file name; anything else beginning with "-" is an option.
    if (a.size() < 2 || a[0] != '-') break;
    if (a == "--drain") {
      cl->drain = true;
    } else if (a == "--check") {
      cl->check = true;
    } else if (a == "--metrics" || a.substr(0, 10) == "--metrics=") {
      if (a == "--metrics") {
        if (first + 1 >= argc) {
          std::fputs("korrbuch: --metrics needs ADDRESS:PORT\n", stderr);
          PrintUsage(stderr);
          return 2;
        }
        // Takes the next argument whatever it looks like, even one beginning with "-". In
        // "korrbuch --metrics A:1 cfg" this moves first to 2, and the loop's own step then reaches
        // cfg at 3.
        cl->metrics = argv[++first];
      } else {
        // 10 is the length of "--metrics=".
        cl->metrics = std::string(a.substr(10));
      }
      // An empty address would mean "no metrics" to the reader of CommandLine, so "--metrics="
      // alone is refused instead of silently switching them off.
      if (cl->metrics.empty()) {
        std::fputs("korrbuch: --metrics needs ADDRESS:PORT\n", stderr);
        PrintUsage(stderr);
        return 2;
      }
    } else if (a == "--help" || a == "-h") {
      // Answers at once: arguments after it are not looked at, while a faulty option before it has
      // already ended with 2.
      PrintUsage(stdout);
      return 0;
    } else if (a == "--version") {
      std::puts("korrbuch 0.1.0");
      return 0;
    } else {
      std::fprintf(stderr, "korrbuch: unknown option %s\n", argv[first]);
      PrintUsage(stderr);
      return 2;
    }
  }
  // An empty argv ends here too, because first starts at 1.
  if (first >= argc) {
    std::fputs("korrbuch: CONFIG, the configuration file, is missing\n", stderr);
    PrintUsage(stderr);
    return 2;
  }
  // The entries point into argv and are not copies, so argv must outlive them. "korrbuch --drain
  // cfg U" gives {korrbuch, cfg, U}, which puts ARG2 at index 2.
  cl->args.push_back(argc > 0 ? argv[0] : "korrbuch");
  for (int i = first; i < argc; ++i) cl->args.push_back(argv[i]);
  return kGoOn;
}

std::string SchemaFromValue(const std::string& value) {
  // The test for empty also keeps size() - 1 below from wrapping round. An empty result is the one
  // sign of refusal, for a bad length as for a bad name.
  if (value.empty() || value.size() > kMaxSchemaValue) return std::string();
  std::string schema = value.substr(0, value.size() - 1);
  return util::IsPlainIdentifier(schema) ? schema : std::string();
}

// Runs while the string still owns its buffer. As a destructor is declared, the struct has no
// implicit move: std::move copies it, and each copy wipes its own password.
ConnectValues::~ConnectValues() {
  if (!password.empty()) util::Secure_Zero(password.data(), password.size());
}

void ReadConnectValues(const std::string& config_path, const std::string& key,
                       ConnectValues* values) {
  // Reused by all four reads and not examined afterwards. Failures are not reported from here;
  // ConfigProblems finds and words them.
  CfgRecord record;
  values->net8 = Cfg_Read("", "NET8", 0, config_path, key, &record);
  const std::string schema_value = Cfg_Read("", "SCHEMA", 0, config_path, key, &record);
  values->login = Cfg_Read("", "LOGIN", 0, config_path, key, &record);
  values->password = Cfg_Read("", "PASS", 0, config_path, key, &record);
  // The raw value stays local, so callers get only the checked form or an empty string.
  values->schema = SchemaFromValue(schema_value);
}

std::vector<std::string> ConfigProblems(const std::string& config_path, const std::string& key) {
  std::vector<std::string> problems = Cfg_Problems(config_path, key);
  for (const std::string& p : problems) {
    // rfind with position 0 is a prefix test. It relies on the wording of Cfg_Problems: were that
    // sentence to begin differently, SCHEMA could be complained about twice.
    if (p.rfind("record SCHEMA ", 0) == 0) return problems;  // said already
  }
  // A value that is text, but gives no schema. (Without a SCHEMA record,
  // or without a readable file, the value is empty and said so above.)
  std::string value = Cfg_Read("", "SCHEMA", 0, config_path, key);
  // A text of 22 characters, for example, is printable but gives no schema and lands here. An
  // unprintable value is passed over.
  if (!value.empty() && util::IsPrintableText(value) && SchemaFromValue(value).empty()) {
    problems.push_back(
        "record SCHEMA gives no usable schema (without its last character it must be a letter, "
        "then letters, digits, _, $, #, at most 20 characters); the schema is taken as empty");
  }
  return problems;
}

bool LoadKeyOrSay(std::string* key, std::FILE* err) {
  std::string error;
  if (LoadCfgKey(key, &error)) return true;
  // The text of LoadCfgKey is printed as it comes, so it must never contain the key.
  std::fprintf(err, "korrbuch: %s\n", error.c_str());
  return false;
}

void ReportConfigProblems(const std::string& config_path,
                          const std::vector<std::string>& problems, std::FILE* err) {
  for (const std::string& p : problems) {
    std::fprintf(err, "korrbuch: configuration file %s: %s\n", config_path.c_str(), p.c_str());
  }
}

std::string ConnectFailureText(const db::Connection& db, db::Status status) {
  const std::string code = std::to_string(static_cast<long>(status.code()));
  const std::string& why = db.last_error();
  // A connection that still stands after the failure means that the connect worked and the step
  // after it failed. The text must therefore be made before the caller closes the connection.
  if (db.connected()) {
    return "the schema switch failed (status " + code + "): " + why;
  }
  return "the connect failed (status " + code + "): " + why;
}

void ReportConnectFailure(const db::Connection& db, db::Status status, std::FILE* err) {
  std::fprintf(err, "korrbuch: %s\n", ConnectFailureText(db, status).c_str());
}

std::string ShownPath(std::string_view path) {
  if (path.empty()) return std::string();
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path), ec);
  // Without a usable working directory the path is shown as it was given.
  if (ec) return std::string(path);
  // Works on the text alone: from /etc, "cfg/../key" becomes /etc/key, without following links or
  // needing the file to exist. The loop below drops trailing slashes but keeps a lone "/".
  std::string shown = p.lexically_normal().string();
  while (shown.size() > 1 && shown.back() == '/') shown.pop_back();
  return shown;
}

std::string KeySource() {
  const char* env = std::getenv("KORRBUCH_CFG_KEY");
  // Reads the environment afresh instead of remembering what LoadCfgKey used, so it names the
  // right source only while both prefer the variables in the same order. A variable set to nothing
  // counts as not set.
  if (env != nullptr && env[0] != '\0') return "KORRBUCH_CFG_KEY";
  const char* file = std::getenv("KORRBUCH_CFG_KEY_FILE");
  return "the file " + ShownPath(file == nullptr ? "" : file) + " (KORRBUCH_CFG_KEY_FILE)";
}

void SayWrongKey(const std::string& config_path, const std::vector<std::string>& undecrypted,
                 const std::string& schema, std::FILE* err) {
  std::string names;
  // Joins the names with commas: LOGIN and PASS become "LOGIN, PASS".
  for (const std::string& n : undecrypted) names += (names.empty() ? "" : ", ") + n;
  std::fprintf(err,
               "korrbuch: the configuration key from %s does not decrypt configuration file %s "
               "(%s): it is not the key the file was written with; this service does not start "
               "(exit status 2, not restarted)\n",
               KeySource().c_str(), ShownPath(config_path).c_str(), names.c_str());
  // A non-empty schema is not enough: a SCHEMA record decrypted with the wrong key could by chance
  // look like a name, and the line would go to another schema's log. Standard error has been told
  // by now in either case.
  bool schema_read = !schema.empty();
  for (const std::string& n : undecrypted) schema_read = schema_read && n != "SCHEMA";
  if (!schema_read) return;
  // Has to come before Log_Printf, since the schema decides which log file the line goes to.
  util::Log_Init(schema);
  util::Log_Printf(
      "-Fehler: Main()->Cfg_Read() Konfigurationsdatei %s: %s mit diesem Schluessel nicht "
      "lesbar (falscher Konfigurationsschluessel)! RC: 2",
      ShownPath(config_path).c_str(), names.c_str());
}

}  // namespace korrbuch::frame
