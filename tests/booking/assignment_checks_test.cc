// The checks that grade an assignment: the coverage classes as a case
// table, and on real engines the working-time model with its substitutes
// and the four checks the plan's switches turn on (qualification, daily
// cap, rest time, overlap), each as a table of cases.
#include "booking/assignment_checks.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "booking/booking_fixture.h"

namespace korrbuch::testing {
namespace {

using booking::ArbZt_Abdeckung;
using booking::ArbZtModell_Pruefen;
using booking::Indikatoren_Pruefen;

TEST(ArbZtAbdeckungTest, ClassifiesHowTheWindowCoversTheSlot) {
  struct Case {
    const char* name;
    std::int32_t a, b, c, d;  // slot (a, b), window (c, d)
    std::int32_t klasse;
    int covered;
  };
  const Case cases[] = {
      {"window starts at the slot's end", 480, 960, 960, 1320, 0, 0},
      {"window ends at the slot's start", 480, 960, 240, 480, 0, 0},
      {"equal", 480, 960, 480, 960, 1, 1},
      {"inside", 480, 960, 540, 900, 2, 1},
      {"same start, ends before", 480, 960, 480, 900, 3, 1},
      {"starts after, same end", 480, 960, 540, 960, 4, 1},
      {"slot inside the window", 480, 960, 360, 1080, 5, 1},
      {"same start, ends after", 480, 960, 480, 1080, 6, 1},
      {"starts before, same end", 480, 960, 360, 960, 7, 1},
      {"ends early, half the slot", 480, 960, 240, 720, 8, 1},
      {"ends early, less than half", 480, 960, 240, 719, 8, 0},
      {"starts late, half the slot", 480, 960, 720, 1200, 9, 1},
      {"starts late, less than half", 480, 960, 721, 1200, 9, 0},
      {"starts late, 13:00-20:00", 480, 960, 780, 1200, 9, 0},
      {"odd length: half by whole-number division", 480, 961, 721, 1200, 9, 1},
      {"night: equal", 1320, 360, 1320, 360, 1, 1},
      {"night: inside", 1320, 360, 1380, 300, 2, 1},
      {"night: same start, ends before", 1320, 360, 1320, 300, 3, 1},
      {"night: starts after, same end", 1320, 360, 1380, 360, 4, 1},
      {"night: slot inside the window", 1320, 360, 1200, 420, 5, 1},
      {"night: same start, ends after", 1320, 360, 1320, 420, 6, 1},
      {"night: starts before, same end", 1320, 360, 1200, 360, 7, 1},
      {"night: ends early after midnight, half", 1320, 360, 1200, 120, 8, 1},
      {"night: ends early after midnight, less", 1320, 360, 1200, 60, 8, 0},
      {"night: ends before midnight", 1320, 360, 1200, 1380, 8, 0},
      {"night: starts late, half", 1080, 120, 1320, 300, 9, 1},
      {"night: starts late, less than half", 1080, 120, 1380, 300, 9, 0},
      {"night slot, window of the day before", 1320, 360, 480, 960, 0, 0},
  };
  for (const Case& k : cases) {
    std::int32_t klasse = -1;
    EXPECT_EQ(ArbZt_Abdeckung(k.a, k.b, k.c, k.d, &klasse), k.covered) << k.name;
    EXPECT_EQ(klasse, k.klasse) << k.name;
  }
}

// The plan PL1 of the booking day, plus plans whose switch set 3 turns on
// one check each (PQ qualification, PA daily cap, PR rest, PU overlap), all
// of them (PX), or holds 2 everywhere while sets 1 and 2 hold 1 (P2).
// Units: QN requires no qualification, Q3 three of which people hold the
// middle one, QX two that nobody holds on the day.
class AssignmentChecksTest : public BookingTest {
 protected:
  void SetUp() override {
    BookingTest::SetUp();
    if (HasFatalFailure()) return;
    BuildDay();
    plan()
        .Plan("PQ", "001", {}, {}, {1, 0, 0, 0, 0, 0})
        .Plan("PA", "001", {}, {}, {0, 1, 0, 0, 0, 0})
        .Plan("PR", "001", {}, {}, {0, 0, 1, 0, 0, 0})
        .Plan("PU", "001", {}, {}, {0, 0, 0, 1, 0, 0})
        .Plan("PX", "001", {}, {}, {1, 1, 1, 1, 1, 1})
        .Plan("P2", "001", {1, 1, 1, 1, 1, 1}, {1, 1, 1, 1, 1, 1}, {2, 2, 2, 2, 2, 2})
        .RequiredQualification("Q3", "QA")
        .RequiredQualification("Q3", "QB")
        .RequiredQualification("Q3", "QC")
        .RequiredQualification("QX", "QD")
        .RequiredQualification("QX", "QE");
    ASSERT_EQ(plan().status().code(), 0);
  }

  // Each person holds QB from 2016 on, QD until the day before and QE from
  // the day after.
  void Qualify(const std::string& pnr) {
    plan()
        .Qualification(pnr, "QB", "20160101")
        .Qualification(pnr, "QD", "20160101", "20170101")
        .Qualification(pnr, "QE", "20170103");
  }

  // A row of `pnr` on `day` in unit E1/A1.
  void Row(const std::string& pnr, std::string_view day, std::int32_t szv, std::int32_t szb) {
    plan().Assignment("PL1", "E1", "A1", pnr, day, szv, szb);
  }
};

TEST_P(AssignmentChecksTest, WorkingTimeModelFallsBackOnSubstitutes) {
  plan()
      .Person("PS", "E1", "A1", "20160101", 1, 1)
      .WorkingTime("PS", kDay, "MA", "KST1", "G1")
      .Model("MA", "20160101", 480, 960, 0, 0)
      .Model("MB", "20160101", 600, 1080, 0, 0)
      .Model("MC", "20160101", 1320, 360, 0, 0)
      .Model("MD", "20160101", 0, 120, 0, 0, "", 0)  // AzvSol 0: never a substitute
      .Model("ME", "20170201", 0, 120, 0, 0)         // not valid on the day
      .Model("MF", "20160101", 0, 120, 0, 0)         // a substitute of another group
      .Substitute("G1", "MA", "MB")
      .Substitute("G1", "MA", "MC")
      .Substitute("G1", "MA", "MD")
      .Substitute("G1", "MA", "ME")
      .Substitute("G2", "MA", "MF");
  struct Case {
    const char* name;
    std::int32_t awp;
    std::int32_t a, b;  // slot
    int covered;
    std::int32_t fnr;
    const char* azt;
    std::int32_t ztv, ztb;
  };
  const Case cases[] = {
      {"own model equal to the slot", 1, 480, 960, 1, 0, "MA", 480, 960},
      {"own model inside the slot", 1, 420, 1020, 1, 1501, "MA", 480, 960},
      {"slot inside the own model", 1, 540, 900, 1, 0, "MA", 480, 960},
      {"own model covers the slot's end (class 4)", 1, 420, 960, 1, 1501, "MA", 480, 960},
      {"own model covers the slot's second half (class 9)", 1, 240, 720, 1, 1501, "MA", 480,
       960},
      {"own model starts with the slot, ends after it (class 6)", 1, 480, 900, 1, 0, "MA", 480,
       960},
      {"night slot: a substitute covers it", 1, 1320, 360, 1, 0, "MC", 1320, 360},
      {"a substitute covers half", 1, 960, 1200, 1, 1501, "MB", 600, 1080},
      {"no substitute for planning kind 2", 2, 1320, 360, 0, 0, "MA", 480, 960},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    db::PnrSatz pnr = PersonDay("PS", k.awp, 480, 960);
    pnr.Azt = "MA";
    pnr.Fnr = 1411;
    EXPECT_EQ(ArbZtModell_Pruefen(db(), &pnr, k.a, k.b), k.covered);
    EXPECT_EQ(pnr.Fnr, k.fnr);
    EXPECT_EQ(pnr.Azt.view(), k.azt);
    EXPECT_EQ(pnr.Ztv, k.ztv);
    EXPECT_EQ(pnr.Ztb, k.ztb);
  }
  // 00:00-02:00: only models that may not stand in would cover it; the
  // record keeps the last substitute read, without an error number.
  db::PnrSatz pnr = PersonDay("PS", 1, 480, 960);
  pnr.Azt = "MA";
  pnr.Fnr = 1411;
  EXPECT_EQ(ArbZtModell_Pruefen(db(), &pnr, 0, 120), 0);
  EXPECT_EQ(pnr.Fnr, 0);
  EXPECT_TRUE(pnr.Azt == "MB" || pnr.Azt == "MC") << pnr.Azt.view();
}

TEST_P(AssignmentChecksTest, QualificationCheck) {
  Qualify("P2");
  struct Case {
    const char* esa;
    int result;
    std::int32_t id1, fnr;
  };
  const Case cases[] = {
      {"QN", 1, 0, 0},  // nothing required
      {"Q3", 1, 0, 0},  // one of three held
      {"QX", 0, 1, 1511},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.esa);
    db::PnrSatz pnr = PersonDay("P2", 1, 480, 960);
    pnr.Id1 = 5;
    EXPECT_EQ(Indikatoren_Pruefen(db(), &pnr, Slot("PQ", k.esa, 480, 960), 3), k.result);
    EXPECT_EQ(pnr.Id1, k.id1);
    EXPECT_EQ(pnr.Fnr, k.fnr);
    EXPECT_EQ(pnr.Id2, 0);
  }
  EXPECT_EQ(LogText(), "");
}

TEST_P(AssignmentChecksTest, DailyCapRecountsWithoutOverlapsBeforeItFails) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::int32_t, std::int32_t>> rows;  // the person's rows of the day
    std::int32_t von, bis;                                    // slot and working time
    std::int32_t azk;
    std::int32_t id2, fnr, arb_min;
  };
  const std::vector<Case> cases = {
      {"420 + 120 minutes, recounted 540 > 480", {{360, 780}}, 840, 960, 8, 1, 1521, 540},
      {"420 + 120 minutes, overlapping rows recount 420",
       {{480, 720}, {600, 780}}, 840, 960, 8, 0, 0, 420},
      {"420 + 60 minutes: at the cap, no recount", {{480, 720}, {600, 780}}, 840, 900, 8, 0, 0,
       480},
      {"a unit without cap: every minute is too much", {}, 840, 900, 0, 1, 1521, 60},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (const auto& [szv, szb] : cases[i].rows) Row("C" + std::to_string(i), kDay, szv, szb);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& k = cases[i];
    SCOPED_TRACE(k.name);
    db::PnrSatz pnr = PersonDay("C" + std::to_string(i), 1, k.von, k.bis);
    pnr.Azk = k.azk;
    EXPECT_EQ(Indikatoren_Pruefen(db(), &pnr, Slot("PA", "A1", k.von, k.bis), 3), 1 - k.id2);
    EXPECT_EQ(pnr.Id2, k.id2);
    EXPECT_EQ(pnr.Fnr, k.fnr);
    EXPECT_EQ(pnr.ArbMin, k.arb_min);
  }
}

TEST_P(AssignmentChecksTest, RestTimeStrictAndLenient) {
  const std::string before = DayPlus(kDay, -1);
  const std::string after = DayPlus(kDay, 1);
  struct Case {
    const char* name;
    std::int32_t awp, asw;
    std::int32_t von, bis;  // the person's slot on kDay (of variant 3: the slot is 08:00-16:00)
    std::string row_day;
    std::int32_t row_von, row_bis;  // the neighbouring row
    std::int32_t id3;
  };
  // Rest 11 hours (660 minutes); the lenient rule fails only above 330.
  const std::vector<Case> cases = {
      {"strict, 8 h before", 1, 0, 1080, 1380, kDay, 360, 600, 1},
      {"strict, 5 h before", 1, 0, 1080, 1380, kDay, 540, 780, 1},
      {"strict, 11 h before", 1, 0, 1080, 1380, kDay, 180, 420, 0},
      {"lenient, 8 h before", 2, 0, 1080, 1380, kDay, 360, 600, 1},
      {"lenient, 5 h before", 2, 0, 1080, 1380, kDay, 540, 780, 0},
      {"lenient, 331 minutes before", 2, 0, 1080, 1380, kDay, 540, 749, 1},
      {"lenient, 330 minutes before", 2, 0, 1080, 1380, kDay, 540, 750, 0},
      {"kind 3 in a slot of variant 1 is strict", 3, 1, 1080, 1380, kDay, 540, 780, 1},
      {"kind 3 in a slot of variant 0 is lenient", 3, 0, 1080, 1380, kDay, 540, 780, 0},
      {"kind 3 in a slot of variant 3: the person's times count", 3, 3, 1080, 1380, kDay, 360,
       600, 1},
      {"kind 3 in a slot of variant 3, 5 h after", 3, 3, 600, 780, kDay, 1080, 1200, 0},
      {"kind 3 in a slot of variant 3, 8 h after", 3, 3, 600, 780, kDay, 1260, 1380, 1},
      {"strict, night row of the day before ends 6 h before", 1, 0, 480, 960, before, 1320, 120,
       1},
      {"strict, 5 h after", 1, 0, 1080, 1380, after, 240, 480, 1},
      {"strict, night slot, 5 h after its end", 1, 0, 1320, 360, after, 660, 900, 1},
      {"strict, night slot, 11 h after its end", 1, 0, 1320, 360, after, 1020, 1200, 0},
      {"lenient, night slot, 5 h after its end", 2, 0, 1320, 360, after, 660, 900, 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Row("R" + std::to_string(i), cases[i].row_day, cases[i].row_von, cases[i].row_bis);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& k = cases[i];
    SCOPED_TRACE(k.name);
    db::PnrSatz pnr = PersonDay("R" + std::to_string(i), k.awp, k.von, k.bis);
    pnr.AltVon = k.von;
    pnr.AltBis = k.bis;
    pnr.Rzk = 11;
    const db::BssSatz bss = k.asw == 3 ? Slot("PR", "A1", 480, 960, 3)
                                       : Slot("PR", "A1", k.von, k.bis, k.asw);
    EXPECT_EQ(Indikatoren_Pruefen(db(), &pnr, bss, 3), 1 - k.id3);
    EXPECT_EQ(pnr.Id3, k.id3);
    EXPECT_EQ(pnr.Fnr, k.id3 == 1 ? 1531 : 0);
    EXPECT_EQ(pnr.Ueberschneidung, 0);
  }
  EXPECT_EQ(LogText(), "");
}

TEST_P(AssignmentChecksTest, OverlapCheck) {
  const std::string before = DayPlus(kDay, -1);
  const std::string after = DayPlus(kDay, 1);
  struct Case {
    const char* name;
    std::int32_t von, bis;  // slot on kDay
    std::string row_day;
    std::int32_t row_von, row_bis;
    const char* fc1;                // code of the row
    std::int32_t row_awp, row_asw;  // a row of kind 3 in variant 3 ...
    std::int32_t row_osv, row_osb;  // ... lies at its recorded times
    std::int32_t id4;
  };
  const std::vector<Case> cases = {
      {"rows overlap", 600, 1080, kDay, 480, 960, "   ", 1, 0, 0, 0, 1},
      {"row ends where the slot starts", 960, 1200, kDay, 480, 960, "   ", 1, 0, 0, 0, 0},
      {"night row of the day before reaches into the slot", 300, 600, before, 1320, 360, "   ",
       1, 0, 0, 0, 1},
      {"night slot reaches into a row of the day after", 1320, 180, after, 60, 120, "   ", 1, 0,
       0, 0, 1},
      {"a coded row is not looked at", 600, 1080, kDay, 480, 960, "X  ", 1, 0, 0, 0, 0},
      {"row of kind 3 in variant 3 lies at its recorded times", 600, 900, kDay, 480, 960, "   ", 3,
       3, 1000, 1100, 0},
      {"row of kind 3 in variant 3 overlapping at its recorded times", 1020, 1200, kDay, 480, 960,
       "   ", 3, 3, 1000, 1100, 1},
      {"row of kind 1 in variant 3 lies at its slot", 600, 900, kDay, 480, 960, "   ", 1, 3, 1000,
       1100, 1},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& k = cases[i];
    AssignmentRow row("PL1", "E1", "A1", "U" + std::to_string(i), k.row_day, k.row_von,
                      k.row_bis);
    row.fc1 = k.fc1;
    row.awp = k.row_awp;
    row.asw = k.row_asw;
    row.osv = k.row_osv;
    row.osb = k.row_osb;
    plan().Assignment(row);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& k = cases[i];
    SCOPED_TRACE(k.name);
    db::PnrSatz pnr = PersonDay("U" + std::to_string(i), 1, k.von, k.bis);
    EXPECT_EQ(Indikatoren_Pruefen(db(), &pnr, Slot("PU", "A1", k.von, k.bis), 3), 1 - k.id4);
    EXPECT_EQ(pnr.Id4, k.id4);
    EXPECT_EQ(pnr.Fnr, k.id4 == 1 ? 1541 : 0);
  }
}

TEST_P(AssignmentChecksTest, PrefixGathersTheFiguresOfTheDay) {
  const std::string before = DayPlus(kDay, -1);
  const std::string after = DayPlus(kDay, 1);
  Row("PV", before, 1320, 120);  // ends at 02:00 on the day
  Row("PV", kDay, 240, 360);
  Row("PV", kDay, 1080, 1140);
  Row("PV", after, 600, 660);
  plan().Assignment("PL1", "E1", "A1", "PV", after, 1200, 1260, "D");  // not a neighbour
  db::PnrSatz pnr = PersonDay("PV", 1, 480, 960);
  pnr.ArbMin = 999;
  booking::Prefix_IndikatorPrf(db(), &pnr, Slot("PL1", "A1", 480, 960));
  EXPECT_EQ(pnr.ArbMin, 120 + 60 + 480);  // the day's booked minutes and the slot's
  // Rows come by day and activity key; the last one before and the last
  // one after the slot are kept.
  EXPECT_EQ(pnr.VorEnde.view(), "20170102060000");
  EXPECT_EQ(pnr.NchBeginn.view(), "20170103100000");
  EXPECT_EQ(pnr.Ueberschneidung, 0);
  EXPECT_EQ(LogText(), "");
}

// A person for whom every check fails: a unit whose qualifications are not
// held, no cap, a row ending 3 hours before the slot (rest 11 hours) and a
// row overlapping it.
TEST_P(AssignmentChecksTest, OnlyTheValueOneSwitchesACheckOn) {
  Qualify("PF");
  Row("PF", kDay, 180, 300);
  Row("PF", kDay, 900, 1020);
  struct Case {
    const char* plg;
    int result;
    std::int32_t fnr;
    std::int32_t id1, id2, id3, id4, id5, id6;
  };
  const Case cases[] = {
      {"P2", 1, 7, 5, 5, 5, 5, 5, 5},  // set 3 holds 2: nothing runs
      {"PX", 0, 1541, 1, 1, 1, 1, 0, 0},
      {"ZZ", 1, 7, 5, 5, 5, 5, 5, 5},  // no such plan: nothing runs
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.plg);
    db::PnrSatz pnr = PersonDay("PF", 1, 480, 960);
    pnr.Rzk = 11;
    pnr.Fnr = 7;
    pnr.Id1 = pnr.Id2 = pnr.Id3 = pnr.Id4 = pnr.Id5 = pnr.Id6 = pnr.Id7 = pnr.Id8 = 5;
    EXPECT_EQ(Indikatoren_Pruefen(db(), &pnr, Slot(k.plg, "QX", 480, 960), 3), k.result);
    EXPECT_EQ(pnr.Fnr, k.fnr);
    EXPECT_EQ(pnr.Id1, k.id1);
    EXPECT_EQ(pnr.Id2, k.id2);
    EXPECT_EQ(pnr.Id3, k.id3);
    EXPECT_EQ(pnr.Id4, k.id4);
    EXPECT_EQ(pnr.Id5, k.id5);
    EXPECT_EQ(pnr.Id6, k.id6);
    EXPECT_EQ(pnr.Id7, 5);
    EXPECT_EQ(pnr.Id8, 5);
  }
}

TEST_P(AssignmentChecksTest, TwoFailingChecksLeaveTheLaterNumber) {
  struct Case {
    const char* name;
    const char* esa;                                          // QX: qualification fails
    std::int32_t azk;                                         // 0: cap fails
    std::vector<std::pair<std::int32_t, std::int32_t>> rows;  // of the day
    std::int32_t fnr;
    std::int32_t id1, id2, id3, id4;
  };
  // Slot 08:00-16:00 in the working time; rest 11 hours.
  const std::vector<Case> cases = {
      {"qualification and cap", "QX", 0, {}, 1521, 1, 1, 0, 0},
      {"qualification and rest", "QX", 10, {{180, 300}}, 1531, 1, 0, 1, 0},
      {"cap and overlap", "QN", 0, {{600, 700}}, 1541, 0, 1, 0, 1},
      {"qualification alone", "QX", 10, {}, 1511, 1, 0, 0, 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Qualify("K" + std::to_string(i));
    for (const auto& [szv, szb] : cases[i].rows) Row("K" + std::to_string(i), kDay, szv, szb);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& k = cases[i];
    SCOPED_TRACE(k.name);
    db::PnrSatz pnr = PersonDay("K" + std::to_string(i), 1, 480, 960);
    pnr.Azk = k.azk;
    pnr.Rzk = 11;
    EXPECT_EQ(Indikatoren_Pruefen(db(), &pnr, Slot("PX", k.esa, 480, 960), 3), 0);
    EXPECT_EQ(pnr.Fnr, k.fnr);
    EXPECT_EQ(pnr.Id1, k.id1);
    EXPECT_EQ(pnr.Id2, k.id2);
    EXPECT_EQ(pnr.Id3, k.id3);
    EXPECT_EQ(pnr.Id4, k.id4);
  }
}

KORRBUCH_ENGINE_TESTS(AssignmentChecksTest);

}  // namespace
}  // namespace korrbuch::testing
