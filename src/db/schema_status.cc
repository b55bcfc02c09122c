#include "db/schema_status.h"

#include "db/batch_attempts.h"
#include "db/status_codes.h"
#include "util/time_text.h"

namespace korrbuch::db {

Status ReadQueueStatus(Connection& db, QueueStatus* out) {
  *out = QueueStatus{};
  const Status s = db.QueryOne(kStatusQueue, {},
                               {Out::Str(out->now, Ind::kNone), Out::Int(out->open_batches),
                                Out::Str(out->oldest_open)});
  if (!s.ok()) return s;
  if (out->oldest_open.size() > 0) {
    const std::int64_t age = util::Zeitstempel_Sekunden(out->now.view()) -
                             util::Zeitstempel_Sekunden(out->oldest_open.view());
    out->oldest_open_age = age > 0 ? age : 0;
  }
  return s;
}

Status ReadSchemaStatus(Connection& db, SchemaStatus* out) {
  *out = SchemaStatus{};
  Status s = ReadQueueStatus(db, out);
  if (!s.ok()) return s;
  const std::int64_t now = util::Zeitstempel_Sekunden(out->now.view());
  const Text<15> hour_ago = util::Sekunden_Zeitstempel(now - 3600);
  const Text<15> day_ago = util::Sekunden_Zeitstempel(now - 86400);

  s = db.QueryOne(kStatusFailed, {kBatchFailedFnr}, {Out::Int(out->failed_batches)});
  if (!s.ok()) return s;

  s = db.QueryOne(kStatusClosedSince, {hour_ago}, {Out::Int(out->closed_last_hour)});
  if (s.code() != code::kUnknownTable) {
    if (!s.ok()) return s;
    s = db.QueryOne(kStatusClosedSince, {day_ago}, {Out::Int(out->closed_last_day)});
    if (!s.ok()) return s;
    out->attempts_kept = true;
  }

  Cursor errors;
  s = db.Open(errors, kStatusErrorsSince, {day_ago});
  for (;;) {
    ErrorCount c;
    s = errors.Fetch({Out::Int(c.ErrFnr), Out::Int(c.rows)});
    if (!s.ok()) break;
    out->errors_last_day.push_back(c);
  }
  errors.Close().Ignore();
  if (!s.no_row()) return s;

  return db.QueryOne(kStatusBackup, {}, {Out::Int(out->backup_rows), Out::Int(out->backup_batches)});
}

}  // namespace korrbuch::db
