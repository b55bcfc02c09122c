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
// the runs before it, before the batch runs protected whole. A guided step
// is at most one subtransaction that writes; PostgreSQL keeps 64 of them per
// session before every other session's snapshot has to look them up, so the
// guided steps stay well below that, however many runs they take.
constexpr std::size_t kMaxGuidedRuns = 48;

}  // namespace

BatchOutcome RunBatchInUnit(db::Connection& db, std::string_view key,
                            const std::function<bool()>& run,
                            const std::function<bool(long)>& pause, const LockRetry& retry,
                            db::UnitMode first_mode) {
  const std::string k(key);
  long next_pause = retry.first_pause_ms;
  db::UnitMode mode = first_mode;
  // The steps that spoiled the optimistic runs of this batch so far, taken
  // as a protected run takes them in the next run.
  std::vector<std::int64_t> guided;
  for (int conflicts = 1;; ++conflicts) {
    db::UnitOfWork unit(db, mode, guided);
    if (!unit.begin_status().ok()) {
      util::Log_Printf("-Fehler: Main()->BeginUnit() RC: %ld! ParmKey: %s.",
                       static_cast<long>(unit.begin_status().code()), k.c_str());
      return BatchOutcome::kNotBegun;
    }
    util::Log_Hold();
    const bool optimistic = mode == db::UnitMode::kOptimistic;
    // The trace lines of a run that is done again at once are not written
    // from the moment that is known.
    if (optimistic) util::Trace_SetFilter([&db] { return !db.unit_spoiled() || db.lost(); });
    const std::uint64_t random = util::Random_State();
    const bool closed = run();
    db.Flush();  // what waits must have given what it was reported as
    // Spoiled by anything but another session's lock: done again at once.
    // A lock conflict takes the way it always took (its line, a pause, a
    // run again), the runs after it protected.
    const bool redo = db.unit_spoiled() && !db.lost() && db.unit_lock_conflict().ok();
    if (optimistic) util::Trace_SetFilter(nullptr);
    const std::int64_t spoil_step = db.unit_spoil_step();
    if (db.unit_spoiled()) mode = db::UnitMode::kProtected;
    if (redo) {
      // The run met what only savepoints undo: it is done again at once, as
      // if the attempt had never been (its log and trace lines are dropped,
      // the random numbers it drew are drawn again). Up to the step that
      // spoiled it, the run again goes the same way: that step, and those
      // of the runs before, are taken as a protected run takes them, the
      // rest as before. A step not known, or met again, and a run spoiled
      // after kMaxGuidedRuns such runs: the run again is protected whole.
      unit.Rollback().Ignore();
      util::Log_Release(false);
      util::Random_Restore(random);
      const bool known = spoil_step > 0 && std::find(guided.begin(), guided.end(), spoil_step) ==
                                                guided.end();
      if (optimistic && known && guided.size() < kMaxGuidedRuns) {
        guided.push_back(spoil_step);
        mode = db::UnitMode::kOptimistic;
      } else {
        guided.clear();
        mode = db::UnitMode::kProtected;
      }
      --conflicts;
      continue;
    }
    guided.clear();
    const db::Status conflict = db.unit_lock_conflict();
    const bool again = !conflict.ok() && conflicts < retry.max_conflicts;
    if (again) unit.Rollback().Ignore();  // a failed rollback has undone the unit as well
    util::Log_Release(!again);
    if (!conflict.ok()) {
      util::Log_Printf("-Fehler: Main()->Sperrkonflikt RC: %ld! ParmKey: %s.",
                       static_cast<long>(conflict.code()), k.c_str());
    }
    if (again) {
      // Another session's lock is no fault of the batch: the run after it
      // is done as the first was. Only a run whose conflict would be the
      // last one let pass is protected, since that run is kept as it is.
      mode = first_mode == db::UnitMode::kOptimistic && conflicts + 1 < retry.max_conflicts
                 ? db::UnitMode::kOptimistic
                 : db::UnitMode::kProtected;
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
