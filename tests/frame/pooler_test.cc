// The service behind PgBouncer (support/pgbouncer.h), run as an operator
// would run it. In transaction mode the preflight fails on the server line
// and the service does not start: it books nothing and says why on standard
// error and in the log. In session mode it books, and a second service on
// the same schema is refused. A pooler turned to transaction mode while the
// service runs is found at the reconnect after the session's loss, and the
// service stops.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <thread>

#include "db/connection.h"
#include "frame/service.h"
#include "support/db_fixture.h"
#include "support/pgbouncer.h"
#include "support/plan_fixture.h"
#include "support/service_run.h"

namespace korrbuch::frame {
namespace {

using korrbuch::testing::CorrectionRow;
using korrbuch::testing::PgBouncer;
using korrbuch::testing::PlanBuilder;
using korrbuch::testing::ServiceRun;
using korrbuch::testing::WaitFor;

constexpr const char* kDay = "20170102";
constexpr const char* kArgs = "korrbuch.cfg planner 20170101";

class PoolerServiceTest : public korrbuch::testing::DbTest {
 protected:
  // Batch `key`: person `pnr` goes into slot A1.
  void AddBatch(const std::string& key, const char* pnr) {
    PlanBuilder plan(db());
    if (!plan_built_) plan.StaffingDay().Summary("PL1", "E1", "A1", kDay, 480, 960, 2, 1, 3);
    plan_built_ = true;
    plan.Correction(CorrectionRow(key, 1, 2, "PL1", pnr, kDay, "E1", "A1", 480))
        .ControlRecord(key, "20170102080000");
    ASSERT_EQ(plan.status().code(), 0);
  }
  bool Booked(const std::string& key) {
    return QueryInt("select count(*)  from Rzb735Bdk where BdkKey=:b0 and BdkLfd=999 and "
                    "BdkSta=1",
                    {key}) == 1;
  }
  int Assignments() { return QueryInt("select count(*)  from Rzb730Bdp"); }
  bool LockHeld() {
    bool held = false;
    return db().InstanceLockHeld(&held).ok() && held;
  }
  // The log line of a pooler that hands the server session out per
  // transaction.
  std::string PooledLogLine() const {
    return "-Fehler: Main()->dbLockInstance() Schema " + schema() +
           ": Verbindung ueber einen Pooler mit Transaction Pooling, die Server-Sitzung wechselt "
           "je Transaktion (Session Pooling oder direkte Verbindung zum Server noetig)! RC: "
           "-29995";
  }
  // What the service says of it on standard error.
  std::string PooledStderr(const char* ending) const {
    return "korrbuch: schema " + schema() + ": " + db::kPerTransactionText +
           "; this service " + ending + "\n";
  }

 private:
  bool plan_built_ = false;
};

TEST_P(PoolerServiceTest, TransactionPoolingFailsTheCheckAndTheServiceDoesNotStart) {
  PgBouncer bouncer;
  ASSERT_EQ(bouncer.Start(net8(), "transaction"), "");
  AddBatch("T1", "P1");
  ServiceRun run;
  run.WriteConfig(bouncer.Conninfo(), schema() + "X");

  EXPECT_EQ(run.Run("--check korrbuch.cfg"), kExitStartupFailed) << run.Stdout();
  EXPECT_NE(run.Stdout().find("server          FAILED: PostgreSQL at 127.0.0.1 port " +
                              std::to_string(bouncer.port()) + ": " + db::kPerTransactionText +
                              "\n"),
            std::string::npos)
      << run.Stdout();
  EXPECT_NE(run.Stdout().find("result          the service would not start as intended (1 "
                              "check failed)\n"),
            std::string::npos)
      << run.Stdout();

  EXPECT_EQ(run.Run("--drain " + std::string(kArgs)), kExitStartupFailed) << run.Stderr();
  EXPECT_EQ(run.Stderr(), PooledStderr("does not start"));
  EXPECT_NE(run.Log(schema()).find(PooledLogLine()), std::string::npos) << run.Log(schema());
  EXPECT_FALSE(Booked("T1"));
  EXPECT_EQ(Assignments(), 0);
  EXPECT_FALSE(LockHeld()) << "no lock left on a pooled server session";
}

TEST_P(PoolerServiceTest, SessionPoolingBooksAndASecondServiceIsRefused) {
  PgBouncer bouncer;
  ASSERT_EQ(bouncer.Start(net8(), "session"), "");
  AddBatch("S1", "P1");
  ServiceRun first;
  first.WriteConfig(bouncer.Conninfo(), schema() + "X");
  EXPECT_EQ(first.Run("--check korrbuch.cfg"), kExitClean) << first.Stdout();
  EXPECT_NE(first.Stdout().find("server          ok: PostgreSQL at 127.0.0.1 port " +
                                std::to_string(bouncer.port()) +
                                ", read-write, through a pooler or proxy that keeps the server "
                                "session for the service (session pooling)\n"),
            std::string::npos)
      << first.Stdout();

  EXPECT_EQ(first.Run("--drain " + std::string(kArgs)), kExitClean) << first.Stderr();
  EXPECT_EQ(first.Stderr(), "");
  EXPECT_TRUE(Booked("S1"));
  EXPECT_EQ(Assignments(), 1);

  first.Start(kArgs);
  ASSERT_TRUE(WaitFor([&] { return LockHeld(); })) << first.Stderr();
  AddBatch("S2", "P2");
  ServiceRun second;
  second.WriteConfig(bouncer.Conninfo(), schema() + "X");
  EXPECT_EQ(second.Run("--drain " + std::string(kArgs)), kExitSchemaTaken) << second.Stderr();
  EXPECT_NE(second.Stderr().find("another korrbuch service is already working on schema " +
                                 schema()),
            std::string::npos)
      << second.Stderr();
  EXPECT_NE(second.Log(schema()).find("-Fehler: Main()->dbLockInstance() Schema " + schema() +
                                      " wird bereits von einem anderen Dienst bearbeitet! RC: "
                                      "-29997"),
            std::string::npos)
      << second.Log(schema());
  // The first books it.
  ASSERT_TRUE(WaitFor([&] { return Booked("S2"); })) << first.Log(schema());
  EXPECT_EQ(first.Signal(SIGTERM), kExitClean) << first.Stderr();
  EXPECT_EQ(Assignments(), 2);
}

TEST_P(PoolerServiceTest, APoolerTurnedToTransactionPoolingStopsTheServiceAtItsReconnect) {
  PgBouncer bouncer;
  ASSERT_EQ(bouncer.Start(net8(), "session"), "");
  ServiceRun run;
  run.WriteConfig(bouncer.Conninfo(), schema() + "X");
  run.Start(kArgs);
  ASSERT_TRUE(WaitFor([&] { return LockHeld(); })) << run.Stderr();

  ASSERT_EQ(bouncer.SetPoolMode("transaction"), "");
  ASSERT_EQ(bouncer.DropClients(), "");
  const std::string said = PooledStderr("stops");
  ASSERT_TRUE(WaitFor([&] { return run.Stderr().find(said) != std::string::npos; }))
      << run.Stderr() << run.Log(schema());
  // Reaped (the line is the service's last word before it ends).
  EXPECT_EQ(run.Signal(0), kExitStartupFailed);
  EXPECT_NE(run.Log(schema()).find(PooledLogLine()), std::string::npos) << run.Log(schema());
  // The lock went with the old session; the new one took none.
  EXPECT_TRUE(WaitFor([&] { return !LockHeld(); }));
}

INSTANTIATE_TEST_SUITE_P(Postgres, PoolerServiceTest,
                         ::testing::Values(korrbuch::testing::EngineKind::kPostgres),
                         korrbuch::testing::EngineParamName);

}  // namespace
}  // namespace korrbuch::frame
