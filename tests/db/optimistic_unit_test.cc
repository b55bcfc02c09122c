// Optimistic units of work on real engines: what spoils one, that a spoiled
// unit never commits, reference reads kept for the unit, reads sent ahead
// and changes that wait for the next round trip.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/status_codes.h"
#include "db/unit/unit_of_work.h"
#include "support/db_fixture.h"
#include "util/text.h"

namespace korrbuch::db {
namespace {

using korrbuch::testing::DbTest;

constexpr std::string_view kInsertControl =
    "insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values "
    "(:b0,:b1,:b2,TO_DATE(:b3,'yyyymmddHH24MISS'))";
constexpr std::string_view kCountKey = "select count(*)  from Rzb735Bdk where BdkKey=:b0";
constexpr std::string_view kCountOpen =
    "select count(*)  from Rzb735Bdk where (BdkLfd=999 and BdkSta=0)";
constexpr ChangeStatement kInsertChange = {"savepoint Test_Insert_Sp", kInsertControl,
                                           "rollback  to Test_Insert_Sp"};
constexpr ChangeStatement kInsertOrThere = {"savepoint Test_Insert_Sp", kInsertControl,
                                            "rollback  to Test_Insert_Sp", Deferral::kNever,
                                            OnDuplicate::kAnswer};
constexpr ChangeStatement kCloseWaits = {
    "savepoint Test_Close_Sp", "update Rzb735Bdk  set BdkSta=1 where (BdkKey=:b0 and BdkLfd=999)",
    "rollback  to Test_Close_Sp", Deferral::kRowExpected};

class OptimisticUnitTest : public DbTest {
 protected:
  std::int32_t Count(std::string_view text, std::initializer_list<Param> params) {
    std::int32_t n = -1;
    EXPECT_EQ(db().QueryOne(text, params, {Out::Int(n)}).code(), 0) << db().last_error();
    return n;
  }
};

// A failed statement: SQLite undoes it alone and the unit goes on; on
// PostgreSQL it aborts the transaction, the unit is spoiled, every later
// statement fails without reaching the server, and the commit rolls back.
TEST_P(OptimisticUnitTest, AFailedStatementSpoilsTheUnitOnlyWhereTheEngineCannotUndoIt) {
  {
    UnitOfWork unit(db(), UnitMode::kOptimistic);
    ASSERT_TRUE(unit.begin_status().ok()) << db().last_error();
    EXPECT_EQ(db().Change(kInsertChange, {"K1", 999, 0, "20170101120000"}).code(), 0);
    EXPECT_EQ(db().Change(kInsertChange, {"K1", 999, 0, "20170101120000"}).code(),
              code::kUniqueViolated);
    EXPECT_EQ(db().unit_spoiled(), is_postgres());
    if (is_postgres()) {
      std::int32_t n = 0;
      EXPECT_EQ(db().QueryOne(kCountKey, {"K1"}, {Out::Int(n)}).code(), code::kUnitSpoiled);
      EXPECT_EQ(unit.Commit().code(), code::kUnitSpoiled);
    } else {
      EXPECT_EQ(unit.Commit().code(), 0) << db().last_error();
    }
  }
  EXPECT_FALSE(db().unit_spoiled());
  EXPECT_EQ(Count(kCountKey, {"K1"}), is_postgres() ? 0 : 1);
}

// A "rollback  to" a savepoint after rows changed since it needs a real
// savepoint: the unit is spoiled on every engine; with nothing changed
// since, it costs nothing.
TEST_P(OptimisticUnitTest, ARollbackAfterChangesSpoilsAndOneWithoutChangesDoesNot) {
  UnitOfWork unit(db(), UnitMode::kOptimistic);
  ASSERT_TRUE(unit.begin_status().ok()) << db().last_error();
  EXPECT_EQ(db().Control("savepoint Nothing_Sp").code(), 0);
  EXPECT_EQ(db().Control("rollback  to Nothing_Sp").code(), 0);
  EXPECT_FALSE(db().unit_spoiled());
  EXPECT_EQ(db().Control("savepoint Both_Sp").code(), 0);
  EXPECT_EQ(db().Change(kInsertChange, {"K2", 999, 0, "20170101120000"}).code(), 0);
  db().Control("rollback  to Both_Sp").Ignore();
  EXPECT_TRUE(db().unit_spoiled());
  EXPECT_EQ(unit.Commit().code(), code::kUnitSpoiled);
  EXPECT_EQ(Count(kCountKey, {"K2"}), 0);
}

// Inside a unit a reference read gives its first answer again; a plain read
// and the next unit see the table as it is.
TEST_P(OptimisticUnitTest, ReferenceReadsAreKeptForTheUnit) {
  {
    UnitOfWork unit(db(), UnitMode::kOptimistic);
    ASSERT_TRUE(unit.begin_status().ok()) << db().last_error();
    std::int32_t first = -1;
    ASSERT_EQ(db().QueryOneReference(kCountKey, {"K3"}, {Out::Int(first)}).code(), 0);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(db().Change(kInsertChange, {"K3", 999, 0, "20170101120000"}).code(), 0);
    std::int32_t again = -1;
    ASSERT_EQ(db().QueryOneReference(kCountKey, {"K3"}, {Out::Int(again)}).code(), 0);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(Count(kCountKey, {"K3"}), 1);
    EXPECT_EQ(unit.Commit().code(), 0) << db().last_error();
  }
  UnitOfWork next(db(), UnitMode::kOptimistic);
  std::int32_t now = -1;
  ASSERT_EQ(db().QueryOneReference(kCountKey, {"K3"}, {Out::Int(now)}).code(), 0);
  EXPECT_EQ(now, 1);
}

// Reads sent ahead give what the reads give one by one, in order; a read
// that was not planned runs as always.
TEST_P(OptimisticUnitTest, ReadsSentAheadGiveWhatTheReadsGive) {
  Exec(kInsertControl, {"K4", 999, 0, "20170101120000"});
  Exec(kInsertControl, {"K5", 999, 1, "20170101120000"});
  UnitOfWork unit(db(), UnitMode::kOptimistic);
  ASSERT_TRUE(unit.begin_status().ok()) << db().last_error();
  for (int round = 0; round < 2; ++round) {  // the second round: statements prepared
    db().Prefetch({{kCountKey, {"K4"}}, {kCountOpen, {}}, {kCountKey, {"K9"}}});
    EXPECT_EQ(Count(kCountKey, {"K4"}), 1);
    EXPECT_EQ(Count(kCountOpen, {}), 1);
    EXPECT_EQ(Count(kCountKey, {"K5"}), 1);  // not the planned K9: run as always
    EXPECT_EQ(Count(kCountKey, {"K9"}), 0);
  }
  EXPECT_FALSE(db().unit_spoiled());
  EXPECT_EQ(unit.Commit().code(), 0) << db().last_error();
}

// A change that waits is reported as 0; when it turns out to have touched
// no row although one was expected, the unit is spoiled before anything is
// committed. (Only engines with round trips let changes wait.)
TEST_P(OptimisticUnitTest, AChangeThatWaitedAndTouchedNoRowSpoilsTheUnit) {
  Exec(kInsertControl, {"K6", 999, 0, "20170101120000"});
  UnitOfWork unit(db(), UnitMode::kOptimistic);
  ASSERT_TRUE(unit.begin_status().ok()) << db().last_error();
  // The first run of a text is never kept waiting: it prepares the text.
  EXPECT_EQ(db().Change(kCloseWaits, {"K6"}).code(), 0);
  EXPECT_EQ(db().Change(kCloseWaits, {"nothing"}).code(), is_postgres() ? 0 : code::kNoRow);
  db().Flush();
  EXPECT_EQ(db().unit_spoiled(), is_postgres());
  EXPECT_EQ(unit.Commit().code(), is_postgres() ? code::kUnitSpoiled : 0);
  EXPECT_EQ(Count(kCountOpen, {}), is_postgres() ? 1 : 0);
}

// An insert whose duplicate key is an answer gives -1 on every engine
// without spoiling the unit, in an optimistic unit and a protected one, and
// outside units; other failures of it stay failures.
TEST_P(OptimisticUnitTest, ADuplicateThatIsAnAnswerSpoilsNothing) {
  ASSERT_EQ(db().Change(kInsertOrThere, {"K7", 999, 0, "20170101120000"}).code(), 0)
      << db().last_error();
  EXPECT_EQ(db().Change(kInsertOrThere, {"K7", 999, 1, "20170101120000"}).code(),
            code::kUniqueViolated);
  for (const UnitMode mode : {UnitMode::kOptimistic, UnitMode::kProtected}) {
    UnitOfWork unit(db(), mode);
    ASSERT_TRUE(unit.begin_status().ok()) << db().last_error();
    EXPECT_EQ(db().Change(kInsertOrThere, {"K7", 999, 1, "20170101120000"}).code(),
              code::kUniqueViolated);
    EXPECT_EQ(db().Change(kInsertOrThere, {"K7", 998, 1, "2017"}).code(), -1861);
    if (mode == UnitMode::kOptimistic) {
      EXPECT_EQ(db().unit_spoiled(), is_postgres());
    }
    if (db().unit_spoiled()) continue;
    const std::int32_t lfd = mode == UnitMode::kOptimistic ? 1 : 2;
    EXPECT_EQ(db().Change(kInsertOrThere, {"K7", lfd, 0, "20170101120000"}).code(), 0);
    EXPECT_EQ(unit.Commit().code(), 0) << db().last_error();
  }
  EXPECT_EQ(Count(kCountKey, {"K7"}), is_postgres() ? 2 : 3);
  EXPECT_EQ(Count(kCountOpen, {}), 1);  // the first row, as inserted
}

// The step that spoiled a unit is known: a failed statement, a change that
// waited and touched no row, the savepoint a rollback after changes needed.
// The same work again with that step guided runs it as a protected unit
// does, gives what a protected unit gives and is not spoiled.
TEST_P(OptimisticUnitTest, AGuidedStepTakesWhatSpoiledTheUnitAsAProtectedUnitDoes) {
  Exec(kInsertControl, {"K8", 999, 0, "20170101120000"});
  struct Case {
    const char* name;
    std::function<void(std::vector<Status>*)> work;
    std::int64_t step;  // the step that spoils it on PostgreSQL (-1: none on SQLite)
    bool spoils_sqlite;
  };
  const std::vector<Case> cases = {
      {"failed statement",
       [this](std::vector<Status>* out) {
         out->push_back(db().Change(kInsertChange, {"K9", 999, 0, "20170101120000"}));
         out->push_back(db().Change(kInsertChange, {"K8", 999, 0, "20170101120000"}));
         out->push_back(db().Change(kInsertChange, {"K9", 1, 0, "20170101120000"}));
       },
       4, false},
      {"change that waited",
       [this](std::vector<Status>* out) {
         out->push_back(db().Change(kCloseWaits, {"K8"}));
         out->push_back(db().Change(kCloseWaits, {"nothing"}));
         out->push_back(db().Change(kInsertChange, {"K9", 2, 0, "20170101120000"}));
       },
       4, false},
      {"rollback after changes",
       [this](std::vector<Status>* out) {
         out->push_back(db().Control("savepoint Both_Sp"));
         out->push_back(db().Change(kInsertChange, {"K10", 999, 0, "20170101120000"}));
         out->push_back(db().Control("rollback  to Both_Sp"));
         out->push_back(db().Change(kInsertChange, {"K10", 3, 0, "20170101120000"}));
       },
       1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // What a protected unit gives, rolled back.
    std::vector<Status> protected_run;
    {
      UnitOfWork unit(db(), UnitMode::kProtected);
      ASSERT_TRUE(unit.begin_status().ok()) << db().last_error();
      // The texts are prepared before the optimistic runs (so that changes wait).
      c.work(&protected_run);
      EXPECT_EQ(unit.Rollback().code(), 0);
    }
    const bool spoils = is_postgres() || c.spoils_sqlite;
    {
      UnitOfWork unit(db(), UnitMode::kOptimistic);
      ASSERT_TRUE(unit.begin_status().ok()) << db().last_error();
      std::vector<Status> ignored;
      c.work(&ignored);
      db().Flush();
      EXPECT_EQ(db().unit_spoiled(), spoils);
      EXPECT_EQ(db().unit_spoil_step(), spoils ? c.step : -1);
      EXPECT_EQ(unit.Rollback().code(), 0);
    }
    UnitOfWork unit(db(), UnitMode::kOptimistic, {c.step});
    ASSERT_TRUE(unit.begin_status().ok()) << db().last_error();
    std::vector<Status> guided;
    c.work(&guided);
    db().Flush();
    EXPECT_FALSE(db().unit_spoiled());
    ASSERT_EQ(guided.size(), protected_run.size());
    for (std::size_t i = 0; i < guided.size(); ++i) {
      EXPECT_EQ(guided[i].code(), protected_run[i].code()) << "call " << i;
    }
    EXPECT_EQ(unit.Commit().code(), 0) << db().last_error();
  }
  // Committed: K9/999 and K9/1 (failed statement), K9/2 (waited), K10/3.
  EXPECT_EQ(Count(kCountKey, {"K9"}), 3);
  EXPECT_EQ(Count(kCountKey, {"K10"}), 1);
}

// A cursor can be among the reads sent ahead; a read sent ahead that fails
// gives its own status (the unit spoiled where the engine cannot undo it).
TEST_P(OptimisticUnitTest, ACursorAndAFailedReadSentAheadGiveWhatTheyGiveOneByOne) {
  constexpr std::string_view kKeysOfState =
      "select BdkKey  from Rzb735Bdk where BdkSta=:b0 order by BdkKey";
  constexpr std::string_view kCountBefore =
      "select count(*)  from Rzb735Bdk where BdkDat<TO_DATE(:b0,'yyyymmdd')";
  Exec(kInsertControl, {"K11", 999, 0, "20170101120000"});
  Exec(kInsertControl, {"K12", 999, 0, "20170101120000"});
  UnitOfWork unit(db(), UnitMode::kOptimistic);
  ASSERT_TRUE(unit.begin_status().ok()) << db().last_error();
  Cursor& c = db().cursor("test keys");
  for (int round = 0; round < 2; ++round) {  // the second round: statements prepared
    db().Prefetch({{kCountKey, {"K11"}}, {kKeysOfState, {0}, true}});
    EXPECT_EQ(Count(kCountKey, {"K11"}), 1);
    ASSERT_EQ(db().Open(c, kKeysOfState, {0}).code(), 0) << db().last_error();
    std::vector<std::string> keys;
    Text<33> key;
    while (c.Fetch({Out::Str(key)}).ok()) keys.emplace_back(key.view());
    EXPECT_EQ(keys, (std::vector<std::string>{"K11", "K12"}));
    c.Close().Ignore();
  }
  EXPECT_FALSE(db().unit_spoiled());
  db().Prefetch({{kCountBefore, {"20170101"}}, {kCountBefore, {"2017"}}, {kCountKey, {"K11"}}});
  EXPECT_EQ(Count(kCountBefore, {"20170101"}), 0);
  std::int32_t n = -1;
  EXPECT_EQ(db().QueryOne(kCountBefore, {"2017"}, {Out::Int(n)}).code(), -1861);
  EXPECT_EQ(db().unit_spoiled(), is_postgres());
}

// A change that would wait, with a value that is no date of its format:
// it runs at once and gives the date's status on every engine (PostgreSQL
// checks such a value before anything is sent, then lets the server report
// the fault), and the unit is spoiled only where the engine cannot undo it.
TEST_P(OptimisticUnitTest, AChangeThatWouldWaitGivesTheStatusOfADateThatIsNone) {
  constexpr ChangeStatement kStampWaits = {
      "savepoint Test_Stamp_Sp",
      "update Rzb735Bdk  set BdkDat=TO_DATE(:b0,'yyyymmddHH24MISS') where (BdkKey=:b1 and "
      "BdkLfd=999)",
      "rollback  to Test_Stamp_Sp", Deferral::kRowExpected};
  Exec(kInsertControl, {"K13", 999, 0, "20170101120000"});
  UnitOfWork unit(db(), UnitMode::kOptimistic);
  ASSERT_TRUE(unit.begin_status().ok()) << db().last_error();
  EXPECT_EQ(db().Change(kStampWaits, {"20170102120000", "K13"}).code(), 0);
  EXPECT_EQ(db().Change(kStampWaits, {"20170103120000", "K13"}).code(), 0);
  EXPECT_EQ(db().Change(kStampWaits, {"20170104126000", "K13"}).code(), code::kDateMinute);
  db().Flush();
  EXPECT_EQ(db().unit_spoiled(), is_postgres());
  EXPECT_EQ(unit.Commit().code(), is_postgres() ? code::kUnitSpoiled : 0);
  EXPECT_EQ(Count("select count(*)  from Rzb735Bdk where (BdkKey=:b0 and "
                  "BdkDat=TO_DATE(:b1,'yyyymmddHH24MISS'))",
                  {"K13", is_postgres() ? "20170101120000" : "20170103120000"}),
            1);
}

KORRBUCH_ENGINE_TESTS(OptimisticUnitTest);

}  // namespace
}  // namespace korrbuch::db
