// What the operator's status shows of one planning schema: the queue of
// open batches, the batches closed lately and those closed as failed, the
// error rows of the last day, and the backup rows left behind by runs that
// did not end. Read-only; every figure comes from the database, and times
// are reckoned from the database's own clock (sysdate).
#ifndef KORRBUCH_DB_SCHEMA_STATUS_H_
#define KORRBUCH_DB_SCHEMA_STATUS_H_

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

struct SchemaStatus : QueueStatus {
  // Batches closed in the last hour and day, counted from korrbuch's record
  // of batch runs (Kbr900Ver); attempts_kept false when the schema has no
  // such table (created before it), and the two counts are then unknown.
  bool attempts_kept = false;
  std::int32_t closed_last_hour = 0;
  std::int32_t closed_last_day = 0;
  std::int32_t failed_batches = 0;  // batches marked with kBatchFailedFnr
  std::vector<ErrorCount> errors_last_day;
  std::int32_t backup_rows = 0;
  std::int32_t backup_batches = 0;
};

// Reads the status of the connection's planning schema. A schema without
// Kbr900Ver is no failure (attempts_kept false). Any other failing query
// returns its status; *out is then incomplete.
Status ReadSchemaStatus(Connection& db, SchemaStatus* out);

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_SCHEMA_STATUS_H_
