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
  // The numbers and the day first: the slots of a batch differ there most
  // often, and the texts are measured only when those agree.
  return szv == o.szv && asw == o.asw && bdt.view() == o.bdt.view() &&
         esa.view() == o.esa.view() && eso.view() == o.eso.view() && plg.view() == o.plg.view();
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
