// One batch run in one unit of work, and run again when another session's
// lock got in its way.
#ifndef KORRBUCH_FRAME_BATCH_UNIT_H_
#define KORRBUCH_FRAME_BATCH_UNIT_H_

#include <functional>
#include <string_view>

#include "db/connection.h"
#include "db/unit/limits.h"
#include "db/unit/unit_mode.h"

namespace korrbuch::frame {

// How often, and after which pauses, a run that met a lock is repeated.
struct LockRetry {
  // Pause after the first conflict, doubled after each further one
  long first_pause_ms = db::unit::kFirstLockPauseMs;
  long max_pause_ms = db::unit::kMaxLockPauseMs;  // up to this
  // The run that meets the last of these in a row is kept.
  int max_conflicts = db::unit::kMaxLockConflicts;
};

enum class BatchOutcome {
  kCommitted,     // the run and its close are committed
  kNotBegun,      // the unit could not begin: the batch stays open
  kCommitFailed,  // the commit failed and rolled back: the batch stays open
  kStopped,       // a stop came during a pause between runs: the batch stays open
  kNotClosed,     // the batch could not be closed: its run is rolled back, it stays open
  kNotClaimed,    // its claim found it no longer in the state the poll found: nothing done
};

// Runs `run` (the batch's run and its close) inside one unit of work and
// commits it, so that a batch is never left half way. `run` answers false
// when the batch could not be closed (logged by it): the unit is then rolled
// back, since a run committed without its close would be booked again.
//
// The runs go through the one loop of runs again (db/unit/runs_again.h):
// the first in a unit of `first_mode`; an optimistic run spoiled for want
// of a savepoint is rolled back with its log and trace lines and done again
// at once, guided, so that what is committed, and what the log and the trace
// file get, is always what a protected run gives (docs/units-of-work.md).
// A run's log and trace lines are written after the run, before its commit,
// unless the run is rolled back to be run again; a run that leaves the
// batch to a later pass (cut off by a lost connection, a close or commit
// that fails) keeps its lines, as the run after it will.
//
// When a statement of the run failed because another session held a lock
// (Connection::unit_lock_conflict), nothing is wrong with the batch: the
// unit is rolled back, its log and trace lines are dropped with it, one line
// "-Fehler: Main()->Sperrkonflikt RC: %ld! ParmKey: %s." names the conflict
// and the batch, and the batch is run again (afresh, as the first run was)
// after `pause(milliseconds)` (first_pause_ms, doubling up to
// max_pause_ms). The run that meets the max_conflicts-th conflict in a row
// is kept and committed as it is, with its lines and that conflict's line,
// so that a lock held for ever cannot stop the queue unseen. `pause`
// returns false when the service is to stop; the batch then stays open.
//
// A unit that cannot begin and a failed commit are logged as
// "-Fehler: Main()->BeginUnit() RC: %ld! ParmKey: %s." and
// "-Fehler: Main()->Commit() RC: %ld! ParmKey: %s.".
BatchOutcome RunBatchInUnit(db::Connection& db, std::string_view key,
                            const std::function<bool()>& run,
                            const std::function<bool(long)>& pause,
                            const LockRetry& retry = {},
                            db::UnitMode first_mode = db::UnitMode::kProtected);

}  // namespace korrbuch::frame

#endif  // KORRBUCH_FRAME_BATCH_UNIT_H_
