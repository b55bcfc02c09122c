// korrbuch-admin: the operator's tool. Creates and upgrades schemas, shows
// the status of a schema, encrypts values and writes and checks
// configuration files.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "db/batch_attempts.h"
#include "db/connection.h"
#include "db/schema_admin.h"
#include "db/schema_status.h"
#include "frame/config_file.h"
#include "frame/preflight.h"
#include "frame/preview_report.h"
#include "frame/preview_run.h"
#include "frame/startup.h"
#include "util/identifier.h"
#include "util/net8_text.h"

namespace {

namespace frame = korrbuch::frame;

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr std::size_t kMaxSchema = 20;

void PrintUsage(std::FILE* out) {
  std::fputs(
      "usage: korrbuch-admin COMMAND ...\n"
      "  init NET8 SCHEMA [--without-optional-columns]\n"
      "      create the shared schema (when missing) and the planning schema SCHEMA\n"
      "  upgrade NET8 SCHEMA [--role NAME] | upgrade [NET8 SCHEMA] --config FILE [--role NAME]\n"
      "      add to an existing planning schema the tables and indexes it lacks, then check\n"
      "      that the service's role (--role, or the LOGIN of FILE) holds every right the\n"
      "      service needs and print the GRANTs it still needs (status 1 then)\n"
      "  status NET8 SCHEMA [--json]\n"
      "      show the queue, recent closes, failures, error rows and backup rows\n"
      "  preview NET8 SCHEMA KEY [--json] [--user NAME]\n"
      "      run batch KEY as the service would book it, roll it back, report what it would do\n"
      "  encrypt\n"
      "      read a plain value on standard input, print its configuration-file form\n"
      "  write-config FILE --net8 NET8 --schema SCHEMA --login LOGIN\n"
      "      write a configuration file (mode 0600); the password is read on standard input\n"
      "  check-config FILE\n"
      "      decrypt and show the four values of a configuration file, the password masked\n"
      "  rekey --new-key-file KEYFILE FILE...\n"
      "      re-encrypt configuration files from the current key to the one in KEYFILE\n"
      "  --help, -h\n"
      "      show this text\n"
      "The key comes from KORRBUCH_CFG_KEY or the file named by KORRBUCH_CFG_KEY_FILE.\n"
      "Exit status: 0 done, 1 failed, 2 usage error, no usable key, or a key that does not\n"
      "decrypt the configuration file.\n",
      out);
}

// A usage error: the usage on standard error, status 2.
int Usage() {
  PrintUsage(stderr);
  return kUsage;
}

using korrbuch::util::IsPlainIdentifier;

// A net service name as it may be shown: every password in it masked.
std::string MaskNet8(const std::string& net8) { return korrbuch::util::MaskedNet8(net8); }

bool ReadLine(std::string* line) {
  if (!std::getline(std::cin, *line)) return false;
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

bool LoadKey(std::string* key) {
  std::string error;
  if (frame::LoadCfgKey(key, &error)) return true;
  std::fprintf(stderr, "korrbuch-admin: %s\n", error.c_str());
  return false;
}

int Init(const std::vector<std::string>& args) {
  bool optional_columns = true;
  std::vector<std::string> plain;
  for (const std::string& a : args) {
    if (a == "--without-optional-columns") {
      optional_columns = false;
    } else {
      plain.push_back(a);
    }
  }
  if (plain.size() != 2) return Usage();
  std::string error;
  korrbuch::db::Status s =
      korrbuch::db::CreateSchema(plain[0], "", "", plain[1], optional_columns, &error);
  if (!s.ok()) {
    std::fprintf(stderr, "korrbuch-admin: init failed (status %ld): %s\n",
                 static_cast<long>(s.code()), error.c_str());
    if (error.find("already exists") != std::string::npos) {
      std::fprintf(stderr,
                   "korrbuch-admin: planning schema %s is there already; init never replaces a "
                   "table. To add what a schema from an older release lacks, run "
                   "korrbuch-admin upgrade %s %s\n",
                   plain[1].c_str(), MaskNet8(plain[0]).c_str(), plain[1].c_str());
    }
    return kFailed;
  }
  std::printf("created planning schema %s%s\n", plain[1].c_str(),
              optional_columns ? "" : " (older table shapes)");
  return kOk;
}

// The configuration key does not decrypt `file`: said, and exit status 2.
bool KeyFits(const std::string& file, const std::string& key) {
  const std::vector<std::string> undecrypted = frame::Cfg_Undecrypted(file, key);
  if (undecrypted.empty()) return true;
  std::string names;
  for (const std::string& n : undecrypted) names += (names.empty() ? "" : ", ") + n;
  std::fprintf(stderr,
               "korrbuch-admin: the configuration key from %s does not decrypt configuration "
               "file %s (%s): it is not the key the file was written with\n",
               frame::KeySource().c_str(), frame::ShownPath(file).c_str(), names.c_str());
  return false;
}

// upgrade NET8 SCHEMA [--role NAME], or with --config FILE: NET8 and SCHEMA
// from the file when not given, the role to check its LOGIN. It connects as
// the caller (libpq's usual sources), the owner of the schema, never with
// the file's LOGIN and PASS.
int Upgrade(const std::vector<std::string>& args) {
  std::vector<std::string> plain;
  std::string role;
  std::string config;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if ((args[i] == "--role" || args[i] == "--config") && i + 1 < args.size()) {
      (args[i] == "--role" ? role : config) = args[i + 1];
      ++i;
    } else {
      plain.push_back(args[i]);
    }
  }
  if (!(plain.size() == 2 || (plain.empty() && !config.empty()))) return Usage();
  std::string net8 = plain.empty() ? std::string() : plain[0];
  std::string schema = plain.empty() ? std::string() : plain[1];
  if (!config.empty()) {
    std::string key;
    if (!LoadKey(&key)) return kUsage;
    if (!KeyFits(config, key)) return kUsage;
    const std::vector<std::string> problems = frame::Cfg_Problems(config, key);
    for (const std::string& p : problems) {
      std::fprintf(stderr, "korrbuch-admin: configuration file %s: %s\n", config.c_str(),
                   p.c_str());
    }
    if (!problems.empty()) return kFailed;
    frame::ConnectValues values;
    frame::ReadConnectValues(config, key, &values);
    if (plain.empty()) {
      net8 = values.net8;
      schema = values.schema;
    }
    if (role.empty()) role = values.login;
  }
  std::string error;
  std::vector<std::string> added;
  korrbuch::db::Status s = korrbuch::db::UpgradeSchema(net8, "", "", schema, &added, &error);
  if (!s.ok()) {
    std::fprintf(stderr, "korrbuch-admin: upgrade failed (status %ld): %s\n",
                 static_cast<long>(s.code()), error.c_str());
    return kFailed;
  }
  if (added.empty()) {
    std::printf("planning schema %s is up to date\n", schema.c_str());
  } else {
    for (const std::string& name : added) std::printf("added %s\n", name.c_str());
  }
  // The service's rights, new tables included.
  if (role.empty()) {
    std::fprintf(stderr,
                 "korrbuch-admin: the service's rights were not checked: name its role with "
                 "--role NAME or --config FILE (korrbuch --check CONFIG, run as the service, "
                 "checks them too)\n");
    return kOk;
  }
  korrbuch::db::Connection conn;
  s = korrbuch::db::dbConnect(conn, "", "", net8, schema);
  korrbuch::db::RightsReport report;
  if (s.ok()) s = conn.CheckRights(role, &report);
  if (!s.ok()) {
    std::fprintf(stderr, "korrbuch-admin: the rights of %s could not be checked (status %ld): %s\n",
                 role.c_str(), static_cast<long>(s.code()), conn.last_error().c_str());
    return kFailed;
  }
  if (report.lacked.empty()) {
    std::printf("%s %s holds every right the service needs\n", report.kind.c_str(),
                report.who.c_str());
    return kOk;
  }
  std::printf("%s\n", frame::RightsLackedText(report, "  ").c_str());
  std::printf("the service would fail on these (\"permission denied\", RC: -1031): mend them "
              "before it is restarted\n");
  return kFailed;
}

// Whether a service holds the schema's instance lock (looked at, never
// taken); "unknown" when the lock cannot be looked at.
enum class ServiceLock { kUnknown, kFree, kHeld };

ServiceLock ServiceLockState(korrbuch::db::Connection& conn) {
  bool held = false;
  if (!conn.InstanceLockHeld(&held).ok()) return ServiceLock::kUnknown;
  return held ? ServiceLock::kHeld : ServiceLock::kFree;
}

// "yyyymmddHH24MISS" as "yyyy-mm-dd HH:MI:SS".
std::string ShownTime(std::string_view t) {
  if (t.size() != 14) return std::string(t);
  return std::string(t.substr(0, 4)) + "-" + std::string(t.substr(4, 2)) + "-" +
         std::string(t.substr(6, 2)) + " " + std::string(t.substr(8, 2)) + ":" +
         std::string(t.substr(10, 2)) + ":" + std::string(t.substr(12, 2));
}

std::string ShownAge(std::int64_t seconds) {
  char buf[64];
  if (seconds >= 86400) {
    std::snprintf(buf, sizeof buf, "%" PRId64 "d %02" PRId64 "h %02" PRId64 "m", seconds / 86400,
                  seconds / 3600 % 24, seconds / 60 % 60);
  } else if (seconds >= 3600) {
    std::snprintf(buf, sizeof buf, "%" PRId64 "h %02" PRId64 "m %02" PRId64 "s", seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%" PRId64 "m %02" PRId64 "s", seconds / 60, seconds % 60);
  }
  return buf;
}

// A JSON string (the values shown are plain texts; quotes, backslashes and
// control characters are escaped all the same).
std::string JsonString(std::string_view v) {
  std::string out = "\"";
  for (char c : v) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void PrintStatusJson(const std::string& schema, const korrbuch::db::SessionPlace* place,
                     const korrbuch::db::SchemaStatus& st, ServiceLock lock) {
  const bool open = st.open_batches > 0 && st.oldest_open.size() > 0;
  const auto number = [](std::int64_t n) { return std::to_string(n); };
  const std::string unknown = "null";
  std::string j = "{";
  const auto field = [&j](const char* name, const std::string& value) {
    if (j.size() > 1) j += ',';
    j += JsonString(name);
    j += ':';
    j += value;
  };
  field("schema", JsonString(schema));
  if (place == nullptr) {
    field("server", unknown);
  } else {
    field("server", "{\"engine\":" + JsonString(place->engine) + ",\"host\":" +
                        JsonString(place->host) + ",\"port\":" +
                        (place->port.empty() ? unknown : JsonString(place->port)) +
                        ",\"read_write\":" + (place->read_write ? "true" : "false") +
                        ",\"in_recovery\":" + (place->in_recovery ? "true" : "false") + "}");
  }
  field("now", JsonString(ShownTime(st.now.view())));
  field("open_batches", number(st.open_batches));
  field("oldest_open_since", open ? JsonString(ShownTime(st.oldest_open.view())) : unknown);
  field("oldest_open_age_seconds", open ? number(st.oldest_open_age) : unknown);
  field("attempts_table", st.attempts_kept ? "true" : "false");
  field("closed_last_hour", st.attempts_kept ? number(st.closed_last_hour) : unknown);
  field("closed_last_day", st.attempts_kept ? number(st.closed_last_day) : unknown);
  field("failed_batches", number(st.failed_batches));
  field("failed_error_number", number(korrbuch::db::kBatchFailedFnr));
  std::string errors = "{";
  for (const korrbuch::db::ErrorCount& c : st.errors_last_day) {
    if (errors.size() > 1) errors += ',';
    errors += JsonString(number(c.ErrFnr));
    errors += ':';
    errors += number(c.rows);
  }
  errors += '}';
  field("errors_last_day", errors);
  field("backup_rows", number(st.backup_rows));
  field("backup_batches", number(st.backup_batches));
  // The figures the service also serves as metrics, under their names.
  field("metrics", "{\"korrbuch_queue_depth\":" + number(st.open_batches) +
                       ",\"korrbuch_oldest_open_batch_age_seconds\":" +
                       number(open ? st.oldest_open_age : 0) + "}");
  field("service_lock", lock == ServiceLock::kHeld   ? "true"
                        : lock == ServiceLock::kFree ? "false"
                                                     : unknown);
  j += '}';
  std::printf("%s\n", j.c_str());
}

void PrintStatusLines(const std::string& schema, const korrbuch::db::SessionPlace* place,
                      const korrbuch::db::SchemaStatus& st, ServiceLock lock) {
  std::printf("schema:              %s (database time %s)\n", schema.c_str(),
              ShownTime(st.now.view()).c_str());
  if (place == nullptr) {
    std::printf("server:              unknown\n");
  } else if (place->port.empty()) {
    std::printf("server:              %s directory %s\n", place->engine.c_str(),
                place->host.c_str());
  } else {
    std::printf("server:              %s at %s, %s\n", place->engine.c_str(),
                place->Shown().c_str(), place->Access().c_str());
  }
  std::printf("open batches:        %d\n", static_cast<int>(st.open_batches));
  if (st.open_batches > 0 && st.oldest_open.size() > 0) {
    std::printf("oldest open batch:   %s old (since %s)\n", ShownAge(st.oldest_open_age).c_str(),
                ShownTime(st.oldest_open.view()).c_str());
  } else {
    std::printf("oldest open batch:   -\n");
  }
  if (st.attempts_kept) {
    std::printf("closed last hour:    %d\n", static_cast<int>(st.closed_last_hour));
    std::printf("closed last day:     %d\n", static_cast<int>(st.closed_last_day));
  } else {
    std::printf("closed last hour:    unknown (no table Kbr900Ver: run korrbuch-admin upgrade)\n");
    std::printf("closed last day:     unknown\n");
  }
  std::printf("closed as failed:    %d (corrections with error %d)\n",
              static_cast<int>(st.failed_batches), static_cast<int>(korrbuch::db::kBatchFailedFnr));
  long total = 0;
  for (const korrbuch::db::ErrorCount& c : st.errors_last_day) total += c.rows;
  std::printf("error rows last day: %ld\n", total);
  for (const korrbuch::db::ErrorCount& c : st.errors_last_day) {
    std::printf("  error %-6d %d\n", static_cast<int>(c.ErrFnr), static_cast<int>(c.rows));
  }
  std::printf("backup rows:         %d (of %d batches)\n", static_cast<int>(st.backup_rows),
              static_cast<int>(st.backup_batches));
  std::printf("service lock:        %s\n", lock == ServiceLock::kHeld   ? "held"
                                            : lock == ServiceLock::kFree ? "free"
                                                                         : "unknown");
  // The figures the service also serves as metrics, under their names.
  std::printf("metrics:\n");
  std::printf("  korrbuch_queue_depth %d\n", static_cast<int>(st.open_batches));
  std::printf("  korrbuch_oldest_open_batch_age_seconds %lld\n",
              static_cast<long long>(st.open_batches > 0 && st.oldest_open.size() > 0
                                         ? st.oldest_open_age
                                         : 0));
}

int ShowStatus(const std::vector<std::string>& args) {
  bool json = false;
  std::vector<std::string> plain;
  for (const std::string& a : args) {
    if (a == "--json") {
      json = true;
    } else {
      plain.push_back(a);
    }
  }
  if (plain.size() != 2) return Usage();
  korrbuch::db::Connection conn;
  korrbuch::db::Status s = korrbuch::db::dbConnect(conn, "", "", plain[0], plain[1]);
  if (!s.ok()) {
    std::fprintf(stderr, "korrbuch-admin: connect to %s, schema %s failed (status %ld): %s\n",
                 MaskNet8(plain[0]).c_str(), plain[1].c_str(), static_cast<long>(s.code()),
                 conn.last_error().c_str());
    return kFailed;
  }
  korrbuch::db::SchemaStatus st;
  s = korrbuch::db::ReadSchemaStatus(conn, &st);
  if (!s.ok()) {
    std::fprintf(stderr, "korrbuch-admin: status of schema %s failed (status %ld): %s\n",
                 plain[1].c_str(), static_cast<long>(s.code()), conn.last_error().c_str());
    return kFailed;
  }
  const ServiceLock lock = ServiceLockState(conn);
  korrbuch::db::SessionPlace place;
  const bool placed = conn.Place(&place).ok();
  if (json) {
    PrintStatusJson(plain[1], placed ? &place : nullptr, st, lock);
  } else {
    PrintStatusLines(plain[1], placed ? &place : nullptr, st, lock);
  }
  return kOk;
}

// Why a value cannot go into the configuration file (never the value
// itself): too long for a record, with its length and the way out, or
// holding a zero byte. Nothing is ever cut.
void SayValueRefused(const std::string& name, const std::string& value) {
  if (value.find('\0') != std::string::npos) {
    std::fprintf(stderr, "korrbuch-admin: %s holds a zero byte, which a value cannot carry\n",
                 name.c_str());
    return;
  }
  std::fprintf(stderr,
               "korrbuch-admin: %s is %zu characters long; a value of the configuration file "
               "holds at most %zu, and nothing is cut\n",
               name.c_str(), value.size(), frame::kCfgPlainMax);
  if (name == "NET8") {
    std::fputs(
        "korrbuch-admin: put the hosts and options into a libpq service file instead: a "
        "section [NAME] in the file named by PGSERVICEFILE (set it in the service's "
        "environment), and --net8 \"service=NAME\"\n",
        stderr);
  } else if (name == "LOGIN" || name == "PASS") {
    std::fputs(
        "korrbuch-admin: leave it empty and let libpq take it from the service file (user=) "
        "or the password file (PGPASSFILE)\n",
        stderr);
  }
}

// The preview of one batch: runs it in a unit of work that is rolled back
// and prints the report. Exit 0 when the preview ran, whatever it found.
int Preview(const std::vector<std::string>& args) {
  bool json = false;
  std::string user = "korrbuch-admin";
  std::vector<std::string> plain;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
      json = true;
    } else if (args[i] == "--user" && i + 1 < args.size()) {
      user = args[++i];
    } else {
      plain.push_back(args[i]);
    }
  }
  if (plain.size() != 3) return Usage();
  korrbuch::db::Connection conn;
  korrbuch::db::Status s = korrbuch::db::dbConnect(conn, "", "", plain[0], plain[1]);
  if (!s.ok()) {
    std::fprintf(stderr, "korrbuch-admin: connect to %s, schema %s failed (status %ld): %s\n",
                 MaskNet8(plain[0]).c_str(), plain[1].c_str(), static_cast<long>(s.code()),
                 conn.last_error().c_str());
    return kFailed;
  }
  korrbuch::util::ParmSatz parm;
  parm.ParmErf = user;
  frame::Vorschau v;
  s = frame::VorschauLaufen(conn, parm, plain[2], false, &v);
  if (!s.ok()) {
    std::fprintf(stderr, "korrbuch-admin: preview of batch %s failed (status %ld): %s\n",
                 plain[2].c_str(), static_cast<long>(s.code()), conn.last_error().c_str());
    return kFailed;
  }
  if (json) {
    std::printf("%s\n", frame::VorschauJson(v).c_str());
  } else {
    std::fputs(frame::VorschauText(v).c_str(), stdout);
  }
  return kOk;
}

int Encrypt() {
  std::string key;
  if (!LoadKey(&key)) return kUsage;
  std::string plain;
  if (!ReadLine(&plain)) plain.clear();
  std::string hex = frame::Cfg_Encrypt(plain, key);
  if (hex.empty()) {
    SayValueRefused("the value", plain);
    return kFailed;
  }
  std::printf("%s\n", hex.c_str());
  return kOk;
}

// A descriptor that is closed when it goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes it now; false (errno set) when the close failed.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Writes `text` as the file `path` without ever opening what stands at
// `path`: a new file in the same folder, created exclusively (never through
// a symbolic link, never one that someone else created), mode 0600, owned by
// the caller, written and synced, then renamed over `path`. A symbolic link
// at `path` is replaced by the file, its target left untouched; another
// owner's file is replaced, not written into. On failure *why says what
// failed and nothing is left behind.
// With `like`, the new file gets the owner, group and mode of the file it
// replaces (rekey: the same access as before).
bool WriteNewFile(const std::string& path, const std::string& text, std::string* why,
                  const struct stat* like = nullptr) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0                ? std::string("/")
                                                         : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) {
    *why = path + ": names a folder, not a file";
    return false;
  }
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      *why = "cannot name a new file beside " + path + ": " + std::strerror(errno);
      return false;
    }
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%02x%02x%02x%02x%02x%02x", random[0], random[1],
                  random[2], random[3], random[4], random[5]);
    temp = (slash == std::string::npos ? std::string() : folder + "/") + "." + name + "." +
           suffix + ".new";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *why = "cannot create a new file in " + folder + ": " + std::strerror(errno);
    return false;
  }
  Fd file(fd);
  bool placed = false;
  struct Cleanup {
    const std::string& temp;
    const bool& placed;
    ~Cleanup() {
      if (!placed) ::unlink(temp.c_str());
    }
  } cleanup{temp, placed};
  const auto failed = [&](const std::string& what) {
    *why = what + ": " + std::strerror(errno);
    return false;
  };
  // The mode whatever the umask.
  if (::fchmod(file.get(), 0600) != 0) return failed(temp);
  if (like != nullptr) {
    if ((like->st_uid != ::geteuid() || like->st_gid != ::getegid()) &&
        ::fchown(file.get(), like->st_uid, like->st_gid) != 0) {
      return failed("cannot give the new file the owner and group of " + path);
    }
    if (::fchmod(file.get(), like->st_mode & 0777) != 0) return failed(temp);
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(file.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failed(temp);
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(file.get()) != 0) return failed(temp);
  if (!file.Close()) return failed(temp);
  if (::rename(temp.c_str(), path.c_str()) != 0) return failed("cannot replace " + path);
  placed = true;
  // The rename itself lasts once the folder is synced.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) return failed("cannot sync folder " + folder);
  return true;
}

int WriteConfig(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  std::string file = args[0];
  std::string net8, schema, login;
  bool have_net8 = false, have_schema = false, have_login = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (i + 1 >= args.size()) return Usage();
    if (args[i] == "--net8") {
      net8 = args[++i];
      have_net8 = true;
    } else if (args[i] == "--schema") {
      schema = args[++i];
      have_schema = true;
    } else if (args[i] == "--login") {
      login = args[++i];
      have_login = true;
    } else {
      return Usage();
    }
  }
  if (!have_net8 || !have_schema || !have_login) return Usage();
  if (!IsPlainIdentifier(schema) || schema.size() > kMaxSchema) {
    std::fprintf(stderr,
                 "korrbuch-admin: SCHEMA must be a plain identifier of at most %zu characters\n",
                 kMaxSchema);
    return kFailed;
  }
  std::string key;
  if (!LoadKey(&key)) return kUsage;
  std::string password;
  if (!ReadLine(&password)) password.clear();

  // The service drops the last character of the SCHEMA value.
  const std::string values[4][2] = {
      {"NET8", net8}, {"SCHEMA", schema + "."}, {"LOGIN", login}, {"PASS", password}};
  std::string text;
  int number = 1;
  for (const auto& v : values) {
    std::string hex = frame::Cfg_Encrypt(v[1], key);
    if (hex.empty()) {
      SayValueRefused(v[0], v[1]);
      return kFailed;
    }
    text += ";korrbuch;" + v[0] + "\n";
    text += std::to_string(number++) + ";" + v[0] + ";" + hex + "\n";
  }
  std::string why;
  if (!WriteNewFile(file, text, &why)) {
    std::fprintf(stderr, "korrbuch-admin: %s\n", why.c_str());
    return kFailed;
  }
  std::printf("wrote %s\n", file.c_str());
  return kOk;
}

int CheckConfig(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  std::string key;
  if (!LoadKey(&key)) return kUsage;
  const std::string& file = args[0];
  // What is wrong is said on standard error, never with a value; a value
  // that does not decrypt to text is not shown.
  const std::vector<std::string> problems = frame::Cfg_Problems(file, key);
  for (const std::string& p : problems) {
    std::fprintf(stderr, "korrbuch-admin: configuration file %s: %s\n", file.c_str(), p.c_str());
  }
  auto undecryptable = [&](std::string_view name) {
    const std::string record = "record " + std::string(name) + " ";
    for (const std::string& p : problems) {
      if (p.rfind(record, 0) == 0 && p != record + "is empty") return true;
    }
    return false;
  };
  auto shown = [&](std::string_view name, const std::string& value) {
    return undecryptable(name) ? std::string("(not readable with this key)") : value;
  };
  std::string net8 = frame::Cfg_Read("", "NET8", 0, file, key);
  std::string schema = frame::Cfg_Read("", "SCHEMA", 0, file, key);
  std::string login = frame::Cfg_Read("", "LOGIN", 0, file, key);
  std::string pass = frame::Cfg_Read("", "PASS", 0, file, key);
  std::string taken;
  if (!schema.empty() && schema.size() <= kMaxSchema + 1) taken = schema.substr(0, schema.size() - 1);
  const bool schema_ok = IsPlainIdentifier(taken);
  std::printf("NET8:   %s\n", shown("NET8", MaskNet8(net8)).c_str());
  std::printf("SCHEMA: %s%s\n", shown("SCHEMA", taken).c_str(),
              schema_ok ? "" : "  (not usable: the service takes an empty schema)");
  std::printf("LOGIN:  %s\n", shown("LOGIN", login).c_str());
  std::printf("PASS:   %s\n", pass.empty() ? "(empty)" : "********");
  return net8.empty() || !schema_ok || !problems.empty() ? kFailed : kOk;
}

// The first line of a key file, exactly 7 characters (as the service reads
// KORRBUCH_CFG_KEY_FILE).
bool ReadKeyFile(const std::string& path, std::string* key) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) {
    std::fprintf(stderr, "korrbuch-admin: cannot read the new key file %s\n", path.c_str());
    return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() != frame::kCfgKeyLength) {
    std::fprintf(stderr,
                 "korrbuch-admin: the first line of the new key file %s must hold exactly 7 "
                 "characters\n",
                 path.c_str());
    return false;
  }
  *key = line;
  return true;
}

// rekey --new-key-file KEYFILE FILE...: each file re-encrypted from the
// current key to the new one, checked by a round trip before it replaces
// the old file (owner, group and mode kept). A file the current key does
// not decrypt is left as it is.
int Rekey(const std::vector<std::string>& args) {
  std::string new_key_file;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--new-key-file" && i + 1 < args.size()) {
      new_key_file = args[++i];
    } else {
      files.push_back(args[i]);
    }
  }
  if (new_key_file.empty() || files.empty()) return Usage();
  std::string old_key;
  if (!LoadKey(&old_key)) return kUsage;
  std::string new_key;
  if (!ReadKeyFile(new_key_file, &new_key)) return kUsage;
  if (new_key == old_key) {
    std::fprintf(stderr, "korrbuch-admin: the new key is the current one; nothing to do\n");
    return kUsage;
  }
  int rc = kOk;
  for (const std::string& file : files) {
    struct stat st {};
    std::ifstream in(file, std::ios::binary);
    if (!in || ::stat(file.c_str(), &st) != 0) {
      std::fprintf(stderr, "korrbuch-admin: configuration file %s: cannot be read: %s\n",
                   file.c_str(), std::strerror(errno));
      rc = kFailed;
      continue;
    }
    std::ostringstream read;
    read << in.rdbuf();
    const std::string text = read.str();
    std::string rekeyed;
    std::string why;
    if (!frame::Cfg_Rekey(text, old_key, new_key, &rekeyed, &why)) {
      std::fprintf(stderr, "korrbuch-admin: configuration file %s: %s; left as it was\n",
                   file.c_str(), why.c_str());
      rc = rc == kOk ? kUsage : rc;
      continue;
    }
    // The round trip: back to the current key, the same as the file
    // re-encrypted with it.
    std::string back;
    std::string same;
    if (!frame::Cfg_Rekey(rekeyed, new_key, old_key, &back, &why) ||
        !frame::Cfg_Rekey(text, old_key, old_key, &same, &why) || back != same) {
      std::fprintf(stderr, "korrbuch-admin: configuration file %s: the round trip failed; "
                   "left as it was\n", file.c_str());
      rc = kFailed;
      continue;
    }
    if (!WriteNewFile(file, rekeyed, &why, &st)) {
      std::fprintf(stderr, "korrbuch-admin: %s\n", why.c_str());
      rc = kFailed;
      continue;
    }
    std::printf("re-encrypted %s\n", file.c_str());
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  frame::KeepOutOfCoreDumps();
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    PrintUsage(stdout);
    return kOk;
  }
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "init") return Init(args);
  if (command == "upgrade") return Upgrade(args);
  if (command == "status") return ShowStatus(args);
  if (command == "preview") return Preview(args);
  if (command == "encrypt") return Encrypt();
  if (command == "write-config") return WriteConfig(args);
  if (command == "check-config") return CheckConfig(args);
  if (command == "rekey") return Rekey(args);
  std::fprintf(stderr, "korrbuch-admin: unknown %s %s\n",
               command.rfind('-', 0) == 0 ? "option" : "command", command.c_str());
  return Usage();
}
