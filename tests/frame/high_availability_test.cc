// High availability on PostgreSQL, run as an operator would run it.
//
// A net service name too long for the configuration file goes into a libpq
// service file (PGSERVICEFILE), on the test server. Then, on a primary and
// a streaming standby of the test's own (made with the server's tools in a
// temporary directory, on free ports, and removed afterwards): the
// preflight and the status name the server they reach and whether it takes
// writes; a service that reaches a standby says so and books nothing; and a
// service naming both servers books every batch exactly once while the
// primary dies and the standby is promoted, the batch cut off by the
// failover rolled back and booked again on the new primary.
#include <libpq-fe.h>
#include <pwd.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "db/connection.h"
#include "db/schema_admin.h"
#include "support/db_fixture.h"
#include "support/free_port.h"
#include "support/plan_fixture.h"
#include "support/service_run.h"
#include "support/temp_dir.h"
#include "tools/admin_runner.h"

namespace korrbuch::frame {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using korrbuch::testing::AdminRunner;
using korrbuch::testing::CorrectionRow;
using korrbuch::testing::PlanBuilder;
using korrbuch::testing::PostgresTestConninfo;
using korrbuch::testing::ReadFile;
using korrbuch::testing::ServiceKeyEnv;
using korrbuch::testing::ServiceRun;
using korrbuch::testing::ShellQuoted;
using korrbuch::testing::WriteFile;

constexpr const char* kNoTestServer =
    "KORRBUCH_TEST_PG is not set: the PostgreSQL tests need a test server. Run them with "
    "KORRBUCH_TEST_PG=\"$(scripts/pg-test-server)\" (as root).";

// Waits until `done` holds, looking every 50 ms, at most `seconds`.
bool WaitFor(double seconds, const std::function<bool()>& done) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

double SecondsBetween(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

struct ConnCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultClearer {
  void operator()(PGresult* r) const { PQclear(r); }
};

// A plain libpq session, for what the layer has no statement for (the
// server's views, a lock held open).
class Sql {
 public:
  explicit Sql(const std::string& conninfo) : conn_(PQconnectdb(conninfo.c_str())) {
    PQsetNoticeProcessor(conn_.get(), [](void*, const char*) {}, nullptr);
  }
  bool ok() const { return PQstatus(conn_.get()) == CONNECTION_OK; }
  // The first column of the first row; "" when there is none or the
  // statement failed (error() then says why).
  std::string Value(const std::string& sql) {
    std::unique_ptr<PGresult, ResultClearer> r(PQexec(conn_.get(), sql.c_str()));
    const ExecStatusType st = PQresultStatus(r.get());
    if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
      error_ = PQresultErrorMessage(r.get());
      return "";
    }
    if (st != PGRES_TUPLES_OK || PQntuples(r.get()) == 0) return "";
    return PQgetvalue(r.get(), 0, 0);
  }
  const std::string& error() const { return error_; }

 private:
  std::unique_ptr<PGconn, ConnCloser> conn_;
  std::string error_;
};

// The part of the test server's connection string that libpq reads as
// `keyword` ("" when it is not there).
std::string Keyword(const std::string& conninfo, const char* keyword) {
  char* err = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &err);
  PQfreemem(err);
  std::string value;
  for (PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o) {
    if (std::strcmp(o->keyword, keyword) == 0 && o->val != nullptr) value = o->val;
  }
  PQconninfoFree(options);
  return value;
}

constexpr const char* kDay = "20170102";
constexpr const char* kArgs = "korrbuch.cfg planner 20170101";

// One batch that puts person `pnr` into slot A1 on `day`.
void Batch(PlanBuilder& plan, const std::string& key, const char* pnr, const std::string& day,
           const std::string& bdkdat) {
  plan.Correction(CorrectionRow(key, 1, 2, "PL1", pnr, day, "E1", "A1", 480))
      .ControlRecord(key, bdkdat);
}

// A long net service name goes into a service file; the configuration
// file keeps only its name.
class ServiceFileTest : public korrbuch::testing::DbTest {};

TEST_P(ServiceFileTest, ALongNet8IsRefusedAndTheSameConnectionThroughAServiceFileBooks) {
  const std::string conninfo = PostgresTestConninfo();
  const std::string host = Keyword(conninfo, "host");
  const std::string port = Keyword(conninfo, "port").empty() ? "5432" : Keyword(conninfo, "port");
  const std::string dbname = Keyword(conninfo, "dbname");
  const std::string user = Keyword(conninfo, "user");
  const std::string password = Keyword(conninfo, "password");
  ASSERT_FALSE(host.empty()) << "KORRBUCH_TEST_PG must name the host";

  // Both servers of a pair (here the test server twice) with their options.
  const std::string options[] = {"host=" + host + "," + host, "port=" + port + "," + port,
                                 "dbname=" + dbname, "target_session_attrs=read-write",
                                 "connect_timeout=10", "application_name=korrbuch"};
  std::string long_net8;
  std::string service_file = "# the planning database, primary and standby\n[korrbuch_plan]\n";
  for (const std::string& o : options) {
    long_net8 += (long_net8.empty() ? "" : " ") + o;
    service_file += o + "\n";
  }
  ASSERT_GT(long_net8.size(), 96u) << long_net8;

  AdminRunner admin;
  EXPECT_EQ(admin.Run("write-config k.cfg --net8 " + ShellQuoted(long_net8) + " --schema " +
                          schema() + " --login " + ShellQuoted(user),
                      password + "\n"),
            1);
  const std::string said = "korrbuch-admin: NET8 is " + std::to_string(long_net8.size()) +
                           " characters long; a value of the configuration file holds at most "
                           "96, and nothing is cut\n";
  EXPECT_NE(admin.err().find(said), std::string::npos) << admin.err();
  EXPECT_NE(admin.err().find("PGSERVICEFILE"), std::string::npos) << admin.err();
  EXPECT_NE(admin.err().find("--net8 \"service=NAME\""), std::string::npos) << admin.err();
  EXPECT_FALSE(fs::exists(admin.dir().File("k.cfg"))) << "nothing written";

  const std::string service_path = admin.dir().File("pg_service.conf");
  WriteFile(service_path, service_file);
  ASSERT_EQ(admin.Run("write-config k.cfg --net8 service=korrbuch_plan --schema " + schema() +
                          " --login " + ShellQuoted(user),
                      password + "\n"),
            0)
      << admin.err();

  PlanBuilder plan(db());
  plan.StaffingDay().Summary("PL1", "E1", "A1", kDay, 480, 960, 2, 1, 3);
  Batch(plan, "S1", "P1", kDay, "20170102080000");
  ASSERT_EQ(plan.status().code(), 0);

  ServiceRun run;
  run.WriteRawConfig(ReadFile(admin.dir().File("k.cfg")));
  const std::string env = std::string("KORRBUCH_CFG_KEY=") + testing::kAdminKey;
  const std::string with_file = env + " PGSERVICEFILE=" + ShellQuoted(service_path);
  // Without the service file libpq knows no such service.
  EXPECT_EQ(run.Run("--drain " + std::string(kArgs), env), 1);
  EXPECT_NE(run.Stderr().find("korrbuch: the connect failed (status -12154)"), std::string::npos)
      << run.Stderr();
  EXPECT_NE(run.Stderr().find("korrbuch_plan"), std::string::npos) << run.Stderr();

  EXPECT_EQ(run.Run("--check korrbuch.cfg", with_file), 0) << run.Stdout() << run.Stderr();
  EXPECT_NE(run.Stdout().find("server          ok: PostgreSQL at " + host + " port " + port +
                              ", read-write\n"),
            std::string::npos)
      << run.Stdout();
  EXPECT_EQ(run.Run("--drain " + std::string(kArgs), with_file), 0) << run.Stderr();
  EXPECT_EQ(run.Stderr(), "");
  EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk where BdkKey='S1' and BdkLfd=999 and "
                     "BdkSta=1"),
            1);
  EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdp where BdpPnr='P1' and BdpEsa='A1'"), 1);
}

INSTANTIATE_TEST_SUITE_P(Postgres, ServiceFileTest,
                         ::testing::Values(korrbuch::testing::EngineKind::kPostgres),
                         korrbuch::testing::EngineParamName);

// A primary and its streaming standby, clusters of their own in a
// temporary directory, run by the postgres user (when the tests run as
// root) with the server's own tools; both are stopped and removed with the
// object, however the test ends.
class ServerPair {
 public:
  ServerPair() {
    std::string pattern = "/tmp/korrbuch-ha-XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
  }
  ~ServerPair() {
    for (const char* cluster : {"primary", "standby"}) {
      if (fs::exists(Data(cluster) + "/postmaster.pid")) {
        Tool("pg_ctl -D " + Data(cluster) + " -m immediate stop").Ignore();
      }
    }
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
  }
  ServerPair(const ServerPair&) = delete;
  ServerPair& operator=(const ServerPair&) = delete;

  // The outcome of a tool: empty when it succeeded, else what it said.
  struct Outcome {
    std::string failure;
    void Ignore() const {}
  };

  // initdb, then starts the primary.
  std::string StartPrimary() {
    if (dir_.empty()) return "no temporary directory";
    bin_ = ServerBin();
    if (bin_.empty()) return "no /usr/lib/postgresql/*/bin/initdb: install postgresql";
    if (::geteuid() == 0) {
      const passwd* pw = ::getpwnam("postgres");
      if (pw == nullptr) return "no user postgres";
      if (::chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0) return "cannot chown " + dir_;
      runner_ = "runuser -u postgres -- ";
    }
    primary_port_ = testing::FreePort();
    standby_port_ = testing::FreePort();
    while (standby_port_ == primary_port_) standby_port_ = testing::FreePort();
    std::string failure =
        Tool("initdb -D " + Data("primary") + " -U postgres -A trust -E UTF8 --locale=C --no-sync")
            .failure;
    if (!failure.empty()) return failure;
    std::string conf = "\n# korrbuch's failover test\nport = " + std::to_string(primary_port_) +
                       "\nlisten_addresses = '127.0.0.1'\nunix_socket_directories = '" + dir_ +
                       "'\nfsync = off\nshared_buffers = 16MB\nmax_connections = 30\n"
                       "wal_level = replica\nmax_wal_senders = 4\nhot_standby = on\n";
    Append(Data("primary") + "/postgresql.conf", conf);
    return Start("primary");
  }

  // A standby of the primary (pg_basebackup -R, with a replication slot),
  // started and streaming.
  std::string StartStandby() {
    std::string failure = Tool("pg_basebackup -h 127.0.0.1 -p " + std::to_string(primary_port_) +
                               " -U postgres -D " + Data("standby") +
                               " -R -X stream -C -S korrbuch_ha --no-sync")
                              .failure;
    if (!failure.empty()) return failure;
    Append(Data("standby") + "/postgresql.conf",
           "port = " + std::to_string(standby_port_) + "\n");
    failure = Start("standby");
    if (!failure.empty()) return failure;
    Sql primary(Conninfo(primary_port_));
    if (!WaitFor(180, [&] {
          return primary.Value("select count(*) from pg_stat_replication where "
                               "state='streaming'") == "1";
        })) {
      return "the standby does not stream: " + primary.error() + ReadFile(dir_ + "/standby.log");
    }
    return "";
  }

  // Waits until the standby has replayed everything the primary wrote.
  bool WaitReplayed() {
    Sql primary(Conninfo(primary_port_));
    const std::string lsn = primary.Value("select pg_current_wal_lsn()");
    Sql standby(Conninfo(standby_port_));
    return !lsn.empty() && WaitFor(180, [&] {
      return standby.Value("select pg_last_wal_replay_lsn() >= '" + lsn + "'::pg_lsn") == "t";
    });
  }

  // The primary dies: stopped without a shutdown checkpoint, sessions cut.
  std::string KillPrimary() { return Tool("pg_ctl -D " + Data("primary") + " -m immediate stop").failure; }

  std::string PromoteStandby() {
    return Tool("pg_ctl -D " + Data("standby") + " -w -t 180 promote").failure;
  }

  static std::string Conninfo(int port) {
    return "host=127.0.0.1 port=" + std::to_string(port) + " dbname=postgres user=postgres";
  }
  int primary_port() const { return primary_port_; }
  int standby_port() const { return standby_port_; }
  const std::string& dir() const { return dir_; }

 private:
  static std::string ServerBin() {
    std::string best;
    int best_version = 0;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/usr/lib/postgresql", ec)) {
      const int version = std::atoi(e.path().filename().c_str());
      if (version > best_version && fs::exists(e.path() / "bin" / "initdb")) {
        best_version = version;
        best = (e.path() / "bin").string();
      }
    }
    return best;
  }
  std::string Data(const char* cluster) const { return dir_ + "/" + cluster; }
  static void Append(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::app) << text;
  }
  std::string Start(const char* cluster) {
    return Tool("pg_ctl -D " + Data(cluster) + " -l " + dir_ + "/" + cluster +
                ".log -w -t 180 start")
        .failure;
  }
  // Runs a server tool as the postgres user, with no standard input; what
  // it says goes to tools.log in the directory.
  Outcome Tool(const std::string& command) const {
    const std::string log = dir_ + "/tools.log";
    const std::string cmd = "cd / && " + runner_ + bin_ + "/" + command + " </dev/null >>" + log +
                            " 2>&1";
    Outcome o;
    if (bin_.empty() || std::system(cmd.c_str()) != 0) {
      o.failure = command + " failed:\n" + ReadFile(log);
    }
    return o;
  }

  std::string dir_;
  std::string bin_;
  std::string runner_;
  int primary_port_ = 0;
  int standby_port_ = 0;
};

// Batches H01..H12: people P1 to P3 put into slot A1 on four days, day by
// day, each batch of its own.
constexpr int kBatches = 12;
constexpr const char* kDays[] = {"20170102", "20170103", "20170104", "20170105"};
constexpr const char* kPeople[] = {"P1", "P2", "P3"};
// The batch the failover cuts off: the first of the second day, held up
// by a lock on its slot's summary row while the primary dies.
constexpr const char* kCutBatch = "H04";

class FailoverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (PostgresTestConninfo().empty()) return;
    pair_ = std::make_unique<ServerPair>();
    setup_failure_ = pair_->StartPrimary();
    if (setup_failure_.empty()) setup_failure_ = FillPlan();
    if (setup_failure_.empty()) setup_failure_ = pair_->StartStandby();
    if (setup_failure_.empty() && !pair_->WaitReplayed()) setup_failure_ = "standby behind";
    // The servers as an operator's service file names them, the standby
    // first: libpq skips it while it is one.
    service_file_ = pair_->dir() + "/pg_service.conf";
    WriteFile(service_file_, "[korrbuch_ha]\nhost=127.0.0.1,127.0.0.1\nport=" +
                                 std::to_string(pair_->standby_port()) + "," +
                                 std::to_string(pair_->primary_port()) +
                                 "\ndbname=postgres\ntarget_session_attrs=read-write\n");
  }
  static void TearDownTestSuite() { pair_.reset(); }

  void SetUp() override {
    if (PostgresTestConninfo().empty()) GTEST_SKIP() << kNoTestServer;
    ASSERT_NE(pair_, nullptr);
    ASSERT_EQ(setup_failure_, "");
  }

  // The planning schema HA1 on the primary: the staffing day on four days
  // and the twelve batches.
  static std::string FillPlan() {
    const std::string conninfo = ServerPair::Conninfo(pair_->primary_port());
    std::string error;
    db::Status s = db::CreateSchema(conninfo, "", "", "HA1", true, &error);
    if (!s.ok()) return "init: " + error;
    db::Connection conn;
    s = conn.Connect("", "", conninfo, "HA1");
    if (!s.ok()) return "connect: " + conn.last_error();
    PlanBuilder plan(conn);
    plan.StaffingDay();
    for (const char* day : kDays) plan.Summary("PL1", "E1", "A1", day, 480, 960, 2, 1, 3);
    int n = 0;
    for (const char* day : kDays) {
      for (const char* pnr : kPeople) {
        ++n;
        const std::string nn = (n < 10 ? "0" : "") + std::to_string(n);
        Batch(plan, "H" + nn, pnr, day, "20170101" + nn + "0000");
      }
    }
    return plan.status().ok() ? "" : "the plan could not be built";
  }

  static std::string Count(Sql& sql, const std::string& where) {
    return sql.Value("select count(*) from ha1.rzb735bdk where bdklfd=999 and " + where);
  }

  static std::unique_ptr<ServerPair> pair_;
  static std::string setup_failure_;
  static std::string service_file_;
};

std::unique_ptr<ServerPair> FailoverTest::pair_;
std::string FailoverTest::setup_failure_;
std::string FailoverTest::service_file_;

// Runs first: the standby is still one.
TEST_F(FailoverTest, AStandbyIsNamedReadOnlyAndNothingIsBookedThere) {
  const std::string standby = ServerPair::Conninfo(pair_->standby_port());
  const std::string standby_at = "127.0.0.1 port " + std::to_string(pair_->standby_port());
  ServiceRun on_standby;
  on_standby.WriteConfig(standby, "HA1X");
  EXPECT_EQ(on_standby.Run("--check korrbuch.cfg"), 1);
  EXPECT_NE(on_standby.Stdout().find("server          FAILED: PostgreSQL at " + standby_at +
                                     " is a standby (in recovery), read-only; the service would "
                                     "book nothing there"),
            std::string::npos)
      << on_standby.Stdout();

  // Named together, the primary is the one reached.
  ServiceRun on_pair;
  on_pair.WriteConfig("service=korrbuch_ha user=postgres", "HA1X");
  EXPECT_EQ(on_pair.Run("--check korrbuch.cfg",
                        ServiceKeyEnv() + " PGSERVICEFILE=" + ShellQuoted(service_file_)),
            0)
      << on_pair.Stdout();
  EXPECT_NE(on_pair.Stdout().find("server          ok: PostgreSQL at 127.0.0.1 port " +
                                  std::to_string(pair_->primary_port()) + ", read-write\n"),
            std::string::npos)
      << on_pair.Stdout();

  AdminRunner admin;
  ASSERT_EQ(admin.Run("status " + ShellQuoted(standby) + " HA1"), 0) << admin.err();
  EXPECT_NE(admin.out().find("server:              PostgreSQL at " + standby_at +
                             ", a standby (in recovery), read-only\n"),
            std::string::npos)
      << admin.out();
  ASSERT_EQ(admin.Run("status " + ShellQuoted(standby) + " HA1 --json"), 0) << admin.err();
  EXPECT_NE(admin.out().find("\"read_write\":false,\"in_recovery\":true"), std::string::npos)
      << admin.out();

  // The service on the standby says so, waits, and books nothing.
  on_standby.Start(kArgs);
  const std::string said = "korrbuch: the server reached, " + standby_at +
                           ", is a standby (in recovery), read-only: nothing can be booked "
                           "there; connecting again until a read-write server is reached";
  EXPECT_TRUE(WaitFor(120, [&] { return on_standby.Stderr().find(said) != std::string::npos; }))
      << on_standby.Stderr();
  std::this_thread::sleep_for(std::chrono::seconds(2));  // several attempts
  EXPECT_EQ(on_standby.Signal(SIGTERM), 0);
  const std::string err = on_standby.Stderr();
  EXPECT_EQ(err.find(said, err.find(said) + 1), std::string::npos) << "said once: " << err;
  EXPECT_NE(on_standby.Log("HA1").find("-Fehler: Main()->dbConnect() Server 127.0.0.1 Port " +
                                       std::to_string(pair_->standby_port()) +
                                       " ist ein Standby-Server (nur lesend), warte auf einen "
                                       "Server mit Schreibzugriff! RC: -16000"),
            std::string::npos)
      << on_standby.Log("HA1");
  Sql primary(ServerPair::Conninfo(pair_->primary_port()));
  EXPECT_EQ(Count(primary, "bdksta=0"), std::to_string(kBatches)) << primary.error();
}

// Runs last: the standby becomes the primary.
TEST_F(FailoverTest, EveryBatchIsBookedOnceWhileTheStandbyTakesOver) {
  Sql primary(ServerPair::Conninfo(pair_->primary_port()));
  // Holds the summary row of the cut batch's slot: its run inserts the
  // assignment, then waits to update the summary.
  Sql blocker(ServerPair::Conninfo(pair_->primary_port()));
  blocker.Value("begin");
  ASSERT_EQ(blocker.Value("select bsmist from ha1.rzb725bsm where bsmesa='A1' and "
                          "bsmbdt='2017-01-03' for update"),
            "0")
      << blocker.error();

  ServiceRun run;
  run.WriteConfig("service=korrbuch_ha user=postgres", "HA1X");
  run.Start(kArgs, "PGSERVICEFILE=" + ShellQuoted(service_file_));
  const std::string waiting =
      "select count(*) from pg_stat_activity where application_name='korrbuch' and "
      "wait_event_type='Lock' and query ilike 'update%rzb725bsm%'";
  ASSERT_TRUE(WaitFor(180, [&] {
    return Count(primary, "bdksta=1") == "3" && primary.Value(waiting) == "1";
  })) << "the first day's batches booked, the fourth waiting: "
      << Count(primary, "bdksta=1") << " closed; " << run.Stderr() << run.Log("HA1");
  ASSERT_TRUE(pair_->WaitReplayed());

  const std::string killed = pair_->KillPrimary();
  const Clock::time_point died = Clock::now();
  ASSERT_EQ(killed, "");
  const std::string promoted = pair_->PromoteStandby();
  const Clock::time_point promoted_at = Clock::now();
  ASSERT_EQ(promoted, "");

  Sql next(ServerPair::Conninfo(pair_->standby_port()));
  const std::string cut_closed = std::string("bdkkey='") + kCutBatch + "' and bdksta=1";
  ASSERT_TRUE(WaitFor(300, [&] { return Count(next, cut_closed) == "1"; }))
      << next.error() << run.Stderr() << run.Log("HA1");
  const Clock::time_point first_booked = Clock::now();
  const double seconds = SecondsBetween(died, first_booked);
  std::printf(
      "[  FAILOVER] first batch booked on the new primary %.2f s after the primary's death "
      "(promotion done after %.2f s)\n",
      seconds, SecondsBetween(died, promoted_at));
  RecordProperty("first_batch_after_failover_ms", static_cast<int>(seconds * 1000));

  ASSERT_TRUE(WaitFor(300, [&] { return Count(next, "bdksta=1") == std::to_string(kBatches); }))
      << Count(next, "bdksta=1") << " closed; " << run.Log("HA1");
  EXPECT_EQ(run.Signal(SIGTERM), 0);

  // Every batch booked exactly once: one assignment per person and day, the
  // cut batch's too; each day's summary counts its three people; no backup
  // rows left behind.
  EXPECT_EQ(next.Value("select count(*) from ha1.rzb730bdp"), std::to_string(kBatches));
  EXPECT_EQ(next.Value("select count(*) from (select bdppnr, bdpbdt from ha1.rzb730bdp "
                       "group by 1, 2 having count(*) <> 1) twice"),
            "0");
  EXPECT_EQ(next.Value("select count(*) from ha1.rzb730bdp where bdppnr='P1' and "
                       "bdpbdt='2017-01-03'"),
            "1");
  EXPECT_EQ(next.Value("select string_agg(bsmist::text, ',' order by bsmbdt) from "
                       "ha1.rzb725bsm where bsmesa='A1'"),
            "3,3,3,3");
  EXPECT_EQ(next.Value("select count(*) from ha1.rzb730bdt"), "0");
  const std::string log = run.Log("HA1");
  EXPECT_NE(log.find("-Info: Main()->dbConnect() Verbindung wieder hergestellt nach "),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("RC: -16000"), std::string::npos) << "libpq never handed it the standby";
}

}  // namespace
}  // namespace korrbuch::frame
