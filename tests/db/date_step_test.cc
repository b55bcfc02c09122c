// Date stepping through the base calendar, on real engines.
#include "db/calendar.h"

#include <gtest/gtest.h>

#include <string>

#include "db/status_codes.h"
#include "support/db_fixture.h"
#include "support/plan_fixture.h"

namespace korrbuch::db {
namespace {

using korrbuch::testing::DbTest;
using korrbuch::testing::PlanBuilder;

// Fills the calendar with 2016 and 2017 only. The tests depend on both edges: 20160101 has no day
// before it and 20171231 none after it.
class DateStepTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    // A fatal failure in the base SetUp() returns only from that function, so without this check
    // the calendar would be built on a fixture that is not ready.
    if (HasFatalFailure()) return;
    PlanBuilder(db()).BaseCalendar("20160101", "20171231");
  }
};

TEST_P(DateStepTest, StepsOverMonthAndYearEnds) {
  struct Case {
    const char* date;
    std::int32_t days;
    const char* result;
  };
  // Steps may be negative or zero. The last case stays within the year because 2016 has 366 days:
  // 20160101 plus 365 is 20161231.
  const Case cases[] = {
      {"20160228", 1, "20160229"},  // leap year
      {"20160229", 1, "20160301"},  {"20170228", 1, "20170301"}, {"20160131", 1, "20160201"},
      {"20160430", 1, "20160501"},  {"20161231", 1, "20170101"}, {"20170301", -1, "20170228"},
      {"20160301", -1, "20160229"}, {"20170101", 0, "20170101"}, {"20160101", 365, "20161231"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.date) + " + " + std::to_string(c.days));
    Text<9> result = "old";
    ASSERT_EQ(Datum_AddTage(db(), c.date, c.days, &result).code(), 0) << db().last_error();
    EXPECT_EQ(result, c.result);
  }
}

TEST_P(DateStepTest, PastTheCalendarsEndTheResultIsTheInputDate) {
  Text<9> result = "old";
  EXPECT_EQ(Datum_AddTage(db(), "20171231", 1, &result).code(), db::code::kNoRow);
  EXPECT_EQ(result, "20171231");
  // Reset so that the next check cannot pass on a value left by the previous call.
  result = "old";
  EXPECT_EQ(Datum_AddTage(db(), "20160101", -1, &result).code(), db::code::kNoRow);
  EXPECT_EQ(result, "20160101");

  // Once the calendar holds the day, the same step succeeds.
  PlanBuilder(db()).AddBaseCalendar("20180101", "20180101");
  EXPECT_EQ(Datum_AddTage(db(), "20171231", 1, &result).code(), 0) << db().last_error();
  EXPECT_EQ(result, "20180101");
}

TEST_P(DateStepTest, ADateTheDatabaseRejectsIsReturnedUnchanged) {
  // Month 13, 30 February, a text one digit short and one without digits.
  for (const char* date : {"20171301", "20170230", "2017010", "abcdefgh"}) {
    SCOPED_TRACE(date);
    Text<9> result = "old";
    // A rejected date gives a negative status, unlike kNoRow for a valid date whose target day is
    // not in the calendar.
    EXPECT_LT(Datum_AddTage(db(), date, 1, &result).code(), 0);
    EXPECT_EQ(result, date);
  }
}

TEST_P(DateStepTest, WritesWiderFieldsAndMayStepAFieldInPlace) {
  Text<11> wide = "old";
  ASSERT_EQ(Datum_AddTage(db(), "20161231", 1, &wide).code(), 0);
  EXPECT_EQ(wide, "20170101");
  EXPECT_EQ(Datum_AddTage(db(), "20171231", 1, &wide).code(), db::code::kNoRow);
  EXPECT_EQ(wide, "20171231");

  Text<10> day = "20160228";
  // Input and result are the same field, so the function must not overwrite the result before it
  // has finished with the date.
  ASSERT_EQ(Datum_AddTage(db(), day, 1, &day).code(), 0);
  EXPECT_EQ(day, "20160229");
  Text<9> last = "20171231";
  EXPECT_EQ(Datum_AddTage(db(), last, 1, &last).code(), db::code::kNoRow);
  EXPECT_EQ(last, "20171231");
}

KORRBUCH_ENGINE_TESTS(DateStepTest);

}  // namespace
}  // namespace korrbuch::db
