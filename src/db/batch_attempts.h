// Korrbuch's own record of the runs of each batch, table Kbr900Ver: how many
// times a run of the batch was begun, when the last one began and when the
// batch was closed. A batch whose runs keep ending the process before its
// close is begun again and again; the count tells such a batch apart, so
// that it can be closed as failed (its corrections marked with
// kBatchFailedFnr) instead of being taken for ever.
//
// A row lives from the first attempt of its batch; Ver_End stamps the close
// and keeps the row, so that the operator's status can count the batches
// closed since a point in time. Ver_KeyDel removes one batch's row,
// Ver_DelEndedBefore the rows of batches closed before a day.
//
// Every change follows the statement convention of the layer. A planning
// schema created before the table has none (korrbuch-admin upgrade adds it):
// every operation then fails with -942, which callers take as "no attempts
// kept" and go on.
#ifndef KORRBUCH_DB_BATCH_ATTEMPTS_H_
#define KORRBUCH_DB_BATCH_ATTEMPTS_H_

#include <cstdint>
#include <string_view>

#include "db/connection.h"
#include "db/status.h"
#include "util/text.h"

namespace korrbuch::db {

// Error number of the corrections of a batch closed as failed after
// repeated crashes of its runs (korrbuch's own number, in no group that the
// booking writes).
inline constexpr std::int32_t kBatchFailedFnr = 1990;

// One row of Kbr900Ver. Widths count the terminator.
struct VerSatz {
  Text<33> VerKey;          // batch key
  std::int32_t VerAnz = 0;  // attempts begun
  Text<15> VerDat;          // start of the last attempt, "yyyymmddHH24MISS"
  Text<15> VerEnd;          // close of the batch; empty while it is open
};

// The start of an attempt on a batch that has a row: one more attempt; on a
// batch closed before (and opened again) the count begins at 1 again.
inline constexpr ChangeStatement kVerUpd = {
    "savepoint Ver_Upd_Sp",
    "update Kbr900Ver  set VerAnz=case when VerEnd is null then VerAnz+1 else 1 end,"
    "VerDat=sysdate,VerEnd=NULL where VerKey=:b0",
    "rollback  to Ver_Upd_Sp",
};

// The first attempt on a batch.
inline constexpr ChangeStatement kVerInsert = {
    "savepoint Ver_Insert_Sp",
    "insert into Kbr900Ver (VerKey,VerAnz,VerDat,VerEnd) values (:b0,1,sysdate,NULL)",
    "rollback  to Ver_Insert_Sp",
    Deferral::kNever,
    OnDuplicate::kAnswer,
};

inline constexpr ChangeStatement kVerEnd = {
    "savepoint Ver_End_Sp",
    "update Kbr900Ver  set VerEnd=sysdate where VerKey=:b0",
    "rollback  to Ver_End_Sp",
};

inline constexpr std::string_view kVerPKeyRead =
    "select VerKey ,VerAnz ,TO_CHAR(VerDat,'yyyymmddHH24MISS') ,TO_CHAR(VerEnd,"
    "'yyyymmddHH24MISS')  from Kbr900Ver where VerKey=:b0";

inline constexpr ChangeStatement kVerKeyDel = {
    "savepoint Ver_KeyDel_Sp",
    "delete  from Kbr900Ver  where VerKey=:b0",
    "rollback  to Ver_KeyDel_Sp",
};

// Rows of batches closed before a day ("yyyymmdd"); open batches stay.
inline constexpr ChangeStatement kVerDelEndedBefore = {
    "savepoint Ver_DelEndedBefore_Sp",
    "delete  from Kbr900Ver  where VerEnd<TO_DATE(:b0,'yyyymmdd')",
    "rollback  to Ver_DelEndedBefore_Sp",
};

// Counts the start of an attempt on the batch (the row is made at the first
// one) and stamps its time. Two processes that make the row at once both
// count.
Status Ver_Begin(Connection& db, std::string_view key);

// Its two steps. Ver_Insert counts the first attempt (makes the row with
// VerAnz 1); -1 when the batch has its row already, which stays as it was.
// Ver_Upd counts one attempt more on the row there (a row stamped closed
// starts again at 1).
Status Ver_Insert(Connection& db, std::string_view key);
Status Ver_Upd(Connection& db, std::string_view key);

// Stamps the close of the batch; 1403 when the batch has no row.
Status Ver_End(Connection& db, std::string_view key);

// Reads the batch's row; 1403 when it has none. *satz is written only on 0.
Status Ver_PKeyRead(Connection& db, std::string_view key, VerSatz* satz);

// Deletes the batch's row. Nothing to delete is reported as 0.
Status Ver_KeyDel(Connection& db, std::string_view key);

// Deletes the rows of the batches closed before `day` ("yyyymmdd").
// Nothing to delete is reported as 0.
Status Ver_DelEndedBefore(Connection& db, std::string_view day);

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_BATCH_ATTEMPTS_H_
