/*
 * Keeps running totals in memory under one mutex and writes them out as metric families in text
 * form. The Count and Set methods change a few numbers each, while Render holds the lock until its
 * text is complete, so the figures in one scrape belong together. Family writes the HELP and TYPE
 * lines and Sample the value lines below them, so a Family call has to come before its samples.
 * Totals start at zero with the process and are not stored anywhere.
 */
#include "frame/metrics.h"

#include <algorithm>
#include <charconv>
#include <system_error>

#include "booking/correction_run.h"
#include "db/batch_attempts.h"

namespace korrbuch::frame {
namespace {

// The version the build information names.
#ifdef KORRBUCH_VERSION
constexpr const char* kVersion = KORRBUCH_VERSION;
#else
constexpr const char* kVersion = "unknown";
#endif

void Family(std::string* out, const char* name, const char* type, const char* help) {
  *out += "# HELP ";
  *out += name;
  *out += ' ';
  *out += help;
  *out += "\n# TYPE ";
  *out += name;
  *out += ' ';
  *out += type;
  *out += '\n';
}

// The shortest text that reads back as `v`.
std::string Number(double v) {
  // The shortest form of a double takes at most 24 characters, so the buffer has room to spare and
  // the NaN branch is a mere fallback.
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
  return ec == std::errc() ? std::string(buf, end) : std::string("NaN");
}

void Sample(std::string* out, const std::string& name_and_labels, std::int64_t v) {
  *out += name_and_labels + ' ' + std::to_string(v) + '\n';
}

// The type of the value picks the overload: an integer is printed exactly, a double through
// Number. A literal such as 1 needs a cast to std::int64_t, since an int converts equally well to
// both and the call would be ambiguous.
void Sample(std::string* out, const std::string& name_and_labels, double v) {
  *out += name_and_labels + ' ' + Number(v) + '\n';
}

// A family of one sample without labels.
template <typename V>
void Single(std::string* out, const char* name, const char* type, const char* help, V v) {
  Family(out, name, type, help);
  Sample(out, name, v);
}

// The samples of a count by error number: a label "error_number" each.
void ByNumber(std::string* out, const std::string& name, const ErrorNumberCounts& counts) {
  for (const auto& [fnr, n] : counts.labelled) {
    Sample(out, name + "{error_number=\"" + std::to_string(fnr) + "\"}", n);
  }
  // The series "other" appears once something has been counted there; until then it is left out.
  if (counts.other != 0) Sample(out, name + "{error_number=\"other\"}", counts.other);
}

}  // namespace

void Metrics::CountBatch(BatchResult result, double seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  switch (result) {
    case BatchResult::kBooked: ++booked_; break;
    case BatchResult::kPutBack: ++put_back_; break;
    case BatchResult::kFailed: ++failed_; break;
  }
  // Leaving here keeps failed batches out of the histogram, so run_count_ equals booked_ plus
  // put_back_ and not the sum of all three outcomes.
  if (result == BatchResult::kFailed) return;  // no run: nothing to time
  ++run_count_;
  run_seconds_ += seconds;
  // Each run goes into the first bucket whose bound is not below its time: 0.03 s raises the 0.05
  // bucket alone. A run of 45 s exceeds the last bound of 30 and raises none, so it shows up in
  // run_count_ and run_seconds_ alone.
  for (std::size_t i = 0; i < kBatchSecondsBuckets.size(); ++i) {
    if (seconds <= kBatchSecondsBuckets[i]) {
      ++buckets_[i];
      break;
    }
  }
}

void Metrics::CountLockRetry() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++lock_retries_;
}

bool IsLabelledErrorNumber(std::int32_t fnr) {
  // The number of a failed batch is tested apart from the list because the close of such a batch
  // writes it, not the booking.
  return fnr == db::kBatchFailedFnr ||
         std::find(booking::kErrorNumbers.begin(), booking::kErrorNumbers.end(), fnr) !=
             booking::kErrorNumbers.end();
}

void Metrics::CountCorrections(std::int32_t fnr, std::int64_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  corrections_.Add(fnr, n);
}

void Metrics::CountErrorRows(std::int32_t fnr, std::int64_t n) {
  std::lock_guard<std::mutex> lock(mutex_);
  error_rows_.Add(fnr, n);
}

void Metrics::SetQueue(std::int64_t open_batches, std::int64_t oldest_age_seconds) {
  // Both values are set under one lock, so a scrape cannot pair a new depth with the age from an
  // earlier reading.
  std::lock_guard<std::mutex> lock(mutex_);
  queue_depth_ = open_batches;
  oldest_age_ = oldest_age_seconds;
}

void Metrics::CountReconnect() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++reconnects_;
}

void Metrics::CountReconnectAttempt() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++reconnect_attempts_;
}

void Metrics::SetLastPoll(double unix_seconds) {
  std::lock_guard<std::mutex> lock(mutex_);
  last_poll_ = unix_seconds;
}

void Metrics::CountRepeatedFailure() {
  std::lock_guard<std::mutex> lock(mutex_);
  ++repeated_failures_;
}

std::string Metrics::Render() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string out;
  out.reserve(4096);
  Family(&out, "korrbuch_batches_total", "counter",
         "Batches whose run and close committed, by outcome (booked, put_back, failed).");
  Sample(&out, "korrbuch_batches_total{outcome=\"booked\"}", booked_);
  Sample(&out, "korrbuch_batches_total{outcome=\"put_back\"}", put_back_);
  Sample(&out, "korrbuch_batches_total{outcome=\"failed\"}", failed_);

  Single(&out, "korrbuch_batch_lock_retries_total", "counter",
         "Batch runs rolled back after another session's lock and run again.", lock_retries_);

  Family(&out, "korrbuch_corrections_total", "counter",
         "Corrections of committed batches by error number (0: booked; other: a number the "
         "service does not write).");
  if (corrections_.labelled.empty() && corrections_.other == 0) {
    Sample(&out, "korrbuch_corrections_total{error_number=\"0\"}", std::int64_t{0});
  }
  ByNumber(&out, "korrbuch_corrections_total", corrections_);

  Family(&out, "korrbuch_error_rows_total", "counter",
         "Error rows for the planners (Rzb746Err) written by committed work, by error number.");
  ByNumber(&out, "korrbuch_error_rows_total", error_rows_);

  Family(&out, "korrbuch_batch_run_seconds", "histogram",
         "Run time of committed batches, from the begin of the unit to its commit.");
  // The format wants each bucket to include the ones below it, while buckets_ holds separate
  // counts. With 2 runs in the 0.005 bucket and 1 in the 0.01 bucket the samples read 2, then 3,
  // and stay at 3 up to 30 if no slower run came.
  std::int64_t cumulative = 0;
  for (std::size_t i = 0; i < kBatchSecondsBuckets.size(); ++i) {
    cumulative += buckets_[i];
    const std::string le = Number(kBatchSecondsBuckets[i]);
    Sample(&out, "korrbuch_batch_run_seconds_bucket{le=\"" + le + "\"}", cumulative);
  }
  // The +Inf bucket must equal the histogram's count. Taking run_count_ instead of the running sum
  // brings in the runs longer than the last bound.
  Sample(&out, "korrbuch_batch_run_seconds_bucket{le=\"+Inf\"}", run_count_);
  Sample(&out, "korrbuch_batch_run_seconds_sum", run_seconds_);
  Sample(&out, "korrbuch_batch_run_seconds_count", run_count_);

  Single(&out, "korrbuch_queue_depth", "gauge", "Open batches (open control records).",
         queue_depth_);
  Single(&out, "korrbuch_oldest_open_batch_age_seconds", "gauge",
         "Age of the oldest open batch by the database's clock (0 when none is open).",
         oldest_age_);

  Single(&out, "korrbuch_reconnects_total", "counter", "Lost database connections brought back.",
         reconnects_);
  Single(&out, "korrbuch_reconnect_attempts_total", "counter",
         "Reconnects tried, successful or not.", reconnect_attempts_);
  Single(&out, "korrbuch_last_successful_poll_timestamp_seconds", "gauge",
         "Unix time of the last poll of the queue that worked (0: none yet).", last_poll_);
  Single(&out, "korrbuch_repeated_failures_total", "counter",
         "Passes that failed again the way the one before did (a commit refused, say).",
         repeated_failures_);

  Family(&out, "korrbuch_build_info", "gauge", "The build: its version (always 1).");
  Sample(&out, std::string("korrbuch_build_info{version=\"") + kVersion + "\"}",
         static_cast<std::int64_t>(1));
  return out;
}

Metrics& ServiceMetrics() {
  // Built on the first call; the language guarantees that this happens once even when two threads
  // call at the same time.
  static Metrics metrics;
  return metrics;
}

}  // namespace korrbuch::frame
