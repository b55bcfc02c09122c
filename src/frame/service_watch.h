// What the polling loop shows of itself to the ones who watch it: systemd
// (READY=1 once the service works, a STATUS= line, WATCHDOG=1 while the
// loop is healthy) and the metrics (ServiceMetrics, served by the metrics
// server when --metrics is given). The loop calls one member at each of its
// steps; none of them writes to the log or changes the database.
#ifndef KORRBUCH_FRAME_SERVICE_WATCH_H_
#define KORRBUCH_FRAME_SERVICE_WATCH_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "booking/correction_run.h"
#include "db/connection.h"
#include "db/status.h"
#include "frame/batch_unit.h"
#include "frame/systemd_notify.h"

namespace korrbuch::frame {

class ServiceWatch {
 public:
  ServiceWatch();
  ~ServiceWatch();  // takes the heartbeat away
  ServiceWatch(const ServiceWatch&) = delete;
  ServiceWatch& operator=(const ServiceWatch&) = delete;

  // Connected, switched to the schema and holding the instance lock: sends
  // READY=1 and starts the watchdog's heartbeat (util::Heartbeat, which the
  // loop's pauses and the batch run call).
  void Ready();

  // Before each poll, on a connection that is not lost: the queue is read
  // again (at most once a second, and after each batch). A failure of the
  // read is left to the poll right after it, which meets it again (a lost
  // connection fails every statement until the reconnect) and says so.
  void BeforePoll(db::Connection& db);
  // After each poll with its status: a poll that worked is the time of the
  // last successful poll. A poll that found no batch (1403) read the queue
  // empty: no open batch, none waiting; an idle service reads no figures of
  // its own. Beats the watchdog.
  void Polled(db::Status poll);

  // Around one batch's booking (BookBatch): its run time, its outcome and
  // the error numbers the run left in its corrections.
  void BatchBegins(std::string_view key);
  void BatchEnds(std::string_view key, BatchOutcome outcome, const booking::RunResult& result);
  // A batch closed as failed after its runs ended the process again and again.
  void BatchClosedAsFailed(std::string_view key);
  // A batch that stays open because the same failure repeats (`repeats`
  // times so far), taken again after `pause_millis`.
  void FailureRepeats(std::string_view key, std::int64_t repeats, long pause_millis);

  // A reconnect tried during an outage (`attempts` so far) and its status,
  // the next after `pause_millis`; and the connection brought back.
  void ReconnectFailed(db::Status status, long attempts, long pause_millis);
  void Reconnected(long attempts);

  // The service is about to stop.
  void Stopping();

 private:
  void ReadQueue(db::Connection& db);
  void QueueEmpty();  // the figures of a poll that found no batch
  std::string QueueText() const;
  void AppendQueueText(std::string* text) const;

  SystemdNotify notify_;
  std::int64_t queue_depth_ = -1;  // -1: not read yet
  std::int64_t oldest_age_ = 0;
  std::chrono::steady_clock::time_point queue_read_{};
  bool queue_stale_ = true;
  std::chrono::steady_clock::time_point batch_began_{};
  std::string last_batch_;  // "last batch K1 booked in 0.12 s", or empty
  std::string polling_line_;  // the status line of a poll (its buffer reused)
};

}  // namespace korrbuch::frame

#endif  // KORRBUCH_FRAME_SERVICE_WATCH_H_
