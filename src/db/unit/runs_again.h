// The one loop of runs again: a piece of work run in units of work until a
// run stands (docs/units-of-work.md, "Runs again"). The batch run
// (frame/batch_unit.h) and the preview (frame/preview.h) both use it.
//
// The contract with the work: a run again goes the same way as the run
// before it, step for step, up to where that one was spoiled, as long as no
// other session changed what it reads. The work must therefore start each
// run from nothing: no state kept from the run before (the loop puts the
// random generator back and drops the run's log and trace lines; anything
// else the work gathers, it gathers afresh).
#ifndef KORRBUCH_DB_UNIT_RUNS_AGAIN_H_
#define KORRBUCH_DB_UNIT_RUNS_AGAIN_H_

#include <functional>
#include <optional>

#include "db/connection.h"
#include "db/status.h"
#include "db/unit/guided_runs.h"
#include "db/unit/unit_mode.h"
#include "db/unit/unit_of_work.h"

namespace korrbuch::db::unit {

class RunsAgain {
 public:
  // `first_mode`: the mode of the first run, and of each run after Restart.
  RunsAgain(Connection& db, UnitMode first_mode) : db_(db), guidance_(first_mode) {}
  RunsAgain(const RunsAgain&) = delete;
  RunsAgain& operator=(const RunsAgain&) = delete;

  // Runs `work` in a unit of work, its log and trace lines held
  // (util::Log_Hold), then sends what waits (Connection::Flush). A spoiled
  // run is rolled back, its lines dropped, the random generator put back to
  // where it stood before the run, and the work run again at once, guided
  // (GuidedRuns) — unless the session is lost, or another session's lock
  // spoiled the run and it is not `kept` (the caller's pause and run again
  // handle that): such a run stands as it is.
  //
  // Returns the status of the unit's begin: when it failed, nothing ran and
  // nothing is held. Otherwise the run that stands is in unit(), neither
  // committed nor rolled back, and its lines are still held: the caller ends
  // both (the unit's Commit or Rollback, and util::Log_Release).
  [[nodiscard]] Status RunUntilItStands(const std::function<void()>& work, bool kept = false);

  // The unit of the last run (valid after RunUntilItStands).
  UnitOfWork& unit() { return *unit_; }

  // The next run starts afresh, as the first did (after another session's
  // lock); see GuidedRuns::Restart.
  void Restart(bool kept) { guidance_.Restart(kept); }

 private:
  Connection& db_;
  GuidedRuns guidance_;
  std::optional<UnitOfWork> unit_;
};

}  // namespace korrbuch::db::unit

#endif  // KORRBUCH_DB_UNIT_RUNS_AGAIN_H_
