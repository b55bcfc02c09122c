// The explanations of the booking: for each check a table of cases at its
// boundary, passing and failing, whose entry names the error number the
// check set and the figures that decided it; and on a whole batch, the
// entries written in the batch's unit of work (joined to the error rows,
// kept when the batch is put back, none on a schema without the table).
#include "booking/explanations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "booking/assignment_checks.h"
#include "booking/booking_fixture.h"
#include "db/explanations.h"
#include "support/golden.h"
#include "util/text_builder.h"
#include "util/random.h"

namespace korrbuch::testing {
namespace {

using booking::ArbZtModell_Pruefen;
using booking::Erklaerungen;
using booking::Indikatoren_Pruefen;
using booking::PruefBefund;

// Fails the test unless `text` contains every one of `parts`.
void ExpectHas(const std::string& text, std::initializer_list<std::string_view> parts) {
  // EXPECT_NE does not end the test at the first missing part, so one run reports each absent part
  // together with the text searched.
  for (std::string_view p : parts) {
    EXPECT_NE(text.find(p), std::string::npos) << "missing \"" << p << "\" in " << text;
  }
}

// The entry of check `prf` among `entries`; fails the test when there is
// not exactly one.
db::ErlSatz EntryOf(const std::vector<db::ErlSatz>& entries, std::string_view prf) {
  // Starts as an empty entry, which is what the caller gets when nothing matches. With several
  // matches the last one wins. Either way the count below fails the test without stopping it, so
  // the caller's own comparisons still run on that entry.
  db::ErlSatz found;
  int n = 0;
  for (const db::ErlSatz& e : entries) {
    if (e.ErlPrf.view() == prf) {
      found = e;
      ++n;
    }
  }
  EXPECT_EQ(n, 1) << prf;
  return found;
}

TEST(ExplanationTextTest, FormsOfTimesDaysSlotsAndVerdicts) {
  using booking::Dauer;
  using booking::Ergebnis;
  using booking::Slot;
  using booking::Tag;
  using booking::Uhrzeit;
  using booking::Zeitpunkt;
  using util::TextOf;
  // A time of day wraps at 1440 minutes in both directions: 1515 leaves 75, so 01:15, and -60
  // becomes 1380, so 23:00. A duration does not wrap and keeps its sign in front. Dates and points
  // in time of an unexpected length come back as they are, though a point in time may lack its
  // seconds. A result with error number 0 reads "bestanden".
  const struct {
    std::string got;
    const char* want;
  } cases[] = {
      {TextOf(Uhrzeit{0}), "00:00"},
      {TextOf(Uhrzeit{1320}), "22:00"},
      {TextOf(Uhrzeit{1440 + 75}), "01:15"},
      {TextOf(Uhrzeit{-60}), "23:00"},
      {TextOf(Dauer{480}), "8:00"},
      {TextOf(Dauer{331}), "5:31"},
      {TextOf(Dauer{-30}), "-0:30"},
      // Hours written digit by digit below 10,000, past that as any number.
      {TextOf(Dauer{9 * 60}), "9:00"},
      {TextOf(Dauer{10 * 60 + 5}), "10:05"},
      {TextOf(Dauer{999 * 60}), "999:00"},
      {TextOf(Dauer{9999 * 60 + 59}), "9999:59"},
      {TextOf(Dauer{10000 * 60}), "10000:00"},
      {TextOf(Dauer{-(123456 * 60 + 1)}), "-123456:01"},
      {TextOf(Tag{"20170102"}), "02.01.2017"},
      {TextOf(Tag{"2017010"}), "2017010"},
      {TextOf(Zeitpunkt{"20170102220000"}), "02.01.2017 22:00"},
      {TextOf(Zeitpunkt{"201701022200"}), "02.01.2017 22:00"},
      {TextOf(Zeitpunkt{"2017"}), "2017"},
      {TextOf(Slot{"E1", "A1"}), "E1/A1"},
      {TextOf(Ergebnis{1531, 3, 1}), "Fehler 1531, Indikator 3 = 1."},
      {TextOf(Ergebnis{0, 1, 0}), "bestanden, Indikator 1 = 0."},
      {TextOf("Schicht ", Uhrzeit{480}, '-', Uhrzeit{960}, " am ", Tag{"20170102"}),
       "Schicht 08:00-16:00 am 02.01.2017"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(ExplanationTextTest, NothingIsNotedWhenSwitchedOff) {
  // Aktivieren is not called here, so the collector stays in its initial state, and the three
  // calls below must leave the list empty even though they get default records.
  Erklaerungen erl;
  db::BdkSatz bdk;
  erl.Korrektur(bdk);
  erl.UnbekannteArt(bdk);
  erl.Pruefungen(db::PnrSatz{}, db::BssSatz{}, PruefBefund{});
  EXPECT_TRUE(erl.eintraege().empty());
}

// Plans whose switch set 3 turns on one check each (PQ qualification, PA
// daily cap, PR rest, PU overlap); units QN (nothing required), Q3 (QA,
// QB, QC; people hold QB) and QX (QD, QE, neither held on the day).
class ExplanationChecksTest : public BookingTest {
 protected:
  void SetUp() override {
    BookingTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone. Without this test the
    // code below would go on to build rows on a fixture that is not ready.
    if (HasFatalFailure()) return;
    BuildDay();
    // The position of the single 1 among the six switches picks the check: first qualification,
    // second daily cap, third rest, fourth overlap. With one switch on per plan, a case sees the
    // entry of its own check without errors from the others.
    plan()
        .Plan("PQ", "001", {}, {}, {1, 0, 0, 0, 0, 0})
        .Plan("PA", "001", {}, {}, {0, 1, 0, 0, 0, 0})
        .Plan("PR", "001", {}, {}, {0, 0, 1, 0, 0, 0})
        .Plan("PU", "001", {}, {}, {0, 0, 0, 1, 0, 0})
        .RequiredQualification("Q3", "QA")
        .RequiredQualification("Q3", "QB")
        .RequiredQualification("Q3", "QC")
        .RequiredQualification("QX", "QD")
        .RequiredQualification("QX", "QE");
    ASSERT_EQ(plan().status().code(), 0);
  }

  // The rows go into plan PL1, while the slots under test belong to PA, PR or PU. The checks
  // therefore have to find a person's other assignments across plans.
  void Row(const std::string& pnr, std::string_view day, std::int32_t szv, std::int32_t szb) {
    plan().Assignment("PL1", "E1", "A1", pnr, day, szv, szb);
  }

  // Runs the checks of a booking into `bss` as the person routines do and
  // returns the entries they explain.
  std::vector<db::ErlSatz> Explain(db::PnrSatz* pnr, const db::BssSatz& bss) {
    Erklaerungen erl;
    erl.Aktivieren(true);
    PruefBefund befund;
    // Kind 3 is checked against the times in the person's own record (AltVon, AltBis), the other
    // kinds against those of the slot. The same choice has to be made here as in the booking, or
    // the coverage entry would describe another slot.
    const bool by_person = pnr->Awp == 3;
    ArbZtModell_Pruefen(db(), pnr, by_person ? pnr->AltVon : bss.BssVon,
                        by_person ? pnr->AltBis : bss.BssBis, &befund);
    // Both checks add to the same findings, and Pruefungen reads them together with the person's
    // record. It has to come last, because the error number and indicators it explains are set by
    // these two calls.
    Indikatoren_Pruefen(db(), pnr, bss, 3, &befund);
    erl.Pruefungen(*pnr, bss, befund);
    // Appends across calls, so a test that loops over its cases ends with one text holding all
    // their entries in case order. Reordering a case table therefore changes the golden file.
    for (const db::ErlSatz& e : erl.eintraege()) golden_ += EntryText(e);
    return erl.eintraege();
  }

  // Every entry the cases of a test explained, in order: the whole
  // sentences and JSON, pinned in tests/golden.
  std::string golden_;
};

TEST_P(ExplanationChecksTest, CoverageNamesClassAndMinutes) {
  struct Case {
    const char* name;
    std::int32_t ztv, ztb;  // the working window; the slot is 08:00-16:00
    std::int32_t klasse, fnr, minutes;
    const char* covered;
  };
  // The minutes are the part of the slot inside the window: 540 to 900 gives 360, and 240 to 720
  // gives 720 - 480 = 240. Half of the 480 slot minutes still counts as covered, with error 1501
  // for the partial cover. At 239 the slot counts as not covered and the entry carries no error,
  // just as when the window merely touches the slot's end at 960.
  const Case cases[] = {
      {"equal", 480, 960, 1, 0, 480, "\"covered\":true"},
      {"inside", 540, 900, 2, 1501, 360, "\"covered\":true"},
      {"ends early, half the slot", 240, 720, 8, 1501, 240, "\"covered\":true"},
      {"ends early, less than half", 240, 719, 8, 0, 239, "\"covered\":false"},
      {"slot inside the window", 360, 1080, 5, 0, 480, "\"covered\":true"},
      {"starts at the slot's end", 960, 1320, 0, 0, 0, "\"covered\":false"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    db::PnrSatz pnr = PersonDay("P2", 2, k.ztv, k.ztb);  // kind 2: no substitutes
    const auto entries = Explain(&pnr, Slot("PL1", "A1", 480, 960));
    const db::ErlSatz e = EntryOf(entries, booking::kPrfAbdeckung);
    // Compared with the person's record as well as with the table, so an entry cannot name a
    // different error from the one the check left behind.
    EXPECT_EQ(e.ErlFnr, pnr.Fnr);
    EXPECT_EQ(e.ErlFnr, k.fnr);
    ExpectHas(e.ErlJsn, {"\"class\":" + std::to_string(k.klasse),
                         "\"minutes_covered\":" + std::to_string(k.minutes), k.covered,
                         "\"slot\":{\"from\":480,\"to\":960}",
                         "\"window\":{\"from\":" + std::to_string(k.ztv) + ",\"to\":" +
                             std::to_string(k.ztb) + "}",
                         "\"model\":\"M1\"", "\"model_source\":\"own\""});
    ExpectHas(e.ErlTxt, {"Schicht 08:00-16:00", "Klasse " + std::to_string(k.klasse)});
    if (k.fnr != 0) ExpectHas(e.ErlTxt, {"Fehler 1501"});
    // The plan PL1 switches no check on.
    EXPECT_EQ(entries.size(), 1u);
  }
  ExpectGolden("explanations/coverage.txt", golden_);
}

TEST_P(ExplanationChecksTest, CoverageNamesTheSubstituteModelThatDecided) {
  // The own model MA runs from 1000 to 1200 and shares no minute with the slot 480 to 960. Its
  // substitute MB runs from 540 to 960 and covers 960 - 540 = 420 of the 480 minutes, so MB
  // decides the class and the error for partial cover.
  plan()
      .Person("PS", "E1", "A1", "20160101", 1, 1)
      .WorkingTime("PS", kDay, "MA", "KST1", "G1")
      .Model("MA", "20160101", 1000, 1200, 0, 0)
      .Model("MB", "20160101", 540, 960, 0, 0)
      .Substitute("G1", "MA", "MB");
  ASSERT_EQ(plan().status().code(), 0);
  // Kind 1 is needed here: the coverage test above uses kind 2 so that substitutes stay out of it.
  db::PnrSatz pnr = PersonDay("PS", 1, 1000, 1200);
  // The substitute row is stored for group G1 and model MA, so the record has to carry MA for MB
  // to be found.
  pnr.Azt = "MA";
  const db::ErlSatz e =
      EntryOf(Explain(&pnr, Slot("PL1", "A1", 480, 960)), booking::kPrfAbdeckung);
  EXPECT_EQ(e.ErlFnr, 1501);
  ExpectHas(e.ErlJsn, {"\"model\":\"MB\"", "\"model_source\":\"substitute\"",
                       "\"own_model\":\"MA\"", "\"class\":4", "\"minutes_covered\":420"});
  ExpectHas(e.ErlTxt, {"Modell MB, Ersatzmodell", "Fehler 1501"});
  ExpectGolden("explanations/coverage_substitute.txt", golden_);
}

TEST_P(ExplanationChecksTest, QualificationNamesRequiredHeldAndMissing) {
  // The checked day is 2 January 2017. QB has no end and is held, QD ended the day before, and QE
  // starts the day after. The last two test both ends of the validity period, leaving QB as the
  // one qualification P2 holds that day.
  plan()
      .Qualification("P2", "QB", "20160101")
      .Qualification("P2", "QD", "20160101", "20170101")
      .Qualification("P2", "QE", "20170103");
  ASSERT_EQ(plan().status().code(), 0);
  struct Case {
    const char* esa;
    std::int32_t fnr;
    std::vector<std::string_view> figures;
  };
  // One held qualification is enough. For Q3 the search passes QA, finds QB and stops, so the
  // entry lists QA and QB as required, QA as missing, and does not mention QC. For QX nothing is
  // found, so both are listed as missing and error 1511 is set.
  const Case cases[] = {
      {"QN", 0, {"\"required\":[]", "\"held\":null", "\"missing\":[]"}},
      {"Q3", 0, {"\"required\":[\"QA\",\"QB\"]", "\"held\":\"QB\"", "\"missing\":[\"QA\"]"}},
      {"QX", 1511, {"\"required\":[\"QD\",\"QE\"]", "\"held\":null",
                    "\"missing\":[\"QD\",\"QE\"]", "\"day\":\"20170102\""}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.esa);
    db::PnrSatz pnr = PersonDay("P2", 1, 480, 960);
    const db::ErlSatz e =
        EntryOf(Explain(&pnr, Slot("PQ", k.esa, 480, 960)), booking::kPrfQualifikation);
    EXPECT_EQ(e.ErlFnr, k.fnr);
    EXPECT_EQ(pnr.Fnr, k.fnr);
    EXPECT_EQ(e.ErlInd, 1);
    // The entry's indicator value must equal the one the check stored in the record; the next
    // comparison then ties that value to the error, 0 for passed and 1 for failed.
    EXPECT_EQ(e.ErlIwt, pnr.Id1);
    EXPECT_EQ(e.ErlIwt, k.fnr == 0 ? 0 : 1);
    for (std::string_view f : k.figures) ExpectHas(e.ErlJsn, {f});
    if (k.fnr != 0) ExpectHas(e.ErlTxt, {"QD, QE", "keine davon", "Fehler 1511"});
  }
  ExpectGolden("explanations/qualification.txt", golden_);
}

TEST_P(ExplanationChecksTest, DailyCapNamesMinutesRecountAndCap) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::int32_t, std::int32_t>> rows;
    std::int32_t von, bis;
    std::int32_t fnr;
    std::vector<std::string_view> figures;
  };
  // The rows 480-720 and 600-780 add up to 240 + 180 = 420 minutes. With 60 more the sum is 480,
  // which is not above the cap, so no recount is made. With 61 it is 481, and the recount merges
  // the overlap: 480-780 is 300, plus 61 gives 361, which passes. The single row 360-780 has no
  // overlap to merge, so the recount stays at 481 and error 1521 follows.
  const std::vector<Case> cases = {
      {"at the cap: no recount", {{480, 720}, {600, 780}}, 840, 900, 0,
       {"\"booked_minutes\":420", "\"slot_minutes\":60", "\"minutes\":480",
        "\"recount\":false", "\"cap_minutes\":480"}},
      {"one minute over, overlapping rows recount below", {{480, 720}, {600, 780}}, 840, 901, 0,
       {"\"minutes\":481", "\"recount\":true", "\"net_minutes\":361", "\"cap_minutes\":480"}},
      {"one minute over, recounted 481", {{360, 780}}, 840, 901, 1521,
       {"\"booked_minutes\":420", "\"slot_minutes\":61", "\"minutes\":481", "\"recount\":true",
        "\"net_minutes\":481", "\"cap_minutes\":480"}},
  };
  // Each case has a person of its own, C0, C1 and so on, so the minutes booked for one case do not
  // count towards another.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (const auto& [szv, szb] : cases[i].rows) Row("C" + std::to_string(i), kDay, szv, szb);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& k = cases[i];
    SCOPED_TRACE(k.name);
    db::PnrSatz pnr = PersonDay("C" + std::to_string(i), 1, k.von, k.bis);
    // The cap is held in hours, and the check compares in minutes: 8 * 60 = 480.
    pnr.Azk = 8;
    const db::ErlSatz e =
        EntryOf(Explain(&pnr, Slot("PA", "A1", k.von, k.bis)), booking::kPrfArbeitszeit);
    EXPECT_EQ(e.ErlFnr, k.fnr);
    EXPECT_EQ(pnr.Id2, k.fnr == 0 ? 0 : 1);
    EXPECT_EQ(e.ErlIwt, pnr.Id2);
    for (std::string_view f : k.figures) ExpectHas(e.ErlJsn, {f});
    ExpectHas(e.ErlTxt, {"Hoechstgrenze 480 Minuten"});
  }
  ExpectGolden("explanations/daily_cap.txt", golden_);
}

TEST_P(ExplanationChecksTest, RestNamesNeighbourGapRuleAndRest) {
  const std::string before = DayPlus(kDay, -1);
  const std::string after = DayPlus(kDay, 1);
  // awp selects the rule: 1 gives the strict one, 2 the lenient one. Gaps run across midnight: an
  // end at 1320 and a start at 360 the next day give 120 + 360 = 480 minutes. An end at 1140 gives
  // exactly 660 and passes, 1141 gives 659 and fails. On the same day, 1080 - 749 = 331 fails
  // under the lenient rule, while 1080 - 750 = 330 passes. In the last case the neighbour lies
  // after the slot: 1440 - 1380 + 240 = 300.
  struct Case {
    const char* name;
    std::int32_t awp;
    std::int32_t von, bis;
    std::string row_day;
    std::int32_t row_von, row_bis;
    std::int32_t fnr;
    std::vector<std::string> figures;
    std::vector<std::string> text;
  };
  // Rest 11 hours (660 minutes); the lenient rule fails only above 330.
  const std::vector<Case> cases = {
      {"strict: previous end 22:00, this start 06:00", 1, 360, 840, before, 840, 1320, 1531,
       {"\"rule\":\"strict\"", "\"rest_minutes\":660", "\"end\":\"20170101220000\"",
        "\"this_start\":\"20170102060000\"", "\"gap_minutes\":480", "\"fails\":true"},
       {"endet 01.01.2017 22:00", "beginnt 02.01.2017 06:00", "8:00 Stunden Ruhezeit von "
        "verlangten 11:00", "strenge Regel", "Fehler 1531"}},
      {"strict: exactly 11 h", 1, 360, 840, before, 780, 1140, 0,
       {"\"gap_minutes\":660", "\"fails\":false"}, {"bestanden"}},
      {"strict: 10:59", 1, 360, 840, before, 780, 1141, 1531,
       {"\"gap_minutes\":659", "\"fails\":true"}, {"10:59 Stunden"}},
      {"lenient: 331 minutes", 2, 1080, 1380, kDay, 540, 749, 1531,
       {"\"rule\":\"lenient\"", "\"gap_minutes\":331", "\"fails\":true"},
       {"milde Regel: zu kurz nur ueber 5:30"}},
      {"lenient: 330 minutes", 2, 1080, 1380, kDay, 540, 750, 0,
       {"\"gap_minutes\":330", "\"fails\":false"}, {"bestanden"}},
      {"strict: next start 5 h after the end", 1, 1080, 1380, after, 240, 480, 1531,
       {"\"previous\":null", "\"this_end\":\"20170102230000\"",
        "\"start\":\"20170103040000\"", "\"gap_minutes\":300"},
       {"naechster Einsatz E1/A1 beginnt 03.01.2017 04:00"}},
  };
  // The neighbouring assignments must be in the database before the checks run, since the gap is
  // measured against stored rows. The person's number carries the case index, which keeps the
  // neighbours of different cases apart.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Row("R" + std::to_string(i), cases[i].row_day, cases[i].row_von, cases[i].row_bis);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& k = cases[i];
    SCOPED_TRACE(k.name);
    db::PnrSatz pnr = PersonDay("R" + std::to_string(i), k.awp, k.von, k.bis);
    // Rest in hours; it appears as 660 in the JSON and as 11:00 in the sentence.
    pnr.Rzk = 11;
    const db::ErlSatz e =
        EntryOf(Explain(&pnr, Slot("PR", "A1", k.von, k.bis)), booking::kPrfRuhezeit);
    EXPECT_EQ(e.ErlFnr, k.fnr);
    EXPECT_EQ(pnr.Id3, k.fnr == 0 ? 0 : 1);
    EXPECT_EQ(e.ErlInd, 3);
    EXPECT_EQ(e.ErlIwt, pnr.Id3);
    for (const std::string& f : k.figures) ExpectHas(e.ErlJsn, {f});
    for (const std::string& t : k.text) ExpectHas(e.ErlTxt, {t});
  }
  ExpectGolden("explanations/rest.txt", golden_);
}

TEST_P(ExplanationChecksTest, OverlapNamesTheRowItOverlaps) {
  struct Case {
    const char* name;
    std::int32_t von, bis;
    std::int32_t row_von, row_bis;
    std::int32_t fnr;
  };
  // The end of an assignment is not part of it. A slot from 959 shares one minute with a row
  // ending at 960 and fails, while a slot from 960 shares none and passes.
  const Case cases[] = {
      {"one minute of overlap", 959, 1200, 480, 960, 1541},
      {"row ends where the slot starts", 960, 1200, 480, 960, 0},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    Row("U" + std::to_string(i), kDay, cases[i].row_von, cases[i].row_bis);
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& k = cases[i];
    SCOPED_TRACE(k.name);
    db::PnrSatz pnr = PersonDay("U" + std::to_string(i), 1, k.von, k.bis);
    const db::ErlSatz e =
        EntryOf(Explain(&pnr, Slot("PU", "A1", k.von, k.bis)), booking::kPrfUeberschneidung);
    EXPECT_EQ(e.ErlFnr, k.fnr);
    EXPECT_EQ(pnr.Id4, k.fnr == 0 ? 0 : 1);
    // A failing entry lists the overlapped row with its place, its minutes and its full points in
    // time. A passing one still carries the list, but empty, so a reader of the JSON finds the
    // field in both cases.
    if (k.fnr != 0) {
      ExpectHas(e.ErlJsn, {"\"overlaps\":[{\"eso\":\"E1\",\"esa\":\"A1\",\"szv\":480",
                           "\"from\":480,\"to\":960", "\"start\":\"20170102080000\"",
                           "\"end\":\"20170102160000\""});
      ExpectHas(e.ErlTxt, {"ueberschneidet den Einsatz E1/A1 02.01.2017 08:00 bis "
                           "02.01.2017 16:00", "Fehler 1541"});
    } else {
      ExpectHas(e.ErlJsn, {"\"overlaps\":[]"});
    }
  }
  ExpectGolden("explanations/overlap.txt", golden_);
}

// TEST_P bodies run only for a suite that has been instantiated, so a new parameterised fixture
// needs a line like this too.
KORRBUCH_ENGINE_TESTS(ExplanationChecksTest);

// Whole batches: what the run writes into Kbr901Erl.
class ExplanationRunTest : public BookingTest {
 protected:
  void SetUp() override {
    BookingTest::SetUp();
    if (HasFatalFailure()) return;
    BuildDay();
    // Plan PL1 with the rest check switched on in set 3.
    Exec("update Rzb701Plg set PlgRu3=1 where PlgPlg='PL1'");
    // The numbers drawn for new rows (BdpRnd) as in every run of the test.
    util::Random_Seed(1);
  }

  // No row is a valid answer and gives an empty list; another error fails the test. Reads just the
  // entries of the booking kind for this batch key.
  std::vector<db::ErlSatz> Entries(std::string_view key) {
    std::vector<db::ErlSatz> e;
    const db::Status s = db::Erl_Read(db(), key, db::kErlArtBuchung, &e);
    EXPECT_TRUE(s.ok() || s.no_row()) << s.code();
    return e;
  }
};

TEST_P(ExplanationRunTest, RestFailureIsExplainedAndJoinedToItsErrorRow) {
  // P2 worked until 22:00 the day before; a create into A1 at 06:00 ...
  // the slots of the plan start at 08:00: 10 h of rest.
  plan().Assignment("PL1", "E1", "A1", "P2", DayPlus(kDay, -1), 840, 1320);
  // The previous end at 22:00 leaves 120 minutes of that day, plus 480 up to 08:00, so the gap is
  // 600 minutes against the 660 required.
  plan().Correction(Corr("K1", 1, 2, "P2", "A1", 480)).ControlRecord("K1", "20170102080000");
  ASSERT_EQ(plan().status().code(), 0);
  RunBatch("K1");
  const std::vector<db::ErlSatz> entries = Entries("K1");
  const db::ErlSatz e = EntryOf(entries, booking::kPrfRuhezeit);
  EXPECT_EQ(e.ErlFnr, 1531);
  EXPECT_EQ(e.ErlLfd, 1);
  EXPECT_EQ(e.ErlPnr, "P2");
  EXPECT_EQ(e.ErlBdt, kDay);
  EXPECT_EQ(e.ErlEsa, "A1");
  EXPECT_EQ(e.ErlSzv, 480);
  ExpectHas(e.ErlJsn, {"\"gap_minutes\":600", "\"rest_minutes\":660"});
  ExpectHas(e.ErlTxt, {"endet 01.01.2017 22:00", "beginnt 02.01.2017 08:00",
                       "10:00 Stunden Ruhezeit von verlangten 11:00"});
  // The booking wrote one error row 1531 for it, and the entry names it.
  ASSERT_EQ(ErrorRows(1531), 1);
  EXPECT_EQ(e.ErlErr, 1);
  // Joins on batch, error row number, error number, person and day together, so a right row number
  // alone is not enough: the entry and its error row must agree on what failed and for whom.
  EXPECT_EQ(QueryInt("select count(*)  from Rzb746Err e, Kbr901Erl x where e.ErrJbk=x.ErlKey "
                     "and e.ErrLfn=x.ErlErr and e.ErrFnr=x.ErlFnr and e.ErrPnr=x.ErlPnr and "
                     "e.ErrBdt=x.ErlBdt and x.ErlKey='K1'"),
            1);
  // The coverage entry of the same booking: 08:00-16:00 in 08:00-16:00.
  EXPECT_EQ(EntryOf(entries, booking::kPrfAbdeckung).ErlFnr, 0);
  // Joins to the correction row.
  EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk k, Kbr901Erl x where k.BdkKey=x.ErlKey "
                     "and k.BdkLfd=x.ErlLfd and x.ErlKey='K1'"),
            2);
  ExpectGolden("explanations/run_rest_failure.txt", TablesText(db()));
}

TEST_P(ExplanationRunTest, PutBackBatchKeepsItsExplanations) {
  // A create that books, then one for a slot without summary row (1401).
  plan()
      .Correction(Corr("K2", 1, 2, "P2", "A2", 480))
      .Correction(Corr("K2", 2, 2, "P2", "A9", 480))
      .ControlRecord("K2", "20170102080000");
  ASSERT_EQ(plan().status().code(), 0);
  // The second correction fails, which also undoes the first one's booking. The entries read below
  // must outlast that undoing.
  RunBatch("K2");
  const std::vector<db::ErlSatz> entries = Entries("K2");
  const db::ErlSatz missing = EntryOf(entries, booking::kPrfBedarf);
  EXPECT_EQ(missing.ErlFnr, 1401);
  EXPECT_EQ(missing.ErlLfd, 2);
  ExpectHas(missing.ErlJsn, {"\"esa\":\"A9\"", "\"szv\":480", "\"day\":\"20170102\""});
  const db::ErlSatz back = EntryOf(entries, booking::kPrfZurueck);
  // The put-back concerns the batch as a whole, so its entry carries the reserved number in place
  // of a correction's. Its error number repeats the one that caused the put-back.
  EXPECT_EQ(back.ErlLfd, db::kErlLfdBatch);
  EXPECT_EQ(back.ErlFnr, 1401);
  ExpectHas(back.ErlJsn, {"\"not_booked\":[{\"lfd\":2,\"kind\":2", "\"fnr\":1401",
                          "\"restored\":{\"pnr\":\"P2\""});
  ExpectHas(back.ErlTxt, {"zurueckgesetzt", "Korrektur 2"});
  // The first correction's checks stay explained too.
  EXPECT_EQ(EntryOf(entries, booking::kPrfRuhezeit).ErlLfd, 1);
  // Numbered in the order written.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Numbers start at 1 and have no gaps over the whole batch, across both corrections and the
    // put-back entry, and the read returns them in that order.
    EXPECT_EQ(entries[i].ErlNr, static_cast<std::int32_t>(i + 1));
  }
  ExpectGolden("explanations/run_put_back.txt", TablesText(db()));
}

TEST_P(ExplanationRunTest, ARunAgainReplacesTheEntriesOfTheEarlierRun) {
  plan().Correction(Corr("K3", 1, 2, "P2", "A9", 480)).ControlRecord("K3", "20170102080000");
  ASSERT_EQ(plan().status().code(), 0);
  RunBatch("K3");
  EXPECT_EQ(EntryOf(Entries("K3"), booking::kPrfBedarf).ErlFnr, 1401);
  // The put-back wrote the correction back with kind 0: run again, it is of
  // a kind no booking knows, and only that run's entries are left.
  RunBatch("K3");
  const std::vector<db::ErlSatz> again = Entries("K3");
  // The size shows that the 1401 entry of the first run is gone. The two calls after it drop their
  // result and serve for their check that exactly one such entry exists.
  EXPECT_EQ(again.size(), 2u);
  EntryOf(again, booking::kPrfKorrekturart);
  EntryOf(again, booking::kPrfZurueck);
  ExpectGolden("explanations/run_again.txt", TablesText(db()));
}

TEST_P(ExplanationRunTest, DeleteOfAnOriginRowIsExplained) {
  // Moving P1 from A1 to A2 leaves a row with status O at A1 that is linked to the new place. This
  // batch has to run before K5 is booked, because that row is what K5 tries to delete.
  plan().Correction(Move("K4", 1, "P1", "A1", 480, "A2", 480)).ControlRecord("K4", "20170102080000");
  ASSERT_EQ(plan().status().code(), 0);
  RunBatch("K4");
  CorrectionRow del = Corr("K5", 1, 4, "P1", "A1", 480);
  del.akt = 9999;
  plan().Correction(del).ControlRecord("K5", "20170102090000");
  ASSERT_EQ(plan().status().code(), 0);
  RunBatch("K5");
  const db::ErlSatz e = EntryOf(Entries("K5"), booking::kPrfUrsprung);
  // The delete is refused with 1588, and the entry shows both reasons: the row's status and the
  // place in A2 it is linked to.
  EXPECT_EQ(e.ErlFnr, 1588);
  EXPECT_EQ(e.ErlErr, 1);
  ExpectHas(e.ErlJsn, {"\"status\":\"O\"", "\"linked\":{\"eso\":\"E1\",\"esa\":\"A2\""});
  ExpectGolden("explanations/run_origin_row.txt", TablesText(db()));
}

TEST_P(ExplanationRunTest, ASchemaWithoutTheTableBooksAsBefore) {
  // Dropped after the fixture has built its schema and before the batch runs, so the booking
  // itself has to cope with the table being absent.
  Exec("drop table Kbr901Erl");
  plan().Correction(Corr("K6", 1, 2, "P2", "A9", 480)).ControlRecord("K6", "20170102080000");
  ASSERT_EQ(plan().status().code(), 0);
  RunBatch("K6");
  // The absent table must not surface as a failed Erl_ call in the log. The correction must also
  // still be there after the run, as the booking's outcome may not depend on the explanations.
  EXPECT_EQ(LogText().find("Erl_"), std::string::npos) << LogText();
  EXPECT_EQ(CorrectionRows("K6").size(), 1u);
  ExpectGolden("explanations/run_without_table.txt", TablesText(db()));
}

KORRBUCH_ENGINE_TESTS(ExplanationRunTest);

}  // namespace
}  // namespace korrbuch::testing
