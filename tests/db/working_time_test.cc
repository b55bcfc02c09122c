// Working-time, break and cost-rate lookups on real engines: validity
// periods of person, model and cost-rate rows, the time pair by Zrm and
// planning kind, the plan's own day type, and the two cursors.
#include "db/working_time.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "db/status_codes.h"
#include "support/db_fixture.h"
#include "support/plan_fixture.h"

namespace korrbuch::db {
namespace {

using korrbuch::testing::DbTest;
using korrbuch::testing::PlanBuilder;

// Starts from PnrSatz_Init, so a record built here carries the same blanks and the Akt of 9999
// that the init test below expects, and whole records can be compared with ==.
PnrSatz Cleared(std::string_view pnr, std::string_view dat, std::string_view plg) {
  PnrSatz p;
  PnrSatz_Init(&p);
  p.Pnr = pnr;
  p.Dat = dat;
  p.Plg = plg;
  return p;
}

// Fields are set to other values first, so that one PnrSatz_Init skipped would show up in the
// comparison with the expected record.
TEST(PnrSatzInitTest, ClearsEveryField) {
  PnrSatz p;
  p.Pnr = "P1";
  p.Kst = "K";
  p.Txt = "text";
  p.VorEnde = "20170101080000";
  p.Azk = p.Ztv = p.Fnr = p.ArbMin = p.Id8 = p.Ueberschneidung = 5;
  p.Wrt = 2.5;
  p.Akt = 480;
  PnrSatz_Init(&p);
  // A default-constructed record is not yet an initialised one: Fc1 to Fc3 hold three blanks and
  // Akt holds 9999 after PnrSatz_Init.
  PnrSatz expected;
  expected.Fc1 = "   ";
  expected.Fc2 = "   ";
  expected.Fc3 = "   ";
  expected.Akt = 9999;
  EXPECT_EQ(p, expected);
  // Checks a few fields directly too, so the result does not rest on the record's == alone.
  EXPECT_EQ(p.Pnr, "");
  EXPECT_EQ(p.Wrt, 0.0);
  EXPECT_EQ(p.Fc2, "   ");
}

// Gives each test the same small plan world, mostly January 2017. Tests add rows of their own with
// another PlanBuilder, so a change to the shared rows shifts expected values in several tests at
// once.
class WorkingTimeTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A failed ASSERT in the base SetUp returns only from that function; without this check the
    // builder would go on with a database that may not be there.
    if (HasFatalFailure()) return;
    // The values come back in the tests by position. Person's two numbers are planning kind, then
    // Zrm: 2, 1 is read as Awp 2 and Zrm 1. UnitCaps gives Azk and Rzk, and Model's four times are
    // Kev, Keb, Glv and Glb. A trailing date ends the validity period; without one the row stays
    // open-ended.
    PlanBuilder(db())
        .PlanCalendar("001", "20170101", "20170131", "AT", "AP")
        .PlanCalendarDay("001", "20170107", "SA", "WE")
        .PlanCalendar("002", "20170101", "20170131", "BT", "BP")
        .Plan("PL1", "001")
        .Plan("PL2", "002")
        .PlanDay("PL1", "001", "20170105", "FT", 9)
        .PlanDay("PL1", "002", "20170106", "XT", 9)  // under another calendar: ignored
        // P1: unit E1/A1 in January, E2/A2 from February (without cost-rate key).
        .Person("P1", "E1", "A1", "20170101", 2, 1, "S1", "20170131")
        .Person("P1", "E2", "A2", "20170201", 3, 2)
        .UnitCaps("PL1", "E1", "A1", 10, 11)
        .UnitCaps("PL1", "E2", "A2", 8, 12)
        .UnitCaps("PL2", "E1", "A1", 6, 13)
        .Person("P2", "E9", "A9", "20170101")  // a unit without caps
        // Model M1 in two versions; M2 only valid from February.
        .Model("M1", "20170101", 480, 960, 600, 1080, "PS1", 1, "20170115")
        .Model("M1", "20170116", 420, 900, 540, 1020, "PS1")
        .Model("M2", "20170201", 360, 840, 0, 0)
        .WorkingTimes("P1", "20170101", "20170131", "M1", "KST1", "G1")
        .WorkingTime("P3", "20170110", "M2", "KST3");
  }

  // Sets the fields Ztg_AbzTag_Read reads from the record and marks the
  // fields it may leave alone.
  PnrSatz ForDay(std::string_view dat, std::int32_t zrm, std::int32_t awp,
                 std::string_view pnr = "P1", std::string_view plg = "PL1") {
    PnrSatz p = Cleared(pnr, dat, plg);
    p.Zrm = zrm;
    p.Awp = awp;
    // No model row holds the times 1 and 2, so finding them after a call means the pair was left
    // alone, while 77 in Fnr shows whether the call reset it to 0.
    p.Ztv = 1;
    p.Ztb = 2;
    p.Fnr = 77;
    return p;
  }
};

// Both ends of a validity period belong to it: P1's first row answers on 1 and on 31 January, the
// second from 1 February. The caps depend on plan and unit together, so E1/A1 gives 10 and 11 in
// PL1 but 6 and 13 in PL2.
TEST_P(WorkingTimeTest, KomplettPnrSatzTakesTheRowValidOnTheDay) {
  struct Case {
    const char* pnr;
    const char* dat;
    const char* plg;
    const char* eso;
    const char* esa;
    const char* sst;
    std::int32_t zrm, azk, rzk, awp;
  };
  const Case cases[] = {
      {"P1", "20170101", "PL1", "E1", "A1", "S1", 1, 10, 11, 2},  // first day
      {"P1", "20170131", "PL1", "E1", "A1", "S1", 1, 10, 11, 2},  // last day
      {"P1", "20170201", "PL1", "E2", "A2", "", 2, 8, 12, 3},     // the next row, open-ended
      {"P1", "20991231", "PL1", "E2", "A2", "", 2, 8, 12, 3},
      {"P1", "20170115", "PL2", "E1", "A1", "S1", 1, 6, 13, 2},  // the caps of the plan
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pnr) + " " + c.dat + " " + c.plg);
    PnrSatz p = Cleared(c.pnr, c.dat, c.plg);
    // Copied from the input, so the comparison also proves that fields outside the seven set below
    // keep their values.
    PnrSatz expected = p;
    expected.Eso = c.eso;
    expected.Esa = c.esa;
    expected.Sst = c.sst;
    expected.Zrm = c.zrm;
    expected.Azk = c.azk;
    expected.Rzk = c.rzk;
    expected.Awp = c.awp;
    ASSERT_EQ(Komplett_PnrSatz(db(), &p).code(), 0) << db().last_error();
    EXPECT_EQ(p, expected);
  }
}

// Person row and caps row must both be found, and exactly one pair may match. Whichever part is
// missing, the status is the same kNoRow, so a caller cannot tell an unknown person from a unit
// without caps.
TEST_P(WorkingTimeTest, KomplettPnrSatzChangesNothingOnFailure) {
  // P4: two rows valid on the same day. P5: planning kind NULL (no
  // indicator). P6: NULLs where they are accepted.
  PlanBuilder(db()).Person("P4", "E1", "A1", "20170101").Person("P4", "E1", "A1", "20170102");
  // Columns left out of the insert are NULL. P5 lacks the planning kind, which makes the read
  // fail; P6 has it and lacks only Zrm and Sst.
  Exec(
      "insert into Rzb710Pbv (PbvPnr,PbvGvo,PbvEso,PbvEsa) values "
      "('P5',TO_DATE('20170101','yyyymmdd'),'E1','A1')");
  Exec(
      "insert into Rzb710Pbv (PbvPnr,PbvGvo,PbvEso,PbvEsa,PbvAwp) values "
      "('P6',TO_DATE('20170101','yyyymmdd'),'E1','A1',1)");
  struct Case {
    const char* pnr;
    const char* dat;
    const char* plg;
    std::int32_t status;
  };
  const Case cases[] = {
      {"P1", "20161231", "PL1", code::kNoRow},  // before the first row
      {"PX", "20170110", "PL1", code::kNoRow},  // no such person
      {"P2", "20170110", "PL1", code::kNoRow},  // the unit has no caps row
      {"P1", "20170110", "PLX", code::kNoRow},  // ... not in this plan
      {"P4", "20170110", "PL1", code::kTooManyRows}, {"P5", "20170110", "PL1", code::kNullFetched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.pnr) + " " + c.dat + " " + c.plg);
    const PnrSatz before = Cleared(c.pnr, c.dat, c.plg);
    PnrSatz p = before;
    EXPECT_EQ(Komplett_PnrSatz(db(), &p).code(), c.status);
    // Nothing may be half filled: P5's unit E1/A1 is there to be read, yet it must not reach the
    // record when the planning kind fails.
    EXPECT_EQ(p, before);
  }
  PnrSatz p = Cleared("P6", "20170110", "PL1");
  // Old values are set first, so that the 0 and the empty text expected below can only come from
  // the NULLs read.
  p.Zrm = 5;
  p.Sst = "old";
  ASSERT_EQ(Komplett_PnrSatz(db(), &p).code(), 0) << db().last_error();
  EXPECT_EQ(p.Zrm, 0);
  EXPECT_EQ(p.Sst, "");
  EXPECT_EQ(p.Awp, 1);
}

// Planning kind 3 is stronger than Zrm: it sets Ztv and Ztb to 0 even with Zrm 0, which otherwise
// leaves them alone. For other kinds Zrm 1 copies Kev and Keb, and Zrm 2 copies Glv and Glb, so on
// 3 January Zrm 2 gives 600 and 1080. The four model times are delivered in each case.
TEST_P(WorkingTimeTest, ZtgAbzTagReadTakesModelTimesByZrmAndPlanningKind) {
  struct Case {
    const char* what;
    const char* dat;
    std::int32_t zrm, awp;
    std::int32_t kev, keb, glv, glb;
    std::int32_t ztv, ztb;
  };
  const Case cases[] = {
      {"Zrm 1: first pair", "20170103", 1, 1, 480, 960, 600, 1080, 480, 960},
      {"Zrm 2: second pair", "20170103", 2, 1, 480, 960, 600, 1080, 600, 1080},
      {"Zrm 0: unchanged", "20170103", 0, 1, 480, 960, 600, 1080, 1, 2},
      {"planning kind 3: zero", "20170103", 1, 3, 480, 960, 600, 1080, 0, 0},
      {"planning kind 3, Zrm 0", "20170103", 0, 3, 480, 960, 600, 1080, 0, 0},
      {"last day of the first model", "20170115", 2, 2, 480, 960, 600, 1080, 600, 1080},
      {"the second model version", "20170116", 1, 1, 420, 900, 540, 1020, 420, 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PnrSatz p = ForDay(c.dat, c.zrm, c.awp);
    PnrSatz expected = p;
    expected.Azt = "M1";
    expected.Kst = "KST1";
    expected.Ttp = "AT";
    expected.Ptp = "AP";
    expected.Kev = c.kev;
    expected.Keb = c.keb;
    expected.Glv = c.glv;
    expected.Glb = c.glb;
    expected.Ztv = c.ztv;
    expected.Ztb = c.ztb;
    // Fnr goes from 77 to 0 even in the case where Zrm 0 keeps the time pair.
    expected.Fnr = 0;
    ASSERT_EQ(Ztg_AbzTag_Read(db(), &p).code(), 0) << db().last_error();
    EXPECT_EQ(p, expected);
  }
}

// Ttp follows the calendar of the plan, while Ptp can be overridden by the plan's own entry. On 5
// January PL1 keeps Ttp AT but gets Ptp FT; PL2 on the same day sees nothing of that entry.
TEST_P(WorkingTimeTest, ZtgAbzTagReadTakesThePlansOwnDayTypeIntoPtpOnly) {
  struct Case {
    const char* dat;
    const char* plg;
    const char* ttp;
    const char* ptp;
  };
  const Case cases[] = {
      {"20170105", "PL1", "AT", "FT"},  // the plan's own entry
      {"20170106", "PL1", "AT", "AP"},  // an entry under another calendar: ignored
      {"20170107", "PL1", "SA", "WE"},  // the plan calendar's own day types
      {"20170105", "PL2", "BT", "BP"},  // the other plan's calendar
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.plg) + " " + c.dat);
    PnrSatz p = ForDay(c.dat, 1, 1, "P1", c.plg);
    ASSERT_EQ(Ztg_AbzTag_Read(db(), &p).code(), 0) << db().last_error();
    EXPECT_EQ(p.Ttp, c.ttp);
    EXPECT_EQ(p.Ptp, c.ptp);
    EXPECT_EQ(p.Azt, "M1");
  }
}

// Three rows have to come together: P3 has an entry for the day but its model M2 starts in
// February, P1's entries end with January, and PLX has no plan row. One missing row leaves the
// whole record as it was.
TEST_P(WorkingTimeTest, ZtgAbzTagReadWithoutAValidModelChangesNothing) {
  struct Case {
    const char* what;
    const char* pnr;
    const char* dat;
    const char* plg;
  };
  const Case cases[] = {
      {"model not yet valid", "P3", "20170110", "PL1"},
      {"no working-time entry that day", "P1", "20170201", "PL1"},
      {"no such plan", "P1", "20170110", "PLX"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const PnrSatz before = ForDay(c.dat, 1, 1, c.pnr, c.plg);
    PnrSatz p = before;
    EXPECT_EQ(Ztg_AbzTag_Read(db(), &p).code(), code::kNoRow);
    EXPECT_EQ(p, before);
  }
}

TEST_P(WorkingTimeTest, ErsPnrDatDeliversTheAllowedSubstitutesValidOnTheDay) {
  // P1 works in group G1 with model M1 on 10 January, and each row here differs from an allowed
  // substitute in one respect. M3 and M8 are left: M8 ends on 31 January and so still covers the
  // day.
  PlanBuilder(db())
      .Model("M3", "20170101", 300, 780, 310, 790)
      .Model("M4", "20170101", 400, 880, 410, 890, "", 0)  // AzvSol 0
      .Model("M5", "20170201", 500, 980, 510, 990)         // not yet valid
      .Model("M8", "20170101", 800, 1280, 810, 1290, "", 1, "20170131")
      .Model("MA", "20170101", 700, 1180, 710, 1190)
      .Substitute("G1", "M1", "M3")
      .Substitute("G1", "M1", "M4")
      .Substitute("G1", "M1", "M5")
      .Substitute("G1", "M1", "M8")
      .Substitute("G2", "M1", "MA")   // another group
      .Substitute("G1", "M9", "MA");  // another model
  // Zrm 2 and planning kind 3: the substitute's second pair all the same.
  PnrSatz p = ForDay("20170110", 2, 3);
  ASSERT_EQ(Ers_PnrDat_Open(db(), "P1", "20170110").code(), 0) << db().last_error();
  // Collected in a set because the test expects no particular order of the substitutes.
  std::set<std::string> seen;
  Status s;
  while ((s = Ers_PnrDat_Read(db(), &p)).ok()) {
    seen.insert(p.Azt.str());
    if (p.Azt == "M3") {
      EXPECT_EQ(p.Kev, 300);
      EXPECT_EQ(p.Keb, 780);
      EXPECT_EQ(p.Ztv, 310);
      EXPECT_EQ(p.Ztb, 790);
    } else {
      EXPECT_EQ(p.Ztv, 810);
      EXPECT_EQ(p.Ztb, 1290);
    }
    EXPECT_EQ(p.Fnr, 0);
    // Marked again after each row, so that every successful read has to reset Fnr itself and the
    // final read without a row can be seen to leave it.
    p.Fnr = 77;
  }
  EXPECT_EQ(s.code(), code::kNoRow);
  EXPECT_EQ(p.Fnr, 77);  // the last read changed nothing
  EXPECT_EQ(Ers_PnrDat_Close(db()).code(), 0);
  EXPECT_EQ(seen, (std::set<std::string>{"M3", "M8"}));

  // Zrm 1 takes the first pair.
  p = ForDay("20170110", 1, 1);
  ASSERT_EQ(Ers_PnrDat_Open(db(), "P1", "20170110").code(), 0);
  ASSERT_EQ(Ers_PnrDat_Read(db(), &p).code(), 0);
  // Holds whichever substitute comes first, since the first and second pairs differ in both: 300
  // against 310 in M3, 800 against 810 in M8.
  EXPECT_EQ(p.Ztv, p.Kev);
  EXPECT_EQ(p.Ztb, p.Keb);
  // Only one of the two substitutes has been read, so this also covers closing a cursor before its
  // end.
  EXPECT_EQ(Ers_PnrDat_Close(db()).code(), 0);
}

// The record is filled by Ztg_AbzTag_Read first, then passed to the cursor. A read that finds no
// substitute must leave that result usable, so a caller can go on with M1.
TEST_P(WorkingTimeTest, ErsPnrDatWithoutSubstitutesKeepsTheModelOfTheDay) {
  PnrSatz p = ForDay("20170110", 1, 1);
  ASSERT_EQ(Ztg_AbzTag_Read(db(), &p).code(), 0);
  const PnrSatz before = p;
  ASSERT_EQ(Ers_PnrDat_Open(db(), "P1", "20170110").code(), 0);
  EXPECT_EQ(Ers_PnrDat_Read(db(), &p).code(), code::kNoRow);
  EXPECT_EQ(Ers_PnrDat_Close(db()).code(), 0);
  EXPECT_EQ(p, before);
  EXPECT_EQ(p.Azt, "M1");
}

TEST_P(WorkingTimeTest, PsePsmCurDeliversTheBreaksOfTheModelsScheme) {
  // The path goes from model to scheme to breaks. PS8 has a break but belongs to no model here, so
  // its 600 to 615 must not turn up under M6.
  PlanBuilder(db())
      .Model("M6", "20170101", 480, 960, 0, 0, "PS6")
      .Model("M7", "20170101", 480, 960, 0, 0, "PS7")  // a scheme without breaks
      .Break("PS6", 720, 750)
      .Break("PS6", 900, 915)
      .Break("PS8", 600, 615);
  ASSERT_EQ(Pse_PsmCur_Open(db(), "M6", "20170110").code(), 0) << db().last_error();
  std::set<std::pair<std::int32_t, std::int32_t>> breaks;
  std::int32_t von = 0;
  std::int32_t bis = 0;
  Status s;
  while ((s = Pse_PsmCur_Read(db(), &von, &bis)).ok()) breaks.insert({von, bis});
  EXPECT_EQ(s.code(), code::kNoRow);
  EXPECT_EQ(Pse_PsmCur_Close(db()).code(), 0);
  EXPECT_EQ(breaks, (std::set<std::pair<std::int32_t, std::int32_t>>{{720, 750}, {900, 915}}));

  // No break starts or ends at -1, so these values show that a read without a row writes to
  // neither output.
  von = -1;
  bis = -1;
  ASSERT_EQ(Pse_PsmCur_Open(db(), "M7", "20170110").code(), 0);
  EXPECT_EQ(Pse_PsmCur_Read(db(), &von, &bis).code(), code::kNoRow);
  EXPECT_EQ(Pse_PsmCur_Close(db()).code(), 0);
  EXPECT_EQ(von, -1);
  EXPECT_EQ(bis, -1);
}

TEST_P(WorkingTimeTest, PsePsmCurTakesTheSchemeOfTheModelRowValidOnTheDay) {
  // Two validity rows of one model, each with its own scheme: a break is
  // delivered once, from the row valid on the day.
  PlanBuilder(db())
      .Model("M6", "20170101", 480, 960, 0, 0, "PS6", 1, "20170131")
      .Model("M6", "20170201", 480, 960, 0, 0, "PS7")
      .Break("PS6", 720, 750)
      .Break("PS7", 600, 630);
  for (const auto& [day, expected] :
       {std::pair{"20170110", std::pair{720, 750}}, std::pair{"20170210", std::pair{600, 630}}}) {
    ASSERT_EQ(Pse_PsmCur_Open(db(), "M6", day).code(), 0) << db().last_error();
    std::int32_t von = 0;
    std::int32_t bis = 0;
    // A vector rather than a set, so that a break delivered twice, once for each validity row,
    // would fail the comparison.
    std::vector<std::pair<std::int32_t, std::int32_t>> breaks;
    while (Pse_PsmCur_Read(db(), &von, &bis).ok()) breaks.push_back({von, bis});
    EXPECT_EQ(Pse_PsmCur_Close(db()).code(), 0);
    EXPECT_EQ(breaks, (std::vector<std::pair<std::int32_t, std::int32_t>>{expected})) << day;
  }
}

TEST_P(WorkingTimeTest, PsePsmCurFailsOnABreakWithoutEnd) {
  PlanBuilder(db()).Model("M6", "20170101", 480, 960, 0, 0, "PS6");
  // The insert leaves the end of the break NULL. Its start, 720, is readable, but von must still
  // be -1 after the failed read; both outputs are written or neither.
  Exec("insert into Rzb143Pse (PseNum,PseVon) values ('PS6',720)");
  std::int32_t von = -1;
  std::int32_t bis = -1;
  ASSERT_EQ(Pse_PsmCur_Open(db(), "M6", "20170110").code(), 0);
  EXPECT_EQ(Pse_PsmCur_Read(db(), &von, &bis).code(), code::kNullFetched);
  // A failed read does not end the cursor's use: it is still closed, and closing succeeds.
  EXPECT_EQ(Pse_PsmCur_Close(db()).code(), 0);
  EXPECT_EQ(von, -1);
  EXPECT_EQ(bis, -1);
}

// A rate row holding NULL and no row at all are different results: S1 on 16 January succeeds with
// 0.0, while S1 on 31 December 2016 returns kNoRow and keeps the old Wrt.
TEST_P(WorkingTimeTest, PssKssDatReadTakesTheRateValidOnTheDay) {
  PlanBuilder(db())
      .CostRate("S1", "20170101", 25.5, "20170115")
      .CostRate("S1", "20170116", std::nullopt)  // rate NULL, open-ended
      .CostRate("S2", "20170201", 30.0);
  struct Case {
    const char* sst;
    const char* dat;
    std::int32_t status;
    double wrt;
  };
  const Case cases[] = {
      {"S1", "20170101", 0, 25.5},
      {"S1", "20170115", 0, 25.5},
      {"S1", "20170116", 0, 0.0},
      {"S1", "20991231", 0, 0.0},
      {"S1", "20161231", code::kNoRow, 3.0},  // before the first rate: unchanged
      {"S2", "20170131", code::kNoRow, 3.0},
      {"S3", "20170110", code::kNoRow, 3.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sst) + " " + c.dat);
    PnrSatz p = Cleared("P1", c.dat, "PL1");
    p.Sst = c.sst;
    // 3.0 is none of the stored rates, nor the 0.0 a NULL rate gives, so it marks a Wrt that was
    // not touched.
    p.Wrt = 3.0;
    EXPECT_EQ(Pss_KssDat_Read(db(), &p).code(), c.status) << db().last_error();
    EXPECT_EQ(p.Wrt, c.wrt);
  }
}

// The TEST_P cases above run only for the engines this suite is instantiated with; PnrSatzInitTest
// is a plain TEST and needs no database.
KORRBUCH_ENGINE_TESTS(WorkingTimeTest);

}  // namespace
}  // namespace korrbuch::db
