// A batch whose runs end the process: after three such runs it is closed as
// failed, and the queue moves on.
#include "frame/failed_batch.h"

#include <gtest/gtest.h>

#include <string>

#include "db/batch_attempts.h"
#include "support/db_fixture.h"
#include "support/plan_fixture.h"
#include "support/service_run.h"

namespace korrbuch::frame {
namespace {

using korrbuch::testing::CorrectionRow;
using korrbuch::testing::PlanBuilder;
using korrbuch::testing::ServiceKeyEnv;
using korrbuch::testing::ServiceRun;

class FailedBatchTest : public korrbuch::testing::DbTest {};

TEST_P(FailedBatchTest, ABatchWhoseRunsEndTheProcessIsClosedAsFailedAfterThreeTries) {
  PlanBuilder plan(db());
  plan.BaseCalendar("20161226", "20170108")
      .PlanCalendar("001", "20161226", "20170108")
      .Plan("PL1", "001")
      .UnitCaps("PL1", "E1", "A1", 10, 11)
      .Model("M1", "20160101", 480, 960, 600, 1080)
      .Person("P1", "E1", "A1", "20160101")
      .WorkingTimes("P1", "20161226", "20170108", "M1", "KST1")
      .Requirement("PL1", "E1", "A1", "AT", 480, 960, "FR", 2, 1, 3)
      .Summary("PL1", "E1", "A1", "20170102", 480, 960, 2, 1, 3)
      .Summary("PL1", "E1", "A1", "20170103", 480, 960, 2, 1, 3)
      .Correction(CorrectionRow("K1", 1, 2, "PL1", "P1", "20170102", "E1", "A1", 480))
      .Correction(CorrectionRow("K1", 2, 2, "PL1", "P1", "20170102", "E1", "A1", 480))
      .ControlRecord("K1", "20170102080000")
      .Correction(CorrectionRow("K2", 1, 2, "PL1", "P1", "20170103", "E1", "A1", 480))
      .ControlRecord("K2", "20170102090000");
  ASSERT_EQ(plan.status().code(), 0);

  ServiceRun run;
  ASSERT_TRUE(run.UseTestHooks()) << korrbuch::testing::kTestHooksMissing;
  run.WriteConfig(net8(), schema() + "X");
  // K1's run ends the process three times (as a crash in its booking would).
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(run.Run("--drain korrbuch.cfg planner", ServiceKeyEnv() +
                                                          " KORRBUCH_TEST_ABORT_AFTER=3"),
              134)
        << "try " << i << ": " << run.Stderr();
    EXPECT_EQ(QueryInt("select VerAnz from Kbr900Ver where VerKey='K1'"), i);
  }
  EXPECT_EQ(QueryInt("select count(*) from Rzb735Bdk where BdkLfd=999 and BdkSta=0"), 2);

  // The fourth start closes K1 as failed without running it, then books K2.
  ASSERT_EQ(run.Run("--drain korrbuch.cfg planner"), 0) << run.Stderr();
  EXPECT_EQ(QueryInt("select count(*) from Rzb735Bdk where BdkLfd=999 and BdkSta=0"), 0);
  EXPECT_EQ(QueryInt("select count(*) from Rzb735Bdk where BdkKey='K1' and BdkLfd<999 and "
                     "BdkFnr=1990"),
            2);
  EXPECT_EQ(QueryInt("select count(*) from Rzb746Err where ErrFnr=1990 and ErrJbk='K1'"), 1);
  EXPECT_EQ(QueryInt("select count(*) from Rzb730Bdp where BdpPnr='P1' and "
                     "BdpBdt=TO_DATE('20170102','yyyymmdd')"),
            0);
  EXPECT_EQ(QueryInt("select count(*) from Rzb730Bdp where BdpPnr='P1' and "
                     "BdpBdt=TO_DATE('20170103','yyyymmdd') and BdpSts='M'"),
            1);
  EXPECT_EQ(QueryInt("select count(*) from Kbr900Ver where VerEnd is null"), 0);
  const std::string log = run.Log(schema());
  EXPECT_NE(log.find("-Fehler: Main()->Einsatzplan_KorrekturZeitraum() 3 Laeufe abgebrochen, "
                     "Batch als fehlerhaft geschlossen (Fehler 1990)! ParmKey: K1."),
            std::string::npos)
      << log;
}

TEST_P(FailedBatchTest, ARunRepeatedByTheSameProcessCountsOnce) {
  RunAttempts attempts;
  std::int32_t n = 0;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(attempts.Begin(db(), "K1", &n), Attempt::kRun);
  EXPECT_EQ(QueryInt("select VerAnz from Kbr900Ver where VerKey='K1'"), 1);
  // Another process (a restart) counts again; the fourth sees three.
  for (int i = 0; i < 2; ++i) EXPECT_EQ(RunAttempts().Begin(db(), "K1", &n), Attempt::kRun);
  EXPECT_EQ(RunAttempts().Begin(db(), "K1", &n), Attempt::kExhausted);
  EXPECT_EQ(n, 3);
  // A batch closed normally starts a new count when it is opened again.
  EndRunAttempts(db(), "K1");
  EXPECT_EQ(RunAttempts().Begin(db(), "K1", &n), Attempt::kRun);
  EXPECT_EQ(QueryInt("select VerAnz from Kbr900Ver where VerKey='K1'"), 1);
}

KORRBUCH_ENGINE_TESTS(FailedBatchTest);

}  // namespace
}  // namespace korrbuch::frame
