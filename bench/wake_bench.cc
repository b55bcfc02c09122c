// Enqueue-to-start: how long a batch entered while the service idles waits
// before the service starts its run, on SQLite and (when KORRBUCH_TEST_PG
// names a database) on PostgreSQL, with the wake-up and without it (the
// 200 ms poll alone, KORRBUCH_BENCH_POLL_ONLY), side by side in one run.
// It runs korrbuch-test-hooks, the service's build that obeys that setting.
//
//   build/bench/wake_bench [BATCHES]      (default 100 per engine and mode)
//
// The built service runs as an operator runs it (ServiceRun) on an empty
// planning schema, its trace file a named pipe that the benchmark reads.
// A planner's session enters each batch in one transaction: one correction
// and the open control record. Measured: from the return of that
// transaction's commit (from then on the batch is in the queue) to the
// moment the service's trace line "Korrektursaetze eingelesen" reaches the
// pipe. The service holds a run's trace lines until the run stands and
// writes them after its run and close, before its commit: the figure holds
// the poll that finds the batch, the count of its run (a commit of its
// own), the begin of the batch's transaction, the claim of its control
// record, the read of its corrections and the booking of its one
// correction. Also shown: the same from just before the commit (the
// planner's commit included). The next batch follows when the service has closed
// the last one, after a pause drawn at random from 20 to 220 ms, so that
// the batches fall at every point of the service's 200 ms wait.
//
// Prints per engine and mode the median, the 10th and 90th percentile, the
// least and the most, in milliseconds (and the median from before the
// commit), and per engine the ratio of the medians (poll alone / wake-up).
//
// On PostgreSQL the schema is one of its own, dropped afterwards.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "db/connection.h"
#include "db/schema_admin.h"
#include "db/unit/unit_of_work.h"
#include "support/service_run.h"
#include "support/temp_dir.h"

namespace {

using Clock = std::chrono::steady_clock;
using korrbuch::db::Connection;
using korrbuch::db::Status;

// The service's trace file as a named pipe, read line by line.
class TracePipe {
 public:
  explicit TracePipe(const std::string& path) {
    if (::mkfifo(path.c_str(), 0600) == 0) fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  }
  ~TracePipe() {
    if (fd_ >= 0) ::close(fd_);
  }
  TracePipe(const TracePipe&) = delete;
  TracePipe& operator=(const TracePipe&) = delete;
  bool ok() const { return fd_ >= 0; }

  // Reads until a line holding `text` has come; the time it came, or
  // nothing after 10 s without it.
  bool Await(const std::string& text, Clock::time_point* when) {
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (;;) {
      const std::size_t end = buffer_.find('\n');
      if (end != std::string::npos) {
        const bool found = buffer_.compare(0, end, text, 0, text.size()) == 0 ||
                           buffer_.substr(0, end).find(text) != std::string::npos;
        buffer_.erase(0, end + 1);
        if (found) {
          *when = arrived_;
          return true;
        }
        continue;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
      char chunk[512];
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      arrived_ = Clock::now();
      if (n > 0) buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

 private:
  int fd_ = -1;
  std::string buffer_;
  Clock::time_point arrived_;
};

struct Figures {
  double median = 0, p10 = 0, p90 = 0, least = 0, most = 0;
  std::size_t batches = 0;
};

Figures Summarise(std::vector<double> ms) {
  Figures f;
  if (ms.empty()) return f;
  std::sort(ms.begin(), ms.end());
  auto at = [&](double q) { return ms[static_cast<std::size_t>(q * static_cast<double>(ms.size() - 1))]; };
  f.median = at(0.5);
  f.p10 = at(0.1);
  f.p90 = at(0.9);
  f.least = ms.front();
  f.most = ms.back();
  f.batches = ms.size();
  return f;
}

bool Ok(const Status& s, const Connection& c, const char* what) {
  if (s.ok()) return true;
  std::fprintf(stderr, "wake_bench: %s failed (%ld): %s\n", what, static_cast<long>(s.code()),
               c.last_error().c_str());
  return false;
}

// Runs the service on the schema and enters `batches` batches; the
// milliseconds from each commit to the start of its run.
bool Measure(const std::string& net8, const std::string& schema, bool wake_up, int batches,
             std::vector<double>* out, std::vector<double>* with_commit) {
  using korrbuch::testing::ServiceRun;
  ServiceRun run;
  if (!run.UseTestHooks()) {
    std::fprintf(stderr, "wake_bench: %s\n", korrbuch::testing::kTestHooksMissing);
    return false;
  }
  run.WriteConfig(net8, schema + "X");
  TracePipe trace((run.work() / "vellaufzeit.txt").string());
  if (!trace.ok()) return false;
  run.Start("korrbuch.cfg bench", wake_up ? "" : "KORRBUCH_BENCH_POLL_ONLY=1");
  Clock::time_point at;
  if (!trace.Await("Start Korrekturverbuchung", &at)) {
    std::fprintf(stderr, "wake_bench: the service did not start: %s\n", run.Stderr().c_str());
    return false;
  }
  Connection planner;
  if (!Ok(planner.Connect("", "", net8, schema), planner, "connect")) return false;
  std::mt19937 random(4711);
  std::uniform_int_distribution<int> pause(20, 220);
  for (int i = 0; i < batches; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
    const std::string key = std::string(wake_up ? "W" : "P") + std::to_string(i);
    korrbuch::db::UnitOfWork unit(planner);
    if (!Ok(unit.begin_status(), planner, "begin")) return false;
    if (!Ok(planner.Execute("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkPnr,BdkBdt,BdkEso,"
                            "BdkEsa,BdkSzv,BdkPlg,BdkAsw) values (:b0,1,4,'P1',"
                            "TO_DATE('20170102','yyyymmdd'),'E1','A1',480,'PL1',0)",
                            {key}),
            planner, "insert of the correction") ||
        !Ok(planner.Execute("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values "
                            "(:b0,999,0,sysdate)",
                            {key}),
            planner, "insert of the control record")) {
      return false;
    }
    const Clock::time_point committing = Clock::now();
    if (!Ok(unit.Commit(), planner, "commit")) return false;
    const Clock::time_point committed = Clock::now();
    Clock::time_point started;
    if (!trace.Await("Korrektursaetze eingelesen", &started) ||
        !trace.Await("gesicherte Daten loeschen", &at)) {
      std::fprintf(stderr, "wake_bench: batch %s was not run\n", key.c_str());
      return false;
    }
    out->push_back(std::chrono::duration<double, std::milli>(started - committed).count());
    with_commit->push_back(std::chrono::duration<double, std::milli>(started - committing).count());
    // Until the batch is closed (its unit committed).
    for (int tries = 0; tries < 2000; ++tries) {
      std::int32_t open = 0;
      Status s = planner.QueryOne("select count(*)  from Rzb735Bdk where BdkKey=:b0 and "
                                  "BdkLfd=999 and BdkSta=0",
                                  {key}, {korrbuch::db::Out::Int(open)});
      if (!Ok(s, planner, "look at the batch")) return false;
      if (open == 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  run.Signal(SIGTERM);
  return true;
}

void Report(const char* engine, const char* mode, const Figures& f, const Figures& c) {
  std::printf("%-10s %-9s %4zu batches  median %7.2f ms  p10 %7.2f  p90 %7.2f  min %7.2f  "
              "max %7.2f  (with the commit: median %7.2f)\n",
              engine, mode, f.batches, f.median, f.p10, f.p90, f.least, f.most, c.median);
}

bool RunEngine(const char* engine, const std::string& net8, const std::string& schema,
               int batches) {
  std::vector<double> woken, woken_c, polled, polled_c;
  if (!Measure(net8, schema, true, batches, &woken, &woken_c)) return false;
  if (!Measure(net8, schema, false, batches, &polled, &polled_c)) return false;
  const Figures w = Summarise(woken);
  const Figures p = Summarise(polled);
  Report(engine, "wake-up", w, Summarise(woken_c));
  Report(engine, "poll only", p, Summarise(polled_c));
  std::printf("%-10s median poll only / wake-up: %.1fx\n", engine,
              w.median > 0 ? p.median / w.median : 0.0);
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const int batches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
  bool ok = true;
  {
    korrbuch::testing::TempDir dir;
    std::string error;
    const std::string net8 = dir.File("db");
    if (!korrbuch::db::CreateSchema(net8, "", "", "WAKE", true, &error).ok()) {
      std::fprintf(stderr, "wake_bench: %s\n", error.c_str());
      return 1;
    }
    ok = RunEngine("sqlite", net8, "WAKE", batches) && ok;
  }
  const char* pg = std::getenv("KORRBUCH_TEST_PG");
  if (pg != nullptr && *pg != '\0') {
    const std::string schema = "wakebench" + std::to_string(::getpid());
    std::string error;
    if (!korrbuch::db::CreateSchema(pg, "", "", schema, true, &error).ok()) {
      std::fprintf(stderr, "wake_bench: %s\n", error.c_str());
      return 1;
    }
    ok = RunEngine("postgresql", pg, schema, batches) && ok;
    Connection admin;
    if (admin.Connect("", "", pg, schema).ok()) {
      admin.Execute("drop schema " + schema + " cascade", {}).Ignore();
    }
  }
  return ok ? 0 : 1;
}
