// Corrections booked per second, on SQLite and (when KORRBUCH_TEST_PG
// names a database) on PostgreSQL.
//
//   build/bench/booking_bench [--benchmark_filter=...]
//
// The plan (built with the plan fixture): plan PL1 with 20 staffing slots a
// day (five shift times, target 2, minimum 1, maximum 3), 50 people, each
// with a working-time model, a cost rate and one assignment a day in a home
// slot; the qualification, working-time, rest and overlap checks are
// switched on for corrections. Argument `days`: 28, and 2,800 for the same
// plan at 100 times its size (every table that grows with the plan, the
// assignments, summary rows, working times and calendars, holds 100 times
// the rows).
//
// Each batch is what a planner sends for one person and two days d, d+1:
// a move on d, a delete and a create on d+1 (three corrections). The next
// batch for the same person and days undoes it (the move back, a delete and
// a create), so the plan stays the same size however long the benchmark
// runs. The person and days of each batch are drawn at random over the
// whole plan. The batch is written to the correction table beforehand; the
// time taken is that of the service's work alone: the correction-period run
// and the close of the batch in one unit of work, and its commit. 300
// batches are measured after 20 that are not.
//
// Counters:
//   corr/s      corrections booked per second of that (wall-clock) time;
//   cpu_corr/s  corrections booked per second of CPU time spent on them by
//               this process and, on PostgreSQL, by the server process of
//               its session: leaves out the waiting for a CPU that other
//               load holds (and the server's background writers);
//   server_cpu  1 when the server process's time could be read from /proc,
//               0 when only this process counts;
//   build_s     seconds the plan took to build;
//   err_rows, log_lines  error rows and log lines the batches wrote;
//   restored    corrections written back by a batch that was put back (0
//               when every batch was booked).
//
// On PostgreSQL the plan goes into a planning schema of its own, dropped
// afterwards; the shared base calendar (rzbshare) is replaced, as the tests
// replace it, so do not run this while the tests run on the same database.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "booking/correction_run.h"
#include "db/connection.h"
#include "db/control_queue.h"
#include "db/schema_admin.h"
#include "support/plan_fixture.h"
#include "support/temp_dir.h"
#include "util/log_file.h"
#include "util/parm_satz.h"

namespace {

namespace db = korrbuch::db;
using korrbuch::testing::AssignmentRow;
using korrbuch::testing::CorrectionRow;
using korrbuch::testing::DayPlus;
using korrbuch::testing::PlanBuilder;
using korrbuch::testing::PlanRow;
using korrbuch::testing::TempDir;

constexpr int kPeople = 50;
constexpr int kSlots = 20;
constexpr const char* kFirstDay = "20240101";
constexpr int kBatches = 300;
// Batches run before the measured ones: the statements are prepared once per
// connection, as in a service that runs for days.
constexpr int kWarmUpBatches = 20;
constexpr int kCorrectionsPerBatch = 3;

// The five shift times; slot k has the times of k % 5.
struct Shift {
  std::int32_t von;
  std::int32_t bis;
  std::int32_t pause_von;
  std::int32_t pause_bis;
};
constexpr Shift kShifts[5] = {
    {360, 840, 600, 630},     // 06:00-14:00
    {840, 1320, 1080, 1110},  // 14:00-22:00
    {1320, 360, 1380, 1410},  // 22:00-06:00
    {480, 960, 720, 750},     // 08:00-16:00
    {600, 1080, 780, 810},    // 10:00-18:00
};

std::string Numbered(const char* prefix, int n, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%0*d", prefix, width, n);
  return buf;
}

std::string SlotName(int k) { return Numbered("S", k + 1, 2); }
std::string PersonName(int p) { return Numbered("P", p + 1, 4); }
const Shift& ShiftOf(int slot) { return kShifts[slot % 5]; }
int HomeSlot(int p) { return p % kSlots; }
// The slot a person is moved to, and the slot of the create: the same shift
// time, so that the person's working time covers them.
int MoveSlot(int p) { return (HomeSlot(p) + 5) % kSlots; }
int OtherSlot(int p) { return (HomeSlot(p) + 10) % kSlots; }

// A planning schema holding the plan, with the log and trace files of the
// runs in a temporary directory.
class BenchDb {
 public:
  ~BenchDb() {
    if (postgres_ && conn_.connected()) {
      conn_.Execute("drop schema " + schema_ + " cascade", {}).Ignore();
      conn_.Control("commit").Ignore();
    }
  }

  // False (with a message on standard error) when there is no database.
  bool Make(bool postgres) {
    postgres_ = postgres;
    if (!files_.ok()) return false;
    std::string net8;
    if (postgres) {
      const char* pg = std::getenv("KORRBUCH_TEST_PG");
      if (pg == nullptr || *pg == '\0') return false;
      net8 = pg;
      schema_ = "booking_" + std::to_string(::getpid());
    } else {
      net8 = files_.File("db");
      schema_ = "BENCH";
    }
    std::string error;
    if (!db::CreateSchema(net8, "", "", schema_, true, &error).ok()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return false;
    }
    if (!conn_.Connect("", "", net8, schema_).ok()) return false;
    // KORRBUCH_BENCH_WITHOUT_EXPLANATIONS=1: a schema without the
    // explanation table, to measure what the explanations cost.
    const char* without = std::getenv("KORRBUCH_BENCH_WITHOUT_EXPLANATIONS");
    if (without != nullptr && std::string_view(without) == "1") {
      if (!conn_.Execute("drop table Kbr901Erl", {}).ok()) return false;
      conn_.Control("commit").Ignore();
    }
    if (postgres) {
      // The server process of this session, when it runs on this machine.
      std::int32_t pid = 0;
      if (conn_.QueryOne("select pg_backend_pid()", {}, {db::Out::Int(pid)}).ok()) {
        server_stat_ = "/proc/" + std::to_string(pid) + "/stat";
        if (ServerCpuSeconds() < 0) server_stat_.clear();
      }
      conn_.Control("commit").Ignore();
    }
    std::error_code ec;
    std::filesystem::create_directories(files_.File("ostravine_php/log"), ec);
    std::filesystem::create_directories(files_.File("work"), ec);
    korrbuch::util::Log_Init(schema_, files_.File("work"));
    korrbuch::util::Trace_Init(files_.File("work"));
    return true;
  }

  // The plan described above, over `days` days from kFirstDay, in one unit
  // of work.
  bool BuildPlan(int days) {
    const std::string last = DayPlus(kFirstDay, days - 1);
    db::UnitOfWork unit(conn_);
    if (!unit.begin_status().ok()) return false;
    PlanBuilder plan(conn_);
    PlanRow row{"PL1", "001"};
    row.set3 = {1, 1, 1, 1, 0, 0};
    plan.BaseCalendar(DayPlus(kFirstDay, -7), DayPlus(last, 7))
        .PlanCalendar("001", DayPlus(kFirstDay, -7), DayPlus(last, 7))
        .Plan(row)
        .UnitCaps("PL1", "E1", "A1", 10, 11)
        .CostRate("S1", "20230101", 30.0);
    for (int m = 0; m < 5; ++m) {
      const Shift& s = kShifts[m];
      const std::string model = Numbered("M", m, 1);
      const std::string pause = Numbered("PS", m, 1);
      plan.Model(model, "20230101", s.von, s.bis, s.von, s.bis, pause)
          .Break(pause, s.pause_von, s.pause_bis);
    }
    for (int k = 0; k < kSlots; ++k) {
      const Shift& s = ShiftOf(k);
      plan.Requirement("PL1", "E1", SlotName(k), "AT", s.von, s.bis, "FR", 2, 1, 3);
    }
    for (int d = 0; d < days; ++d) {
      const std::string day = DayPlus(kFirstDay, d);
      for (int k = 0; k < kSlots; ++k) {
        const Shift& s = ShiftOf(k);
        plan.Summary("PL1", "E1", SlotName(k), day, s.von, s.bis, 2, 1, 3);
      }
    }
    for (int p = 0; p < kPeople; ++p) {
      const std::string pnr = PersonName(p);
      const int home = HomeSlot(p);
      plan.Person(pnr, "E1", "A1", "20230101", 1, 1, "S1")
          .WorkingTimes(pnr, kFirstDay, last, Numbered("M", home % 5, 1), "KST1", "G1");
      for (int d = 0; d < days; ++d) {
        const Shift& s = ShiftOf(home);
        AssignmentRow a{"PL1", "E1", SlotName(home), pnr, DayPlus(kFirstDay, d), s.von, s.bis};
        a.kst = "KST1";
        a.pau = 30;
        a.kos = 240.0;
        plan.Assignment(a);
      }
    }
    if (!plan.status().ok()) return false;
    phase_.assign(static_cast<std::size_t>(kPeople) * static_cast<std::size_t>(days / 2), 0);
    return unit.Commit().ok();
  }

  // Writes the next batch for a person and two days drawn at random and
  // returns its key.
  std::string QueueBatch() {
    const std::string key = Numbered("BATCH-", ++batches_, 7);
    std::uniform_int_distribution<std::size_t> pick(0, phase_.size() - 1);
    const std::size_t pair = pick(random_);
    const int p = static_cast<int>(pair % kPeople);
    const int d = 2 * static_cast<int>(pair / kPeople);
    const std::string day = DayPlus(kFirstDay, d);
    const std::string next = DayPlus(kFirstDay, d + 1);
    const bool back = phase_[pair] != 0;
    phase_[pair] = back ? 0 : 1;

    // Forward: home -> move slot on d; on d+1 the home row goes, the other
    // slot comes. Back: move slot -> home on d; on d+1 the other slot goes,
    // the home slot comes.
    const int from = back ? MoveSlot(p) : HomeSlot(p);
    const int to = back ? HomeSlot(p) : MoveSlot(p);
    const int gone = back ? OtherSlot(p) : HomeSlot(p);
    const int added = back ? HomeSlot(p) : OtherSlot(p);
    const std::string pnr = PersonName(p);

    CorrectionRow move = Correction(key, 1, 3, pnr, day, from);
    move.oso = "E1";
    move.osa = SlotName(to);
    move.osv = ShiftOf(to).von;
    move.osb = ShiftOf(to).bis;
    move.zvo = day;
    move.zbi = next;
    CorrectionRow del = Correction(key, 2, 4, pnr, next, gone);
    del.zvo = day;
    CorrectionRow create = Correction(key, 3, 2, pnr, next, added);
    create.zvo = day;

    PlanBuilder plan(conn_);
    plan.Correction(move).Correction(del).Correction(create).ControlRecord(key,
                                                                           "20240101080000");
    return plan.status().ok() ? key : std::string();
  }

  // Runs one batch as the service does; false when the unit did not commit.
  bool RunBatch(const std::string& key) {
    korrbuch::util::ParmSatz parm;
    parm.ParmErf = "BENCH";
    parm.ParmJbd = kFirstDay;
    parm.ParmJbk = key;
    db::UnitOfWork unit(conn_);
    if (!unit.begin_status().ok()) return false;
    korrbuch::booking::Einsatzplan_KorrekturZeitraum(conn_, parm, parm.ParmJbk);
    if (!db::Bdk_UpdSteuersatz(conn_, key).ok()) return false;
    return unit.Commit().ok();
  }

  std::int32_t Count(const char* query) {
    std::int32_t n = -1;
    conn_.QueryOne(query, {}, {db::Out::Int(n)}).Ignore();
    return n;
  }

  // CPU seconds used so far by this process and, on PostgreSQL, by the
  // server process of its session (when that runs on this machine).
  double CpuSeconds() const {
    timespec ts{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    double s = static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
    if (!server_stat_.empty()) s += ServerCpuSeconds();
    return s;
  }
  bool counts_server_cpu() const { return !server_stat_.empty(); }

  int LogLines() const {
    std::ifstream in(korrbuch::util::Log_FileName());
    int n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
  }

 private:
  static CorrectionRow Correction(const std::string& key, std::int32_t lfd, std::int32_t sta,
                                  const std::string& pnr, const std::string& day, int slot) {
    CorrectionRow c(key, lfd, sta, "PL1", pnr, day, "E1", SlotName(slot), ShiftOf(slot).von);
    c.szb = ShiftOf(slot).bis;
    c.zbi = day;
    return c;
  }

  // User and system time of the server process from /proc/<pid>/stat
  // (fields 14 and 15, after the parenthesised command name); -1 when it
  // cannot be read.
  double ServerCpuSeconds() const {
    std::ifstream in(server_stat_);
    std::string text;
    std::getline(in, text);
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos || close + 2 > text.size()) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    long long utime = -1;
    long long stime = -1;
    // Field 3 (the state) is the first after the name.
    for (int n = 3; n <= 15 && fields >> field; ++n) {
      if (n == 14) utime = std::atoll(field.c_str());
      if (n == 15) stime = std::atoll(field.c_str());
    }
    if (utime < 0 || stime < 0) return -1;
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
  }

  TempDir files_;
  std::string server_stat_;
  bool postgres_ = false;
  std::string schema_;
  db::Connection conn_;
  int batches_ = 0;
  // Per person and pair of days: 1 while the forward batch stands.
  std::vector<std::uint8_t> phase_;
  std::mt19937 random_{20240101};
};

void Booking(benchmark::State& state, bool postgres) {
  using Clock = std::chrono::steady_clock;
  BenchDb bench;
  if (!bench.Make(postgres)) {
    state.SkipWithError("no database");
    return;
  }
  const Clock::time_point build_start = Clock::now();
  if (!bench.BuildPlan(static_cast<int>(state.range(0)))) {
    state.SkipWithError("plan not built");
    return;
  }
  const double build_s = std::chrono::duration<double>(Clock::now() - build_start).count();
  for (int i = 0; i < kWarmUpBatches; ++i) {
    const std::string key = bench.QueueBatch();
    if (key.empty() || !bench.RunBatch(key)) {
      state.SkipWithError("warm-up batch failed");
      return;
    }
  }

  std::int64_t corrections = 0;
  double cpu_s = 0;
  for (auto _ : state) {
    const std::string key = bench.QueueBatch();
    if (key.empty()) {
      state.SkipWithError("batch not written");
      break;
    }
    const double cpu_start = bench.CpuSeconds();
    const Clock::time_point start = Clock::now();
    const bool ok = bench.RunBatch(key);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    cpu_s += bench.CpuSeconds() - cpu_start;
    if (!ok) {
      state.SkipWithError("batch not committed");
      break;
    }
    corrections += kCorrectionsPerBatch;
  }
  state.counters["corr/s"] =
      benchmark::Counter(static_cast<double>(corrections), benchmark::Counter::kIsRate);
  if (cpu_s > 0) state.counters["cpu_corr/s"] = static_cast<double>(corrections) / cpu_s;
  state.counters["server_cpu"] = bench.counts_server_cpu() ? 1 : 0;
  state.counters["build_s"] = build_s;
  state.counters["err_rows"] = bench.Count("select count(*) from Rzb746Err");
  state.counters["log_lines"] = bench.LogLines();
  state.counters["restored"] =
      bench.Count("select count(*) from Rzb735Bdk where BdkLfd<999 and BdkSta=0");
}

void BM_Booking_Sqlite(benchmark::State& s) { Booking(s, false); }
void BM_Booking_Postgres(benchmark::State& s) { Booking(s, true); }

// A fixed number of batches: every run builds its own plan.
BENCHMARK(BM_Booking_Sqlite)
    ->ArgName("days")
    ->Arg(28)
    ->Arg(2800)
    ->Iterations(kBatches)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Booking_Postgres)
    ->ArgName("days")
    ->Arg(28)
    ->Arg(2800)
    ->Iterations(kBatches)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
