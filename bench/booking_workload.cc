// A plain batch workload for profilers: builds (or copies from the cache)
// the SQLite plan of bench/bench_plan.h, queues --queue batches of --size
// corrections, books --warm of them unmeasured and then --batches more, and
// ends. Two runs that differ only in --batches differ by exactly the work of
// booking those batches (bench/callgrind_share runs it so).
//
//   build/bench/booking_workload [--rows=10000] [--size=5] [--queue=80]
//                                [--warm=10] [--batches=20] [--postgres]
// --postgres books on the PostgreSQL server of KORRBUCH_TEST_PG instead,
// for counting the client's share there (the server runs elsewhere).
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "bench_plan.h"
#include "support/log_dirs.h"
#include "support/temp_dir.h"
#include "util/log_file.h"

int main(int argc, char** argv) {
  int rows = 10000;
  int size = 5;
  int queue = 80;
  int warm = 10;
  int batches = 20;
  bool postgres = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    const auto value = [&](std::string_view flag, int* out) {
      if (a.rfind(flag, 0) != 0) return false;
      *out = std::atoi(argv[i] + flag.size());
      return true;
    };
    if (a == "--postgres") {
      postgres = true;
      continue;
    }
    if (!value("--rows=", &rows) && !value("--size=", &size) && !value("--queue=", &queue) &&
        !value("--warm=", &warm) && !value("--batches=", &batches)) {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (warm + batches > queue) {
    std::fprintf(stderr, "--queue must hold --warm and --batches\n");
    return 2;
  }
  korrbuch::testing::TempDir files;
  korrbuch::testing::OpenLogs(files, "BENCH");
  korrbuch::bench::BenchPlan plan;
  std::string error;
  if (!plan.Make(postgres, rows, true, &error) || plan.QueueBatches(queue, size) < 0) {
    std::fprintf(stderr, "plan: %s\n", error.c_str());
    return 1;
  }
  for (int i = 0; i < warm + batches; ++i) {
    if (!plan.BookNext()) {
      std::fprintf(stderr, "batch %d not committed\n", i + 1);
      return 1;
    }
  }
  std::vector<std::string> unexpected;
  plan.Unexpected(&unexpected);
  for (const std::string& k : unexpected) std::printf("unexpected outcome: %s\n", k.c_str());
  if (std::getenv("KORRBUCH_BENCH_KEEP") != nullptr) {
    std::printf("plan kept in %s\n", plan.directory().c_str());
    std::fflush(stdout);
    std::getchar();
  }
  std::printf("booked %d batches of %d corrections after %d\n", batches, size, warm);
  return 0;
}
