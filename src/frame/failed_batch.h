// Batches whose runs end the process. Each run of a batch is counted in
// Kbr900Ver before its transaction begins (and committed at once), so that
// a run that ends the process is remembered; the count is taken once per
// batch and process, so a run rolled back and repeated by the same process
// (a lock conflict, a lost connection) does not count again. A batch whose
// runs ended the process kMaxRunAttempts times in a row is not run again:
// it is closed as failed. A schema without Kbr900Ver runs every batch as
// always.
//
// A preview request (frame/preview_request.h) is counted the same way,
// under its batch's key, by a RunAttempts of its own: its row is removed
// when the preview is answered (ClearRunAttempts), and a preview whose runs
// ended the process kMaxRunAttempts times is answered as failed instead of
// being run.
#ifndef KORRBUCH_FRAME_FAILED_BATCH_H_
#define KORRBUCH_FRAME_FAILED_BATCH_H_

#include <cstdint>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "util/parm_satz.h"

namespace korrbuch::frame {

inline constexpr std::int32_t kMaxRunAttempts = 3;

enum class Attempt {
  kRun,        // counted (or nothing to count with): run the batch
  kExhausted,  // its runs ended the process kMaxRunAttempts times: close it as failed
  kNotCounted, // the count could not be written (logged): take the batch again later
};

class RunAttempts {
 public:
  // Before the batch's transaction: kExhausted when the batch's runs have
  // ended the process kMaxRunAttempts times (*attempts their number);
  // otherwise the run is counted (once per batch and process) and kRun. A
  // schema without Kbr900Ver gives kRun; a count that fails otherwise (for
  // instance another writer holding the lock) is logged and gives
  // kNotCounted, so that no run goes uncounted.
  Attempt Begin(db::Connection& db, std::string_view key, std::int32_t* attempts);

  // The count of `key` is cleared (ClearRunAttempts committed): its next
  // run is counted again, also by this process.
  void Forget(std::string_view key) {
    if (counted_ == key) counted_.clear();
  }

 private:
  std::string counted_;  // the batch this process counted last
};

// Inside the batch's transaction, with its close: the batch's runs are over.
void EndRunAttempts(db::Connection& db, std::string_view key);

// Inside the transaction that answers a preview request: the count of its
// runs is removed (a preview is no close of its batch, which `status`
// counts by VerEnd). Nothing counted, or no table, is no failure.
void ClearRunAttempts(db::Connection& db, std::string_view key);

// Closes the batch as failed, in one transaction: every correction gets the
// error number 1990, one error row says so to the planners, the control
// record is closed (an optimisation-proposal batch is deleted) and a log line
// names the batch and its attempts. False when that could not be done
// (logged): the batch stays as it was.
bool CloseAsFailed(db::Connection& db, const util::ParmSatz& parm, std::string_view key,
                   std::int32_t attempts);

}  // namespace korrbuch::frame

#endif  // KORRBUCH_FRAME_FAILED_BATCH_H_
