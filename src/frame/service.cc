#include "frame/service.h"

#include <signal.h>
#include <time.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "booking/correction_run.h"
#include "db/connection.h"
#include "db/control_queue.h"
#include "frame/batch_unit.h"
#include "frame/config_file.h"
#include "frame/preflight.h"
#include "frame/startup.h"
#include "util/identifier.h"
#include "util/log_file.h"
#include "util/parm_satz.h"
#include "util/random.h"

namespace korrbuch::frame {
namespace {

constexpr long kPollMillis = 200;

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

// Waits `millis` milliseconds; a stop signal ends the wait early. False
// when the service is to stop.
bool PauseMillis(long millis) {
  timespec rest{millis / 1000, (millis % 1000) * 1000000L};
  while (g_stop == 0 && nanosleep(&rest, &rest) != 0 && errno == EINTR) {
  }
  return g_stop == 0;
}

// Waits one poll interval.
void PausePoll() { PauseMillis(kPollMillis); }
using util::Log_Init;
using util::Log_Printf;
using util::Log_Probe;
using util::ParmSatz;
using util::ParmSatz_Fill;
using util::Trace_Write;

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

// Test hook of the crash-safety tests, never set in operation:
// KORRBUCH_TEST_ABORT_AFTER=n ends the process after n statements of batch
// units (db::Connection::AbortAfterStatements), with SIGABRT, or with
// SIGKILL when KORRBUCH_TEST_ABORT_SIGNAL=KILL. Anything but a whole
// number from 0 up leaves the hook off.
void ArmTestAbort(db::Connection& db) {
  const char* after = std::getenv("KORRBUCH_TEST_ABORT_AFTER");
  if (after == nullptr || *after < '0' || *after > '9') return;
  char* end = nullptr;
  const long long n = std::strtoll(after, &end, 10);
  if (*end != '\0') return;
  const char* sig = std::getenv("KORRBUCH_TEST_ABORT_SIGNAL");
  const bool kill = sig != nullptr && std::string_view(sig) == "KILL";
  db.AbortAfterStatements(n, kill ? SIGKILL : SIGABRT);
}

}  // namespace

int Main(int argc, char** argv) {
  // Options stand before CONFIG; without CONFIG only the usage.
  CommandLine cl;
  if (const int rc = ParseCommandLine(argc, argv, &cl); rc != kGoOn) return rc;
  if (cl.check) return RunPreflight(cl.args[1], stdout);
  // The arguments as the job parameters number them: program, CONFIG, 2..11.
  const std::vector<const char*>& args = cl.args;
  const bool drain = cl.drain;
  const int arg_count = static_cast<int>(args.size());

  Trace_Write("Programmstart: %02d:%02d:%02d\n");

  std::string cfg_key;
  if (!LoadKeyOrSay(&cfg_key, stderr)) return kExitUsage;

  // What is wrong with the configuration file is said before the connect;
  // the connect then goes on with what was read.
  const std::string config_path = args[1];
  ReportConfigProblems(config_path, ConfigProblems(config_path, cfg_key), stderr);
  ConnectValues values;
  ReadConnectValues(config_path, cfg_key, &values);

  Log_Init(values.schema);
  Log_Probe();

  db::Connection db;
  db::Status s = db::dbConnect(db, values.login, values.password, values.net8, values.schema);
  if (!s.ok()) {
    ReportConnectFailure(db, s, stderr);
    Log_Printf("-Fehler: Main()->dbConnect() Fehlerhafter Connect mit der DB! RC: %ld",
               static_cast<long>(s.code()));
    return kExitStartupFailed;
  }
  ArmTestAbort(db);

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
    // half way, also not by a stop or a crash. A run that met another
    // session's lock is rolled back and run again (frame/batch_unit.h). When
    // the unit cannot begin or commit (another session holds the write lock
    // too long), or the batch cannot be closed, the batch stays open and is
    // taken again.
    const BatchOutcome outcome = RunBatchInUnit(
        db, key.view(),
        [&] {
          booking::Einsatzplan_KorrekturZeitraum(db, parm, parm.ParmJbk);
          return CloseBatch(db, key);
        },
        PauseMillis);
    if (outcome != BatchOutcome::kCommitted) PausePoll();
  }
  return kExitClean;
}

}  // namespace korrbuch::frame
