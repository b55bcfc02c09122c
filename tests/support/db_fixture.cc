/*
 * Gives a test its own planning schema on the engine it is instantiated for, and removes it
 * afterwards. SetUp creates the schema and opens the main connection, through which the statement
 * helpers run; Connect and HoldRows open further sessions on the same schema. TakeAway makes the
 * database unreachable under its name and BringBack undoes that, with away_ recording which state
 * holds.
 */
#include "support/db_fixture.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "db/schema_admin.h"
#include "db/status_codes.h"
#include "util/text.h"

namespace korrbuch::testing {

// The null check is needed because a std::string must not be built from a null pointer.
std::string PostgresTestConninfo() {
  const char* v = std::getenv("KORRBUCH_TEST_PG");
  return v == nullptr ? std::string() : std::string(v);
}

// PostgreSQL is always among them: without a test server its tests fail
// (they are never skipped).
std::vector<EngineKind> TestEngines() { return {EngineKind::kSqlite, EngineKind::kPostgres}; }

const char* const kNoPostgresTestServer =
    "KORRBUCH_TEST_PG is not set: the PostgreSQL tests need a test server. Start one and run "
    "the tests with KORRBUCH_TEST_PG=\"$(scripts/pg-test-server)\" (as root; the script prints "
    "the connection string).";

std::string EngineParamName(const ::testing::TestParamInfo<EngineKind>& info) {
  return info.param == EngineKind::kSqlite ? "Sqlite" : "Postgres";
}

void DbTest::SetUp() {
  // Shared by the tests of one process, while the process id keeps parallel processes apart: the
  // second PostgreSQL test of process 4711 gets "t4711_2".
  static std::atomic<int> counter{0};
  if (engine() == EngineKind::kSqlite) {
    dir_ = std::make_unique<TempDir>();
    ASSERT_FALSE(dir_->path().empty());
    net8_ = dir_->path() + "/db";
    schema_ = "PLAN1";
  } else {
    net8_ = PostgresTestConninfo();
    ASSERT_FALSE(net8_.empty()) << kNoPostgresTestServer;
    schema_ = "t" + std::to_string(::getpid()) + "_" + std::to_string(++counter);
  }
  std::string error;
  db::Status s = db::CreateSchema(net8_, "", "", schema_, optional_columns(), &error);
  ASSERT_EQ(s.code(), 0) << error;
  db_ = Connect();
  ASSERT_NE(db_, nullptr);
}

// Runs even when SetUp failed, so it copes with a missing connection and an empty schema name. The
// order matters: BringBack needs db_ and restores the name the drop uses, db_ is closed so that it
// holds no locks against the drop, and the directory goes last.
void DbTest::TearDown() {
  BringBack();
  db_.reset();
  if (engine() == EngineKind::kPostgres && !schema_.empty()) {
    db::Connection admin;
    if (admin.Connect("", "", net8_, "rzbshare").ok()) {
      admin.Execute("drop schema if exists " + schema_ + " cascade", {}).Ignore();
      admin.Control("commit").Ignore();
    }
  }
  dir_.reset();
}

// Uses EXPECT because ASSERT cannot return from a function with a result; callers must check for
// nullptr.
std::unique_ptr<db::Connection> DbTest::Connect(int lock_timeout_ms) {
  auto conn = std::make_unique<db::Connection>();
  db::ConnectOptions options;
  options.lock_timeout_ms = lock_timeout_ms;
  db::Status s = conn->Connect("", "", net8_, schema_, options);
  EXPECT_EQ(s.code(), 0) << conn->last_error();
  if (!s.ok()) return nullptr;
  return conn;
}

std::unique_ptr<HeldRows> DbTest::HoldRows(std::string_view change) {
  auto conn = Connect();
  if (conn == nullptr) return nullptr;
  auto held = std::make_unique<HeldRows>(std::move(conn));
  // Started only once the connection is in place, as it works on it. HeldRows declares conn_
  // before unit_, so the unit is destroyed first, while its connection still exists.
  held->unit_.emplace(held->conn());
  EXPECT_TRUE(held->unit_->begin_status().ok()) << held->conn().last_error();
  if (!held->unit_->begin_status().ok()) return nullptr;
  const db::Status s = held->conn().Execute(change, {});
  EXPECT_EQ(s.code(), 0) << held->conn().last_error() << "\n  in: " << change;
  if (!s.ok()) return nullptr;
  return held;
}

void DbTest::ExecOn(db::Connection& conn, std::string_view text,
                    std::initializer_list<db::Param> params) {
  db::Status s = conn.Execute(text, params);
  EXPECT_TRUE(s.ok() || s.no_row()) << "status " << s.code() << ": " << conn.last_error()
                                    << "\n  in: " << text;
  // Sent after a failed statement too, so that no transaction is left open for the next one.
  conn.Control("commit").Ignore();
}

void DbTest::Exec(std::string_view text, std::initializer_list<db::Param> params) {
  ExecOn(*db_, text, params);
}

int DbTest::QueryInt(std::string_view text, std::initializer_list<db::Param> params) {
  // Stays -1 when the query delivers nothing, and the test goes on after the recorded failure.
  std::int32_t v = -1;
  db::Status s = db_->QueryOne(text, params, {db::Out::Int(v)});
  EXPECT_EQ(s.code(), 0) << db_->last_error() << "\n  in: " << text;
  return v;
}

void DbTest::ClearSharedCalendar() { Exec("delete from RZBSHARE.Rzb133Bak"); }

// On PostgreSQL it finds the session holding the schema's advisory lock, ends it and then renames
// the schema. A failed assertion leaves before the rename with away_ still false, so BringBack
// will not try to undo it.
void DbTest::TakeAway() {
  if (is_postgres()) {
    std::int32_t pid = 0;
    ASSERT_EQ(db().QueryOne("select l.pid  from pg_locks l join pg_namespace n on "
                            "l.objid=n.oid where l.locktype='advisory' and l.classid=735 and "
                            "l.objsubid=2 and l.granted and n.nspname=:b0",
                            {schema()}, {db::Out::Int(pid)})
                  .code(),
              0)
        << db().last_error();
    Text<8> done;
    // The second argument makes the server wait up to 5000 ms for the session to be gone; "t"
    // confirms it.
    ASSERT_EQ(db().QueryOne("select pg_terminate_backend(:b0,5000)", {pid}, {db::Out::Str(done)})
                  .code(),
              0)
        << db().last_error();
    ASSERT_EQ(done, "t");
    Exec("alter schema " + schema() + " rename to " + schema() + "_away");
  } else {
    std::filesystem::rename(net8(), net8() + ".away");
  }
  away_ = true;
}

void DbTest::BringBack() {
  if (!away_) return;
  // Cleared first, so the call from TearDown does nothing after a test's own.
  away_ = false;
  if (is_postgres()) {
    Exec("alter schema " + schema() + "_away rename to " + schema());
  } else {
    std::filesystem::rename(net8() + ".away", net8());
  }
}

long DbTest::AwayStatus() const {
  return is_postgres() ? db::code::kSchemaInvalid : db::code::kDatabaseNotFound;
}

}  // namespace korrbuch::testing
