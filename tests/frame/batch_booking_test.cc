// A batch booked as the service books it (claim, run, close, commit in one
// unit of work), and what its transaction costs the server.
#include "frame/batch_booking.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "db/control_queue.h"
#include "support/db_fixture.h"
#include "support/log_dirs.h"
#include "support/plan_fixture.h"
#include "support/subtransaction_count.h"
#include "support/temp_dir.h"
#include "util/log_file.h"
#include "util/parm_satz.h"

namespace korrbuch::frame {
namespace {

using korrbuch::testing::CorrectionRow;
using korrbuch::testing::PlanBuilder;

constexpr const char* kDay = "20170102";

class BatchBookingTest : public korrbuch::testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (HasFatalFailure()) return;
    korrbuch::testing::OpenLogs(logs_);
  }
  void TearDown() override {
    korrbuch::testing::CloseLogs();
    DbTest::TearDown();
  }

  std::int32_t Count(std::string_view text) {
    std::int32_t n = -1;
    EXPECT_EQ(db().QueryOne(text, {}, {db::Out::Int(n)}).code(), 0) << db().last_error();
    db().Control("commit").Ignore();
    return n;
  }

  korrbuch::testing::TempDir logs_;
};

// A batch of 50 corrections that is put back (its last correction, a create
// in a slot without a summary row, fails): P1 moved between two slots 49
// times, then everything restored. Its transaction stays within the 64
// subtransactions with a transaction id that PostgreSQL keeps per session
// before every other session's snapshot has to look them up.
TEST_P(BatchBookingTest, APutBackBatchOfFiftyStaysWithinTheServersSubtransactionCache) {
  PlanBuilder plan(db());
  plan.StaffingDay()
      .Summary("PL1", "E1", "A1", kDay, 480, 960, 2, 1, 3)
      .Summary("PL1", "E1", "A2", kDay, 480, 960, 2, 1, 3)
      .Assignment("PL1", "E1", "A1", "P1", kDay, 480, 960);
  for (int i = 1; i < 50; ++i) {
    const bool there = i % 2 == 1;
    CorrectionRow c("B50", i, 3, "PL1", "P1", kDay, "E1", there ? "A1" : "A2", 480);
    c.oso = "E1";
    c.osa = there ? "A2" : "A1";
    c.osv = 480;
    plan.Correction(c);
  }
  plan.Correction(CorrectionRow("B50", 50, 2, "PL1", "P2", kDay, "E1", "A3", 600))
      .ControlRecord("B50", "20170101090000");
  ASSERT_EQ(plan.status().code(), 0);

  korrbuch::testing::SubtransactionCount subtransactions;
  db().set_observer(&subtransactions);
  util::ParmSatz parm;
  parm.ParmErf = "TESTER";
  parm.ParmJbd = "20170101";
  parm.ParmJbk = "B50";
  db::ParmKey key;
  key = "B50";
  booking::RunResult result;
  const BatchOutcome outcome =
      BookBatch(db(), parm, key, [](long) { return true; }, &result);
  db().set_observer(nullptr);
  ASSERT_EQ(outcome, BatchOutcome::kCommitted);
  EXPECT_FALSE(result.all_booked);
  // Put back: every correction written back open, P1 in A1 as before, the
  // batch closed.
  EXPECT_EQ(Count("select count(*)  from Rzb735Bdk where (BdkKey='B50' and BdkLfd<999 and "
                  "BdkSta=0)"),
            50);
  EXPECT_EQ(Count("select count(*)  from Rzb730Bdp where (BdpPnr='P1' and BdpEsa='A1')"), 1);
  EXPECT_EQ(Count("select count(*)  from Rzb730Bdp where BdpPnr='P1'"), 1);
  EXPECT_EQ(Count("select count(*)  from Rzb735Bdk where (BdkKey='B50' and BdkLfd=999 and "
                  "BdkSta=1)"),
            1);
  if (is_postgres()) {
    EXPECT_EQ(subtransactions.units(), 1);
    EXPECT_LE(subtransactions.max(), 64);
  }
}

// A batch that is no longer open when it is claimed (another session
// closed it since the poll, or set it to another state) is left alone,
// with nothing logged, and said to be so (kNotClaimed): the loop then
// pauses before its next poll as after an empty one.
TEST_P(BatchBookingTest, ABatchNoLongerOpenAtItsClaimIsLeftAloneAndSaidToBe) {
  PlanBuilder plan(db());
  plan.StaffingDay()
      .Summary("PL1", "E1", "A1", kDay, 480, 960, 2, 1, 3)
      .Correction(CorrectionRow("K1", 1, 2, "PL1", "P1", kDay, "E1", "A1", 480))
      .ControlRecord("K1", "20170101090000")
      .ControlRecord("K2", "20170101090000", 7);
  ASSERT_EQ(plan.status().code(), 0);
  Exec("update Rzb735Bdk  set BdkSta=1 where (BdkKey='K1' and BdkLfd=999)");
  util::ParmSatz parm;
  parm.ParmErf = "TESTER";
  for (const char* k : {"K1", "K2", "MISSING"}) {
    parm.ParmJbk = k;
    EXPECT_EQ(BookBatch(db(), parm, db::ParmKey(k), [](long) { return true; }),
              BatchOutcome::kNotClaimed)
        << k;
  }
  EXPECT_EQ(Count("select count(*)  from Rzb730Bdp"), 0);
  EXPECT_EQ(Count("select BdkSta  from Rzb735Bdk where (BdkKey='K1' and BdkLfd=1)"), 2);
  EXPECT_EQ(Count("select BdkSta  from Rzb735Bdk where (BdkKey='K2' and BdkLfd=999)"), 7);
  EXPECT_FALSE(std::filesystem::exists(util::Log_FileName()));
}

KORRBUCH_ENGINE_TESTS(BatchBookingTest);

}  // namespace
}  // namespace korrbuch::frame
