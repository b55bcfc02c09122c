/*
 * Translates the steps of the polling loop into systemd status lines, metric updates and watchdog
 * beats. Queue figures come from ReadQueue or QueueEmpty, are kept in queue_depth_ and
 * oldest_age_, and go from there to the metrics and the status texts. BatchEnds and
 * BatchClosedAsFailed send no status themselves: they leave their text in last_batch_ and mark the
 * figures stale, and the next successful Polled shows both. BeforePoll therefore belongs before
 * the poll and Polled after it, and BatchBegins must precede BatchEnds, which measures from its
 * time stamp.
 */
#include "frame/service_watch.h"

#include <charconv>
#include <cstdio>
#include <ctime>
#include <string_view>

#include "db/batch_attempts.h"
#include "db/schema_status.h"
#include "frame/metrics.h"
#include "util/heartbeat.h"

namespace korrbuch::frame {
namespace {

constexpr auto kQueueReadEvery = std::chrono::seconds(1);

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", s);
  return text;
}

std::string LocalClock() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // A failed conversion falls back to a zeroed time, which prints as 00:00:00, instead of
  // formatting an undefined structure.
  if (localtime_r(&now, &local) == nullptr) local = std::tm{};
  char text[16] = {};
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

// Wall-clock time, for the last-poll metric only; intervals and run times here use steady_clock,
// which a change of the system time does not move.
double UnixNow() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

ServiceWatch::ServiceWatch() = default;

// The registered callback holds `this`, so it is removed here, while notify_ still exists; a later
// util::Heartbeat would otherwise call into a destroyed object.
ServiceWatch::~ServiceWatch() { util::Heartbeat_Set(nullptr, std::chrono::milliseconds(0)); }

void ServiceWatch::Ready() {
  if (notify_.watchdog_interval().count() > 0) {
    util::Heartbeat_Set([this] { notify_.Watchdog(); }, notify_.beat_interval());
  }
  // The queue is read by the first pass (BeforePoll), where a lost
  // connection meets the poll that reports it.
  ServiceMetrics().SetLastPoll(UnixNow());
  notify_.Ready("ready");
  util::Heartbeat();
}

void ServiceWatch::ReadQueue(db::Connection& db) {
  db::QueueStatus q;
  // A failed read leaves the figures, the read time and the stale mark untouched, so the next
  // BeforePoll on a live connection tries again.
  if (!db::ReadQueueStatus(db, &q).ok()) return;  // the next poll says what is wrong
  queue_depth_ = q.open_batches;
  oldest_age_ = q.oldest_open_age;
  queue_read_ = std::chrono::steady_clock::now();
  queue_stale_ = false;
  ServiceMetrics().SetQueue(queue_depth_, oldest_age_);
}

// Depth 3 with age 12 gives "queue 3 open, oldest 12 s old"; depth 0 gives just "queue 0 open".
void ServiceWatch::AppendQueueText(std::string* text) const {
  if (queue_depth_ < 0) {
    *text += "queue not read yet";
    return;
  }
  // A 64-bit number needs at most 20 characters, so to_chars cannot run out of room. It writes no
  // terminating zero, hence the append up to the returned end pointer.
  char number[24];
  *text += "queue ";
  text->append(number, std::to_chars(number, number + sizeof number, queue_depth_).ptr);
  *text += " open";
  if (queue_depth_ > 0) {
    *text += ", oldest ";
    text->append(number, std::to_chars(number, number + sizeof number, oldest_age_).ptr);
    *text += " s old";
  }
}

std::string ServiceWatch::QueueText() const {
  std::string text;
  AppendQueueText(&text);
  return text;
}

void ServiceWatch::QueueEmpty() {
  // The empty poll counts as a read, which postpones the next query in BeforePoll by a full
  // interval.
  queue_read_ = std::chrono::steady_clock::now();
  queue_stale_ = false;
  if (queue_depth_ == 0) return;  // (oldest_age_ is 0 with it)
  queue_depth_ = 0;
  oldest_age_ = 0;
  ServiceMetrics().SetQueue(0, 0);
}

void ServiceWatch::BeforePoll(db::Connection& db) {
  // The stale mark starts out true, so the first pass reads at once, and it overrides the
  // one-second limit after a batch or a reconnect.
  if (!db.lost() &&
      (queue_stale_ || std::chrono::steady_clock::now() - queue_read_ >= kQueueReadEvery)) {
    ReadQueue(db);
  }
}

void ServiceWatch::Polled(db::Status poll) {
  if (poll.ok() || poll.no_row()) {
    ServiceMetrics().SetLastPoll(UnixNow());
    // A poll that found no batch, open or asking for a preview, found no
    // open batch either: the queue's figures are known without a read.
    if (poll.no_row()) QueueEmpty();
    // Built only for systemd, in a buffer kept from pass to pass: an idle
    // pass allocates nothing for it (and sends nothing, the line being the
    // one sent last).
    if (notify_.active()) {
      polling_line_.assign(last_batch_.empty() ? std::string_view("polling") : last_batch_);
      polling_line_ += "; ";
      AppendQueueText(&polling_line_);
      notify_.Status(polling_line_);
    }
  }
  // Also reached after a failed poll: the beat vouches for the loop running, not for the database
  // answering.
  util::Heartbeat();
}

void ServiceWatch::BatchBegins(std::string_view key) {
  batch_began_ = std::chrono::steady_clock::now();
  notify_.Status("booking batch " + std::string(key) + "; " + QueueText());
}

void ServiceWatch::BatchEnds(std::string_view key, BatchOutcome outcome,
                             const booking::RunResult& result) {
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - batch_began_).count();
  // Set ahead of the early returns, because even a batch that was not claimed means the queue has
  // changed since it was read.
  queue_stale_ = true;
  if (outcome == BatchOutcome::kNotClaimed) return;  // gone since the poll: nothing to tell
  if (outcome != BatchOutcome::kCommitted) {
    last_batch_ = "last batch " + std::string(key) + " stays open (not committed) at " +
                  LocalClock();
    return;
  }
  Metrics& m = ServiceMetrics();
  m.CountBatch(result.all_booked ? BatchResult::kBooked : BatchResult::kPutBack, seconds);
  // One count per correction. In a batch put back with numbers {0, 12}, one counts under 0 and one
  // under 12; in a batch fully booked each counts under 0.
  for (const std::int32_t fnr : result.fnr) m.CountCorrections(result.all_booked ? 0 : fnr);
  for (const auto& [fnr, rows] : result.error_rows) m.CountErrorRows(fnr, rows);
  last_batch_ = "last batch " + std::string(key) +
                (result.all_booked ? " booked" : " put back") + " in " + Seconds(seconds) +
                " at " + LocalClock();
}

void ServiceWatch::BatchClosedAsFailed(std::string_view key) {
  queue_stale_ = true;
  // No run was timed for this batch, so its duration is given as 0.
  ServiceMetrics().CountBatch(BatchResult::kFailed, 0);
  ServiceMetrics().CountErrorRows(db::kBatchFailedFnr);  // the one row that names the batch
  last_batch_ = "last batch " + std::string(key) + " closed as failed at " + LocalClock();
}

void ServiceWatch::FailureRepeats(std::string_view key, std::int64_t repeats,
                                  long pause_millis) {
  // The first failure arrives with 0 repeats and is not counted as a repeated one. With 2 repeats
  // and a pause of 2500 ms the line reads "failed again (2 repeats), next try in 2.50 s".
  if (repeats > 0) ServiceMetrics().CountRepeatedFailure();
  notify_.Status("batch " + std::string(key) + " failed" +
                 (repeats > 0 ? " again (" + std::to_string(repeats) + " repeats)" : "") +
                 ", next try in " + Seconds(static_cast<double>(pause_millis) / 1000) + "; " +
                 QueueText());
}

void ServiceWatch::ReconnectFailed(db::Status status, long attempts, long pause_millis) {
  ServiceMetrics().CountReconnectAttempt();
  notify_.Status("database connection lost: reconnect attempt " + std::to_string(attempts) +
                 " failed (status " + std::to_string(status.code()) + "), next in " +
                 Seconds(static_cast<double>(pause_millis) / 1000));
}

void ServiceWatch::Reconnected(long attempts) {
  // The attempt that succeeded counts too: two failures and then a success make 3 attempts and 1
  // reconnect.
  ServiceMetrics().CountReconnectAttempt();
  ServiceMetrics().CountReconnect();
  queue_stale_ = true;
  notify_.Status("reconnected after " + std::to_string(attempts) + " attempts");
}

void ServiceWatch::Stopping() { notify_.Stopping("stopping"); }

}  // namespace korrbuch::frame
