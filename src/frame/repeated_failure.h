// A failure that repeats at every pass of the loop (a commit refused while
// the disk is full, a run count that cannot be written) is logged at its
// first occurrence and then only with its count, and the passes back off as
// after a lost connection: 200 ms, doubling with each repeat up to 30 s.
//
// The loop brackets each pass that took a batch with BeginPass and EndPass.
// The pass's log lines are collected (util::Log_Collect) and judged at its
// end: a failed pass whose lines are exactly those of the failed pass
// before is a repeat; its lines are dropped. Repeats are counted, and the
// 8th, 16th, 32nd, ... is logged as
//   "-Fehler: Main() Fehler wiederholt sich (<n> mal seit <time>): <line>"
// where <line> is the last line of the failure without its "-Fehler: ".
// The first pass that works again after repeats logs
//   "-Info: Main() Fehler behoben nach <n> Wiederholungen: <line>".
#ifndef KORRBUCH_FRAME_REPEATED_FAILURE_H_
#define KORRBUCH_FRAME_REPEATED_FAILURE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace korrbuch::frame {

inline constexpr long kRepeatFirstPauseMillis = 200;
inline constexpr long kRepeatMaxPauseMillis = 30000;

enum class PassEnd {
  kDone,    // the batch was booked or closed: the pass worked
  kFailed,  // the batch stays open because something failed
  kLost,    // the connection was lost: the outage's own back-off and lines apply
  kNotTaken,  // the batch was no longer there to take: nothing done, nothing failed
};

class RepeatedFailures {
 public:
  // Begins collecting the pass's log lines.
  void BeginPass();
  // Ends the pass: writes or drops its lines as described above. Returns
  // the pause before the next pass in milliseconds for a failed pass, 0
  // otherwise. A pass kLost or kNotTaken writes its lines and leaves the
  // count of a failure as it was.
  long EndPass(PassEnd end);

  // Repeats of the current failure so far (0: none, or no failure).
  std::int64_t repeats() const { return repeats_; }

 private:
  std::vector<std::string> last_;  // the lines of the last failed pass
  std::int64_t repeats_ = 0;
  std::string since_;              // local time of its first occurrence, "HH:MM:SS"
  long next_pause_ = kRepeatFirstPauseMillis;
};

}  // namespace korrbuch::frame

#endif  // KORRBUCH_FRAME_REPEATED_FAILURE_H_
