// End to end: the built service against a real database.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/connection.h"
#include "db/unit/unit_of_work.h"
#include "support/db_fixture.h"
#include "support/service_run.h"
#include "util/printable.h"
#include "db/status_codes.h"
#include "frame/config_file.h"
#include "frame/service.h"
#include "support/plan_fixture.h"

namespace korrbuch::frame {
namespace {

namespace fs = std::filesystem;
using korrbuch::testing::ReadFile;
using korrbuch::testing::Occurrences;
using korrbuch::testing::ServiceRun;
using korrbuch::testing::WaitFor;

constexpr const char* kKey = korrbuch::testing::kServiceCfgKey;

// Shell words that wait (10 s at most) until the service started in the
// background has begun to poll, so that its stop signals are handled: a
// signal before that ends the process as the default action does.
constexpr const char* kUntilPolling =
    "for i in $(seq 100); do grep -q 'Start Korrekturverbuchung' vellaufzeit.txt 2>/dev/null "
    "&& break; sleep 0.1; done; ";

// The trace file as a named pipe that lets the service's first trace lines
// pass and holds it at the next one until Release(), whatever the timing.
//
// The pipe is made one page large and filled beforehand with bytes of its
// own, up to exactly the room that the lines given (their labels, each
// line "<label>: HH:MM:SS\n") take. The service writes each trace line with
// one write of its own; a write of a few bytes goes whole into the room
// left in the pipe's last page or waits for room, so these lines fill the
// pipe to the last byte and the next one waits, since nothing is read
// before Release(). WaitHeld() sees the pipe full: the lines have come.
// After Release() everything is read, the lines that come later too.
//
// The gate keeps the pipe open for reading (and writing) from start to end:
// a service writing to a pipe without a reader would end with SIGPIPE.
class TraceGate {
 public:
  TraceGate(const fs::path& fifo, const std::vector<std::string>& passing) {
    for (const std::string& label : passing) passing_ += label.size() + kTimeAndEnd;
    if (::mkfifo(fifo.c_str(), 0600) != 0) return;
    fd_ = ::open(fifo.c_str(), O_RDWR | O_CLOEXEC);
    filler_ = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0 || filler_ < 0) return;
    const long page = ::sysconf(_SC_PAGESIZE);
    ::fcntl(fd_, F_SETPIPE_SZ, static_cast<int>(page));  // may stay larger: filled whole
    capacity_ = ::fcntl(fd_, F_GETPIPE_SZ);
    if (page <= 0 || capacity_ < page || capacity_ % page != 0 ||
        passing_ >= static_cast<std::size_t>(page)) {
      return;
    }
    // Whole pages, then the last one up to the room the lines take: each
    // write fills pages of its own.
    const std::string fill(static_cast<std::size_t>(page), kFill);
    std::size_t left = static_cast<std::size_t>(capacity_) - passing_;
    while (left > 0) {
      const std::size_t n = std::min(left, fill.size());
      if (::write(filler_, fill.data(), n) != static_cast<ssize_t>(n)) return;
      left -= n;
    }
    filled_ = true;
  }
  ~TraceGate() {
    Release();
    if (reader_.joinable()) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
      }
      // A byte wakes a reader waiting for one.
      const char wake = kFill;
      [[maybe_unused]] const ssize_t n = ::write(filler_, &wake, 1);
      reader_.join();
    }
    if (filler_ >= 0) ::close(filler_);
    if (fd_ >= 0) ::close(fd_);
  }
  TraceGate(const TraceGate&) = delete;
  TraceGate& operator=(const TraceGate&) = delete;

  // True once the lines have come: the pipe is full (30 s at most).
  bool WaitHeld() {
    if (!filled_) return false;
    return WaitFor([this] {
      int queued = 0;
      return ::ioctl(fd_, FIONREAD, &queued) == 0 && queued == capacity_;
    });
  }
  // From now on everything is read: the service writes on.
  void Release() {
    if (fd_ < 0 || reader_.joinable()) return;
    reader_ = std::thread([this] { Read(); });
  }
  // What the service wrote (read after Release()).
  std::string text() {
    std::lock_guard<std::mutex> lock(mutex_);
    return text_;
  }

 private:
  // What fills the pipe; no trace line holds it.
  static constexpr char kFill = '\0';
  // ": HH:MM:SS\n" after the label.
  static constexpr std::size_t kTimeAndEnd = 11;

  void Read() {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      if (n <= 0 || stop_) break;
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] != kFill) text_ += buf[i];
      }
    }
  }

  std::size_t passing_ = 0;
  int fd_ = -1;
  int filler_ = -1;
  int capacity_ = 0;
  bool filled_ = false;
  std::mutex mutex_;
  std::string text_;
  bool stop_ = false;
  std::thread reader_;
};

class ServiceTest : public korrbuch::testing::DbTest {
 protected:
  void AddRow(const char* key, int lfd, int sta) {
    Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values "
         "(:b0,:b1,:b2,TO_DATE('20170101090000','yyyymmddHH24MISS'))",
         {key, lfd, sta});
  }
  int Count(const char* condition) {
    return QueryInt(std::string("select count(*)  from Rzb735Bdk where ") + condition);
  }

  // On PostgreSQL, what the other sessions of the test database do (for a
  // failure message): state, wait event and statement.
  std::string SessionsReport() {
    if (!is_postgres()) return "";
    std::string report = "sessions:\n";
    db::Cursor& c = db().cursor("ServiceTest_Sessions");
    if (!db().Open(c,
                   "select pid||' '||coalesce(state,'-')||' '||coalesce(wait_event_type,'-')||'/'"
                   "||coalesce(wait_event,'-')||' '||left(coalesce(query,''),300)  from "
                   "pg_stat_activity where datname=current_database() and pid<>pg_backend_pid()",
                   {})
             .ok()) {
      return report + db().last_error();
    }
    Text<400> row;
    while (c.Fetch({db::Out::Str(row)}).ok()) report += "  " + row.str() + "\n";
    c.Close().Ignore();
    db().Control("commit").Ignore();
    return report;
  }

  // Whether a session holds the schema's instance lock (a running service).
  bool ServiceHoldsSchema() {
    bool held = false;
    return db().InstanceLockHeld(&held).ok() && held;
  }

  // A day of plan PL1 with three slots of unit E1 and three people; P1
  // holds A1.
  void BuildPlan() {
    korrbuch::testing::PlanBuilder plan(db());
    plan.StaffingDay()
        .Summary("PL1", "E1", "A1", kDay, 480, 960, 2, 1, 3)
        .Summary("PL1", "E1", "A2", kDay, 480, 960, 2, 1, 3)
        .Summary("PL1", "E1", "A3", kDay, 600, 1080, 2, 1, 3)
        .Assignment("PL1", "E1", "A1", "P1", kDay, 480, 960);
    // Batch K1: P1 moves from A1 to A2, P2 goes into A3.
    korrbuch::testing::CorrectionRow move("K1", 1, 3, "PL1", "P1", kDay, "E1", "A1", 480);
    move.oso = "E1";
    move.osa = "A2";
    move.osv = 480;
    plan.Correction(move)
        .Correction(
            korrbuch::testing::CorrectionRow("K1", 2, 2, "PL1", "P2", kDay, "E1", "A3", 600))
        .ControlRecord("K1", "20170102080000");
    ASSERT_EQ(plan.status().code(), 0);
  }
  // The plan as batch K1 leaves it, booked once.
  void ExpectK1BookedOnce() {
    EXPECT_EQ(Count("BdkKey='K1' and BdkLfd=999 and BdkSta=1"), 1);
    EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdp where BdpPnr='P1' and BdpEsa='A1' and "
                       "BdpSts='O'"),
              1);
    EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdp where BdpPnr='P1' and BdpEsa='A2' and "
                       "BdpSts='M'"),
              1);
    EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdp where BdpPnr='P1'"), 2);
    EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdp where BdpPnr='P2' and BdpEsa='A3'"), 1);
    EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdp where BdpPnr='P2'"), 1);
    for (const auto& [esa, ist] : {std::pair{"A1", 0}, std::pair{"A2", 1}, std::pair{"A3", 1}}) {
      EXPECT_EQ(QueryInt("select BsmIst  from Rzb725Bsm where BsmEsa=:b0", {esa}), ist) << esa;
    }
    // P2's row in A3 lies outside P2's model time: graded once, with 1501.
    EXPECT_EQ(QueryInt("select count(*)  from Rzb746Err"), 1);
    EXPECT_EQ(QueryInt("select count(*)  from Rzb746Err where ErrPnr='P2' and ErrFnr=1501"), 1);
    EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdt"), 0);
  }

  static constexpr const char* kDay = "20170102";
};

TEST_P(ServiceTest, DrainClosesOpenBatchesAndDeletesProposalBatches) {
  AddRow("B1", 999, 0);
  AddRow("B1", 1, 2);
  AddRow("OPTVS7", 999, 0);
  AddRow("OPTVS7", 1, 9);
  AddRow("optvs8", 999, 0);  // lower case: an ordinary batch
  AddRow("DONE", 999, 1);
  AddRow("DONE", 1, 2);
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  ASSERT_EQ(run.Run("--drain korrbuch.cfg planner 20170101"), 0) << run.Stderr();
  EXPECT_EQ(Count("BdkLfd=999 and BdkSta=0"), 0);
  EXPECT_EQ(Count("BdkKey='B1' and BdkLfd=999 and BdkSta=1"), 1);
  EXPECT_EQ(Count("BdkKey='B1' and BdkLfd=1 and BdkSta=2"), 1);  // corrections untouched
  EXPECT_EQ(Count("BdkKey='OPTVS7'"), 0);
  EXPECT_EQ(Count("BdkKey='optvs8' and BdkSta=1"), 1);
  EXPECT_EQ(Count("BdkKey='DONE'"), 2);
  std::string trace = run.Trace();
  EXPECT_NE(trace.find("Programmstart: "), std::string::npos) << trace;
  EXPECT_NE(trace.find("Start Korrekturverbuchung: "), std::string::npos) << trace;
  EXPECT_NE(trace.find("gesicherte Daten loeschen: "), std::string::npos) << trace;
  // B1's correction names no slot: the booking reports it, and the loop
  // names the batch put back, once, after the lines of its run (the
  // proposal batch, put back by design, says nothing).
  const std::string log = run.Log(schema());
  const std::size_t booking = log.find("Besetzung_Anlegen()->Bsm_PKeyRead() RC: 1403!");
  EXPECT_NE(booking, std::string::npos) << log;
  const std::string put_back =
      "  -Fehler: Main()->Einsatzplan_KorrekturZeitraum() Batch zurueckgesetzt, 1 Korrektur(en) "
      "nicht gebucht, erste: Korrektur 1 Fehler 1401! ParmKey: B1.\n";
  EXPECT_GT(log.find(put_back), booking) << log;
  EXPECT_EQ(log.find("Main()"), log.find(put_back) + put_back.find("Main()")) << log;
  EXPECT_EQ(log.rfind("Main()"), log.find("Main()")) << log;
}

TEST_P(ServiceTest, EmptyKeyIsLoggedAndNeverProcessed) {
  // A control record with an empty key never ends the queue; the service
  // keeps logging it until it is stopped. Tables made by korrbuch-admin init
  // refuse an empty key; a schema made before they did lets another writer
  // store one.
  Exec(is_postgres() ? "alter table Rzb735Bdk drop constraint nonempty_BdkKey"
                     : "PRAGMA ignore_check_constraints=1");
  Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values ('',999,0,sysdate)");
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  EXPECT_EQ(
      run.Run(std::string("korrbuch.cfg & ") + kUntilPolling + "sleep 1; kill -TERM $!; wait $!"),
      0);
  std::string log = run.Log(schema());
  EXPECT_NE(log.find("-Fehler: Main()->getNextParmKey() RC: 0! ParmKey: "), std::string::npos)
      << log;
}

// Control records whose key no ParmKey carries, as a planners' tool can
// store them (SQLite: bytes, bad UTF-8, a zero byte, past the checks;
// PostgreSQL: 20 umlauts, 40 bytes, in a schema of an earlier init whose
// varchar(32) counts characters), in state 0 and in state 5: each is set
// aside in state 7 with one log line that names its key printably, and the
// batch and the preview behind them are booked and answered. --drain ends:
// no such record stops the queue or keeps the loop busy.
TEST_P(ServiceTest, KeysTheServiceCannotCarryAreSetAsideAndTheQueueGoesOn) {
  Exec(is_postgres() ? "alter table Rzb735Bdk drop constraint len_BdkKey"
                     : "PRAGMA ignore_check_constraints=1");
  BuildPlan();  // batch K1, entered after the records below
  AddRow("K3", 999, 5);
  Exec("update Rzb735Bdk  set BdkDat=TO_DATE('20170102090000','yyyymmddHH24MISS') where "
       "BdkKey='K3'");
  auto times = [](const char* s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
  };
  struct Case {
    db::ExactValue key;
    std::int32_t state;
    std::string shown;  // in the log line
    bool sqlite_only;
  };
  const Case cases[] = {
      {{"K1", true}, 0, "X'4B31'", true},  // the bytes of K1's key: K1 is another batch
      {{"K2", true}, 5, "X'4B32'", true},
      {{"K\xFF", false}, 0, "K\\xFF", true},
      {{"P\xFE\n", false}, 5, "P\\xFE\\x0A", true},
      {{std::string("Z\0" "1", 3), false}, 0, "Z\\x001", true},
      {{std::string("Z\0" "2", 3), false}, 5, "Z\\x002", true},
      {{times("\xC3\x9C", 20), false}, 0, times("\xC3\x9C", 20), false},
      {{times("\xC3\x96", 20), false}, 5, times("\xC3\x96", 20), false},
  };
  int bad = 0;
  for (const Case& c : cases) {
    if (c.sqlite_only && is_postgres()) continue;
    ++bad;
    Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values "
         "(:b0,999,:b1,TO_DATE('20170101090000','yyyymmddHH24MISS'))",
         {db::Param::Exact(c.key), c.state});
    Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values "
         "(:b0,1,2,TO_DATE('20170101090000','yyyymmddHH24MISS'))",
         {db::Param::Exact(c.key)});
  }
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  ASSERT_EQ(run.Run("--drain korrbuch.cfg planner 20170101"), 0)
      << "(124: still running after a minute)\n"
      << run.Stderr();
  const std::string log = run.Log(schema());
  for (const Case& c : cases) {
    if (c.sqlite_only && is_postgres()) continue;
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(QueryInt("select BdkSta  from Rzb735Bdk where (BdkKey=:b0 and BdkLfd=999)",
                       {db::Param::Exact(c.key)}),
              7);
    EXPECT_EQ(QueryInt("select BdkSta  from Rzb735Bdk where (BdkKey=:b0 and BdkLfd=1)",
                       {db::Param::Exact(c.key)}),
              2);
    EXPECT_EQ(Occurrences(log, "-Fehler: Main()->getNextParmKey() Schluessel nicht verwendbar ("),
              bad);
    EXPECT_EQ(Occurrences(log, "Steuersatz zurueckgestellt (BdkSta " + std::to_string(c.state) +
                                   " -> 7)! ParmKey: " + c.shown + ".\n"),
              1)
        << log;
  }
  ExpectK1BookedOnce();
  EXPECT_EQ(Count("BdkKey='K3' and BdkLfd=999 and BdkSta=6"), 1);
  EXPECT_EQ(Count("BdkLfd=999 and BdkSta in (0,5)"), 0);
  // One line for each record set aside, one for the preview, nothing else
  // of the loop; every line printable.
  EXPECT_EQ(Occurrences(log, "Main()"), bad + 1) << log;
  EXPECT_EQ(Occurrences(log, "\n"), bad + 1) << log;
  std::size_t from = 0;
  for (std::size_t end; (end = log.find('\n', from)) != std::string::npos; from = end + 1) {
    EXPECT_TRUE(util::IsPrintableText(log.substr(from, end - from))) << log.substr(from, end - from);
  }
}

TEST_P(ServiceTest, BadStartsLogTheConnectErrorAndFail) {
  AddRow("B1", 999, 0);
  struct Case {
    const char* what;
    const char* schema_value;  // as written into the file
    const char* cfg_key;       // used to write the file
    bool write_file;
    const char* log_schema;    // the schema the log file is named after
    const char* cause;         // what standard error says
  };
  const std::string good = schema() + "X";
  const char* const unusable = "record SCHEMA gives no usable schema";
  const Case cases[] = {
      {"missing file", good.c_str(), kKey, false, "",
       "configuration file korrbuch.cfg: cannot be opened: No such file or directory"},
      {"path in schema", "../xX", kKey, true, "", unusable},
      {"statement in schema", "A;DROPX", kKey, true, "", unusable},
      {"22 characters", "ABCDEFGHIJKLMNOPQRSTUV", kKey, true, "", unusable},
      {"one character", "X", kKey, true, "", unusable},
      {"schema that does not exist", "NOSUCHX", kKey, true, "NOSUCH",
       "the schema switch failed (status -1435): schema NOSUCH does not exist"},
  };
  for (const Case& c : cases) {
    ServiceRun run;
    if (c.write_file) run.WriteConfig(net8(), c.schema_value, c.cfg_key);
    EXPECT_EQ(run.Run("--drain korrbuch.cfg planner"), 1) << c.what;
    std::string log = run.Log(c.log_schema);
    EXPECT_NE(log.find("-Fehler: Main()->dbConnect() Fehlerhafter Connect mit der DB! RC: -"),
              std::string::npos)
        << c.what << ": " << log;
    EXPECT_NE(run.Stderr().find(c.cause), std::string::npos) << c.what << ": " << run.Stderr();
    // Nothing but the trace, the log and what the test wrote.
    std::set<std::string> expected{"work/vellaufzeit.txt", "work/stdout.txt", "work/stderr.txt",
                                   "ostravine_php/log/velquadra_" + std::string(c.log_schema) +
                                       ".log"};
    if (c.write_file) expected.insert("work/korrbuch.cfg");
    EXPECT_EQ(run.Files(), expected) << c.what;
  }
  EXPECT_EQ(Count("BdkLfd=999 and BdkSta=0"), 1);
}

// A key that does not decrypt the configuration file stops the service
// with exit status 2, which the unit does not restart, naming the file and
// where the key came from; nothing connects, so nothing speaks of a
// database directory. Its log line goes to the schema's log when the
// SCHEMA record still decrypts, never to a log named with an empty schema.
TEST_P(ServiceTest, AWrongKeyStopsWithStatusTwoAndNamesTheFile) {
  AddRow("B1", 999, 0);
  {
    ServiceRun run;
    run.WriteConfig(net8(), schema() + "X", "Zzz9999");
    EXPECT_EQ(run.Run("--drain korrbuch.cfg planner"), 2) << run.Stderr();
    EXPECT_NE(run.Stderr().find("korrbuch: the configuration key from KORRBUCH_CFG_KEY does not "
                                "decrypt configuration file " +
                                (run.work() / "korrbuch.cfg").string() +
                                " (NET8, SCHEMA, LOGIN, PASS)"),
              std::string::npos)
        << run.Stderr();
    EXPECT_EQ(run.Stderr().find("database directory"), std::string::npos) << run.Stderr();
    EXPECT_EQ(run.Files(), (std::set<std::string>{"work/korrbuch.cfg", "work/vellaufzeit.txt",
                                                  "work/stdout.txt", "work/stderr.txt"}))
        << "no log named with an empty schema";
    EXPECT_EQ(run.Run("--check korrbuch.cfg"), 1);
    EXPECT_NE(run.Stdout().find(
                  "connect         not checked (the configuration key does not decrypt the file)"),
              std::string::npos)
        << run.Stdout();
    EXPECT_EQ(run.Stdout().find("database directory"), std::string::npos) << run.Stdout();
  }
  {
    // Only the password written with another key: the schema is known.
    ServiceRun run;
    std::string text;
    const std::string values[4][3] = {{"NET8", net8(), kKey},
                                      {"SCHEMA", schema() + "X", kKey},
                                      {"LOGIN", "", kKey},
                                      {"PASS", "secret", "Zzz9999"}};
    int n = 1;
    for (const auto& v : values) {
      text += ";korrbuch;\n" + std::to_string(n++) + ";" + v[0] + ";" +
              frame::Cfg_Encrypt(v[1], v[2]) + "\n";
    }
    run.WriteRawConfig(text);
    EXPECT_EQ(run.Run("--drain korrbuch.cfg planner"), 2) << run.Stderr();
    EXPECT_NE(run.Log(schema()).find("-Fehler: Main()->Cfg_Read() Konfigurationsdatei " +
                                     (run.work() / "korrbuch.cfg").string() +
                                     ": PASS mit diesem Schluessel nicht lesbar (falscher "
                                     "Konfigurationsschluessel)! RC: 2\n"),
              std::string::npos)
        << run.Log(schema());
  }
  EXPECT_EQ(Count("BdkLfd=999 and BdkSta=0"), 1) << "nothing taken";
  // The unit does not restart a service that ended with status 2.
  const std::string unit = ReadFile(KORRBUCH_SOURCE_DIR "/contrib/korrbuch@.service");
  EXPECT_NE(unit.find("\nRestart=on-failure\n"), std::string::npos);
  EXPECT_NE(unit.find("\nRestartPreventExitStatus=2\n"), std::string::npos);
}

TEST_P(ServiceTest, StopsCleanlyOnSigterm) {
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run.Run(std::string("korrbuch.cfg & ") + kUntilPolling +
                    "sleep 0.5; kill -TERM $!; wait $!"),
            0)
      << run.Stderr();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(run.Log(schema()), "");
}

TEST_P(ServiceTest, ABatchBlockedByAnotherWriterIsTakenAgainLater) {
  AddRow("B1", 999, 0);
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  // Another session holds the batch's control record (and on SQLite the
  // write lock) for longer than the service waits for a lock.
  auto other = Connect();
  ASSERT_NE(other, nullptr);
  db::UnitOfWork unit(*other);
  ASSERT_TRUE(unit.begin_status().ok());
  ASSERT_EQ(other->Execute("update Rzb735Bdk  set BdkErf='PLANER' where BdkKey='B1'", {}).code(),
            0);
  int rc = -1;
  std::thread service([&] { rc = run.Run("korrbuch.cfg & sleep 8; kill -TERM $!; wait $!"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(6500));
  ASSERT_TRUE(unit.Commit().ok());
  service.join();
  EXPECT_EQ(rc, 0) << run.Stderr();
  EXPECT_EQ(Count("BdkKey='B1' and BdkSta=1 and BdkErf='PLANER'"), 1);
  // On PostgreSQL the claim of the held control record times out once; on
  // SQLite the count of the batch's run, taken before its transaction, waits
  // out the writer (the wait of its savepoint and then of its statement).
  if (is_postgres()) {
    EXPECT_NE(run.Log(schema()).find("RC: -54! ParmKey: B1."), std::string::npos)
        << run.Log(schema());
  }
}

TEST_P(ServiceTest, ASecondServiceOnTheSchemaIsRefusedUntilTheFirstIsKilled) {
  ServiceRun first;
  first.WriteConfig(net8(), schema() + "X");
  first.Start("korrbuch.cfg");
  ASSERT_TRUE(WaitFor([this] { return ServiceHoldsSchema(); })) << first.Stderr();

  AddRow("B1", 999, 0);
  ServiceRun second;
  second.WriteConfig(net8(), schema() + "X");
  EXPECT_EQ(second.Run("--drain korrbuch.cfg"), kExitSchemaTaken);
  EXPECT_NE(second.Stderr().find("another korrbuch service is already working on schema " +
                                 schema()),
            std::string::npos)
      << second.Stderr();
  EXPECT_NE(second.Log(schema()).find("-Fehler: Main()->dbLockInstance() Schema " + schema() +
                                      " wird bereits von einem anderen Dienst bearbeitet! RC: "
                                      "-29997"),
            std::string::npos)
      << second.Log(schema());
  ASSERT_TRUE(WaitFor([this] { return Count("BdkKey='B1' and BdkSta=1") == 1; }));

  // Killed outright, the first leaves no lock behind.
  EXPECT_EQ(first.Signal(SIGKILL), -1);
  ASSERT_TRUE(WaitFor([this] { return !ServiceHoldsSchema(); }));
  AddRow("B2", 999, 0);
  EXPECT_EQ(second.Run("--drain korrbuch.cfg"), 0) << second.Stderr();
  EXPECT_EQ(Count("BdkKey='B2' and BdkSta=1"), 1);
}

// The key and the password are in the service's memory: it writes no core
// file, whatever core size it was started with.
TEST_P(ServiceTest, TheServiceWritesNoCoreFile) {
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_CORE, &before), 0);
  rlimit raised = before;
  raised.rlim_cur = before.rlim_max;  // as far as this test may
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &raised), 0);
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  run.Start("korrbuch.cfg planner");
  ASSERT_EQ(::setrlimit(RLIMIT_CORE, &before), 0);
  ASSERT_TRUE(WaitFor([&] {
    return run.Trace().find("Start Korrekturverbuchung") != std::string::npos;
  })) << run.Stderr();
  const std::string limits = ReadFile("/proc/" + std::to_string(run.pid()) + "/limits");
  EXPECT_TRUE(std::regex_search(limits, std::regex(R"(\nMax core file size +0 +0 +bytes)")))
      << limits;
  EXPECT_EQ(run.Signal(SIGTERM), 0) << run.Stderr();
}

TEST_P(ServiceTest, AnOutageCostsAFewLogLinesAndTheServiceResumesAlone) {
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  run.Start("korrbuch.cfg planner 20170101");
  ASSERT_TRUE(WaitFor([this] { return ServiceHoldsSchema(); })) << run.Stderr();

  const auto lost_at = std::chrono::steady_clock::now();
  TakeAway();
  const std::string poll_line = "-Fehler: Main()->getNextParmKey() RC: ";
  // A few reconnects fail.
  ASSERT_TRUE(WaitFor([&] { return Occurrences(run.Log(schema()), poll_line) >= 3; }))
      << run.Log(schema());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - lost_at).count();
  BringBack();
  const std::string back = "-Info: Main()->dbConnect() Verbindung wieder hergestellt nach ";
  ASSERT_TRUE(WaitFor([&] { return run.Log(schema()).find(back) != std::string::npos; }))
      << run.Log(schema());

  // A batch entered after the outage is booked.
  AddRow("B1", 999, 0);
  ASSERT_TRUE(WaitFor([this] { return Count("BdkKey='B1' and BdkSta=1") == 1; }));
  EXPECT_EQ(run.Signal(SIGTERM), 0) << run.Stderr();

  const std::string log = run.Log(schema());
  const int failed = Occurrences(log, poll_line);
  EXPECT_EQ(Occurrences(log, "-Fehler: "), failed) << log;
  EXPECT_EQ(Occurrences(log, poll_line + "-3114! ParmKey: ."), 1) << log;
  EXPECT_EQ(Occurrences(log, poll_line + std::to_string(AwayStatus()) + "! ParmKey: ."),
            failed - 1)
      << log;
  // One line per reconnect tried, the last one successful; with the
  // back-off (200 ms doubling) far fewer than one every 200 ms.
  EXPECT_EQ(Occurrences(log, back + std::to_string(failed) + " Versuchen."), 1) << log;
  EXPECT_LE(failed, 2 + std::log2(5 * seconds + 1)) << seconds << " s:\n" << log;
}

TEST_P(ServiceTest, ABatchCutOffByAnOutageRunsAgainWholeOnceTheDatabaseIsBack) {
  BuildPlan();
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  // The service's trace lines of a run are written once the run stands,
  // after its run and close and before its commit. The gate lets the two
  // lines of the start and the first of K1's run pass and holds the service
  // at the next one, until the database is taken away: the outage strikes
  // after K1 was run and closed and before its unit is committed.
  const std::vector<std::string> passing = {"Programmstart", "Start Korrekturverbuchung",
                                            "Korrektursaetze eingelesen"};
  TraceGate gate(run.work() / "vellaufzeit.txt", passing);
  run.Start("korrbuch.cfg planner 20170101");
  ASSERT_TRUE(gate.WaitHeld()) << run.Stderr();
  TakeAway();
  gate.Release();
  const std::string away_line =
      "-Fehler: Main()->getNextParmKey() RC: " + std::to_string(AwayStatus()) + "!";
  ASSERT_TRUE(WaitFor([&] { return run.Log(schema()).find(away_line) != std::string::npos; }))
      << run.Log(schema());
  BringBack();
  ASSERT_TRUE(WaitFor([this] { return Count("BdkKey='K1' and BdkSta=1") == 1; }))
      << run.Log(schema()) << SessionsReport() << "trace:\n"
      << gate.text() << "exit status after SIGTERM (-1: it had died): " << run.Signal(SIGTERM);
  EXPECT_EQ(run.Signal(SIGTERM), 0) << run.Stderr();

  ExpectK1BookedOnce();
  // The lines passed were the ones meant; the run was cut off at its commit
  // (its lines stand, as its log lines would) and run again whole.
  const std::string trace = gate.text();
  std::size_t at = 0;
  for (const std::string& label : passing) {
    EXPECT_EQ(trace.compare(at, label.size() + 2, label + ": "), 0) << trace;
    at = trace.find('\n', at) + 1;
  }
  EXPECT_EQ(Occurrences(trace, "Originaldaten sichern"), 2) << trace;
  const std::string log = run.Log(schema());
  EXPECT_EQ(Occurrences(log, "-Fehler: Main()->Commit() RC: -3114! ParmKey: K1."), 1) << log;
  EXPECT_EQ(Occurrences(log, "-Info: Main()->dbConnect() Verbindung wieder hergestellt nach "), 1)
      << log;
}

// A proposal batch whose run left none of its rows (the clean-up of its
// slot removed the correction and the control record, which names the same
// slot, and a guard of another program refuses the correction's
// write-back) is gone: the service says so and does not take it again.
TEST_P(ServiceTest, AProposalBatchItsRunLeftNoRowsOfIsNotTakenAgain) {
  for (int lfd : {1, 999}) {
    Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat,BdkPlg,BdkBdt,BdkEso,BdkEsa,BdkSzv,"
         "BdkAsw,BdkAkt) values ('OPTVS1',:b0,:b1,TO_DATE('20170101090000','yyyymmddHH24MISS'),"
         "'PL1',TO_DATE('20170102','yyyymmdd'),'E1','A1',480,0,480)",
         {lfd, lfd == 999 ? 0 : 5});
  }
  if (is_postgres()) {
    Exec("create function refuse_bdk() returns trigger language plpgsql as $$ begin raise "
         "exception 'refused'; end $$");
    Exec("create trigger refuse_bdk before insert on Rzb735Bdk for each row execute function "
         "refuse_bdk()");
  } else {
    Exec("create trigger refuse_bdk before insert on Rzb735Bdk begin select raise(abort, "
         "'refused'); end");
  }
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  ASSERT_EQ(run.Run("--drain korrbuch.cfg planner 20170101"), 0) << run.Stderr();
  EXPECT_EQ(Count("BdkKey='OPTVS1'"), 0);
  EXPECT_NE(run.Log(schema()).find("-Fehler: Main()->Bdk_KeyDelAll() RC: 1403! ParmKey: OPTVS1."),
            std::string::npos)
      << run.Log(schema());
}

KORRBUCH_ENGINE_TESTS(ServiceTest);

TEST(ServiceStartTest, MissingOrBadKeyStopsBeforeAnythingConnects) {
  ServiceRun run;
  run.WriteConfig("/nonexistent", "PLAN1X");
  EXPECT_EQ(run.Run("--drain korrbuch.cfg", ""), 2);
  EXPECT_NE(run.Stderr().find("KORRBUCH_CFG_KEY"), std::string::npos) << run.Stderr();
  EXPECT_EQ(run.Run("--drain korrbuch.cfg", "KORRBUCH_CFG_KEY=short"), 2);
  EXPECT_EQ(run.Stderr().find("short"), std::string::npos) << "the key must not be shown";
  EXPECT_EQ(run.Run("--bogus korrbuch.cfg"), 2);
  EXPECT_EQ(run.Log(""), "");
}

// A password that must never show: not on standard error or output, not in
// the log, the trace or anything else the service writes.
constexpr const char* kSecret = "Secret-Pw-4711";

void ExpectNoSecret(const ServiceRun& run, const std::string& what) {
  for (const std::string& name : run.Files()) {
    if (name == "work/korrbuch.cfg") continue;
    const std::string text = ReadFile((fs::path(run.work()).parent_path() / name).string());
    EXPECT_EQ(text.find(kSecret), std::string::npos) << what << ": the password shows in " << name;
  }
  EXPECT_EQ(run.Stderr().find(kSecret), std::string::npos) << what;
  EXPECT_EQ(run.Stdout().find(kSecret), std::string::npos) << what;
}

// Bad starts that need no database: the exit status, and standard error
// names the cause.
TEST(ServiceStartTest, BadStartsSayTheirCause) {
  const std::string net8 = "/nonexistent/korrbuch user=planner password=" + std::string(kSecret);
  const std::string key_env = std::string("KORRBUCH_CFG_KEY=") + kKey;
  struct Case {
    const char* what;
    std::function<void(ServiceRun&)> setup;
    std::string args;
    std::string env;
    int status;
    std::vector<std::string> causes;  // each found on standard error
  };
  auto good_file = [&](ServiceRun& run) { run.WriteConfig(net8, "PLAN1X"); };
  const std::vector<Case> cases = {
      {"no arguments", good_file, "", "", 2,
       {"korrbuch: CONFIG, the configuration file, is missing", "usage: korrbuch"}},
      {"no CONFIG after the options", good_file, "--drain --", key_env, 2, {"usage: korrbuch"}},
      {"unknown option", good_file, "--bogus korrbuch.cfg", key_env, 2,
       {"korrbuch: unknown option --bogus", "usage: korrbuch"}},
      {"unknown short option", good_file, "-x korrbuch.cfg", key_env, 2,
       {"korrbuch: unknown option -x", "usage: korrbuch"}},
      {"missing key", good_file, "--drain korrbuch.cfg", "", 2,
       {"configuration key missing: set KORRBUCH_CFG_KEY or KORRBUCH_CFG_KEY_FILE"}},
      {"key of wrong length", good_file, "--drain korrbuch.cfg", "KORRBUCH_CFG_KEY=short", 2,
       {"KORRBUCH_CFG_KEY must have exactly 7 characters"}},
      {"key file missing", good_file, "--drain korrbuch.cfg", "KORRBUCH_CFG_KEY_FILE=no.key", 2,
       {"cannot read the file named by KORRBUCH_CFG_KEY_FILE (no.key): No such file or directory"}},
      {"missing configuration file", nullptr, "--drain korrbuch.cfg", key_env, 1,
       {"korrbuch: configuration file korrbuch.cfg: cannot be opened: No such file or directory",
        "the connect failed (status -12154)"}},
      {"unreadable configuration file (a directory)",
       [](ServiceRun& run) { fs::create_directory(run.work() / "korrbuch.cfg"); },
       "--drain korrbuch.cfg", key_env, 1,
       {"korrbuch: configuration file korrbuch.cfg: cannot be read: Is a directory"}},
      {"empty configuration file", [](ServiceRun& run) { run.WriteRawConfig(""); },
       "--drain korrbuch.cfg", key_env, 1,
       {"korrbuch: configuration file korrbuch.cfg: is empty"}},
      {"a file without the records",
       [](ServiceRun& run) { run.WriteRawConfig("[database]\nhost=db1\n"); },
       "--drain korrbuch.cfg", key_env, 1,
       {"korrbuch: configuration file korrbuch.cfg: holds none of the records NET8, SCHEMA, "
        "LOGIN, PASS"}},
      {"a file of another key", [&](ServiceRun& run) { run.WriteConfig(net8, "PLAN1X", "Zzz9999"); },
       "--drain korrbuch.cfg", key_env, 2,
       {"korrbuch: configuration file korrbuch.cfg: record NET8 does not decrypt to printable text",
        "record SCHEMA does not decrypt", "record LOGIN does not decrypt",
        "record PASS does not decrypt",
        "korrbuch: the configuration key from KORRBUCH_CFG_KEY does not decrypt configuration "
        "file /",
        "/work/korrbuch.cfg (NET8, SCHEMA, LOGIN, PASS): it is not the key the file was written "
        "with; this service does not start (exit status 2, not restarted)\n"}},
      {"a database directory that does not exist", good_file, "--drain korrbuch.cfg", key_env, 1,
       {"korrbuch: the connect failed (status -12154): database directory /nonexistent/korrbuch "
        "does not exist"}},
      {"missing log folder and missing configuration file",
       [](ServiceRun& run) { run.RemoveLogDir(); }, "--drain korrbuch.cfg", key_env, 1,
       {"korrbuch: configuration file korrbuch.cfg: cannot be opened: No such file or directory",
        "korrbuch: cannot open log file ../ostravine_php/log/velquadra_.log: No such file or "
        "directory; log lines go to standard error until it can be opened",
        "  -Fehler: Main()->dbConnect() Fehlerhafter Connect mit der DB! RC: -12154\n"}},
  };
  for (const Case& c : cases) {
    ServiceRun run;
    if (c.setup) c.setup(run);
    EXPECT_EQ(run.Run(c.args, c.env), c.status) << c.what << "\n" << run.Stderr();
    for (const std::string& cause : c.causes) {
      EXPECT_NE(run.Stderr().find(cause), std::string::npos)
          << c.what << ": standard error lacks \"" << cause << "\":\n" << run.Stderr();
    }
    EXPECT_EQ(run.Stdout(), "") << c.what;
    // Nothing but text reaches the operator's terminal.
    std::istringstream lines(run.Stderr());
    for (std::string line; std::getline(lines, line);) {
      EXPECT_TRUE(util::IsPrintableText(line)) << c.what << ": " << line;
    }
    EXPECT_EQ(run.Stderr().find("short"), std::string::npos) << "a key never shows";
    ExpectNoSecret(run, c.what);
    if (c.status == 2) {
      // Stopped before anything connects: no log line.
      EXPECT_EQ(run.Files().count("ostravine_php/log/velquadra_.log"), 0u) << c.what;
    }
    const bool usage_error = c.args.empty() || (c.args[0] == '-' && c.status == 2 &&
                                                c.env == key_env &&
                                                c.what != std::string("a file of another key"));
    if (usage_error) {
      // A usage error stops before the key is looked for, and before the trace.
      EXPECT_EQ(run.Files().count("work/vellaufzeit.txt"), 0u) << c.what;
    }
  }
}

TEST(ServiceStartTest, AnUnreadableConfigurationFileIsNamed) {
  ServiceRun run;
  run.WriteConfig("/nonexistent", "PLAN1X");
  fs::permissions(run.work() / "korrbuch.cfg", fs::perms::none);
  if (::geteuid() == 0) {
    // Root reads a file of mode 000: the service runs as nobody instead.
    const std::string runner = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    if (std::system((runner + " " KORRBUCH_BINARY_DIR "/korrbuch --version >/dev/null 2>&1").c_str()) !=
        0) {
      GTEST_SKIP() << "running as root, and the service cannot be run as nobody here; the "
                      "directory case of BadStartsSayTheirCause stands in";
    }
    run.set_runner(runner);
    for (const std::string& dir : {run.root(), run.work().string(),
                                   run.root() + "/ostravine_php/log"}) {
      fs::permissions(dir, fs::perms::all);
    }
  }
  EXPECT_EQ(run.Run("--drain korrbuch.cfg"), 1) << run.Stderr();
  EXPECT_NE(run.Stderr().find("korrbuch: configuration file korrbuch.cfg: cannot be opened: "
                              "Permission denied\n"),
            std::string::npos)
      << run.Stderr();
  EXPECT_NE(run.Log("").find("Fehlerhafter Connect mit der DB! RC: -12154"), std::string::npos);
}

TEST(ServiceStartTest, HelpAndVersionGoToStandardOutput) {
  for (const char* option : {"--help", "-h", "--help korrbuch.cfg", "--drain -h"}) {
    ServiceRun run;
    EXPECT_EQ(run.Run(option, ""), 0) << option;
    EXPECT_EQ(run.Stdout().rfind("usage: korrbuch [--drain] [--] CONFIG", 0), 0u) << option;
    EXPECT_NE(run.Stdout().find("--check"), std::string::npos) << option;
    EXPECT_NE(run.Stdout().find("; 3 another korrbuch service\nalready works on the schema."),
              std::string::npos)
        << option << ": every exit status is listed";
    EXPECT_EQ(run.Stderr(), "") << option;
  }
  ServiceRun run;
  EXPECT_EQ(run.Run("--version", ""), 0);
  EXPECT_EQ(run.Stdout(), "korrbuch 0.1.0\n");
  EXPECT_EQ(run.Files(), (std::set<std::string>{"work/stdout.txt", "work/stderr.txt"}))
      << "nothing written, not even the trace";
}

// Bad starts on a database, on both engines.
TEST_P(ServiceTest, AMissingLogFolderSendsTheLinesToStandardError) {
  // A good configuration: the service starts and runs; its log lines go to
  // standard error, said once at start-up. An open control record with an
  // empty key (stored past the checks) gives a log line every poll.
  Exec(is_postgres() ? "alter table Rzb735Bdk drop constraint nonempty_BdkKey"
                     : "PRAGMA ignore_check_constraints=1");
  Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values ('',999,0,sysdate)");
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  run.RemoveLogDir();
  EXPECT_EQ(run.Run("korrbuch.cfg & sleep 1; kill -TERM $!; wait $!"), 0);
  const std::string err = run.Stderr();
  const std::string said = "korrbuch: cannot open log file ../ostravine_php/log/velquadra_" +
                           schema() +
                           ".log: No such file or directory; log lines go to standard error "
                           "until it can be opened\n";
  EXPECT_EQ(err.rfind(said, 0), 0u) << "said first, at start-up: " << err;
  EXPECT_EQ(err.find(said, 1), std::string::npos) << "said once: " << err;
  EXPECT_NE(err.find("  -Fehler: Main()->getNextParmKey() RC: 0! ParmKey: ."), std::string::npos)
      << err;
}

TEST_P(ServiceTest, AWrongPasswordIsRefusedAndNeverShown) {
  if (!is_postgres()) {
    // SQLite takes no password: the service starts, and the password in the
    // file never shows.
    ServiceRun run;
    run.WriteConfig(net8() + " user=planner password=" + kSecret, schema() + "X");
    EXPECT_EQ(run.Run("--drain korrbuch.cfg"), 0) << run.Stderr();
    EXPECT_EQ(run.Stderr(), "");
    EXPECT_EQ(run.Run("--check korrbuch.cfg"), 0) << run.Stdout();
    ExpectNoSecret(run, "SQLite");
    return;
  }
  std::string conninfo;
  std::istringstream words(net8());
  for (std::string w; words >> w;) {
    if (w.rfind("password=", 0) == 0) w = "password=" + std::string(kSecret);
    conninfo += (conninfo.empty() ? "" : " ") + w;
  }
  ASSERT_NE(conninfo.find("user="), std::string::npos)
      << "KORRBUCH_TEST_PG must name the user, so that the password is asked for";
  ServiceRun run;
  run.WriteConfig(conninfo, schema() + "X");
  EXPECT_EQ(run.Run("--drain korrbuch.cfg"), 1);
  EXPECT_NE(run.Stderr().find("korrbuch: the connect failed (status -1017): cannot connect to "
                              "PostgreSQL: "),
            std::string::npos)
      << run.Stderr();
  EXPECT_NE(run.Stderr().find("password authentication failed"), std::string::npos)
      << run.Stderr();
  EXPECT_NE(run.Log(schema()).find("Fehlerhafter Connect mit der DB! RC: -1017"),
            std::string::npos);
  ExpectNoSecret(run, "wrong password");

  // The preflight says the same, on standard output.
  EXPECT_EQ(run.Run("--check korrbuch.cfg"), 1);
  EXPECT_NE(run.Stdout().find("connect         FAILED: the connect failed (status -1017)"),
            std::string::npos)
      << run.Stdout();
  ExpectNoSecret(run, "wrong password, --check");
}

// The preflight.

// The preflight's line naming the server the test's own session reached.
std::string ServerLine(db::Connection& db, const std::string& net8) {
  db::SessionPlace place;
  EXPECT_EQ(db.Place(&place).code(), 0) << db.last_error();
  if (place.port.empty()) return "server          ok: SQLite directory " + net8 + "\n";
  return "server          ok: PostgreSQL at " + place.host + " port " + place.port +
         ", read-write\n";
}

// The preflight's line on the rights of the test's own user: the table
// owner on PostgreSQL, root or whoever runs the tests on SQLite.
std::string RightsLine(db::Connection& db) {
  db::RightsReport r;
  EXPECT_EQ(db.CheckRights("", &r).code(), 0) << db.last_error();
  return "rights          ok: " + r.kind + " " + r.who +
         " holds every right the service needs (" + std::to_string(r.objects) +
         " objects looked at)\n";
}

TEST_P(ServiceTest, CheckPassesOnAGoodConfigurationAndChangesNothing) {
  AddRow("B1", 999, 0);
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  EXPECT_EQ(run.Run("--check korrbuch.cfg planner"), 0) << run.Stdout() << run.Stderr();
  const std::string work = run.work().string();
  const std::string expected =
      "key             ok: from KORRBUCH_CFG_KEY\n"
      "configuration   ok: " + work + "/korrbuch.cfg holds NET8, SCHEMA, LOGIN, PASS\n"
      "connect         ok\n"
      "schema          ok: " + schema() + "\n" + ServerLine(db(), net8()) +
      "tables          ok: all 19 there\n"
      "indexes         ok: all 5 of the present tables there\n"
      "primary keys    ok: all 18 of the present tables there\n"
      "table shapes    current (with Rzb725Bsm.BsmOva, Rzb725Bsm.BsmOve, Rzb701Plg.PlgOpt, "
      "Rzb701Plg.PlgOpl)\n" +
      RightsLine(db()) +
      "schema code     ok: no functions, operators or triggers but korrbuch's own\n"
      "log folder      ok: " + run.root() + "/ostravine_php/log is writable (../ostravine_php/log "
      "from the working directory " + work + ")\n"
      "trace file      ok: " + work + "/vellaufzeit.txt can be created\n"
      "instance lock   ok: no other service holds the schema\n"
      "result          the service would start\n";
  EXPECT_EQ(run.Stdout(), expected);
  EXPECT_EQ(run.Stderr(), "");
  EXPECT_EQ(Count("BdkKey='B1' and BdkSta=0"), 1) << "no batch taken";
  EXPECT_EQ(run.Files(), (std::set<std::string>{"work/korrbuch.cfg", "work/stdout.txt",
                                                "work/stderr.txt"}))
      << "no trace, no log";
}

TEST_P(ServiceTest, CheckNamesWhatIsMissing) {
  Exec("drop table Rzb746Err");
  Exec("drop index Rzb735Bdk_Slot");
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  run.RemoveLogDir();
  EXPECT_EQ(run.Run("--check korrbuch.cfg"), 1);
  const std::string out = run.Stdout();
  for (const std::string& line : {
           std::string("tables          FAILED: missing Rzb746Err\n"),
           std::string("indexes         FAILED: missing Rzb735Bdk_Slot on Rzb735Bdk\n"),
           std::string("primary keys    ok: all 18 of the present tables there\n"),
           "log folder      FAILED: cannot write " + run.root() + "/ostravine_php/log/velquadra_" +
               schema() + ".log: No such file or directory (../ostravine_php/log from the "
               "working directory " + run.work().string() + ")",
           std::string("result          the service would not start as intended (3 checks "
                       "failed)\n")}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\nin:\n" << out;
  }
  EXPECT_EQ(run.Stderr(), "");
}

TEST_P(ServiceTest, CheckOnAnUnknownSchema) {
  ServiceRun run;
  run.WriteConfig(net8(), "NOSUCHX");
  EXPECT_EQ(run.Run("--check korrbuch.cfg"), 1);
  const std::string out = run.Stdout();
  EXPECT_NE(out.find("connect         ok\n"
                     "schema          FAILED: the schema switch failed (status -1435): schema "
                     "NOSUCH does not exist"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("tables          not checked (no schema)\n"), std::string::npos) << out;
}

// Code in the schema that korrbuch did not create runs inside the
// service's statements: an operator the claim's comparison would pick, a
// trigger on the corrections. The preflight names it and warns, and still
// passes; korrbuch's own wake-up function and trigger (PostgreSQL) are not
// named.
TEST_P(ServiceTest, CheckWarnsAboutCodeKorrbuchDidNotCreate) {
  if (is_postgres()) {
    Exec("create function " + schema() +
         ".kb_eq(varchar, text) returns boolean language sql immutable as "
         "'select $1::text = $2'");
    Exec("create operator " + schema() +
         ".= (leftarg = varchar, rightarg = text, function = " + schema() + ".kb_eq)");
    Exec("create function " + schema() +
         ".kb_touch() returns trigger language plpgsql as 'begin return new; end'");
    Exec("create trigger kb_touch before update on " + schema() +
         ".Rzb730Bdp for each row execute function " + schema() + ".kb_touch()");
  } else {
    Exec("create trigger kb_touch after update on Rzb730Bdp begin select 1; end");
  }
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  EXPECT_EQ(run.Run("--check korrbuch.cfg"), 0) << run.Stdout();
  const std::string listed =
      is_postgres() ? "function kb_eq(character varying,text), function kb_touch(), "
                      "operator =(character varying,text), trigger kb_touch on rzb730bdp"
                    : "trigger kb_touch on Rzb730Bdp";
  EXPECT_NE(run.Stdout().find("schema code     WARNING: not created by korrbuch: " + listed +
                              "; their code runs inside the service's statements, with its "
                              "rights (see least privilege in the README)\n"),
            std::string::npos)
      << run.Stdout();
  EXPECT_NE(run.Stdout().find("result          the service would start\n"), std::string::npos)
      << run.Stdout();
}

class OlderShapeServiceTest : public ServiceTest {
 protected:
  bool optional_columns() const override { return false; }
};

TEST_P(OlderShapeServiceTest, CheckNamesTheOlderShape) {
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  EXPECT_EQ(run.Run("--check korrbuch.cfg"), 0) << run.Stdout();
  EXPECT_NE(run.Stdout().find("table shapes    older (without Rzb725Bsm.BsmOva, Rzb725Bsm.BsmOve, "
                              "Rzb701Plg.PlgOpt, Rzb701Plg.PlgOpl)\n"),
            std::string::npos)
      << run.Stdout();
}

KORRBUCH_ENGINE_TESTS(OlderShapeServiceTest);

TEST(ServiceStartTest, CheckWithoutKeyOrFile) {
  ServiceRun run;
  EXPECT_EQ(run.Run("--check korrbuch.cfg", ""), 1);
  EXPECT_NE(run.Stdout().find("key             FAILED: configuration key missing"),
            std::string::npos)
      << run.Stdout();
  EXPECT_NE(run.Stdout().find("connect         not checked (no configuration key)"),
            std::string::npos)
      << run.Stdout();
  EXPECT_EQ(run.Run("--check", ""), 2) << "without CONFIG: the usage";
  EXPECT_NE(run.Stderr().find("usage: korrbuch"), std::string::npos);
}

}  // namespace
}  // namespace korrbuch::frame
