// The service's answer to a preview request: a batch whose control record
// a planners' tool set to db::kSteuersatzVorschau is run as a preview
// (frame/preview_run.h) and answered with its report in Kbr901Erl
// (frame/preview_report.h) and the control record in state
// db::kSteuersatzVorschauFertig.
#ifndef KORRBUCH_FRAME_PREVIEW_REQUEST_H_
#define KORRBUCH_FRAME_PREVIEW_REQUEST_H_

#include <cstdint>

#include "db/batch_attempts.h"
#include "db/connection.h"
#include "db/control_queue.h"
#include "frame/batch_unit.h"
#include "frame/failed_batch.h"
#include "util/parm_satz.h"

namespace korrbuch::frame {

// The status a preview request is answered with when its runs ended the
// process kMaxRunAttempts times: korrbuch's own number of a batch closed
// as failed after repeated crashes (never a status of the database layer).
inline constexpr std::int32_t kPreviewEndedProcessStatus = db::kBatchFailedFnr;

// The service's handling of a preview request: counts the run in
// `attempts` (frame/failed_batch.h), runs the preview (claimed), then in a
// second unit writes its entries (when the schema has Kbr901Erl), sets the
// control record to kSteuersatzVorschauFertig and removes the count, and
// logs one line. A preview that fails for any reason but a lost connection
// (what the batch holds, another session's lock) would fail again at every
// try and hold up the queue behind it: it is answered all the same, with a
// report of its failure (FehlgeschlageneVorschau) in place of what it
// found, and the one line is the failure's. So is a preview whose runs
// ended the process kMaxRunAttempts times (a crash in a rare path would
// otherwise end every process that takes it, and the batches behind it
// would wait for ever): it is not run again but answered with
// kPreviewEndedProcessStatus, and its line is "-Fehler: Main()->Vorschau()
// %ld Laeufe abgebrochen, Vorschau als fehlgeschlagen beantwortet (RC:
// 1990)! ParmKey: %s.".
//
// What is left in the database, by the outcome returned:
// - kCommitted: the answer written and the count removed; or the batch
//   stopped asking while its answer was being written: nothing written, the
//   count left;
// - kNotClaimed: the batch no longer asks; nothing written, nothing logged;
// - kNotBegun: the count, or the unit of the answer, could not be begun
//   (logged); nothing written;
// - kNotClosed, kCommitFailed: the connection lost or the answer not written
//   (logged); the answer's unit rolled back, the request stays and is taken
//   again.
BatchOutcome BookPreviewRequest(db::Connection& db, const util::ParmSatz& parm,
                                const db::ParmKey& key, RunAttempts& attempts);

}  // namespace korrbuch::frame

#endif  // KORRBUCH_FRAME_PREVIEW_REQUEST_H_
