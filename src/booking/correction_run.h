// The correction-period run: books one batch of corrections whole.
//
// The run reads every correction of the batch, saves the assignment rows of
// the first correction's person and period, books each correction, and
// keeps the result when every correction was booked. Otherwise it puts the
// person's saved period back, brings the summary rows of the slots the
// corrections name (and of any other slot a booking of the run wrote) in
// line with it, clears the corrections and proposals of the named slots and
// writes the corrections back with their error numbers and indicators. In
// both cases it deletes the saved rows.
//
// The run commits nothing on its own: the caller holds it in a unit of work
// together with the close of the batch, so that a run cut off at any point
// leaves every table as it was before the batch.
#ifndef KORRBUCH_BOOKING_CORRECTION_RUN_H_
#define KORRBUCH_BOOKING_CORRECTION_RUN_H_

#include <string_view>

#include "db/connection.h"
#include "util/parm_satz.h"

namespace korrbuch::booking {

// Runs the batch `key` (the job key field of `parm`). Reports nothing back:
// what goes wrong is written to the log file and as error rows.
void Einsatzplan_KorrekturZeitraum(db::Connection& db, const util::ParmSatz& parm,
                                   std::string_view key);

}  // namespace korrbuch::booking

#endif  // KORRBUCH_BOOKING_CORRECTION_RUN_H_
