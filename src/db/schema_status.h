// What the operator's status shows of one planning schema: the queue of
// open batches, the batches closed lately and those closed as failed, the
// error rows of the last day, and the backup rows left behind by runs that
// did not end. Read-only; every figure comes from the database, and times
// are reckoned from the database's own clock (sysdate).
#ifndef KORRBUCH_DB_SCHEMA_STATUS_H_
#define KORRBUCH_DB_SCHEMA_STATUS_H_

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/status.h"
#include "util/text.h"

namespace korrbuch::db {

// Now, by the database's clock; the open control records with the oldest
// BdkDat among them (the queue poll's index serves it).
inline constexpr std::string_view kStatusQueue =
    "select TO_CHAR(sysdate,'yyyymmddHH24MISS') ,count(*) ,TO_CHAR(min(BdkDat),"
    "'yyyymmddHH24MISS')  from Rzb735Bdk where (BdkLfd=999 and BdkSta=0)";

// Batches with rows marked with the error number of a batch closed as
// failed (:b0).
inline constexpr std::string_view kStatusFailed =
    "select count(distinct BdkKey)  from Rzb735Bdk where BdkFnr=:b0";

// Closed batches that were not booked, each once: closed as failed (a
// correction marked with :b0 = kBatchFailedFnr) or put back (a correction
// written back with kind :b2 = 0), whether failed (:b1 = kBatchFailedFnr),
// the close and the attempts kept in Kbr900Ver, the control record's
// BdkDat. It reads the correction table whole, as kStatusFailed does.
inline constexpr std::string_view kStatusUnbooked =
    "select s.BdkKey ,max(case when c.BdkFnr=:b0 then 1 else 0 end) ,TO_CHAR(max(v.VerEnd),"
    "'yyyymmddHH24MISS') ,max(v.VerAnz) ,TO_CHAR(s.BdkDat,'yyyymmddHH24MISS')  from Rzb735Bdk s "
    "join Rzb735Bdk c on (c.BdkKey=s.BdkKey and c.BdkLfd<999) left join Kbr900Ver v on "
    "v.VerKey=s.BdkKey where ((s.BdkLfd=999 and s.BdkSta=1) and (c.BdkFnr=:b1 or c.BdkSta=:b2)) "
    "group by s.BdkKey ,s.BdkDat";

// The same on a schema without Kbr900Ver (no close, no attempts).
inline constexpr std::string_view kStatusUnbookedWithoutVer =
    "select s.BdkKey ,max(case when c.BdkFnr=:b0 then 1 else 0 end) ,TO_CHAR(s.BdkDat,"
    "'yyyymmddHH24MISS')  from Rzb735Bdk s join Rzb735Bdk c on (c.BdkKey=s.BdkKey and "
    "c.BdkLfd<999) where ((s.BdkLfd=999 and s.BdkSta=1) and (c.BdkFnr=:b1 or c.BdkSta=:b2)) "
    "group by s.BdkKey ,s.BdkDat";

// The time of the last error row of a batch (:b0) with an error number
// (:b1): when a batch closed as failed was closed, once Kbr900Ver no longer
// has its row.
inline constexpr std::string_view kStatusErrJbkLast =
    "select TO_CHAR(max(ErrDat),'yyyymmddHH24MISS')  from Rzb746Err where (ErrJbk=:b0 and "
    "ErrFnr=:b1)";

// Batches closed since a time stamp (:b0, "yyyymmddHH24MISS").
inline constexpr std::string_view kStatusClosedSince =
    "select count(*)  from Kbr900Ver where VerEnd>=TO_DATE(:b0,'yyyymmddHH24MISS')";

// Error rows written since a time stamp, by error number.
inline constexpr std::string_view kStatusErrorsSince =
    "select ErrFnr ,count(*)  from Rzb746Err where ErrDat>=TO_DATE(:b0,'yyyymmddHH24MISS') "
    "group by ErrFnr order by ErrFnr";

// Rows in the backup table, and the batches they belong to.
inline constexpr std::string_view kStatusBackup =
    "select count(*) ,count(distinct BdtKey)  from Rzb730Bdt";

struct ErrorCount {
  std::int32_t ErrFnr = 0;  // 0 for rows without an error number
  std::int32_t rows = 0;
};

// The queue of open batches, by the database's clock.
struct QueueStatus {
  Text<15> now;                     // the database's sysdate, "yyyymmddHH24MISS"
  std::int32_t open_batches = 0;    // open control records
  Text<15> oldest_open;             // BdkDat of the oldest one; empty when none
  std::int64_t oldest_open_age = 0;  // seconds from it to now (0 when none)
};

// Reads the queue of the connection's planning schema (one statement,
// kStatusQueue).
Status ReadQueueStatus(Connection& db, QueueStatus* out);

// A closed batch that was not booked.
struct UnbookedBatch {
  Text<33> key;
  bool failed = false;      // closed as failed (kBatchFailedFnr); else put back
  Text<15> closed;          // VerEnd, "yyyymmddHH24MISS"; empty when not kept
  std::int32_t attempts = 0;  // VerAnz; 0 when not kept
  Text<15> entered;         // the control record's BdkDat
};

// How many of the closed batches that were not booked status lists.
inline constexpr std::size_t kStatusUnbookedListed = 10;

struct SchemaStatus : QueueStatus {
  // Batches closed in the last hour and day, counted from korrbuch's record
  // of batch runs (Kbr900Ver); attempts_kept false when the schema has no
  // such table (created before it), and the two counts are then unknown.
  bool attempts_kept = false;
  std::int32_t closed_last_hour = 0;
  std::int32_t closed_last_day = 0;
  std::int32_t failed_batches = 0;  // batches marked with kBatchFailedFnr
  // Closed batches put back (their corrections written back with kind 0,
  // none marked as failed), and the last kStatusUnbookedListed batches
  // closed as failed or put back, the newest first: by their close in
  // Kbr900Ver, then (closes no longer kept) by BdkDat.
  std::int32_t put_back_batches = 0;
  std::vector<UnbookedBatch> last_unbooked;
  std::vector<ErrorCount> errors_last_day;
  std::int32_t backup_rows = 0;
  std::int32_t backup_batches = 0;
};

// Reads the status of the connection's planning schema. A schema without
// Kbr900Ver is no failure (attempts_kept false). Any other failing query
// returns its status; *out is then incomplete.
Status ReadSchemaStatus(Connection& db, SchemaStatus* out);

// The time of the last error row of batch `key` with error number `fnr`;
// empty when there is none.
Status ReadLastErrorTime(Connection& db, std::string_view key, std::int32_t fnr, Text<15>* out);

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_SCHEMA_STATUS_H_
