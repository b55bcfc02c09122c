// The choice of engine by the net service name, and what an upgrade runs.
#include "db/engine/engine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korrbuch::db::engine {
namespace {

TEST(EngineChoiceTest,
     KeywordStringsAndUrisSelectPostgresAnythingElseIsADirectory) {
  struct Case {
    const char *net8;
    bool postgres;
  };
  const Case cases[] = {
      {"postgresql://db.example/plan", true},
      {"postgres://db.example:5433/plan", true},
      {"host=db.example dbname=plan", true},
      {"  host=db.example", true},
      {"hostaddr=10.0.0.1 dbname=plan", true},
      {"dbname=plan", true},
      {"port=5433", true},
      {"user=korrbuch dbname=plan", true},
      // A service file names the servers (PGSERVICEFILE).
      {"service=plan", true},
      {"service=plan target_session_attrs=read-write", true},
      // A pair of servers written with its options first.
      {"target_session_attrs=read-write host=a,b dbname=plan", true},
      {"connect_timeout=5 host=a,b", true},
      // Any keyword first: a keyword string is never a directory.
      {"sslmode=require password=secret host=db.example", true},
      {"application_name = korrbuch host=db.example", true},
      {"_x=1", true},
      {"/var/lib/korrbuch/db password=secret", false},
      {"sqlite:password=secret", false},
      {"9port=5433", false},
      {"=5433", false},
      {"/var/lib/korrbuch/db", false},
      {"sqlite:/var/lib/korrbuch/db", false},
      {"db", false},
      {"./service=plan", false},
      {"", false},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(IsPostgresName(c.net8), c.postgres) << c.net8;
  }
}

// An upgrade creates the planning DDL's indexes, guarded and with their
// tables, and then every additions statement; a statement of the additions
// that names no object stops it before anything runs.
TEST(UpgradeStepsTest, PlanningIndexesFirstThenTheAdditions) {
  const std::string planning =
      "CREATE TABLE T1 (A INTEGER,\n  PRIMARY KEY (A)\n);\n"
      "-- a comment\n"
      "CREATE INDEX T1_A ON T1 (A, B);\n"
      "CREATE INDEX T2_C ON T2 (C);\n";
  const std::string additions =
      "CREATE TABLE IF NOT EXISTS K1 (A INTEGER);\n"
      "CREATE INDEX IF NOT EXISTS K1_A ON K1 (A);\n";
  std::string error;
  const std::vector<UpgradeStep> steps = UpgradeSteps(planning, additions, &error);
  ASSERT_EQ(steps.size(), 4u) << error;
  EXPECT_EQ(steps[0].ddl, "CREATE INDEX IF NOT EXISTS T1_A ON T1 (A, B)");
  EXPECT_EQ(steps[0].name, "T1_A");
  EXPECT_EQ(steps[0].table, "T1");
  EXPECT_EQ(steps[1].name, "T2_C");
  EXPECT_EQ(steps[1].table, "T2");
  EXPECT_EQ(steps[2].name, "K1");
  EXPECT_EQ(steps[2].table, "");
  EXPECT_EQ(steps[3].ddl, "CREATE INDEX IF NOT EXISTS K1_A ON K1 (A)");
  EXPECT_EQ(steps[3].table, "");
  for (const UpgradeStep &step : steps) {
    EXPECT_EQ(DdlObjectName(step.ddl), step.name);
  }

  EXPECT_TRUE(
      UpgradeSteps(planning, "ALTER TABLE K1 ADD COLUMN B INTEGER;\n", &error)
          .empty());
  EXPECT_EQ(error,
            "not an additions statement: ALTER TABLE K1 ADD COLUMN B INTEGER");
}

} // namespace
} // namespace korrbuch::db::engine
