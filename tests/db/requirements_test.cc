// Requirement, plan-rule and qualification lookups on real engines,
// including both shapes of the plan table.
#include "db/requirements.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>

#include "db/status_codes.h"
#include "support/db_fixture.h"
#include "support/plan_fixture.h"

namespace korrbuch::db {
namespace {

using korrbuch::testing::DbTest;
using korrbuch::testing::PlanBuilder;
using korrbuch::testing::PlanRow;
using korrbuch::testing::RequirementRow;

// Builds a lookup record from the six key values and fills several result fields with leftovers,
// so a test can tell whether the read wrote to them.
BssSatz BssKey(std::string_view plg, std::string_view eso, std::string_view esa,
               std::string_view ttp, std::int32_t von, std::int32_t asw) {
  BssSatz b;
  b.BssPlg = plg;
  b.BssEso = eso;
  b.BssEsa = esa;
  b.BssTtp = ttp;
  b.BssVon = von;
  b.BssAsw = asw;
  // -7 and "old" occur in no row of these tests. After a hit they must be gone, and after a miss
  // they must still be there.
  b.BssBis = b.BssSol = b.BssMin = b.BssMax = -7;
  b.BssTxt = "old";
  return b;
}

// A plan row whose every column differs from the others.
PlanRow FullPlan(std::string plg) {
  PlanRow r(std::move(plg), "001");
  r.txt = "Station 3";
  r.hzt = 11;
  r.sta = 12;
  r.dat = "20170102030405";
  r.erf = "ERFASSER";
  r.pdt = "20170203040506";
  r.plr = "PLANER";
  r.pgm = "PGM";
  r.usr = "USER";
  r.beg = "20170304050607";
  r.fts = 13;
  // The three sets differ from each other, so reading the wrong one is noticed. PlgOpt and PlgOpl
  // are not given values here, because the row is also used on the table that lacks those columns.
  r.set1 = {1, 0, 1, 0, 1, 0};
  r.set2 = {0, 1, 0, 1, 0, 1};
  r.set3 = {1, 1, 1, 0, 0, 1};
  return r;
}

// The counterpart of FullPlan("PL1"): a value changed there must be changed here too. The switches
// and PlgOpt/PlgOpl are left to the callers, since they depend on the chosen set and on the shape
// of the table.
void ExpectPlanColumns(const PlgSatz& p) {
  EXPECT_EQ(p.PlgPlg, "PL1");
  EXPECT_EQ(p.PlgTxt, "Station 3");
  EXPECT_EQ(p.PlgKal, "001");
  EXPECT_EQ(p.PlgHzt, 11);
  EXPECT_EQ(p.PlgSta, 12);
  EXPECT_EQ(p.PlgDat, "20170102030405");
  EXPECT_EQ(p.PlgErf, "ERFASSER");
  EXPECT_EQ(p.PlgPdt, "20170203040506");
  EXPECT_EQ(p.PlgPlr, "PLANER");
  EXPECT_EQ(p.PlgPgm, "PGM");
  EXPECT_EQ(p.PlgUsr, "USER");
  EXPECT_EQ(p.PlgBeg, "20170304050607");
  EXPECT_EQ(p.PlgFts, 13);
}

// The order Qu, Ar, Ru, Me, Am, Re must match the order of the values in set1 to set3 of FullPlan,
// because the tests compare the arrays position by position.
std::array<std::int32_t, 6> SwitchesOf(const PlgSatz& p) {
  return {p.PlgQu, p.PlgAr, p.PlgRu, p.PlgMe, p.PlgAm, p.PlgRe};
}

// A record with leftovers from an earlier use. Of the switches, the first and the last are set to
// -7, so a read that leaves them alone does not pass for one that clears them.
PlgSatz DirtyPlan(std::string_view plg) {
  PlgSatz p;
  p.PlgPlg = plg;
  p.PlgTxt = "old";
  p.PlgHzt = p.PlgFts = p.PlgQu = p.PlgRe = -7;
  p.PlgOpt = p.PlgOpl = -7;
  return p;
}

class RequirementsTest : public DbTest {};

TEST_P(RequirementsTest, BssPKeyReadReadsTheWholeDefinitionByItsKey) {
  // The duty runs past midnight: as minutes of the day, 1320 is 22:00 and 360 is 06:00, so the end
  // is smaller than the start.
  RequirementRow r("PL1", "E1", "A1", "AT", 1320, 360);
  r.bsz = "NA";
  r.txt = "Nachtdienst";
  r.sol = 3;
  r.min = 2;
  r.max = 4;
  r.mwt = 2.5;
  r.vtg = 5;
  r.atg = 6;
  r.kgw = 7;
  r.kmw = 8;
  r.asw = 3;
  // The second row has the same plan, units, day type and start and differs in BssAsw. A lookup
  // that left BssAsw out of its key could deliver XX and the nines.
  PlanBuilder(db()).Requirement(r).Requirement("PL1", "E1", "A1", "AT", 1320, 360, "XX", 9, 9, 9,
                                               0);
  BssSatz b = BssKey("PL1", "E1", "A1", "AT", 1320, 3);
  ASSERT_EQ(Bss_PKeyRead(db(), &b).code(), 0) << db().last_error();
  EXPECT_EQ(b.BssBis, 360);
  EXPECT_EQ(b.BssBsz, "NA");
  EXPECT_EQ(b.BssTxt, "Nachtdienst");
  EXPECT_EQ(b.BssSol, 3);
  EXPECT_EQ(b.BssMin, 2);
  EXPECT_EQ(b.BssMax, 4);
  EXPECT_EQ(b.BssMwt, 2.5);
  EXPECT_EQ(b.BssVtg, 5);
  EXPECT_EQ(b.BssAtg, 6);
  EXPECT_EQ(b.BssKgw, 7);
  EXPECT_EQ(b.BssKmw, 8);
  EXPECT_EQ(b.BssAsw, 3);
  EXPECT_EQ(b.BssPlg, "PL1");
  EXPECT_EQ(b.BssTtp, "AT");

  // Every key value counts.
  const BssSatz misses[] = {
      BssKey("PL2", "E1", "A1", "AT", 1320, 3), BssKey("PL1", "E2", "A1", "AT", 1320, 3),
      BssKey("PL1", "E1", "A2", "AT", 1320, 3), BssKey("PL1", "E1", "A1", "FT", 1320, 3),
      BssKey("PL1", "E1", "A1", "AT", 1321, 3), BssKey("PL1", "E1", "A1", "AT", 1320, 1),
  };
  // Each of these keys differs from the stored one in a single value, such as start 1321 instead
  // of 1320.
  for (const BssSatz& before : misses) {
    // The read works on a copy, so the untouched original can show that a miss changes no field.
    BssSatz miss = before;
    EXPECT_EQ(Bss_PKeyRead(db(), &miss).code(), code::kNoRow);
    EXPECT_EQ(miss, before);
  }
}

TEST_P(RequirementsTest, BssPKeyReadAcceptsNullsOutsideTheKey) {
  // Only the six key columns get a value; the others stay NULL.
  Exec(
      "insert into Rzb720Bss (BssPlg,BssEso,BssEsa,BssTtp,BssVon,BssAsw) values "
      "('PL1','E1','A1','AT',480,0)");
  BssSatz b = BssKey("PL1", "E1", "A1", "AT", 480, 0);
  ASSERT_EQ(Bss_PKeyRead(db(), &b).code(), 0) << db().last_error();
  // NULL replaces the leftovers: "old" becomes an empty text and -7 becomes 0, rather than staying
  // in the record.
  EXPECT_EQ(b.BssTxt, "");
  EXPECT_EQ(b.BssSol, 0);
  EXPECT_EQ(b.BssMwt, 0.0);
}

TEST_P(RequirementsTest, PlgPKeyReadReadsTheChosenSwitchSet) {
  PlanRow row = FullPlan("PL1");
  row.opt = 21;
  row.opl = 22;
  PlanBuilder(db()).Plan(row);
  struct Case {
    std::int32_t set;
    std::array<std::int32_t, 6> switches;
  };
  // Sets 1 to 3 deliver their own switches. For 0, 4 and -1 the read still succeeds and delivers
  // the plan's columns, but with all switches 0.
  const Case cases[] = {
      {1, {1, 0, 1, 0, 1, 0}}, {2, {0, 1, 0, 1, 0, 1}}, {3, {1, 1, 1, 0, 0, 1}},
      {0, {0, 0, 0, 0, 0, 0}}, {4, {0, 0, 0, 0, 0, 0}}, {-1, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("set " + std::to_string(c.set));
    // A fresh record per case, so no switch can be left over from the set read before.
    PlgSatz p = DirtyPlan("PL1");
    ASSERT_EQ(Plg_PKey_Read(db(), &p, c.set).code(), 0) << db().last_error();
    ExpectPlanColumns(p);
    EXPECT_EQ(SwitchesOf(p), c.switches);
    EXPECT_EQ(p.PlgOpt, 21);
    EXPECT_EQ(p.PlgOpl, 22);
  }
  // The table has both optional columns, so nothing made the reads give up the long form.
  EXPECT_TRUE(db().column_set(kPlgColumnSet).active());
}

TEST_P(RequirementsTest, PlgPKeyReadOfAMissingPlanOnlyClearsOptAndOpl) {
  PlanBuilder(db()).Plan(FullPlan("PL1"));
  PlgSatz before = DirtyPlan("PLX");
  PlgSatz p = before;
  EXPECT_EQ(Plg_PKey_Read(db(), &p, 1).code(), code::kNoRow);
  // PlgOpt and PlgOpl are the two fields that a miss may change, from -7 to 0. The comparison of
  // the whole record shows that the text "old" and the other -7 values survive.
  before.PlgOpt = 0;
  before.PlgOpl = 0;
  EXPECT_EQ(p, before);
}

TEST_P(RequirementsTest, PlgPKeyReadAcceptsNulls) {
  Exec("insert into Rzb701Plg (PlgPlg) values ('PL1')");
  PlgSatz p = DirtyPlan("PL1");
  // Set 3 is a valid choice here; its switches come out as 0 because the columns are NULL.
  ASSERT_EQ(Plg_PKey_Read(db(), &p, 3).code(), 0) << db().last_error();
  EXPECT_EQ(p.PlgTxt, "");
  EXPECT_EQ(p.PlgDat, "");
  EXPECT_EQ(p.PlgHzt, 0);
  EXPECT_EQ(SwitchesOf(p), (std::array<std::int32_t, 6>{}));
  EXPECT_EQ(p.PlgOpt, 0);
}

TEST_P(RequirementsTest, QeaQlf2EsaDeliversTheQualificationsOfTheUnit) {
  PlanBuilder(db())
      .RequiredQualification("A1", "Q1")
      .RequiredQualification("A1", "Q2")
      .RequiredQualification("A2", "Q3");
  // The unit is given at the open, and the reads take just the connection, so the order is open,
  // read until no row, close.
  ASSERT_EQ(Qea_Qlf2Esa_Open(db(), "A1").code(), 0) << db().last_error();
  // A set, because the test does not depend on the order in which the qualifications arrive.
  std::set<std::string> seen;
  Text<6> qfk;
  Status s;
  while ((s = Qea_Qlf2Esa_Read(db(), &qfk)).ok()) seen.insert(qfk.str());
  // The loop ends on any status that is not ok; this check tells the regular end of the rows from
  // an error.
  EXPECT_EQ(s.code(), code::kNoRow);
  EXPECT_EQ(seen.count(qfk.str()), 1u);  // the end of the rows left the last one
  EXPECT_EQ(Qea_Qlf2Esa_Close(db()).code(), 0);
  EXPECT_EQ(seen, (std::set<std::string>{"Q1", "Q2"}));

  qfk = "old";
  ASSERT_EQ(Qea_Qlf2Esa_Open(db(), "A9").code(), 0);
  EXPECT_EQ(Qea_Qlf2Esa_Read(db(), &qfk).code(), code::kNoRow);
  EXPECT_EQ(Qea_Qlf2Esa_Close(db()).code(), 0);
  // With no row at all, the caller's text keeps the value it had before.
  EXPECT_EQ(qfk, "old");
}

TEST_P(RequirementsTest, QzpPnrQfkReadHonoursTheValidityPeriod) {
  PlanBuilder(db())
      .Qualification("P1", "Q1", "20170101", "20170110")
      .Qualification("P1", "Q2", "20170105")  // open-ended
      .Qualification("P2", "Q3", "20170101");
  struct Case {
    const char* pnr;
    const char* qfk;
    const char* dat;
    std::int32_t status;
  };
  // Both ends of the period count: Q1 holds on 1 January and on 10 January, but not on 11 January.
  // Without an end date Q2 still holds in 2099, though not on the day before it starts.
  const Case cases[] = {
      {"P1", "Q1", "20170101", 0},
      {"P1", "Q1", "20170110", 0},
      {"P1", "Q1", "20170111", code::kNoRow},  // valid until yesterday
      {"P1", "Q1", "20161231", code::kNoRow},
      {"P1", "Q2", "20170105", 0},
      {"P1", "Q2", "20991231", 0},
      {"P1", "Q2", "20170104", code::kNoRow},
      {"P1", "Q3", "20170105", code::kNoRow},  // another person's qualification
      {"P2", "Q1", "20170105", code::kNoRow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pnr) + " " + c.qfk + " " + c.dat);
    EXPECT_EQ(Qzp_PnrQfk_Read(db(), c.pnr, c.qfk, c.dat).code(), c.status) << db().last_error();
  }
}

KORRBUCH_ENGINE_TESTS(RequirementsTest);

// The plan table without PlgOpt/PlgOpl.
class PlanShortFormTest : public DbTest {
 protected:
  // Asks the fixture for the table without the two optional columns.
  bool optional_columns() const override { return false; }
};

TEST_P(PlanShortFormTest, TheFirstUnknownColumnSwitchesToTheShortFormForGood) {
  PlanBuilder(db()).Plan(FullPlan("PL1"));
  // The columns are taken to exist until a statement fails on them; inserting the plan has not
  // changed that.
  ASSERT_TRUE(db().column_set(kPlgColumnSet).active());
  // The first call meets -904 and answers from the short form at once.
  PlgSatz p = DirtyPlan("PL1");
  ASSERT_EQ(Plg_PKey_Read(db(), &p, 2).code(), 0) << db().last_error();
  EXPECT_FALSE(db().column_set(kPlgColumnSet).active());
  ExpectPlanColumns(p);
  EXPECT_EQ(SwitchesOf(p), (std::array<std::int32_t, 6>{0, 1, 0, 1, 0, 1}));
  // Fields without a column come back as 0, not with the -7 the record held before.
  EXPECT_EQ(p.PlgOpt, 0);
  EXPECT_EQ(p.PlgOpl, 0);
  // Later calls go straight to the short form, for every set.
  struct Case {
    std::int32_t set;
    std::array<std::int32_t, 6> switches;
  };
  const Case cases[] = {
      {3, {1, 1, 1, 0, 0, 1}}, {0, {0, 0, 0, 0, 0, 0}}, {1, {1, 0, 1, 0, 1, 0}},
      {4, {0, 0, 0, 0, 0, 0}}, {2, {0, 1, 0, 1, 0, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("set " + std::to_string(c.set));
    // PlgOpt and PlgOpl are set to -7 again each time, so every call has to clear them, not just
    // the one that switched.
    p = DirtyPlan("PL1");
    ASSERT_EQ(Plg_PKey_Read(db(), &p, c.set).code(), 0) << db().last_error();
    ExpectPlanColumns(p);
    EXPECT_EQ(SwitchesOf(p), c.switches);
    EXPECT_EQ(p.PlgOpt, 0);
    EXPECT_EQ(p.PlgOpl, 0);
    EXPECT_FALSE(db().column_set(kPlgColumnSet).active());
  }
  // On the short form, too, a missing plan is reported as no row.
  p = DirtyPlan("PLX");
  EXPECT_EQ(Plg_PKey_Read(db(), &p, 1).code(), code::kNoRow);
}

TEST_P(PlanShortFormTest, AMissingPlanOnTheFirstCallStillSwitches) {
  // No plan is stored in this test. The unknown column is still met, since the engine rejects the
  // statement before it looks for rows.
  PlgSatz p = DirtyPlan("PLX");
  // The caller sees the short form's answer, not the error of the first attempt.
  EXPECT_EQ(Plg_PKey_Read(db(), &p, 1).code(), code::kNoRow);
  EXPECT_FALSE(db().column_set(kPlgColumnSet).active());
  EXPECT_EQ(p.PlgTxt, "old");
  EXPECT_EQ(p.PlgOpt, 0);
}

// This fixture is a suite of its own and needs its own line: the one above covers only
// RequirementsTest.
KORRBUCH_ENGINE_TESTS(PlanShortFormTest);

}  // namespace
}  // namespace korrbuch::db
