#include "frame/systemd_notify.h"

#include <systemd/sd-daemon.h>

#include <cstdint>
#include <cstdlib>

#include "util/printable.h"

namespace korrbuch::frame {
namespace {

// A status line holds no line break (systemd would take the rest for a
// further assignment): control characters are escaped, as in the log.
std::string OneLine(std::string_view text) { return util::EscapedControls(text); }

}  // namespace

SystemdNotify::SystemdNotify() {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  active_ = socket != nullptr && *socket != '\0';
  std::uint64_t usec = 0;
  // Checks WATCHDOG_PID against this process when it is set.
  if (active_ && sd_watchdog_enabled(0, &usec) > 0) {
    watchdog_ = std::chrono::microseconds(static_cast<std::int64_t>(usec));
  }
}

std::chrono::milliseconds SystemdNotify::beat_interval() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(watchdog_ / 4);
}

void SystemdNotify::Send(const std::string& message) {
  if (!active_) return;
  // A socket that is gone or refuses the message changes nothing for the
  // service's work.
  (void)sd_notify(0, message.c_str());
}

void SystemdNotify::Ready(std::string_view status) {
  status_ = OneLine(status);
  Send("READY=1\nSTATUS=" + status_);
}

void SystemdNotify::Status(std::string_view status) {
  if (status == status_) return;  // (a text with a line break never equals it)
  std::string line = OneLine(status);
  if (line == status_) return;
  status_ = std::move(line);
  Send("STATUS=" + status_);
}

void SystemdNotify::Watchdog() {
  if (watchdog_.count() > 0) Send("WATCHDOG=1");
}

void SystemdNotify::Stopping(std::string_view status) {
  status_ = OneLine(status);
  Send("STOPPING=1\nSTATUS=" + status_);
}

}  // namespace korrbuch::frame
