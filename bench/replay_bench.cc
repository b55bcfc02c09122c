// The engine's own limit: the statements a batch run hands to the engine,
// run again straight through the engine's C API, so that everything that is
// not the engine shows as one ratio (the service's cost per correction over
// the replay's).
//
//   build/bench/replay_bench [--rows=10000] [--sizes=5] [--batches=60]
//                            [--benchmark_filter=...]
//
// Per engine and batch size: one plan (bench/bench_plan.h) with its batches
// queued, and two copies of it. On the plan itself the service books every
// batch with a recording observer on its connection (db::StatementObserver:
// the engine's text after translation, the bound values, whether it
// succeeded, in order, BEGIN, SAVEPOINT, RELEASE and COMMIT included). On
// the first copy the service books the same batches unobserved and is
// timed; on the second the recording is replayed and timed:
//
//   SQLite: each distinct text prepared once beforehand (on a connection set
//     up as the adapter sets up its own: the shared file attached, WAL,
//     synchronous NORMAL, the same SQL functions), then bound, stepped to
//     its end, every column of every row read, reset;
//   PostgreSQL: each distinct statement prepared once beforehand, then run in
//     pipeline mode with the fewest round trips a client that needs each
//     result before its next step could use: statements that return no rows
//     travel with the next one that does; a round trip also ends with a
//     statement that failed when it was recorded (the client must see the
//     failure before it undoes it) and with COMMIT and ROLLBACK.
//
// Both the service and the replay book the warm-up batches first, unmeasured.
// Counters (per correction): svc_us and rep_us, CPU microseconds of this
// process and the server process of the session together; cpu_ratio, their
// ratio; wall_ratio, the same for wall-clock time; svc_rt and rep_rt, round
// trips (PostgreSQL); stmts, statements recorded; mismatch, statements whose
// outcome in the replay differed from the recording (0 when the replay ran
// as the service did).
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_plan.h"
#include "db/connection.h"
#include "db/engine/sqlite/sqlite_functions.h"
#include "db/session_stats.h"
#include "support/log_dirs.h"
#include "support/temp_dir.h"
#include "util/log_file.h"

namespace {

namespace db = korrbuch::db;
using korrbuch::bench::BenchPlan;
using Clock = std::chrono::steady_clock;

struct Value {
  db::Param::Kind kind = db::Param::Kind::kText;
  bool null = false;
  std::int32_t i = 0;
  double d = 0;
  std::string s;
};

struct Statement {
  int text = 0;  // index into Recording::texts
  std::vector<Value> values;
  bool ok = true;
};

// What the service handed to the engine, in order.
class Recording : public db::StatementObserver {
 public:
  void Ran(std::string_view text, std::span<const db::Param> params, bool ok,
           std::int64_t) override {
    auto it = ids_.find(text);
    if (it == ids_.end()) {
      texts.emplace_back(text);
      it = ids_.emplace(std::string(text), static_cast<int>(texts.size()) - 1).first;
    }
    Statement st;
    st.text = it->second;
    st.ok = ok;
    for (const db::Param& p : params) {
      Value v;
      v.kind = p.kind();
      v.null = p.is_null();
      v.i = p.int_value();
      v.d = p.real_value();
      v.s = std::string(p.text());
      st.values.push_back(std::move(v));
    }
    statements.push_back(std::move(st));
  }

  std::vector<std::string> texts;
  std::vector<Statement> statements;

 private:
  std::map<std::string, int, std::less<>> ids_;
};

bool StartsWithWord(std::string_view text, std::string_view word) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\n' || text[i] == '(')) ++i;
  if (text.size() - i < word.size()) return false;
  for (std::size_t k = 0; k < word.size(); ++k) {
    if (std::tolower(static_cast<unsigned char>(text[i + k])) != word[k]) return false;
  }
  return true;
}

struct ReplayCost {
  double wall_s = 0;
  double cpu_s = 0;  // this process and the server process
  std::int64_t round_trips = 0;
  std::int64_t mismatches = 0;
  std::string error;
};

// ---- SQLite ----

struct SqliteCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

bool SqliteExec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Not inlined: bench/callgrind_replay counts the instructions inside it.
[[gnu::noinline]] ReplayCost ReplaySqlite(const std::string& dir, const Recording& rec,
                                            std::size_t measured_from) {
  ReplayCost cost;
  sqlite3* raw = nullptr;
  const std::string file = dir + "/BENCH.db";
  const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
  std::unique_ptr<sqlite3, SqliteCloser> db(raw);
  if (rc != SQLITE_OK) {
    cost.error = "cannot open " + file;
    return cost;
  }
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), 5000);
  if (korrbuch::db::engine::RegisterSqliteFunctions(db.get()) != SQLITE_OK ||
      !SqliteExec(db.get(), "ATTACH DATABASE '" + dir + "/RZBSHARE.db' AS RZBSHARE") ||
      !SqliteExec(db.get(), "PRAGMA journal_mode=WAL") ||
      !SqliteExec(db.get(), "PRAGMA synchronous=NORMAL")) {
    cost.error = std::string("set-up: ") + sqlite3_errmsg(db.get());
    return cost;
  }
  std::vector<std::unique_ptr<sqlite3_stmt, StmtFinalizer>> prepared;
  for (const std::string& text : rec.texts) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v3(db.get(), text.c_str(), static_cast<int>(text.size()),
                           SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
      cost.error = "prepare: " + text + ": " + sqlite3_errmsg(db.get());
      return cost;
    }
    prepared.emplace_back(s);
  }
  std::uint64_t checksum = 0;
  double cpu_start = 0;
  Clock::time_point start;
  for (std::size_t n = 0; n < rec.statements.size(); ++n) {
    if (n == measured_from) {
      cpu_start = korrbuch::bench::ClientCpuSeconds();
      start = Clock::now();
    }
    const Statement& st = rec.statements[n];
    sqlite3_stmt* s = prepared[static_cast<std::size_t>(st.text)].get();
    int i = 1;
    for (const Value& v : st.values) {
      if (v.null) {
        sqlite3_bind_null(s, i);
      } else if (v.kind == db::Param::Kind::kInt) {
        sqlite3_bind_int(s, i, v.i);
      } else if (v.kind == db::Param::Kind::kReal) {
        sqlite3_bind_double(s, i, v.d);
      } else {
        sqlite3_bind_text(s, i, v.s.data(), static_cast<int>(v.s.size()), SQLITE_STATIC);
      }
      ++i;
    }
    const int columns = sqlite3_column_count(s);
    int step;
    while ((step = sqlite3_step(s)) == SQLITE_ROW) {
      for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(s, c)) {
          case SQLITE_INTEGER: checksum += static_cast<std::uint64_t>(sqlite3_column_int64(s, c)); break;
          case SQLITE_FLOAT: checksum += static_cast<std::uint64_t>(sqlite3_column_double(s, c)); break;
          case SQLITE_NULL: break;
          default:
            checksum += static_cast<std::uint64_t>(sqlite3_column_bytes(s, c));
            checksum += reinterpret_cast<std::uintptr_t>(sqlite3_column_text(s, c)) & 1u;
        }
      }
    }
    if ((step == SQLITE_DONE) != st.ok) ++cost.mismatches;
    sqlite3_reset(s);
    sqlite3_clear_bindings(s);
  }
  cost.wall_s = std::chrono::duration<double>(Clock::now() - start).count();
  cost.cpu_s = korrbuch::bench::ClientCpuSeconds() - cpu_start;
  benchmark::DoNotOptimize(checksum);
  return cost;
}

// ---- PostgreSQL ----

struct PgCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultClearer {
  void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultClearer>;

constexpr Oid kInt4Oid = 23;
constexpr Oid kTextOid = 25;
constexpr Oid kFloat8Oid = 701;

ReplayCost ReplayPostgres(const std::string& schema, const Recording& rec,
                          std::size_t measured_from) {
  ReplayCost cost;
  const char* conninfo = std::getenv("KORRBUCH_TEST_PG");
  std::unique_ptr<PGconn, PgCloser> conn(PQconnectdb(conninfo == nullptr ? "" : conninfo));
  if (PQstatus(conn.get()) != CONNECTION_OK) {
    cost.error = std::string("connect: ") + PQerrorMessage(conn.get());
    return cost;
  }
  PQsetNoticeProcessor(conn.get(), [](void*, const char*) {}, nullptr);
  // The session set up as the service's (the same plans).
  const std::string setup = "set search_path to " + schema +
                            "; set lock_timeout = '5000ms'; set enable_seqscan = off";
  PgResult r(PQexec(conn.get(), setup.c_str()));
  if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) {
    cost.error = std::string("set-up: ") + PQerrorMessage(conn.get());
    return cost;
  }
  const int backend = PQbackendPID(conn.get());

  // One prepared statement per text and parameter types; the adapter's
  // transaction control and savepoints go unprepared, as it sends them.
  std::vector<std::string> signatures(rec.statements.size());
  std::map<std::pair<int, std::string>, std::string> names;
  for (std::size_t n = 0; n < rec.statements.size(); ++n) {
    const Statement& st = rec.statements[n];
    const std::string& text = rec.texts[static_cast<std::size_t>(st.text)];
    if (st.values.empty() && !StartsWithWord(text, "select") && !StartsWithWord(text, "insert") &&
        !StartsWithWord(text, "update") && !StartsWithWord(text, "delete") &&
        !StartsWithWord(text, "with")) {
      continue;
    }
    std::string sig;
    std::vector<Oid> types;
    for (const Value& v : st.values) {
      sig += v.kind == db::Param::Kind::kInt ? 'i' : v.kind == db::Param::Kind::kReal ? 'r' : 't';
      types.push_back(v.kind == db::Param::Kind::kInt    ? kInt4Oid
                      : v.kind == db::Param::Kind::kReal ? kFloat8Oid
                                                         : kTextOid);
    }
    auto key = std::make_pair(st.text, sig);
    auto it = names.find(key);
    if (it == names.end()) {
      const std::string name = "replay_" + std::to_string(names.size());
      PgResult p(PQprepare(conn.get(), name.c_str(), text.c_str(), static_cast<int>(types.size()),
                           types.data()));
      if (PQresultStatus(p.get()) != PGRES_COMMAND_OK) {
        cost.error = "prepare: " + text + ": " + PQerrorMessage(conn.get());
        return cost;
      }
      it = names.emplace(key, name).first;
    }
    signatures[n] = it->second;
  }
  if (PQenterPipelineMode(conn.get()) == 0) {
    cost.error = "no pipeline mode";
    return cost;
  }

  std::vector<std::string> texts;
  std::vector<const char*> values;
  std::vector<std::size_t> pending;  // statements sent, results not yet read
  double cpu_start = 0;
  Clock::time_point start;
  std::int64_t trips_start = 0;
  std::int64_t checksum = 0;
  const auto sync = [&]() {
    if (pending.empty()) return;
    ++cost.round_trips;
    PQpipelineSync(conn.get());
    for (std::size_t n : pending) {
      PgResult res(PQgetResult(conn.get()));
      const ExecStatusType status = res ? PQresultStatus(res.get()) : PGRES_FATAL_ERROR;
      const bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
      if (ok != rec.statements[n].ok) ++cost.mismatches;
      if (status == PGRES_TUPLES_OK) {
        for (int row = 0; row < PQntuples(res.get()); ++row) {
          for (int c = 0; c < PQnfields(res.get()); ++c) {
            checksum += PQgetlength(res.get(), row, c) + (PQgetvalue(res.get(), row, c)[0] & 1);
          }
        }
      }
      if (res) {
        PgResult end(PQgetResult(conn.get()));  // the null that ends the command
      }
    }
    PgResult s(PQgetResult(conn.get()));  // the sync
    pending.clear();
  };
  for (std::size_t n = 0; n < rec.statements.size(); ++n) {
    if (n == measured_from) {
      sync();
      cpu_start = korrbuch::bench::ClientCpuSeconds() + korrbuch::bench::ProcessCpuSeconds(backend);
      start = Clock::now();
      trips_start = cost.round_trips;
    }
    const Statement& st = rec.statements[n];
    const std::string& text = rec.texts[static_cast<std::size_t>(st.text)];
    texts.clear();
    values.clear();
    char buf[40];
    for (const Value& v : st.values) {
      if (v.kind == db::Param::Kind::kInt) {
        texts.push_back(std::to_string(v.i));
      } else if (v.kind == db::Param::Kind::kReal) {
        std::snprintf(buf, sizeof buf, "%.17g", v.d);
        texts.emplace_back(buf);
      } else {
        texts.push_back(v.s);
      }
    }
    for (std::size_t k = 0; k < st.values.size(); ++k) {
      values.push_back(st.values[k].null ? nullptr : texts[k].c_str());
    }
    const int sent =
        signatures[n].empty()
            ? PQsendQueryParams(conn.get(), text.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0)
            : PQsendQueryPrepared(conn.get(), signatures[n].c_str(),
                                  static_cast<int>(values.size()), values.data(), nullptr,
                                  nullptr, 0);
    if (sent == 0) {
      cost.error = std::string("send: ") + PQerrorMessage(conn.get());
      return cost;
    }
    pending.push_back(n);
    const bool reads = StartsWithWord(text, "select") || StartsWithWord(text, "with");
    const bool ends = StartsWithWord(text, "commit") ||
                      (StartsWithWord(text, "rollback") && !StartsWithWord(text, "rollback to"));
    if (reads || ends || !st.ok) sync();
  }
  sync();
  cost.wall_s = std::chrono::duration<double>(Clock::now() - start).count();
  cost.cpu_s = korrbuch::bench::ClientCpuSeconds() + korrbuch::bench::ProcessCpuSeconds(backend) - cpu_start;
  cost.round_trips -= trips_start;
  benchmark::DoNotOptimize(checksum);
  return cost;
}

struct Options {
  int rows = 10000;
  std::vector<int> sizes{5};
  int batches = 60;
};

void Replay(benchmark::State& state, bool postgres, const Options& o, int size) {
  std::string error;
  BenchPlan plan;
  if (!plan.Make(postgres, o.rows, true, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const int warm = std::max(2, 20 / size);
  const int batches = std::max(4, o.batches * 5 / size);
  if (plan.QueueBatches(warm + batches, size) < 0) {
    state.SkipWithError("batches not queued");
    return;
  }
  std::unique_ptr<BenchPlan> service = plan.Copy(&error);
  std::unique_ptr<BenchPlan> replay = service ? plan.Copy(&error) : nullptr;
  if (!service || !replay) {
    state.SkipWithError(error.c_str());
    return;
  }
  // The recording, on the plan itself.
  Recording rec;
  plan.conn().set_observer(&rec);
  std::size_t measured_from = 0;
  for (int i = 0; i < warm + batches; ++i) {
    if (i == warm) measured_from = rec.statements.size();
    if (!plan.BookNext()) {
      state.SkipWithError("recorded batch not committed");
      return;
    }
  }
  plan.conn().set_observer(nullptr);
  const std::size_t recorded = rec.statements.size() - measured_from;

  // The service, timed.
  for (int i = 0; i < warm; ++i) {
    if (!service->BookNext()) {
      state.SkipWithError("warm-up batch not committed");
      return;
    }
  }
  const db::SessionStats before = service->conn().stats();
  const double svc_cpu_start = korrbuch::bench::ClientCpuSeconds() + service->ServerCpuSeconds();
  const Clock::time_point svc_start = Clock::now();
  for (int i = 0; i < batches; ++i) {
    if (!service->BookNext()) {
      state.SkipWithError("batch not committed");
      return;
    }
  }
  const double svc_wall = std::chrono::duration<double>(Clock::now() - svc_start).count();
  const double svc_cpu =
      korrbuch::bench::ClientCpuSeconds() + service->ServerCpuSeconds() - svc_cpu_start;
  const std::int64_t svc_rt = service->conn().stats().round_trips - before.round_trips;
  // Nothing of the service's connection may stand in the replay's way.
  service.reset();

  ReplayCost cost;
  for (auto _ : state) {
    cost = postgres ? ReplayPostgres(replay->schema(), rec, measured_from)
                    : ReplaySqlite(replay->net8(), rec, measured_from);
    state.SetIterationTime(cost.wall_s);
  }
  if (!cost.error.empty()) {
    state.SkipWithError(cost.error.c_str());
    return;
  }
  const double corrections = static_cast<double>(batches * size);
  state.counters["svc_us"] = svc_cpu * 1e6 / corrections;
  state.counters["rep_us"] = cost.cpu_s * 1e6 / corrections;
  if (cost.cpu_s > 0) state.counters["cpu_ratio"] = svc_cpu / cost.cpu_s;
  if (cost.wall_s > 0) state.counters["wall_ratio"] = svc_wall / cost.wall_s;
  state.counters["stmts"] = static_cast<double>(recorded) / corrections;
  if (postgres) {
    state.counters["svc_rt"] = static_cast<double>(svc_rt) / corrections;
    state.counters["rep_rt"] = static_cast<double>(cost.round_trips) / corrections;
  }
  state.counters["mismatch"] = static_cast<double>(cost.mismatches);
}

Options ParseOptions(int* argc, char** argv) {
  Options o;
  int kept = 1;
  for (int i = 1; i < *argc; ++i) {
    const std::string_view a = argv[i];
    if (a.rfind("--rows=", 0) == 0) {
      o.rows = std::atoi(argv[i] + 7);
    } else if (a.rfind("--batches=", 0) == 0) {
      o.batches = std::atoi(argv[i] + 10);
    } else if (a.rfind("--sizes=", 0) == 0) {
      o.sizes.clear();
      for (const char* p = argv[i] + 8; *p != '\0';) {
        char* end = nullptr;
        const long v = std::strtol(p, &end, 10);
        if (end == p) break;
        o.sizes.push_back(static_cast<int>(v));
        p = *end == ',' ? end + 1 : end;
      }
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
    for (const int size : options.sizes) {
      const std::string name = std::string("BM_Replay_") + (postgres ? "Postgres" : "Sqlite") +
                               "/rows:" + std::to_string(options.rows) +
                               "/batch:" + std::to_string(size);
      benchmark::RegisterBenchmark(name.c_str(),
                                   [=](benchmark::State& s) { Replay(s, postgres, options, size); })
          ->Iterations(1)
          ->UseManualTime()
          ->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
