// The generated plan and batch stream of the booking benchmarks.
//
// A plan of `rows` assignment rows: n people and n days (n the square root
// of rows: 100 for 10,000, 1,000 for 1,000,000) from 2024-01-01, and n / 5
// staffing slots a day of unit E1 (slot k has shift k % 5 of five shift
// times; five people share a slot, so a slot's day holds as many rows
// whatever the plan's size). Person p works in home slot p % slots every day
// under working-time model M<home % 5> (group G1, where each model may stand
// in for the next), with a cost rate, a break and one qualification (Q<p %
// 3>; slot k asks for Q<k % 3>, so a third of the bookings meet a missing
// qualification). Every tenth day of a person (by day of the year and
// person) starts moved: the home row is an origin row ("O", inactive) and
// the person works in the move slot (home + 5, same shift time) in a moved
// row ("M") linked to it. Summary rows: one per slot and day, in the shape
// the schema has (with or without the optional columns). The base calendar
// always covers the largest plan, so that plans of both sizes can share one
// PostgreSQL database. The qualification, working-time, rest and overlap
// checks are switched on.
//
// The bulk tables (assignments, working times, summaries) are filled with
// one insert-select each from two small helper tables of the benchmark, in
// one transaction; everything else with the plan fixture.
//
// Batches: one person and `size` consecutive days (1, 5 or 50 corrections,
// one a day), each day's correction chosen from the state the day is in:
// at home, a move to the move slot (change) or a delete; moved, a move on to
// a third slot (home + 10), a move back home or a delete of the moved row;
// on the third slot, a move back or a delete; without a row, a create in the
// home slot. One batch in eight ends with a correction that fails (the
// delete of an origin row, or a create in a slot without a summary row), so
// that the batch is put back. The stream is drawn from a fixed seed: two
// runs (two builds of the service) see the same batches.
#ifndef KORRBUCH_BENCH_BENCH_PLAN_H_
#define KORRBUCH_BENCH_BENCH_PLAN_H_

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "db/connection.h"
#include "frame/failed_batch.h"
#include "support/temp_dir.h"

namespace korrbuch::bench {

constexpr const char* kFirstDay = "20240101";
// The largest plan's people and days (the base calendar covers its days).
constexpr int kMaxDays = 1000;

// CPU seconds of this process.
double ClientCpuSeconds();
// CPU seconds (user and system) of process `pid` on this machine, or 0 when
// /proc does not show it.
double ProcessCpuSeconds(int pid);
// Resident memory of this process in MB: now and at its peak.
double ResidentMb();
double PeakResidentMb();

// A planning schema (a SQLite directory or a PostgreSQL schema) holding a
// generated plan, with its own connection.
class BenchPlan {
 public:
  ~BenchPlan();

  // Builds the plan. SQLite plans are kept as templates under
  // $KORRBUCH_BENCH_CACHE (default /tmp/korrbuch-bench-cache) and copied
  // from there when present. False, with *error, when there is no database
  // (PostgreSQL: KORRBUCH_TEST_PG unset) or the build failed.
  bool Make(bool postgres, int rows, bool optional_columns, std::string* error);

  // Drops the explanation table: the service then writes no explanations.
  bool DropExplanations(std::string* error);

  // A second schema with the same rows (queued batches included) and its
  // own connection; its batch stream is not drawn again.
  std::unique_ptr<BenchPlan> Copy(std::string* error);

  // Writes `count` batches of `size` corrections into the queue, in the
  // order the service takes them. Returns the number of corrections, or -1.
  std::int64_t QueueBatches(int count, int size);
  // Of the batches queued so far: how many are meant to fail.
  int failing_batches() const { return static_cast<int>(failing_.size()); }
  // Batches booked so far whose outcome was not the planned one: put back
  // though not meant to fail, or booked though meant to fail. 0 when the
  // batch stream went as planned. With `keys`, their keys.
  int Unexpected(std::vector<std::string>* keys = nullptr);

  // Books the oldest open batch as the service does: the poll, the count of
  // the run, the batch's unit of work. False when none was committed.
  bool BookNext();

  db::Connection& conn() { return conn_; }
  bool postgres() const { return postgres_; }
  const std::string& net8() const { return net8_; }
  const std::string& schema() const { return schema_; }
  const std::string& directory() const { return dir_->path(); }
  // CPU seconds of the server process of the connection (PostgreSQL on
  // this machine), or 0.
  double ServerCpuSeconds() const;
  bool counts_server_cpu() const { return server_on_this_machine_; }
  int backend_pid() const { return backend_pid_; }
  double build_seconds() const { return build_s_; }

  // Facts after a run.
  int Count(const char* query);
  int LogLines() const;

 private:
  bool Connect(std::string* error);
  bool Build(std::string* error);
  bool Fill(std::string* error);
  bool CopySqliteFrom(const std::string& from_dir, std::string* error);
  bool SaveSqliteTo(const std::string& to_dir, std::string* error);

  bool postgres_ = false;
  int persons_ = 0;
  int days_ = 0;
  int slots_ = 0;
  bool optional_ = true;
  std::unique_ptr<testing::TempDir> dir_;
  std::string net8_;
  std::string schema_;
  bool server_on_this_machine_ = false;
  int backend_pid_ = 0;
  double build_s_ = 0;
  db::Connection conn_;
  frame::RunAttempts attempts_;
  // Per person and day: 0 at home, 1 moved, 2 on the third slot, 3 no row.
  std::vector<std::uint8_t> state_;
  std::mt19937 random_{20240101};
  int batches_ = 0;
  std::vector<std::string> failing_;  // keys of the batches meant to fail
};

}  // namespace korrbuch::bench

#endif  // KORRBUCH_BENCH_BENCH_PLAN_H_
