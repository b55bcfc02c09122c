// The service's figures for a metrics system, in Prometheus' text format.
// The polling loop records them; the metrics server's thread renders them.
// Every member takes the one mutex, so that a scrape sees a consistent set
// and the loop never waits for more than a copy of a few numbers.
#ifndef KORRBUCH_FRAME_METRICS_H_
#define KORRBUCH_FRAME_METRICS_H_

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace korrbuch::frame {

// How a batch's run ended, as the metrics count it.
enum class BatchResult {
  kBooked,   // every correction booked, the batch closed
  kPutBack,  // a correction could not be booked: the plan put back, the batch closed
  kFailed,   // closed as failed after its runs ended the process again and again
};

// The upper bounds (seconds) of the batch run time histogram's buckets.
inline constexpr std::array<double, 12> kBatchSecondsBuckets = {
    0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30};

// Whether an error number is a label of its own in the metrics: one that
// the booking writes (booking::kErrorNumbers) or the close of a failed batch
// (1990).
bool IsLabelledErrorNumber(std::int32_t fnr);

// A count by error number: the labelled numbers each on their own, the
// others together.
struct ErrorNumberCounts {
  std::map<std::int32_t, std::int64_t> labelled;
  std::int64_t other = 0;
  void Add(std::int32_t fnr, std::int64_t n) {
    (IsLabelledErrorNumber(fnr) ? labelled[fnr] : other) += n;
  }
};

class Metrics {
 public:
  // A batch whose run (and close) committed, with its run time.
  void CountBatch(BatchResult result, double seconds);
  // A run rolled back after another session's lock got in its way, to be
  // run again.
  void CountLockRetry();
  // `n` corrections of committed batches that ended with error number `fnr`
  // (0 for a correction booked). Counted under their number when it is one
  // that the service itself writes (IsLabelledErrorNumber), else as "other":
  // a planner's number is no label, so the series stay few.
  void CountCorrections(std::int32_t fnr, std::int64_t n = 1);
  // `n` error rows with error number `fnr` written by committed work; the
  // same labels.
  void CountErrorRows(std::int32_t fnr, std::int64_t n = 1);
  // The queue as last read: open batches and the age of the oldest (seconds).
  void SetQueue(std::int64_t open_batches, std::int64_t oldest_age_seconds);
  // A connection lost and brought back (one per outage), and each reconnect
  // attempt.
  void CountReconnect();
  void CountReconnectAttempt();
  // A poll of the queue that worked, at `unix_seconds`.
  void SetLastPoll(double unix_seconds);
  // A failing pass (a commit refused, say) taken again after a back-off.
  void CountRepeatedFailure();

  // The text format (version 0.0.4), every family with HELP and TYPE.
  std::string Render() const;

 private:
  mutable std::mutex mutex_;
  std::int64_t booked_ = 0;
  std::int64_t put_back_ = 0;
  std::int64_t failed_ = 0;
  std::int64_t lock_retries_ = 0;
  ErrorNumberCounts corrections_;
  ErrorNumberCounts error_rows_;
  std::array<std::int64_t, kBatchSecondsBuckets.size()> buckets_{};  // not cumulative
  std::int64_t run_count_ = 0;
  double run_seconds_ = 0;
  std::int64_t queue_depth_ = 0;
  std::int64_t oldest_age_ = 0;
  std::int64_t reconnects_ = 0;
  std::int64_t reconnect_attempts_ = 0;
  double last_poll_ = 0;
  std::int64_t repeated_failures_ = 0;
};

// The service's one set of figures.
Metrics& ServiceMetrics();

}  // namespace korrbuch::frame

#endif  // KORRBUCH_FRAME_METRICS_H_
