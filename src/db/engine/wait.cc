/*
 * Turns a deadline into millisecond waits, by poll on a descriptor or by nanosleep, which also
 * takes over when poll itself fails.
 */
#include "db/engine/wait.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <climits>

namespace korrbuch::db::engine {

int WaitDeadline::left() const {
  const auto rest = end_ - std::chrono::steady_clock::now();
  if (rest <= std::chrono::steady_clock::duration::zero()) return 0;
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(rest).count();
  // With 400 microseconds left, (400 + 999) / 1000 gives 1; rounding down would end the wait
  // early.
  const long long millis = (micros + 999) / 1000;
  return millis > INT_MAX ? INT_MAX : static_cast<int>(millis);
}

namespace {

WaitEnd SleepUntil(const WaitDeadline& deadline) {
  // The time left is taken anew each round, so a wait capped at INT_MAX goes on until the
  // deadline.
  for (int left = deadline.left(); left > 0; left = deadline.left()) {
    timespec rest{left / 1000, static_cast<long>(left % 1000) * 1000000L};
    if (nanosleep(&rest, nullptr) != 0 && errno == EINTR) return WaitEnd::kInterrupted;
  }
  return WaitEnd::kTimedOut;
}

}  // namespace

WaitEnd WaitReadable(int fd, const WaitDeadline& deadline) {
  pollfd p{fd, POLLIN, 0};
  const int n = ::poll(&p, 1, deadline.left());
  // Also reached on an error or hang-up of `fd`, which poll reports unasked.
  if (n > 0) return WaitEnd::kWoken;
  if (n == 0) return WaitEnd::kTimedOut;
  if (errno == EINTR) return WaitEnd::kInterrupted;
  return SleepUntil(deadline);
}

WaitEnd SleepFor(long millis) { return SleepUntil(WaitDeadline(millis)); }

}  // namespace korrbuch::db::engine
