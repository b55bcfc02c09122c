#include "frame/batch_booking.h"

#include <string>

#include "booking/correction_run.h"
#include "frame/batch_close.h"
#include "frame/failed_batch.h"
#include "util/log_file.h"

namespace korrbuch::frame {
namespace {

// Inside the batch's unit, before its run: the batch must still be open
// (another session may have closed it since the poll; one that is closing
// it is waited for). 1403 when it is not; a failure is logged.
db::Status ClaimBatch(db::Connection& db, const db::ParmKey& key) {
  const db::Status s = db::Bdk_LockSteuersatz(db, key);
  if (s.failed()) {
    util::Log_Printf("-Fehler: Main()->Bdk_LockSteuersatz() RC: %ld! ParmKey: %s.",
                     static_cast<long>(s.code()), key.c_str());
  }
  return s;
}

// The line that names a batch put back and its first correction not
// booked; the lines of the run before it name the slots, not the batch. An
// optimisation-proposal batch is put back by design and says nothing.
void LogPutBack(std::string_view key, const booking::RunResult& run) {
  if (run.all_booked || key.substr(0, 5) == "OPTVS") return;
  const std::string k(key);
  util::Log_Printf(
      "-Fehler: Main()->Einsatzplan_KorrekturZeitraum() Batch zurueckgesetzt, %ld Korrektur(en) "
      "nicht gebucht, erste: Korrektur %ld Fehler %ld! ParmKey: %s.",
      static_cast<long>(run.not_booked), static_cast<long>(run.first_not_booked_lfd),
      static_cast<long>(run.first_not_booked_fnr), k.c_str());
}

}  // namespace

BatchOutcome BookBatch(db::Connection& db, const util::ParmSatz& parm, const db::ParmKey& key,
                       const std::function<bool(long)>& pause, booking::RunResult* result,
                       db::UnitMode first_mode) {
  booking::PrepareRareStatements(db);
  booking::RunResult own_result;
  booking::RunResult* const run = result != nullptr ? result : &own_result;
  bool not_open = false;  // the last run's claim found the batch no longer open
  const BatchOutcome outcome = RunBatchInUnit(
      db, key.view(),
      [&] {
        db::Bdk_PrefetchClaim(db, key.view());
        const db::Status claim = ClaimBatch(db, key);
        not_open = claim.no_row();
        if (!claim.ok()) return false;
        booking::Einsatzplan_KorrekturZeitraum(db, parm, parm.ParmJbk, nullptr, run);
        if (db.lost()) return false;
        if (!CloseBatch(db, key.view())) return false;
        LogPutBack(key.view(), *run);
        EndRunAttempts(db, key.view());
        return true;
      },
      pause, LockRetry{}, first_mode);
  return outcome == BatchOutcome::kNotClosed && not_open ? BatchOutcome::kNotClaimed : outcome;
}

}  // namespace korrbuch::frame
