// Waiting between polls, for the adapters: a deadline on the monotonic
// clock and the plain sleep that every wait falls back to. A signal ends
// every wait at once (the service installs its stop handlers without
// SA_RESTART).
#ifndef KORRBUCH_DB_ENGINE_WAIT_H_
#define KORRBUCH_DB_ENGINE_WAIT_H_

#include <chrono>

#include "db/wait_end.h"

namespace korrbuch::db::engine {

// The end of a wait of a given length.
class WaitDeadline {
 public:
  explicit WaitDeadline(long millis)
      : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(millis)) {}
  // Milliseconds left, rounded up, 0 once the deadline has passed.
  int left() const;

 private:
  std::chrono::steady_clock::time_point end_;
};

// Waits until `fd` is readable or the deadline passes. kWoken when it is
// readable, kTimedOut, kInterrupted on a signal; a failure of the wait
// itself sleeps out the rest of the time.
WaitEnd WaitReadable(int fd, const WaitDeadline& deadline);

// Sleeps `millis` milliseconds; a signal ends the sleep (kInterrupted).
WaitEnd SleepFor(long millis);

}  // namespace korrbuch::db::engine

#endif  // KORRBUCH_DB_ENGINE_WAIT_H_
