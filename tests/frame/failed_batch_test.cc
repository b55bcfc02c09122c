// A batch whose runs end the process: after three such runs it is closed as
// failed, and the queue moves on.
#include "frame/failed_batch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/batch_attempts.h"
#include "db/explanations.h"
#include "db/preview_queue.h"
#include "db/session_stats.h"
#include "frame/preview_request.h"
#include "support/db_fixture.h"
#include "support/log_dirs.h"
#include "support/plan_fixture.h"
#include "support/service_run.h"
#include "support/temp_dir.h"
#include "util/log_file.h"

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

// A preview whose run ends the process (a crash in a path only a preview
// takes) would be taken again after every start, and the batches behind it
// would wait for ever: its runs are counted as a batch's are, and the start
// after the third such run answers it as a failed preview (status 1990)
// without running it; the batch behind it is booked.
TEST_P(FailedBatchTest, APreviewWhoseRunsEndTheProcessIsAnsweredAsFailedAfterThreeTries) {
  PlanBuilder plan(db());
  plan.StaffingDay()
      .Summary("PL1", "E1", "A1", "20170102", 480, 960, 2, 1, 3)
      .Summary("PL1", "E1", "A2", "20170102", 480, 960, 2, 1, 3)
      .Correction(CorrectionRow("K1", 1, 2, "PL1", "P1", "20170102", "E1", "A1", 480))
      .ControlRecord("K1", "20170102080000", db::kSteuersatzVorschau)
      .Correction(CorrectionRow("K2", 1, 2, "PL1", "P2", "20170102", "E1", "A2", 480))
      .ControlRecord("K2", "20170102090000");
  ASSERT_EQ(plan.status().code(), 0);

  ServiceRun run;
  ASSERT_TRUE(run.UseTestHooks()) << korrbuch::testing::kTestHooksMissing;
  run.WriteConfig(net8(), schema() + "X");
  // K1's preview ends the process three times, the last time killed outright.
  for (int i = 1; i <= 3; ++i) {
    const bool kill = i == 3;
    EXPECT_EQ(run.Run("--drain korrbuch.cfg planner",
                      ServiceKeyEnv() + " KORRBUCH_TEST_ABORT_AFTER=3" +
                          (kill ? " KORRBUCH_TEST_ABORT_SIGNAL=KILL" : "")),
              kill ? 137 : 134)
        << "try " << i << ": " << run.Stderr();
    EXPECT_EQ(QueryInt("select VerAnz from Kbr900Ver where VerKey='K1'"), i);
    EXPECT_EQ(QueryInt("select BdkSta from Rzb735Bdk where BdkKey='K1' and BdkLfd=999"),
              db::kSteuersatzVorschau);
    EXPECT_EQ(QueryInt("select BdkSta from Rzb735Bdk where BdkKey='K2' and BdkLfd=999"), 0);
  }

  // The fourth start answers K1 as a preview that could not run, then books K2.
  ASSERT_EQ(run.Run("--drain korrbuch.cfg planner"), 0) << run.Stderr();
  EXPECT_EQ(QueryInt("select BdkSta from Rzb735Bdk where BdkKey='K1' and BdkLfd=999"),
            db::kSteuersatzVorschauFertig);
  std::vector<db::ErlSatz> entries;
  ASSERT_EQ(db::Erl_Read(db(), "K1", db::kErlArtVorschau, &entries).code(), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].ErlLfd, db::kErlLfdBatch);
  EXPECT_EQ(entries[0].ErlTxt,
            "Vorschau des Stapels K1 fehlgeschlagen (RC: 1990); am Plan wurde nichts geaendert.");
  EXPECT_EQ(entries[0].ErlJsn.rfind(
                "{\"key\":\"K1\",\"failed\":true,\"status\":1990,\"has_corrections\":false,",
                0),
            0u)
      << entries[0].ErlJsn;
  // Its correction stays as entered, nothing of it booked; its count is gone.
  EXPECT_EQ(QueryInt("select BdkSta from Rzb735Bdk where BdkKey='K1' and BdkLfd=1"), 2);
  EXPECT_EQ(QueryInt("select count(*) from Rzb730Bdp where BdpPnr='P1'"), 0);
  EXPECT_EQ(QueryInt("select count(*) from Kbr900Ver where VerKey='K1'"), 0);
  // K2 is booked and closed.
  EXPECT_EQ(QueryInt("select BdkSta from Rzb735Bdk where BdkKey='K2' and BdkLfd=999"), 1);
  EXPECT_EQ(QueryInt("select count(*) from Rzb730Bdp where BdpPnr='P2' and BdpEsa='A2' and "
                     "BdpSts='M'"),
            1);
  const std::string log = run.Log(schema());
  EXPECT_NE(log.find("-Fehler: Main()->Vorschau() 3 Laeufe abgebrochen, Vorschau als "
                     "fehlgeschlagen beantwortet (RC: 1990)! ParmKey: K1."),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("-Fehler: Main()->Vorschau() RC: "), std::string::npos) << log;
}

// A preview answered clears its count, and the next request of the same
// batch is counted afresh before it runs, also by the same process (its run
// may end the process as well). Counts made before (two runs that ended the
// process) are taken on as a batch's are.
TEST_P(FailedBatchTest, AnAnsweredPreviewIsCountedAfreshWhenAskedAgain) {
  class Counts : public db::StatementObserver {
   public:
    void Ran(std::string_view text, std::span<const db::Param>, bool ok,
             std::int64_t rows) override {
      const std::string t(text.substr(0, 24));
      if (ok && rows == 1 && (t.starts_with("insert into Kbr900Ver") ||
                              t.starts_with("update Kbr900Ver") ||
                              t.starts_with("INSERT INTO Kbr900Ver") ||
                              t.starts_with("UPDATE Kbr900Ver"))) {
        ++counted;
      }
    }
    int counted = 0;
  };
  PlanBuilder plan(db());
  plan.StaffingDay()
      .Summary("PL1", "E1", "A1", "20170102", 480, 960, 2, 1, 3)
      .Correction(CorrectionRow("K1", 1, 2, "PL1", "P1", "20170102", "E1", "A1", 480))
      .ControlRecord("K1", "20170102080000", db::kSteuersatzVorschau);
  ASSERT_EQ(plan.status().code(), 0);
  Exec("insert into Kbr900Ver (VerKey,VerAnz,VerDat,VerEnd) values ('K1',2,"
       "TO_DATE('20170102080000','yyyymmddHH24MISS'),NULL)");
  korrbuch::testing::TempDir logs;
  korrbuch::testing::OpenLogs(logs);
  util::ParmSatz parm;
  parm.ParmErf = "TESTER";
  parm.ParmJbd = "20170101";
  RunAttempts attempts;  // one process
  for (int ask = 1; ask <= 3; ++ask) {
    SCOPED_TRACE(ask);
    Counts counts;
    db().set_observer(&counts);
    EXPECT_EQ(BookPreviewRequest(db(), parm, db::ParmKey("K1"), attempts),
              BatchOutcome::kCommitted);
    db().set_observer(nullptr);
    EXPECT_EQ(counts.counted, 1);
    EXPECT_EQ(QueryInt("select BdkSta from Rzb735Bdk where BdkKey='K1' and BdkLfd=999"),
              db::kSteuersatzVorschauFertig);
    EXPECT_EQ(QueryInt("select count(*) from Kbr900Ver where VerKey='K1'"), 0);
    std::vector<db::ErlSatz> entries;
    ASSERT_EQ(db::Erl_Read(db(), "K1", db::kErlArtVorschau, &entries).code(), 0);
    EXPECT_GT(entries.size(), 1u) << "it ran: a report, not a failure";
    Exec("update Rzb735Bdk  set BdkSta=5 where BdkKey='K1' and BdkLfd=999");  // asked again
  }
  korrbuch::testing::CloseLogs();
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
