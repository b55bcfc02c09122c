// Booking errors for the planners: the error context of the correction in
// hand (ErrSatz) and the rows of the error table Rzb746Err.
//
// Err_Init prepares the context before each correction; Err_Write fills in
// the location of one error from its source record, counts the running
// number and inserts the row. Which record an error number comes with is
// fixed by its hundreds:
//   11xx  requirement definition  BssSatz
//   14xx  person-day record       PnrSatz
//   15xx  assignment              BdpSatz
//   16xx  staffing summary row    BsmSatz
// A record that does not belong to the hundreds of the number (or none) is
// not read: the row then carries only the job fields, plan, kind, running
// number and error number.
#ifndef KORRBUCH_ERRORS_ERROR_ROWS_H_
#define KORRBUCH_ERRORS_ERROR_ROWS_H_

#include <cstdint>
#include <map>
#include <string_view>

#include "db/assignments.h"
#include "db/connection.h"
#include "db/requirements.h"
#include "db/staffing_summary.h"
#include "db/status.h"
#include "db/working_time.h"
#include "util/parm_satz.h"
#include "util/text.h"

namespace korrbuch::errors {

// The error context: one instance for the whole process.
struct ErrSatz {
  Text<6> ErrPlg;           // plan key of the correction
  Text<6> ErrKng;           // kind of run: "PLANG", "PLANO", "PLANK", "PLANU"
  std::int32_t ErrLfn = 0;  // running number within the correction, 1 to 9999
  Text<9> ErrPnr;           // personnel number; empty (NULL) without a person
  Text<6> ErrEso;           // unit code, first part
  Text<6> ErrEsa;           // unit code, second part
  Text<6> ErrKnz;           // requirement code or working-time model
  Text<9> ErrBdt;           // day "yyyymmdd"; empty (NULL) without a day
  std::int32_t ErrZtv = 0;  // time from, minutes since midnight
  std::int32_t ErrZtb = 0;  // time to
  std::int32_t ErrFnr = 0;  // error number
  Text<51> ErrErf;          // user name of the job
  Text<15> ErrJbd;          // job date
  Text<33> ErrJbk;          // job key: the key of the batch being run
};

// The kind of run of the correction-period run ("PLANK").
inline constexpr int kErrKngKorrektur = 3;

// ErrDat is the database's current time.
inline constexpr db::ChangeStatement kErrInsert = {
    "savepoint Err_Insert_Sp",
    "insert into Rzb746Err (ErrPlg,ErrKng,ErrDat,ErrLfn,ErrPnr,ErrEso,ErrEsa,ErrKnz,ErrBdt,ErrZtv,"
    "ErrZtb,ErrFnr,ErrErf,ErrJbd,ErrJbk) values (:b0,:b1,sysdate,:b2,:b3,:b4,:b5,:b6,"
    "TO_DATE(:b7,'yyyymmdd'),:b8,:b9,:b10,:b11,:b12,:b13)",
    "rollback  to Err_Insert_Sp",
};

// Clears the whole context (the running number starts again), then sets
// the plan key, the job fields from `parm` and the kind text of `kind`
// (1 "PLANG", 2 "PLANO", 3 "PLANK", 4 "PLANU"; any other kind: empty).
void Err_Init(std::string_view plg, ErrSatz& err, const util::ParmSatz& parm, int kind);

// Writes one error row: the location fields from the record when it belongs
// to the hundreds of `fnr`, the next running number, `fnr`. A failed insert
// is logged ("-Fehler: Err_Write->Err_Insert() RC: %ld!") and otherwise
// ignored; the running number counts it all the same. Afterwards the
// location fields and the error number are empty and 0 again, and a running
// number of 9999 starts again at 0.
void Err_Write(db::Connection& db, const db::BssSatz* bss, std::int32_t fnr, ErrSatz& err);
void Err_Write(db::Connection& db, const db::PnrSatz* pnr, std::int32_t fnr, ErrSatz& err);
void Err_Write(db::Connection& db, const db::BdpSatz* bdp, std::int32_t fnr, ErrSatz& err);
void Err_Write(db::Connection& db, const db::BsmSatz* bsm, std::int32_t fnr, ErrSatz& err);
// The running number of the row Err_Write wrote last (it has started again
// at 0 after the 9999th).
inline std::int32_t Err_LastLfn(const ErrSatz& err) { return err.ErrLfn == 0 ? 9999 : err.ErrLfn; }

// An error without a source record.
void Err_Write(db::Connection& db, std::int32_t fnr, ErrSatz& err);

// The error rows Err_Write inserted in this process so far, by error
// number; also rows of work rolled back afterwards (callers take the
// difference around work they know was committed).
const std::map<std::int32_t, std::int64_t>& Err_RowsInserted();

// Inserts the context as one row of Rzb746Err (statement convention,
// "savepoint Err_Insert_Sp"). Empty texts are stored as NULL.
db::Status Err_Insert(db::Connection& db, const ErrSatz& err);

}  // namespace korrbuch::errors

#endif  // KORRBUCH_ERRORS_ERROR_ROWS_H_
