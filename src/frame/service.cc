#include "frame/service.h"

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "booking/correction_run.h"
#include "db/connection.h"
#include "db/control_queue.h"
#include "frame/config_file.h"
#include "util/identifier.h"
#include "util/log_file.h"
#include "util/parm_satz.h"
#include "util/random.h"

namespace korrbuch::frame {
namespace {

constexpr long kPollMillis = 200;
constexpr std::size_t kMaxSchemaValue = 21;  // the service drops its last character

volatile std::sig_atomic_t g_stop = 0;

extern "C" void OnStopSignal(int) { g_stop = 1; }

void InstallSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = OnStopSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a signal ends the pause between polls
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
}

// Waits one poll interval; a stop signal ends the wait early.
void PausePoll() {
  timespec rest{0, kPollMillis * 1000000L};
  while (g_stop == 0 && nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
}

using util::IsPlainIdentifier;
using util::Log_Init;
using util::Log_Printf;
using util::ParmSatz;
using util::ParmSatz_Fill;
using util::Trace_Write;

// The schema as the configuration gives it: the value without its last
// character, when it has 1 to 21 characters; empty when the result is not
// a plain identifier, so that nothing unchecked reaches SQL or a path.
std::string SchemaFromValue(const std::string& value) {
  if (value.empty() || value.size() > kMaxSchemaValue) return std::string();
  std::string schema = value.substr(0, value.size() - 1);
  return IsPlainIdentifier(schema) ? schema : std::string();
}

void PrintUsage(std::FILE* out) {
  std::fputs(
      "usage: korrbuch [--drain] [--] CONFIG [ARG2 ... ARG11]\n"
      "  CONFIG      configuration file with the encrypted values NET8, SCHEMA, LOGIN, PASS\n"
      "  ARG2..ARG11 job parameters (ARG2 is the user name written into error rows)\n"
      "  --drain     stop with status 0 once a poll finds no open batch\n"
      "  --help      show this text\n"
      "  --version   show the version\n"
      "The configuration key comes from KORRBUCH_CFG_KEY or from the first line of the\n"
      "file named by KORRBUCH_CFG_KEY_FILE.\n",
      out);
}

// Closes the batch after its run, or deletes an optimisation-proposal batch.
// False when that failed (logged): the batch must then stay open.
bool CloseBatch(db::Connection& db, const db::ParmKey& key) {
  if (key.view().substr(0, 5) == "OPTVS") {
    db::Status s = db::Bdk_KeyDelAll(db, key);
    if (!s.ok()) {
      Log_Printf("-Fehler: Main()->Bdk_KeyDelAll() RC: %ld! ParmKey: %s.",
                 static_cast<long>(s.code()), key.c_str());
      return false;
    }
  } else {
    db::Status s = db::Bdk_UpdSteuersatz(db, key);
    if (s.failed()) {
      Log_Printf("-Fehler: Main()->Bdk_UpdSteuersatz() RC: %ld! ParmKey: %s.",
                 static_cast<long>(s.code()), key.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

int Main(int argc, char** argv) {
  // Options stand before CONFIG.
  bool drain = false;
  int first = 1;
  for (; first < argc; ++first) {
    std::string_view a = argv[first];
    if (a == "--") {
      ++first;
      break;
    }
    if (a.size() < 2 || a.substr(0, 2) != "--") break;
    if (a == "--drain") {
      drain = true;
    } else if (a == "--help") {
      PrintUsage(stdout);
      return kExitClean;
    } else if (a == "--version") {
      std::puts("korrbuch 0.1.0");
      return kExitClean;
    } else {
      std::fprintf(stderr, "korrbuch: unknown option %s\n", argv[first]);
      PrintUsage(stderr);
      return kExitUsage;
    }
  }
  // The arguments as the job parameters number them: program, CONFIG, 2..11.
  std::vector<const char*> args;
  args.push_back(argc > 0 ? argv[0] : "korrbuch");
  for (int i = first; i < argc; ++i) args.push_back(argv[i]);
  const int arg_count = static_cast<int>(args.size());

  Trace_Write("Programmstart: %02d:%02d:%02d\n");

  std::string cfg_key;
  std::string key_error;
  if (!LoadCfgKey(&cfg_key, &key_error)) {
    std::fprintf(stderr, "korrbuch: %s\n", key_error.c_str());
    return kExitUsage;
  }

  const std::string config_path = arg_count > 1 ? args[1] : "";
  CfgRecord record;
  const std::string net8 = Cfg_Read("", "NET8", 0, config_path, cfg_key, &record);
  const std::string schema_value = Cfg_Read("", "SCHEMA", 0, config_path, cfg_key, &record);
  const std::string login = Cfg_Read("", "LOGIN", 0, config_path, cfg_key, &record);
  const std::string password = Cfg_Read("", "PASS", 0, config_path, cfg_key, &record);
  const std::string schema = SchemaFromValue(schema_value);

  Log_Init(schema);

  db::Connection db;
  db::Status s = db::dbConnect(db, login, password, net8, schema);
  if (!s.ok()) {
    Log_Printf("-Fehler: Main()->dbConnect() Fehlerhafter Connect mit der DB! RC: %ld",
               static_cast<long>(s.code()));
    return kExitStartupFailed;
  }

  util::Random_Seed(static_cast<std::uint32_t>(std::time(nullptr)));

  if (arg_count < 2) {
    Log_Printf("-Fehler: Main() Mindestanzahl Parameter(10) unterschritten! Anzahl: %ld ",
               static_cast<long>(arg_count));
    return kExitStartupFailed;
  }

  ParmSatz parm;
  ParmSatz_Fill(arg_count, args.data(), &parm);

  InstallSignalHandlers();
  Trace_Write("Start Korrekturverbuchung: %02d:%02d:%02d\n");

  db::ParmKey key;
  while (g_stop == 0) {
    key.Clear();
    s = db::getNextParmKey(db, &key);
    if (!s.ok() || key.empty()) {
      if (!s.no_row()) {
        Log_Printf("-Fehler: Main()->getNextParmKey() RC: %ld! ParmKey: %s.",
                   static_cast<long>(s.code()), key.c_str());
      }
      if (drain && s.no_row()) break;
      PausePoll();
      continue;
    }
    parm.ParmJbk = key.view();
    // A batch's run and its close commit together: a batch is never left
    // half way, also not by a stop or a crash. When the unit cannot begin
    // (another session holds the write lock too long) the batch stays open
    // and is taken again.
    db::UnitOfWork unit(db);
    if (!unit.begin_status().ok()) {
      Log_Printf("-Fehler: Main()->BeginUnit() RC: %ld! ParmKey: %s.",
                 static_cast<long>(unit.begin_status().code()), key.c_str());
      PausePoll();
      continue;
    }
    booking::Einsatzplan_KorrekturZeitraum(db, parm, parm.ParmJbk);
    if (!CloseBatch(db, key)) {
      // A batch that cannot be closed keeps nothing of its run: committed
      // with its run it would stay open and be booked a second time.
      unit.Rollback().Ignore();
      PausePoll();
      continue;
    }
    s = unit.Commit();
    if (!s.ok()) {
      Log_Printf("-Fehler: Main()->Commit() RC: %ld! ParmKey: %s.", static_cast<long>(s.code()),
                 key.c_str());
      PausePoll();
    }
  }
  return kExitClean;
}

}  // namespace korrbuch::frame
