// The guidance of the runs of one piece of work in units of work: the mode,
// guided steps and protected stretch of each run, from what the runs before
// it met (docs/units-of-work.md, "Runs again").
#ifndef KORRBUCH_DB_UNIT_GUIDED_RUNS_H_
#define KORRBUCH_DB_UNIT_GUIDED_RUNS_H_

#include <cstdint>
#include <vector>

#include "db/unit/step_guide.h"
#include "db/unit/unit_mode.h"

namespace korrbuch::db::unit {

class GuidedRuns {
 public:
  explicit GuidedRuns(UnitMode first_mode) : first_mode_(first_mode), mode_(first_mode) {}

  // The next run's unit: its mode, guided steps and the first step of its
  // protected stretch (0: none).
  UnitMode mode() const { return mode_; }
  const std::vector<std::int64_t>& steps() const { return steps_; }
  std::int64_t protect_from() const { return protect_from_; }

  // After a run spoiled (`met`: what its unit met), before it is run again:
  // the spoiling step guided; past kMaxGuidedRuns such steps, or for a step
  // not known or met again, a protected stretch; past kMaxRunsAgain runs
  // again, a protected unit.
  void AfterSpoiledRun(const StepGuide& met);
  // The next run starts afresh, as the first did (after another session's
  // lock). `kept`: that run is kept whatever it meets, so it takes a
  // protected stretch from its first step (when the first mode is
  // optimistic).
  void Restart(bool kept);

 private:
  UnitMode first_mode_;
  UnitMode mode_;
  std::vector<std::int64_t> steps_;
  std::int64_t protect_from_ = 0;
  int runs_again_ = 0;
};

}  // namespace korrbuch::db::unit

#endif  // KORRBUCH_DB_UNIT_GUIDED_RUNS_H_
