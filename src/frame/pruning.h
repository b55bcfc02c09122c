// korrbuch's own bookkeeping pruned by age, from the polling loop before a
// poll: the run counts (Kbr900Ver) of batches closed more than
// kPruneKeepDays days ago. The open batches' counts stay, however old. The
// loop prunes at its first pass and then at most once every kPruneEvery.
#ifndef KORRBUCH_FRAME_PRUNING_H_
#define KORRBUCH_FRAME_PRUNING_H_

#include <chrono>
#include <ctime>
#include <string>

#include "db/connection.h"

namespace korrbuch::frame {

inline constexpr int kPruneKeepDays = 30;
inline constexpr auto kPruneEvery = std::chrono::hours(1);

// The day before which closed batches' counts are pruned at `now`:
// kPruneKeepDays local days earlier, "yyyymmdd".
std::string PruneBefore(std::time_t now);

class Pruning {
 public:
  // Prunes when it is due. A failure is logged
  // ("-Fehler: Main()->Ver_DelEndedBefore() RC: %ld! Tag: %s.") and tried
  // again when the next pruning is due; a schema without Kbr900Ver has
  // nothing to prune, and a lost connection is left to the poll after it.
  void PruneIfDue(db::Connection& db);

 private:
  bool done_ = false;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace korrbuch::frame

#endif  // KORRBUCH_FRAME_PRUNING_H_
