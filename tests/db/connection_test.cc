// The database-client layer on real engines: statuses, the statement
// convention, cursors and units of work, a lost session and the instance
// lock.
#include "db/connection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "db/schema_admin.h"
#include "db/status_codes.h"
#include "db/unit/unit_of_work.h"
#include "support/db_fixture.h"

namespace korrbuch::db {
namespace {

using korrbuch::testing::DbTest;

// Runs SQL through Connection and compares the returned status codes with named constants. Fixture
// helpers such as Exec and QueryInt prepare rows and read them back, while the calls under test go
// through QueryOne, Change, a Cursor or a UnitOfWork. Further sessions from Connect show what is
// locked or visible beyond the first one. SessionLossTest adds a pair of steps that take the
// database away and bring it back around a reconnect. Where the engines differ, a test branches on
// is_postgres().
constexpr std::string_view kInsertControl =
    "insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values "
    "(:b0,:b1,:b2,TO_DATE(:b3,'yyyymmddHH24MISS'))";
// Counts by key alone, whatever BdkLfd is, so a batch with several rows counts as several.
constexpr std::string_view kCountKey = "select count(*)  from Rzb735Bdk where BdkKey=:b0";

// The savepoint name in the first and last part must match, otherwise the rollback after a failed
// insert would have nothing to go back to.
constexpr ChangeStatement kInsertChange = {"savepoint Test_Insert_Sp", kInsertControl,
                                           "rollback  to Test_Insert_Sp"};

class ConnectionTest : public DbTest {};

// The cases share one connection and run in order, so each also shows that the failure before it
// left the session able to answer the next statement.
TEST_P(ConnectionTest, EveryStatusComesFromARealStatement) {
  // The cases rest on this single row: BdkLfd 999 finds it, a second K1/999 collides with it, and
  // BdkPnr, which the insert does not name, supplies the NULL.
  Exec(kInsertControl, {"K1", 999, 0, "20170101120000"});
  Text<33> key;
  std::int32_t n = 0;
  struct Case {
    const char* what;
    std::int32_t expected;
    // A plain function pointer: the lambdas capture nothing, so the connection and both output
    // variables have to be passed in.
    Status (*run)(Connection&, Text<33>&, std::int32_t&);
  };
  const Case cases[] = {
      {"success", 0,
       [](Connection& c, Text<33>& k, std::int32_t&) {
         return c.QueryOne("select BdkKey  from Rzb735Bdk where BdkLfd=999", {}, {Out::Str(k)});
       }},
      {"no row", code::kNoRow,
       [](Connection& c, Text<33>& k, std::int32_t&) {
         return c.QueryOne("select BdkKey  from Rzb735Bdk where BdkLfd=1", {}, {Out::Str(k)});
       }},
      {"no row changed", code::kNoRow,
       [](Connection& c, Text<33>&, std::int32_t&) {
         return c.Change({"savepoint T_Sp", "update Rzb735Bdk  set BdkSta=1 where BdkKey=:b0",
                          "rollback  to T_Sp"},
                         {"nothing"});
       }},
      {"unique key", code::kUniqueViolated,
       [](Connection& c, Text<33>&, std::int32_t&) {
         return c.Change(kInsertChange, {"K1", 999, 0, "20170101120000"});
       }},
      {"NULL without indicator", code::kNullFetched,
       [](Connection& c, Text<33>&, std::int32_t& i) {
         // Ind::kNone turns a fetched NULL into an error. With the default indicator the same NULL
         // would come back as 0 with a good status.
         return c.QueryOne("select BdkPnr  from Rzb735Bdk where BdkKey=:b0", {"K1"},
                           {Out::Int(i, Ind::kNone)});
       }},
      {"more than one row", code::kTooManyRows,
       [](Connection& c, Text<33>&, std::int32_t& i) {
         // The union all doubles the one row to two. A plain union would merge the equal rows
         // again and the query would succeed.
         return c.QueryOne("select BdkLfd  from Rzb735Bdk union all select BdkLfd  from Rzb735Bdk",
                           {}, {Out::Int(i)});
       }},
      {"unknown column", code::kUnknownColumn,
       [](Connection& c, Text<33>&, std::int32_t& i) {
         return c.QueryOne("select BdkNix  from Rzb735Bdk", {}, {Out::Int(i)});
       }},
      {"unknown table", code::kUnknownTable,
       [](Connection& c, Text<33>&, std::int32_t& i) {
         return c.QueryOne("select count(*)  from Rzb999Nix", {}, {Out::Int(i)});
       }},
      {"NULL into NOT NULL", code::kNullIntoNotNull,
       [](Connection& c, Text<33>&, std::int32_t&) {
         // The empty key is bound as NULL, which is how an empty text ends up violating NOT NULL.
         return c.Change(kInsertChange, {"", 1, 0, "20170101120000"});
       }},
      {"value too large", code::kValueTooLarge,
       [](Connection& c, Text<33>&, std::int32_t&) {
         // A key of 40 characters is refused on the way in, whereas a text that is too long for
         // its field on the way out is cut without an error.
         return c.Change(kInsertChange,
                         {"0123456789012345678901234567890123456789", 1, 0, "20170101120000"});
       }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.run(db(), key, n).code(), c.expected) << c.what << ": " << db().last_error();
  }
  // The first case wrote K1 and the second used the same variable without finding a row, so this
  // also shows that a missing row leaves the output alone.
  EXPECT_EQ(key, "K1");
  // The session is still usable after all of that.
  EXPECT_EQ(QueryInt(kCountKey, {"K1"}), 1);
}

// Each fault of a date text has one status, the same on every engine; the
// first fault in the order format, year, month, day, hour, minute, second
// decides.
TEST_P(ConnectionTest, DateErrorsAreOracleDateStatuses) {
  // Row D has two uses: it gives the conversion queries below exactly one row to select from, and
  // its date is the base of the date arithmetic at the end.
  Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkBdt) values ('D',1,TO_DATE(:b0,'yyyymmdd'))",
       {"20161231"});
  struct Case {
    const char* text;
    bool with_time;  // format yyyymmddHH24MISS, else yyyymmdd
    std::int32_t status;
  };
  // Texts with two faults pin the order down. 2017130x has month 13 and a letter, and format wins;
  // 00001301 has year 0 and month 13, and year wins; 20170230996060 has a 30 February and hour 99,
  // and day wins. 20000229 is good because 2000 divides by 400, while 19000229 is not, as 1900
  // divides by 100 only.
  const Case cases[] = {
      {"20170101", false, 0},
      {"20160229", false, 0},
      {"20000229", false, 0},
      {"99991231", false, 0},
      {"00010101", false, 0},
      {"20170101235959", true, 0},
      {"2017xx01", false, code::kDateFormat},
      {"201701", false, code::kDateFormat},
      {"201701011", false, code::kDateFormat},
      {" 20170101", false, code::kDateFormat},
      {"2017-01-01", false, code::kDateFormat},
      {"2017130x", false, code::kDateFormat},
      {"20170101", true, code::kDateFormat},
      {"00000101", false, code::kDateYear},
      {"00001301", false, code::kDateYear},
      {"20171301", false, code::kDateMonth},
      {"20170001", false, code::kDateMonth},
      {"20171332", false, code::kDateMonth},
      {"20170231", false, code::kDateDay},
      {"20170229", false, code::kDateDay},
      {"19000229", false, code::kDateDay},
      {"20170100", false, code::kDateDay},
      {"20170132", false, code::kDateDay},
      {"20170431", false, code::kDateDay},
      {"20170101240000", true, code::kDateHour},
      {"20170101126000", true, code::kDateMinute},
      {"20170101120060", true, code::kDateSecond},
      {"20171301250000", true, code::kDateMonth},
      {"20170230996060", true, code::kDateDay},
      {"20170101996060", true, code::kDateHour},
  };
  for (const Case& c : cases) {
    // Room for the 14 digits of the longer format; a Text holds one character less than its size.
    Text<15> back;
    Status s = db().QueryOne(
        c.with_time ? "select TO_CHAR(TO_DATE(:b0,'yyyymmddHH24MISS'),'yyyymmddHH24MISS')  from "
                      "Rzb735Bdk where BdkKey='D'"
                    : "select TO_CHAR(TO_DATE(:b0,'yyyymmdd'),'yyyymmdd')  from Rzb735Bdk where "
                      "BdkKey='D'",
        {c.text}, {Out::Str(back)});
    EXPECT_EQ(s.code(), c.status) << c.text << ": " << db().last_error();
    // A good date must survive the way to a date and back unchanged, so a wrong but valid day
    // would be noticed too.
    if (c.status == 0) {
      EXPECT_EQ(back.view(), c.text);
    }
  }
  // In a comparison and in an insert alike; an empty text is NULL, no date.
  std::int32_t n = -1;
  EXPECT_EQ(db().QueryOne("select count(*)  from Rzb735Bdk where BdkBdt=TO_DATE(:b0,'yyyymmdd')",
                          {"20170229"}, {Out::Int(n)})
                .code(),
            code::kDateDay);
  // 126000 is 12:60:00: the hour passes and the minute is the first fault, now met by an insert
  // instead of a query.
  EXPECT_EQ(db().Change(kInsertChange, {"K9", 999, 0, "20170101126000"}).code(),
            code::kDateMinute);
  // Comparing with NULL is never true, so the query succeeds and counts 0. As n started at -1, the
  // 0 must come from this fetch.
  ASSERT_EQ(db().QueryOne("select count(*)  from Rzb735Bdk where BdkBdt=TO_DATE(:b0,'yyyymmdd')",
                          {""}, {Out::Int(n)})
                .code(),
            0);
  EXPECT_EQ(n, 0);
  // Date arithmetic with a bound number of days.
  Text<9> day;
  // 20161230 plus 1 day is 20161231, which finds row D; its date plus 1 day is 20170101, so the
  // sum also crosses the end of a year.
  ASSERT_TRUE(db().QueryOne("select TO_CHAR(BdkBdt+:b0,'yyyymmdd')  from Rzb735Bdk where "
                            "BdkBdt=(TO_DATE(:b1,'yyyymmdd')+:b2)",
                            {1, "20161230", 1}, {Out::Str(day)})
                  .ok())
      << db().last_error();
  EXPECT_EQ(day, "20170101");
}

// What a date column holds beyond the days of the planning database (on
// SQLite a text or a number out of the years 1 to 9999, on PostgreSQL
// infinity) has no text form: TO_CHAR reads it as NULL, the rows beside it
// read as they are.
TEST_P(ConnectionTest, DateColumnHoldingNoDayReadsAsNull) {
  // BdkLfd 1 sets the good row apart from the odd ones, which get 2 and are counted by that value.
  Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkBdt) values ('D',1,TO_DATE(:b0,'yyyymmdd'))",
       {"20170102"});
  const std::string_view set_day = "update Rzb735Bdk  set BdkBdt=:b0 where BdkKey=:b1";
  // Counts the odd rows made below, so that one check serves both engines although they store a
  // different number of them.
  int odd = 0;
  if (is_postgres()) {
    for (const char* key : {"I1", "I2"}) Exec(kInsertControl, {key, 2, 0, "20170101120000"});
    Exec("update Rzb735Bdk  set BdkBdt='infinity' where BdkKey='I1'");
    Exec("update Rzb735Bdk  set BdkBdt='-infinity' where BdkKey='I2'");
    odd = 2;
  } else {
    // SQLite does not hold a column to its declared type, so a text that is no date can be stored
    // there as it is.
    Exec(kInsertControl, {"T", 2, 0, "20170101120000"});
    Exec(set_day, {"no day", "T"});
    // As Julian days, the first two numbers are far out of range and the last two lie just beyond
    // its ends: 1721425.0 is half a day before year 1 begins and 5373484.5 is the first moment of
    // year 10000.
    for (double jd : {-1.0e7, 1.0e12, 1721425.0, 5373484.5}) {
      const std::string key = "R" + std::to_string(++odd);
      Exec(kInsertControl, {key, 2, 0, "20170101120000"});
      Exec(set_day, {jd, key});
    }
    // Adds the text row T to R1 to R4, which makes five rows.
    ++odd;
  }
  EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk where TO_CHAR(BdkBdt,'yyyymmdd') is null "
                     "and BdkLfd=2"),
            odd);
  Text<9> day;
  ASSERT_EQ(db().QueryOne("select TO_CHAR(BdkBdt,'yyyymmdd')  from Rzb735Bdk where BdkKey='D'", {},
                          {Out::Str(day)})
                .code(),
            0)
      << db().last_error();
  EXPECT_EQ(day, "20170102");
}

TEST_P(ConnectionTest, FailedChangeLeavesTableAsItWasAndHoldsNoLock) {
  Exec(kInsertControl, {"K1", 999, 0, "20170101120000"});
  // The same key with another BdkLfd is allowed; uniqueness covers the pair, and the update below
  // breaks it by giving both rows 5.
  Exec(kInsertControl, {"K1", 1, 0, "20170101120000"});
  // The update would give both rows the same key: the whole statement fails.
  Status s = db().Change({"savepoint T_Sp", "update Rzb735Bdk  set BdkLfd=5 where BdkKey=:b0",
                          "rollback  to T_Sp"},
                         {"K1"});
  EXPECT_EQ(s.code(), code::kUniqueViolated);
  // Neither row may keep the 5, not even the one that could have been changed before the collision
  // showed.
  EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk where BdkLfd=5"), 0);
  EXPECT_EQ(QueryInt(kCountKey, {"K1"}), 2);
  // Another session writes at once.
  auto other = Connect(200);
  ASSERT_NE(other, nullptr);
  // A write lock left over from the failed change would make this insert fail, above all on
  // SQLite, where a database has one writer at a time.
  EXPECT_EQ(other->Change(kInsertChange, {"K2", 999, 0, "20170101120000"}).code(), 0)
      << other->last_error();
}

TEST_P(ConnectionTest, LockHeldByAnotherSessionGivesLockTimeout) {
  Exec(kInsertControl, {"K1", 999, 0, "20170101120000"});
  auto other = Connect(100);
  ASSERT_NE(other, nullptr);
  // Stays open until the Commit further down; the uncommitted update inside it is what holds the
  // lock the third session runs into.
  UnitOfWork unit(*other);
  ASSERT_TRUE(unit.begin_status().ok());
  ASSERT_EQ(other->Change({"savepoint T_Sp", "update Rzb735Bdk  set BdkSta=1 where BdkKey=:b0",
                           "rollback  to T_Sp"},
                          {"K1"})
                .code(),
            0);
  auto third = Connect(100);
  ASSERT_NE(third, nullptr);
  // Run outside a unit, so the timeout is seen in the returned status only.
  EXPECT_EQ(third->Change({"savepoint T_Sp", "update Rzb735Bdk  set BdkSta=2 where BdkKey=:b0",
                           "rollback  to T_Sp"},
                          {"K1"})
                .code(),
            code::kLockTimeout);
  EXPECT_TRUE(third->unit_lock_conflict().ok());  // outside a unit nothing is kept
  {
    // Inside a unit the first lock conflict is kept for the unit's owner,
    // whatever runs after it, until the next unit begins. (A SQLite unit
    // takes the write lock when it begins: there the begin meets the lock.)
    UnitOfWork third_unit(*third);
    // Which branch runs depends on where the engine takes its lock: at the first conflicting
    // change, or already at the begin.
    if (third_unit.begin_status().ok()) {
      EXPECT_EQ(third->Change({"savepoint T_Sp", "update Rzb735Bdk  set BdkSta=2 where BdkKey=:b0",
                               "rollback  to T_Sp"},
                              {"K1"})
                    .code(),
                code::kLockTimeout);
      // K2 is a different row and is not locked, so this succeeds; the kept conflict must outlast
      // that success. The unit is never committed, so K2 goes when the block ends.
      EXPECT_EQ(third->Change(kInsertChange, {"K2", 999, 0, "20170101120000"}).code(), 0);
      EXPECT_EQ(third->unit_lock_conflict().code(), code::kLockTimeout);
    } else {
      EXPECT_EQ(third_unit.begin_status().code(), code::kLockTimeout);
    }
  }
  ASSERT_TRUE(unit.Commit().ok());
  // The value 1 comes from the committed unit. A 2 would mean that one of the timed-out updates
  // had still been carried out.
  EXPECT_EQ(QueryInt("select BdkSta  from Rzb735Bdk where BdkKey=:b0", {"K1"}), 1);
  // Must come after the Commit above, because on SQLite this begin would otherwise meet the write
  // lock again.
  UnitOfWork next(*third);
  ASSERT_TRUE(next.begin_status().ok());
  EXPECT_TRUE(third->unit_lock_conflict().ok());
}

// The changes run outside a unit, so each is committed while the cursor is still open, and none of
// them may end the cursor or alter what it returns.
TEST_P(ConnectionTest, CursorKeepsItsRowsWhileTheConnectionChangesAndCommits) {
  for (int i = 1; i <= 3; ++i) Exec(kInsertControl, {"K", i, 0, "20170101120000"});
  Cursor& c = db().cursor("Test");
  ASSERT_TRUE(db().Open(c, "select BdkLfd  from Rzb735Bdk where BdkKey=:b0 order by BdkLfd",
                        {"K"})
                  .ok());
  std::int32_t lfd = 0;
  std::string seen;
  while (c.Fetch({Out::Int(lfd)}).ok()) {
    // Collects the numbers as they were fetched: row 1 becomes 11 and a row 101 is added, but
    // neither may turn up in a later fetch.
    seen += std::to_string(lfd);
    // Change and commit the row just read and add another.
    ASSERT_EQ(db().Change({"savepoint T_Sp", "update Rzb735Bdk  set BdkLfd=BdkLfd+10 where "
                                             "(BdkKey=:b0 and BdkLfd=:b1)",
                           "rollback  to T_Sp"},
                          {"K", lfd})
                  .code(),
              0);
    ASSERT_EQ(db().Change(kInsertChange, {"K", 100 + lfd, 0, "20170101120000"}).code(), 0);
  }
  EXPECT_EQ(seen, "123");
  // The loop already ended on one failed fetch; asking again past the end gives the same plain
  // answer.
  EXPECT_EQ(c.Fetch({Out::Int(lfd)}).code(), code::kNoRow);
  EXPECT_TRUE(c.Close().ok());
  // Three rows moved to 11, 12 and 13 and three added as 101, 102 and 103 make six, so the writes
  // did take place behind the cursor.
  EXPECT_EQ(QueryInt(kCountKey, {"K"}), 6);
}

// The same cursor object goes through results of different length, type and column count, so rows
// or buffers kept from an earlier open would show up in a later one.
TEST_P(ConnectionTest, ACursorOpenedAgainHoldsOnlyTheRowsOfItsNewOpen) {
  // Rows 1 to 3 belong to K and rows 4 to 70 to L.
  for (int i = 1; i <= 70; ++i) Exec(kInsertControl, {i <= 3 ? "K" : "L", i, 0, "20170101120000"});
  Cursor& c = db().cursor("Again");
  std::int32_t lfd = 0;
  Text<33> key;
  // One full cycle of open, fetch to the end and close. The comma after each number keeps 1,2
  // apart from 12.
  const auto read_all = [&](std::string_view text, std::initializer_list<Param> params) {
    EXPECT_TRUE(db().Open(c, text, params).ok());
    std::string seen;
    while (c.Fetch({Out::Int(lfd)}).ok()) seen += std::to_string(lfd) + ",";
    EXPECT_TRUE(c.Close().ok());
    return seen;
  };
  // Many rows, a few, one, none, a few again; texts and numbers in turn.
  std::string all;
  for (int i = 1; i <= 70; ++i) all += std::to_string(i) + ",";
  EXPECT_EQ(read_all("select BdkLfd  from Rzb735Bdk order by BdkLfd", {}), all);
  const char* kByKey = "select BdkLfd  from Rzb735Bdk where BdkKey=:b0 order by BdkLfd";
  EXPECT_EQ(read_all(kByKey, {"K"}), "1,2,3,");
  EXPECT_EQ(read_all(kByKey, {"X"}), "");
  // Binds a number where the two queries before bound a text, so the kind of the parameter must
  // follow the new open as well.
  EXPECT_EQ(read_all("select BdkLfd  from Rzb735Bdk where BdkLfd=:b0", {2}), "2,");
  // Below 5 in falling order come 4, 3, 2 and 1, of which only 4 belongs to L. A text column now
  // stands before the number.
  ASSERT_TRUE(db().Open(c, "select BdkKey ,BdkLfd  from Rzb735Bdk where BdkLfd<:b0 order by "
                           "BdkLfd desc",
                        {5})
                  .ok());
  std::string seen;
  while (c.Fetch({Out::Str(key), Out::Int(lfd)}).ok()) {
    seen += std::string(key.view()) + std::to_string(lfd) + ",";
  }
  EXPECT_EQ(seen, "L4,K3,K2,K1,");
  EXPECT_TRUE(c.Close().ok());
  // A failed open after rows leaves none behind.
  EXPECT_EQ(db().Open(c, "select BdkNix  from Rzb735Bdk", {}).code(), code::kUnknownColumn);
  // The fetch repeats the status of the failed open; it neither reports the end of the rows nor
  // returns one of the previous result.
  EXPECT_EQ(c.Fetch({Out::Int(lfd)}).code(), code::kUnknownColumn);
  EXPECT_TRUE(c.Close().ok());
}

// Guards against telling statements apart by address and length only: the buffer and its length
// stay the same while one character changes.
TEST_P(ConnectionTest, ATextBuiltAgainWhereAnotherLayRunsAsItselfInAndOutsideAUnit) {
  Exec(kInsertControl, {"K", 5, 0, "20170101120000"});
  // Two texts of the same length, one after the other in the same buffer.
  std::string text = "select BdkLfd+1  from Rzb735Bdk where BdkKey=:b0";
  // Puts the same text through QueryOneReference or QueryOne, so that the two can be compared on
  // equal input.
  const auto ask = [&](bool reference) {
    std::int32_t v = 0;
    const Status s = reference ? db().QueryOneReference(text, {"K"}, {Out::Int(v)})
                               : db().QueryOne(text, {"K"}, {Out::Int(v)});
    EXPECT_TRUE(s.ok()) << s.code();
    return v;
  };
  for (bool unit : {false, true}) {
    SCOPED_TRACE(unit ? "in a unit" : "outside a unit");
    UnitOfWork work(db(), unit ? UnitMode::kOptimistic : UnitMode::kProtected);
    // Position 14 is the digit after the plus sign. With BdkLfd 5 the query gives 6 for a 1 and 7
    // for a 2, so a wrongly reused statement shows in the result.
    text[14] = '1';
    const char* const at = text.data();
    EXPECT_EQ(ask(false), 6);
    EXPECT_EQ(ask(true), 6);
    text[14] = '2';
    // If the string had moved, the test would no longer cover reuse of the same address, so it
    // stops here.
    ASSERT_EQ(text.data(), at);
    EXPECT_EQ(ask(false), 7);
    EXPECT_EQ(ask(true), 7);
    text[14] = '1';
    // Going back to the first text must bring back 6, not the 7 of the statement that ran last.
    EXPECT_EQ(ask(true), 6);
    if (unit) {
      EXPECT_TRUE(work.Commit().ok());
    }
  }
}

TEST_P(ConnectionTest, DatesReadAgainAndAgainKeepTheirOwnValues) {
  // More days and formats than are kept between two statements, in turns,
  // and the same text under two formats.
  struct Case {
    const char* text;
    const char* format;
    const char* shown;  // as yyyymmddHH24MISS
  };
  // The first three entries separate text from meaning: 20170102 is 2 January under yyyymmdd but 1
  // February under yyyyddmm, and 20170201 under yyyyddmm is 2 January again. A value remembered by
  // its text alone would come out wrong.
  const Case cases[] = {
      {"20170102", "yyyymmdd", "20170102000000"},
      {"20170201", "yyyyddmm", "20170102000000"},
      {"20170102", "yyyyddmm", "20170201000000"},
      {"20240229", "yyyymmdd", "20240229000000"},
      {"19991231", "yyyymmdd", "19991231000000"},
      {"201701021530", "yyyymmddHH24MI", "20170102153000"},
      {"2017-01-03", "yyyy-mm-dd", "20170103000000"},
      {"20170104", "YYYYMMDD", "20170104000000"},
  };
  Exec(kInsertControl, {"D", 1, 0, "20170101120000"});
  // From the second round on, each pair of text and format has been seen before, with the other
  // seven in between.
  for (int round = 0; round < 3; ++round) {
    for (const Case& c : cases) {
      const std::string text = std::string("select TO_CHAR(TO_DATE(:b0,'") + c.format +
                               "'),'yyyymmddHH24MISS')  from Rzb735Bdk where BdkKey='D'";
      Text<33> shown;
      ASSERT_TRUE(db().QueryOne(text, {c.text}, {Out::Str(shown)}).ok())
          << c.text << " " << c.format;
      EXPECT_EQ(shown, c.shown) << c.text << " " << c.format;
    }
  }
  // A fault is a fault every time, also right after the same day read well.
  for (const char* day : {"20170228", "20170230", "20170228", "20170230"}) {
    Text<33> shown;
    EXPECT_EQ(db().QueryOne("select TO_CHAR(TO_DATE(:b0,'yyyymmdd'),'yyyymmdd')  from "
                            "Rzb735Bdk where BdkKey='D'",
                            {day}, {Out::Str(shown)})
                  .code(),
              day[7] == '0' ? code::kDateDay : 0)
        << day;
  }
}

// A caller that looks only at the fetch still learns why the open failed, and the cursor can be
// closed normally afterwards.
TEST_P(ConnectionTest, FailedOpenShowsInFirstFetch) {
  Cursor& c = db().cursor("Bad");
  EXPECT_EQ(db().Open(c, "select BdkNix  from Rzb735Bdk", {}).code(), code::kUnknownColumn);
  std::int32_t v = 0;
  EXPECT_EQ(c.Fetch({Out::Int(v)}).code(), code::kUnknownColumn);
  EXPECT_TRUE(c.Close().ok());
}

TEST_P(ConnectionTest, IndicatorsDecideWhatANullDoes) {
  // BdkAzt and BdkPnr are not named by this insert and so are NULL.
  Exec(kInsertControl, {"K", 1, 0, "20170101120000"});
  std::int32_t keeps = 7;
  std::int32_t empties = 7;
  Text<9> text("old");
  // The same NULL column is read twice to compare the indicators: kNullKeeps leaves the 7
  // standing, while the default overwrites it with 0. For the text the default replaces old with
  // an empty text.
  ASSERT_TRUE(db().QueryOne("select BdkAzt ,BdkAzt ,BdkPnr  from Rzb735Bdk where BdkKey=:b0",
                            {"K"},
                            {Out::Int(keeps, Ind::kNullKeeps), Out::Int(empties), Out::Str(text)})
                  .ok());
  EXPECT_EQ(keeps, 7);
  EXPECT_EQ(empties, 0);
  EXPECT_EQ(text, "");
  // An empty text is bound as NULL: it never equals anything.
  Exec("update Rzb735Bdk  set BdkPnr=:b0 where BdkKey=:b1", {"", "K"});
  EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk where BdkPnr is null"), 1);
  // A NULL is not unequal to x either, so the row is missing from this count although its value is
  // plainly not x.
  EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk where BdkPnr<>'x'"), 0);
}

TEST_P(ConnectionTest, FetchedTextsAreCutToTheirField) {
  Exec(kInsertControl, {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", 1, 0, "20170101120000"});
  // Room for three characters, so of the 26 letters ABC is left; the status stays good and the
  // next column is read correctly.
  Text<4> key("old");
  std::int32_t lfd = 0;
  ASSERT_TRUE(db().QueryOne("select BdkKey ,BdkLfd  from Rzb735Bdk", {},
                            {Out::Str(key), Out::Int(lfd)})
                  .ok());
  EXPECT_EQ(key, "ABC");
  EXPECT_EQ(lfd, 1);
}

// PostgreSQL refuses further statements in a transaction after an error until it is rolled back,
// at least to a savepoint, so a failed query must not leave the unit in that state.
TEST_P(ConnectionTest, FailingQueryInsideAUnitLeavesTheNextStatementWorking) {
  UnitOfWork unit(db());
  ASSERT_TRUE(unit.begin_status().ok());
  ASSERT_EQ(db().Change(kInsertChange, {"U1", 999, 0, "20170101120000"}).code(), 0);
  std::int32_t n = 0;
  EXPECT_EQ(db().QueryOne("select count(*)  from Rzb735Bdk where BdkBdt=TO_DATE(:b0,'yyyymmdd')",
                          {"2017xx01"}, {Out::Int(n)})
                .code() < 0,
            true);
  // The exact status matters: it shows that the statement really ran and that U1 from before the
  // failed query is still there.
  EXPECT_EQ(db().Change(kInsertChange, {"U1", 999, 0, "20170101120000"}).code(),
            code::kUniqueViolated);
  ASSERT_EQ(db().Change(kInsertChange, {"U2", 999, 0, "20170101120000"}).code(), 0);
  EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk"), 2);
  // Nothing is visible to another session before the unit commits.
  auto other = Connect();
  ASSERT_NE(other, nullptr);
  std::int32_t seen = -1;
  // The other session counts 0 while the unit's own session counts 2, and it sees both rows only
  // after the Commit.
  ASSERT_TRUE(other->QueryOne("select count(*)  from Rzb735Bdk", {}, {Out::Int(seen)}).ok());
  EXPECT_EQ(seen, 0);
  ASSERT_TRUE(unit.Commit().ok());
  ASSERT_TRUE(other->QueryOne("select count(*)  from Rzb735Bdk", {}, {Out::Int(seen)}).ok());
  EXPECT_EQ(seen, 2);
}

TEST_P(ConnectionTest, UnitOfWorkRolledBackLeavesNothing) {
  {
    // The block ends without a Commit, so leaving it is what undoes the insert; the count must
    // therefore stand outside the block.
    UnitOfWork unit(db());
    ASSERT_TRUE(unit.begin_status().ok());
    ASSERT_EQ(db().Change(kInsertChange, {"U1", 999, 0, "20170101120000"}).code(), 0);
  }
  EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk"), 0);
}

// The first run tries the long form, gets an unknown column and falls back to the short one. The
// second goes straight to the short form, hence one long run and two short ones.
TEST_P(ConnectionTest, ColumnSetFallbackSwitchesOnceAndForGood) {
  ColumnSetSwitch sw;
  int long_runs = 0;
  int short_runs = 0;
  std::int32_t n = 0;
  auto run = [&] {
    return sw.Run(
        [&] {
          ++long_runs;
          return db().QueryOne("select BdkNix  from Rzb735Bdk", {}, {Out::Int(n)});
        },
        [&] {
          ++short_runs;
          return db().QueryOne("select count(*)  from Rzb735Bdk", {}, {Out::Int(n)});
        });
  };
  EXPECT_EQ(run().code(), 0);
  EXPECT_EQ(run().code(), 0);
  EXPECT_EQ(long_runs, 1);
  EXPECT_EQ(short_runs, 2);
  EXPECT_FALSE(sw.active());
}

KORRBUCH_ENGINE_TESTS(ConnectionTest);

// True once `done` holds, false when it still does not after 10 s.
bool WaitUntil(const std::function<bool()>& done) {
  // Uses the steady clock, so a change of the system time cannot shorten or stretch the wait. The
  // condition is tested before the deadline and therefore at least once.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// Keeps the removal and return of the database paired through away_, so that a test which stops
// halfway still gets it back in TearDown.
class SessionLossTest : public DbTest {
 protected:
  void TearDown() override {
    // Comes before the base class, so that its teardown finds the schema or directory under the
    // usual name.
    BringBack();
    DbTest::TearDown();
  }

  // Takes the database away from the session of `victim`, so that a
  // reconnect fails too: on PostgreSQL the session is terminated and the
  // schema renamed; on SQLite the database directory is moved away.
  void TakeAway(Connection& victim) {
    if (is_postgres()) {
      std::int32_t pid = 0;
      // The victim has to ask for its own process id, since the function returns that of the
      // session that calls it.
      ASSERT_EQ(victim.QueryOne("select pg_backend_pid()", {}, {Out::Int(pid)}).code(), 0);
      // Opened before the rename, because a connect to the schema fails once it is away; BringBack
      // uses the same session later.
      admin_ = Connect();
      ASSERT_NE(admin_, nullptr);
      Text<8> done;
      // The second argument lets the server wait up to 5000 ms for the process to end, so a true
      // result, read as the text t, means the session is gone.
      ASSERT_EQ(admin_->QueryOne("select pg_terminate_backend(:b0,5000)", {pid}, {Out::Str(done)})
                    .code(),
                0)
          << admin_->last_error();
      ASSERT_EQ(done, "t");
      ExecOn(*admin_, "alter schema " + schema() + " rename to " + schema() + "_away");
    } else {
      std::filesystem::rename(net8(), net8() + ".away");
    }
    // Set last: if a check above returns early, no rename has been made and BringBack must not try
    // to undo one.
    away_ = true;
  }
  void BringBack() {
    // Makes a second call harmless, as a test may bring the database back itself and TearDown then
    // calls this again.
    if (!away_) return;
    away_ = false;
    if (is_postgres()) {
      ExecOn(*admin_, "alter schema " + schema() + "_away rename to " + schema());
    } else {
      std::filesystem::rename(net8() + ".away", net8());
    }
  }
  // What a connect meets while the database is away.
  std::int32_t AwayStatus() const {
    // On PostgreSQL the server still answers and only the schema name is missing, while on SQLite
    // the directory itself cannot be found.
    return is_postgres() ? code::kSchemaInvalid : code::kDatabaseNotFound;
  }

 private:
  std::unique_ptr<Connection> admin_;
  bool away_ = false;
};

TEST_P(SessionLossTest, ALostSessionFailsUntilAReconnectBringsItBackWithItsLock) {
  Exec(kInsertControl, {"K1", 999, 0, "20170101120000"});
  ASSERT_EQ(db().LockInstance().code(), 0) << db().last_error();
  Cursor& cursor = db().cursor("Test_Cur");
  // Left open on purpose, to see what becomes of it when its session is replaced.
  ASSERT_EQ(db().Open(cursor, "select BdkKey  from Rzb735Bdk", {}).code(), 0);
  // Connected while the database is still there; at the end it tries for the instance lock to show
  // who holds it.
  auto other = Connect();
  ASSERT_NE(other, nullptr);

  TakeAway(db());
  std::int32_t n = 0;
  // The loss is noticed by the first statement that runs into it, and lost() is true from then on.
  EXPECT_EQ(db().QueryOne(kCountKey, {"K1"}, {Out::Int(n)}).code(), code::kNotConnected)
      << db().last_error();
  EXPECT_TRUE(db().lost());
  EXPECT_EQ(db().Change(kInsertChange, {"K2", 999, 0, "20170101120000"}).code(),
            code::kNotConnected);
  // A failed reconnect must not clear the lost state, so the query after it still reports that
  // there is no connection.
  EXPECT_EQ(db().Reconnect().code(), AwayStatus()) << db().last_error();
  EXPECT_TRUE(db().lost());
  EXPECT_EQ(db().QueryOne(kCountKey, {"K1"}, {Out::Int(n)}).code(), code::kNotConnected);

  BringBack();
  ASSERT_EQ(db().Reconnect().code(), 0) << db().last_error();
  EXPECT_FALSE(db().lost());
  EXPECT_FALSE(cursor.is_open());  // nothing of the old session is left
  EXPECT_EQ(QueryInt(kCountKey, {"K1"}), 1);
  EXPECT_EQ(db().Change(kInsertChange, {"K2", 999, 0, "20170101120000"}).code(), 0)
      << db().last_error();
  // The new session holds the instance lock again.
  EXPECT_EQ(other->LockInstance().code(), code::kInstanceLocked);
}

TEST_P(SessionLossTest, TheInstanceLockIsHeldByOneSessionAtATimeAndGoesWithIt) {
  auto first = Connect();
  auto second = Connect();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Starts with the opposite of the expected answer, so a call that leaves the variable alone is
  // noticed; the loop below does the same with false.
  bool held = true;
  ASSERT_EQ(second->InstanceLockHeld(&held).code(), 0) << second->last_error();
  EXPECT_FALSE(held);
  ASSERT_EQ(first->LockInstance().code(), 0) << first->last_error();
  EXPECT_EQ(first->LockInstance().code(), 0);  // held already
  EXPECT_EQ(second->LockInstance().code(), code::kInstanceLocked);
  // Both sessions get true, the holder and the one just refused: the question is whether the lock
  // is held at all, not by whom.
  for (Connection* c : {first.get(), second.get()}) {
    held = false;
    ASSERT_EQ(c->InstanceLockHeld(&held).code(), 0) << c->last_error();
    EXPECT_TRUE(held);
  }
  // The lock of another schema is another lock.
  {
    // Lies in the same database as the first schema, whose lock is still held at this point, so
    // success shows that the lock goes by schema.
    const std::string schema2 = schema() + "b";
    std::string error;
    ASSERT_EQ(CreateSchema(net8(), "", "", schema2, true, &error).code(), 0) << error;
    Connection conn2;
    EXPECT_EQ(conn2.Connect("", "", net8(), schema2).code(), 0) << conn2.last_error();
    EXPECT_EQ(conn2.LockInstance().code(), 0) << conn2.last_error();
    if (is_postgres()) ExecOn(conn2, "drop schema " + schema2 + " cascade");
  }
  first.reset();  // the session ends, and its lock with it
  // The end of a session may reach the server a little after the client has closed it, so the lock
  // is asked for repeatedly; the successful try also takes it.
  EXPECT_TRUE(WaitUntil([&] { return second->LockInstance().ok(); })) << second->last_error();
}

KORRBUCH_ENGINE_TESTS(SessionLossTest);

// Where a session is connected, and a session that cannot write: refused
// by a connect that asks for a writable one, given up when a write meets it.
TEST_P(ConnectionTest, PlaceNamesTheServerAndAReadOnlySessionIsRefused) {
  SessionPlace place;
  ASSERT_EQ(db().Place(&place).code(), 0) << db().last_error();
  EXPECT_TRUE(place.read_write);
  EXPECT_FALSE(place.in_recovery);
  ConnectOptions writable;
  writable.require_read_write = true;
  // For SQLite the place is the directory, without a port, and asking for a writable session
  // succeeds. The rest needs a server and is left out.
  if (!is_postgres()) {
    EXPECT_EQ(place.engine, "SQLite");
    EXPECT_EQ(place.host, net8());
    EXPECT_EQ(place.port, "");
    Connection c;
    EXPECT_EQ(c.Connect("", "", net8(), schema(), writable).code(), 0) << c.last_error();
    return;
  }
  EXPECT_EQ(place.engine, "PostgreSQL");
  EXPECT_FALSE(place.host.empty());
  // The server's host must appear in the connect text, which ties the reported place to the one
  // asked for.
  EXPECT_NE(net8().find(place.host), std::string::npos) << place.host;
  EXPECT_FALSE(place.port.empty());
  EXPECT_EQ(place.port.find_first_not_of("0123456789"), std::string::npos) << place.port;

  // A server that makes every transaction read-only (here through the
  // session's options).
  const std::string read_only = net8() + " options='-c default_transaction_read_only=on'";
  Connection reader;
  // Without require_read_write a read-only session is accepted, and Place reports its state.
  EXPECT_EQ(reader.Connect("", "", read_only, schema()).code(), 0) << reader.last_error();
  ASSERT_EQ(reader.Place(&place).code(), 0);
  EXPECT_FALSE(place.read_write);
  // Read-only by a setting is not the same as a server in recovery, so the two flags must differ
  // here.
  EXPECT_FALSE(place.in_recovery);
  Connection writer;
  // The refusal leaves the connection open, so that checked_place() and last_error() can still
  // tell what was found.
  EXPECT_EQ(writer.Connect("", "", read_only, schema(), writable).code(), code::kReadOnlySession);
  EXPECT_TRUE(writer.connected()) << "the connect itself succeeded";
  EXPECT_FALSE(writer.checked_place().read_write);
  EXPECT_NE(writer.last_error().find("read-only"), std::string::npos) << writer.last_error();

  // A session that can no longer write: the write fails with -16000 and
  // the session counts as lost; a new one can write again.
  auto conn = Connect();
  ASSERT_NE(conn, nullptr);
  Text<8> setting;
  // The false makes the setting last for the session instead of one transaction, so it applies to
  // the transaction of the Change that follows.
  ASSERT_EQ(conn->QueryOne("select set_config('default_transaction_read_only','on',false)", {},
                           {Out::Str(setting)})
                .code(),
            0)
      << conn->last_error();
  EXPECT_EQ(conn->Change(kInsertChange, {"K1", 999, 0, "20170101120000"}).code(),
            code::kReadOnlySession)
      << conn->last_error();
  EXPECT_TRUE(conn->lost());
  // The setting belonged to the old session and ends with it. The same insert then succeeds, and
  // the final count of 1 shows that the refused one left no row.
  ASSERT_EQ(conn->Reconnect().code(), 0) << conn->last_error();
  EXPECT_EQ(conn->Change(kInsertChange, {"K1", 999, 0, "20170101120000"}).code(), 0)
      << conn->last_error();
  EXPECT_EQ(QueryInt(kCountKey, {"K1"}), 1);
}

// Connecting: the statuses of a missing database and schema.
TEST(ConnectTest, MissingDirectoryAndSchema) {
  korrbuch::testing::TempDir dir;
  Connection c;
  EXPECT_EQ(c.Connect("", "", dir.path() + "/none", "PLAN1").code(), code::kDatabaseNotFound);
  // The directory exists but holds no such schema, which is reported differently from a missing
  // directory.
  EXPECT_EQ(c.Connect("", "", dir.path(), "PLAN1").code(), code::kSchemaInvalid);
  EXPECT_TRUE(c.connected());  // the connect itself succeeded
  // An empty name, a path, a semicolon, a leading digit and a blank all give the same status as a
  // schema that does not exist.
  for (const char* bad : {"", "../x", "A;DROP", "1A", "a b"}) {
    EXPECT_EQ(c.Connect("", "", "sqlite:" + dir.path(), bad).code(), code::kSchemaInvalid) << bad;
  }
  // Never connected at all, it gives the same status as a lost session instead of failing in some
  // other way.
  Connection never;
  std::int32_t n = 0;
  EXPECT_EQ(never.QueryOne("select 1", {}, {Out::Int(n)}).code(), code::kNotConnected);
}

}  // namespace
}  // namespace korrbuch::db
