// Preview requests in the control queue: taken in queue order with the open
// batches, claimed, and set to done.
#include "db/preview_queue.h"

#include <gtest/gtest.h>

#include "support/db_fixture.h"
#include "support/plan_fixture.h"

namespace korrbuch::db {
namespace {

class PreviewQueueTest : public korrbuch::testing::DbTest {};

TEST_P(PreviewQueueTest, PreviewsAndOpenBatchesInQueueOrder) {
  korrbuch::testing::PlanBuilder plan(db());
  plan.ControlRecord("K1", "20170102080000", 1)
      .ControlRecord("K2", "20170102090000", kSteuersatzVorschau)
      .ControlRecord("K3", "20170102090000", kSteuersatzOffen)
      .ControlRecord("K4", "20170102070000", kSteuersatzVorschauFertig);
  ASSERT_EQ(plan.status().code(), 0);
  ParmKey key;
  std::int32_t sta = -1;
  ASSERT_TRUE(getNextParmKeyOderVorschau(db(), &key, &sta).ok()) << db().last_error();
  EXPECT_EQ(key, "K2");  // same time: by key
  EXPECT_EQ(sta, kSteuersatzVorschau);
  // The open batches' own poll does not see the request.
  ASSERT_TRUE(getNextParmKey(db(), &key).ok());
  EXPECT_EQ(key, "K3");

  EXPECT_EQ(Bdk_LockVorschau(db(), "K3").code(), 1403);
  ASSERT_TRUE(Bdk_LockVorschau(db(), "K2").ok());
  db().Control("commit").Ignore();
  ASSERT_TRUE(Bdk_VorschauFertig(db(), "K2").ok());
  EXPECT_EQ(Bdk_VorschauFertig(db(), "K2").code(), 1403);
  EXPECT_EQ(QueryInt("select BdkSta  from Rzb735Bdk where BdkKey='K2'"), kSteuersatzVorschauFertig);
  ASSERT_TRUE(getNextParmKeyOderVorschau(db(), &key, &sta).ok());
  EXPECT_EQ(key, "K3");
  EXPECT_EQ(sta, kSteuersatzOffen);
  Exec("update Rzb735Bdk set BdkSta=1 where BdkKey='K3'");
  key = "none";
  EXPECT_EQ(getNextParmKeyOderVorschau(db(), &key, &sta).code(), 1403);
  EXPECT_EQ(key, "none");
}

KORRBUCH_ENGINE_TESTS(PreviewQueueTest);

}  // namespace
}  // namespace korrbuch::db
