// The close of a batch after its run, as the batch booking
// (frame/batch_booking.h), a batch closed as failed (frame/failed_batch.h)
// and a preview that booked its batch (frame/preview.h) close it.
#ifndef KORRBUCH_FRAME_BATCH_CLOSE_H_
#define KORRBUCH_FRAME_BATCH_CLOSE_H_

#include <string_view>

#include "db/connection.h"

namespace korrbuch::frame {

// Closes the batch after its run, or deletes an optimisation-proposal
// batch ("OPTVS" keys), inside the caller's unit of work. False when that
// failed (logged as "-Fehler: Main()->Bdk_UpdSteuersatz() RC: %ld! ParmKey:
// %s." or "...->Bdk_KeyDelAll()..."): the batch must then stay open. A
// proposal batch with no row left to delete counts as gone (logged all the
// same).
bool CloseBatch(db::Connection& db, std::string_view key);

}  // namespace korrbuch::frame

#endif  // KORRBUCH_FRAME_BATCH_CLOSE_H_
