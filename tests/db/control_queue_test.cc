// The control queue: the oldest open batch, claiming, closing and deleting
// a batch.
#include "db/control_queue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "db/unit/unit_of_work.h"
#include "support/db_fixture.h"

namespace korrbuch::db {
namespace {

// Fills the queue table with rows of chosen state and time, then checks which batch comes next and
// what claiming, closing and deleting do to it. A batch is the rows sharing a BdkKey; the one with
// BdkLfd 999 is its control record, open at BdkSta 0 and closed at 1. Status 1403 means that no
// fitting row was found. The last test uses two sessions and a thread to let a claim meet a close
// in progress.
class ControlQueueTest : public korrbuch::testing::DbTest {
 protected:
  void AddRow(const char* key, int lfd, int sta, const char* dat) {
    Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values "
         "(:b0,:b1,:b2,TO_DATE(:b3,'yyyymmddHH24MISS'))",
         {key, lfd, sta, dat});
  }
  int Rows(const char* key) {
    return QueryInt("select count(*)  from Rzb735Bdk where BdkKey=:b0", {key});
  }
};

TEST_P(ControlQueueTest, OldestOpenBatchFirstTiesBrokenByKey) {
  // Preset so that an empty queue can be seen to leave the caller's key alone.
  ParmKey key("untouched");
  EXPECT_EQ(getNextParmKey(db(), &key).code(), 1403);
  EXPECT_EQ(key, "untouched");

  // Inserted against the expected order: A and B share the earlier time and are ordered by key, C
  // is a day later. Both rows of key 0 are older still and would come first if they counted.
  AddRow("C", 999, 0, "20170102080000");
  AddRow("B", 999, 0, "20170101090000");
  AddRow("A", 999, 0, "20170101090000");
  AddRow("0", 999, 1, "20160101000000");  // closed
  AddRow("0", 1, 0, "20160101000000");    // a correction, not a control record
  const char* expected[] = {"A", "B", "C"};
  for (const char* want : expected) {
    ASSERT_TRUE(getNextParmKey(db(), &key).ok()) << db().last_error();
    EXPECT_EQ(key, want);
    // Closing the batch just found is what lets the next call move on; without it A would come
    // back each time.
    ASSERT_TRUE(Bdk_UpdSteuersatz(db(), key).ok());
  }
  EXPECT_EQ(getNextParmKey(db(), &key).code(), 1403);
}

TEST_P(ControlQueueTest, ClosingTouchesOnlyTheOpenControlRecord) {
  AddRow("K", 999, 0, "20170101090000");
  AddRow("K", 1, 0, "20170101090000");
  ASSERT_TRUE(Bdk_UpdSteuersatz(db(), "K").ok());
  EXPECT_EQ(QueryInt("select BdkSta  from Rzb735Bdk where BdkKey='K' and BdkLfd=999"), 1);
  EXPECT_EQ(QueryInt("select BdkSta  from Rzb735Bdk where BdkKey='K' and BdkLfd=1"), 0);
  // Closing again leaves the record closed; a batch without a control
  // record is 1403.
  EXPECT_TRUE(Bdk_UpdSteuersatz(db(), "K").ok());
  EXPECT_EQ(QueryInt("select BdkSta  from Rzb735Bdk where BdkKey='K' and BdkLfd=999"), 1);
  EXPECT_EQ(Bdk_UpdSteuersatz(db(), "missing").code(), 1403);
}

TEST_P(ControlQueueTest, DeleteAllRemovesTheWholeBatchOnly) {
  AddRow("OPTVS1", 999, 0, "20170101090000");
  AddRow("OPTVS1", 1, 9, "20170101090000");
  AddRow("OPTVS1", 2, 9, "20170101090000");
  AddRow("OTHER", 999, 0, "20170101090000");
  ASSERT_TRUE(Bdk_KeyDelAll(db(), "OPTVS1").ok());
  EXPECT_EQ(Rows("OPTVS1"), 0);
  EXPECT_EQ(Rows("OTHER"), 1);
  EXPECT_EQ(Bdk_KeyDelAll(db(), "OPTVS1").code(), 1403);
}

TEST_P(ControlQueueTest, AClaimTakesOnlyABatchStillOpenAndWaitsForOneBeingClosed) {
  AddRow("K", 999, 0, "20170101090000");
  AddRow("DONE", 999, 1, "20170101090000");
  {
    UnitOfWork unit(db());
    ASSERT_TRUE(unit.begin_status().ok()) << db().last_error();
    EXPECT_EQ(Bdk_LockSteuersatz(db(), "K").code(), 0) << db().last_error();
    EXPECT_EQ(Bdk_LockSteuersatz(db(), "DONE").code(), 1403);
    EXPECT_EQ(Bdk_LockSteuersatz(db(), "missing").code(), 1403);
    // Ends the claim on K, which would otherwise block the closing session below.
    ASSERT_TRUE(unit.Rollback().ok());
  }
  // Another session has closed K but not yet committed: the claim waits
  // for it and then finds the batch closed.
  auto closer = Connect();
  auto claimer = Connect(5000);
  ASSERT_NE(closer, nullptr);
  ASSERT_NE(claimer, nullptr);
  UnitOfWork closing(*closer);
  ASSERT_TRUE(closing.begin_status().ok());
  ASSERT_EQ(Bdk_UpdSteuersatz(*closer, "K").code(), 0);
  // Commits after 300 ms, well within the 5000 given to the claimer, while the main thread is
  // waiting in its claim.
  std::thread commit([&closing] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(closing.Commit().ok());
  });
  UnitOfWork claiming(*claimer);
  // The wait may fall in the begin or in the claim, depending on where the engine locks, so one
  // status carries both outcomes.
  Status claimed = claiming.begin_status();
  if (claimed.ok()) claimed = Bdk_LockSteuersatz(*claimer, "K");
  // Joined before the check, since the thread uses the closing unit and must be done before that
  // goes out of scope.
  commit.join();
  EXPECT_EQ(claimed.code(), 1403) << claimer->last_error();
}

KORRBUCH_ENGINE_TESTS(ControlQueueTest);

}  // namespace
}  // namespace korrbuch::db
