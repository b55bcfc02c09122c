// One batch run in one unit of work, and run again when another session's
// lock got in its way.
#ifndef KORRBUCH_FRAME_BATCH_UNIT_H_
#define KORRBUCH_FRAME_BATCH_UNIT_H_

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "db/connection.h"

namespace korrbuch::frame {

// How often, and after which pauses, a run that met a lock is repeated.
struct LockRetry {
  long first_pause_ms = 200;  // pause after the first conflict, doubled after each further one
  long max_pause_ms = 10000;  // up to this
  int max_conflicts = 10;     // the run that meets the last of these in a row is kept
};

enum class BatchOutcome {
  kCommitted,     // the run and its close are committed
  kNotBegun,      // the unit could not begin: the batch stays open
  kCommitFailed,  // the commit failed and rolled back: the batch stays open
  kStopped,       // a stop came during a pause between runs: the batch stays open
  kNotClosed,     // the batch could not be closed: its run is rolled back, it stays open
  kNotClaimed,    // its claim found it no longer in the state the poll found: nothing done
};

// How the runs of one piece of work in units of work go, when an optimistic
// run is spoiled and done again (see RunBatchInUnit): the mode, guided steps
// and protected stretch of the next run. Used by every piece of work that
// is run again after a spoiled optimistic run.
class GuidedRuns {
 public:
  explicit GuidedRuns(db::UnitMode first_mode) : first_mode_(first_mode), mode_(first_mode) {}

  db::UnitMode mode() const { return mode_; }
  const std::vector<std::int64_t>& steps() const { return steps_; }
  std::int64_t protect_from() const { return protect_from_; }

  // After a run spoiled on `db` (before its unit begins again): the
  // guidance of the run again.
  void AfterSpoiledRun(const db::Connection& db);
  // The next run starts afresh, as the first did (another session's lock
  // met); `kept`: that run is kept whatever it meets, so it takes a
  // protected stretch from its first step (when the first mode is
  // optimistic).
  void Restart(bool kept);

 private:
  db::UnitMode first_mode_;
  db::UnitMode mode_;
  std::vector<std::int64_t> steps_;
  std::int64_t protect_from_ = 0;
  int runs_again_ = 0;
};

// Runs `run` (the batch's run and its close) inside one unit of work and
// commits it, so that a batch is never left half way. `run` answers false
// when the batch could not be closed (logged by it): the unit is then rolled
// back, since a run committed without its close would be booked again.
//
// When a statement of the run failed because another session held a lock
// (Connection::unit_lock_conflict), nothing is wrong with the batch: the
// unit is rolled back, the log and trace lines the run wrote are dropped
// with it, one line "-Fehler: Main()->Sperrkonflikt RC: %ld! ParmKey: %s."
// names the conflict and the batch, and the batch is run again after
// `pause(milliseconds)` (first_pause_ms, doubling up to max_pause_ms). The
// run that meets the max_conflicts-th conflict in a row is kept and
// committed as it is, with its lines and that conflict's line, so that a
// lock held for ever cannot stop the queue unseen. `pause` returns false
// when the service is to stop; the batch then stays open.
//
// A run's log and trace lines are held (util::Log_Hold) until it is known
// whether the run stands. They are written after the run, before its
// commit, unless the run is rolled back to be run again (spoiled, below, or
// after another session's lock, above): then they are dropped with it. A
// run that leaves the batch to a later pass (cut off by a lost connection,
// a close or commit that fails) keeps its lines, as the run after it will.
//
// The first run goes in a unit of `first_mode`: an optimistic unit sends no
// savepoints; when it meets a failure that only a savepoint could undo
// (db::Connection::unit_spoiled), it is rolled back with its log and trace
// lines, the random generator is put back, and the run is done again at
// once. The run again is optimistic too, with the step that spoiled the run
// before (db::Connection::unit_spoil_step) guided: taken as a protected unit
// takes it (a savepoint where that step needs one, a change run at once), so
// that it sets savepoints only where a failure must be undone. Up to 48 such
// runs, each guided by the steps of all before it (a batch with many
// failures takes as many runs, each ended at its first unknown failure, but
// never more than 48 subtransactions that write). After that, and for a
// step not known or met again, the run again takes a protected stretch
// (db::UnitMode::kOptimistic): every step from the one that spoiled the run
// (from the first, when that is not known) is taken as a protected run
// takes it, until the stretch has written 48 times; the steps whose
// protection mattered guide the runs after it, and the next stretch begins
// where this one ended. So no run again has more than some 48 writing
// subtransactions, and a batch with many failures needs a run for every 48
// writes, not for every failure. A step met again in a stretch from the
// first step (the work went another way: other sessions changed what it
// reads) begins the stretches anew, unguided. Only after more than 200 runs
// again is the run done again in a protected unit, which then stands as
// the run.
// What is committed, and what the log and the trace file get, is thus
// always what a protected run gives.
// A run spoiled by another session's lock is handled as any run that met a
// lock (above); the run after it is optimistic again. The run whose
// conflict would be the max_conflicts-th is kept as it is, whatever it
// meets, so it takes a protected stretch from its first step on (a first
// mode kProtected: it is protected); should it be spoiled all the same
// (its stretch ended before the lock), it is done again at once, guided,
// and stays the kept run.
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
