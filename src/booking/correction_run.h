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

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "booking/assignment_checks.h"
#include "booking/assignment_record.h"
#include "booking/booking_context.h"
#include "booking/correction_dispatch.h"
#include "db/connection.h"
#include "db/corrections.h"
#include "db/explanations.h"
#include "util/parm_satz.h"

namespace korrbuch::booking {

// What a run did, for a preview of the batch: filled when the caller asks
// for it.
struct LaufBericht {
  // Called before and after the booking of each correction (may be empty).
  std::function<void(const db::BdkSatz&)> vor_korrektur;
  std::function<void(const db::BdkSatz&)> nach_korrektur;

  // The corrections as the booking left them (error number, indicators;
  // the kind as read), and the booking's answer for each (1 booked).
  std::vector<db::BdkSatz> korrekturen;
  std::vector<int> antworten;
  bool alle_gebucht = true;
  // The summary slots the run concerned: those the corrections name and
  // those a booking wrote, each once.
  std::vector<SlotKey> slots;
  // The explanations of the run (numbered as the booking numbers them).
  std::vector<db::ErlSatz> erklaerungen;
};

// Every error number a run itself writes into a correction or an error row:
// 0 (none), 1401 (no summary row of the slot), 1411 (no working time), the
// checks' 1501 to 1541, the delete booking's 1588 and 1589. A correction the
// run does not book (a kind it does not know, a proposal row) keeps the
// number its writer gave it, which can be any.
inline constexpr std::array<std::int32_t, 10> kErrorNumbers = {
    0,
    kFnrKeinBedarf,
    kFnrNoWorkingTime,
    kFnrTeilAbdeckung,
    kFnrQualifikation,
    kFnrArbeitszeit,
    kFnrRuhezeit,
    kFnrUeberschneidung,
    kFnrUrsprungLoeschen,
    kFnrLoeschenFehler,
};

// What a run did, for the service's figures.
struct RunResult {
  bool all_booked = true;          // every correction booked (none read counts as booked)
  std::vector<std::int32_t> fnr;   // the error number the run left in each correction read
  std::map<std::int32_t, std::int64_t> error_rows;  // error rows the run wrote, by number
  // Of a run that did not book every correction: how many it did not book,
  // and the first of them (its BdkLfd and error number).
  std::int32_t not_booked = 0;
  std::int32_t first_not_booked_lfd = 0;
  std::int32_t first_not_booked_fnr = 0;
};

// Prepares the statements a run meets only now and then (an explanation
// insert of a size not met before, a step undone), once per session and
// outside a unit of work, so that no batch of a long-running service
// prepares a statement (Connection::PrepareAhead). Call it before the
// batch's unit begins.
void PrepareRareStatements(db::Connection& db);

// Runs the batch `key` (the job key field of `parm`). What goes wrong is
// written to the log file and as error rows. The explanations of the run
// are written to Kbr901Erl when the schema has the table; with `bericht`
// they are handed to it instead (and always made). `result`, when given,
// receives what the run did.
void Einsatzplan_KorrekturZeitraum(db::Connection& db, const util::ParmSatz& parm,
                                   std::string_view key, LaufBericht* bericht = nullptr,
                                   RunResult* result = nullptr);

}  // namespace korrbuch::booking

#endif  // KORRBUCH_BOOKING_CORRECTION_RUN_H_
