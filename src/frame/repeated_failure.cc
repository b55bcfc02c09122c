/*
 * Compares a failed pass's collected log lines with those kept from the last failure, to decide
 * whether they are written and how long the loop waits. BeginPass starts the collecting, and
 * EndPass stops it on every path. The kept lines, count and next pause carry over between passes.
 */
#include "frame/repeated_failure.h"

#include <algorithm>
#include <ctime>
#include <string_view>

#include "util/log_file.h"

namespace korrbuch::frame {
namespace {

// A failure's line as the count lines quote it: without "-Fehler: ".
std::string Quoted(const std::vector<std::string>& lines) {
  if (lines.empty()) return std::string();
  std::string_view line = lines.back();
  constexpr std::string_view kPrefix = "-Fehler: ";
  if (line.substr(0, kPrefix.size()) == kPrefix) line.remove_prefix(kPrefix.size());
  return std::string(line);
}

std::string LocalTimeText() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) local = std::tm{};
  char text[32] = {};
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// n & (n - 1) clears the lowest set bit: 16 & 15 is 0, but 12 & 11 leaves 8.
bool PowerOfTwoFrom8(std::int64_t n) { return n >= 8 && (n & (n - 1)) == 0; }

}  // namespace

void RepeatedFailures::BeginPass() { util::Log_Collect(); }

long RepeatedFailures::EndPass(PassEnd end) {
  std::vector<std::string> lines = util::Log_Collected();
  if (end == PassEnd::kLost || end == PassEnd::kNotTaken) {
    util::Log_EndCollect(true);
    return 0;
  }
  if (end == PassEnd::kDone) {
    util::Log_EndCollect(true);
    // Must come before last_ is cleared, because the message quotes it.
    if (repeats_ > 0) {
      util::Log_Printf("-Info: Main() Fehler behoben nach %lld Wiederholungen: %s",
                       static_cast<long long>(repeats_), Quoted(last_).c_str());
    }
    last_.clear();
    repeats_ = 0;
    next_pause_ = kRepeatFirstPauseMillis;
    return 0;
  }
  // A failure without lines never counts as a repeat, so its pause stays at 200 ms.
  if (!lines.empty() && lines == last_) {
    util::Log_EndCollect(false);
    ++repeats_;
    // Logged after the collecting has ended, so it is not dropped with the pass's lines.
    if (PowerOfTwoFrom8(repeats_)) {
      util::Log_Printf("-Fehler: Main() Fehler wiederholt sich (%lld mal seit %s): %s",
                       static_cast<long long>(repeats_), since_.c_str(), Quoted(last_).c_str());
    }
    // Read before doubling: repeats wait 400, 800 and so on to 25600, then 30000.
    const long pause = next_pause_;
    next_pause_ = std::min(next_pause_ * 2, kRepeatMaxPauseMillis);
    return pause;
  }
  // A new failure (or one that says nothing): written as it is.
  util::Log_EndCollect(true);
  last_ = std::move(lines);
  repeats_ = 0;
  since_ = LocalTimeText();
  next_pause_ = std::min(kRepeatFirstPauseMillis * 2, kRepeatMaxPauseMillis);
  return kRepeatFirstPauseMillis;
}

}  // namespace korrbuch::frame
