#include "summary/summary_update.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "db/status.h"
#include "util/log_file.h"

namespace korrbuch::summary {
namespace {

void LogSlotError(const char* fmt, db::Status s, const db::BsmSatz& b) {
  util::Log_Printf(fmt, static_cast<long>(s.code()), b.BsmPlg.c_str(), b.BsmEso.c_str(),
                    b.BsmEsa.c_str(), static_cast<long>(b.BsmSzv), b.BsmBdt.c_str());
}

}  // namespace

int Update_BsmSatz(db::Connection& db, db::BsmSatz* bsm) {
  db::BsmCountSatz count;
  count.BsmBdt = bsm->BsmBdt.view();
  count.BsmPlg = bsm->BsmPlg;
  count.BsmEso = bsm->BsmEso;
  count.BsmEsa = bsm->BsmEsa;
  count.BsmAsw = bsm->BsmAsw;
  count.BsmSzv = bsm->BsmSzv;
  count.BsmSzb = bsm->BsmSzb;
  const db::Status cs = db::Bdp_BsmCount_Read(db, &count);
  if (!cs.ok()) {
    // The steps from the failing one on would leave zeros: writing them
    // would store wrong figures, so the row is left as it is.
    LogSlotError(
        "-Fehler: Update_BsmSatz()->Bdp_BsmCount_Read() RC: %ld! PLG: %s ESO: %s ESA: %s "
        "UHRVON: %ld DAT: %s",
        cs, *bsm);
    return 0;
  }

  bsm->BsmIst = count.AnzIst;
  bsm->BsmHtg = count.AnzFc1;
  bsm->BsmHtv = count.AnzFc2;
  bsm->BsmHtn = count.AnzFc3;
  bsm->BsmKor = count.AnzKor;
  bsm->BsmKos = count.SumKos;
  bsm->BsmKo2 = count.SumKo2;
  bsm->BsmId1 = count.SumId1;
  bsm->BsmId2 = count.SumId2;
  bsm->BsmId3 = count.SumId3;
  bsm->BsmId4 = count.SumId4;
  bsm->BsmId5 = count.SumId5;
  bsm->BsmId6 = count.SumId6;
  bsm->BsmId7 = count.SumId7;
  bsm->BsmId8 = count.SumId8;

  if (bsm->BsmAsw != 3 && bsm->BsmAsw != 4) {
    // A failed proposal count is logged there and leaves BsmOva/BsmOve as
    // read; the factor and the write go ahead all the same.
    static_cast<void>(checkOptimierungsVorschlaege(db, bsm));
    BsmFkt_Berechnen(bsm);
  }

  const db::Status us = db::Bsm_PKeyUpd(db, *bsm);
  if (!us.ok()) {
    LogSlotError(
        "-Fehler: Update_BsmSatz()->Bsm_PKeyUpd() RC: %ld! PLG: %s ESO: %s ESA: %s UHRVON: "
        "%ld DAT: %s",
        us, *bsm);
    return 0;
  }
  return 1;
}

int checkOptimierungsVorschlaege(db::Connection& db, db::BsmSatz* bsm) {
  std::int32_t aus = 0;
  std::int32_t ein = 0;
  const db::Status s = db::Count_OptVorschlaege(db, *bsm, &aus, &ein);
  if (!s.ok()) {
    LogSlotError(
        "-Fehler: checkOptimierungsVorschlaege()->Count_OptVorschlaege() RC: %ld! PLG: %s ESO: "
        "%s ESA: %s UHRVON: %ld DAT: %s",
        s, *bsm);
    return 0;
  }
  bsm->BsmOva = aus;
  bsm->BsmOve = ein;
  return 1;
}

void BsmFkt_Berechnen(db::BsmSatz* bsm) {
  // The figures as stored may lie outside the contract (a negative target,
  // minimum or maximum, or the largest int): the arithmetic runs in 64 bits
  // and a divisor that such a figure brings to 0 or below counts as 1, so
  // that nothing overflows or divides by zero and the factor keeps its
  // direction. Within the contract every divisor is above 0 and the figures
  // are small, so the results are those of 32-bit arithmetic.
  using Wide = std::int64_t;
  const Wide s = Wide{bsm->BsmSol} + 1;
  const Wide mn = Wide{bsm->BsmMin} + 1;
  const Wide mx = Wide{bsm->BsmMax} + 1;
  auto per_cent = [](Wide part, Wide of) { return part * 100 / std::max<Wide>(of, 1); };
  // Code-1 assignments do not count, nor as many as have the rarer of codes
  // 2 and 3; open proposals count as if they had been carried out.
  const Wide i = Wide{bsm->BsmIst} + 1 - bsm->BsmHtg - std::min(bsm->BsmHtv, bsm->BsmHtn) +
                 bsm->BsmOve - bsm->BsmOva;

  Wide fkt = 0;
  if (i == s) {
    fkt = 0;
  } else if (i < s) {
    if (i < mn) {
      fkt = -100 - per_cent(mn - i, mn);  // below the minimum
    } else {
      fkt = -per_cent(s - i, s);  // below the target
    }
  } else {
    // Above the target. An excess of less than one percent is no excess:
    // less than 1 % above the maximum is judged as not above the maximum,
    // less than 1 % above the target as on target.
    if (i > mx && per_cent(i - mx, mx) >= 1) {
      fkt = 190;
    } else if (per_cent(i - s, s) >= 1) {
      fkt = 90;
    } else {
      fkt = 0;
    }
  }
  bsm->BsmFkt = static_cast<std::int32_t>(
      std::clamp<Wide>(fkt, std::numeric_limits<std::int32_t>::min(),
                       std::numeric_limits<std::int32_t>::max()));
}

}  // namespace korrbuch::summary
