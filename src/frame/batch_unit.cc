#include "frame/batch_unit.h"

#include <algorithm>
#include <string>

#include "db/unit/runs_again.h"
#include "frame/metrics.h"
#include "util/log_file.h"

namespace korrbuch::frame {

BatchOutcome RunBatchInUnit(db::Connection& db, std::string_view key,
                            const std::function<bool()>& run,
                            const std::function<bool(long)>& pause, const LockRetry& retry,
                            db::UnitMode first_mode) {
  const std::string k(key);
  long next_pause = retry.first_pause_ms;
  db::unit::RunsAgain runs(db, first_mode);
  for (int conflicts = 1;; ++conflicts) {
    // The run whose conflict would be the last one let pass is kept as it
    // is: it must not fail for want of a savepoint, so it is done again at
    // once even when another session's lock spoiled it.
    const bool kept = conflicts >= retry.max_conflicts;
    bool closed = false;
    const db::Status begun = runs.RunUntilItStands([&] { closed = run(); }, kept);
    if (!begun.ok()) {
      util::Log_Printf("-Fehler: Main()->BeginUnit() RC: %ld! ParmKey: %s.",
                       static_cast<long>(begun.code()), k.c_str());
      return BatchOutcome::kNotBegun;
    }
    // The run stands; another session's lock takes the way it always took
    // (its line, a pause, a run again; the lines of the run rolled back are
    // dropped).
    db::UnitOfWork& unit = runs.unit();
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
