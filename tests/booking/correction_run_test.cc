// The correction-period run on a real plan.
#include "booking/correction_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstddef>
#include <functional>
#include <regex>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "booking/booking_fixture.h"
#include "db/plan_backup.h"
#include "db/session_stats.h"
#include "db/unit/unit_of_work.h"
#include "frame/batch_booking.h"
#include "support/access_paths.h"
#include "util/log_file.h"

namespace korrbuch::testing {
namespace {

using Rows = std::vector<std::string>;

// Field positions in a row of CorrectionRows().
constexpr std::size_t kBdkFnrField = 29;
constexpr std::size_t kBdkStaField = 30;
constexpr std::size_t kBdkId1Field = 35;

class CorrectionRunTest : public BookingTest {
 protected:
  // Brings the three summary rows in line with the plan.
  void RecomputeDay() {
    Recompute("A1", 480);
    Recompute("A2", 480);
    Recompute("A3", 600);
  }
  // Saves the rows of `pnr` on kDay under `key` as a run of that batch
  // does, for a backup that an earlier run left behind.
  void SaveUnder(std::string_view key, std::string_view pnr) {
    db::BdkSatz k;
    k.BdkKey = key;
    k.BdkPnr = pnr;
    k.BdkZvo = kDay;
    k.BdkZbi = kDay;
    ASSERT_EQ(db::Bdp_SavePlandaten(db(), k).code(), 0) << db().last_error();
  }
};

// `row` (a row of CorrectionRows) with field `index` replaced by `value`.
std::string WithField(const std::string& row, std::size_t index, const std::string& value) {
  std::size_t begin = 0;
  for (std::size_t i = 0; i < index; ++i) begin = row.find('|', begin) + 1;
  std::size_t end = row.find('|', begin);
  if (end == std::string::npos) end = row.size();
  return row.substr(0, begin) + value + row.substr(end);
}

// A correction row as the write-back of a restore leaves it: state 0, the
// error number and indicators of the booking, every other column as read.
std::string WrittenBack(const std::string& row, std::int32_t fnr,
                        const std::array<std::int32_t, 8>& ids = {}) {
  std::string r = WithField(WithField(row, kBdkStaField, "0"), kBdkFnrField, std::to_string(fnr));
  for (std::size_t i = 0; i < ids.size(); ++i) {
    r = WithField(r, kBdkId1Field + i, std::to_string(ids[i]));
  }
  return r;
}

TEST_P(CorrectionRunTest, MovesAnOrdinaryRowAndRecomputesBothSlots) {
  BuildDay();
  plan().Correction(Move("K1", 1, "P1", "A1", 480, "A2", 480)).ControlRecord("K1", "20170102080000");
  const Rows corrections_before = CorrectionRows("K1");
  RunBatch("K1");

  db::BdpSatz o;
  ASSERT_EQ(ReadRow("P1", "A1", 480, 9999, &o).code(), 0) << LogText();
  EXPECT_EQ(o.BdpSts, "O");
  EXPECT_EQ(o.BdpOsa, "A2");
  db::BdpSatz m;
  ASSERT_EQ(ReadRow("P1", "A2", 480, 480, &m).code(), 0) << LogText();
  EXPECT_EQ(m.BdpSts, "M");
  EXPECT_EQ(m.BdpOsa, "A1");
  EXPECT_EQ(m.BdpErf, "TESTER");
  EXPECT_EQ(m.BdpAzt, 480);
  EXPECT_EQ(m.BdpPau, 30);
  EXPECT_DOUBLE_EQ(m.BdpKos, 240.0);
  EXPECT_EQ(Summary("A1", 480).BsmIst, 0);
  EXPECT_EQ(Summary("A2", 480).BsmIst, 1);
  EXPECT_EQ(Summary("A2", 480).BsmKor, 1);
  EXPECT_EQ(QueryInt("select count(*) from Rzb730Bdt"), 0);
  // Every correction booked: the corrections keep their state as read.
  EXPECT_EQ(CorrectionRows("K1"), corrections_before);
  EXPECT_EQ(LogText(), "");
}

TEST_P(CorrectionRunTest, ASecondCorrectionThatFailsRestoresThePeriodAfterTheThird) {
  BuildDay();
  // 1 moves P1 to A2, 2 creates P1 in a slot without summary row (1401),
  // 3 creates P1 in A3: booked, then everything of P1 is put back.
  plan()
      .Correction(Move("K1", 1, "P1", "A1", 480, "A2", 480))
      .Correction(Corr("K1", 2, 2, "P1", "A9", 480))
      .Correction(Corr("K1", 3, 2, "P1", "A3", 600))
      .ControlRecord("K1", "20170102080000");
  RecomputeDay();
  const Rows plan_before = PlanRows("P1");
  const Rows summaries_before = SummaryRows();
  const Rows corrections_before = CorrectionRows("K1");
  ASSERT_EQ(corrections_before.size(), 3u);
  RunBatch("K1");

  // The person's period is back column by column, the summaries agree with
  // it, and every correction is there again as read, with its outcome.
  EXPECT_EQ(PlanRows("P1"), plan_before);
  EXPECT_EQ(SummaryRows(), summaries_before);
  EXPECT_EQ(CorrectionRows("K1"), (Rows{WrittenBack(corrections_before[0], 0),
                                        WrittenBack(corrections_before[1], 1401),
                                        WrittenBack(corrections_before[2], 0)}));
  // The third was booked: P1's working time covers A3 only in part.
  EXPECT_EQ(ErrorRows(1501, "A3"), 1);
  db::BdpSatz row;
  ASSERT_EQ(ReadRow("P1", "A1", 480, 480, &row).code(), 0) << LogText();
  EXPECT_EQ(row.BdpSts, " ");
  EXPECT_EQ(RowsOf("P1"), 1);
  EXPECT_EQ(Summary("A1", 480).BsmIst, 1);
  EXPECT_EQ(Summary("A2", 480).BsmIst, 0);
  EXPECT_EQ(Summary("A3", 600).BsmIst, 0);
  EXPECT_EQ(QueryInt("select count(*) from Rzb730Bdt"), 0);
  // The corrections are written back with state 0 and their error numbers.
  EXPECT_EQ(QueryInt("select BdkFnr from Rzb735Bdk where BdkKey='K1' and BdkLfd=2"), 1401);
  EXPECT_EQ(QueryInt("select count(*) from Rzb735Bdk where BdkKey='K1' and BdkLfd<999 and "
                     "BdkSta=0"),
            3);
  EXPECT_EQ(LogText().find("Bdk_PKeyUpd"), std::string::npos) << LogText();
}

// Three corrections that share slots: 1 moves P1 from A1 to A2, 2 deletes
// the origin row left in A1 (1588, not booked), 3 moves P1 on from A2 to
// A3 (booked: its row, covered only in part by P1's working time, writes
// an error row). Then P1's day is put back as it was, the summaries agree
// with it, and each correction is there again with its outcome, although
// the clean-up of a slot removes every correction that names the slot.
TEST_P(CorrectionRunTest, ASecondOfThreeThatFailsLeavesTheSavedPeriodAsItWas) {
  BuildDay();
  CorrectionRow first = Move("K1", 1, "P1", "A1", 480, "A2", 480);
  first.dat = "20170102071500";
  first.txt = "nach A2";
  CorrectionRow second = Corr("K1", 2, 4, "P1", "A1", 480);
  second.akt = 9999;
  second.ids = {1, 0, 1, 0, 0, 0, 0, 2};
  second.rnd = 17;
  CorrectionRow third = Move("K1", 3, "P1", "A2", 480, "A3", 600);
  third.dat = "20170102071600";
  third.zbi = DayPlus(kDay, 1);
  plan()
      .Correction(first)
      .Correction(second)
      .Correction(third)
      .ControlRecord("K1", "20170102080000");
  RecomputeDay();
  const Rows plan_before = PlanRows("P1");
  const Rows summaries_before = SummaryRows();
  const Rows corrections_before = CorrectionRows("K1");
  ASSERT_EQ(corrections_before.size(), 3u);

  RunBatch("K1");

  EXPECT_EQ(ErrorRows(1588, "A1"), 1);
  EXPECT_EQ(ErrorRows(1501, "A3"), 1) << "the third correction was booked";
  EXPECT_EQ(PlanRows("P1"), plan_before);
  EXPECT_EQ(SummaryRows(), summaries_before);
  EXPECT_EQ(CorrectionRows("K1"),
            (Rows{WrittenBack(corrections_before[0], 0),
                  WrittenBack(corrections_before[1], 1588, second.ids),
                  WrittenBack(corrections_before[2], 0)}));
  EXPECT_EQ(QueryInt("select count(*) from Rzb730Bdt"), 0);
  EXPECT_EQ(LogText(), "");
}

// A create that is not booked (the plan refuses the new row) leaves the
// person's error number and indicators in its correction, which the
// restore writes back with every other column as read.
TEST_P(CorrectionRunTest, ACorrectionNotBookedIsWrittenBackWithItsIndicators) {
  BuildDay();
  Exec("update Rzb701Plg  set PlgMe3=1 where PlgPlg='PL1'");  // overlap check on
  CorrectionRow create = Corr("K1", 1, 2, "P1", "A3", 600);
  create.dat = "20170102071500";
  create.txt = "Spaetdienst";
  create.fnr = 5;
  plan().Correction(create).ControlRecord("K1", "20170102080000");
  Refuse("Rzb730Bdp", "insert", "NEW.BdpEsa='A3'");
  const Rows corrections_before = CorrectionRows("K1");

  RunBatch("K1");

  // P1 holds A1 at the time of A3: overlap (1541, indicator 4).
  EXPECT_EQ(CorrectionRows("K1"),
            (Rows{WrittenBack(corrections_before[0], 1541, {0, 0, 0, 1, 0, 0, 0, 0})}));
  EXPECT_EQ(Brief("P1"), (Rows{"A1/480/480/ /-"}));
  EXPECT_NE(LogText().find("-Fehler: AddBesetzung()->Bdp_Insert() RC: -"), std::string::npos)
      << LogText();
  EXPECT_EQ(LogText().find("Bdk_PKeyUpd"), std::string::npos) << LogText();
}

// A correction of a kind no booking knows (anything but create, change and
// delete) stops the batch: the period is put back, the correction written
// back as it was read, and the log names the kind and the correction. A
// proposal row (kind 9) stops it the same way, as intended, without a line.
TEST_P(CorrectionRunTest, ACorrectionOfAnUnknownKindPutsTheBatchBackAndIsLogged) {
  BuildDay();
  for (const std::int32_t kind : {0, 1, 5, 9, -1, 1000}) {
    SCOPED_TRACE(kind);
    ResetDay();
    plan()
        .Correction(Corr("K1", 1, 2, "P2", "A2", 480))
        .Correction(Corr("K1", 2, kind, "P2", "A3", 600))
        .ControlRecord("K1", "20170102080000");
    const Rows corrections_before = CorrectionRows("K1");
    const std::size_t log_from = LogText().size();

    RunBatch("K1");

    EXPECT_EQ(RowsOf("P2"), 0);
    EXPECT_EQ(CorrectionRows("K1"), (Rows{WrittenBack(corrections_before[0], 0),
                                          WrittenBack(corrections_before[1], 0)}));
    const std::size_t line =
        LogText().find("  -Fehler: Korrektur_Buchen() Korrekturart " + std::to_string(kind) +
                           " unbekannt! ESO: E1 ESA: A3 PNR: P2 DAT: 20170102 VON: 600.\n",
                       log_from);
    if (kind == 9) {
      EXPECT_EQ(LogText().find("Korrektur_Buchen()", log_from), std::string::npos)
          << LogText().substr(log_from);
    } else {
      EXPECT_NE(line, std::string::npos) << LogText().substr(log_from);
    }
  }
}

// A planner's texts in a log line (here the person and the unit of a
// correction of an unknown kind) cannot forge a line: a line break in them
// is written escaped, and the run adds one line.
TEST_P(CorrectionRunTest, ALineBreakInAPlannersTextGivesNoSecondLogLine) {
  BuildDay();
  plan()
      .Correction(Corr("K1", 1, 5, "P2\nX", "A\r\nB", 600))
      .ControlRecord("K1", "20170102080000");
  const std::size_t log_from = LogText().size();
  RunBatch("K1");
  const std::string added = LogText().substr(log_from);
  EXPECT_NE(added.find("  -Fehler: Korrektur_Buchen() Korrekturart 5 unbekannt! ESO: E1 ESA: "
                       "A\\x0D\\x0AB PNR: P2\\x0AX DAT: 20170102 VON: 600.\n"),
            std::string::npos)
      << added;
  // Every line the run added is a line of its own, with its time stamp.
  const std::regex stamped(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}  \S)");
  std::size_t from = 0;
  for (std::size_t end = added.find('\n'); end != std::string::npos;
       from = end + 1, end = added.find('\n', from)) {
    EXPECT_TRUE(std::regex_search(added.substr(from, end - from), stamped))
        << added.substr(from, end - from);
  }
  EXPECT_EQ(from, added.size()) << "the last line ends";
}

// A write-back that cannot put its correction back is logged with the
// write-back's line: with the status of the insert when the insert fails,
// with 1403 when the correction's row is still there but no longer matches.
TEST_P(CorrectionRunTest, AWriteBackThatFailsIsLogged) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    std::string rc;
    int rows_left;
    std::int32_t sta_left;
  };
  // (A refusal stays in place: such a case comes last.)
  const std::vector<Case> cases = {
      // The slot clean-up and the write-back miss a row whose variant is
      // NULL; putting it back again would double it.
      {"the row is still there",
       [&] { Exec("update Rzb735Bdk  set BdkAsw=NULL where BdkLfd=1"); }, "1403", 1, 2},
      {"the insert is refused",
       [&] { Refuse("Rzb735Bdk", "insert", "NEW.BdkLfd<999"); }, "-", 0, 0},
  };
  BuildDay();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetDay();
    plan().Correction(Corr("K1", 1, 2, "P1", "A9", 480)).ControlRecord("K1", "20170102080000");
    c.prepare();
    const std::size_t log_from = LogText().size();

    RunBatch("K1");

    const std::string log = LogText().substr(log_from);
    EXPECT_NE(log.find("  -Fehler: Einsatzplan_KorrekturZeitraum()->Bdk_PKeyUpd() RC: " + c.rc),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("! ESO: E1 ESA: A9 DAT: 20170102 VON: 480.\n"), std::string::npos);
    EXPECT_EQ(QueryInt("select count(*) from Rzb735Bdk where BdkLfd=1"), c.rows_left);
    if (c.rows_left == 1) {
      EXPECT_EQ(QueryInt("select BdkSta from Rzb735Bdk where BdkLfd=1"), c.sta_left);
    }
  }
}

// The restore brings in line the summary of a slot that only a booking
// wrote: deleting P1's moved row in A2 reactivates the origin row in the
// slot it names, which no correction names. An origin slot without summary
// row has no summary a booking wrote, and the restore leaves it alone.
TEST_P(CorrectionRunTest, TheRestoreRecomputesASlotOnlyABookingWrote) {
  BuildDay();
  struct Case {
    const char* origin_esa;
    Rows after;
  };
  const Case cases[] = {
      {"A1", {"A1/480/9999/O/A2", "A2/480/480/M/A1"}},
      {"A5", {"A2/480/480/M/A5", "A5/480/9999/O/A2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.origin_esa);
    ResetDay();
    Exec("delete  from Rzb730Bdp");
    AssignmentRow origin("PL1", "E1", c.origin_esa, "P1", kDay, 480, 960);
    origin.sts = "O";
    origin.akt = 9999;
    origin.oso = "E1";
    origin.osa = "A2";
    origin.osv = 480;
    origin.osb = 960;
    AssignmentRow moved("PL1", "E1", "A2", "P1", kDay, 480, 960);
    moved.sts = "M";
    moved.oso = "E1";
    moved.osa = c.origin_esa;
    moved.osv = 480;
    moved.osb = 960;
    plan()
        .Assignment(origin)
        .Assignment(moved)
        .Correction(Corr("K1", 1, 4, "P1", "A2", 480))
        .Correction(Corr("K1", 2, 2, "P1", "A9", 480))
        .ControlRecord("K1", "20170102080000");
    RecomputeDay();
    const Rows summaries_before = SummaryRows();
    ASSERT_EQ(Summary("A1", 480).BsmIst, 0);
    const std::size_t log_from = LogText().size();

    RunBatch("K1");

    const std::string log = LogText().substr(log_from);
    EXPECT_EQ(Brief("P1"), c.after);
    EXPECT_EQ(SummaryRows(), summaries_before);
    EXPECT_EQ(log.find("(Buchung)"), std::string::npos) << log;
  }
}

// When the save fails (here: an earlier run of the batch left the same rows
// under its key), nothing is put back: the person's rows stay as the
// bookings left them.
TEST_P(CorrectionRunTest, AFailedSaveLeavesThePeriodAsTheBookingsLeftIt) {
  BuildDay();
  SaveUnder("K1", "P1");
  plan()
      .Correction(Move("K1", 1, "P1", "A1", 480, "A2", 480))
      .Correction(Corr("K1", 2, 2, "P1", "A9", 480))
      .ControlRecord("K1", "20170102080000");

  RunBatch("K1");

  EXPECT_NE(LogText().find("  -Fehler: Einsatzplan_KorrekturZeitraum()->Bdp_SavePlandaten() RC: "
                           "-1! ESO: E1 ESA: A1 PNR: P1 DAT: 20170102 VON: 480.\n"),
            std::string::npos)
      << LogText();
  EXPECT_EQ(Brief("P1"), (Rows{"A1/480/9999/O/A2", "A2/480/480/M/A1"}));
  // The named slots agree with the plan as it stands.
  EXPECT_EQ(Summary("A1", 480).BsmIst, 0);
  EXPECT_EQ(Summary("A2", 480).BsmIst, 1);
  EXPECT_EQ(LogText().find("Bdt_DelPnrZeitraum"), std::string::npos) << LogText();
  EXPECT_EQ(LogText().find("Bdp_RestorePlandaten"), std::string::npos) << LogText();
  EXPECT_EQ(QueryInt("select count(*) from Rzb730Bdt"), 0);
}

// Deleting the person's period and copying the saved rows back are one
// change: when either fails, the period stays as the bookings left it.
// Nothing saved to copy back is no failure.
TEST_P(CorrectionRunTest, ThePeriodIsPutBackWholeOrNotAtAll) {
  struct Case {
    const char* name;
    std::function<void()> prepare;
    CorrectionRow booked;
    Rows after;
    std::string logged;
  };
  // (A refusal stays in place: such a case comes last.)
  const std::vector<Case> cases = {
      {"nothing was saved", [] {}, Corr("K1", 1, 2, "P3", "A3", 600), {}, ""},
      {"the copy fails",
       // The backup holds, under the batch's key, a row that is still in the
       // plan.
       [&] { SaveUnder("K1", "P2"); }, Move("K1", 1, "P1", "A1", 480, "A3", 600),
       {"A1/480/9999/O/A3", "A3/600/600/M/A1"},
       "  -Fehler: Einsatzplan_KorrekturZeitraum()->Bdp_RestorePlandaten() RC: -1! Key: K1.\n"},
      {"the delete fails", [&] { Refuse("Rzb730Bdp", "delete", "OLD.BdpPnr='P1'"); },
       Move("K1", 1, "P1", "A1", 480, "A3", 600), {"A1/480/9999/O/A3", "A3/600/600/M/A1"},
       "  -Fehler: Einsatzplan_KorrekturZeitraum()->Bdt_DelPnrZeitraum() RC: -"},
  };
  BuildDay();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetDay();
    plan().Assignment("PL1", "E1", "A2", "P2", kDay, 480, 960);
    CorrectionRow failing = Corr("K1", 2, 2, c.booked.pnr, "A9", 480);
    plan().Correction(c.booked).Correction(failing).ControlRecord("K1", "20170102080000");
    c.prepare();
    const std::size_t log_from = LogText().size();

    RunBatch("K1");

    const std::string log = LogText().substr(log_from);
    EXPECT_EQ(Brief(c.booked.pnr), c.after);
    EXPECT_EQ(Brief("P2"), (Rows{"A2/480/480/ /-"}));
    // The summaries of the named slots agree with the plan as it stands.
    if (c.booked.esa == "A1") {
      EXPECT_EQ(Summary("A1", 480).BsmIst, 0);
    }
    EXPECT_EQ(Summary("A3", 600).BsmIst, c.after.empty() ? 0 : 1);
    if (c.logged.empty()) {
      EXPECT_EQ(log.find("Bdp_RestorePlandaten"), std::string::npos) << log;
      EXPECT_EQ(log.find("Bdt_DelPnrZeitraum"), std::string::npos) << log;
    } else {
      EXPECT_NE(log.find(c.logged), std::string::npos) << log;
    }
    EXPECT_EQ(QueryInt("select count(*) from Rzb730Bdt"), 0);
  }
}

// Every statement a run hands to the engine that reads or changes rows by a
// condition is one whose plan the schema's tests check (support/
// access_paths.h): a batch with a move, a create that fails, a create and
// the restore, and one with a delete. The engine's texts are compared, as
// the engine took them: those of the run, and those of the checked
// statements run by the test itself in a unit that is rolled back.
TEST_P(CorrectionRunTest, EveryStatementOfARunIsOneWhosePlanIsChecked) {
  class Texts : public db::StatementObserver {
   public:
    void Ran(std::string_view text, std::span<const db::Param>, bool, std::int64_t) override {
      texts.emplace(text);
    }
    std::set<std::string> texts;
  };
  BuildDay();
  CorrectionRow remove = Corr("K2", 1, 4, "P1", "A1", 480);
  remove.akt = 480;
  plan()
      .Correction(Move("K1", 1, "P1", "A1", 480, "A2", 480))
      .Correction(Corr("K1", 2, 2, "P1", "A9", 480))
      .Correction(Corr("K1", 3, 2, "P1", "A3", 600))
      .ControlRecord("K1", "20170102080000");
  RecomputeDay();
  Texts run;
  db().set_observer(&run);
  RunBatch("K1");
  // (Entered after the first, whose restore removes the corrections of its
  // slots.)
  db().set_observer(nullptr);
  plan().Correction(remove).ControlRecord("K2", "20170102080100");
  db().set_observer(&run);
  RunBatch("K2");
  db().set_observer(nullptr);
  db::BdpSatz row;
  EXPECT_EQ(ReadRow("P1", "A1", 480, 480, &row).code(), 1403) << "the delete was booked";

  Texts checked;
  {
    db::UnitOfWork unit(db());
    ASSERT_EQ(unit.begin_status().code(), 0) << db().last_error();
    db().set_observer(&checked);
    for (const AccessPath& path : AccessPaths()) {
      const std::vector<db::Param> values = ValuesOf(path.types);
      db::Cursor& c = db().cursor("checked");
      if (db().Open(c, path.text, values).ok()) c.Close().Ignore();
    }
    db().set_observer(nullptr);
    ASSERT_EQ(unit.Rollback().code(), 0) << db().last_error();
  }

  // Statements of the schema's tables (Rzb..., Kbr...: not the catalogue)
  // that read or change rows by a condition: inserts of values read
  // nothing, transaction control is no statement of a table.
  auto reads_or_changes_rows = [](const std::string& text) {
    std::string lower;
    for (char ch : text) {
      lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
    }
    if (lower.find("rzb") == std::string::npos && lower.find("kbr") == std::string::npos) {
      return false;
    }
    const std::size_t first = lower.find_first_not_of(" \n");
    const std::string_view verb = std::string_view(lower).substr(first, 7);
    if (verb.starts_with("insert")) {
      return lower.find(" values ") == std::string::npos &&
             lower.find(" values(") == std::string::npos;
    }
    return verb.starts_with("select") || verb.starts_with("update") || verb.starts_with("delete");
  };
  int compared = 0;
  for (const std::string& text : run.texts) {
    if (!reads_or_changes_rows(text)) continue;
    ++compared;
    EXPECT_TRUE(checked.texts.contains(text)) << "not among the checked access paths: " << text;
  }
  EXPECT_GT(compared, 20);
}

// A batch whose optimistic run is spoiled (a failure only a savepoint could
// undo) is rolled back and run again at once, as often as it takes. What the
// operators get of it is what a protected run of the batch gives: the same
// trace lines (labels, in order) and the same log lines, not the phases of
// the runs that were done again. Each case books its batch as the service
// does (optimistic), then the same batch on the day afresh in a protected
// unit. PostgreSQL spoils a unit at every failed statement; SQLite undoes a
// failed statement alone and spoils only where a change of several
// statements must be undone (the put-back's delete and copy).
TEST_P(CorrectionRunTest, ARunDoneAgainLeavesTheTraceAndLogOfAProtectedRun) {
  class UnitBegins : public db::StatementObserver {
   public:
    void Ran(std::string_view text, std::span<const db::Param>, bool, std::int64_t) override {
      std::string head;
      for (char ch : text.substr(0, 5)) {
        head.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
      }
      if (head == "begin") ++begins;
    }
    int begins = 0;
  };
  struct Case {
    const char* name;
    std::function<void()> batch;  // batch K1 and what it meets, on the day afresh
    bool spoils_on_sqlite;
  };
  const std::vector<Case> cases = {
      {"a failure only a savepoint could undo: a create the plan refuses",
       [&] {
         plan()
             .Correction(Corr("K1", 1, 2, "P2", "A3", 600))
             .ControlRecord("K1", "20170102080000");
         Refuse("Rzb730Bdp", "insert", "NEW.BdpEsa='A3'");
       },
       false},
      {"a put-back whose copy fails on the unique index",
       [&] {
         plan()
             .Assignment("PL1", "E1", "A2", "P2", kDay, 480, 960)
             .Correction(Move("K1", 1, "P1", "A1", 480, "A3", 600))
             .Correction(Corr("K1", 2, 2, "P1", "A9", 480))
             .ControlRecord("K1", "20170102080000");
         SaveUnder("K1", "P2");
       },
       true},
      {"several failures, and a move booked between them",
       [&] {
         plan()
             .Correction(Corr("K1", 1, 2, "P2", "A3", 600))
             .Correction(Move("K1", 2, "P1", "A1", 480, "A2", 480))
             .Correction(Corr("K1", 3, 2, "P3", "A3", 600))
             .ControlRecord("K1", "20170102080000");
         Refuse("Rzb730Bdp", "insert", "NEW.BdpEsa='A3'");
       },
       false},
      // More failures than guided runs: the runs again take protected
      // stretches.
      {"a protected stretch",
       [&] {
         for (std::int32_t lfd = 1; lfd <= 52; ++lfd) {
           plan().Correction(Corr("K1", lfd, 2, "P2", "A3", 600));
         }
         plan().ControlRecord("K1", "20170102080000");
         Refuse("Rzb730Bdp", "insert", "NEW.BdpEsa='A3'");
       },
       false},
  };
  // The labels of the trace lines and the texts of the log lines written
  // since the offsets, which move on.
  const auto labels_since = [](std::size_t* from) {
    const std::string text = ReadFile(util::Trace_FileName());
    std::vector<std::string> labels;
    std::size_t at = std::min(*from, text.size());
    while (at < text.size()) {
      const std::size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      labels.push_back(line.substr(0, line.rfind(": ")));
      at = end == std::string::npos ? text.size() : end + 1;
    }
    *from = text.size();
    return labels;
  };
  const auto log_since = [this](std::size_t* from) {
    const std::string text = LogText();
    std::vector<std::string> lines;
    std::size_t at = std::min(*from, text.size());
    while (at < text.size()) {
      const std::size_t end = text.find('\n', at);
      lines.push_back(text.substr(at + 21, end - at - 21));  // without the time stamp
      at = end == std::string::npos ? text.size() : end + 1;
    }
    *from = text.size();
    return lines;
  };
  BuildDay();
  std::size_t trace_from = 0;
  std::size_t log_from = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> trace[2];
    std::vector<std::string> log[2];
    int runs[2] = {0, 0};
    for (const db::UnitMode mode : {db::UnitMode::kOptimistic, db::UnitMode::kProtected}) {
      const int m = mode == db::UnitMode::kOptimistic ? 0 : 1;
      ResetDay();
      c.batch();
      labels_since(&trace_from);
      log_since(&log_from);
      util::ParmSatz parm;
      parm.ParmErf = "TESTER";
      parm.ParmJbd = "20170101";
      parm.ParmJbk = "K1";
      UnitBegins begins;
      db().set_observer(&begins);
      const frame::BatchOutcome outcome = frame::BookBatch(
          db(), parm, db::ParmKey("K1"), [](long) { return true; }, nullptr, mode);
      db().set_observer(nullptr);
      AllowAll();
      ASSERT_EQ(outcome, frame::BatchOutcome::kCommitted) << LogText();
      trace[m] = labels_since(&trace_from);
      log[m] = log_since(&log_from);
      runs[m] = begins.begins;
    }
    // Each case spoils the optimistic run where the engine cannot undo its
    // failure alone: the runs done again are there to be left out.
    EXPECT_EQ(runs[0] > 1, is_postgres() || c.spoils_on_sqlite) << runs[0] << " runs";
    EXPECT_EQ(runs[1], 1);
    ASSERT_FALSE(trace[1].empty());
    EXPECT_EQ(trace[0], trace[1]);
    EXPECT_EQ(log[0], log[1]);
  }
}

KORRBUCH_ENGINE_TESTS(CorrectionRunTest);

}  // namespace
}  // namespace korrbuch::testing
