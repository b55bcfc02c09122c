// One batch booked as the service books it: claimed, run and closed in one
// unit of work.
#ifndef KORRBUCH_FRAME_BATCH_BOOKING_H_
#define KORRBUCH_FRAME_BATCH_BOOKING_H_

#include <functional>
#include <string_view>

#include "booking/correction_run.h"
#include "db/connection.h"
#include "db/control_queue.h"
#include "frame/batch_unit.h"
#include "util/parm_satz.h"

namespace korrbuch::frame {

// Books the batch `key` (the key the poll found; `parm.ParmJbk` holds it
// too) in one unit of work (RunBatchInUnit, which `pause` serves): the batch
// is claimed first, so that one closed since the poll is left alone; its
// corrections are booked; it is closed (an optimisation-proposal batch is
// deleted) and its run count ends. A batch that is no longer open is left
// alone (kNotClaimed, nothing logged). A run cut off by a lost connection
// and a close that fails (logged) leave the unit rolled back and the batch
// as it was (kNotClosed); the poll takes it again.
// `result`, when given, receives what the batch's last run did. The service
// books in optimistic units; `first_mode` kProtected gives the plain path
// (every step protected) that the optimistic runs are checked against.
BatchOutcome BookBatch(db::Connection& db, const util::ParmSatz& parm, const db::ParmKey& key,
                       const std::function<bool(long)>& pause,
                       booking::RunResult* result = nullptr,
                       db::UnitMode first_mode = db::UnitMode::kOptimistic);

}  // namespace korrbuch::frame

#endif  // KORRBUCH_FRAME_BATCH_BOOKING_H_
