/*
 * Checks how SystemdNotify turns the environment variables of systemd's notification into
 * datagrams on a socket. Each test sets the variables before it builds its SystemdNotify, calls
 * it, and compares everything the fixture's listener has received with an exact list, so a surplus
 * message fails as surely as a missing one.
 */
#include "frame/systemd_notify.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "support/notify_listener.h"

namespace korrbuch::frame {
namespace {

using korrbuch::testing::NotifyListener;

// Sets the environment of systemd's notification for one test and clears
// it afterwards.
class SystemdNotifyTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(listener_.ok()); }
  void TearDown() override {
    // The environment belongs to the whole process, so a value left here would reach the tests
    // that run after this one.
    for (const char* name : {"NOTIFY_SOCKET", "WATCHDOG_USEC", "WATCHDOG_PID"}) unsetenv(name);
  }
  void Env(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

  // The messages once `n` have come (or after 2 s).
  std::vector<std::string> Received(std::size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // With n = 0 the loop ends at once, and only the short pause below gives an unwanted message
    // time to show up.
    while (listener_.messages().size() < n && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // A message sent wrongly would come by now too.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::vector<std::string> texts;
    for (const auto& m : listener_.messages()) texts.push_back(m.text);
    return texts;
  }

  NotifyListener listener_;
};

TEST_F(SystemdNotifyTest, WithoutASocketNothingIsSent) {
  // The test process may itself have inherited a socket from whatever started it.
  unsetenv("NOTIFY_SOCKET");
  Env("WATCHDOG_USEC", "2000000");
  SystemdNotify notify;
  EXPECT_FALSE(notify.active());
  EXPECT_EQ(notify.watchdog_interval().count(), 0);
  notify.Ready("ready");
  notify.Watchdog();
  notify.Stopping("stopping");
  EXPECT_TRUE(Received(0).empty());
}

TEST_F(SystemdNotifyTest, ReadyStatusAndStoppingGoToTheSocketAndAStatusIsSentOnlyWhenItChanges) {
  Env("NOTIFY_SOCKET", listener_.path());
  SystemdNotify notify;
  EXPECT_TRUE(notify.active());
  notify.Ready("ready; queue 0 open");
  notify.Status("ready; queue 0 open");  // unchanged: not sent
  // The line break must arrive escaped as \x0A, since a raw one would begin a new assignment
  // within the datagram.
  notify.Status("booking batch K1\nsecond line");
  notify.Watchdog();  // no watchdog in the unit: not sent
  notify.Stopping("stopping");
  EXPECT_EQ(Received(3), (std::vector<std::string>{"READY=1\nSTATUS=ready; queue 0 open",
                                                   "STATUS=booking batch K1\\x0Asecond line",
                                                   "STOPPING=1\nSTATUS=stopping"}));
}

TEST_F(SystemdNotifyTest, TheWatchdogIsTakenFromTheEnvironmentAndBeatsAtAQuarterOfIt) {
  struct Case {
    const char* usec;
    std::string pid;  // WATCHDOG_PID; empty: unset
    long long expected_usec;
  };
  const std::string me = std::to_string(getpid());
  for (const Case& c : {Case{"2000000", "", 2000000}, Case{"2000000", me, 2000000},
                        Case{"2000000", "1", 0}, Case{"0", "", 0}, Case{"x", "", 0}}) {
    SCOPED_TRACE(std::string(c.usec) + " pid " + c.pid);
    Env("NOTIFY_SOCKET", listener_.path());
    Env("WATCHDOG_USEC", c.usec);
    if (c.pid.empty()) {
      unsetenv("WATCHDOG_PID");
    } else {
      Env("WATCHDOG_PID", c.pid);
    }
    SystemdNotify notify;
    EXPECT_EQ(notify.watchdog_interval().count(), c.expected_usec);
    // The beat is in milliseconds: 2000000 us / 4000 = 500 ms, a quarter of the 2 s interval.
    EXPECT_EQ(notify.beat_interval().count(), c.expected_usec / 4000);
  }
  // The last case left "x" here, which gives no watchdog; NOTIFY_SOCKET is still set from the
  // loop.
  Env("WATCHDOG_USEC", "2000000");
  unsetenv("WATCHDOG_PID");
  SystemdNotify notify;
  notify.Watchdog();
  notify.Watchdog();
  // Two calls in a row give two messages: unlike an unchanged status, a repeated beat is sent
  // again.
  EXPECT_EQ(Received(2), (std::vector<std::string>{"WATCHDOG=1", "WATCHDOG=1"}));
}

}  // namespace
}  // namespace korrbuch::frame
