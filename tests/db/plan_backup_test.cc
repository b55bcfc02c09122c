// Saving and restoring a person's plan rows of a period on real engines.
#include "db/plan_backup.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/assignments.h"
#include "db/status_codes.h"
#include "support/db_fixture.h"

namespace korrbuch::db {
namespace {

using korrbuch::testing::DbTest;

// One text per row with every column (NULL shown as ~ or -1), in key
// order: what "the rows are back as they were" compares.
constexpr std::string_view kAllRows =
    "select NVL(BdpPnr,'~')||'|'||TO_CHAR(BdpBdt,'yyyymmdd')||'|'||NVL(BdpEso,'~')||'|'||"
    "NVL(BdpEsa,'~')||'|'||NVL(BdpSzv,-1)||'|'||NVL(BdpSzb,-1)||'|'||NVL(BdpBsz,'~')||'|'||"
    "NVL(BdpJhr,-1)||'|'||NVL(BdpMon,-1)||'|'||NVL(BdpWoc,-1)||'|'||NVL(BdpJwc,-1)||'|'||"
    "NVL(BdpTag,-1)||'|'||NVL(BdpTtp,'~')||'|'||NVL(BdpZtv,-1)||'|'||NVL(BdpZtb,-1)||'|'||"
    "NVL(BdpKst,'~')||'|'||NVL(BdpFc1,'~')||'|'||NVL(BdpFc2,'~')||'|'||NVL(BdpFc3,'~')||'|'||"
    "NVL(BdpOso,'~')||'|'||NVL(BdpOsa,'~')||'|'||NVL(BdpOsv,-1)||'|'||NVL(BdpOsb,-1)||'|'||"
    "NVL(BdpOsz,'~')||'|'||NVL(BdpPlg,'~')||'|'||NVL(BdpAsw,-1)||'|'||NVL(BdpSts,'~')||'|'||"
    "NVL(BdpFnr,-1)||'|'||NVL(BdpSta,-1)||'|'||NVL(BdpTxt,'~')||'|'||"
    "NVL(TO_CHAR(BdpDat,'yyyymmddHH24MISS'),'~')||'|'||NVL(BdpErf,'~')||'|'||"
    "NVL(BdpAzt,-1)||'|'||NVL(BdpId1,-1)||'|'||NVL(BdpId2,-1)||'|'||NVL(BdpId3,-1)||'|'||"
    "NVL(BdpId4,-1)||'|'||NVL(BdpId5,-1)||'|'||NVL(BdpId6,-1)||'|'||NVL(BdpId7,-1)||'|'||"
    "NVL(BdpId8,-1)||'|'||NVL(BdpRnd,-1)||'|'||NVL(BdpAkt,-1)||'|'||NVL(BdpBnr,-1)||'|'||"
    "NVL(BdpAwp,-1)||'|'||NVL(BdpPau,-1)||'|'||NVL(BdpBzt,-1)||'|'||NVL(BdpOsw,-1)||'|'||"
    "NVL(BdpKos,-1)  from Rzb730Bdp order by BdpPnr,BdpBdt,BdpSzv,BdpAkt";

// A row with a different value in every column.
BdpSatz Row(std::string_view pnr, std::string_view bdt, std::int32_t szv, std::int32_t akt = -1) {
  // BdpDat stays unset here; the save test gives the rows their change time by an update of its
  // own.
  BdpSatz s;
  s.BdpPnr = pnr;
  s.BdpBdt = bdt;
  s.BdpEso = "E1";
  s.BdpEsa = "A1";
  s.BdpSzv = szv;
  // The columns derived from the start are offset by 1000 to 1004, so a swap of two of them shows:
  // a start of 480 gives BdpSzb 1480, BdpZtv 1481, BdpZtb 1482, BdpOsv 1483 and BdpOsb 1484.
  s.BdpSzb = szv + 1000;
  s.BdpBsz = "B1";
  s.BdpJhr = 2017;
  s.BdpMon = 1;
  // Week 52 of 2016 goes with calendar year 2017, as for 1 January 2017, so a copy that mixed up
  // BdpJhr and BdpJwc would be noticed. The values stay fixed whatever bdt is.
  s.BdpWoc = 52;
  s.BdpJwc = 2016;
  s.BdpTtp = "WT";
  s.BdpTag = 4;
  s.BdpZtv = szv + 1001;
  s.BdpZtb = szv + 1002;
  s.BdpKst = "K100";
  // Blanks are data: an all-blank text and texts with trailing blanks must come back neither
  // trimmed nor as NULL.
  s.BdpFc1 = "   ";
  s.BdpFc2 = "F2 ";
  s.BdpFc3 = "X  ";
  s.BdpOso = "O1";
  s.BdpOsa = "OA";
  s.BdpOsv = szv + 1003;
  s.BdpOsb = szv + 1004;
  s.BdpOsz = "OZ";
  s.BdpOsw = 5;
  s.BdpPlg = "PL1";
  s.BdpAsw = 1;
  s.BdpAwp = 6;
  s.BdpSts = "M";
  s.BdpFnr = 7;
  s.BdpSta = 8;
  s.BdpTxt = "text";
  s.BdpErf = "planner";
  s.BdpAzt = 450;
  s.BdpId1 = 11;
  s.BdpId2 = 12;
  s.BdpId3 = 13;
  s.BdpId4 = 14;
  s.BdpId5 = 15;
  s.BdpId6 = 16;
  s.BdpId7 = 17;
  s.BdpId8 = 18;
  s.BdpRnd = 42;
  // A negative akt, the default, takes the start instead: Row("P1", "20161231", 480) gets BdpAkt
  // 480. Values from zero up are stored as given.
  s.BdpAkt = akt < 0 ? szv : akt;
  s.BdpBnr = 21;
  s.BdpPau = 30;
  s.BdpBzt = 490;
  // 123.5 has an exact binary form, so the SQL comparison BdtKos=123.5 below can test for
  // equality.
  s.BdpKos = 123.5;
  return s;
}

// Fills just the batch key, the person and the period. Both days are yyyymmdd and belong to the
// period, and the same record drives the save and the delete.
BdkSatz Batch(std::string_view key, std::string_view pnr, std::string_view zvo,
              std::string_view zbi) {
  BdkSatz k;
  k.BdkKey = key;
  k.BdkPnr = pnr;
  k.BdkZvo = zvo;
  k.BdkZbi = zbi;
  return k;
}

class PlanBackupTest : public DbTest {
 protected:
  // Returns void because ASSERT_EQ needs it. A failed insert ends this helper but not the calling
  // test, which goes on with a row missing.
  void InsertBdp(const BdpSatz& s) {
    ASSERT_EQ(Bdp_Insert(db(), s).code(), 0) << db().last_error();
  }
  // Reads the whole plan table in key order, so two results can be compared with ==. The open is
  // checked with EXPECT_TRUE because a function that returns a value cannot use ASSERT_TRUE.
  std::vector<std::string> AllRows() {
    std::vector<std::string> rows;
    Cursor& c = db().cursor("PlanBackupTest_All");
    EXPECT_TRUE(db().Open(c, kAllRows, {}).ok()) << db().last_error();
    // One text holds the whole joined row, so a column added to kAllRows may need more room here.
    // The loop stops at the first fetch that is not ok, whether end of rows or error, so callers
    // also check the count.
    Text<400> row;
    while (c.Fetch({Out::Str(row)}).ok()) rows.push_back(row.str());
    c.Close().Ignore();
    return rows;
  }
  int Saved(std::string_view key) {
    return QueryInt("select count(*)  from Rzb730Bdt where BdtKey=:b0", {key});
  }
};

TEST_P(PlanBackupTest, SaveDeleteRestoreTakesOnlyThePersonsRowsOfThePeriod) {
  InsertBdp(Row("P1", "20161231", 480));  // before the period
  InsertBdp(Row("P1", "20170101", 480));
  InsertBdp(Row("P1", "20170101", 600, kBdpAktInaktiv));
  // Start 0 also gives BdpAkt 0. kAllRows shows NULL as -1, so a zero that turned into NULL on the
  // way would be seen.
  InsertBdp(Row("P1", "20170102", 0));
  InsertBdp(Row("P1", "20170103", 480));  // after the period
  InsertBdp(Row("P2", "20170101", 480));  // another person
  // Texts left empty are NULL; NULLs travel through the backup unchanged.
  BdpSatz sparse = Row("P1", "20170102", 720);
  sparse.BdpTxt = "";
  sparse.BdpFc1 = "";
  InsertBdp(sparse);
  // Make the change time stamps distinguishable from a fresh insert.
  Exec("update Rzb730Bdp  set BdpDat=TO_DATE(:b0,'yyyymmddHH24MISS')", {"20161115083000"});
  // Taken after the update, so the old change time is part of the comparison: a restore that
  // stamped the rows anew would fail below.
  const std::vector<std::string> original = AllRows();
  ASSERT_EQ(original.size(), 7u);

  const BdkSatz batch = Batch("KEY1", "P1", "20170101", "20170102");
  ASSERT_EQ(Bdp_SavePlandaten(db(), batch).code(), 0) << db().last_error();
  // Four of the seven rows qualify: P1's starts 480 and 600 on 1 January, and 0 and 720 on 2
  // January. The inactive row is saved like the others.
  EXPECT_EQ(Saved("KEY1"), 4);
  EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdt where BdtPnr='P1' and BdtKos=123.5 and "
                     "BdtBdt>=TO_DATE('20170101','yyyymmdd') and "
                     "BdtBdt<=TO_DATE('20170102','yyyymmdd')"),
            4);

  ASSERT_EQ(Bdt_DelPnrZeitraum(db(), batch).code(), 0) << db().last_error();
  // Left are P1's rows of 31 December and 3 January and P2's row.
  EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdp"), 3);
  EXPECT_EQ(Saved("KEY1"), 4);  // the backup is not touched
  // Nothing left to delete counts as done.
  EXPECT_EQ(Bdt_DelPnrZeitraum(db(), batch).code(), 0);

  // The restore is given only the key, so the person and the days have to come from the saved
  // rows.
  ASSERT_EQ(Bdp_RestorePlandaten(db(), "KEY1").code(), 0) << db().last_error();
  EXPECT_EQ(AllRows(), original);

  // Dropping the backup leaves the restored plan rows alone. Dropping it a second time still
  // returns 0, whereas a save or restore that finds nothing returns kNoRow.
  ASSERT_EQ(Bdt_KeyDelAll(db(), "KEY1").code(), 0);
  EXPECT_EQ(Saved("KEY1"), 0);
  EXPECT_EQ(Bdt_KeyDelAll(db(), "KEY1").code(), 0);
  EXPECT_EQ(AllRows(), original);
}

// Each row misses by one condition: P1's lies a day before the period, and P2's lies within it but
// belongs to another person.
TEST_P(PlanBackupTest, NothingToSaveOrRestoreIs1403) {
  InsertBdp(Row("P1", "20161231", 480));
  InsertBdp(Row("P2", "20170101", 480));
  EXPECT_EQ(Bdp_SavePlandaten(db(), Batch("KEY1", "P1", "20170101", "20170102")).code(),
            code::kNoRow);
  EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdt"), 0);
  EXPECT_EQ(Bdp_RestorePlandaten(db(), "KEY1").code(), code::kNoRow);
  EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdp"), 2);
}

TEST_P(PlanBackupTest, KeepsTheBatchesApartAndRestoresAllOrNothing) {
  InsertBdp(Row("P1", "20170101", 480));
  InsertBdp(Row("P1", "20170102", 480));
  InsertBdp(Row("P2", "20170101", 480));
  ASSERT_EQ(Bdp_SavePlandaten(db(), Batch("KEY1", "P1", "20170101", "20170102")).code(), 0);
  ASSERT_EQ(Bdp_SavePlandaten(db(), Batch("KEY2", "P2", "20170101", "20170101")).code(), 0);

  // Only one of P1's two rows was deleted: the restore would duplicate the
  // other, so it puts back nothing at all.
  BdkSatz first_day = Batch("KEY1", "P1", "20170101", "20170101");
  ASSERT_EQ(Bdt_DelPnrZeitraum(db(), first_day).code(), 0);
  EXPECT_EQ(Bdp_RestorePlandaten(db(), "KEY1").code(), code::kUniqueViolated);
  // The row of 1 January could have gone in by itself; a count of 1 rather than 2 shows that it
  // did not stay after the clash on 2 January.
  EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdp where BdpPnr='P1'"), 1);

  ASSERT_EQ(Bdt_KeyDelAll(db(), "KEY1").code(), 0);
  EXPECT_EQ(Saved("KEY1"), 0);
  EXPECT_EQ(Saved("KEY2"), 1);

  // The other batch's backup restores its own person only.
  ASSERT_EQ(Bdt_DelPnrZeitraum(db(), Batch("KEY2", "P2", "20170101", "20170101")).code(), 0);
  ASSERT_EQ(Bdp_RestorePlandaten(db(), "KEY2").code(), 0) << db().last_error();
  EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdp where BdpPnr='P2'"), 1);
  // One row of P2 and P1's remaining row of 2 January; a restore that reached beyond its key would
  // raise the count.
  EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdp"), 2);
}

KORRBUCH_ENGINE_TESTS(PlanBackupTest);

}  // namespace
}  // namespace korrbuch::db
