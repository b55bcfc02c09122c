// The row work behind the bookings on a real plan: renumbering, dummy rows
// of planning kind 2, error rows of built assignments, and the move of a
// person with the row it leaves.
#include "booking/person_moves.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "booking/assignment_record.h"
#include "booking/booking_context.h"
#include "booking/booking_fixture.h"
#include "db/working_time.h"
#include "errors/error_rows.h"
#include "util/parm_satz.h"

namespace korrbuch::testing {
namespace {

class PersonMovesTest : public BookingTest {
 protected:
  static AssignmentRow Row(std::string_view pnr, std::string_view esa, std::int32_t szv,
                           std::int32_t szb, std::string_view sts = " ",
                           std::optional<std::int32_t> akt = std::nullopt,
                           std::string_view day = kDay) {
    AssignmentRow r("PL1", "E1", std::string(esa), std::string(pnr), std::string(day), szv, szb);
    r.sts = sts;
    r.akt = akt;
    r.bnr = 9;
    return r;
  }
  int Bnr(std::string_view pnr, std::string_view esa, std::string_view day = kDay) {
    return QueryInt(
        "select BdpBnr from Rzb730Bdp where ((BdpPnr=:b0 and BdpEsa=:b1) and "
        "BdpBdt=TO_DATE(:b2,'yyyymmdd'))",
        {pnr, esa, day});
  }
  int DummyRows(std::string_view pnr, std::string_view day) {
    return QueryInt(
        "select count(*) from Rzb730Bdp where ((BdpPnr=:b0 and BdpBdt=TO_DATE(:b1,'yyyymmdd')) "
        "and BdpSts='D')",
        {pnr, day});
  }
};

TEST_P(PersonMovesTest, RenumberingCountsTheDaysRowsBySlotStartAndSkipsDummyRows) {
  BuildDay();
  const std::string next_day = DayPlus(kDay, 1);
  plan()
      .Assignment(Row("P2", "A3", 600, 1080))
      .Assignment(Row("P2", "A1", 480, 960, "O", 9999))
      .Assignment(Row("P2", "A4", 900, 1000))
      .Assignment(Row("P2", "DM", 300, 300, "D"))
      .Assignment(Row("P2", "A1", 480, 960, " ", std::nullopt, next_day))
      .Assignment(Row("P3", "A1", 480, 960));
  ASSERT_FALSE(HasFailure());
  const std::vector<std::string> before = PlanRows("P2");

  // Nobody's rows on the day: nothing changes, nothing is logged.
  booking::BdpBnr_Upd(db(), "P9", kDay);
  EXPECT_EQ(PlanRows("P2"), before);
  EXPECT_EQ(LogText(), "");

  booking::BdpBnr_Upd(db(), "P2", kDay);
  EXPECT_EQ(Bnr("P2", "A1"), 1);  // the origin row too
  EXPECT_EQ(Bnr("P2", "A3"), 2);
  EXPECT_EQ(Bnr("P2", "A4"), 3);
  EXPECT_EQ(Bnr("P2", "DM"), 9);
  EXPECT_EQ(Bnr("P2", "A1", next_day), 9);
  EXPECT_EQ(Bnr("P3", "A1"), 9);
  EXPECT_EQ(LogText(), "");

  // A row that cannot be written keeps its number, and the number it took
  // stays used.
  Exec("update Rzb730Bdp  set BdpBnr=9 where BdpPnr='P2'");
  Refuse("Rzb730Bdp", "update", "NEW.BdpSzv=600");
  booking::BdpBnr_Upd(db(), "P2", kDay);
  EXPECT_EQ(Bnr("P2", "A1"), 1);
  EXPECT_EQ(Bnr("P2", "A3"), 9);
  EXPECT_EQ(Bnr("P2", "A4"), 3);
  EXPECT_NE(LogText().find("  -Fehler: BdpBnr_Upd->Bdp_PKeyUpd() RC: -"), std::string::npos)
      << LogText();
  EXPECT_NE(LogText().find("! PLG: PL1 ESO: E1 ESA A3 PNR: P2 DAT: 20170102 UHRVON: 600\n"),
            std::string::npos)
      << LogText();
}

// A booking for a person of planning kind 2 first deletes the person's
// dummy rows of the day; for any other kind they stay.
TEST_P(PersonMovesTest, PlanningKindTwoLosesItsDummyRowsOfTheDay) {
  BuildDay();
  plan()
      .Person("P6", "E1", "A1", "20160101", 2, 1, "S1")
      .WorkingTimes("P6", "20161226", "20170108", "M1", "KST1");
  ASSERT_FALSE(HasFailure());
  const std::string next_day = DayPlus(kDay, 1);

  struct Case {
    const char* name;
    CorrectionRow corr;
    bool with_dummy;
    int dummies_left;
  };
  const Case cases[] = {
      {"create", Corr("K", 1, 2, "P6", "A2", 480), true, 0},
      {"change", Move("K", 1, "P6", "A1", 480, "A2", 480), true, 0},
      {"delete", Corr("K", 1, 4, "P6", "A1", 480), true, 0},
      {"create without dummy rows", Corr("K", 1, 2, "P6", "A2", 480), false, 0},
      {"create for planning kind 1", Corr("K", 1, 2, "P3", "A2", 480), true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetDay();
    AssignmentRow own = Row(c.corr.pnr, "A1", 480, 960);
    own.awp = c.corr.pnr == "P6" ? 2 : 1;
    plan().Assignment(own).Correction(c.corr);
    plan().Assignment(Row(c.corr.pnr, "DM", 0, 0, "D", std::nullopt, next_day));
    if (c.with_dummy) plan().Assignment(Row(c.corr.pnr, "DM", 0, 0, "D"));

    db::BdkSatz bdk;
    EXPECT_EQ(BookFirst("K", &bdk), 1) << LogText();
    EXPECT_EQ(DummyRows(c.corr.pnr, kDay), c.dummies_left);
    EXPECT_EQ(DummyRows(c.corr.pnr, next_day), 1);
  }
  EXPECT_EQ(LogText().find("PnrDatDmy_Del"), std::string::npos) << LogText();
}

// An assignment whose error number is above 1500 gets an error row with the
// person's full error number; the row itself stores at most 1505.
TEST_P(PersonMovesTest, AnAssignmentWithAnErrorAbove1500WritesAnErrorRow) {
  BuildDay();
  struct Case {
    const char* name;
    std::int32_t overlap_check;  // PlgMe3
    const char* pnr;
    const char* esa;
    std::int32_t szv;
    std::int32_t bdp_fnr;
    std::int32_t err_fnr;  // 0: no error row
  };
  const Case cases[] = {
      {"covered, no check", 0, "P2", "A2", 480, 0, 0},
      // P1's working time 08:00-16:00 covers A3 (10:00-18:00) only in part.
      {"covered in part", 0, "P1", "A3", 600, 1501, 1501},
      // P1 already holds A1 at the same time.
      {"overlap", 1, "P1", "A2", 480, 1505, 1541},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetDay();
    Exec("update Rzb701Plg  set PlgMe3=:b0 where PlgPlg='PL1'", {c.overlap_check});
    plan().Correction(Corr("K", 1, 2, c.pnr, c.esa, c.szv));

    db::BdkSatz bdk;
    ASSERT_EQ(BookFirst("K", &bdk), 1) << LogText();
    db::BdpSatz row;
    ASSERT_EQ(ReadRow(c.pnr, c.esa, c.szv, c.szv, &row).code(), 0);
    EXPECT_EQ(row.BdpFnr, c.bdp_fnr);
    EXPECT_EQ(QueryInt("select count(*) from Rzb746Err"), c.err_fnr == 0 ? 0 : 1);
    if (c.err_fnr != 0) {
      EXPECT_EQ(ErrorRows(c.err_fnr, c.esa), 1);
    }
  }
}

// Person_Umbesetzen on its own: the new row by booking kind and back-move,
// and the caller's record of the row left.
TEST_P(PersonMovesTest, AMoveTurnsTheRowLeftIntoTheOriginRowUnlessItIsABackMove) {
  BuildDay();
  struct Case {
    const char* name;
    std::int32_t art;
    bool back;
    const char* new_sts;
    const char* new_osa;  // "" no link
  };
  const Case cases[] = {
      {"correction", 3, false, "M", "A1"},
      {"booking kind 2", 2, false, "U", "A1"},
      {"back-move", 3, true, " ", ""},
  };
  util::ParmSatz parm;
  parm.ParmErf = "TESTER";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetDay();
    booking::BookingContext ctx(db(), parm);
    errors::Err_Init("PL1", ctx.err, parm, errors::kErrKngKorrektur);
    db::PnrSatz pnr;
    db::PnrSatz_Init(&pnr);
    pnr.Pnr = "P1";
    db::BssSatz bss;
    ASSERT_EQ(booking::Fill_PnrBss(db(), &pnr, &bss, Summary("A2", 480)), 1);
    db::BdpSatz left;
    ASSERT_EQ(ReadRow("P1", "A1", 480, 480, &left).code(), 0);
    const db::BdpSatz as_read = left;
    ASSERT_EQ(db::Bdp_SetInaktiv(db(), left).code(), 0);

    EXPECT_EQ(booking::Person_Umbesetzen(ctx, &pnr, bss, &left, c.art, c.back), 1);
    db::BdpSatz neu;
    ASSERT_EQ(ReadRow("P1", "A2", 480, 480, &neu).code(), 0);
    EXPECT_EQ(neu.BdpSts, c.new_sts);
    EXPECT_EQ(neu.BdpOsa, c.new_osa);
    EXPECT_EQ(neu.BdpOsv, c.back ? 0 : 480);
    EXPECT_EQ(neu.BdpErf, "TESTER");

    db::BdpSatz origin;
    ASSERT_EQ(ReadRow("P1", "A1", 480, 9999, &origin).code(), 0);
    if (c.back) {
      EXPECT_EQ(left.BdpSts, as_read.BdpSts);
      EXPECT_EQ(left.BdpAkt, 480);
      EXPECT_EQ(left.BdpOsa, "");
      EXPECT_EQ(origin.BdpSts, " ");
    } else {
      EXPECT_EQ(left.BdpSts, "O");
      EXPECT_EQ(left.BdpAkt, 9999);
      EXPECT_EQ(left.BdpSta, 0);
      EXPECT_EQ(left.BdpOso, "E1");
      EXPECT_EQ(left.BdpOsa, "A2");
      EXPECT_EQ(left.BdpOsz, "FR");
      EXPECT_EQ(left.BdpOsv, 480);
      EXPECT_EQ(left.BdpOsb, 960);
      EXPECT_EQ(left.BdpOsw, 0);
      // The record is what the table holds.
      EXPECT_EQ(origin.BdpSts, "O");
      EXPECT_EQ(origin.BdpOsa, "A2");
      EXPECT_EQ(origin.BdpOsb, 960);
    }
  }
  EXPECT_EQ(LogText(), "");
}

KORRBUCH_ENGINE_TESTS(PersonMovesTest);

}  // namespace
}  // namespace korrbuch::testing
