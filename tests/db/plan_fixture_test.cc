// The plan fixture builds a coherent plan: checked through the service's
// own lookups, on real engines.
#include "support/plan_fixture.h"

#include <gtest/gtest.h>

#include "db/calendar.h"
#include "db/control_queue.h"
#include "db/working_time.h"
#include "support/db_fixture.h"

namespace korrbuch::testing {
namespace {

// A plain TEST, as the calendar arithmetic needs no database.
TEST(CalendarFactsTest, FollowIsoWeeksAndWeekdays) {
  struct Case {
    const char* day;
    CalendarFacts facts;  // jhr, mon, tag, wch, wtg, jtg, jwc
  };
  // Mostly days around the turn of the year, where the year of the week (jwc) can differ from the
  // calendar year: 1 January 2016 is a Friday in week 53 of 2015. Weekdays run from Monday 1 to
  // Sunday 7. 1 March 2020 is day 61, which is 31 + 29 + 1.
  const Case cases[] = {
      {"20141229", {2014, 12, 29, 1, 1, 363, 2015}},  // Monday of week 1 of 2015
      {"20151231", {2015, 12, 31, 53, 4, 365, 2015}}, {"20160101", {2016, 1, 1, 53, 5, 1, 2015}},
      {"20161231", {2016, 12, 31, 52, 6, 366, 2016}},  // leap year
      {"20170101", {2017, 1, 1, 52, 7, 1, 2016}},     {"20180101", {2018, 1, 1, 1, 1, 1, 2018}},
      {"20200301", {2020, 3, 1, 9, 7, 61, 2020}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.day);
    const CalendarFacts f = FactsOf(c.day);
    EXPECT_EQ(f.jhr, c.facts.jhr);
    EXPECT_EQ(f.mon, c.facts.mon);
    EXPECT_EQ(f.tag, c.facts.tag);
    EXPECT_EQ(f.wch, c.facts.wch);
    EXPECT_EQ(f.wtg, c.facts.wtg);
    EXPECT_EQ(f.jtg, c.facts.jtg);
    EXPECT_EQ(f.jwc, c.facts.jwc);
  }
  // One step onto a leap day, and one step back across the year.
  EXPECT_EQ(DayPlus("20160228", 1), "20160229");
  EXPECT_EQ(DayPlus("20180101", -1), "20171231");
}

class PlanFixtureTest : public DbTest {};

TEST_P(PlanFixtureTest, BuildsAPlanTheLookupsRead) {
  PlanBuilder plan(db());
  // 26 December 2016 is a Monday and 8 January 2017 a Sunday, so the calendars cover two whole ISO
  // weeks around the new year.
  plan.BaseCalendar("20161226", "20170108")
      .PlanCalendar("001", "20161226", "20170108", "AT", "AT", 1)
      .PlanCalendarDay("001", "20170101", "FT", "FT", 0)
      .Plan("PL1", "001")
      .PlanDay("PL1", "001", "20170102", "BT", 2)
      .Person("P1", "E1", "A1", "20160101", 1, 2, "S1")
      .UnitCaps("PL1", "E1", "A1", 10, 11)
      .Model("M1", "20160101", 480, 960, 600, 1080, "PS1")
      .Break("PS1", 720, 750)
      .CostRate("S1", "20160101", 31.5)
      .WorkingTimes("P1", "20161226", "20170108", "M1", "KST1", "G1")
      .Requirement("PL1", "E1", "A1", "AT", 600, 1080)
      .Summary("PL1", "E1", "A1", "20170102", 600, 1080)
      .Assignment("PL1", "E1", "A1", "P1", "20170102", 600, 1080)
      .Correction(CorrectionRow("K1", 1, 4, "PL1", "P1", "20170102", "E1", "A1", 600))
      .ControlRecord("K1", "20170102120000");
  // The chain is checked once at its end; the lookups below mean nothing if a row is missing.
  ASSERT_EQ(plan.status().code(), 0);

  // The base calendar: the weeks at the year end and the days of the year.
  db::BakSatz bak;
  bak.BakDtm = "20161231";
  // BakPlus is the distance in days from BakDtm, and the day found replaces BakDtm: 31 December
  // plus 1 gives Sunday, 1 January, still in week 52.
  bak.BakPlus = 1;
  ASSERT_EQ(db::Bak_DtmPlus_Read(db(), &bak).code(), 0) << db().last_error();
  EXPECT_EQ(bak.BakDtm, "20170101");
  EXPECT_EQ(bak.BakWch, 52);
  EXPECT_EQ(bak.BakWtg, 7);
  EXPECT_EQ(bak.BakJtg, 1);
  // The record now stands on 1 January, so one more day leads to Monday, 2 January, where week 1
  // begins.
  bak.BakPlus = 1;
  ASSERT_EQ(db::Bak_DtmPlus_Read(db(), &bak).code(), 0);
  EXPECT_EQ(bak.BakDtm, "20170102");
  EXPECT_EQ(bak.BakWch, 1);
  EXPECT_EQ(bak.BakWtg, 1);

  db::KalenderTag tag;
  tag.Dat = "20170101";
  ASSERT_EQ(db::Read_KalenderTag(db(), "PL1", &tag).code(), 0) << db().last_error();
  // The single-day entry wins over the AT that the calendar was filled with for the whole range.
  EXPECT_EQ(tag.Ttp, "FT");
  EXPECT_EQ(tag.Jwc, 2016);
  tag.Dat = "20170102";
  ASSERT_EQ(db::Read_KalenderTag(db(), "PL1", &tag).code(), 0);
  EXPECT_EQ(tag.Ttp, "AT");
  // BT and 2 are what PlanDay set for this plan on this day; Ttp keeps the calendar's AT beside
  // them.
  EXPECT_EQ(tag.Ptp, "BT");
  EXPECT_EQ(tag.Gwt, 2);

  // The person-day record of P1 on 2 January.
  db::PnrSatz p;
  // Initialised before the key fields are set, so that it cannot undo them.
  db::PnrSatz_Init(&p);
  p.Pnr = "P1";
  p.Dat = "20170102";
  p.Plg = "PL1";
  // The three reads work on one record, and the checks below look at what they gathered together.
  ASSERT_EQ(db::Komplett_PnrSatz(db(), &p).code(), 0) << db().last_error();
  ASSERT_EQ(db::Ztg_AbzTag_Read(db(), &p).code(), 0) << db().last_error();
  ASSERT_EQ(db::Pss_KssDat_Read(db(), &p).code(), 0) << db().last_error();
  EXPECT_EQ(p.Eso, "E1");
  EXPECT_EQ(p.Azk, 10);
  EXPECT_EQ(p.Azt, "M1");
  EXPECT_EQ(p.Kst, "KST1");
  EXPECT_EQ(p.Ptp, "BT");
  // 600 and 1080 are the second pair of times given to model M1, not its first pair, 480 and 960.
  EXPECT_EQ(p.Ztv, 600);
  EXPECT_EQ(p.Ztb, 1080);
  EXPECT_EQ(p.Wrt, 31.5);

  // The rows the booking works on.
  EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdp where (BdpPnr=:b0 and BdpAkt=600 and "
                     "BdpSts=' ' and BdpFc1='   ' and BdpAzt=480)",
                     {"P1"}),
            1);
  EXPECT_EQ(
      QueryInt("select BsmWoc  from Rzb725Bsm where BsmBdt=TO_DATE(:b0,'yyyymmdd')", {"20170102"}),
      1);
  // The correction and the control record share key K1, and BdkLfd<999 keeps the control record
  // out of the count.
  EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk where (BdkKey=:b0 and BdkLfd<999 and "
                     "BdkSta=4 and BdkAkt=600 and BdkZvo=:b1)",
                     {"K1", "20170102"}),
            1);
  db::ParmKey key;
  ASSERT_EQ(db::getNextParmKey(db(), &key).code(), 0) << db().last_error();
  EXPECT_EQ(key, "K1");
}

KORRBUCH_ENGINE_TESTS(PlanFixtureTest);

}  // namespace
}  // namespace korrbuch::testing
