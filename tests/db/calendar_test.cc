// Calendar lookups on real engines: base-calendar stepping, the plan's view
// of a day with its own day entries, and the year of the calendar week.
#include "db/calendar.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "db/status_codes.h"
#include "support/db_fixture.h"
#include "support/plan_fixture.h"

namespace korrbuch::db {
namespace {

using korrbuch::testing::DbTest;
using korrbuch::testing::PlanBuilder;

// A record whose every field shows whether a lookup touched it.
BakSatz DirtyBak(std::string_view dtm, std::int32_t plus) {
  BakSatz b;
  b.BakDtm = dtm;
  b.BakJhr = b.BakMon = b.BakTag = b.BakWch = b.BakWtg = b.BakJtg = -7;
  b.BakPlus = plus;
  return b;
}

KalenderTag DirtyTag(std::string_view dat) {
  KalenderTag t;
  t.Dat = dat;
  t.Jhr = t.Mon = t.Woc = t.Wtg = t.Jwc = t.Gwt = -7;
  t.Ttp = "xx";
  t.Ptp = "yy";
  return t;
}

class CalendarTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (HasFatalFailure()) return;
    // Plan PL1 uses calendar 001, PL2 calendar 002. PL1 has entries of its
    // own for some days, one of them under calendar 002 (not PL1's).
    PlanBuilder(db())
        .BaseCalendar("20171225", "20180105")
        .PlanCalendar("001", "20171225", "20180105", "AT", "AP", 1)
        .PlanCalendarDay("001", "20171230", "SA", "SP", 2)
        .PlanCalendar("002", "20171225", "20180105", "BT", "BP", 3)
        .Plan("PL1", "001")
        .Plan("PL2", "002")
        .Plan("PL3", "003")  // a calendar without rows
        .PlanDay("PL1", "001", "20180102", "FT", 9)
        .PlanDay("PL1", "002", "20180103", "ZT", 8)
        .PlanDay("PL1", "001", "20180104", "", 5)               // day type NULL
        .PlanDay("PL1", "001", "20180105", "HT", std::nullopt)  // value NULL
        .PlanDay("PL2", "002", "20171227", "QT", 4);
  }
};

TEST_P(CalendarTest, BakDtmPlusReadStepsThroughTheBaseCalendar) {
  struct Case {
    const char* start;
    std::int32_t plus;
    const char* dtm;
    std::int32_t jhr, mon, tag, wch, wtg, jtg;
  };
  const Case cases[] = {
      {"20171231", 0, "20171231", 2017, 12, 31, 52, 7, 365},
      {"20171231", 1, "20180101", 2018, 1, 1, 1, 1, 1},
      {"20180101", -1, "20171231", 2017, 12, 31, 52, 7, 365},
      {"20171225", 11, "20180105", 2018, 1, 5, 1, 5, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " + " + std::to_string(c.plus));
    BakSatz bak = DirtyBak(c.start, c.plus);
    ASSERT_EQ(Bak_DtmPlus_Read(db(), &bak).code(), 0) << db().last_error();
    EXPECT_EQ(bak.BakDtm, c.dtm);
    EXPECT_EQ(bak.BakJhr, c.jhr);
    EXPECT_EQ(bak.BakMon, c.mon);
    EXPECT_EQ(bak.BakTag, c.tag);
    EXPECT_EQ(bak.BakWch, c.wch);
    EXPECT_EQ(bak.BakWtg, c.wtg);
    EXPECT_EQ(bak.BakJtg, c.jtg);
    EXPECT_EQ(bak.BakPlus, c.plus);
  }
}

TEST_P(CalendarTest, BakDtmPlusReadLeavesTheRecordOnFailure) {
  // A base-calendar row with a NULL column: no indicator, so an error.
  Exec(
      "insert into RZBSHARE.Rzb133Bak (BakDtm,BakJhr) values "
      "(TO_DATE('20180201','yyyymmdd'),2018)");
  struct Case {
    const char* start;
    std::int32_t plus;
    bool no_row;
  };
  const Case cases[] = {
      {"20180105", 1, true},   // past the last day held
      {"20171225", -1, true},  // before the first
      {"20180106", 0, true},   // a day the calendar does not hold
      {"20171332", 0, false},  // no date
      {"2017123", 0, false},   // too short
      {"20180201", 0, false},  // NULL in a selected column
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.start) + " + " + std::to_string(c.plus));
    const BakSatz before = DirtyBak(c.start, c.plus);
    BakSatz bak = before;
    Status s = Bak_DtmPlus_Read(db(), &bak);
    if (c.no_row) {
      EXPECT_EQ(s.code(), code::kNoRow);
    } else {
      EXPECT_LT(s.code(), 0);
    }
    EXPECT_EQ(bak, before);
  }
}

TEST_P(CalendarTest, ReadKalenderTagTakesThePlanCalendarAndThePlansOwnEntries) {
  struct Case {
    const char* plg;
    const char* dat;
    const char* ttp;
    const char* ptp;
    std::int32_t gwt;
  };
  const Case cases[] = {
      {"PL1", "20171228", "AT", "AP", 1},  // plan calendar only
      {"PL1", "20171230", "SA", "SP", 2},  // another day type in the plan calendar
      {"PL2", "20171228", "BT", "BP", 3},  // the other plan's calendar
      {"PL1", "20180102", "AT", "FT", 9},  // own entry: Ptp and Gwt, never Ttp
      {"PL1", "20180103", "AT", "AP", 1},  // own entry under another calendar: ignored
      {"PL2", "20180103", "BT", "BP", 3},  // ... and not PL2's either
      {"PL1", "20180104", "AT", "AP", 5},  // NULL day type keeps the calendar's
      {"PL1", "20180105", "AT", "HT", 1},  // NULL value keeps the calendar's
      {"PL2", "20171227", "BT", "QT", 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.plg) + " " + c.dat);
    KalenderTag tag = DirtyTag(c.dat);
    ASSERT_EQ(Read_KalenderTag(db(), c.plg, &tag).code(), 0) << db().last_error();
    EXPECT_EQ(tag.Ttp, c.ttp);
    EXPECT_EQ(tag.Ptp, c.ptp);
    EXPECT_EQ(tag.Gwt, c.gwt);
    EXPECT_EQ(tag.Dat, c.dat);
  }
  KalenderTag tag = DirtyTag("20180102");
  ASSERT_EQ(Read_KalenderTag(db(), "PL1", &tag).code(), 0);
  EXPECT_EQ(tag.Jhr, 2018);
  EXPECT_EQ(tag.Mon, 1);
  EXPECT_EQ(tag.Woc, 1);
  EXPECT_EQ(tag.Wtg, 2);
  EXPECT_EQ(tag.Jwc, 2018);
}

TEST_P(CalendarTest, ReadKalenderTagWithoutItsRowsIsNoRowAndChangesNothing) {
  struct Case {
    const char* plg;
    const char* dat;
  };
  const Case cases[] = {
      {"PLX", "20171228"},  // no such plan (its own entries are then not looked at)
      {"PL3", "20171228"},  // the plan's calendar has no rows
      {"PL1", "20180106"},  // neither calendar holds the day
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.plg) + " " + c.dat);
    const KalenderTag before = DirtyTag(c.dat);
    KalenderTag tag = before;
    EXPECT_EQ(Read_KalenderTag(db(), c.plg, &tag).code(), code::kNoRow);
    EXPECT_EQ(tag, before);
  }
  // The plan calendar holds the day but the base calendar does not.
  PlanBuilder(db()).PlanCalendarDay("001", "20180110", "AT", "AP", 1);
  const KalenderTag before = DirtyTag("20180110");
  KalenderTag tag = before;
  EXPECT_EQ(Read_KalenderTag(db(), "PL1", &tag).code(), code::kNoRow);
  EXPECT_EQ(tag, before);
}

TEST_P(CalendarTest, ReadKalenderTagFailsOnANullInThePlanCalendar) {
  Exec("update Rzb133Ka2  set Ka2Gwt=NULL where Ka2Num='001'");
  const KalenderTag before = DirtyTag("20171228");
  KalenderTag tag = before;
  EXPECT_EQ(Read_KalenderTag(db(), "PL1", &tag).code(), code::kNullFetched);
  EXPECT_EQ(tag, before);
}

TEST_P(CalendarTest, PkaPlgDtmReadLeavesItsOutputsWithoutAnEntry) {
  Text<4> ttp = "old";
  std::int32_t gwt = 42;
  EXPECT_EQ(Pka_PlgDtm_Read(db(), "PL1", "20180102", &ttp, &gwt).code(), 0);
  EXPECT_EQ(ttp, "FT");
  EXPECT_EQ(gwt, 9);
  ttp = "old";
  gwt = 42;
  EXPECT_EQ(Pka_PlgDtm_Read(db(), "PL1", "20180103", &ttp, &gwt).code(), code::kNoRow);
  EXPECT_EQ(Pka_PlgDtm_Read(db(), "PL1", "20171228", &ttp, &gwt).code(), code::kNoRow);
  EXPECT_EQ(Pka_PlgDtm_Read(db(), "PLX", "20180102", &ttp, &gwt).code(), code::kNoRow);
  EXPECT_EQ(ttp, "old");
  EXPECT_EQ(gwt, 42);
  EXPECT_EQ(Pka_PlgDtm_Read(db(), "PL1", "20180104", &ttp, &gwt).code(), 0);
  EXPECT_EQ(ttp, "old");
  EXPECT_EQ(gwt, 5);
}

KORRBUCH_ENGINE_TESTS(CalendarTest);

// The year of the calendar week at the ends of years.
class WeekYearTest : public DbTest {};

TEST_P(WeekYearTest, JwcFollowsTheCalendarWeekAcrossYearEnds) {
  struct Case {
    const char* dat;
    std::int32_t jhr;
    std::int32_t woc;
    std::int32_t jwc;
  };
  const Case cases[] = {
      {"20141231", 2014, 1, 2015},   // December in week 1 of the next year
      {"20151231", 2015, 53, 2015},  // December in week 53
      {"20160101", 2016, 53, 2015},  // January in week 53 of the year before
      {"20170101", 2017, 52, 2016},  // January in week 52 of the year before
      {"20180101", 2018, 1, 2018},   // January in week 1
      {"20170615", 2017, 24, 2017},
  };
  PlanBuilder plan(db());
  plan.BaseCalendar("20141231", "20141231").Plan("PL1", "001");
  for (const Case& c : cases) {
    if (std::string_view(c.dat) != "20141231") plan.AddBaseCalendar(c.dat, c.dat);
    plan.PlanCalendar("001", c.dat, c.dat);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dat);
    KalenderTag tag = DirtyTag(c.dat);
    ASSERT_EQ(Read_KalenderTag(db(), "PL1", &tag).code(), 0) << db().last_error();
    EXPECT_EQ(tag.Jhr, c.jhr);
    EXPECT_EQ(tag.Woc, c.woc);
    EXPECT_EQ(tag.Jwc, c.jwc);
  }
}

KORRBUCH_ENGINE_TESTS(WeekYearTest);

}  // namespace
}  // namespace korrbuch::db
