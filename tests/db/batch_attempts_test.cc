// Korrbuch's record of the runs of each batch (Kbr900Ver).
#include "db/batch_attempts.h"

#include <gtest/gtest.h>

#include "db/unit/unit_of_work.h"
#include "support/db_fixture.h"

namespace korrbuch::db {
namespace {

// The tests need nothing beyond the shared database fixture. Ver_Begin, Ver_End and Ver_PKeyRead
// work on one row per batch key, so the order of the calls within a test is what is being tested.
class BatchAttemptsTest : public korrbuch::testing::DbTest {};

TEST_P(BatchAttemptsTest, AttemptsAreCountedUntilTheClose) {
  VerSatz satz;
  satz.VerAnz = 77;
  EXPECT_EQ(Ver_PKeyRead(db(), "K1", &satz).code(), 1403);
  EXPECT_EQ(satz.VerAnz, 77) << "untouched";
  // Closing a batch that was never begun finds no row, and does not create one.
  EXPECT_EQ(Ver_End(db(), "K1").code(), 1403);

  ASSERT_TRUE(Ver_Begin(db(), "K1").ok()) << db().last_error();
  ASSERT_TRUE(Ver_PKeyRead(db(), "K1", &satz).ok()) << db().last_error();
  EXPECT_EQ(satz.VerKey, "K1");
  EXPECT_EQ(satz.VerAnz, 1);
  EXPECT_EQ(satz.VerDat.size(), 14u) << satz.VerDat.c_str();
  EXPECT_EQ(satz.VerEnd, "");

  ASSERT_TRUE(Ver_Begin(db(), "K1").ok());
  // K2 is begun between the reads of K1 to show that each key has its own count.
  ASSERT_TRUE(Ver_Begin(db(), "K2").ok());
  ASSERT_TRUE(Ver_PKeyRead(db(), "K1", &satz).ok());
  EXPECT_EQ(satz.VerAnz, 2);

  ASSERT_TRUE(Ver_End(db(), "K1").ok());
  ASSERT_TRUE(Ver_PKeyRead(db(), "K1", &satz).ok());
  // The close sets VerEnd but keeps the count, so the number of attempts stays readable until the
  // next begin.
  EXPECT_EQ(satz.VerAnz, 2);
  EXPECT_EQ(satz.VerEnd.size(), 14u);

  // A batch opened again after its close counts from 1 again.
  ASSERT_TRUE(Ver_Begin(db(), "K1").ok());
  ASSERT_TRUE(Ver_PKeyRead(db(), "K1", &satz).ok());
  EXPECT_EQ(satz.VerAnz, 1);
  EXPECT_EQ(satz.VerEnd, "");
  EXPECT_EQ(QueryInt("select VerAnz  from Kbr900Ver where VerKey='K2'"), 1);
}

TEST_P(BatchAttemptsTest, DeletesTakeOneBatchOrTheBatchesClosedBeforeADay) {
  for (const char* key : {"OLD", "NEW", "OPEN"}) ASSERT_TRUE(Ver_Begin(db(), key).ok());
  // The two times lie on either side of the limit: the last second of the day before goes,
  // midnight of the given day stays. OPEN has no end time, so the comparison does not select it.
  Exec("update Kbr900Ver  set VerEnd=TO_DATE('20170101235959','yyyymmddHH24MISS') "
       "where VerKey='OLD'");
  Exec("update Kbr900Ver  set VerEnd=TO_DATE('20170102000000','yyyymmddHH24MISS') "
       "where VerKey='NEW'");
  EXPECT_TRUE(Ver_DelEndedBefore(db(), "20170102").ok());
  EXPECT_EQ(QueryInt("select count(*)  from Kbr900Ver where VerKey='OLD'"), 0);
  EXPECT_EQ(QueryInt("select count(*)  from Kbr900Ver"), 2) << "NEW and the open one stay";
  EXPECT_TRUE(Ver_DelEndedBefore(db(), "20170102").ok()) << "nothing to delete is 0";

  EXPECT_TRUE(Ver_KeyDel(db(), "NEW").ok());
  // Repeating the delete still succeeds, unlike Ver_End, which answers 1403 without a row.
  EXPECT_TRUE(Ver_KeyDel(db(), "NEW").ok());
  EXPECT_EQ(QueryInt("select count(*)  from Kbr900Ver"), 1);
}

TEST_P(BatchAttemptsTest, InsideAUnitOfWorkTheCountGoesWithTheUnit) {
  {
    UnitOfWork unit(db());
    ASSERT_TRUE(unit.begin_status().ok());
    ASSERT_TRUE(Ver_Begin(db(), "K1").ok());
    // Ver_Begin does not commit by itself inside the unit, so the rollback also removes the row it
    // inserted.
    ASSERT_TRUE(unit.Rollback().ok());
  }
  EXPECT_EQ(QueryInt("select count(*)  from Kbr900Ver"), 0);
}

TEST_P(BatchAttemptsTest, ASchemaWithoutTheTableAnswersUnknownTable) {
  Exec("drop table Kbr900Ver");
  VerSatz satz;
  // -942 is Oracle's code for a table or view that does not exist; it is passed on unchanged.
  EXPECT_EQ(Ver_Begin(db(), "K1").code(), -942);
  EXPECT_EQ(Ver_End(db(), "K1").code(), -942);
  EXPECT_EQ(Ver_PKeyRead(db(), "K1", &satz).code(), -942);
  EXPECT_EQ(Ver_KeyDel(db(), "K1").code(), -942);
  // The session goes on.
  EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk"), 0);
}

KORRBUCH_ENGINE_TESTS(BatchAttemptsTest);

}  // namespace
}  // namespace korrbuch::db
