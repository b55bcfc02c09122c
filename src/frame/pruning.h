// korrbuch's own tables pruned by age, from the polling loop, on one clock
// (the wall clock, seconds since the epoch; the days cut at are local days).
// Once an hour the pruning looks, the first time at the service's first
// pass:
//
// - The run counts (Kbr900Ver) of batches closed more than kRunCountKeepDays
//   days ago go at every look, before the poll. The open batches' counts
//   stay, however old.
// - The explanations and previews (Kbr901Erl) written more than
//   ExplanationKeepDays() days ago (the setting KORRBUCH_EXPLANATION_DAYS)
//   go at every look but the first, as soon as a poll finds the queue
//   empty. Their delete reads the table whole (the table has no index of
//   the time of writing, which every booking would pay for), so it runs only
//   when the day it cuts at is another than at its last successful delete
//   (once a day), and not at the start, so that a short run (--drain) does
//   not pay for it.
//
// Nothing is written but the deletes. A failed delete is logged
// ("-Fehler: Main()->Ver_DelEndedBefore() RC: %ld! Tag: %s.",
// "-Fehler: Main()->Erl_DelBefore() RC: %ld! DAT: %s.") and tried again at
// the next look. A schema without a table has nothing of it to prune;
// a lost connection met by the run counts' delete is left to the poll after
// it.
#ifndef KORRBUCH_FRAME_PRUNING_H_
#define KORRBUCH_FRAME_PRUNING_H_

#include <chrono>
#include <ctime>
#include <string>

#include "db/connection.h"

namespace korrbuch::frame {

inline constexpr auto kPruneEvery = std::chrono::hours(1);
inline constexpr int kRunCountKeepDays = 30;
// The days explanations are kept when the setting gives none.
inline constexpr int kExplanationKeepDaysDefault = 90;

// The days explanations are kept: the environment setting
// KORRBUCH_EXPLANATION_DAYS when it is a whole number from 1 to 36500, else
// kExplanationKeepDaysDefault.
int ExplanationKeepDays();

// The day ("yyyymmdd") before which closed batches' run counts go at `now`:
// kRunCountKeepDays local days earlier.
std::string RunCountsBefore(std::time_t now);
// The day ("yyyymmdd") before which explanations go at `now`: the local day
// of the moment `days` times 24 hours earlier.
std::string ExplanationsBefore(std::time_t now, int days);

class Pruning {
 public:
  // Before a poll: a look when one is due, and the run counts pruned.
  void BeforePoll(db::Connection& db) { BeforePoll(db, std::time(nullptr)); }
  // After a poll that found the queue empty: the explanations pruned when
  // a look since their last pruning asks for it.
  void QueueEmpty(db::Connection& db) { QueueEmpty(db, std::time(nullptr)); }

  // The same at `now` (seconds since the epoch). A clock set back starts
  // the hour again.
  void BeforePoll(db::Connection& db, std::time_t now);
  void QueueEmpty(db::Connection& db, std::time_t now);

 private:
  void PruneRunCounts(db::Connection& db, std::time_t now);
  void PruneExplanations(db::Connection& db, std::time_t now);

  bool looked_ = false;
  std::time_t last_look_ = 0;
  bool explanations_asked_ = false;  // by a look since their last pruning
  std::string explanations_day_;     // the day the last successful delete cut at
};

}  // namespace korrbuch::frame

#endif  // KORRBUCH_FRAME_PRUNING_H_
