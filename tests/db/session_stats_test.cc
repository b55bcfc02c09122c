// The session's counters and the statement observer, on real engines: the
// observer sees what the engine runs, in order, with the engine's own text
// and the bound values; the counters agree with it.
#include "db/session_stats.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/status_codes.h"
#include "db/unit/unit_of_work.h"
#include "support/db_fixture.h"

namespace korrbuch::db {
namespace {

using korrbuch::testing::DbTest;

constexpr std::string_view kInsertControl =
    "insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values "
    "(:b0,:b1,:b2,TO_DATE(:b3,'yyyymmddHH24MISS'))";
constexpr ChangeStatement kInsertChange = {"savepoint Stats_Insert_Sp", kInsertControl,
                                           "rollback  to Stats_Insert_Sp"};
constexpr std::string_view kCountKey = "select count(*)  from Rzb735Bdk where BdkKey=:b0";

std::string Upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// Keeps what it is shown; inside the commit hook, counts the unit's rows.
class Recorder : public StatementObserver {
 public:
  struct Statement {
    std::string text;
    std::vector<std::string> values;  // "i:7", "r:1.5", "t:abc", "null"
    bool ok;
    std::int64_t rows;
  };

  void Ran(std::string_view text, std::span<const Param> params, bool ok,
           std::int64_t rows) override {
    Statement st{std::string(text), {}, ok, rows};
    for (const Param& p : params) {
      if (p.is_null()) {
        st.values.push_back("null");
      } else if (p.kind() == Param::Kind::kInt) {
        st.values.push_back("i:" + std::to_string(p.int_value()));
      } else if (p.kind() == Param::Kind::kReal) {
        st.values.push_back("r:" + std::to_string(p.real_value()));
      } else {
        st.values.push_back("t:" + std::string(p.text()));
      }
    }
    statements.push_back(std::move(st));
  }

  void BeforeCommit(Connection& conn) override {
    ++commits;
    std::int32_t n = -1;
    if (conn.QueryOne("select count(*)  from Rzb735Bdk", {}, {Out::Int(n)}).ok()) {
      rows_seen_before_commit = n;
    }
  }

  // The index of the first statement from `from` on whose text begins with
  // `prefix` (compared in upper case), or -1.
  int Find(std::string_view prefix, std::size_t from = 0) const {
    for (std::size_t i = from; i < statements.size(); ++i) {
      if (Upper(statements[i].text).rfind(Upper(prefix), 0) == 0) return static_cast<int>(i);
    }
    return -1;
  }

  std::vector<Statement> statements;
  int commits = 0;
  int rows_seen_before_commit = -1;
};

class SessionStatsTest : public DbTest {};

TEST_P(SessionStatsTest, ObserverSeesTheUnitInOrderWithTheEnginesTextsAndValues) {
  Recorder rec;
  db().set_observer(&rec);
  const SessionStats before = db().stats();
  {
    UnitOfWork unit(db());
    ASSERT_TRUE(unit.begin_status().ok());
    ASSERT_EQ(db().Change(kInsertChange, {"K1", 999, 0, "20170101120000"}).code(), 0);
    EXPECT_EQ(db().Change(kInsertChange, {"K1", 999, 0, "20170101120000"}).code(),
              code::kUniqueViolated);
    ASSERT_TRUE(unit.Commit().ok());
  }
  const SessionStats after = db().stats();
  db().set_observer(nullptr);

  const auto& st = rec.statements;
  ASSERT_FALSE(st.empty());
  EXPECT_EQ(Upper(st.front().text).rfind("BEGIN", 0), 0u) << st.front().text;
  EXPECT_EQ(Upper(st.back().text), "COMMIT");
  EXPECT_TRUE(st.back().ok);

  // The first insert: after its savepoint, in the engine's own text (no
  // ":b" placeholder left), with the values in order, and it succeeded.
  const int sp = rec.Find("SAVEPOINT");
  const int insert = rec.Find("insert into Rzb735Bdk");
  ASSERT_GE(sp, 1);
  ASSERT_GT(insert, sp);
  EXPECT_EQ(st[insert].text.find(":b"), std::string::npos) << st[insert].text;
  // A date read by TO_DATE goes to PostgreSQL as the date itself.
  const std::string date = is_postgres() ? "t:2017-01-01 12:00:00"
                                                            : "t:20170101120000";
  EXPECT_EQ(st[insert].values, (std::vector<std::string>{"t:K1", "i:999", "i:0", date}));
  EXPECT_TRUE(st[insert].ok);
  EXPECT_EQ(st[insert].rows, 1);
  EXPECT_NE(Upper(st[sp].text).find("STATS_INSERT_SP"), std::string::npos) << st[sp].text;

  // The second insert failed and was undone to its savepoint.
  const int again = rec.Find("insert into Rzb735Bdk", insert + 1);
  ASSERT_GT(again, insert);
  EXPECT_FALSE(st[again].ok);
  EXPECT_EQ(st[again].rows, 0);
  EXPECT_EQ(st[again].values, st[insert].values);
  EXPECT_GT(rec.Find("ROLLBACK TO", again + 1), again);

  // The hook ran once, inside the unit: it saw the unit's row.
  EXPECT_EQ(rec.commits, 1);
  EXPECT_EQ(rec.rows_seen_before_commit, 1);

  // The counters count exactly what the observer saw.
  EXPECT_EQ(after.executed - before.executed, static_cast<std::int64_t>(st.size()));
  EXPECT_GE(after.prepared - before.prepared, 1);
  if (is_postgres()) {
    EXPECT_GE(after.round_trips - before.round_trips, 2);
    EXPECT_LE(after.round_trips - before.round_trips, after.executed - before.executed);
  } else {
    EXPECT_EQ(after.round_trips, 0);
  }
}

TEST_P(SessionStatsTest, AStatementIsPreparedOnceAndTheObserverOutlastsAReconnect) {
  Recorder rec;
  db().set_observer(&rec);
  std::int32_t n = -1;
  ASSERT_TRUE(db().QueryOne(kCountKey, {"A"}, {Out::Int(n)}).ok());
  const SessionStats first = db().stats();
  ASSERT_TRUE(db().QueryOne(kCountKey, {"B"}, {Out::Int(n)}).ok());
  const SessionStats second = db().stats();
  EXPECT_EQ(second.prepared, first.prepared);
  EXPECT_EQ(second.executed, first.executed + 1);
  ASSERT_EQ(rec.statements.size(), 2u);
  EXPECT_EQ(rec.statements[1].values, std::vector<std::string>{"t:B"});
  EXPECT_EQ(rec.statements[1].rows, 1);  // the one row of the count

  ASSERT_TRUE(db().Reconnect().ok());
  EXPECT_LT(db().stats().executed, second.executed);  // a new session
  ASSERT_TRUE(db().QueryOne(kCountKey, {"C"}, {Out::Int(n)}).ok());
  EXPECT_EQ(rec.statements.back().values, std::vector<std::string>{"t:C"});

  // Unset, it is shown nothing more; a rolled-back unit calls no hook.
  db().set_observer(nullptr);
  const std::size_t seen = rec.statements.size();
  {
    UnitOfWork unit(db());
    ASSERT_TRUE(unit.begin_status().ok());
    ASSERT_EQ(db().Change(kInsertChange, {"K2", 999, 0, "20170101120000"}).code(), 0);
    ASSERT_TRUE(unit.Rollback().ok());
  }
  EXPECT_EQ(rec.statements.size(), seen);
  EXPECT_EQ(rec.commits, 0);
}

// Statements prepared ahead: once per session and group, outside a unit
// only, all in one round trip; one that cannot be prepared is skipped
// quietly; the first run of one prepared ahead prepares nothing.
TEST_P(SessionStatsTest, StatementsPreparedAheadArePreparedOncePerSessionAndNotAgainAtTheirRun) {
  // The control record's insert in a text of its own (one space more).
  constexpr std::string_view kAheadInsert =
      "insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat)  values "
      "(:b0,:b1,:b2,TO_DATE(:b3,'yyyymmddHH24MISS'))";
  constexpr ChangeStatement kAheadChange = {"savepoint Stats_Insert_Sp", kAheadInsert,
                                            "rollback  to Stats_Insert_Sp"};
  int filled = 0;
  const auto fill = [&](std::vector<AheadStatement>* statements) {
    ++filled;
    statements->push_back({kAheadInsert, {"", 0, 0, ""}});
    statements->push_back({"select NoColumn  from NoSuchTable where NoKey=:b0", {""}});
  };
  {
    // Inside a unit nothing is prepared ahead. The unit's own statements
    // are prepared here, once.
    UnitOfWork unit(db());
    ASSERT_TRUE(unit.begin_status().ok());
    const SessionStats before = db().stats();
    db().PrepareAhead("group", fill);
    EXPECT_EQ(filled, 0);
    EXPECT_EQ(db().stats().prepared, before.prepared);
    ASSERT_EQ(db().Change(kInsertChange, {"W1", 999, 0, "20170101120000"}).code(), 0);
    ASSERT_TRUE(unit.Commit().ok());
  }
  const SessionStats before = db().stats();
  db().PrepareAhead("group", fill);
  EXPECT_EQ(filled, 1);
  EXPECT_EQ(db().stats().prepared, before.prepared + 1);
  if (is_postgres()) {
    EXPECT_EQ(db().stats().round_trips, before.round_trips + 1);
  }
  db().PrepareAhead("group", fill);
  EXPECT_EQ(filled, 1);

  // The session is as it was: a unit runs, and the insert prepares nothing.
  const SessionStats prepared = db().stats();
  {
    UnitOfWork unit(db());
    ASSERT_TRUE(unit.begin_status().ok());
    ASSERT_EQ(db().Change(kAheadChange, {"A1", 999, 0, "20170101120000"}).code(), 0);
    ASSERT_TRUE(unit.Commit().ok());
  }
  EXPECT_EQ(db().stats().prepared, prepared.prepared);
  std::int32_t n = -1;
  ASSERT_TRUE(db().QueryOne(kCountKey, {"A1"}, {Out::Int(n)}).ok());
  EXPECT_EQ(n, 1);

  // A new session prepares the group again.
  ASSERT_TRUE(db().Reconnect().ok());
  db().PrepareAhead("group", fill);
  EXPECT_EQ(filled, 2);
}

// A change outside a unit of work commits at once: on PostgreSQL, once its
// text has run, it travels with its begin and commit in one round trip; one
// that touches no row or fails leaves nothing behind and no transaction
// open, and a duplicate key that is an answer gives -1 there too.
TEST_P(SessionStatsTest, AChangeOutsideAUnitTravelsWithItsCommit) {
  constexpr ChangeStatement kInsertOrThere = {"savepoint Stats_Insert_Sp", kInsertControl,
                                              "rollback  to Stats_Insert_Sp", Deferral::kNever,
                                              OnDuplicate::kAnswer};
  constexpr ChangeStatement kClose = {
      "savepoint Stats_Close_Sp",
      "update Rzb735Bdk  set BdkSta=1 where (BdkKey=:b0 and BdkLfd=999)",
      "rollback  to Stats_Close_Sp"};
  // The first run of each text prepares it.
  ASSERT_EQ(db().Change(kInsertChange, {"C0", 999, 0, "20170101120000"}).code(), 0);
  ASSERT_EQ(db().Change(kInsertOrThere, {"C0", 1, 0, "20170101120000"}).code(), 0);
  ASSERT_EQ(db().Change(kClose, {"C0"}).code(), 0);
  struct Case {
    const ChangeStatement* change;
    std::vector<Param> values;
    std::int32_t status;
  };
  const std::vector<Case> cases = {
      {&kInsertChange, {"C1", 999, 0, "20170101120000"}, 0},
      {&kClose, {"C1"}, 0},
      {&kClose, {"nothing"}, code::kNoRow},
      {&kInsertChange, {"C1", 999, 0, "20170101120000"}, code::kUniqueViolated},
      {&kInsertOrThere, {"C1", 999, 0, "20170101120000"}, code::kUniqueViolated},
      {&kInsertOrThere, {"C1", 1, 0, "20170101120000"}, 0},
  };
  for (const Case& c : cases) {
    const SessionStats before = db().stats();
    EXPECT_EQ(db().Change(*c.change, c.values).code(), c.status) << db().last_error();
    const SessionStats after = db().stats();
    if (is_postgres()) {
      // A failure is rolled back in a second round trip.
      EXPECT_EQ(after.round_trips - before.round_trips,
                c.status == code::kUniqueViolated && c.change == &kInsertChange ? 2 : 1);
    }
    EXPECT_FALSE(db().in_unit());
  }
  // Committed: C1/999 (closed) and C1/1; a unit of work begins at once.
  std::int32_t n = -1;
  ASSERT_EQ(db().QueryOne(kCountKey, {"C1"}, {Out::Int(n)}).code(), 0);
  EXPECT_EQ(n, 2);
  UnitOfWork unit(db());
  ASSERT_EQ(unit.begin_status().code(), 0) << db().last_error();
  EXPECT_EQ(unit.Commit().code(), 0);
}

KORRBUCH_ENGINE_TESTS(SessionStatsTest);

}  // namespace
}  // namespace korrbuch::db
