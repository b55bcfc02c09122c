// The choice of engine by the net service name.
#include "db/engine/engine.h"

#include <gtest/gtest.h>

#include <string>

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

} // namespace
} // namespace korrbuch::db::engine
