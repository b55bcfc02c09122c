#include "booking/booking_context.h"

#include <algorithm>

#include "summary/summary_update.h"

namespace korrbuch::booking {

SlotKey SlotKey::Of(const db::BsmSatz& bsm) {
  SlotKey k;
  k.plg = bsm.BsmPlg;
  k.bdt = bsm.BsmBdt;
  k.eso = bsm.BsmEso;
  k.esa = bsm.BsmEsa;
  k.szv = bsm.BsmSzv;
  k.asw = bsm.BsmAsw;
  return k;
}

db::BsmSatz SlotKey::Summary() const {
  db::BsmSatz bsm;
  bsm.BsmPlg = plg;
  bsm.BsmBdt = bdt;
  bsm.BsmEso = eso;
  bsm.BsmEsa = esa;
  bsm.BsmSzv = szv;
  bsm.BsmAsw = asw;
  return bsm;
}

bool SlotKey::operator==(const SlotKey& o) const {
  return plg.view() == o.plg.view() && bdt.view() == o.bdt.view() && eso.view() == o.eso.view() &&
         esa.view() == o.esa.view() && szv == o.szv && asw == o.asw;
}

int BookingContext::Update_BsmSatz(db::BsmSatz* bsm) {
  const int written = summary::Update_BsmSatz(db, bsm);
  // A write that failed changed nothing (a slot without summary row, for
  // one): there is nothing of it to bring back in line.
  const SlotKey key = SlotKey::Of(*bsm);
  if (written == 1 && std::find(summaries_written_.begin(), summaries_written_.end(), key) ==
                          summaries_written_.end()) {
    summaries_written_.push_back(key);
  }
  return written;
}

}  // namespace korrbuch::booking
