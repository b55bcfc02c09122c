// Test databases on real engines. Every test that touches a database
// derives from DbTest and is instantiated with KORRBUCH_ENGINE_TESTS, so
// that its same body runs on SQLite and on PostgreSQL.
//
// SQLite: a fresh database directory per test. PostgreSQL: a fresh planning
// schema per test in the database named by KORRBUCH_TEST_PG (a libpq
// keyword string or URI), dropped afterwards; the shared schema rzbshare is
// shared by all tests, so tests that fill the base calendar empty it first
// (ClearSharedCalendar) and tests run one at a time.
#ifndef KORRBUCH_TESTS_SUPPORT_DB_FIXTURE_H_
#define KORRBUCH_TESTS_SUPPORT_DB_FIXTURE_H_

#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/unit/unit_of_work.h"
#include "support/temp_dir.h"

namespace korrbuch::testing {

enum class EngineKind { kSqlite, kPostgres };

// The engines every database test runs on.
std::vector<EngineKind> TestEngines();
std::string EngineParamName(const ::testing::TestParamInfo<EngineKind>& info);

// Another session (a planner's tool, say) that holds the rows a change of
// it touched, in a unit of work left open until Release or its end.
class HeldRows {
 public:
  explicit HeldRows(std::unique_ptr<db::Connection> conn) : conn_(std::move(conn)) {}
  db::Connection& conn() { return *conn_; }
  db::UnitOfWork& unit() { return *unit_; }
  // Commits what it holds (the rows are free again).
  db::Status Release() { return unit_ ? unit_->Commit() : db::Status(); }

 private:
  friend class DbTest;
  std::unique_ptr<db::Connection> conn_;
  std::optional<db::UnitOfWork> unit_;
};

class DbTest : public ::testing::TestWithParam<EngineKind> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // False gives the older table shapes (no BsmOva/BsmOve, no PlgOpt/PlgOpl).
  virtual bool optional_columns() const { return true; }

  EngineKind engine() const { return GetParam(); }
  bool is_postgres() const { return GetParam() == EngineKind::kPostgres; }
  db::Connection& db() { return *db_; }
  const std::string& net8() const { return net8_; }
  const std::string& schema() const { return schema_; }

  // A further connection to the same planning schema.
  std::unique_ptr<db::Connection> Connect(int lock_timeout_ms = 200);
  // A further connection that runs `change` in a unit of work it leaves
  // open, holding the rows it touched; nullptr (the test failed) when that
  // does not succeed.
  std::unique_ptr<HeldRows> HoldRows(std::string_view change);

  // Runs one statement in the layer's dialect and commits; the test fails
  // when the status is not 0 (or 1403 for a change that touched no row).
  void Exec(std::string_view text, std::initializer_list<db::Param> params = {});
  // Same, on another connection.
  static void ExecOn(db::Connection& conn, std::string_view text,
                     std::initializer_list<db::Param> params = {});
  // A single integer, e.g. "select count(*) from Rzb735Bdk where ...".
  int QueryInt(std::string_view text, std::initializer_list<db::Param> params = {});
  // Empties the shared base calendar (shared by all tests on PostgreSQL).
  void ClearSharedCalendar();

 private:
  std::unique_ptr<TempDir> dir_;
  std::string net8_;
  std::string schema_;
  std::unique_ptr<db::Connection> db_;
};

// The libpq connection string of the test server ("" when none is set).
std::string PostgresTestConninfo();

}  // namespace korrbuch::testing

#define KORRBUCH_ENGINE_TESTS(Fixture)                                                \
  INSTANTIATE_TEST_SUITE_P(Engines, Fixture,                                          \
                           ::testing::ValuesIn(::korrbuch::testing::TestEngines()), \
                           ::korrbuch::testing::EngineParamName)

#endif  // KORRBUCH_TESTS_SUPPORT_DB_FIXTURE_H_
