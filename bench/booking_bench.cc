// Corrections booked per second and what each costs, on SQLite and (when
// KORRBUCH_TEST_PG names a database) on PostgreSQL, booked by the service's
// own code: the poll, the count of the run, and frame::BookBatch (the claim,
// the correction-period run, the close, the commit).
//
//   build/bench/booking_bench [--rows=10000,1000000] [--sizes=1,5,50]
//                             [--shapes=long,short] [--corrections=300]
//                             [--benchmark_filter=...]
//
// The plan and the batches: bench/bench_plan.h. --rows (default 10000)
// chooses the plan sizes in assignment rows (1,000,000 for the large plan);
// --sizes the corrections per batch (default 1, 5 and 50); --shapes the
// summary table's shape (long: with the optional columns; default both);
// --corrections about how many corrections each case books measured
// (default 300; more for steadier CPU times: a WAL checkpoint on SQLite
// falls into a short case or not).
// One plan per engine, size and shape serves every batch size. Per case the
// batches are queued first (not measured); a few are booked to warm up
// (statements are prepared once per connection, as in a service that runs
// for days), then the measured ones.
//
// Counters (per correction unless named otherwise):
//   corr/s       corrections per second of wall-clock time;
//   cpu_corr/s   per second of CPU time of this process and, on PostgreSQL,
//                the server process of its session (read from /proc when it
//                runs on this machine: server_cpu 1);
//   cli_us, srv_us  CPU microseconds of this process and of the server;
//   stmts, prep  statements the engine ran (BEGIN, SAVEPOINT, RELEASE and
//                COMMIT included) and statements prepared;
//   rt           round trips to the PostgreSQL server;
//   subtx_max, subtx_mean  per batch transaction committed, PostgreSQL
//                subtransactions that wrote (got a transaction id), followed
//                in the statements the engine ran
//                (tests/support/subtransaction_count.h);
//   rss_mb, peak_mb  resident memory of this process after the case, and
//                its peak;
//   failing, restored  batches meant to fail, and batches put back (their
//                corrections are written back with state 0), over the plan's
//                life so far; unexpected: batches whose outcome was not the
//                planned one (0 when the stream went as planned);
//   build_s      seconds the plan took to build (or copy from the cache).
//
// KORRBUCH_BENCH_WITHOUT_EXPLANATIONS=1 drops the explanation table from
// every plan, to measure what the explanations cost. --explanation-cost
// measures that in pairs within the process instead (ExplanationCost below;
// counters with_us, without_us, cost_pct, entries: explanation entries per
// correction); each case then books its batches twice over, so
// --corrections counts a pair's corrections once.
//
// On PostgreSQL the plans go into planning schemas of their own, dropped
// afterwards; the shared base calendar (rzbshare) is replaced, as the tests
// replace it, so do not run this while the tests run on the same database.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "bench_plan.h"
#include "db/connection.h"
#include "db/session_stats.h"
#include "support/log_dirs.h"
#include "support/subtransaction_count.h"
#include "support/temp_dir.h"
#include "util/log_file.h"

namespace {

namespace db = korrbuch::db;
using korrbuch::bench::BenchPlan;

struct Options {
  std::vector<int> rows{10000};
  std::vector<int> sizes{1, 5, 50};
  std::vector<bool> shapes{true, false};
  int corrections = 300;
  bool explanation_cost = false;  // the pairs of ExplanationCost instead
};

// One plan per engine, size and shape, for the life of the process.
std::map<std::tuple<bool, int, bool>, std::unique_ptr<BenchPlan>>& Plans() {
  static auto* plans = new std::map<std::tuple<bool, int, bool>, std::unique_ptr<BenchPlan>>();
  return *plans;
}

BenchPlan* SharedPlan(bool postgres, int rows, bool optional, std::string* error) {
  auto& plans = Plans();
  const auto key = std::make_tuple(postgres, rows, optional);
  auto it = plans.find(key);
  if (it == plans.end()) {
    auto plan = std::make_unique<BenchPlan>();
    if (!plan->Make(postgres, rows, optional, error)) return nullptr;
    it = plans.emplace(key, std::move(plan)).first;
  }
  return it->second.get();
}

// Batches measured per case: about `corrections` corrections (300 unless
// --corrections says otherwise), at least 6 batches.
int MeasuredBatches(int size, int corrections) { return std::max(6, corrections / size); }
int WarmUpBatches(int size) { return std::max(2, 20 / size); }

void Booking(benchmark::State& state, bool postgres, int rows, bool optional, int size) {
  using Clock = std::chrono::steady_clock;
  std::string error;
  BenchPlan* plan = SharedPlan(postgres, rows, optional, &error);
  if (plan == nullptr) {
    state.SkipWithError(error.c_str());
    return;
  }
  const int measured = static_cast<int>(state.max_iterations);
  const int warm = WarmUpBatches(size);
  if (plan->QueueBatches(warm + measured, size) < 0) {
    state.SkipWithError("batches not queued");
    return;
  }
  for (int i = 0; i < warm; ++i) {
    if (!plan->BookNext()) {
      state.SkipWithError("warm-up batch not committed");
      return;
    }
  }
  db::Connection& conn = plan->conn();
  korrbuch::testing::SubtransactionCount probe;
  if (postgres) conn.set_observer(&probe);
  // Executions the server planned for their values (custom plans), and
  // those that took the statement's generic plan.
  constexpr const char* kCustomPlans =
      "select cast(coalesce(sum(custom_plans),0) as int4)  from pg_prepared_statements";
  constexpr const char* kGenericPlans =
      "select cast(coalesce(sum(generic_plans),0) as int4)  from pg_prepared_statements";
  const int custom_before = postgres ? plan->Count(kCustomPlans) : 0;
  const int generic_before = postgres ? plan->Count(kGenericPlans) : 0;
  const db::SessionStats before = conn.stats();
  const double client_start = korrbuch::bench::ClientCpuSeconds();
  const double server_start = plan->ServerCpuSeconds();
  std::int64_t batches = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    const bool ok = plan->BookNext();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (!ok) {
      state.SkipWithError("batch not committed");
      break;
    }
    ++batches;
  }
  const double client_s = korrbuch::bench::ClientCpuSeconds() - client_start;
  const double server_s = plan->ServerCpuSeconds() - server_start;
  const db::SessionStats after = conn.stats();
  conn.set_observer(nullptr);
  const double corrections = static_cast<double>(batches * size);
  if (corrections <= 0) return;
  const auto per = [&](std::int64_t n) { return static_cast<double>(n) / corrections; };
  state.counters["corr/s"] = benchmark::Counter(corrections, benchmark::Counter::kIsRate);
  if (client_s + server_s > 0) state.counters["cpu_corr/s"] = corrections / (client_s + server_s);
  state.counters["cli_us"] = client_s * 1e6 / corrections;
  state.counters["srv_us"] = server_s * 1e6 / corrections;
  state.counters["server_cpu"] = plan->counts_server_cpu() ? 1 : 0;
  state.counters["stmts"] = per(after.executed - before.executed);
  state.counters["prep"] = per(after.prepared - before.prepared);
  if (postgres) {
    state.counters["rt"] = per(after.round_trips - before.round_trips);
    state.counters["subtx_max"] = probe.max();
    state.counters["subtx_mean"] = probe.mean();
    state.counters["custom"] = per(plan->Count(kCustomPlans) - custom_before);
    state.counters["generic"] = per(plan->Count(kGenericPlans) - generic_before);
  }
  state.counters["rss_mb"] = korrbuch::bench::ResidentMb();
  state.counters["peak_mb"] = korrbuch::bench::PeakResidentMb();
  state.counters["failing"] = plan->failing_batches();
  state.counters["restored"] = plan->Count(
      "select count(distinct BdkKey)  from Rzb735Bdk where BdkLfd<999 and BdkSta=0");
  state.counters["unexpected"] = plan->Unexpected();
  state.counters["build_s"] = plan->build_seconds();
}

// What the explanations cost, in pairs: two plans made alike, the second
// without the explanation table, book the same batches in turn (which goes
// first swaps from pair to pair), so that whatever else the machine does in
// a moment falls on both alike; run as separate processes, single rounds
// scatter by tens of points. CPU time per batch: this process's and, on
// PostgreSQL, the server process's of the plan's session.
void ExplanationCost(benchmark::State& state, bool postgres, int rows, bool optional, int size) {
  using Clock = std::chrono::steady_clock;
  std::string error;
  BenchPlan plans[2];  // [0] with explanations, [1] without
  if (!plans[0].Make(postgres, rows, optional, &error) ||
      !plans[1].Make(postgres, rows, optional, &error) || !plans[1].DropExplanations(&error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const int measured = static_cast<int>(state.max_iterations);
  const int warm = WarmUpBatches(size);
  for (BenchPlan& plan : plans) {
    if (plan.QueueBatches(warm + measured, size) < 0) {
      state.SkipWithError("batches not queued");
      return;
    }
    for (int i = 0; i < warm; ++i) {
      if (!plan.BookNext()) {
        state.SkipWithError("warm-up batch not committed");
        return;
      }
    }
  }
  double cpu_s[2] = {0, 0};
  std::int64_t pairs = 0;
  for (auto _ : state) {
    double wall_s = 0;
    for (int k = 0; k < 2; ++k) {
      BenchPlan& plan = plans[pairs % 2 == 0 ? k : 1 - k];
      const double server = plan.ServerCpuSeconds();
      const double client = korrbuch::bench::ClientCpuSeconds();
      const Clock::time_point start = Clock::now();
      const bool ok = plan.BookNext();
      wall_s += std::chrono::duration<double>(Clock::now() - start).count();
      cpu_s[&plan - plans] +=
          korrbuch::bench::ClientCpuSeconds() - client + plan.ServerCpuSeconds() - server;
      if (!ok) {
        state.SkipWithError("batch not committed");
        return;
      }
    }
    state.SetIterationTime(wall_s);
    ++pairs;
  }
  const double corrections = static_cast<double>(pairs * size);
  if (corrections <= 0 || cpu_s[1] <= 0) return;
  state.counters["with_us"] = cpu_s[0] * 1e6 / corrections;
  state.counters["without_us"] = cpu_s[1] * 1e6 / corrections;
  state.counters["cost_pct"] = 100 * (cpu_s[0] / cpu_s[1] - 1);
  state.counters["server_cpu"] = plans[0].counts_server_cpu() ? 1 : 0;
  state.counters["entries"] =
      plans[0].Count("select count(*)  from Kbr901Erl") / corrections;
  state.counters["unexpected"] = plans[0].Unexpected() + plans[1].Unexpected();
}

std::vector<int> ParseList(const char* text) {
  std::vector<int> out;
  for (const char* p = text; *p != '\0';) {
    char* end = nullptr;
    const long v = std::strtol(p, &end, 10);
    if (end == p) break;
    out.push_back(static_cast<int>(v));
    p = *end == ',' ? end + 1 : end;
  }
  return out;
}

// Takes this benchmark's own flags out of argv.
Options ParseOptions(int* argc, char** argv) {
  Options o;
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const std::string_view a = argv[i];
    if (a.rfind("--rows=", 0) == 0) {
      o.rows = ParseList(argv[i] + 7);
    } else if (a.rfind("--corrections=", 0) == 0) {
      o.corrections = std::max(1, std::atoi(argv[i] + 14));
    } else if (a.rfind("--sizes=", 0) == 0) {
      o.sizes = ParseList(argv[i] + 8);
    } else if (a == "--explanation-cost") {
      o.explanation_cost = true;
    } else if (a.rfind("--shapes=", 0) == 0) {
      o.shapes.clear();
      if (a.find("long") != std::string_view::npos) o.shapes.push_back(true);
      if (a.find("short") != std::string_view::npos) o.shapes.push_back(false);
    } else {
      argv[kept++] = argv[i];
    }
  }
  *argc = kept;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(&argc, argv);
  korrbuch::testing::TempDir files;
  korrbuch::testing::OpenLogs(files, "BENCH");

  for (const bool postgres : {false, true}) {
    for (const int rows : options.rows) {
      for (const bool optional : options.shapes) {
        for (const int size : options.sizes) {
          const std::string name = std::string(options.explanation_cost
                                                   ? "BM_ExplanationCost_"
                                                   : "BM_Booking_") +
                                   (postgres ? "Postgres" : "Sqlite") + "/rows:" +
                                   std::to_string(rows) + "/shape:" +
                                   (optional ? "long" : "short") + "/batch:" + std::to_string(size);
          benchmark::RegisterBenchmark(name.c_str(),
                                       [=](benchmark::State& s) {
                                         if (options.explanation_cost) {
                                           ExplanationCost(s, postgres, rows, optional, size);
                                         } else {
                                           Booking(s, postgres, rows, optional, size);
                                         }
                                       })
              ->Iterations(MeasuredBatches(size, options.corrections))
              ->UseManualTime()
              ->Unit(benchmark::kMillisecond);
        }
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  Plans().clear();
  return 0;
}
