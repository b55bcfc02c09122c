// The step guide and the guidance of runs again, without a database: which
// steps of a unit are guided, and how what a spoiled run met guides the run
// after it.
#include "db/unit/guided_runs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "db/unit/limits.h"
#include "db/unit/step_guide.h"

namespace korrbuch::db::unit {
namespace {

using Steps = std::vector<std::int64_t>;

// The guided steps among the first `n` steps of a unit with this guidance,
// each guided step writing.
Steps GuidedAmong(StepGuide& guide, const Steps& guided, std::int64_t protect_from,
                  std::int64_t n) {
  guide.Begin(guided, protect_from);
  Steps out;
  for (std::int64_t i = 1; i <= n; ++i) {
    if (guide.Next()) {
      out.push_back(i);
      guide.Wrote();
    }
  }
  return out;
}

Steps Range(std::int64_t from, std::int64_t to) {
  Steps out;
  for (std::int64_t i = from; i <= to; ++i) out.push_back(i);
  return out;
}

// What a unit met: spoiled at `spoil` (-1: step not known), `needed` the
// guided steps whose protection mattered, its stretch ended at `stretch_end`
// (-1: none ended; else at least kStretchWrites + 1).
StepGuide Met(std::int64_t spoil, const Steps& needed = {}, std::int64_t stretch_end = -1) {
  StepGuide guide;
  if (stretch_end > 0) {
    GuidedAmong(guide, {}, stretch_end - kStretchWrites, stretch_end);
  } else {
    guide.Begin({}, 0);
  }
  for (const std::int64_t step : needed) guide.Needed(step);
  guide.Spoil(spoil);
  return guide;
}

TEST(StepGuideTest, GuidedStepsAndTheProtectedStretch) {
  StepGuide guide;
  struct Case {
    Steps guided;
    std::int64_t protect_from;
    Steps expected;  // the guided steps among the first 60
    std::int64_t stretch_end;
  };
  Steps first_and_stretch = Range(3, 1 + kStretchWrites);
  first_and_stretch.insert(first_and_stretch.begin(), 1);
  for (const Case& c : {
           Case{{}, 0, {}, -1},
           Case{{9, 2, 5}, 0, {2, 5, 9}, -1},
           // The stretch ends at the step after its kStretchWrites-th write.
           Case{{}, 3, Range(3, 2 + kStretchWrites), 3 + kStretchWrites},
           // The writes of guided steps before it count for it.
           Case{{1}, 3, first_and_stretch, 2 + kStretchWrites},
       }) {
    SCOPED_TRACE(::testing::Message() << c.guided.size() << " guided, from " << c.protect_from);
    EXPECT_EQ(GuidedAmong(guide, c.guided, c.protect_from, 60), c.expected);
    EXPECT_EQ(guide.stretch_end(), c.stretch_end);
  }
}

TEST(StepGuideTest, WhatTheUnitMetOutlivesItsEnd) {
  StepGuide guide;
  guide.Begin({4}, 0);
  for (int i = 0; i < 3; ++i) guide.Next();
  guide.Waits();  // the change at step 3 waits
  for (int i = 0; i < 3; ++i) guide.Next();
  guide.Waits();  // and the one at step 6
  EXPECT_EQ(guide.waiting_step(0), 3);
  EXPECT_EQ(guide.waiting_step(1), 6);
  EXPECT_EQ(guide.waiting_step(2), -1);
  guide.Needed(4);
  guide.Spoil(6);
  guide.Spoil(2);  // the first spoiling step is kept
  EXPECT_TRUE(guide.spoiled());
  guide.End();
  EXPECT_FALSE(guide.spoiled());
  EXPECT_EQ(guide.spoil_step(), 6);
  EXPECT_EQ(guide.needed_steps(), Steps{4});
  EXPECT_EQ(guide.waiting_step(0), -1);
  EXPECT_FALSE(guide.Next()) << "no step is guided after the unit";
  guide.Begin({}, 0);
  EXPECT_EQ(guide.spoil_step(), -1);
  EXPECT_TRUE(guide.needed_steps().empty());
}

// Each spoiling step is guided in the run after it, up to kMaxGuidedRuns of
// them; the next run takes a protected stretch from the step that spoiled
// it, and each stretch after from where the one before ended.
TEST(GuidedRunsTest, GuidedStepsThenProtectedStretches) {
  GuidedRuns runs(UnitMode::kOptimistic);
  EXPECT_EQ(runs.mode(), UnitMode::kOptimistic);
  EXPECT_TRUE(runs.steps().empty());
  Steps expected;
  for (std::int64_t step = 10; step < 10 + static_cast<std::int64_t>(kMaxGuidedRuns); ++step) {
    runs.AfterSpoiledRun(Met(step));
    expected.push_back(step);
    EXPECT_EQ(runs.steps(), expected);
    EXPECT_EQ(runs.protect_from(), 0);
  }
  runs.AfterSpoiledRun(Met(100));
  EXPECT_EQ(runs.protect_from(), 100);
  // The stretch met a failure at 120 (needed) and ended at 160; spoiled at
  // 170, after it.
  runs.AfterSpoiledRun(Met(170, {120}, 160));
  EXPECT_EQ(runs.protect_from(), 160);
  expected.insert(expected.end(), {100, 120, 170});
  EXPECT_EQ(runs.steps(), expected);
  EXPECT_EQ(runs.mode(), UnitMode::kOptimistic);
}

// A step not known takes a stretch from the first step; met again there, the
// work went another way, and what the runs before met guides no longer.
TEST(GuidedRunsTest, AStepNotKnownOrMetAgain) {
  GuidedRuns runs(UnitMode::kOptimistic);
  runs.AfterSpoiledRun(Met(7));
  runs.AfterSpoiledRun(Met(-1, {3}));
  EXPECT_EQ(runs.steps(), (Steps{7, 3}));
  EXPECT_EQ(runs.protect_from(), 1);
  runs.AfterSpoiledRun(Met(7));
  EXPECT_TRUE(runs.steps().empty());
  EXPECT_EQ(runs.protect_from(), 1);
  EXPECT_EQ(runs.mode(), UnitMode::kOptimistic);
}

TEST(GuidedRunsTest, AfterTooManyRunsAgainTheRunIsProtected) {
  GuidedRuns runs(UnitMode::kOptimistic);
  for (int i = 1; i <= kMaxRunsAgain; ++i) {
    runs.AfterSpoiledRun(Met(-1));
    ASSERT_EQ(runs.mode(), UnitMode::kOptimistic) << i;
  }
  runs.AfterSpoiledRun(Met(-1));
  EXPECT_EQ(runs.mode(), UnitMode::kProtected);
  EXPECT_TRUE(runs.steps().empty());
  EXPECT_EQ(runs.protect_from(), 0);
  // A protected run spoiled (its lock conflict, say) is run protected again.
  runs.AfterSpoiledRun(Met(5));
  EXPECT_EQ(runs.mode(), UnitMode::kProtected);
}

// After another session's lock the next run starts as the first did; the
// kept run takes a protected stretch from its first step, when optimistic.
TEST(GuidedRunsTest, ARestartIsAFirstRun) {
  for (const UnitMode first : {UnitMode::kOptimistic, UnitMode::kProtected}) {
    for (const bool kept : {false, true}) {
      GuidedRuns runs(first);
      runs.AfterSpoiledRun(Met(4));
      runs.Restart(kept);
      EXPECT_EQ(runs.mode(), first);
      EXPECT_TRUE(runs.steps().empty());
      EXPECT_EQ(runs.protect_from(), kept && first == UnitMode::kOptimistic ? 1 : 0);
    }
  }
}

}  // namespace
}  // namespace korrbuch::db::unit
