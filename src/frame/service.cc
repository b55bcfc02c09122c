#include "frame/service.h"

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/control_queue.h"
#include "db/preview_queue.h"
#include "db/status_codes.h"
#include "frame/batch_booking.h"
#include "frame/config_file.h"
#include "frame/failed_batch.h"
#include "frame/metrics.h"
#include "frame/metrics_server.h"
#include "frame/preflight.h"
#include "frame/preview_request.h"
#include "frame/pruning.h"
#include "frame/repeated_failure.h"
#include "frame/service_watch.h"
#include "frame/startup.h"
#include "frame/uncarried_key.h"
#include "util/heartbeat.h"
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
// when the service is to stop. A long wait beats the watchdog's heartbeat
// between slices of kPauseSliceMillis.
constexpr long kPauseSliceMillis = 250;
bool PauseMillis(long millis) {
  while (millis > 0 && g_stop == 0) {
    const long slice = std::min(millis, kPauseSliceMillis);
    millis -= slice;
    timespec rest{slice / 1000, (slice % 1000) * 1000000L};
    while (g_stop == 0 && nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
    util::Heartbeat();
  }
  return g_stop == 0;
}

// Waits one poll interval; a batch that another session opens meanwhile,
// or a stop signal, ends the wait early.
void PausePoll(db::Connection& db) {
  if (g_stop == 0) static_cast<void>(db.WaitForWork(kPollMillis));
}
using util::Log_Init;
using util::Log_Printf;
using util::Log_Probe;
using util::ParmSatz;
using util::ParmSatz_Fill;
using util::Trace_Write;

// A server session handed out per transaction by a pooler (at the lock of
// the start, or of a reconnect: `at_start` false): said in the log and on
// standard error; the service books nothing and ends.
int SayPooled(const std::string& schema, bool at_start) {
  Log_Printf(
      "-Fehler: Main()->dbLockInstance() Schema %s: Verbindung ueber einen Pooler mit "
      "Transaction Pooling, die Server-Sitzung wechselt je Transaktion (Session Pooling oder "
      "direkte Verbindung zum Server noetig)! RC: %ld",
      schema.c_str(), static_cast<long>(db::code::kSessionPooled));
  std::fprintf(stderr, "korrbuch: schema %s: %s; this service %s\n", schema.c_str(),
               db::kPerTransactionText, at_start ? "does not start" : "stops");
  return kExitStartupFailed;
}

// Takes the schema's instance lock, so that no second service works on the
// same schema. Returns kExitClean when taken; otherwise the exit status,
// after a log line and a line on standard error.
int LockSchema(db::Connection& db, const std::string& schema) {
  const db::Status s = db.LockInstance();
  if (s.ok()) return kExitClean;
  if (s.code() == db::code::kSessionPooled) return SayPooled(schema, true);
  if (s.code() == db::code::kInstanceLocked) {
    Log_Printf(
        "-Fehler: Main()->dbLockInstance() Schema %s wird bereits von einem anderen Dienst "
        "bearbeitet! RC: %ld",
        schema.c_str(), static_cast<long>(s.code()));
    std::fprintf(stderr,
                 "korrbuch: another korrbuch service is already working on schema %s; "
                 "this one does not start\n",
                 schema.c_str());
    return kExitSchemaTaken;
  }
  Log_Printf("-Fehler: Main()->dbLockInstance() Sperre des Schemas %s nicht erhalten! RC: %ld",
             schema.c_str(), static_cast<long>(s.code()));
  std::fprintf(stderr, "korrbuch: cannot take the instance lock of schema %s (status %ld): %s\n",
               schema.c_str(), static_cast<long>(s.code()), db.last_error().c_str());
  return kExitStartupFailed;
}

// A database outage: the reconnects tried so far and the next pause.
struct Outage {
  long attempts = 0;
  long pause_millis = kPollMillis;
  bool read_only_said = false;  // a server that takes no writes was reported
};

// A connect that reached a server that takes no writes (a standby, or a
// server made read-only): said once per outage, in the log and on standard
// error. The service treats it as an outage and books nothing there.
void SayReadOnly(const db::Connection& db, Outage* outage) {
  if (outage->read_only_said) return;
  outage->read_only_said = true;
  const db::SessionPlace& place = db.checked_place();
  const std::string where = place.port.empty() ? place.host : place.host + " Port " + place.port;
  Log_Printf(
      "-Fehler: Main()->dbConnect() Server %s ist %s, warte auf einen Server mit "
      "Schreibzugriff! RC: %ld",
      where.c_str(),
      place.in_recovery ? "ein Standby-Server (nur lesend)"
                        : "nur lesend (default_transaction_read_only)",
      static_cast<long>(db::code::kReadOnlySession));
  std::fprintf(stderr,
               "korrbuch: %s; connecting again until a read-write server is reached (a NET8 "
               "naming every server with target_session_attrs=read-write finds the primary)\n",
               db.last_error().c_str());
}

constexpr long kMaxBackoffMillis = 30000;

// Before a poll: when the connection is lost, one reconnect (connect,
// schema switch and instance lock, as at start-up). While it fails its
// status stands for the poll's. The first success is logged with the
// number of attempts it took.
db::Status ReconnectIfLost(db::Connection& db, Outage* outage, ServiceWatch& watch) {
  if (!db.lost()) return db::Status::Ok();
  ++outage->attempts;
  const db::Status s = db.Reconnect();
  if (s.code() == db::code::kReadOnlySession) SayReadOnly(db, outage);
  if (s.ok()) {
    Log_Printf("-Info: Main()->dbConnect() Verbindung wieder hergestellt nach %ld Versuchen.",
               outage->attempts);
    watch.Reconnected(outage->attempts);
    *outage = Outage{};
  } else {
    watch.ReconnectFailed(s, outage->attempts, outage->pause_millis);
  }
  return s;
}

// Serves the metrics when --metrics was given. False (said on standard
// error) when the address cannot be served.
bool StartMetrics(const std::string& address, MetricsServer* server) {
  if (address.empty()) return true;
  ListenAddress listen;
  std::string why;
  if (!ParseListenAddress(address, &listen, &why) ||
      !server->Start(listen, [] { return ServiceMetrics().Render(); }, &why)) {
    std::fprintf(stderr, "korrbuch: --metrics %s: %s\n", address.c_str(), why.c_str());
    return false;
  }
  std::fprintf(stderr, "korrbuch: metrics at http://%s%s%s:%u/metrics\n",
               listen.host.find(':') != std::string::npos ? "[" : "", listen.host.c_str(),
               listen.host.find(':') != std::string::npos ? "]" : "",
               static_cast<unsigned>(server->port()));
  return true;
}

// The pause after a pass that found no batch or failed: one poll interval,
// or while the connection is lost the back-off, 200 ms doubling with each
// pause up to 30 s.
void PauseAfterPass(db::Connection& db, Outage* outage) {
  if (!db.lost()) {
    PausePoll(db);
    return;
  }
  PauseMillis(outage->pause_millis);
  outage->pause_millis = std::min(outage->pause_millis * 2, kMaxBackoffMillis);
}

// At start-up, a connect that reached a server that takes no writes: an
// outage like any other. The service connects again after the pauses of
// the back-off until it reaches a read-write server, through failed
// connects too (the standby being promoted, the primary restarting); a
// connect that fails otherwise (a refused login, say) ends the start as
// before. Returns the status of the last connect (the wait ends early
// when a stop signal comes).
db::Status WaitForReadWrite(db::Connection& db, db::Status s) {
  InstallSignalHandlers();
  Outage outage;
  while (s.code() == db::code::kReadOnlySession || s.code() == db::code::kNotConnected) {
    if (s.code() == db::code::kReadOnlySession) {
      SayReadOnly(db, &outage);
    } else {
      Log_Printf("-Fehler: Main()->dbConnect() Fehlerhafter Connect mit der DB! RC: %ld",
                 static_cast<long>(s.code()));
    }
    if (!PauseMillis(outage.pause_millis)) return s;
    outage.pause_millis = std::min(outage.pause_millis * 2, kMaxBackoffMillis);
    ++outage.attempts;
    s = db.Reconnect();
    if (s.ok()) {
      Log_Printf("-Info: Main()->dbConnect() Verbindung wieder hergestellt nach %ld Versuchen.",
                 outage.attempts);
    }
  }
  return s;
}

// A statement refused for want of a right (code::kNoPrivilege): its cause
// as the database named it, in one line after those of the routine that
// met it, which keep their form ("... RC: -1031! ..."). `cause` empty: the
// first such failure the connection noted since the last line.
void SayRightsFailure(db::Connection& db, std::string cause = {}) {
  if (cause.empty()) cause = db.TakeRightsFailure();
  if (cause.empty()) return;
  Log_Printf(
      "-Fehler: Main() Fehlende Berechtigung: %s (korrbuch --check nennt das fehlende "
      "Recht)! RC: %ld",
      cause.c_str(), static_cast<long>(db::code::kNoPrivilege));
}

// After a pass that took a batch: its lines judged as a repeat or not
// (RepeatedFailures), and the pause before the next pass: the back-off of a
// repeating failure, or of the outage, or one poll interval.
void EndBatchPass(db::Connection& db, std::string_view key, bool done, RepeatedFailures& repeats,
                  Outage* outage, ServiceWatch& watch) {
  SayRightsFailure(db);
  const PassEnd end = done ? PassEnd::kDone : db.lost() ? PassEnd::kLost : PassEnd::kFailed;
  const long pause = repeats.EndPass(end);
  if (end == PassEnd::kDone) return;
  if (end == PassEnd::kFailed) {
    watch.FailureRepeats(key, repeats.repeats(), pause);
    PauseMillis(pause);
    return;
  }
  PauseAfterPass(db, outage);
}

// The same after a pass that booked or previewed a batch. A batch that its
// claim no longer found as the poll had found it (another session closed or
// changed it since) leaves nothing done and nothing failed: the next pass
// waits as after a poll that found nothing, so that a record the poll finds
// and the claim does not can never keep the loop busy.
void EndBatchPass(db::Connection& db, std::string_view key, BatchOutcome outcome,
                  RepeatedFailures& repeats, Outage* outage, ServiceWatch& watch) {
  if (outcome == BatchOutcome::kNotClaimed) {
    SayRightsFailure(db);
    repeats.EndPass(PassEnd::kNotTaken);
    PauseAfterPass(db, outage);
    return;
  }
  EndBatchPass(db, key, outcome == BatchOutcome::kCommitted, repeats, outage, watch);
}

}  // namespace

int Main(int argc, char** argv, TestHooks test_hooks) {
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
  MetricsServer metrics;
  if (!StartMetrics(cl.metrics, &metrics)) return kExitStartupFailed;

  // What is wrong with the configuration file is said before the connect;
  // the connect then goes on with what was read.
  const std::string config_path = args[1];
  ReportConfigProblems(config_path, ConfigProblems(config_path, cfg_key), stderr);
  ConnectValues values;
  ReadConnectValues(config_path, cfg_key, &values);
  // A key that does not decrypt the file is no outage: nothing would
  // connect, however often the service were started again.
  if (const std::vector<std::string> undecrypted = Cfg_Undecrypted(config_path, cfg_key);
      !undecrypted.empty()) {
    SayWrongKey(config_path, undecrypted, values.schema, stderr);
    return kExitUsage;
  }

  Log_Init(values.schema);
  Log_Probe();

  db::Connection db;
  db::ConnectOptions connect_options;
  connect_options.require_read_write = true;
  connect_options.index_searches = true;
  db::Status s = db::dbConnect(db, values.login, values.password, values.net8, values.schema,
                               connect_options);
  if (s.code() == db::code::kReadOnlySession) {
    s = WaitForReadWrite(db, s);
    if (g_stop != 0) return kExitClean;
  }
  if (!s.ok()) {
    ReportConnectFailure(db, s, stderr);
    Log_Printf("-Fehler: Main()->dbConnect() Fehlerhafter Connect mit der DB! RC: %ld",
               static_cast<long>(s.code()));
    if (s.code() == db::code::kNoPrivilege) SayRightsFailure(db, db.last_error());
    return kExitStartupFailed;
  }
  if (const int locked = LockSchema(db, values.schema); locked != kExitClean) return locked;
  if (test_hooks != nullptr) test_hooks(db);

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
  ServiceWatch watch;
  watch.Ready();

  db::ParmKey key;
  db::ExactValue polled;  // the key as stored (frame/uncarried_key.h)
  Outage outage;
  RunAttempts run_attempts;
  RunAttempts preview_attempts;  // a preview's runs are counted as a batch's are
  RepeatedFailures repeats;
  Pruning pruning;
  while (g_stop == 0) {
    key.Clear();
    std::int32_t state = db::kSteuersatzOffen;
    s = ReconnectIfLost(db, &outage, watch);
    if (s.code() == db::code::kSessionPooled) {
      watch.Stopping();
      return SayPooled(values.schema, false);
    }
    if (s.ok()) {
      // Reads of the queue's figures and the pruning of the run counts come
      // before the poll: a lost connection that they meet is reported by the
      // poll right after them.
      watch.BeforePoll(db);
      pruning.BeforePoll(db);
      s = db::getNextParmKeyOderVorschau(db, &polled, &state);
    }
    watch.Polled(s);
    if (s.ok()) {
      // A key that no ParmKey carries is set aside, never cut or repaired.
      if (const db::KeyFault fault = db::CheckParmKey(polled); fault != db::KeyFault::kNone) {
        repeats.BeginPass();
        const bool aside = SetKeyAside(db, polled, fault, state);
        EndBatchPass(db, PrintableKey(polled), aside, repeats, &outage, watch);
        continue;
      }
      key = polled.bytes;  // whole: it fits
    }
    if (!s.ok() || key.empty()) {
      if (!s.no_row()) {
        Log_Printf("-Fehler: Main()->getNextParmKey() RC: %ld! ParmKey: %s.",
                   static_cast<long>(s.code()), key.c_str());
      }
      SayRightsFailure(db);
      if (s.no_row()) pruning.QueueEmpty(db);
      if (drain && s.no_row()) break;
      PauseAfterPass(db, &outage);
      continue;
    }
    parm.ParmJbk = key.view();
    // A batch that asks for a preview is run and rolled back; the report
    // goes to the explanation table (frame/preview_request.h). An answer that
    // cannot be written is taken again as a batch that cannot be closed.
    if (state == db::kSteuersatzVorschau) {
      repeats.BeginPass();
      EndBatchPass(db, key.view(), BookPreviewRequest(db, parm, key, preview_attempts), repeats,
                   &outage, watch);
      continue;
    }
    // A batch whose runs ended the process again and again is closed as
    // failed instead of being run once more.
    std::int32_t attempts = 0;
    repeats.BeginPass();
    const Attempt attempt = run_attempts.Begin(db, key.view(), &attempts);
    if (attempt == Attempt::kExhausted) {
      const bool closed = CloseAsFailed(db, parm, key.view(), attempts);
      if (closed) watch.BatchClosedAsFailed(key.view());
      EndBatchPass(db, key.view(), closed, repeats, &outage, watch);
      continue;
    }
    if (attempt == Attempt::kNotCounted) {
      EndBatchPass(db, key.view(), false, repeats, &outage, watch);
      continue;
    }
    // A batch's run and its close commit together: a batch is never left
    // half way, also not by a stop or a crash. Inside the unit the batch is
    // claimed first: one closed since the poll is left alone. A run that met
    // another session's lock is rolled back and run again
    // (frame/batch_unit.h). A run cut off by a lost connection, a batch that
    // cannot be closed, a unit that cannot begin or commit: the batch stays
    // open and is taken again (after the reconnect).
    watch.BatchBegins(key.view());
    booking::RunResult result;
    const BatchOutcome outcome = BookBatch(db, parm, key, PauseMillis, &result);
    watch.BatchEnds(key.view(), outcome, result);
    EndBatchPass(db, key.view(), outcome, repeats, &outage, watch);
  }
  watch.Stopping();
  return kExitClean;
}

}  // namespace korrbuch::frame
