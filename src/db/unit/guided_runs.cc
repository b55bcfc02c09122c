#include "db/unit/guided_runs.h"

#include <algorithm>

#include "db/unit/limits.h"

namespace korrbuch::db::unit {

void GuidedRuns::AfterSpoiledRun(const StepGuide& met) {
  const std::int64_t spoil_step = met.spoil_step();
  const bool known =
      spoil_step > 0 && std::find(steps_.begin(), steps_.end(), spoil_step) == steps_.end();
  ++runs_again_;
  if (mode_ != UnitMode::kOptimistic || runs_again_ > kMaxRunsAgain) {
    steps_.clear();
    protect_from_ = 0;
    mode_ = UnitMode::kProtected;
    return;
  }
  if (!known && protect_from_ == 1) {
    // The work did not go the same way twice (another session changed what
    // it reads): what the runs before met guides no longer; the stretches
    // begin anew.
    steps_.clear();
    return;
  }
  for (const std::int64_t step : met.needed_steps()) {
    if (std::find(steps_.begin(), steps_.end(), step) == steps_.end()) steps_.push_back(step);
  }
  if (!known) {
    protect_from_ = 1;
    return;
  }
  steps_.push_back(spoil_step);
  if (protect_from_ > 0) {
    if (met.stretch_end() > 0) protect_from_ = met.stretch_end();
  } else if (steps_.size() > kMaxGuidedRuns) {
    protect_from_ = spoil_step;
  }
}

void GuidedRuns::Restart(bool kept) {
  steps_.clear();
  protect_from_ = kept && first_mode_ == UnitMode::kOptimistic ? 1 : 0;
  mode_ = first_mode_;
}

}  // namespace korrbuch::db::unit
