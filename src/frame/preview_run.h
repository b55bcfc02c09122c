// The run of a preview: the batch run exactly as the service books it (its
// corrections booked, put back when one fails, the batch closed), in a unit
// of work that is always rolled back, with reads before, between and after
// the bookings from which the report is made (frame/preview_report.h).
//
// korrbuch-admin preview runs it on request; the service runs it for a
// control record in state db::kSteuersatzVorschau (frame/preview_request.h).
#ifndef KORRBUCH_FRAME_PREVIEW_RUN_H_
#define KORRBUCH_FRAME_PREVIEW_RUN_H_

#include <string_view>

#include "db/connection.h"
#include "frame/preview_report.h"
#include "util/parm_satz.h"

namespace korrbuch::frame {

// Runs the preview of batch `key` with the job parameters `parm` (its
// ParmJbk is set to the key). `claim`: the batch must still ask for a
// preview (its control record in state kSteuersatzVorschau, locked for the
// run); 1403 when it does not.
//
// Like a batch's run it runs in an optimistic unit: a run spoiled for want
// of a savepoint is done again at once from nothing (db/unit/runs_again.h).
// Nothing it does stays: the unit is rolled back, and the log lines and
// trace lines of the run are dropped.
//
// Returns 0 with the report in `*out`; otherwise the status of what failed
// (the unit's begin, the claim, another session's lock, a lost connection, a
// read of the preview's own), and `*out` is the empty report of `key`
// (LeereVorschau): what the run found before it failed is not shown.
db::Status VorschauLaufen(db::Connection& db, const util::ParmSatz& parm, std::string_view key,
                          bool claim, Vorschau* out);

}  // namespace korrbuch::frame

#endif  // KORRBUCH_FRAME_PREVIEW_RUN_H_
