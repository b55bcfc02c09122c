// Recomputation of one staffing summary row from the assignments of its
// slot: counts, cost and indicator sums, open optimisation proposals and the
// staffing factor, then the write-back.
#ifndef KORRBUCH_SUMMARY_SUMMARY_UPDATE_H_
#define KORRBUCH_SUMMARY_SUMMARY_UPDATE_H_

#include "db/connection.h"
#include "db/staffing_summary.h"

namespace korrbuch::summary {

// Brings the summary row *bsm (as Bsm_PKeyRead filled it) back in line with
// the assignments of its slot and writes it. Returns 1 when the row was
// written, 0 otherwise (the reason is logged); *bsm keeps the recomputed
// values in both cases.
//
// When the counts cannot be read, nothing is written: the row keeps its
// stored figures rather than zeros, the failure is logged and the answer
// is 0. Slot variants 3 and 4 keep their factor and proposal counts.
[[nodiscard]] int Update_BsmSatz(db::Connection& db, db::BsmSatz* bsm);

// Sets BsmOva/BsmOve from the open optimisation proposals of the slot.
// Returns 1 on success; on failure logs, leaves both as they were and
// returns 0.
[[nodiscard]] int checkOptimierungsVorschlaege(db::Connection& db, db::BsmSatz* bsm);

// Sets BsmFkt, the staffing factor in percent: 0 on target, 0 to -99 below
// the target, -100 and lower below the minimum, 90 above the target and
// 190 above the maximum. An excess of less than one percent (only possible
// for a target or maximum of 100 and more) is no excess: less than 1 % above
// the maximum is judged as not above the maximum (90, or 0 when also less
// than 1 % above the target), less than 1 % above the target as on target.
// Figures outside the contract (a negative target, minimum or maximum, the
// largest int) give a factor all the same: the arithmetic is 64-bit and a
// divisor they bring to 0 or below counts as 1.
void BsmFkt_Berechnen(db::BsmSatz* bsm);

}  // namespace korrbuch::summary

#endif  // KORRBUCH_SUMMARY_SUMMARY_UPDATE_H_
