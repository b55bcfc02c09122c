// What the service tells systemd (a unit of Type=notify): READY=1 once it
// works, a STATUS= line that says what it does, WATCHDOG=1 while its loop is
// healthy and STOPPING=1 when it ends. Where the service was not started by
// systemd (no NOTIFY_SOCKET) every call does nothing.
#ifndef KORRBUCH_FRAME_SYSTEMD_NOTIFY_H_
#define KORRBUCH_FRAME_SYSTEMD_NOTIFY_H_

#include <chrono>
#include <string>
#include <string_view>

namespace korrbuch::frame {

class SystemdNotify {
 public:
  // Reads NOTIFY_SOCKET and the watchdog settings (WATCHDOG_USEC, and
  // WATCHDOG_PID when set) once. The variables stay in the environment.
  SystemdNotify();

  // Whether a notification socket was given.
  bool active() const { return active_; }
  // The unit's watchdog interval; zero without a watchdog.
  std::chrono::microseconds watchdog_interval() const { return watchdog_; }
  // How often the service should say WATCHDOG=1: a quarter of the interval
  // (zero without a watchdog).
  std::chrono::milliseconds beat_interval() const;

  // READY=1 with the status line.
  void Ready(std::string_view status);
  // STATUS=... when it differs from the line sent last.
  void Status(std::string_view status);
  // WATCHDOG=1 (only when the unit has a watchdog).
  void Watchdog();
  // STOPPING=1 with the status line.
  void Stopping(std::string_view status);

 private:
  void Send(const std::string& message);

  bool active_ = false;
  std::chrono::microseconds watchdog_{0};
  std::string status_;
};

}  // namespace korrbuch::frame

#endif  // KORRBUCH_FRAME_SYSTEMD_NOTIFY_H_
