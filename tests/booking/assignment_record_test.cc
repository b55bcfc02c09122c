// Building an assignment: the time arithmetic as case tables, and on real
// engines the person-day record with the slot's requirement (Fill_PnrBss),
// the complete row (Fill_BdpSatz), break minutes and the net working
// minutes of a day.
#include "booking/assignment_record.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "booking/booking_fixture.h"

namespace korrbuch::testing {
namespace {

using booking::BdpPauZt_Ermitteln;
using booking::Fill_BdpSatz;
using booking::Kosten_Berechnen;
using booking::Runden;
using booking::TagArbZt_Netto;
using booking::Ueberlappung_Ermitteln;
using booking::UhrzeitInMinuten;

// ---------------------------------------------------------------------------
// Time arithmetic

TEST(UeberlappungErmittelnTest, CountsTheMinutesSlotAndWindowShare) {
  struct Case {
    const char* name;
    std::int32_t a, b, c, d;  // slot (a, b), window (c, d)
    std::int32_t minutes;
  };
  // Minutes count from midnight, and an interval whose end is before its start runs into the next
  // day. (1320, 360) with (1380, 420) becomes 1320-1800 with 1380-1860, so they share 1380-1800,
  // 420 minutes. Equal start and end mean different things by position: a slot 480-480 lasts to
  // 1920 and shares 540 minutes with 420-1020, while a window 600-600 is empty. A window that lies
  // wholly after midnight is not moved to the next day, so 0-480 shares nothing with the slot
  // 1320-360.
  const Case cases[] = {
      {"slot inside the window", 480, 960, 420, 1020, 480},
      {"window inside the slot", 480, 960, 600, 840, 240},
      {"window equal to the slot", 480, 960, 480, 960, 480},
      {"window over the slot's end", 480, 960, 720, 1200, 240},
      {"window over the slot's start", 480, 960, 240, 720, 240},
      {"window with equal start and end", 480, 960, 600, 600, 0},
      {"window of 0-0", 480, 960, 0, 0, 0},
      {"window after the slot", 480, 720, 780, 1020, 0},
      {"window before the slot", 780, 1020, 480, 720, 0},
      {"window touching the slot's end", 480, 720, 720, 1020, 0},
      {"both past midnight, equal", 1320, 360, 1320, 360, 480},
      {"both past midnight", 1320, 360, 1380, 420, 420},
      {"both past midnight, same end", 1320, 360, 1200, 360, 480},
      {"only the window past midnight", 1200, 1380, 1320, 360, 60},
      {"only the slot past midnight", 1320, 360, 1200, 1410, 90},
      {"night slot and a window of the early morning", 1320, 360, 0, 480, 0},
      {"slot with equal start and end lasts the day", 480, 480, 420, 1020, 540},
      {"whole-day slot and a night window", 480, 480, 1320, 360, 480},
      {"block length of a day block", 480, 1080, 480, 1080, 600},
      {"block length of a night block", 1320, 360, 1320, 360, 480},
      {"block length of an empty block", 480, 480, 480, 480, 0},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(Ueberlappung_Ermitteln(k.a, k.b, k.c, k.d), k.minutes)
        << k.name << ": (" << k.a << ", " << k.b << ") with (" << k.c << ", " << k.d << ")";
  }
}

TEST(KostenBerechnenTest, RoundsTheCostToCents) {
  struct Case {
    std::int32_t minutes;
    double rate;
    double cost;
  };
  // The cost is minutes times the hourly rate over 60, rounded last: 50 minutes at 17.5 give
  // 14.5833 and so 14.58, and 1 minute at 1.0 gives 0.0167 and so 0.02.
  const Case cases[] = {
      {480, 25.0, 200.00}, {50, 17.5, 14.58}, {0, 30.0, 0.0},
      {90, 30.0, 45.00},   {1, 1.0, 0.02},    {1440, 30.0, 720.00},
  };
  for (const Case& k : cases) {
    // EXPECT_DOUBLE_EQ allows a few units in the last place, because a value such as 14.58 has no
    // exact binary form.
    EXPECT_DOUBLE_EQ(Kosten_Berechnen(k.minutes, k.rate), k.cost)
        << k.minutes << " minutes at " << k.rate;
  }
}

TEST(RundenTest, RoundsHalfUpToTheGivenDecimals) {
  struct Case {
    double x;
    int n;
    double rounded;
  };
  // A half goes up towards plus infinity, not away from zero: -2.5 becomes -2.0, where std::round
  // would give -3.0. 0.125 is exact in binary, so that case is a true half and not one decided by
  // representation error.
  const Case cases[] = {
      {14.583333, 2, 14.58}, {0.125, 2, 0.13}, {2.5, 0, 3.0},
      {-2.5, 0, -2.0},       {1234.5678, 1, 1234.6}, {0.994, 2, 0.99},
  };
  for (const Case& k : cases) {
    EXPECT_DOUBLE_EQ(Runden(k.x, k.n), k.rounded) << k.x << " to " << k.n << " decimals";
  }
}

TEST(UhrzeitInMinutenTest, ReadsHoursAndMinutesFromTheFirstFourCharacters) {
  // Hours and minutes are read from their own two positions, and each part counts its leading
  // digits. "1a30" is 1 hour and 30 minutes, 90; "ab30" has no hours and leaves 30; "08" has no
  // minutes and gives 480. Characters after the fourth are ignored, and 2400 stays 1440 instead of
  // wrapping to 0.
  const std::pair<const char*, std::int32_t> cases[] = {
      {"0000", 0},  {"0830", 510}, {"083000", 510}, {"2359", 1439}, {"2400", 1440},
      {"1a30", 90}, {"ab30", 30},  {"08xx", 480},   {"08", 480},    {"", 0},
  };
  for (const auto& [text, minutes] : cases) {
    EXPECT_EQ(UhrzeitInMinuten(text), minutes) << '"' << text << '"';
  }
}

// ---------------------------------------------------------------------------
// On real engines

class AssignmentRecordTest : public BookingTest {};

// The person's own unit and the slot's unit differ on purpose: P2 belongs to A1 and is put into a
// slot of A3. That shows the requirement landing in the BssSatz without overwriting the unit in
// the PnrSatz.
TEST_P(AssignmentRecordTest, FillPnrBssReadsTheSlotAndThePersonsDay) {
  BuildDay();
  db::PnrSatz pnr;
  db::BssSatz bss;
  // An ASSERT, since after a failed fill the comparisons below would only report follow-up errors;
  // the log text is printed to show which read went wrong.
  ASSERT_EQ(FillPersonDay("P2", "A3", 600, &pnr, &bss), 1) << LogText();

  EXPECT_EQ(bss.BssPlg.view(), "PL1");
  EXPECT_EQ(bss.BssEso.view(), "E1");
  EXPECT_EQ(bss.BssEsa.view(), "A3");
  EXPECT_EQ(bss.BssTtp.view(), "AT");
  EXPECT_EQ(bss.BssVon, 600);
  EXPECT_EQ(bss.BssBis, 1080);
  EXPECT_EQ(bss.BssBsz.view(), "FR");
  EXPECT_EQ(bss.BssSol, 2);
  EXPECT_EQ(bss.BssMin, 1);
  EXPECT_EQ(bss.BssMax, 3);
  EXPECT_EQ(bss.BssAsw, 0);

  EXPECT_EQ(pnr.Pnr.view(), "P2");
  EXPECT_EQ(pnr.Dat.view(), kDay);
  EXPECT_EQ(pnr.Plg.view(), "PL1");
  EXPECT_EQ(pnr.Eso.view(), "E1");
  EXPECT_EQ(pnr.Esa.view(), "A1");
  EXPECT_EQ(pnr.Azk, 10);
  EXPECT_EQ(pnr.Rzk, 11);
  EXPECT_EQ(pnr.Awp, 1);
  EXPECT_EQ(pnr.Sst.view(), "S1");
  EXPECT_DOUBLE_EQ(pnr.Wrt, 30.0);
  EXPECT_EQ(pnr.Azt.view(), "M1");
  EXPECT_EQ(pnr.Kst.view(), "KST1");
  // The working time is that of the person's model, 08:00-16:00, and not the slot's 10:00-18:00.
  // Later steps compare the two, so they must stay separate.
  EXPECT_EQ(pnr.Ztv, 480);
  EXPECT_EQ(pnr.Ztb, 960);
  EXPECT_EQ(pnr.Fnr, 0);
  EXPECT_EQ(LogText(), "");
}

// P4 and P5 both lack a working time and log the same kind of line, but the outcome depends on the
// planning kind: kind 1 needs the time and stops with 0 and error 1411, kind 3 goes on with 1 and
// no error number. A log line therefore does not by itself mean that the call failed.
TEST_P(AssignmentRecordTest, FillPnrBssFailsOnlyWithoutAWorkingTimeThatIsNeeded) {
  BuildDay();
  plan()
      .Person("P4", "E1", "A1", "20160101", 1, 1, "S1")  // no working time
      .Person("P5", "E1", "A1", "20160101", 3, 1)        // slot-bound, no working time
      .Person("P6", "E1", "A1", "20160101", 3, 1)        // slot-bound with working time
      .WorkingTime("P6", kDay, "M1", "KST1")
      .Person("P7", "E1", "A1", "20160101", 2, 2)  // second time pair
      .WorkingTime("P7", kDay, "M1", "KST1");
  // P8 has no person row at all.
  struct Case {
    const char* pnr;
    int result;
    std::int32_t fnr;
    std::int32_t ztv, ztb;
    const char* log;  // a line the log must hold, "" for an empty log
  };
  // P7 gets 600-1080 because its person row picks the second time pair of model M1. P6 has the
  // same model on the day, yet Ztv and Ztb stay 0, as planning kind 3 takes its time from the slot
  // and not from the model.
  const Case cases[] = {
      {"P2", 1, 0, 480, 960, ""},
      {"P7", 1, 0, 600, 1080, ""},
      {"P6", 1, 0, 0, 0, ""},
      {"P4", 0, 1411, 0, 0,
       "-Fehler: Fill_PnrBss()->Ztg_AbzTag_Read() RC: 1403! PNR: P4 DAT: 20170102"},
      {"P5", 1, 0, 0, 0,
       "-Fehler: Fill_PnrBss()->Ztg_AbzTag_Read() RC: 1403! PNR: P5 DAT: 20170102"},
      {"P8", 0, 1411, 0, 0,
       "-Fehler: Fill_PnrBss()->Komplett_PnrSatz() RC: 1403! PNR: P8 DAT: 20170102"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.pnr);
    // The log carries on from case to case, so its length is noted here and the part before it is
    // cut off below. This relies on the log never shrinking during the loop, since substr throws
    // when its start lies past the end.
    const std::string before = LogText();
    db::PnrSatz pnr;
    db::BssSatz bss;
    EXPECT_EQ(FillPersonDay(k.pnr, "A1", 480, &pnr, &bss), k.result);
    EXPECT_EQ(pnr.Fnr, k.fnr);
    EXPECT_EQ(pnr.Ztv, k.ztv);
    EXPECT_EQ(pnr.Ztb, k.ztb);
    // The slot's end is filled for P4 and P8 as well, so the requirement is available even when
    // the result is 0.
    EXPECT_EQ(bss.BssBis, 960);
    const std::string log = LogText().substr(before.size());
    if (*k.log == '\0') {
      EXPECT_EQ(log, "");
    } else {
      // A substring search, so whatever the log puts before or after the message does not matter.
      EXPECT_NE(log.find(k.log), std::string::npos) << log;
    }
  }
}

TEST_P(AssignmentRecordTest, FillPnrBssGoesOnWithoutARequirementDefinition) {
  BuildDay();
  // A4 gets a summary row but no requirement definition, so the read of the definition finds
  // nothing. The call still returns 1 and fills the person's half of the data; callers must be
  // ready for a slot whose end is still 0.
  plan().Summary("PL1", "E1", "A4", kDay, 480, 960);
  db::PnrSatz pnr;
  db::BssSatz bss;
  EXPECT_EQ(FillPersonDay("P2", "A4", 480, &pnr, &bss), 1);
  EXPECT_EQ(bss.BssEsa.view(), "A4");
  EXPECT_EQ(bss.BssVon, 480);
  EXPECT_EQ(bss.BssBis, 0);  // as the caller left it
  EXPECT_EQ(pnr.Ztv, 480);
  EXPECT_NE(LogText().find("-Fehler: Fill_PnrBss()->Bss_PKeyRead() RC: 1403! PLG: PL1 ESO: E1 "
                           "ESA: A4 UHRVON: 480 TTP: AT"),
            std::string::npos)
      << LogText();
}

TEST_P(AssignmentRecordTest, FillBdpSatzBuildsEveryColumn) {
  BuildDay();
  db::PnrSatz pnr;
  db::BssSatz bss;
  ASSERT_EQ(FillPersonDay("P2", "A3", 600, &pnr, &bss), 1) << LogText();
  // The slot's own day type is AT, so a different value here shows which of the two records BdpTtp
  // is taken from.
  pnr.Ptp = "WE";
  pnr.Id1 = 1;
  pnr.Id3 = 1;
  pnr.Id8 = 1;
  pnr.Fnr = 1531;
  pnr.Txt = "not for the row";
  db::BdpSatz bdp;  // whatever it held goes
  // The record is handed over dirty. Each of these five fields must come out empty or 0 below,
  // which proves that the row is built from scratch and that nothing of an earlier row survives
  // when a caller reuses the record.
  bdp.BdpOso = "X";
  bdp.BdpOsv = 5;
  bdp.BdpTxt = "old";
  bdp.BdpDat = "20170101000000";
  bdp.BdpId2 = 7;
  Fill_BdpSatz(db(), &bdp, bss, pnr, "TESTER");

  EXPECT_EQ(bdp.BdpPnr.view(), "P2");
  EXPECT_EQ(bdp.BdpBdt.view(), kDay);
  EXPECT_EQ(bdp.BdpEso.view(), "E1");
  EXPECT_EQ(bdp.BdpEsa.view(), "A3");
  EXPECT_EQ(bdp.BdpBsz.view(), "FR");
  EXPECT_EQ(bdp.BdpSzv, 600);
  EXPECT_EQ(bdp.BdpSzb, 1080);
  EXPECT_EQ(bdp.BdpAsw, 0);
  EXPECT_EQ(bdp.BdpSts.view(), " ");
  EXPECT_EQ(bdp.BdpZtv, 480);
  EXPECT_EQ(bdp.BdpZtb, 960);
  EXPECT_EQ(bdp.BdpAwp, 1);
  EXPECT_EQ(bdp.BdpAkt, 600);
  EXPECT_EQ(bdp.BdpAzt, 360);  // 10:00-16:00 of the slot lie in the working time
  // This is the length of the slot, 1080 - 600, whereas BdpAzt counts the part of it up to 960
  // that lies in the working time.
  EXPECT_EQ(bdp.BdpBzt, 480);
  EXPECT_EQ(bdp.BdpPau, 30);
  // The cost follows the full slot length: 480 minutes at 30.00 an hour are 240.00. Neither the
  // 360 minutes inside the working time nor the 30 minutes of break change it.
  EXPECT_DOUBLE_EQ(bdp.BdpKos, 240.0);
  EXPECT_EQ(bdp.BdpId1, 1);
  EXPECT_EQ(bdp.BdpId2, 0);
  EXPECT_EQ(bdp.BdpId3, 1);
  EXPECT_EQ(bdp.BdpId4, 0);
  EXPECT_EQ(bdp.BdpId8, 1);
  EXPECT_EQ(bdp.BdpBnr, 1);
  EXPECT_EQ(bdp.BdpKst.view(), "KST1");
  // Three blanks, not an empty text. The overlap check treats a row with another code here as one
  // to skip, so the blank form has to be written exactly.
  EXPECT_EQ(bdp.BdpFc1.view(), "   ");
  EXPECT_EQ(bdp.BdpFc2.view(), "   ");
  EXPECT_EQ(bdp.BdpFc3.view(), "   ");
  EXPECT_EQ(bdp.BdpOso.view(), "");
  EXPECT_EQ(bdp.BdpOsa.view(), "");
  EXPECT_EQ(bdp.BdpOsz.view(), "");
  EXPECT_EQ(bdp.BdpOsv, 0);
  EXPECT_EQ(bdp.BdpOsb, 0);
  EXPECT_EQ(bdp.BdpOsw, 0);
  EXPECT_EQ(bdp.BdpPlg.view(), "PL1");
  // The record came in with 1531, which is above the highest number a row stores; BdpId3 still
  // tells that the third check failed.
  EXPECT_EQ(bdp.BdpFnr, 1505);
  EXPECT_EQ(bdp.BdpSta, 0);
  EXPECT_EQ(bdp.BdpErf.view(), "TESTER");
  EXPECT_EQ(bdp.BdpTtp.view(), "WE");
  EXPECT_EQ(bdp.BdpTxt.view(), "");
  EXPECT_EQ(bdp.BdpDat.view(), "");
  EXPECT_EQ(bdp.BdpJhr, 2017);
  EXPECT_EQ(bdp.BdpMon, 1);
  EXPECT_EQ(bdp.BdpWoc, 1);
  EXPECT_EQ(bdp.BdpTag, 1);
  EXPECT_EQ(bdp.BdpJwc, 2017);
  // The value is not fixed, so the test pins down its range alone.
  EXPECT_GE(bdp.BdpRnd, 0);
  EXPECT_LE(bdp.BdpRnd, 99);
  EXPECT_EQ(LogText(), "");
}

TEST_P(AssignmentRecordTest, FillBdpSatzTakesSlotAndWorkingTimeByVariantAndPlanningKind) {
  BuildDay();  // model M1 has the break 12:00-12:30; cost rate 30.00 an hour
  struct Case {
    const char* name;
    std::int32_t von, bis, asw;       // the requirement's slot
    std::int32_t awp, ztv, ztb;       // the person's day
    std::int32_t alt_von, alt_bis;    // working time bound to the slot
    std::int32_t akt, azt, bzt, pau;  // expected
    double kos;
  };
  // BdpAkt is the slot's start, except in variant 3 with planning kind 3, where it is AltVon, 600.
  // BdpAzt is the share of the slot inside the working time; variant 3 or kind 3 uses 600-780 for
  // it, 180 minutes. BdpBzt is the slot length, but 180 in variant 3, and the cost follows it: 180
  // minutes at 30.00 an hour are 90.00. A slot 480-480 counts 1440 minutes yet no break.
  const Case cases[] = {
      {"day slot in the working time", 480, 960, 0, 1, 480, 960, 0, 0, 480, 480, 480, 30, 240.0},
      {"slot 22:00-06:00", 1320, 360, 0, 1, 1320, 360, 0, 0, 1320, 480, 480, 0, 240.0},
      {"slot with equal start and end", 480, 480, 0, 1, 480, 960, 0, 0, 480, 480, 1440, 0, 720.0},
      {"slot outside the working time", 480, 720, 0, 1, 780, 1020, 0, 0, 480, 0, 240, 0, 120.0},
      {"variant 3: slot times of the person", 480, 960, 3, 1, 480, 960, 600, 780, 480, 180, 180,
       30, 90.0},
      {"variant 3, planning kind 3", 480, 960, 3, 3, 0, 0, 600, 780, 600, 180, 180, 30, 90.0},
      {"planning kind 3 in an ordinary slot", 480, 960, 0, 3, 0, 0, 600, 780, 480, 180, 480, 30,
       240.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    db::PnrSatz pnr = PersonDay("P2", k.awp, k.ztv, k.ztb);
    // These times are set in all cases, also where they are 0, so that an ordinary slot of
    // planning kind 1 shows that it does not use them.
    pnr.AltVon = k.alt_von;
    pnr.AltBis = k.alt_bis;
    pnr.Wrt = 30.0;
    db::BdpSatz bdp;
    Fill_BdpSatz(db(), &bdp, Slot("PL1", "A1", k.von, k.bis, k.asw), pnr, "TESTER");
    EXPECT_EQ(bdp.BdpSzv, k.von);
    EXPECT_EQ(bdp.BdpSzb, k.bis);
    EXPECT_EQ(bdp.BdpAsw, k.asw);
    EXPECT_EQ(bdp.BdpZtv, k.ztv);
    EXPECT_EQ(bdp.BdpZtb, k.ztb);
    EXPECT_EQ(bdp.BdpAwp, k.awp);
    EXPECT_EQ(bdp.BdpAkt, k.akt);
    EXPECT_EQ(bdp.BdpAzt, k.azt);
    EXPECT_EQ(bdp.BdpBzt, k.bzt);
    EXPECT_EQ(bdp.BdpPau, k.pau);
    EXPECT_DOUBLE_EQ(bdp.BdpKos, k.kos);
  }
  EXPECT_EQ(LogText(), "");
}

TEST_P(AssignmentRecordTest, FillBdpSatzStoresErrorNumbersAbove1505As1505) {
  BuildDay();
  // The last four are the numbers of the failed qualification, cap, rest and overlap checks. In
  // the row they become one number, and which check failed can then be told only from the columns
  // BdpId1 to BdpId4.
  const std::pair<std::int32_t, std::int32_t> cases[] = {
      {0, 0},       {1411, 1411}, {1501, 1501}, {1505, 1505},
      {1511, 1505}, {1521, 1505}, {1531, 1505}, {1541, 1505},
  };
  for (const auto& [fnr, stored] : cases) {
    db::PnrSatz pnr = PersonDay("P2", 1, 480, 960);
    pnr.Fnr = fnr;
    db::BdpSatz bdp;
    Fill_BdpSatz(db(), &bdp, Slot("PL1", "A1", 480, 960), pnr, "TESTER");
    EXPECT_EQ(bdp.BdpFnr, stored) << "Fnr " << fnr;
  }
}

TEST_P(AssignmentRecordTest, FillBdpSatzGivesTheYearOfTheCalendarWeek) {
  BuildDay();  // the calendars hold 26 December 2016 to 8 January 2017
  // Both days lie outside the calendars built above. Without these rows the calendar read would
  // fail and the year, month, week and weekday would all be 0.
  for (const char* day : {"20181231", "20210101"}) {
    plan().AddBaseCalendar(day, day).PlanCalendar("001", day, day);
  }
  struct Case {
    const char* day;
    std::int32_t jhr, mon, woc, tag, jwc;
  };
  // The year of the week differs from the year of the day at the turn of the year: a January day
  // in week 52 or 53 belongs to the year before, a December day in week 1 to the year after. So 1
  // January 2021, a Friday in week 53, gives 2020, and 31 December 2018, a Monday in week 1, gives
  // 2019. Weekdays run from 1 for Monday to 7 for Sunday.
  const Case cases[] = {
      {"20170102", 2017, 1, 1, 1, 2017},   // Monday of week 1
      {"20170101", 2017, 1, 52, 7, 2016},  // January, week 52 of 2016
      {"20210101", 2021, 1, 53, 5, 2020},  // January, week 53 of 2020
      {"20181231", 2018, 12, 1, 1, 2019},  // December, week 1 of 2019
      {"20161231", 2016, 12, 52, 6, 2016},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.day);
    db::PnrSatz pnr = PersonDay("P2", 1, 480, 960);
    // The day is replaced after the record is built, because the calendar read goes by the Dat of
    // the person's record.
    pnr.Dat = k.day;
    db::BdpSatz bdp;
    Fill_BdpSatz(db(), &bdp, Slot("PL1", "A1", 480, 960), pnr, "TESTER");
    EXPECT_EQ(bdp.BdpBdt.view(), k.day);
    EXPECT_EQ(bdp.BdpJhr, k.jhr);
    EXPECT_EQ(bdp.BdpMon, k.mon);
    EXPECT_EQ(bdp.BdpWoc, k.woc);
    EXPECT_EQ(bdp.BdpTag, k.tag);
    EXPECT_EQ(bdp.BdpJwc, k.jwc);
  }
  EXPECT_EQ(LogText(), "");
}

// A failed calendar read is logged and costs the row just its five calendar columns. Working time,
// break and cost do not depend on the calendar and are still computed.
TEST_P(AssignmentRecordTest, FillBdpSatzBuildsTheRowWhenTheCalendarLacksTheDay) {
  BuildDay();
  db::PnrSatz pnr = PersonDay("P2", 1, 480, 960);
  pnr.Dat = "20200101";
  pnr.Wrt = 30.0;
  db::BdpSatz bdp;
  Fill_BdpSatz(db(), &bdp, Slot("PL1", "A1", 480, 960), pnr, "TESTER");
  EXPECT_NE(LogText().find("-Fehler: Fill_BdpSatz->Read_KalenderTag() RC: 1403! PLG: PL1 DAT: "
                           "20200101"),
            std::string::npos)
      << LogText();
  EXPECT_EQ(bdp.BdpPnr.view(), "P2");
  EXPECT_EQ(bdp.BdpBdt.view(), "20200101");
  EXPECT_EQ(bdp.BdpAzt, 480);
  EXPECT_EQ(bdp.BdpPau, 30);
  EXPECT_DOUBLE_EQ(bdp.BdpKos, 240.0);
  EXPECT_EQ(bdp.BdpJhr, 0);
  EXPECT_EQ(bdp.BdpMon, 0);
  EXPECT_EQ(bdp.BdpWoc, 0);
  EXPECT_EQ(bdp.BdpTag, 0);
  EXPECT_EQ(bdp.BdpJwc, 0);
}

TEST_P(AssignmentRecordTest, BreakMinutesInsideTheSlot) {
  BuildDay();
  struct Case {
    const char* name;
    std::int32_t a, b;                                          // slot
    std::vector<std::pair<std::int32_t, std::int32_t>> breaks;  // of the model's scheme
    std::int32_t minutes;
  };
  // The part of a break inside the slot counts, and several breaks add up: 15 and 30 minutes make
  // 45. In the slot 1320-360 a break 1410-30 runs to 1470 and counts in full, 60 minutes. A break
  // 120-150 keeps its early times while the slot spans 1320-1800, so it counts 0 although the slot
  // lasts until 06:00. Breaks that merely touch an edge of the slot give 0.
  const std::vector<Case> cases = {
      {"break inside", 480, 960, {{720, 750}}, 30},
      {"break over the slot's start", 480, 960, {{450, 510}}, 30},
      {"break over the slot's end", 480, 960, {{930, 990}}, 30},
      {"two breaks add up", 480, 960, {{600, 615}, {720, 750}}, 45},
      {"break covering the slot", 600, 660, {{540, 720}}, 60},
      {"break outside", 480, 960, {{1000, 1030}}, 0},
      {"break at the slot's edges", 480, 960, {{420, 480}, {960, 990}}, 0},
      {"night slot, break before midnight", 1320, 360, {{1380, 1410}}, 30},
      {"night slot, break over midnight", 1320, 360, {{1410, 30}}, 60},
      {"night slot, break after midnight is not shifted", 1320, 360, {{120, 150}}, 0},
      {"model without breaks", 480, 960, {}, 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const std::string scheme = "B" + std::to_string(i);
    const std::string model = "Z" + std::to_string(i);
    // One model and one scheme per case keep the breaks of the cases apart; with a shared scheme
    // they would add up. The last case leaves its scheme without any break row, which must give 0
    // and no log line.
    plan().Model(model, "20160101", 480, 960, 0, 0, scheme);
    for (const auto& [von, bis] : cases[i].breaks) plan().Break(scheme, von, bis);
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& k = cases[i];
    EXPECT_EQ(BdpPauZt_Ermitteln(db(), k.a, k.b, "Z" + std::to_string(i), kDay), k.minutes)
        << k.name;
  }
  EXPECT_EQ(BdpPauZt_Ermitteln(db(), 480, 960, "", kDay), 0) << "no model";
  EXPECT_EQ(LogText(), "");
}

TEST_P(AssignmentRecordTest, BreaksComeFromTheModelRowValidOnTheDay) {
  BuildDay();
  plan()
      // MV: two validity rows naming the same scheme.
      .Model("MV", "20160101", 480, 960, 0, 0, "BV", 1, "20161231")
      .Model("MV", "20170101", 480, 960, 0, 0, "BV")
      .Break("BV", 720, 750)
      // MW: the scheme changes on 2 January.
      .Model("MW", "20160101", 480, 960, 0, 0, "BW1", 1, "20170101")
      .Model("MW", "20170102", 480, 960, 0, 0, "BW2")
      .Break("BW1", 720, 750)
      .Break("BW2", 600, 630)
      .Break("BW2", 840, 870);
  // Two validity rows of MV lead to the same scheme. Reading the breaks without regard to the day
  // would find the one break twice and give 60.
  EXPECT_EQ(BdpPauZt_Ermitteln(db(), 480, 960, "MV", kDay), 30);
  // The last day of a validity row still belongs to it: on 1 January the old scheme BW1 gives 30
  // minutes, and a day later BW2 gives its two breaks, 60.
  EXPECT_EQ(BdpPauZt_Ermitteln(db(), 480, 960, "MW", "20170101"), 30);
  EXPECT_EQ(BdpPauZt_Ermitteln(db(), 480, 960, "MW", kDay), 60);

  db::PnrSatz pnr = PersonDay("P2", 1, 480, 960);
  // Fill_BdpSatz finds the breaks through the model named in the person's record, so the same day
  // rule has to hold on this path too.
  pnr.Azt = "MV";
  db::BdpSatz bdp;
  Fill_BdpSatz(db(), &bdp, Slot("PL1", "A1", 480, 960), pnr, "TESTER");
  EXPECT_EQ(bdp.BdpPau, 30);
  EXPECT_EQ(LogText(), "");
}

TEST_P(AssignmentRecordTest, AFailedBreakReadIsLogged) {
  BuildDay();
  plan().Model("ZN", "20160101", 480, 960, 0, 0, "BN");
  // Written as plain SQL because the Break helper used elsewhere is given both times. The missing
  // end makes the read of this row fail, and the function then returns 0 minutes.
  Exec("insert into Rzb143Pse (PseNum,PseVon) values ('BN',720)");  // PseBis NULL
  EXPECT_EQ(BdpPauZt_Ermitteln(db(), 480, 960, "ZN", kDay), 0);
  EXPECT_NE(LogText().find("-Fehler: BdpPauZt_Ermitteln->Pse_PsmCur_Read() RC: -1405! Azt: ZN"),
            std::string::npos)
      << LogText();
  // The cursor was closed: the next model reads as usual.
  EXPECT_EQ(BdpPauZt_Ermitteln(db(), 480, 960, "M1", kDay), 30);
}

// An active row on kDay in unit E1/A1; the test names its person.
AssignmentRow Row(std::int32_t szv, std::int32_t szb) {
  return AssignmentRow("PL1", "E1", "A1", "", kDay, szv, szb);
}

TEST_P(AssignmentRecordTest, TagArbZtNettoCountsTheDayWithoutOverlaps) {
  BuildDay();
  struct Case {
    const char* name;
    std::vector<AssignmentRow> rows;
    std::int32_t awp, from, to;  // the new interval: Ztv/Ztb, or AltVon/AltBis for kind 3
    std::int32_t arb_min;        // ArbMin afterwards (77 before)
  };
  // The helpers take the row by value and return the changed copy, so they can be applied in place
  // within the case list.
  auto moved = [](AssignmentRow r, std::int32_t osv, std::int32_t osb) {
    r.asw = 3;
    r.osv = osv;
    r.osb = osb;
    return r;
  };
  auto with_sts = [](AssignmentRow r, const char* sts) {
    r.sts = sts;
    return r;
  };
  auto inactive = [](AssignmentRow r) {
    r.akt = 9999;
    return r;
  };
  // The rows last 30 minutes with 30 minutes between them, so none of them merge and the total is
  // 30 times the number counted. With first 0 and count 21 the last row is 1200-1230.
  auto every_hour = [](std::int32_t first, std::int32_t count) {
    std::vector<AssignmentRow> rows;
    for (std::int32_t i = 0; i < count; ++i) {
      rows.push_back(Row(first + 60 * i, first + 60 * i + 30));
    }
    return rows;
  };
  std::vector<Case> cases;
  // Overlapping time counts once: 480-720 and 660-900 merge into 480-900, 420 minutes, and the new
  // interval adds 120.
  cases.push_back({"rows 08-12 and 11-15, new 16-18",
                   {Row(480, 720), Row(660, 900)}, 1, 960, 1080, 540});
  cases.push_back({"no rows", {}, 1, 480, 960, 480});
  cases.push_back({"no rows, new interval past midnight", {}, 1, 1320, 360, 480});
  cases.push_back({"new interval before the rows", {Row(600, 720)}, 1, 480, 540, 180});
  // The new interval touches both rows and joins them into one stretch, 480-840, 360 minutes;
  // adding up the three lengths would give 480.
  cases.push_back({"new interval bridging two rows",
                   {Row(480, 600), Row(720, 840)}, 1, 540, 780, 360});
  cases.push_back({"planning kind 3 takes the slot-bound time", {Row(480, 540)}, 3, 600,
                   660, 120});
  // The recorded 600-660 counts instead of the slot 480-960, so the day has 60 + 60 minutes.
  cases.push_back({"a row of variant 3 counts with its recorded times",
                   {moved(Row(480, 960), 600, 660)}, 1, 1000, 1060, 120});
  cases.push_back({"rows of status O and D and inactive rows do not count",
                   {with_sts(Row(480, 720), "O"), with_sts(Row(540, 720), "D"),
                    inactive(Row(600, 720))},
                   1, 960, 1020, 60});
  // The new interval runs from 1380 to 1560, inside the row's 1320-1800, and adds nothing to its
  // 480 minutes.
  cases.push_back({"night row and a new interval inside it", {Row(1320, 360)}, 1, 1380,
                   120, 480});
  cases.push_back({"nothing to count leaves ArbMin", {}, 1, 0, 0, 77});
  // At most 20 intervals are counted, 20 times 30 minutes here. The new interval starts after all
  // rows and no longer finds a place, so its 60 minutes are missing from the total.
  cases.push_back({"21 rows: the first 20 count", every_hour(0, 21), 1, 1320, 1380, 600});
  // The limit includes the new interval: it comes first in time and takes one of the 20 places,
  // leaving room for 19 rows, 30 + 570 minutes.
  cases.push_back({"new interval first, then 19 of 21 rows", every_hour(60, 21), 1, 0, 30,
                   600});
  // The 20th row is 1140-1170 and the next starts at 1200, so the new interval would come between
  // them. It is left out like the 21st row; counted, it would make 610.
  cases.push_back({"new interval due after the 20th row finds the list full",
                   every_hour(0, 21), 1, 1180, 1190, 600});
  for (std::size_t i = 0; i < cases.size(); ++i) {
    for (const AssignmentRow& r : cases[i].rows) {
      AssignmentRow row = r;
      // A person of its own for each case, since the function sums all rows of a person's day and
      // would otherwise mix the cases.
      row.pnr = "T" + std::to_string(i + 1);
      plan().Assignment(row);
    }
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& k = cases[i];
    SCOPED_TRACE(k.name);
    db::PnrSatz pnr = PersonDay("T" + std::to_string(i + 1), k.awp, 0, 0);
    // Kind 3 leaves Ztv and Ztb at 0, so a function that read the wrong pair would miss the new
    // interval and give 60 instead of 120.
    if (k.awp == 3) {
      pnr.AltVon = k.from;
      pnr.AltBis = k.to;
    } else {
      pnr.Ztv = k.from;
      pnr.Ztb = k.to;
    }
    // A value no case can produce by counting tells "left alone" from "set to 0". It also shows
    // that the total replaces the old figure: a day without rows and a new interval of 480 minutes
    // gives 480, not 557.
    pnr.ArbMin = 77;
    TagArbZt_Netto(db(), &pnr);
    EXPECT_EQ(pnr.ArbMin, k.arb_min);
  }
}

KORRBUCH_ENGINE_TESTS(AssignmentRecordTest);

}  // namespace
}  // namespace korrbuch::testing
