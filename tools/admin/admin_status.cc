// korrbuch-admin status: the queue, the last batches not booked, the service's lock.
#include "admin/admin.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>
#include "db/batch_attempts.h"
#include "db/connection.h"
#include "db/corrections.h"
#include "db/control_queue.h"
#include "db/explanations.h"
#include "db/schema_admin.h"
#include "db/schema_status.h"
#include "db/status_codes.h"
#include "db/unit/unit_of_work.h"
#include "frame/batch_why.h"
#include "frame/config_file.h"
#include "frame/preflight.h"
#include "frame/preview_report.h"
#include "frame/preview_run.h"
#include "frame/startup.h"
#include "util/identifier.h"
#include "util/log_file.h"
#include "util/net8_text.h"

namespace korrbuch::admin {

namespace {

// Whether a service holds the schema's instance lock (looked at, never
// taken); "unknown" when the lock cannot be looked at.
enum class ServiceLock { kUnknown, kFree, kHeld };

// A failed query becomes kUnknown instead of an error, so the rest of the status is still printed.
ServiceLock ServiceLockState(korrbuch::db::Connection& conn) {
  bool held = false;
  if (!conn.InstanceLockHeld(&held).ok()) return ServiceLock::kUnknown;
  return held ? ServiceLock::kHeld : ServiceLock::kFree;
}

// Chooses the units by size and drops seconds from one day upwards: 93784 gives "1d 02h 03m", 3725
// gives "1h 02m 05s" and 59 gives "0m 59s". Each smaller unit is the remainder within the next
// larger one.
std::string ShownAge(std::int64_t seconds) {
  char buf[64];
  if (seconds >= 86400) {
    std::snprintf(buf, sizeof buf, "%" PRId64 "d %02" PRId64 "h %02" PRId64 "m", seconds / 86400,
                  seconds / 3600 % 24, seconds / 60 % 60);
  } else if (seconds >= 3600) {
    std::snprintf(buf, sizeof buf, "%" PRId64 "h %02" PRId64 "m %02" PRId64 "s", seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%" PRId64 "m %02" PRId64 "s", seconds / 60, seconds % 60);
  }
  return buf;
}

// A batch closed as failed or put back, as status lists it.
struct Unbooked {
  std::string key;
  // False means that the batch was put back; both printers rely on there being just these two
  // outcomes.
  bool failed = false;
  std::string closed;  // "yyyymmddHH24MISS"; empty when not known
  frame::BatchReason reason;
};

// "yyyy-mm-dd HH:MI:SS", or `none` for an empty time.
std::string ShownTimeOr(std::string_view t, const char* none) {
  return t.empty() ? std::string(none) : ShownTime(t);
}

// Builds the object by hand and prints it as a single line. Every top-level key is written on each
// run, and a figure that is not known becomes null, so a reader can tell "unknown" from zero and
// need not test for absent keys.
void PrintStatusJson(const std::string& schema, const korrbuch::db::SessionPlace* place,
                     const korrbuch::db::SchemaStatus& st, const std::vector<Unbooked>& unbooked,
                     ServiceLock lock) {
  // Both the count and the time must be there before the oldest batch is shown; otherwise its two
  // fields are null. The age under "metrics" is 0 in that case, not null, so the two places differ
  // on purpose of form: one is a status field, the other a plain number.
  const bool open = st.open_batches > 0 && st.oldest_open.size() > 0;
  const auto number = [](std::int64_t n) { return std::to_string(n); };
  const std::string unknown = "null";
  std::string j = "{";
  // The value is inserted as it stands, so callers must pass finished JSON text: strings through
  // JsonString, numbers and null bare. A comma is due once j holds more than the opening brace.
  const auto field = [&j](const char* name, const std::string& value) {
    if (j.size() > 1) j += ',';
    j += JsonString(name);
    j += ':';
    j += value;
  };
  field("schema", JsonString(schema));
  if (place == nullptr) {
    field("server", unknown);
  } else {
    // An empty port gives null here; the text form reads the same case as a host that is a
    // directory.
    field("server", "{\"engine\":" + JsonString(place->engine) + ",\"host\":" +
                        JsonString(place->host) + ",\"port\":" +
                        (place->port.empty() ? unknown : JsonString(place->port)) +
                        ",\"read_write\":" + (place->read_write ? "true" : "false") +
                        ",\"in_recovery\":" + (place->in_recovery ? "true" : "false") + "}");
  }
  field("now", JsonString(ShownTime(st.now.view())));
  field("open_batches", number(st.open_batches));
  field("oldest_open_since", open ? JsonString(ShownTime(st.oldest_open.view())) : unknown);
  field("oldest_open_age_seconds", open ? number(st.oldest_open_age) : unknown);
  field("attempts_table", st.attempts_kept ? "true" : "false");
  // Without the attempts table these counts are null, since a 0 would claim that no batch was
  // closed.
  field("closed_last_hour", st.attempts_kept ? number(st.closed_last_hour) : unknown);
  field("closed_last_day", st.attempts_kept ? number(st.closed_last_day) : unknown);
  field("failed_batches", number(st.failed_batches));
  field("failed_error_number", number(korrbuch::db::kBatchFailedFnr));
  field("put_back_batches", number(st.put_back_batches));
  std::string list = "[";
  for (const Unbooked& u : unbooked) {
    // The same test as in field: a length above 1 means that an entry already follows the opening
    // bracket.
    if (list.size() > 1) list += ',';
    list += "{\"key\":" + JsonString(u.key) + ",\"outcome\":" +
            (u.failed ? "\"failed\"" : "\"put_back\"") + ",\"closed\":" +
            (u.closed.empty() ? unknown : JsonString(ShownTime(u.closed))) +
            ",\"reason\":" + ReasonJson(u.reason) + "}";
  }
  list += ']';
  field("last_failed_or_put_back", list);
  std::string errors = "{";
  for (const korrbuch::db::ErrorCount& c : st.errors_last_day) {
    if (errors.size() > 1) errors += ',';
    // JSON keys must be strings, so the error number is quoted while its row count stays a number:
    // 3 rows with error 1505 give "1505":3.
    errors += JsonString(number(c.ErrFnr));
    errors += ':';
    errors += number(c.rows);
  }
  errors += '}';
  field("errors_last_day", errors);
  field("backup_rows", number(st.backup_rows));
  field("backup_batches", number(st.backup_batches));
  // The figures the service also serves as metrics, under their names.
  field("metrics", "{\"korrbuch_queue_depth\":" + number(st.open_batches) +
                       ",\"korrbuch_oldest_open_batch_age_seconds\":" +
                       number(open ? st.oldest_open_age : 0) + "}");
  // Three states in one field: true for held, false for free, null when the lock could not be
  // looked at.
  field("service_lock", lock == ServiceLock::kHeld   ? "true"
                        : lock == ServiceLock::kFree ? "false"
                                                     : unknown);
  j += '}';
  std::printf("%s\n", j.c_str());
}

// The text form of the same data that PrintStatusJson takes. The two repeat their conditions for
// an open batch, a missing place and a missing attempts table, so a change to one of these belongs
// in both.
void PrintStatusLines(const std::string& schema, const korrbuch::db::SessionPlace* place,
                      const korrbuch::db::SchemaStatus& st, const std::vector<Unbooked>& unbooked,
                      ServiceLock lock) {
  std::printf("schema:              %s (database time %s)\n", schema.c_str(),
              ShownTime(st.now.view()).c_str());
  if (place == nullptr) {
    std::printf("server:              unknown\n");
  } else if (place->port.empty()) {
    std::printf("server:              %s directory %s\n", place->engine.c_str(),
                place->host.c_str());
  } else {
    std::printf("server:              %s at %s, %s\n", place->engine.c_str(),
                place->Shown().c_str(), place->Access().c_str());
  }
  std::printf("open batches:        %d\n", static_cast<int>(st.open_batches));
  // The same pair of conditions as `open` in the JSON form, used again for the metrics age at the
  // end.
  if (st.open_batches > 0 && st.oldest_open.size() > 0) {
    std::printf("oldest open batch:   %s old (since %s)\n", ShownAge(st.oldest_open_age).c_str(),
                ShownTime(st.oldest_open.view()).c_str());
  } else {
    std::printf("oldest open batch:   -\n");
  }
  if (st.attempts_kept) {
    std::printf("closed last hour:    %d\n", static_cast<int>(st.closed_last_hour));
    std::printf("closed last day:     %d\n", static_cast<int>(st.closed_last_day));
  } else {
    std::printf("closed last hour:    unknown (no table Kbr900Ver: run korrbuch-admin upgrade)\n");
    std::printf("closed last day:     unknown\n");
  }
  std::printf("closed as failed:    %d (corrections with error %d)\n",
              static_cast<int>(st.failed_batches), static_cast<int>(korrbuch::db::kBatchFailedFnr));
  std::printf("put back:            %d (closed, a correction not booked, the plan as before)\n",
              static_cast<int>(st.put_back_batches));
  // With nothing to list, the heading is left out too, whereas the JSON form prints an empty
  // array. Entries appear in the order of the vector, so "newest first" rests on the order that
  // ShowStatus received.
  if (!unbooked.empty()) {
    std::printf("last failed or put back (newest first, at most %zu; korrbuch-admin explain "
                "KEY tells why):\n",
                korrbuch::db::kStatusUnbookedListed);
    for (const Unbooked& u : unbooked) {
      std::printf("  %s  %s  closed %s  %s\n", u.key.c_str(),
                  u.failed ? "closed as failed" : "put back",
                  ShownTimeOr(u.closed, "(time not kept)").c_str(), ShownReason(u.reason).c_str());
    }
  }
  long total = 0;
  // Summed beforehand because the total is printed above its breakdown: 3 rows of one error and 2
  // of another give 5. The JSON form has the breakdown only.
  for (const korrbuch::db::ErrorCount& c : st.errors_last_day) total += c.rows;
  std::printf("error rows last day: %ld\n", total);
  for (const korrbuch::db::ErrorCount& c : st.errors_last_day) {
    std::printf("  error %-6d %d\n", static_cast<int>(c.ErrFnr), static_cast<int>(c.rows));
  }
  std::printf("backup rows:         %d (of %d batches)\n", static_cast<int>(st.backup_rows),
              static_cast<int>(st.backup_batches));
  std::printf("service lock:        %s\n", lock == ServiceLock::kHeld   ? "held"
                                            : lock == ServiceLock::kFree ? "free"
                                                                         : "unknown");
  // The figures the service also serves as metrics, under their names.
  std::printf("metrics:\n");
  std::printf("  korrbuch_queue_depth %d\n", static_cast<int>(st.open_batches));
  // With no open batch the age is 0, so the line still carries a number.
  std::printf("  korrbuch_oldest_open_batch_age_seconds %lld\n",
              static_cast<long long>(st.open_batches > 0 && st.oldest_open.size() > 0
                                         ? st.oldest_open_age
                                         : 0));
}

}  // namespace

// Reads the figures and the reasons before printing, so a failed read leaves standard output empty
// instead of half a report. The lock and the server's place are looked up last and may fail
// without failing the command.
int ShowStatus(const std::vector<std::string>& args_in) {
  std::vector<std::string> args = args_in;
  Target target;
  if (const int rc = TakeConfig(&args, &target); rc != kGoOn) return rc;
  std::vector<std::string> plain = args;
  // Taken out before TakeNet8Schema runs, so that the flag is not left among the plain arguments.
  const bool json = TakeFlag(&plain, "--json");
  if (!TakeNet8Schema(&plain, &target) || !plain.empty()) return Usage();
  const std::string& schema = target.values.schema;
  korrbuch::db::Connection conn;
  if (!ConnectTo(target, conn)) return kFailed;
  korrbuch::db::SchemaStatus st;
  korrbuch::db::Status s = korrbuch::db::ReadSchemaStatus(conn, &st);
  std::vector<Unbooked> unbooked;
  for (const korrbuch::db::UnbookedBatch& b : st.last_unbooked) {
    // Covers two failures: that of ReadSchemaStatus, before the first batch is looked at, and that
    // of the previous batch's reason. Stopping at once keeps s at the first error for the message
    // below.
    if (!s.ok()) break;
    Unbooked u;
    u.key = std::string(b.key.view());
    u.failed = b.failed;
    korrbuch::Text<15> closed;
    s = frame::ReadUnbookedReason(conn, b, &closed, &u.reason);
    // Copied into a string because `closed` ends with this pass of the loop, while the entry lives
    // on until it is printed.
    u.closed = std::string(closed.view());
    unbooked.push_back(std::move(u));
  }
  // One check for the summary and all the reasons; an entry added by a failing pass is dropped
  // here unprinted.
  if (!s.ok()) {
    std::fprintf(stderr, "korrbuch-admin: status of schema %s failed (status %ld): %s\n",
                 schema.c_str(), static_cast<long>(s.code()), conn.last_error().c_str());
    return kFailed;
  }
  const ServiceLock lock = ServiceLockState(conn);
  korrbuch::db::SessionPlace place;
  // When the place cannot be read, the printers get a null pointer and show the server as unknown.
  const bool placed = conn.Place(&place).ok();
  if (json) {
    PrintStatusJson(schema, placed ? &place : nullptr, st, unbooked, lock);
  } else {
    PrintStatusLines(schema, placed ? &place : nullptr, st, unbooked, lock);
  }
  // The exit code tells whether the status could be read, not whether the queue is healthy: failed
  // batches or a free lock still give kOk.
  return kOk;
}

}  // namespace korrbuch::admin
