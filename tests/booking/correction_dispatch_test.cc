// The booking operations (create, change, delete) on a real plan: what
// each leaves in the assignment table, in the correction record and in the
// summary rows of the slots it touches.
#include "booking/correction_dispatch.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "booking/booking_fixture.h"

namespace korrbuch::testing {
namespace {

// Expected figures of one summary row after a booking. Target 2, minimum
// 1, maximum 3: BsmFkt is -150 for none, -33 for one, 0 for two people.
struct SlotFigures {
  const char* esa;
  std::int32_t szv;
  std::int32_t ist;
  std::int32_t kor;
  std::int32_t fkt;
};

class CorrectionDispatchTest : public BookingTest {
 protected:
  // An assignment of `pnr` on kDay in slot E1/`esa`.
  static AssignmentRow Row(std::string_view pnr, std::string_view esa, std::int32_t szv,
                           std::int32_t szb, std::string_view sts = " ",
                           std::optional<std::int32_t> akt = std::nullopt) {
    AssignmentRow r("PL1", "E1", std::string(esa), std::string(pnr), kDay, szv, szb);
    r.sts = sts;
    r.akt = akt;
    return r;
  }
  // The same row linked to slot E1/`osa`.
  static AssignmentRow Linked(AssignmentRow r, std::string_view osa, std::int32_t osv,
                              std::int32_t osb) {
    r.oso = "E1";
    r.osa = osa;
    r.osv = osv;
    r.osb = osb;
    r.osz = "FR";
    return r;
  }

  void ExpectFigures(const SlotFigures& f) {
    const db::BsmSatz bsm = Summary(f.esa, f.szv);
    EXPECT_EQ(bsm.BsmIst, f.ist) << f.esa;
    EXPECT_EQ(bsm.BsmKor, f.kor) << f.esa;
    EXPECT_EQ(bsm.BsmFkt, f.fkt) << f.esa;
  }
};

using Rows = std::vector<std::string>;

// One correction on a prepared day, with the answer, the error number left
// in the correction, the person's rows afterwards and the figures of the
// slots concerned (a slot no booking recomputed keeps its figures 0).
struct OperationCase {
  const char* name;
  std::vector<AssignmentRow> rows;  // besides P1's ordinary row in A1
  CorrectionRow corr;
  int answer;
  std::int32_t fnr;
  Rows after;  // the correction's person, in short (Brief)
  std::vector<SlotFigures> slots;
  std::string logged;      // a line the booking logs ("" none expected)
  std::string not_logged;  // a text the booking must not log
  std::int32_t error_row;  // error number of an error row written (0 none)
};

TEST_P(CorrectionDispatchTest, EachOperationLeavesItsRowsAndSummaries) {
  BuildDay();
  plan().Person("P5", "E1", "A1", "20160101", 1, 1, "S1");  // no working time
  ASSERT_FALSE(HasFailure());

  CorrectionRow kind5 = Corr("K", 1, 5, "P1", "A1", 480);
  kind5.fnr = 77;
  CorrectionRow proposal = Corr("K", 1, 9, "P1", "A1", 480);
  proposal.fnr = 77;
  CorrectionRow delete_origin = Corr("K", 1, 4, "P2", "A1", 480);
  delete_origin.akt = 9999;
  const AssignmentRow p2_origin = Linked(Row("P2", "A1", 480, 960, "O", 9999), "A2", 480, 960);
  const AssignmentRow p2_moved = Linked(Row("P2", "A2", 480, 960, "M"), "A1", 480, 960);
  const AssignmentRow p2_moved_u = Linked(Row("P2", "A2", 480, 960, "U"), "A1", 480, 960);

  const std::vector<OperationCase> cases = {
      {"create", {}, Corr("K", 1, 2, "P2", "A2", 480), 1, 0, {"A2/480/480/M/-"},
       {{"A2", 480, 1, 1, -33}}, "", "-Fehler", 0},
      {"create in a slot without summary row", {}, Corr("K", 1, 2, "P2", "A9", 480), 0, 1401,
       {}, {{"A2", 480, 0, 0, 0}},
       "-Fehler: Besetzung_Anlegen()->Bsm_PKeyRead() RC: 1403! ESO: E1 ESA: A9 DAT: 20170102 "
       "VON: 480.",
       "", 0},
      {"create for a person without working time", {}, Corr("K", 1, 2, "P5", "A2", 480), 1,
       1411, {"A2/480/480/M/-"}, {{"A2", 480, 1, 1, -33}},
       "-Fehler: Fill_PnrBss()->Ztg_AbzTag_Read() RC: 1403! PNR: P5 DAT: 20170102", "", 0},
      {"create where the same assignment exists", {}, Corr("K", 1, 2, "P1", "A1", 480), 1, 0,
       {"A1/480/480/M/-"}, {{"A1", 480, 1, 1, -33}}, "", "-Fehler", 0},
      {"kind 5", {}, kind5, 0, 77, {"A1/480/480/ /-"}, {{"A1", 480, 0, 0, 0}},
       "-Fehler: Korrektur_Buchen() Korrekturart 5 unbekannt! ESO: E1 ESA: A1 PNR: P1 DAT: "
       "20170102 VON: 480.",
       "", 0},
      // A proposal row is not booked, as intended: no line for it.
      {"kind 9", {}, proposal, 0, 77, {"A1/480/480/ /-"}, {{"A1", 480, 0, 0, 0}}, "",
       "Korrektur_Buchen()", 0},
      {"change into a slot without summary row", {}, Move("K", 1, "P1", "A1", 480, "A9", 480), 0,
       1401, {"A1/480/480/ /-"}, {{"A1", 480, 0, 0, 0}},
       "-Fehler: Besetzung_Aendern()->Bsm_PKeyRead(Neu) RC: 1403! ESO: E1 ESA: A9 DAT: "
       "20170102 VON: 480.",
       "", 0},
      {"change of a row that is not there", {}, Move("K", 1, "P2", "A1", 480, "A2", 480), 1, 0,
       {"A2/480/480/M/A1"}, {{"A1", 480, 1, 0, -33}, {"A2", 480, 1, 1, -33}},
       "-Fehler: Besetzung_Aendern()->Bdp_PKeyRead(Org) RC: 1403! ESO: E1 ESA: A1 PNR: P2 DAT: "
       "20170102 VON: 480.",
       "", 0},
      {"change of a created row", {Row("P2", "A1", 480, 960, "M")},
       Move("K", 1, "P2", "A1", 480, "A2", 480), 1, 0, {"A2/480/480/M/-"},
       {{"A1", 480, 1, 0, -33}, {"A2", 480, 1, 1, -33}},
       "-Fehler: Besetzung_Aendern()->Bdp_PKeyRead(Verknuepfung U/M) RC: 1403! ESO:  ESA:  PNR: "
       "P2 DAT: 20170102 VON: 0.",
       "", 0},
      {"delete of a moved row", {p2_origin, p2_moved}, Corr("K", 1, 4, "P2", "A2", 480), 1, 0,
       {"A1/480/480/ /-"}, {{"A1", 480, 2, 0, 0}, {"A2", 480, 0, 0, -150}}, "", "-Fehler", 0},
      {"delete of a moved row with status U", {p2_origin, p2_moved_u},
       Corr("K", 1, 4, "P2", "A2", 480), 1, 0, {"A1/480/480/ /-"},
       {{"A1", 480, 2, 0, 0}, {"A2", 480, 0, 0, -150}}, "", "-Fehler", 0},
      {"delete of an origin row", {p2_origin, p2_moved}, delete_origin, 0, 1588,
       {"A1/480/9999/O/A2", "A2/480/480/M/A1"}, {{"A1", 480, 0, 0, 0}, {"A2", 480, 0, 0, 0}}, "",
       "-Fehler", 1588},
      {"delete of a moved row whose origin row is missing", {p2_moved},
       Corr("K", 1, 4, "P2", "A2", 480), 1, 0, {},
       // A1 is not recomputed: it would count P1's row.
       {{"A1", 480, 0, 0, 0}, {"A2", 480, 0, 0, -150}},
       "-Fehler: Besetzung_Loeschen()->Bdp_PKeyRead(Verknuepfung) RC: 1403! ESO: E1 ESA: A1 "
       "PNR: P2 DAT: 20170102 VON: 480.",
       "Bsm_PKeyRead(Org)", 0},
      {"delete of a created row", {Row("P2", "A1", 480, 960), Row("P2", "A2", 480, 960, "M")},
       Corr("K", 1, 4, "P2", "A2", 480), 1, 0, {"A1/480/480/ /-"},
       {{"A1", 480, 0, 0, 0}, {"A2", 480, 0, 0, -150}}, "", "-Fehler", 0},
      {"delete of a row that is not there", {}, Corr("K", 1, 4, "P2", "A3", 600), 1, 0, {},
       {{"A3", 600, 0, 0, 0}},
       "-Fehler: Besetzung_Loeschen()->Bdp_PKeyRead(Loe) RC: 1403! ESO: E1 ESA: A3 PNR: P2 DAT: "
       "20170102 VON: 600.",
       "", 0},
  };
  for (const OperationCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetDay();
    for (const AssignmentRow& r : c.rows) plan().Assignment(r);
    plan().Correction(c.corr);
    const std::size_t log_from = LogText().size();

    db::BdkSatz bdk;
    EXPECT_EQ(BookFirst("K", &bdk), c.answer);
    const std::string log = LogText().substr(log_from);
    EXPECT_EQ(bdk.BdkFnr, c.fnr);
    EXPECT_EQ(Brief(c.corr.pnr), c.after);
    for (const SlotFigures& f : c.slots) ExpectFigures(f);
    if (!c.logged.empty()) {
      EXPECT_NE(log.find("  " + c.logged + "\n"), std::string::npos) << log;
    }
    if (!c.not_logged.empty()) {
      EXPECT_EQ(log.find(c.not_logged), std::string::npos) << log;
    }
    EXPECT_EQ(QueryInt("select count(*) from Rzb746Err"), c.error_row == 0 ? 0 : 1);
    if (c.error_row != 0) {
      EXPECT_EQ(ErrorRows(c.error_row), 1);
    }
  }
}

// Change, change again and back: the rows and their links as each step
// leaves them, with the summaries of both slots each step touches.
TEST_P(CorrectionDispatchTest, AMoveAMoveOnAndABackMoveKeepOneOriginRow) {
  BuildDay();
  db::BdkSatz bdk;
  db::BdpSatz o;
  db::BdpSatz m;

  {
    SCOPED_TRACE("ordinary row to another slot");
    plan().Correction(Move("K1", 1, "P1", "A1", 480, "A2", 480));
    ASSERT_EQ(BookFirst("K1", &bdk), 1) << LogText();
    EXPECT_EQ(Brief("P1"), (Rows{"A1/480/9999/O/A2", "A2/480/480/M/A1"}));
    ASSERT_EQ(ReadRow("P1", "A1", 480, 9999, &o).code(), 0);
    EXPECT_EQ(o.BdpOso, "E1");
    EXPECT_EQ(o.BdpOsz, "FR");
    EXPECT_EQ(o.BdpOsv, 480);
    EXPECT_EQ(o.BdpOsb, 960);
    EXPECT_EQ(o.BdpOsw, 0);
    ASSERT_EQ(ReadRow("P1", "A2", 480, 480, &m).code(), 0);
    EXPECT_EQ(m.BdpOso, "E1");
    EXPECT_EQ(m.BdpOsz, "FR");
    EXPECT_EQ(m.BdpOsv, 480);
    EXPECT_EQ(m.BdpOsb, 960);
    EXPECT_EQ(m.BdpTxt, "");
    ExpectFigures({"A1", 480, 0, 0, -150});
    ExpectFigures({"A2", 480, 1, 1, -33});
  }
  {
    SCOPED_TRACE("moved row to a third slot");
    plan().Correction(Move("K2", 1, "P1", "A2", 480, "A3", 600));
    ASSERT_EQ(BookFirst("K2", &bdk), 1) << LogText();
    EXPECT_EQ(Brief("P1"), (Rows{"A1/480/9999/O/A3", "A3/600/600/M/A1"}));
    ASSERT_EQ(ReadRow("P1", "A1", 480, 9999, &o).code(), 0);
    EXPECT_EQ(o.BdpOsv, 600);
    EXPECT_EQ(o.BdpOsb, 1080);
    EXPECT_EQ(o.BdpBnr, 1);
    ASSERT_EQ(ReadRow("P1", "A3", 600, 600, &m).code(), 0);
    EXPECT_EQ(m.BdpOsv, 480);
    EXPECT_EQ(m.BdpOsb, 960);
    EXPECT_EQ(m.BdpBnr, 2);  // renumbered by slot start
    ExpectFigures({"A2", 480, 0, 0, -150});
    ExpectFigures({"A3", 600, 1, 1, -33});
  }
  {
    SCOPED_TRACE("moved row back to the origin slot");
    plan().Correction(Move("K3", 1, "P1", "A3", 600, "A1", 480));
    ASSERT_EQ(BookFirst("K3", &bdk), 1) << LogText();
    EXPECT_EQ(Brief("P1"), (Rows{"A1/480/480/ /-"}));
    ASSERT_EQ(ReadRow("P1", "A1", 480, 480, &o).code(), 0);
    EXPECT_EQ(o.BdpOso, "");
    EXPECT_EQ(o.BdpOsz, "");
    EXPECT_EQ(o.BdpOsv, 0);
    EXPECT_EQ(o.BdpOsb, 0);
    EXPECT_EQ(o.BdpBnr, 1);
    ExpectFigures({"A1", 480, 1, 0, -33});
    ExpectFigures({"A3", 600, 0, 0, -150});
  }
  EXPECT_EQ(LogText(), "");
}

// A create or change whose new row cannot be written is not booked: the
// correction takes the person's error number and indicators, and a change
// makes the row it left active again.
TEST_P(CorrectionDispatchTest, ACreateOrChangeNotBookedLeavesThePersonsOutcome) {
  BuildDay();
  Exec("update Rzb701Plg  set PlgMe3=1 where PlgPlg='PL1'");  // overlap check on
  plan().Assignment("PL1", "E1", "A4", "P1", kDay, 900, 1000);
  Refuse("Rzb730Bdp", "insert", "NEW.BdpEsa='A3'");
  const Rows before = Brief("P1");
  ASSERT_EQ(before, (Rows{"A1/480/480/ /-", "A4/900/900/ /-"}));

  struct Case {
    const char* name;
    CorrectionRow corr;
    const char* logged;
  };
  const Case cases[] = {
      {"create", Corr("K1", 1, 2, "P1", "A3", 600),
       "  -Fehler: Person_Neubesetzen->Bdp_PKeyRead() RC: 1403! PLG: PL1 ESO: E1 ESA A3 PNR: P1 "
       "DAT: 20170102 UHRVON: 600\n"},
      {"change", Move("K2", 1, "P1", "A1", 480, "A3", 600),
       "  -Fehler: Person_Umbesetzen->Bdp_PKeyRead() RC: 1403! PLG: PL1 ESO: E1 ESA A3 PNR: P1 "
       "DAT: 20170102 UHRVON: 600\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plan().Correction(c.corr);
    db::BdkSatz bdk;
    EXPECT_EQ(BookFirst(c.corr.key, &bdk), 0);
    // The slot overlaps P1's row in A4.
    EXPECT_EQ(bdk.BdkFnr, 1541);
    EXPECT_EQ(bdk.BdkId4, 1);
    EXPECT_EQ(bdk.BdkId1 + bdk.BdkId2 + bdk.BdkId3 + bdk.BdkId5, 0);
    EXPECT_EQ(Brief("P1"), before);
    EXPECT_NE(LogText().find(c.logged), std::string::npos) << LogText();
  }
}

// A person of planning kind 3 works the slot's own time: a create into a
// slot of variant 3 takes the correction's individual times, a change takes
// the target requirement's times.
TEST_P(CorrectionDispatchTest, PlanningKindThreeWorksTheTimeOfTheSlot) {
  BuildDay();
  RequirementRow v3("PL1", "E1", "V3", "AT", 600, 1080);
  v3.sol = 2;
  v3.max = 3;
  v3.asw = 3;
  plan()
      .Person("P4", "E1", "A1", "20160101", 3, 1, "S1")
      .WorkingTimes("P4", "20161226", "20170108", "M1", "KST1")
      .Requirement(v3)
      .Summary("PL1", "E1", "V3", kDay, 600, 1080, 2, 1, 3, 3);
  ASSERT_FALSE(HasFailure());

  struct Case {
    const char* name;
    CorrectionRow corr;
    const char* esa;
    std::int32_t szv;
    std::int32_t asw;
    std::int32_t akt;  // activity key of the new row
    std::int32_t bzt;
    std::int32_t azt;
    double kos;
    std::int32_t osv;  // linked slot or individual times
    std::int32_t osb;
  };
  CorrectionRow create = Corr("K", 1, 2, "P4", "V3", 600);
  create.asw = 3;
  create.osv = 660;
  create.osb = 900;
  CorrectionRow create_v0 = create;
  create_v0.esa = "A2";
  create_v0.szv = 480;
  create_v0.akt = 480;
  create_v0.asw = 0;
  CorrectionRow to_v3 = Move("K", 1, "P4", "A1", 480, "V3", 600);
  to_v3.osw = 3;
  // Individual times far outside the day: the minutes are held at the
  // largest int, nothing overflows; the break 12:00-12:30 lies inside.
  constexpr std::int32_t kFarFrom = std::numeric_limits<std::int32_t>::min() + 10;
  constexpr std::int32_t kFarTo = std::numeric_limits<std::int32_t>::max() - 10;
  constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
  CorrectionRow create_far = create;
  create_far.osv = kFarFrom;
  create_far.osb = kFarTo;
  const Case cases[] = {
      {"create into variant 3", create, "V3", 600, 3, 660, 240, 240, 120.0, 660, 900},
      {"create into variant 3, times outside the day", create_far, "V3", 600, 3, kFarFrom, kIntMax,
       kIntMax, 1073741823.5, kFarFrom, kFarTo},
      {"create into variant 0", create_v0, "A2", 480, 0, 480, 480, 480, 240.0, 0, 0},
      {"change into variant 3", to_v3, "V3", 600, 3, 600, 480, 480, 240.0, 480, 960},
      {"change into variant 0", Move("K", 1, "P4", "A1", 480, "A2", 480), "A2", 480, 0, 480, 480,
       480, 240.0, 480, 960},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetDay();
    AssignmentRow p4("PL1", "E1", "A1", "P4", kDay, 480, 960);
    p4.awp = 3;
    plan().Assignment(p4).Correction(c.corr);

    db::BdkSatz bdk;
    ASSERT_EQ(BookFirst("K", &bdk), 1) << LogText();
    db::BdpSatz row;
    ASSERT_EQ(ReadRowOf("P4", c.esa, c.szv, c.asw, c.akt, &row).code(), 0) << LogText();
    EXPECT_EQ(row.BdpSts, "M");
    EXPECT_EQ(row.BdpBzt, c.bzt);
    EXPECT_EQ(row.BdpAzt, c.azt);
    EXPECT_DOUBLE_EQ(row.BdpKos, c.kos);
    EXPECT_EQ(row.BdpOsv, c.osv);
    EXPECT_EQ(row.BdpOsb, c.osb);
    EXPECT_EQ(QueryInt("select BsmIst from Rzb725Bsm where (BsmEsa=:b0 and BsmAsw=:b1)",
                       {c.esa, c.asw}),
              1);
  }

  // A moved row in a slot of variant 3 is deleted alone; its origin row
  // stays as it is.
  ResetDay();
  AssignmentRow origin = Linked(Row("P4", "A1", 480, 960, "O", 9999), "V3", 600, 1080);
  origin.awp = 3;
  AssignmentRow moved = Linked(Row("P4", "V3", 600, 1080, "M"), "A1", 480, 960);
  moved.asw = 3;
  moved.awp = 3;
  CorrectionRow remove = Corr("K", 1, 4, "P4", "V3", 600);
  remove.asw = 3;
  plan().Assignment(origin).Assignment(moved).Correction(remove);
  db::BdkSatz bdk;
  EXPECT_EQ(BookFirst("K", &bdk), 1) << LogText();
  EXPECT_EQ(Brief("P4"), (Rows{"A1/480/9999/O/V3"}));
}

KORRBUCH_ENGINE_TESTS(CorrectionDispatchTest);

}  // namespace
}  // namespace korrbuch::testing
