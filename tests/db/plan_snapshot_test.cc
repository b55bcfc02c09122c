// The preview's reads: a person's assignment rows over a period, every
// status, and the error rows of a batch.
#include "db/plan_snapshot.h"

#include <gtest/gtest.h>

#include "support/db_fixture.h"
#include "support/plan_fixture.h"

namespace korrbuch::db {
namespace {

class PlanSnapshotTest : public korrbuch::testing::DbTest {};

TEST_P(PlanSnapshotTest, RowsOfAPersonOverAPeriod) {
  korrbuch::testing::PlanBuilder plan(db());
  // The rows go in out of order, so the sequence checked below has to come from the read.
  plan.Assignment("PL1", "E1", "A2", "P1", "20170102", 480, 960)
      .Assignment("PL1", "E1", "A1", "P1", "20170102", 480, 960, "O", 9999)
      .Assignment("PL1", "E1", "A1", "P1", "20170102", 1200, 1260, "D")
      .Assignment("PL1", "E1", "A1", "P1", "20170101", 480, 960)
      .Assignment("PL1", "E1", "A1", "P1", "20170104", 480, 960)
      .Assignment("PL1", "E1", "A1", "P2", "20170102", 480, 960);
  ASSERT_EQ(plan.status().code(), 0);
  std::vector<BdpSatz> rows;
  ASSERT_TRUE(Bdp_PnrZeitraum_Read(db(), "P1", "20170101", "20170103", &rows).ok());
  // Four of six: the row of 4 January lies after the period, and one row is P2's.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].BdpBdt, "20170101");
  EXPECT_EQ(rows[1].BdpEsa, "A1");  // by day, slot, start, variant, activity key
  EXPECT_EQ(rows[1].BdpSzv, 480);
  EXPECT_EQ(rows[1].BdpSts, "O");
  EXPECT_EQ(rows[2].BdpSts, "D");
  // The slot sorts before the start: A2 at 480 follows A1 at 1200.
  EXPECT_EQ(rows[3].BdpEsa, "A2");
  // Date and time as yyyymmddHH24MISS make 14 characters.
  EXPECT_EQ(rows[3].BdpDat.size(), 14u);
  // The vector still holds four rows, so the read has to empty it. Finding nothing is ok here, not
  // a no-row status.
  ASSERT_TRUE(Bdp_PnrZeitraum_Read(db(), "P9", "20170101", "20170103", &rows).ok());
  EXPECT_TRUE(rows.empty());
}

TEST_P(PlanSnapshotTest, ErrorRowsOfABatch) {
  // ErrLfn 2 is inserted before ErrLfn 1, so insertion order alone would give the wrong sequence.
  Exec("insert into Rzb746Err (ErrPlg,ErrKng,ErrDat,ErrLfn,ErrPnr,ErrBdt,ErrFnr,ErrJbk) values "
       "('PL1','PLANK',sysdate,2,'P1',TO_DATE('20170102','yyyymmdd'),1531,'K1')");
  Exec("insert into Rzb746Err (ErrPlg,ErrKng,ErrDat,ErrLfn,ErrFnr,ErrJbk) values "
       "('PL1','PLANK',sysdate,1,1588,'K1')");
  Exec("insert into Rzb746Err (ErrPlg,ErrKng,ErrDat,ErrLfn,ErrFnr,ErrJbk) values "
       "('PL1','PLANK',sysdate,1,1589,'K2')");
  std::vector<ErrZeile> rows;
  ASSERT_TRUE(Err_Jbk_Read(db(), "K1", &rows).ok()) << db().last_error();
  // The row of batch K2 stays out.
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].ErrFnr, 1588);
  // This row was inserted without a person; the NULL arrives as an empty text.
  EXPECT_EQ(rows[0].ErrPnr, "");
  EXPECT_EQ(rows[1].ErrFnr, 1531);
  EXPECT_EQ(rows[1].ErrBdt, "20170102");
  ASSERT_TRUE(Err_Jbk_Read(db(), "K9", &rows).ok());
  EXPECT_TRUE(rows.empty());
}

KORRBUCH_ENGINE_TESTS(PlanSnapshotTest);

}  // namespace
}  // namespace korrbuch::db
