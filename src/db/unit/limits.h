// Every limit of the protocol of units of work, in one place
// (docs/units-of-work.md explains each).
#ifndef KORRBUCH_DB_UNIT_LIMITS_H_
#define KORRBUCH_DB_UNIT_LIMITS_H_

#include <cstddef>

namespace korrbuch::db::unit {

// PostgreSQL keeps this many subtransactions that write per session before
// every other session's snapshot has to look them up; the limits below keep
// a run of a batch well under it.
inline constexpr int kServerSubtransactionCache = 64;

// Writes of the guided steps of a protected stretch (a change that changed
// rows, or a savepoint set in the engine, counts one); the steps after that
// are taken optimistically again.
inline constexpr int kStretchWrites = 48;

// Runs again of one piece of work, each guided by the steps that spoiled the
// runs before it, before the runs again take protected stretches.
inline constexpr std::size_t kMaxGuidedRuns = 48;

// Runs again of one piece of work, all told, before it runs protected whole:
// only work that keeps going another way (other sessions changing what it
// reads at every run) gets there.
inline constexpr int kMaxRunsAgain = 200;

static_assert(kStretchWrites < kServerSubtransactionCache);
static_assert(kMaxGuidedRuns < static_cast<std::size_t>(kServerSubtransactionCache));

// A run that met another session's lock is rolled back and run again after
// a pause: the first pause, doubled after each further conflict up to the
// longest; the run that meets the last conflict let pass is kept as it is.
// (The batch's defaults, frame::LockRetry.)
inline constexpr long kFirstLockPauseMs = 200;
inline constexpr long kMaxLockPauseMs = 10000;
inline constexpr int kMaxLockConflicts = 10;

}  // namespace korrbuch::db::unit

#endif  // KORRBUCH_DB_UNIT_LIMITS_H_
