// The cost of one poll of the control queue and of one
// savepoint-update-commit operation, on SQLite and (when KORRBUCH_TEST_PG
// names a database) on PostgreSQL.
//
//   build/bench/queue_bench [--benchmark_filter=...]
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "db/connection.h"
#include "db/control_queue.h"
#include "db/schema_admin.h"
#include "db/unit/unit_of_work.h"

namespace {

using korrbuch::db::Connection;

// A fresh planning schema with `closed` closed batches (one control record
// and four corrections each) and one open batch "OPEN".
struct BenchDb {
  std::string dir;
  std::string net8;
  std::string schema;
  Connection conn;

  bool Make(bool postgres, int closed) {
    if (postgres) {
      const char* pg = std::getenv("KORRBUCH_TEST_PG");
      if (pg == nullptr || *pg == '\0') return false;
      net8 = pg;
      schema = "bench_" + std::to_string(::getpid());
    } else {
      std::string tmpl = "/tmp/korrbuch_bench_XXXXXX";
      if (::mkdtemp(tmpl.data()) == nullptr) return false;
      dir = tmpl;
      net8 = dir + "/db";
      schema = "BENCH";
    }
    std::string error;
    if (!korrbuch::db::CreateSchema(net8, "", "", schema, true, &error).ok()) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return false;
    }
    if (!conn.Connect("", "", net8, schema).ok()) return false;
    korrbuch::db::UnitOfWork unit(conn);
    for (int b = 0; b < closed; ++b) {
      // Appended rather than "K" + std::to_string(b): GCC 12 at -O3 reports a
      // false -Wrestrict overlap inside operator+(const char*, string&&).
      std::string key = "K";
      key += std::to_string(b);
      for (int lfd : {1, 2, 3, 4, 999}) {
        if (!conn.Execute("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values "
                          "(:b0,:b1,:b2,sysdate)",
                          {key, lfd, lfd == 999 ? 1 : 2})
                 .ok())
          return false;
      }
    }
    if (!conn.Execute("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values "
                      "('OPEN',999,0,sysdate)",
                      {})
             .ok())
      return false;
    return unit.Commit().ok();
  }

  ~BenchDb() {
    if (!dir.empty()) {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    } else if (!schema.empty() && conn.connected()) {
      conn.Execute("drop schema " + schema + " cascade", {}).Ignore();
      conn.Control("commit").Ignore();
    }
  }
};

void Poll(benchmark::State& state, bool postgres) {
  BenchDb db;
  if (!db.Make(postgres, static_cast<int>(state.range(0)))) {
    state.SkipWithError("no database");
    return;
  }
  korrbuch::db::ParmKey key;
  for (auto _ : state) {
    key.Clear();
    korrbuch::db::Status s = korrbuch::db::getNextParmKey(db.conn, &key);
    if (!s.ok()) state.SkipWithError("poll failed");
    benchmark::DoNotOptimize(key);
  }
}

void CloseBatch(benchmark::State& state, bool postgres) {
  BenchDb db;
  if (!db.Make(postgres, static_cast<int>(state.range(0)))) {
    state.SkipWithError("no database");
    return;
  }
  for (auto _ : state) {
    korrbuch::db::Status s = korrbuch::db::Bdk_UpdSteuersatz(db.conn, "OPEN");
    if (!s.ok()) state.SkipWithError("update failed");
  }
}

void BM_Poll_Sqlite(benchmark::State& s) { Poll(s, false); }
void BM_Poll_Postgres(benchmark::State& s) { Poll(s, true); }
void BM_SavepointUpdateCommit_Sqlite(benchmark::State& s) { CloseBatch(s, false); }
void BM_SavepointUpdateCommit_Postgres(benchmark::State& s) { CloseBatch(s, true); }

// Argument: closed batches already in the table (the cost must not grow
// with them beyond a logarithm).
BENCHMARK(BM_Poll_Sqlite)->Arg(0)->Arg(10000);
BENCHMARK(BM_Poll_Postgres)->Arg(0)->Arg(10000);
BENCHMARK(BM_SavepointUpdateCommit_Sqlite)->Arg(0)->Arg(10000);
BENCHMARK(BM_SavepointUpdateCommit_Postgres)->Arg(0)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
