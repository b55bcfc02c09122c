// What the routines of one batch run share: the connection, the job
// parameters, the error context of the correction in hand and the slots
// whose staffing summary a booking of the run wrote.
#ifndef KORRBUCH_BOOKING_BOOKING_CONTEXT_H_
#define KORRBUCH_BOOKING_BOOKING_CONTEXT_H_

#include <cstdint>
#include <vector>

#include "booking/explanations.h"
#include "db/connection.h"
#include "db/staffing_summary.h"
#include "errors/error_rows.h"
#include "util/parm_satz.h"
#include "util/text.h"

namespace korrbuch::booking {

// One staffing slot of one day: the key of its summary row.
struct SlotKey {
  Text<6> plg;
  Text<10> bdt;
  Text<6> eso;
  Text<6> esa;
  std::int32_t szv = 0;
  std::int32_t asw = 0;

  static SlotKey Of(const db::BsmSatz& bsm);
  // A cleared summary record keyed with this slot.
  db::BsmSatz Summary() const;
  bool operator==(const SlotKey& o) const;
};

class BookingContext {
 public:
  BookingContext(db::Connection& conn, const util::ParmSatz& job) : db(conn), parm(job) {}
  BookingContext(const BookingContext&) = delete;
  BookingContext& operator=(const BookingContext&) = delete;

  db::Connection& db;
  const util::ParmSatz& parm;
  // The error context, prepared by the run before each correction.
  errors::ErrSatz err;
  // The explanations of the run (switched on when they are kept).
  Erklaerungen erl;

  // Recomputes the summary row *bsm (summary::Update_BsmSatz) and, when the
  // row was written, notes its slot as written by a booking of this run.
  // Returns 1 when the row was written, 0 otherwise (logged).
  int Update_BsmSatz(db::BsmSatz* bsm);

  // The slots noted by Update_BsmSatz, each once, in the order first met.
  const std::vector<SlotKey>& summaries_written() const { return summaries_written_; }

 private:
  std::vector<SlotKey> summaries_written_;
};

}  // namespace korrbuch::booking

#endif  // KORRBUCH_BOOKING_BOOKING_CONTEXT_H_
