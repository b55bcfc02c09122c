/*
 * Gathers the operator's figures for one planning schema through a series of read-only queries.
 * The queue is read first because it supplies the database's time, from which the hour and day
 * limits of the later queries are reckoned. Queries on Kbr900Ver treat an unknown table as an
 * older schema and carry on with less detail, while other failures there end the reading.
 */
#include "db/schema_status.h"

#include <algorithm>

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
    // Both times come from the same statement, so the database's clock alone decides: 12:00:00
    // against 11:58:30 gives 90. A BdkDat ahead of that clock gives 0 rather than a negative age.
    const std::int64_t age = util::Zeitstempel_Sekunden(out->now.view()) -
                             util::Zeitstempel_Sekunden(out->oldest_open.view());
    out->oldest_open_age = age > 0 ? age : 0;
  }
  return s;
}

namespace {

// The closed batches that were not booked: counts the put-back ones and
// keeps the newest kStatusUnbookedListed.
Status ReadUnbooked(Connection& db, SchemaStatus* out) {
  std::vector<UnbookedBatch> all;
  // The second pass runs only when the first fails because Kbr900Ver is unknown; its rows leave
  // closed empty and attempts at 0.
  for (const bool with_ver : {true, false}) {
    all.clear();
    Cursor c;
    Status s = with_ver ? db.Open(c, kStatusUnbooked, {kBatchFailedFnr, kBatchFailedFnr,
                                                       std::int32_t{0}})
                        : db.Open(c, kStatusUnbookedWithoutVer,
                                  {kBatchFailedFnr, kBatchFailedFnr, std::int32_t{0}});
    while (s.ok()) {
      UnbookedBatch b;
      std::int32_t failed = 0;
      s = with_ver ? c.Fetch({Out::Str(b.key), Out::Int(failed), Out::Str(b.closed),
                              Out::Int(b.attempts), Out::Str(b.entered)})
                   : c.Fetch({Out::Str(b.key), Out::Int(failed), Out::Str(b.entered)});
      if (!s.ok()) break;
      b.failed = failed != 0;
      all.push_back(b);
    }
    // The status of Close is dropped so that s still tells how the fetching ended, which the next
    // two tests need.
    c.Close().Ignore();
    if (with_ver && s.code() == code::kUnknownTable) continue;  // a schema without Kbr900Ver
    // Running out of rows is the normal end of the loop; any other status is a real failure.
    if (!s.no_row()) return s;
    break;
  }
  // Counted before the list is cut: with 14 batches, 12 of them put back, the count is 12 although
  // only 10 are listed.
  for (const UnbookedBatch& b : all) {
    if (!b.failed) ++out->put_back_batches;
  }
  // Newest first: a close kept comes before none; then by BdkDat, then key.
  std::sort(all.begin(), all.end(), [](const UnbookedBatch& a, const UnbookedBatch& b) {
    // The stamps are fixed-width digits from year to second, so comparing text compares times, and
    // an empty one sorts last. The key makes the order of equal times repeatable.
    if (a.closed.view() != b.closed.view()) return a.closed.view() > b.closed.view();
    if (a.entered.view() != b.entered.view()) return a.entered.view() > b.entered.view();
    return a.key.view() < b.key.view();
  });
  if (all.size() > kStatusUnbookedListed) all.resize(kStatusUnbookedListed);
  out->last_unbooked = std::move(all);
  return Status();
}

}  // namespace

Status ReadLastErrorTime(Connection& db, std::string_view key, std::int32_t fnr, Text<15>* out) {
  Text<15> t;
  const Status s = db.QueryOne(kStatusErrJbkLast, {key, fnr}, {Out::Str(t)});
  // max() over no rows still returns a row, so a batch without such errors gives ok and an empty
  // text; on failure *out is left alone.
  if (s.ok()) *out = t;
  return s;
}

Status ReadSchemaStatus(Connection& db, SchemaStatus* out) {
  *out = SchemaStatus{};
  Status s = ReadQueueStatus(db, out);
  if (!s.ok()) return s;
  const std::int64_t now = util::Zeitstempel_Sekunden(out->now.view());
  // Subtracting in seconds carries over midnight and month ends, which arithmetic on the digits of
  // the stamp would not.
  const Text<15> hour_ago = util::Sekunden_Zeitstempel(now - 3600);
  const Text<15> day_ago = util::Sekunden_Zeitstempel(now - 86400);

  s = db.QueryOne(kStatusFailed, {kBatchFailedFnr}, {Out::Int(out->failed_batches)});
  if (!s.ok()) return s;

  s = ReadUnbooked(db, out);
  if (!s.ok()) return s;

  s = db.QueryOne(kStatusClosedSince, {hour_ago}, {Out::Int(out->closed_last_hour)});
  // This query also shows whether Kbr900Ver exists. If it does not, both counts stay 0,
  // attempts_kept stays false and the remaining figures are still read.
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
