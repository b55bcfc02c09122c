// The correction-period run: books one batch of corrections.
#ifndef KORRBUCH_BOOKING_CORRECTION_RUN_H_
#define KORRBUCH_BOOKING_CORRECTION_RUN_H_

#include <string_view>

#include "db/connection.h"
#include "util/parm_satz.h"

namespace korrbuch::booking {

// Runs the batch `key` (the job key field of `parm`). Reports nothing back:
// what goes wrong is written to the log file and as error rows.
//
// Booking is not built yet: the run leaves the batch's corrections as they
// are, and the polling loop closes the batch afterwards.
void Einsatzplan_KorrekturZeitraum(db::Connection& db, const util::ParmSatz& parm,
                                   std::string_view key);

}  // namespace korrbuch::booking

#endif  // KORRBUCH_BOOKING_CORRECTION_RUN_H_
