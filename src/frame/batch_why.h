// Why a batch stands as it does, for the operator's tool: whether it is
// open, booked, put back or closed as failed, when it was closed, and the
// first reason a batch was not booked, read from what the service left in
// the database (the control record and the corrections in Rzb735Bdk, the
// runs in Kbr900Ver, the explanations in Kbr901Erl, the error rows).
// Read-only. korrbuch-admin's status, explain, preview and reopen use it.
#ifndef KORRBUCH_FRAME_BATCH_WHY_H_
#define KORRBUCH_FRAME_BATCH_WHY_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/corrections.h"
#include "db/explanations.h"
#include "db/schema_status.h"
#include "db/status.h"
#include "util/text.h"

namespace korrbuch::frame {

enum class BatchEnd {
  kUnknown,       // no control record (BdkLfd 999) with this key
  kOpen,          // state 0: waiting to be booked
  kPreviewAsked,  // state 5
  kPreviewDone,   // state 6
  kSetAside,      // state 7
  kOtherState,    // a state the service does not use
  kBooked,        // closed (1), every correction booked
  kPutBack,       // closed (1), its corrections written back with kind 0
  kFailed,        // closed (1) as failed: its corrections carry error 1990
};

// "open", "booked", "put back", "closed as failed", ...
const char* BatchEndText(BatchEnd end);
// The JSON name: "open", "booked", "put_back", "failed", ...
const char* BatchEndName(BatchEnd end);

// A correction that a put-back batch did not book, as the batch's entry
// `Zurueckgesetzt` names it.
struct NichtGebucht {
  std::int32_t lfd = 0;
  std::int32_t kind = 0;  // its kind as the run read it
  std::int32_t fnr = 0;
};

// The not-booked corrections in the figures (ErlJsn) of an entry
// `Zurueckgesetzt`; empty when there are none or the text is not such figures.
std::vector<NichtGebucht> NichtGebuchteAus(std::string_view json);

// The first reason a batch was not booked.
struct BatchReason {
  std::int32_t lfd = 0;  // the correction (0: the batch as a whole)
  std::int32_t fnr = 0;  // its error number
  std::string check;     // ErlPrf of the explanation (empty: none)
  std::string text;      // the explanation's sentence, or what stands for it
};

struct BatchWhy {
  BatchEnd end = BatchEnd::kUnknown;
  std::int32_t control_sta = 0;
  db::BdkStand stand;
  Text<15> closed;            // "yyyymmddHH24MISS"; empty when not known
  std::int32_t attempts = 0;  // runs counted in Kbr900Ver; 0 when none kept
  bool explanations_table = false;
  std::vector<db::ErlSatz> entries;     // the booking's explanations (ErlArt B)
  std::vector<NichtGebucht> not_booked;  // of a batch put back, as recorded
  BatchReason reason;                   // of a batch put back or closed as failed
};

// Reads what is known of batch `key`. A schema without Kbr900Ver or
// Kbr901Erl is no failure; any other failing read returns its status.
db::Status ReadBatchWhy(db::Connection& db, std::string_view key, BatchWhy* out);

// The first reason and the close of a batch that status lists: `b.closed`
// when kept, else the time of its error row 1990 (failed) or of its
// explanation `Zurueckgesetzt` (put back).
db::Status ReadUnbookedReason(db::Connection& db, const db::UnbookedBatch& b, Text<15>* closed,
                              BatchReason* reason);

}  // namespace korrbuch::frame

#endif  // KORRBUCH_FRAME_BATCH_WHY_H_
