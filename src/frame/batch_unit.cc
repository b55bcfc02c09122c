#include "frame/batch_unit.h"

#include <algorithm>
#include <string>
#include <vector>

#include "frame/metrics.h"
#include "util/log_file.h"
#include "util/random.h"

namespace korrbuch::frame {
namespace {

// Optimistic runs again of one batch, each guided by the steps that spoiled
// the runs before it, before the runs take protected stretches. A guided
// step is at most one subtransaction that writes; PostgreSQL keeps 64 of
// them per session before every other session's snapshot has to look them
// up, so the guided steps stay well below that, however many runs they
// take.
constexpr std::size_t kMaxGuidedRuns = 48;
// Runs again of one batch, all told, before it runs protected whole: only
// work that keeps going another way (other sessions changing what it reads
// at every run) gets there.
constexpr int kMaxRunsAgain = 200;

}  // namespace

void GuidedRuns::AfterSpoiledRun(const db::Connection& db) {
  const std::int64_t spoil_step = db.unit_spoil_step();
  const bool known =
      spoil_step > 0 && std::find(steps_.begin(), steps_.end(), spoil_step) == steps_.end();
  ++runs_again_;
  if (mode_ != db::UnitMode::kOptimistic || runs_again_ > kMaxRunsAgain) {
    steps_.clear();
    protect_from_ = 0;
    mode_ = db::UnitMode::kProtected;
    return;
  }
  if (!known && protect_from_ == 1) {
    // The work did not go the same way twice (another session changed what
    // it reads): what the runs before met guides no longer; the stretches
    // begin anew.
    steps_.clear();
    return;
  }
  for (const std::int64_t step : db.unit_needed_steps()) {
    if (std::find(steps_.begin(), steps_.end(), step) == steps_.end()) steps_.push_back(step);
  }
  if (!known) {
    protect_from_ = 1;
    return;
  }
  steps_.push_back(spoil_step);
  if (protect_from_ > 0) {
    if (db.unit_stretch_end() > 0) protect_from_ = db.unit_stretch_end();
  } else if (steps_.size() > kMaxGuidedRuns) {
    protect_from_ = spoil_step;
  }
}

void GuidedRuns::Restart(bool kept) {
  steps_.clear();
  protect_from_ = kept && first_mode_ == db::UnitMode::kOptimistic ? 1 : 0;
  mode_ = first_mode_;
}

BatchOutcome RunBatchInUnit(db::Connection& db, std::string_view key,
                            const std::function<bool()>& run,
                            const std::function<bool(long)>& pause, const LockRetry& retry,
                            db::UnitMode first_mode) {
  const std::string k(key);
  long next_pause = retry.first_pause_ms;
  GuidedRuns runs(first_mode);
  for (int conflicts = 1;; ++conflicts) {
    // The run whose conflict would be the last one let pass is kept as it
    // is: it must not fail for want of a savepoint.
    const bool kept = conflicts >= retry.max_conflicts;
    db::UnitOfWork unit(db, runs.mode(), runs.steps(), runs.protect_from());
    if (!unit.begin_status().ok()) {
      util::Log_Printf("-Fehler: Main()->BeginUnit() RC: %ld! ParmKey: %s.",
                       static_cast<long>(unit.begin_status().code()), k.c_str());
      return BatchOutcome::kNotBegun;
    }
    // The run's log and trace lines wait until it is known whether the run
    // stands.
    util::Log_Hold();
    const std::uint64_t random = util::Random_State();
    const bool closed = run();
    db.Flush();  // what waits must have given what it was reported as
    // Spoiled by anything but another session's lock, or spoiled at all in
    // the run that is kept: done again at once, as if the attempt had never
    // been (its log and trace lines are dropped, the random numbers it drew
    // are drawn again), guided by what the runs before it met. A lock
    // conflict otherwise takes the way it always took (its line, a pause, a
    // run again; the log and trace lines of the run rolled back are dropped).
    if (db.unit_spoiled() && !db.lost() && (db.unit_lock_conflict().ok() || kept)) {
      runs.AfterSpoiledRun(db);
      unit.Rollback().Ignore();
      util::Log_Release(false);
      util::Random_Restore(random);
      --conflicts;
      continue;
    }
    const db::Status conflict = db.unit_lock_conflict();
    const bool again = !conflict.ok() && !kept;
    if (again) unit.Rollback().Ignore();  // a failed rollback has undone the unit as well
    util::Log_Release(!again);
    if (!conflict.ok()) {
      util::Log_Printf("-Fehler: Main()->Sperrkonflikt RC: %ld! ParmKey: %s.",
                       static_cast<long>(conflict.code()), k.c_str());
    }
    if (again) {
      // Another session's lock is no fault of the batch: the run after it
      // is done as the first was.
      runs.Restart(conflicts + 1 >= retry.max_conflicts);
      ServiceMetrics().CountLockRetry();
      if (!pause(next_pause)) return BatchOutcome::kStopped;
      next_pause = std::min(next_pause * 2, retry.max_pause_ms);
      continue;
    }
    if (!closed) {
      unit.Rollback().Ignore();
      return BatchOutcome::kNotClosed;
    }
    const db::Status s = unit.Commit();
    if (!s.ok()) {
      util::Log_Printf("-Fehler: Main()->Commit() RC: %ld! ParmKey: %s.",
                       static_cast<long>(s.code()), k.c_str());
      return BatchOutcome::kCommitFailed;
    }
    return BatchOutcome::kCommitted;
  }
}

}  // namespace korrbuch::frame
