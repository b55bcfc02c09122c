#include "frame/pruning.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <thread>

#include "db/explanations.h"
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

// The setting KORRBUCH_EXPLANATION_DAYS set (or removed) for the life of
// the object, and put back after it.
class ScopedSetting {
 public:
  explicit ScopedSetting(const char* value) {
    if (const char* old = std::getenv(kName)) old_ = old;
    if (value != nullptr) {
      setenv(kName, value, 1);
    } else {
      unsetenv(kName);
    }
  }
  ~ScopedSetting() {
    if (old_) {
      setenv(kName, old_->c_str(), 1);
    } else {
      unsetenv(kName);
    }
  }
  ScopedSetting(const ScopedSetting&) = delete;
  ScopedSetting& operator=(const ScopedSetting&) = delete;

 private:
  static constexpr const char* kName = "KORRBUCH_EXPLANATION_DAYS";
  std::optional<std::string> old_;
};

// The one setting: whole days from 1 to 36500; anything else keeps 90.
TEST(ExplanationKeepDaysTest, TheSettingOrNinety) {
  struct Case {
    const char* value;
    int days;
  };
  for (const Case& c : {Case{nullptr, 90}, Case{"30", 30}, Case{"1", 1}, Case{"36500", 36500},
                        Case{"0", 90}, Case{"36501", 90}, Case{"", 90}, Case{"7d", 90},
                        Case{" 7", 90}, Case{"-7", 90}, Case{"+7", 90}}) {
    const ScopedSetting setting(c.value);
    EXPECT_EQ(ExplanationKeepDays(), c.days) << (c.value == nullptr ? "(unset)" : c.value);
  }
}

TEST(RunCountsBeforeTest, ThirtyLocalDaysBack) {
  struct Case {
    std::time_t now;
    const char* before;
  };
  for (const Case& c : {Case{Noon(2026, 12, 15), "20261115"}, Case{Noon(2026, 3, 1), "20260130"},
                        Case{Noon(2024, 3, 30), "20240229"}, Case{Noon(2027, 1, 10), "20261211"},
                        Case{Noon(2026, 4, 5) - 12 * 3600 + 60, "20260306"}}) {
    EXPECT_EQ(RunCountsBefore(c.now), c.before) << c.before;
  }
}

TEST(ExplanationsBeforeTest, TheDayOfTheMomentThatManyDaysBack) {
  EXPECT_EQ(ExplanationsBefore(Noon(2016, 1, 1) + 90 * 86400, 90), "20160101");
  EXPECT_EQ(ExplanationsBefore(Noon(2026, 12, 15), 1), "20261214");
  EXPECT_EQ(ExplanationsBefore(Noon(2024, 3, 30), 30), "20240229");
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
  // Explanations of batch `key` written at `stamp` ("yyyymmddHH24MISS").
  void Explanations(const char* key, const char* stamp) {
    db::ErlSatz entries[2];
    for (int i = 0; i < 2; ++i) {
      entries[i].ErlLfd = 1;
      entries[i].ErlNr = i + 1;
      entries[i].ErlPnr = "P1";
      entries[i].ErlBdt = "20170102";
      entries[i].ErlPrf = "Ruhezeit";
      entries[i].ErlTxt = "Satz";
      entries[i].ErlJsn = "{}";
    }
    ASSERT_TRUE(db::Erl_Replace(db(), key, db::kErlArtBuchung, entries).ok()) << db().last_error();
    Exec(std::string("update Kbr901Erl set ErlDat=TO_DATE('") + stamp +
         "','yyyymmddHH24MISS') where ErlKey='" + key + "'");
  }
  int RunCount(const char* key) {
    return QueryInt(std::string("select count(*)  from Kbr900Ver where VerKey='") + key + "'");
  }
  int ExplanationCount(const char* key) {
    return QueryInt(std::string("select count(*)  from Kbr901Erl where ErlKey='") + key + "'");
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

// One pruning on one clock: once an hour it looks, the first time at the
// start. The run counts go at every look; the explanations at every look
// but the first, as soon as the queue is found empty, and, since their
// delete reads the table whole, only when the day it cuts at has moved on.
TEST_P(PruningTest, OnePruningPrunesBothKindsOnOneClock) {
  const ScopedSetting days(nullptr);  // 90 days, as documented
  // 90 days after noon of 2016-01-01: the explanations go before
  // 2016-01-01, the run counts of batches closed before 2016-03-01.
  const std::time_t start = Noon(2016, 1, 1) + 90 * 86400;
  ASSERT_EQ(RunCountsBefore(start), "20160301");
  Attempt("OLD", "20160201", "20160229");
  Attempt("EDGE", "20160301", "20160301");
  Attempt("OPEN", "20150101", "");
  Explanations("OLD", "20151231235959");
  Explanations("NEW", "20160101000000");
  Pruning pruning;

  // The start: the run counts go, the explanations stay.
  pruning.BeforePoll(db(), start);
  pruning.QueueEmpty(db(), start);
  EXPECT_EQ(RunCount("OLD"), 0);
  EXPECT_EQ(RunCount("EDGE") + RunCount("OPEN"), 2);
  EXPECT_EQ(ExplanationCount("OLD"), 2) << "nothing of them at the start";

  // No look within the hour.
  Attempt("OLD2", "20160201", "20160229");
  pruning.BeforePoll(db(), start + 3599);
  pruning.QueueEmpty(db(), start + 3599);
  EXPECT_EQ(RunCount("OLD2"), 1);
  EXPECT_EQ(ExplanationCount("OLD"), 2);

  // The hour's look: the run counts before the poll; the explanations wait
  // for a poll that finds the queue empty.
  pruning.BeforePoll(db(), start + 3600);
  EXPECT_EQ(RunCount("OLD2"), 0);
  EXPECT_EQ(ExplanationCount("OLD"), 2);
  pruning.QueueEmpty(db(), start + 3700);
  EXPECT_EQ(ExplanationCount("OLD"), 0);
  EXPECT_EQ(ExplanationCount("NEW"), 2);

  // The next look cuts at the same day: no second read of the table.
  Explanations("OLD", "20151231120000");
  pruning.BeforePoll(db(), start + 7200);
  pruning.QueueEmpty(db(), start + 7200);
  EXPECT_EQ(ExplanationCount("OLD"), 2);

  // A day later both cuts have moved on a day, at the same look.
  pruning.BeforePoll(db(), start + 86400);
  pruning.QueueEmpty(db(), start + 86400);
  EXPECT_EQ(RunCount("EDGE"), 0);
  EXPECT_EQ(RunCount("OPEN"), 1) << "open batches' counts stay, however old";
  EXPECT_EQ(ExplanationCount("OLD"), 0);
  EXPECT_EQ(ExplanationCount("NEW"), 0);

  // A clock set back starts the hour again.
  Attempt("OLD3", "20160201", "20160229");
  pruning.BeforePoll(db(), start);
  EXPECT_EQ(RunCount("OLD3"), 1);
  pruning.BeforePoll(db(), start + 3600);
  EXPECT_EQ(RunCount("OLD3"), 0);
}

// The days kept of explanations are the setting's.
TEST_P(PruningTest, TheSettingSetsTheDaysOfExplanations) {
  const ScopedSetting days("30");
  const std::time_t start = Noon(2016, 1, 31);
  Explanations("OLD", "20151231235959");
  Explanations("NEW", "20160101000000");
  Pruning pruning;
  pruning.BeforePoll(db(), start);
  pruning.BeforePoll(db(), start + 3600);
  pruning.QueueEmpty(db(), start + 3600);
  EXPECT_EQ(ExplanationCount("OLD"), 0);
  EXPECT_EQ(ExplanationCount("NEW"), 2);
}

KORRBUCH_ENGINE_TESTS(PruningTest);

}  // namespace
}  // namespace korrbuch::frame
