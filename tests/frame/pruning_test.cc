#include "frame/pruning.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <ctime>
#include <string>
#include <thread>

#include "support/db_fixture.h"
#include "support/service_run.h"

namespace korrbuch::frame {
namespace {

// Local noon of a day "yyyymmdd".
std::time_t Noon(int y, int m, int d) {
  std::tm t{};
  t.tm_year = y - 1900;
  t.tm_mon = m - 1;
  t.tm_mday = d;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

TEST(PruneBeforeTest, ThirtyLocalDaysBack) {
  struct Case {
    std::time_t now;
    const char* before;
  };
  for (const Case& c : {Case{Noon(2026, 12, 15), "20261115"}, Case{Noon(2026, 3, 1), "20260130"},
                        Case{Noon(2024, 3, 30), "20240229"}, Case{Noon(2027, 1, 10), "20261211"},
                        Case{Noon(2026, 4, 5) - 12 * 3600 + 60, "20260306"}}) {
    EXPECT_EQ(PruneBefore(c.now), c.before) << c.before;
  }
}

class PruningTest : public korrbuch::testing::DbTest {
 protected:
  // A day `days` days ago, "yyyymmdd".
  static std::string DaysAgo(int days) {
    const std::time_t t = std::time(nullptr) - static_cast<std::time_t>(days) * 86400;
    std::tm local{};
    localtime_r(&t, &local);
    char text[16] = {};
    std::strftime(text, sizeof text, "%Y%m%d", &local);
    return text;
  }
  void Attempt(const char* key, const std::string& began, const std::string& ended) {
    if (ended.empty()) {
      Exec("insert into Kbr900Ver (VerKey,VerAnz,VerDat) values (:b0,1,TO_DATE(:b1,'yyyymmdd'))",
           {key, began});
    } else {
      Exec("insert into Kbr900Ver (VerKey,VerAnz,VerDat,VerEnd) values "
           "(:b0,1,TO_DATE(:b1,'yyyymmdd'),TO_DATE(:b2,'yyyymmdd'))",
           {key, began, ended});
    }
  }
};

// The running service prunes the counts of batches closed more than 30
// days ago at its start; newer ones and open batches' counts stay, however
// old, and the log says nothing.
TEST_P(PruningTest, TheServicePrunesTheCountsOfBatchesClosedLongAgo) {
  Attempt("OLD", DaysAgo(45), DaysAgo(40));
  Attempt("EDGE", DaysAgo(32), DaysAgo(31));
  Attempt("RECENT", DaysAgo(12), DaysAgo(10));
  Attempt("OPEN", DaysAgo(100), "");
  korrbuch::testing::ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  run.Start("korrbuch.cfg");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (QueryInt("select count(*)  from Kbr900Ver") > 2 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(run.Signal(SIGTERM), 0) << run.Stderr();
  EXPECT_EQ(QueryInt("select count(*)  from Kbr900Ver where VerKey in ('RECENT','OPEN')"), 2);
  EXPECT_EQ(QueryInt("select count(*)  from Kbr900Ver"), 2);
  EXPECT_EQ(run.Log(schema()), "");
}

KORRBUCH_ENGINE_TESTS(PruningTest);

}  // namespace
}  // namespace korrbuch::frame
