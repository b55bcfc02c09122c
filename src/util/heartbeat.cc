/*
 * Holds the one beat of the process and passes calls on by the steady clock, which wall-clock
 * changes do not move.
 */
#include "util/heartbeat.h"

#include <utility>

namespace korrbuch::util {
namespace {

struct Beat {
  std::function<void()> call;
  std::chrono::milliseconds interval{0};
  std::chrono::steady_clock::time_point last{};
  bool called = false;
};

Beat& TheBeat() {
  static Beat beat;
  return beat;
}

}  // namespace

void Heartbeat_Set(std::function<void()> beat, std::chrono::milliseconds interval) {
  Beat& b = TheBeat();
  b.call = std::move(beat);
  b.interval = interval;
  b.called = false;
}

void Heartbeat() {
  Beat& b = TheBeat();
  if (!b.call) return;
  const auto now = std::chrono::steady_clock::now();
  if (b.called && now - b.last < b.interval) return;
  // Set before the call, so that time spent in the beat counts towards the interval.
  b.last = now;
  b.called = true;
  b.call();
}

}  // namespace korrbuch::util
