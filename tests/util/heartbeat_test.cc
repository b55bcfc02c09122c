/*
 * Tests the limiter that lets a registered callback run at most once per interval however often
 * Heartbeat is called. Heartbeat_Set installs callback and interval, and Heartbeat then decides on
 * each call. Both act on shared state, so each test must leave it empty.
 */
#include "util/heartbeat.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace korrbuch::util {
namespace {

using std::chrono::milliseconds;

class HeartbeatTest : public ::testing::Test {
 protected:
  // The callbacks hold references to local counters, which are gone after the test.
  void TearDown() override { Heartbeat_Set(nullptr, milliseconds(0)); }
};

TEST_F(HeartbeatTest, WithoutABeatNothingHappens) {
  Heartbeat_Set(nullptr, milliseconds(0));
  Heartbeat();  // must not call anything
}

TEST_F(HeartbeatTest, TheFirstCallBeatsAndFurtherCallsWaitForTheInterval) {
  int beats = 0;
  Heartbeat_Set([&] { ++beats; }, milliseconds(100));
  Heartbeat();
  EXPECT_EQ(beats, 1);
  for (int i = 0; i < 1000; ++i) Heartbeat();
  EXPECT_EQ(beats, 1);
  std::this_thread::sleep_for(milliseconds(120));
  Heartbeat();
  Heartbeat();
  EXPECT_EQ(beats, 2);
}

TEST_F(HeartbeatTest, AZeroIntervalPassesEveryCall) {
  int beats = 0;
  Heartbeat_Set([&] { ++beats; }, milliseconds(0));
  for (int i = 0; i < 5; ++i) Heartbeat();
  EXPECT_EQ(beats, 5);
}

TEST_F(HeartbeatTest, ANewBeatReplacesTheOldAndBeatsAtOnce) {
  int old_beats = 0;
  int new_beats = 0;
  // An interval this long cannot run out here, so the new callback's first beat shows that setting
  // it restarts the wait.
  Heartbeat_Set([&] { ++old_beats; }, milliseconds(60000));
  Heartbeat();
  Heartbeat_Set([&] { ++new_beats; }, milliseconds(60000));
  Heartbeat();
  EXPECT_EQ(old_beats, 1);
  EXPECT_EQ(new_beats, 1);
}

}  // namespace
}  // namespace korrbuch::util
