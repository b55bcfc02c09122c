// NotifyListener: a unix datagram socket that stands in for systemd's
// notification socket (NOTIFY_SOCKET) and keeps every message it receives
// with the time it came.
#ifndef KORRBUCH_TESTS_SUPPORT_NOTIFY_LISTENER_H_
#define KORRBUCH_TESTS_SUPPORT_NOTIFY_LISTENER_H_

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace korrbuch::testing {

class NotifyListener {
 public:
  using Clock = std::chrono::steady_clock;
  struct Message {
    Clock::time_point at;
    std::string text;  // as sent: assignments separated by line ends
  };

  NotifyListener() : path_(dir_.File("notify")) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
    if (fd_ >= 0 &&
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      reader_ = std::thread([this] { Read(); });
    }
  }
  ~NotifyListener() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) ::close(fd_);
  }
  NotifyListener(const NotifyListener&) = delete;
  NotifyListener& operator=(const NotifyListener&) = delete;

  bool ok() const { return reader_.joinable(); }
  // The value for NOTIFY_SOCKET.
  const std::string& path() const { return path_; }

  std::vector<Message> messages() {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
  }
  // Every message so far as one text, for failure messages.
  std::string Text() {
    std::string text;
    for (const Message& m : messages()) text += "[" + m.text + "]\n";
    return text;
  }
  // The times of the messages holding the assignment `line` (e.g. "READY=1").
  std::vector<Clock::time_point> Times(const std::string& line) {
    std::vector<Clock::time_point> times;
    for (const Message& m : messages()) {
      if (HasLine(m.text, line)) times.push_back(m.at);
    }
    return times;
  }
  // Waits (up to `limit`) for a message holding `line`.
  bool WaitFor(const std::string& line,
               std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
      if (!Times(line).empty()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }
  // Runs `check` on the listener's thread when a message holding `line`
  // arrives, before the message is stored.
  void OnLine(const std::string& line, std::function<void()> check) {
    std::lock_guard<std::mutex> lock(mutex_);
    watch_line_ = line;
    on_line_ = std::move(check);
  }

  static bool HasLine(const std::string& text, const std::string& line) {
    std::size_t from = 0;
    while (from <= text.size()) {
      std::size_t end = text.find('\n', from);
      if (end == std::string::npos) end = text.size();
      if (text.compare(from, end - from, line) == 0) return true;
      from = end + 1;
    }
    return false;
  }

 private:
  void Read() {
    char buf[4096];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) continue;
      Message m{Clock::now(), std::string(buf, static_cast<std::size_t>(n))};
      std::function<void()> check;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (on_line_ && HasLine(m.text, watch_line_)) check = std::exchange(on_line_, nullptr);
      }
      if (check) check();
      std::lock_guard<std::mutex> lock(mutex_);
      messages_.push_back(std::move(m));
    }
  }

  TempDir dir_;
  std::string path_;
  int fd_ = -1;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Message> messages_;
  std::string watch_line_;
  std::function<void()> on_line_;
  std::thread reader_;
};

}  // namespace korrbuch::testing

#endif  // KORRBUCH_TESTS_SUPPORT_NOTIFY_LISTENER_H_
