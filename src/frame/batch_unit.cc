#include "frame/batch_unit.h"

#include <algorithm>
#include <string>

#include "frame/metrics.h"
#include "util/log_file.h"

namespace korrbuch::frame {

BatchOutcome RunBatchInUnit(db::Connection& db, std::string_view key,
                            const std::function<bool()>& run,
                            const std::function<bool(long)>& pause, const LockRetry& retry) {
  const std::string k(key);
  long next_pause = retry.first_pause_ms;
  for (int conflicts = 1;; ++conflicts) {
    db::UnitOfWork unit(db);
    if (!unit.begin_status().ok()) {
      util::Log_Printf("-Fehler: Main()->BeginUnit() RC: %ld! ParmKey: %s.",
                       static_cast<long>(unit.begin_status().code()), k.c_str());
      return BatchOutcome::kNotBegun;
    }
    util::Log_Hold();
    const bool closed = run();
    const db::Status conflict = db.unit_lock_conflict();
    const bool again = !conflict.ok() && conflicts < retry.max_conflicts;
    if (again) unit.Rollback().Ignore();  // a failed rollback has undone the unit as well
    util::Log_Release(!again);
    if (!conflict.ok()) {
      util::Log_Printf("-Fehler: Main()->Sperrkonflikt RC: %ld! ParmKey: %s.",
                       static_cast<long>(conflict.code()), k.c_str());
    }
    if (again) {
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
