// The service as systemd and a metrics system watch it: the built service
// against a real database, with a stand-in for systemd's notification
// socket and the metrics read by Prometheus' own parser.
#include "frame/service_watch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "db/status_codes.h"
#include "db/unit/unit_of_work.h"
#include "support/db_fixture.h"
#include "support/notify_listener.h"
#include "support/plan_fixture.h"
#include "support/prometheus_text.h"
#include "support/service_run.h"

namespace korrbuch::frame {
namespace {

namespace fs = std::filesystem;
using korrbuch::testing::CorrectionRow;
using korrbuch::testing::NotifyListener;
using korrbuch::testing::PlanBuilder;
using korrbuch::testing::ServiceRun;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr const char* kDay = "20170102";
// The watchdog interval the tests give the service (WATCHDOG_USEC): the
// service must say WATCHDOG=1 at least every half of it.
constexpr auto kWatchdog = milliseconds(2000);

bool WaitUntil(const std::function<bool()>& done, milliseconds limit = milliseconds(30000)) {
  const auto deadline = Clock::now() + limit;
  while (!done()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(milliseconds(20));
  }
  return true;
}

// The longest stretch within [from, to] without a time of `beats`.
milliseconds LongestGap(std::vector<Clock::time_point> beats, Clock::time_point from,
                        Clock::time_point to) {
  std::sort(beats.begin(), beats.end());
  milliseconds longest(0);
  Clock::time_point last = from;
  for (const Clock::time_point t : beats) {
    if (t < from || t > to) continue;
    longest = std::max(longest, std::chrono::duration_cast<milliseconds>(t - last));
    last = t;
  }
  return std::max(longest, std::chrono::duration_cast<milliseconds>(to - last));
}

// Sets an environment variable of this process (and so of the service that
// Start forks) until the end of the scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { unsetenv(name_); }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
};

class ServiceWatchTest : public korrbuch::testing::DbTest {
 protected:
  void TearDown() override {
    BringBack();
    DbTest::TearDown();
  }

  int Count(const std::string& condition) {
    return QueryInt("select count(*)  from Rzb735Bdk where " + condition);
  }
  bool ServiceHoldsSchema(db::Connection& conn) {
    bool held = false;
    return conn.InstanceLockHeld(&held).ok() && held;
  }

  // Takes the database away from the running service until BringBack(): on
  // PostgreSQL its session is terminated and the schema renamed; on SQLite
  // the database directory is moved away.
  void TakeAway() {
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
      ASSERT_EQ(db().QueryOne("select pg_terminate_backend(:b0,5000)", {pid}, {db::Out::Str(done)})
                    .code(),
                0)
          << db().last_error();
      Exec("alter schema " + schema() + " rename to " + schema() + "_away");
    } else {
      fs::rename(net8(), net8() + ".away");
    }
    away_ = true;
  }
  void BringBack() {
    if (!away_) return;
    away_ = false;
    if (is_postgres()) {
      Exec("alter schema " + schema() + "_away rename to " + schema());
    } else {
      fs::rename(net8() + ".away", net8());
    }
  }

  // The day of plan PL1 (slots A1, A2, A3 of unit E1, people P1 to P3).
  void BuildDay() {
    PlanBuilder plan(db());
    plan.StaffingDay()
        .Summary("PL1", "E1", "A1", kDay, 480, 960, 2, 1, 3)
        .Summary("PL1", "E1", "A2", kDay, 480, 960, 2, 1, 3)
        .Summary("PL1", "E1", "A3", kDay, 600, 1080, 2, 1, 3);
    ASSERT_EQ(plan.status().code(), 0);
  }

  // A batch of `n` corrections: `people` people (P1, P2, ...; those past
  // P3 are made here) put into slots A1 to A3 by turns, and a proposal row
  // (kind 9) last, so that every booking is done and then the whole batch
  // put back, correction by correction. Entered in one transaction, its
  // control record last.
  void LongBatch(const char* key, int n, int people) {
    {
      db::UnitOfWork unit(db());
      ASSERT_TRUE(unit.begin_status().ok());
      PlanBuilder plan(db());
      for (int p = 4; p <= people; ++p) {
        const std::string pnr = "P" + std::to_string(p);
        plan.Person(pnr, "E1", "A1", "20160101", 1, 1, "S1")
            .WorkingTimes(pnr, "20161226", "20170108", "M1", "KST1");
      }
      for (int i = 1; i < n; ++i) {
        const std::string esa = "A" + std::to_string(1 + i % 3);
        plan.Correction(CorrectionRow(key, i, 2, "PL1",
                                      "P" + std::to_string(1 + (i / 3) % people), kDay, "E1",
                                      esa, esa == "A3" ? 600 : 480));
      }
      plan.Correction(CorrectionRow(key, n, 9, "PL1", "P1", kDay, "E1", "A1", 480));
      ASSERT_EQ(plan.status().code(), 0) << db().last_error();
      ASSERT_TRUE(unit.Commit().ok());
    }
    PlanBuilder plan(db());
    plan.ControlRecord(key, "20170102080000");
    ASSERT_EQ(plan.status().code(), 0);
  }

  bool away_ = false;
};

// READY=1 comes only from a service that holds the schema's instance lock:
// one refused because another service holds the schema never says it, and
// the one that starts says it with the lock taken. STOPPING=1 at the end.
TEST_P(ServiceWatchTest, ReadyComesOnlyWithTheInstanceLockHeld) {
  NotifyListener listener;
  ASSERT_TRUE(listener.ok());
  ServiceRun first;
  first.WriteConfig(net8(), schema() + "X");
  first.Start("korrbuch.cfg");
  ASSERT_TRUE(WaitUntil([&] { return ServiceHoldsSchema(db()); })) << first.Stderr();

  ServiceRun refused;
  refused.WriteConfig(net8(), schema() + "X");
  EXPECT_EQ(refused.Run("korrbuch.cfg", korrbuch::testing::ServiceKeyEnv() +
                                            " NOTIFY_SOCKET=" + listener.path()),
            3)
      << refused.Stderr();
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_TRUE(listener.Times("READY=1").empty()) << listener.Text();

  EXPECT_EQ(first.Signal(SIGKILL), -1);
  ASSERT_TRUE(WaitUntil([&] { return !ServiceHoldsSchema(db()); }));

  // Looked at from the listener's thread the moment READY=1 arrives.
  std::unique_ptr<db::Connection> other = Connect();
  ASSERT_NE(other, nullptr);
  bool held_at_ready = false;
  listener.OnLine("READY=1", [&] { held_at_ready = ServiceHoldsSchema(*other); });
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  {
    ScopedEnv socket("NOTIFY_SOCKET", listener.path());
    run.Start("korrbuch.cfg");
  }
  ASSERT_TRUE(listener.WaitFor("READY=1")) << listener.Text() << run.Stderr();
  EXPECT_TRUE(held_at_ready);
  EXPECT_EQ(listener.Times("READY=1").size(), 1u);
  EXPECT_NE(listener.Text().find("[READY=1\nSTATUS=ready]"), std::string::npos)
      << listener.Text();
  EXPECT_TRUE(WaitUntil([&] {
    return listener.Text().find("STATUS=polling; queue 0 open") != std::string::npos;
  })) << listener.Text();
  EXPECT_EQ(run.Signal(SIGTERM), 0) << run.Stderr();
  EXPECT_TRUE(listener.WaitFor("STOPPING=1", std::chrono::seconds(5))) << listener.Text();
  EXPECT_EQ(listener.Times("STOPPING=1").size(), 1u) << listener.Text();
}

// WATCHDOG=1 at least every half watchdog interval: while idle, during a
// batch long enough to span several intervals, and during an outage with
// its growing pauses between reconnects. STATUS= says what happens.
TEST_P(ServiceWatchTest, TheWatchdogIsFedWhileIdleDuringALongBatchAndDuringAnOutage) {
  BuildDay();
  NotifyListener listener;
  ASSERT_TRUE(listener.ok());
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  {
    ScopedEnv socket("NOTIFY_SOCKET", listener.path());
    ScopedEnv watchdog("WATCHDOG_USEC", std::to_string(kWatchdog.count() * 1000));
    run.Start("korrbuch.cfg planner");
  }
  ASSERT_TRUE(listener.WaitFor("READY=1")) << listener.Text() << run.Stderr();
  const auto half = kWatchdog / 2;

  // Idle.
  const auto idle_from = listener.Times("READY=1").front();
  std::this_thread::sleep_for(kWatchdog + milliseconds(500));
  EXPECT_LE(LongestGap(listener.Times("WATCHDOG=1"), idle_from, Clock::now()), half)
      << listener.Text();

  // A long batch: from its STATUS "booking batch" to the one after it.
  // Sized so that the batch takes some seconds on either engine (the most
  // corrections a batch can hold).
  LongBatch("LANG", 998, 330);
  ASSERT_TRUE(WaitUntil([&] { return Count("BdkKey='LANG' and BdkLfd=999 and BdkSta=1") == 1; },
                        milliseconds(120000)))
      << listener.Text();
  Clock::time_point began{};
  Clock::time_point ended{};
  ASSERT_TRUE(WaitUntil([&] {
    for (const auto& m : listener.messages()) {
      if (m.text.find("STATUS=booking batch LANG") != std::string::npos) began = m.at;
      if (m.text.find("STATUS=last batch LANG put back") != std::string::npos) ended = m.at;
    }
    return ended != Clock::time_point{};
  })) << listener.Text();
  ASSERT_NE(began, Clock::time_point{}) << listener.Text();
  // The batch must span more than half an interval to show anything.
  EXPECT_GT(ended - began, half) << "the batch took "
                                      << std::chrono::duration_cast<milliseconds>(ended - began)
                                             .count()
                                      << " ms";
  EXPECT_LE(LongestGap(listener.Times("WATCHDOG=1"), began, ended), half) << listener.Text();

  // An outage of several growing pauses between reconnects.
  TakeAway();
  const auto lost_from = Clock::now();
  ASSERT_TRUE(WaitUntil([&] {
    return listener.Text().find("reconnect attempt 4 failed") != std::string::npos;
  })) << listener.Text();
  std::this_thread::sleep_for(milliseconds(1500));
  EXPECT_LE(LongestGap(listener.Times("WATCHDOG=1"), lost_from, Clock::now()), half)
      << listener.Text();
  BringBack();
  ASSERT_TRUE(WaitUntil([&] {
    return listener.Text().find("STATUS=reconnected after") != std::string::npos;
  })) << listener.Text();
  EXPECT_EQ(run.Signal(SIGTERM), 0) << run.Stderr();
}

// After a run of generated batches (booked, put back for a slot without
// summary row, put back for their proposal rows) the counters served at
// /metrics, read by Prometheus' parser, agree with the tables: closed
// control records, the corrections as the runs left them, the error rows.
TEST_P(ServiceWatchTest, TheMetricsAgreeWithTheTablesAfterGeneratedBatches) {
  BuildDay();
  std::mt19937 random(16);
  PlanBuilder plan(db());
  const int batches = 14;
  for (int b = 0; b < batches; ++b) {
    const std::string key = "G" + std::to_string(b);
    const int rows = 1 + static_cast<int>(random() % 3);
    const auto kind = random() % 3;
    for (int lfd = 1; lfd <= rows; ++lfd) {
      // A put-back batch clears the corrections of the slots it names, in
      // every batch: each one names slots of its own.
      const std::string own = "X" + std::to_string(b) + "_" + std::to_string(lfd);
      if (kind == 0) {  // booked: a person into A1, A2 or A3
        const std::string esa = "A" + std::to_string(1 + random() % 3);
        plan.Correction(CorrectionRow(key, lfd, 2, "PL1", "P" + std::to_string(1 + random() % 3),
                                      kDay, "E1", esa, esa == "A3" ? 600 : 480));
      } else if (kind == 1) {  // put back: the slot has no summary row (1401)
        plan.Correction(CorrectionRow(key, lfd, 2, "PL1", "P2", kDay, "E1", own, 480));
      } else {  // put back: proposal rows, with the error number they were entered with
        CorrectionRow proposal(key, lfd, 9, "PL1", "P3", kDay, "E1", own, 480);
        proposal.fnr = lfd == 1 ? 77 : lfd == 2 ? -2147483647 - 1 : 0;
        plan.Correction(proposal);
      }
    }
    plan.ControlRecord(key, "20170102080000");
  }
  ASSERT_EQ(plan.status().code(), 0) << db().last_error();

  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  run.Start("--metrics 127.0.0.1:0 korrbuch.cfg planner");
  std::smatch port;
  const std::regex served("korrbuch: metrics at http://127\\.0\\.0\\.1:([0-9]+)/metrics");
  std::string err;
  ASSERT_TRUE(WaitUntil([&] {
    err = run.Stderr();
    return std::regex_search(err, port, served);
  })) << run.Stderr();
  const std::string url = "http://127.0.0.1:" + port[1].str() + "/metrics";
  ASSERT_TRUE(WaitUntil([&] { return Count("BdkLfd=999 and BdkSta=0") == 0; }))
      << run.Log(schema());
  // The queue is read again within a second after the last batch.
  korrbuch::testing::ParsedMetrics m;
  ASSERT_TRUE(WaitUntil([&] {
    m = korrbuch::testing::ParsePrometheusText(url);
    return m.ok && m.Value("korrbuch_queue_depth{}") == 0;
  })) << m.error;
  const double now = static_cast<double>(std::time(nullptr));
  EXPECT_EQ(run.Signal(SIGTERM), 0) << run.Stderr();

  const int closed = Count("BdkLfd=999 and BdkSta=1");
  EXPECT_EQ(closed, batches);
  const int put_back = QueryInt("select count(distinct BdkKey)  from Rzb735Bdk where BdkLfd<999 "
                                "and BdkSta=0");
  EXPECT_EQ(m.Value("korrbuch_batches_total{outcome=booked}"), closed - put_back);
  EXPECT_EQ(m.Value("korrbuch_batches_total{outcome=put_back}"), put_back);
  EXPECT_EQ(m.Value("korrbuch_batches_total{outcome=failed}"), 0);
  EXPECT_EQ(m.Value("korrbuch_batch_run_seconds_count{}"), closed);
  EXPECT_GT(put_back, 0);
  EXPECT_LT(put_back, closed);

  // Booked corrections keep their kind; put-back ones are written back with
  // state 0 and their error numbers.
  std::map<std::string, double> corrections;
  corrections["korrbuch_corrections_total{error_number=0}"] =
      Count("BdkLfd<999 and BdkSta in (2,3,4)") + Count("BdkLfd<999 and BdkSta=0 and BdkFnr=0");
  corrections["korrbuch_corrections_total{error_number=1401}"] =
      Count("BdkLfd<999 and BdkSta=0 and BdkFnr=1401");
  // A planner's numbers are no labels.
  if (const int other = Count("BdkLfd<999 and BdkSta=0 and BdkFnr in (77,-2147483648)")) {
    corrections["korrbuch_corrections_total{error_number=other}"] = other;
  }
  std::map<std::string, double> served_corrections;
  for (const auto& [sample, value] : m.samples) {
    if (sample.rfind("korrbuch_corrections_total", 0) == 0) served_corrections[sample] = value;
  }
  EXPECT_EQ(served_corrections, corrections);

  std::map<std::string, double> error_rows;
  for (const int fnr : {1401, 1501, 1541, 1521, 1531, 1511}) {
    const int n = QueryInt("select count(*)  from Rzb746Err where ErrFnr=:b0", {fnr});
    if (n > 0) {
      error_rows["korrbuch_error_rows_total{error_number=" + std::to_string(fnr) + "}"] = n;
    }
  }
  std::map<std::string, double> served_rows;
  double served_total = 0;
  for (const auto& [sample, value] : m.samples) {
    if (sample.rfind("korrbuch_error_rows_total", 0) == 0) {
      served_rows[sample] = value;
      served_total += value;
    }
  }
  EXPECT_EQ(served_rows, error_rows);
  EXPECT_EQ(served_total, QueryInt("select count(*)  from Rzb746Err"));

  EXPECT_EQ(m.Value("korrbuch_oldest_open_batch_age_seconds{}"), 0);
  EXPECT_EQ(m.Value("korrbuch_reconnects_total{}"), 0);
  EXPECT_NEAR(m.Value("korrbuch_last_successful_poll_timestamp_seconds{}"), now, 10);
}

KORRBUCH_ENGINE_TESTS(ServiceWatchTest);

}  // namespace
}  // namespace korrbuch::frame
