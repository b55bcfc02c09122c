#include "frame/failed_batch.h"

#include "db/batch_attempts.h"
#include "db/corrections.h"
#include "db/status_codes.h"
#include "db/unit/unit_of_work.h"
#include "errors/error_rows.h"
#include "frame/batch_close.h"
#include "util/log_file.h"

namespace korrbuch::frame {

Attempt RunAttempts::Begin(db::Connection& db, std::string_view key, std::int32_t* attempts) {
  if (counted_ == key) return Attempt::kRun;  // this process's own repeat of the run
  // A batch's first run, the rule, makes its row: one statement. A row
  // there already tells of runs before this one, which may have been the
  // last the batch gets.
  db::Status s = db::Ver_Insert(db, key);
  if (s.code() == db::code::kUniqueViolated) {
    db::VerSatz ver;
    if (db::Ver_PKeyRead(db, key, &ver).ok() && ver.VerEnd.empty() &&
        ver.VerAnz >= kMaxRunAttempts) {
      *attempts = ver.VerAnz;
      return Attempt::kExhausted;
    }
    s = db::Ver_Upd(db, key);
  }
  if (s.code() == db::code::kUnknownTable) return Attempt::kRun;  // a schema without the table
  if (!s.ok()) {
    const std::string k(key);
    util::Log_Printf("-Fehler: Main()->Ver_Begin() RC: %ld! ParmKey: %s.",
                     static_cast<long>(s.code()), k.c_str());
    return Attempt::kNotCounted;
  }
  counted_ = std::string(key);
  return Attempt::kRun;
}

void EndRunAttempts(db::Connection& db, std::string_view key) {
  db::Ver_End(db, key).Ignore();  // no row or no table: nothing was counted
}

void ClearRunAttempts(db::Connection& db, std::string_view key) {
  db::Ver_KeyDel(db, key).Ignore();  // no table: nothing was counted
}

bool CloseAsFailed(db::Connection& db, const util::ParmSatz& parm, std::string_view key,
                   std::int32_t attempts) {
  const std::string k(key);
  db::UnitOfWork unit(db);
  if (!unit.begin_status().ok()) {
    util::Log_Printf("-Fehler: Main()->BeginUnit() RC: %ld! ParmKey: %s.",
                     static_cast<long>(unit.begin_status().code()), k.c_str());
    return false;
  }
  db::Status s = db::Bdk_KeyFnrUpd(db, key, db::kBatchFailedFnr);
  if (s.failed()) {
    util::Log_Printf("-Fehler: Main()->Bdk_KeyFnrUpd() RC: %ld! ParmKey: %s.",
                     static_cast<long>(s.code()), k.c_str());
    return false;
  }
  util::ParmSatz job = parm;
  job.ParmJbk = key;
  errors::ErrSatz err;
  errors::Err_Init("", err, job, errors::kErrKngKorrektur);
  errors::Err_Write(db, db::kBatchFailedFnr, err);
  if (!CloseBatch(db, key)) return false;
  EndRunAttempts(db, key);
  s = unit.Commit();
  if (!s.ok()) {
    util::Log_Printf("-Fehler: Main()->Commit() RC: %ld! ParmKey: %s.",
                     static_cast<long>(s.code()), k.c_str());
    return false;
  }
  util::Log_Printf(
      "-Fehler: Main()->Einsatzplan_KorrekturZeitraum() %ld Laeufe abgebrochen, Batch als "
      "fehlerhaft geschlossen (Fehler %ld)! ParmKey: %s.",
      static_cast<long>(attempts), static_cast<long>(db::kBatchFailedFnr), k.c_str());
  return true;
}

}  // namespace korrbuch::frame
