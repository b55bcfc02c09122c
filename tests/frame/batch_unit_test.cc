// A batch run in a unit of work, and run again when another session's lock
// got in its way: the planners' tools may hold a row for a while, and a
// booking must not be rejected for it.
#include "frame/batch_unit.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "db/control_queue.h"
#include "db/staffing_summary.h"
#include "db/status_codes.h"
#include "errors/error_rows.h"
#include "support/db_fixture.h"
#include "support/log_dirs.h"
#include "support/plan_fixture.h"
#include "support/subtransaction_count.h"
#include "util/log_file.h"

namespace korrbuch::frame {
namespace {

using korrbuch::testing::PlanBuilder;

constexpr std::string_view kHoldSummary =
    "update Rzb725Bsm  set BsmErf='PLANER2' where (BsmPlg='PL1' and BsmSzv=480)";

class BatchUnitTest : public korrbuch::testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    korrbuch::testing::OpenLogs(logs_);
    PlanBuilder plan(db());
    plan.Summary("PL1", "E1", "A1", "20170102", 480, 960).ControlRecord("B1", "20170101090000");
    ASSERT_EQ(plan.status().code(), 0);
  }
  void TearDown() override {
    korrbuch::testing::CloseLogs();
    DbTest::TearDown();
  }

  // The run lines in the trace file: each run below writes one ("Lauf:
  // ..."), and only the runs that stand leave theirs.
  int RunLinesInTrace() {
    std::ifstream in(util::Trace_FileName());
    int n = 0;
    for (std::string line; std::getline(in, line);) n += line.rfind("Lauf: ", 0) == 0 ? 1 : 0;
    return n;
  }

  std::vector<std::string> LogLines() {
    std::ifstream in(util::Log_FileName());
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(21));
    return lines;
  }

  // The key of the slot's summary row.
  static db::BsmSatz SlotSummary() {
    db::BsmSatz bsm;
    bsm.BsmPlg = "PL1";
    bsm.BsmEso = "E1";
    bsm.BsmEsa = "A1";
    bsm.BsmBdt = "20170102";
    bsm.BsmSzv = 480;
    return bsm;
  }

  // What a booking does to the batch: it books the slot's summary row, and
  // when a statement fails it logs it, writes an error row and goes on; then
  // the batch is closed.
  std::function<bool()> Booking(db::Connection& conn) {
    return [this, &conn] {
      ++runs_;
      util::Trace_Write("Lauf: %02d:%02d:%02d\n");
      db::BsmSatz bsm = SlotSummary();
      db::Status s = db::Bsm_PKeyRead(conn, &bsm);
      if (s.ok()) {
        bsm.BsmIst = 1;
        s = db::Bsm_PKeyUpd(conn, bsm);
      }
      if (!s.ok()) {
        util::Log_Printf("-Fehler: Update_BsmSatz->Bsm_PKeyUpd() RC: %ld!",
                         static_cast<long>(s.code()));
        errors::ErrSatz err;
        errors::Err_Init("PL1", err, util::ParmSatz(), errors::kErrKngKorrektur);
        errors::Err_Write(conn, &bsm, 1601, err);
      }
      // (A spoiled optimistic run's statements fail without reaching the
      // server; the run is done again.)
      if (db::Bdk_UpdSteuersatz(conn, "B1").failed() && !conn.unit_spoiled()) {
        ADD_FAILURE() << conn.last_error();
      }
      return true;
    };
  }

  // A run of `changes` updates of the slot's summary row, with an insert
  // after every `every`-th that fails (the control record is there: -1)
  // and that the run goes on after; `failures` counts them in the last run.
  std::function<bool()> FailingInserts(db::Connection& conn, int changes, int every,
                                       int* failures) {
    return [this, &conn, changes, every, failures] {
      static constexpr db::ChangeStatement kInsertAgain = {
          "savepoint Test_Again_Sp",
          "insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values "
          "(:b0,:b1,:b2,TO_DATE(:b3,'yyyymmddHH24MISS'))",
          "rollback  to Test_Again_Sp"};
      ++runs_;
      util::Trace_Write("Lauf: %02d:%02d:%02d\n");
      *failures = 0;
      db::BsmSatz bsm = SlotSummary();
      if (!db::Bsm_PKeyRead(conn, &bsm).ok()) ADD_FAILURE() << conn.last_error();
      for (int i = 1; i <= changes; ++i) {
        bsm.BsmIst = i;
        // (A spoiled run's statements fail without reaching the server.)
        if (!db::Bsm_PKeyUpd(conn, bsm).ok() && !conn.unit_spoiled()) {
          ADD_FAILURE() << conn.last_error();
        }
        if (i % every == 0) {
          const db::Status s = conn.Change(kInsertAgain, {"B1", 999, 0, "20170101090000"});
          if (s.code() == db::code::kUniqueViolated) ++*failures;
        }
      }
      if (db::Bdk_UpdSteuersatz(conn, "B1").failed() && !conn.unit_spoiled()) {
        ADD_FAILURE() << conn.last_error();
      }
      return true;
    };
  }

  // What a lock held for ever leaves on PostgreSQL: pauses doubling up to
  // 10 s, nine conflict lines (the lines of the runs rolled back are gone),
  // then those of the kept run and its conflict's line, and its error row;
  // the batch closed, nothing booked.
  void ExpectKeptAfterTenConflicts(const std::vector<long>& pauses) {
    EXPECT_EQ(pauses, (std::vector<long>{200, 400, 800, 1600, 3200, 6400, 10000, 10000, 10000}));
    std::vector<std::string> expected(9, "-Fehler: Main()->Sperrkonflikt RC: -54! ParmKey: B1.");
    expected.push_back("-Fehler: Update_BsmSatz->Bsm_PKeyUpd() RC: -54!");
    expected.push_back("-Fehler: Main()->Sperrkonflikt RC: -54! ParmKey: B1.");
    EXPECT_EQ(LogLines(), expected);
    EXPECT_EQ(RunLinesInTrace(), 1) << "the kept run's line alone";
    EXPECT_EQ(ErrorRows(), 1);
    EXPECT_EQ(Closed(), 1);
    EXPECT_EQ(Booked(), 0);
  }

  int Booked() {
    return QueryInt("select count(*)  from Rzb725Bsm where (BsmPlg='PL1' and BsmIst=1)");
  }
  int Closed() { return QueryInt("select count(*)  from Rzb735Bdk where BdkSta=1"); }
  int ErrorRows() { return QueryInt("select count(*)  from Rzb746Err"); }

  korrbuch::testing::TempDir logs_;
  int runs_ = 0;
};

// A planner's session holds the summary row for 8 s while the batch runs on
// a connection that waits 5 s for a lock. PostgreSQL: the run's update
// gives up after 5 s, the run is rolled back and run again, and books once
// the lock is gone. SQLite: the planner's session holds the write lock, so
// the conflict meets the start of the unit and the batch is taken again.
// Either way: booked once, no error row, one log line for the conflict.
TEST_P(BatchUnitTest, ABatchIsBookedOnceAnotherSessionReleasesItsLock) {
  auto service = Connect(5000);
  ASSERT_NE(service, nullptr);
  auto held = HoldRows(kHoldSummary);
  ASSERT_NE(held, nullptr);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::seconds(8));
    EXPECT_TRUE(held->Release().ok());
  });

  std::vector<long> pauses;
  const auto pause = [&](long ms) {
    pauses.push_back(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return true;
  };
  BatchOutcome outcome = BatchOutcome::kNotBegun;
  // The polling loop takes a batch whose unit could not begin again.
  for (int poll = 0; poll < 5 && outcome != BatchOutcome::kCommitted; ++poll) {
    outcome = RunBatchInUnit(*service, "B1", Booking(*service), pause);
    if (outcome != BatchOutcome::kCommitted) pause(200);
  }
  release.join();

  EXPECT_EQ(outcome, BatchOutcome::kCommitted);
  EXPECT_EQ(Booked(), 1);
  EXPECT_EQ(Closed(), 1);
  EXPECT_EQ(ErrorRows(), 0);
  const std::vector<std::string> expected{
      is_postgres() ? "-Fehler: Main()->Sperrkonflikt RC: -54! ParmKey: B1."
                    : "-Fehler: Main()->BeginUnit() RC: -54! ParmKey: B1."};
  EXPECT_EQ(LogLines(), expected);
  EXPECT_EQ(pauses, std::vector<long>{200});
  EXPECT_EQ(runs_, is_postgres() ? 2 : 1);
  EXPECT_EQ(RunLinesInTrace(), 1) << "the line of the run rolled back after the lock is dropped";
}

// A lock held for ever: every run meets it, the pauses double up to 10 s,
// and the run that meets the 10th conflict is kept as it is, so that the
// queue goes on. On SQLite the conflict meets the start of the unit: the
// batch stays open and the polling loop takes it again.
TEST_P(BatchUnitTest, ALockHeldForEverStopsTheRetriesAfterTenConflicts) {
  auto service = Connect(50);
  ASSERT_NE(service, nullptr);
  auto held = HoldRows(kHoldSummary);
  ASSERT_NE(held, nullptr);

  std::vector<long> pauses;
  const BatchOutcome outcome = RunBatchInUnit(*service, "B1", Booking(*service), [&](long ms) {
    pauses.push_back(ms);
    return true;
  });

  if (is_postgres()) {
    EXPECT_EQ(outcome, BatchOutcome::kCommitted);
    EXPECT_EQ(runs_, 10);
    ExpectKeptAfterTenConflicts(pauses);
  } else {
    EXPECT_EQ(outcome, BatchOutcome::kNotBegun);
    EXPECT_EQ(runs_, 0);
    EXPECT_EQ(LogLines(),
              std::vector<std::string>{"-Fehler: Main()->BeginUnit() RC: -54! ParmKey: B1."});
    EXPECT_EQ(ErrorRows(), 0);
    EXPECT_EQ(Closed(), 0);
  }
  EXPECT_EQ(Booked(), 0);
  ASSERT_TRUE(held->Release().ok());
}

// A stop during the pause after a conflict leaves the batch open and its
// run undone.
TEST_P(BatchUnitTest, AStopBetweenRunsLeavesTheBatchOpen) {
  auto service = Connect(50);
  ASSERT_NE(service, nullptr);
  auto held = HoldRows(kHoldSummary);
  ASSERT_NE(held, nullptr);
  const BatchOutcome outcome =
      RunBatchInUnit(*service, "B1", Booking(*service), [](long) { return false; });
  ASSERT_TRUE(held->Release().ok());
  EXPECT_EQ(outcome, is_postgres() ? BatchOutcome::kStopped : BatchOutcome::kNotBegun);
  EXPECT_EQ(Closed(), 0);
  EXPECT_EQ(ErrorRows(), 0);
  // Taken again, the batch is booked.
  EXPECT_EQ(RunBatchInUnit(*service, "B1", Booking(*service), [](long) { return true; }),
            BatchOutcome::kCommitted);
  EXPECT_EQ(Booked(), 1);
  EXPECT_EQ(Closed(), 1);
}

// A planner's lock met by an optimistic run: the runs again are optimistic
// as the first was (no savepoint), until the lock is gone. The run that
// books is one of them, where a protected run again would have had a
// subtransaction that writes for each of its 70 changes. What the log and
// the tables show is what protected runs give.
TEST_P(BatchUnitTest, AfterALockConflictTheRunAgainIsOptimistic) {
  if (!is_postgres()) {
    GTEST_SKIP() << "on SQLite a lock meets the start of the unit";
  }
  auto service = Connect(50);
  ASSERT_NE(service, nullptr);
  auto held = HoldRows(kHoldSummary);
  ASSERT_NE(held, nullptr);
  const auto run = [&] {
    ++runs_;
    util::Trace_Write("Lauf: %02d:%02d:%02d\n");
    db::BsmSatz bsm = SlotSummary();
    for (int i = 1; i <= 70 && !service->unit_spoiled(); ++i) {
      bsm.BsmIst = i;
      const db::Status s = db::Bsm_PKeyUpd(*service, bsm);
      if (!s.ok() && !service->unit_spoiled()) ADD_FAILURE() << service->last_error();
    }
    if (db::Bdk_UpdSteuersatz(*service, "B1").failed() && !service->unit_spoiled()) {
      ADD_FAILURE() << service->last_error();
    }
    return true;
  };
  std::vector<long> pauses;
  const auto pause = [&](long ms) {
    pauses.push_back(ms);
    if (pauses.size() == 2) {
      EXPECT_TRUE(held->Release().ok());
    }
    return true;
  };
  korrbuch::testing::SubtransactionCount subtransactions;
  service->set_observer(&subtransactions);
  const BatchOutcome outcome =
      RunBatchInUnit(*service, "B1", run, pause, {}, db::UnitMode::kOptimistic);
  service->set_observer(nullptr);
  EXPECT_EQ(outcome, BatchOutcome::kCommitted);
  EXPECT_EQ(runs_, 3);
  EXPECT_EQ(pauses, (std::vector<long>{200, 400}));
  EXPECT_EQ(LogLines(),
            std::vector<std::string>(2, "-Fehler: Main()->Sperrkonflikt RC: -54! ParmKey: B1."));
  EXPECT_EQ(RunLinesInTrace(), 1);
  EXPECT_EQ(QueryInt("select BsmIst  from Rzb725Bsm where BsmPlg='PL1'"), 70);
  EXPECT_EQ(Closed(), 1);
  EXPECT_EQ(ErrorRows(), 0);
  EXPECT_EQ(subtransactions.max(), 0);
}

// A lock held for ever meets optimistic runs as it meets protected ones: the
// same pauses, lines and kept tenth run (which is protected).
TEST_P(BatchUnitTest, ALockHeldForEverEndsOptimisticRunsAsProtectedOnes) {
  if (!is_postgres()) {
    GTEST_SKIP() << "on SQLite a lock meets the start of the unit";
  }
  auto service = Connect(50);
  ASSERT_NE(service, nullptr);
  auto held = HoldRows(kHoldSummary);
  ASSERT_NE(held, nullptr);
  std::vector<long> pauses;
  const BatchOutcome outcome = RunBatchInUnit(
      *service, "B1", Booking(*service),
      [&](long ms) {
        pauses.push_back(ms);
        return true;
      },
      {}, db::UnitMode::kOptimistic);
  EXPECT_EQ(outcome, BatchOutcome::kCommitted);
  EXPECT_EQ(runs_, 10);
  ExpectKeptAfterTenConflicts(pauses);
  ASSERT_TRUE(held->Release().ok());
}

// Batches with failures a run goes on after. On PostgreSQL each failure
// spoils the optimistic run it meets, and the runs again take the failures
// known so far as a protected run takes them; after 48 such runs, the runs
// again take protected stretches, each finding all failures of its next 48
// writes. What stands is what a protected run gives, with no more than a
// handful of subtransactions that write for a few failures and no more
// than 64 for many, where the protected run would have had one per change.
// SQLite undoes a failed statement alone: one run.
TEST_P(BatchUnitTest, FailuresTakeGuidedRunsNotTheProtectedOne) {
  struct Case {
    int changes;
    int every;  // an insert that fails after every so many changes
    int failures;
    int min_runs, max_runs;  // on PostgreSQL
    int max_subtransactions;
  };
  for (const Case& c : {Case{70, 9, 7, 8, 8, 8},
                        // 1 run, 48 guided ones, then stretches over the rest.
                        Case{300, 5, 60, 50, 59, 64}}) {
    SCOPED_TRACE(c.changes);
    Exec("update Rzb725Bsm  set BsmIst=0");
    Exec("update Rzb735Bdk  set BdkSta=0");
    std::filesystem::remove(util::Trace_FileName());
    runs_ = 0;
    auto service = Connect();
    ASSERT_NE(service, nullptr);
    int failures = 0;
    const std::function<bool()> run = FailingInserts(*service, c.changes, c.every, &failures);
    korrbuch::testing::SubtransactionCount subtransactions;
    service->set_observer(&subtransactions);
    const BatchOutcome outcome = RunBatchInUnit(*service, "B1", run, [](long) { return true; },
                                                {}, db::UnitMode::kOptimistic);
    service->set_observer(nullptr);
    EXPECT_EQ(outcome, BatchOutcome::kCommitted);
    EXPECT_EQ(failures, c.failures);
    EXPECT_EQ(QueryInt("select BsmIst  from Rzb725Bsm where BsmPlg='PL1'"), c.changes);
    EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk"), 1);
    EXPECT_EQ(Closed(), 1);
    EXPECT_EQ(LogLines(), std::vector<std::string>{});
    EXPECT_EQ(RunLinesInTrace(), 1) << "the runs done again at once leave no line";
    if (is_postgres()) {
      EXPECT_GE(runs_, c.min_runs);
      EXPECT_LE(runs_, c.max_runs);
      EXPECT_LE(subtransactions.max(), c.max_subtransactions);
    } else {
      EXPECT_EQ(runs_, 1);
    }
  }
}

// A lock held for ever, met after 70 changes: the kept tenth run takes a
// protected stretch, which ends before the lock; spoiled there, it is done
// again at once with the lock's step guided, and stands with the lines of
// a protected run and no more than 64 subtransactions that write.
TEST_P(BatchUnitTest, TheKeptRunStaysWithinTheServersSubtransactionCache) {
  if (!is_postgres()) {
    GTEST_SKIP() << "on SQLite a lock meets the start of the unit";
  }
  auto service = Connect(50);
  ASSERT_NE(service, nullptr);
  auto held = HoldRows(kHoldSummary);
  ASSERT_NE(held, nullptr);
  const std::function<bool()> booking = Booking(*service);
  const auto run = [&] {
    for (int i = 0; i < 70; ++i) {
      if (db::Bdk_UpdSteuersatz(*service, "B1").failed() && !service->unit_spoiled()) {
        ADD_FAILURE() << service->last_error();
      }
    }
    return booking();
  };
  std::vector<long> pauses;
  korrbuch::testing::SubtransactionCount subtransactions;
  service->set_observer(&subtransactions);
  const BatchOutcome outcome = RunBatchInUnit(
      *service, "B1", run,
      [&](long ms) {
        pauses.push_back(ms);
        return true;
      },
      {}, db::UnitMode::kOptimistic);
  service->set_observer(nullptr);
  EXPECT_EQ(outcome, BatchOutcome::kCommitted);
  // The held row's update waits for the end of the run to be sent: its
  // conflict ends each of the nine runs at once, as one met at once would
  // (not a run again first, with a second wait for the lock).
  EXPECT_EQ(runs_, 11);
  ExpectKeptAfterTenConflicts(pauses);
  EXPECT_LE(subtransactions.max(), 64);
  ASSERT_TRUE(held->Release().ok());
}

KORRBUCH_ENGINE_TESTS(BatchUnitTest);

}  // namespace
}  // namespace korrbuch::frame
