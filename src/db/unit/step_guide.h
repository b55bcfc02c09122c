// The steps of a unit of work: which of them are guided, and what the unit
// met (docs/units-of-work.md, "Steps" and "Protected stretches").
#ifndef KORRBUCH_DB_UNIT_STEP_GUIDE_H_
#define KORRBUCH_DB_UNIT_STEP_GUIDE_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "db/unit/limits.h"

namespace korrbuch::db::unit {

// Each call of a unit's work (a change, a read, a cursor open, a Prefetch,
// a savepoint) is one step, counted from 1 at the begin of the unit. The
// guide says of each step whether it is guided (taken as a protected unit
// takes it), and keeps what the unit met: the step that spoiled it, where
// its protected stretch ended, and the guided steps whose protection
// mattered. GuidedRuns (db/unit/guided_runs.h) turns that into the guidance
// of the next run. The connection owns one guide and asks it at every step;
// what the last unit met stays readable until the next one begins.
class StepGuide {
 public:
  // A unit begins: `guided` are its guided steps (any order),
  // `protect_from` the first step of its protected stretch (0: none).
  void Begin(std::vector<std::int64_t> guided, std::int64_t protect_from) {
    step_ = 0;
    spoiled_ = false;
    spoil_step_ = -1;
    waiting_.clear();
    guided_ = std::move(guided);
    std::sort(guided_.begin(), guided_.end());
    protect_from_ = protect_from;
    guided_writes_ = 0;
    stretch_end_ = -1;
    needed_.clear();
  }
  // The unit ended: no step is guided any more, nothing waits, and the unit
  // is no longer spoiled (what it met stays readable).
  void End() {
    spoiled_ = false;
    guided_.clear();
    protect_from_ = 0;
    waiting_.clear();
  }

  // The next step; true when it is guided: named among the guided steps, or
  // within the protected stretch, which ends at the first step after its
  // guided steps have written kStretchWrites times.
  bool Next() {
    ++step_;
    if (!guided_.empty() && std::binary_search(guided_.begin(), guided_.end(), step_)) {
      return true;
    }
    if (protect_from_ <= 0 || step_ < protect_from_ || stretch_end_ >= 0) return false;
    if (guided_writes_ < kStretchWrites) return true;
    stretch_end_ = step_;
    return false;
  }
  // The current step.
  std::int64_t step() const { return step_; }

  // A guided step wrote: a change that changed rows, or a savepoint set in
  // the engine.
  void Wrote() { ++guided_writes_; }
  // The protection of guided step `step` mattered: its statement failed
  // (and was undone alone), or its savepoint was rolled back to after rows
  // changed.
  void Needed(std::int64_t step) { needed_.push_back(step); }
  // The current step handed a change to the engine to wait (a deferred
  // change).
  void Waits() { waiting_.push_back(step_); }
  // The step of the `n`-th change handed to wait (counted from 0), or -1.
  std::int64_t waiting_step(std::size_t n) const {
    return n < waiting_.size() ? waiting_[n] : -1;
  }

  // The unit is spoiled at `step` (-1: not known); the first such step is
  // kept.
  void Spoil(std::int64_t step) {
    if (spoiled_) return;
    spoiled_ = true;
    spoil_step_ = step;
  }
  bool spoiled() const { return spoiled_; }

  // What the current (or last) unit met: the step that spoiled it (-1: not
  // spoiled, or not known); the first step of its protected stretch that
  // was no longer guided (-1: the stretch went on to where the unit ended,
  // or there was none); the guided steps whose protection mattered, in the
  // order met.
  std::int64_t spoil_step() const { return spoil_step_; }
  std::int64_t stretch_end() const { return stretch_end_; }
  const std::vector<std::int64_t>& needed_steps() const { return needed_; }

 private:
  std::int64_t step_ = 0;
  std::vector<std::int64_t> guided_;  // ascending
  std::int64_t protect_from_ = 0;
  int guided_writes_ = 0;
  std::int64_t stretch_end_ = -1;
  std::vector<std::int64_t> needed_;
  std::vector<std::int64_t> waiting_;  // the step of each change handed to wait
  bool spoiled_ = false;
  std::int64_t spoil_step_ = -1;
};

}  // namespace korrbuch::db::unit

#endif  // KORRBUCH_DB_UNIT_STEP_GUIDE_H_
