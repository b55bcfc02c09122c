/*
 * Reads what one assignment needs from the database and computes the finished row from it.
 * Fill_PnrBss loads the slot definition and the person's day, and Fill_BdpSatz turns both into the
 * row, so it has to run second. For planning kind 3 the caller sets AltVon and AltBis in between,
 * because the times are then taken from there. TagArbZt_Netto works apart from them on the rows
 * stored for the day. Each cursor is opened, read and closed within one method.
 */
#include "booking/assignment_record.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "db/assignment_lookback.h"
#include "db/calendar.h"
#include "util/log_file.h"
#include "util/random.h"
#include "util/time_text.h"

namespace korrbuch::booking {
namespace {

constexpr std::int32_t kDayMinutes = 1440;
constexpr std::int32_t kFnrStoredMax = 1505;
constexpr std::size_t kNettoMaxEntries = 20;

long L(std::int32_t v) { return static_cast<long>(v); }

// "yyyymmdd" followed by the clock text of `minutes`.
std::string Stamp(std::string_view day, std::int32_t minutes) {
  std::string s(day);
  s += util::Minuten_Zeittext(minutes).view();
  return s;
}

// The stamps begin with the day, so comparing them as strings orders by day before time, which the
// merge in TagArbZt_Netto relies on.
struct Interval {
  std::string start;  // stamp
  std::string end;    // stamp
  std::int32_t from = 0;
  std::int32_t to = 0;
};

// An interval of the day `dat`; one that runs past midnight ends the day
// after.
Interval MakeInterval(db::Connection& db, std::string_view dat, std::int32_t from,
                      std::int32_t to) {
  Interval iv;
  iv.from = from;
  iv.to = to;
  iv.start = Stamp(dat, from);
  Text<9> end_day = dat;
  if (from > to) db::Datum_AddTage(db, dat, 1, &end_day).Ignore();
  iv.end = Stamp(end_day.view(), to);
  return iv;
}

// Stops at the first character that is no digit or at the end of the text, so "7:" gives 7 and an
// empty text 0.
std::int32_t PairNumber(std::string_view text, std::size_t pos) {
  std::int32_t n = 0;
  for (std::size_t i = pos; i < pos + 2 && i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') break;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

// Copies the slot key and then reads step by step; only the last read, the working time, decides
// the answer. The caller has to have set pnr->Pnr.
int Fill_PnrBss(db::Connection& db, db::PnrSatz* pnr, db::BssSatz* bss, const db::BsmSatz& bsm) {
  bss->BssPlg = bsm.BsmPlg;
  bss->BssEso = bsm.BsmEso;
  bss->BssEsa = bsm.BsmEsa;
  bss->BssTtp = bsm.BsmTtp;
  bss->BssVon = bsm.BsmSzv;
  bss->BssAsw = bsm.BsmAsw;
  db::Status s = db::Bss_PKeyRead(db, bss);
  if (!s.ok()) {
    util::Log_Printf(
        "-Fehler: Fill_PnrBss()->Bss_PKeyRead() RC: %ld! PLG: %s ESO: %s ESA: %s UHRVON: %ld TTP: "
        "%s",
        L(s.code()), bss->BssPlg.c_str(), bss->BssEso.c_str(), bss->BssEsa.c_str(),
        L(bss->BssVon), bss->BssTtp.c_str());
  }
  pnr->Dat = bsm.BsmBdt.view();
  pnr->Plg = bsm.BsmPlg;
  s = db::Komplett_PnrSatz(db, pnr);
  if (!s.ok()) {
    util::Log_Printf("-Fehler: Fill_PnrBss()->Komplett_PnrSatz() RC: %ld! PNR: %s DAT: %s",
                     L(s.code()), pnr->Pnr.c_str(), pnr->Dat.c_str());
  }
  if (!pnr->Sst.empty()) db::Pss_KssDat_Read(db, pnr).Ignore();
  s = db::Ztg_AbzTag_Read(db, pnr);
  if (s.ok()) return 1;
  util::Log_Printf("-Fehler: Fill_PnrBss()->Ztg_AbzTag_Read() RC: %ld! PNR: %s DAT: %s",
                   L(s.code()), pnr->Pnr.c_str(), pnr->Dat.c_str());
  // Kind 3 takes its working time from AltVon and AltBis in Fill_BdpSatz, so a failed read is no
  // obstacle.
  if (pnr->Awp == 3) return 1;
  pnr->Fnr = kFnrNoWorkingTime;
  return 0;
}

void Fill_BdpSatz(db::Connection& db, db::BdpSatz* bdp, const db::BssSatz& bss,
                  const db::PnrSatz& pnr, std::string_view erf) {
  *bdp = db::BdpSatz{};
  bdp->BdpPnr = pnr.Pnr;
  bdp->BdpBdt = pnr.Dat.view();
  bdp->BdpZtv = pnr.Ztv;
  bdp->BdpZtb = pnr.Ztb;
  bdp->BdpAwp = pnr.Awp;
  bdp->BdpEso = bss.BssEso;
  bdp->BdpEsa = bss.BssEsa;
  bdp->BdpBsz = bss.BssBsz;
  bdp->BdpSzv = bss.BssVon;
  bdp->BdpSzb = bss.BssBis;
  bdp->BdpAsw = bss.BssAsw;
  bdp->BdpSts = db::kBdpStsPlan;

  // Two separate switches: BdpAsw 3 replaces the requirement's slot times by AltVon and AltBis,
  // Awp 3 replaces Ztv and Ztb by the same pair.
  const bool slot_by_person = bdp->BdpAsw == 3;
  const std::int32_t sv = slot_by_person ? pnr.AltVon : bdp->BdpSzv;
  const std::int32_t sb = slot_by_person ? pnr.AltBis : bdp->BdpSzb;
  const std::int32_t wv = pnr.Awp == 3 ? pnr.AltVon : pnr.Ztv;
  const std::int32_t wb = pnr.Awp == 3 ? pnr.AltBis : pnr.Ztb;

  bdp->BdpAkt = (slot_by_person && pnr.Awp == 3) ? pnr.AltVon : bss.BssVon;
  bdp->BdpAzt = Ueberlappung_Ermitteln(sv, sb, wv, wb);
  // Equal start and end count as a full day: 480 to 480 gives 480 + 1440 - 480 = 1440.
  bdp->BdpBzt = Minuten_Begrenzt(sb > sv ? std::int64_t{sb} - sv
                                         : std::int64_t{sb} + kDayMinutes - sv);
  bdp->BdpPau = BdpPauZt_Ermitteln(db, sv, sb, pnr.Azt, pnr.Dat);
  // The cost covers the whole slot, not just the minutes worked in it: 90 minutes at rate 20 cost
  // 30.00.
  bdp->BdpKos = Kosten_Berechnen(bdp->BdpBzt, pnr.Wrt);
  bdp->BdpId1 = pnr.Id1;
  bdp->BdpId2 = pnr.Id2;
  bdp->BdpId3 = pnr.Id3;
  bdp->BdpId4 = pnr.Id4;
  bdp->BdpId5 = pnr.Id5;
  bdp->BdpId6 = pnr.Id6;
  bdp->BdpId7 = pnr.Id7;
  bdp->BdpId8 = pnr.Id8;
  bdp->BdpBnr = 1;
  bdp->BdpKst = pnr.Kst;
  bdp->BdpFc1 = pnr.Fc1;
  bdp->BdpFc2 = pnr.Fc2;
  bdp->BdpFc3 = pnr.Fc3;
  bdp->BdpPlg = pnr.Plg;
  bdp->BdpFnr = std::min(pnr.Fnr, kFnrStoredMax);
  bdp->BdpSta = 0;
  bdp->BdpErf = erf;
  bdp->BdpTtp = pnr.Ptp;

  db::KalenderTag tag;
  tag.Dat = bdp->BdpBdt.view();
  const db::Status s = db::Read_KalenderTag(db, bdp->BdpPlg, &tag);
  if (!s.ok()) {
    util::Log_Printf("-Fehler: Fill_BdpSatz->Read_KalenderTag() RC: %ld! PLG: %s DAT: %s",
                     L(s.code()), bdp->BdpPlg.c_str(), bdp->BdpBdt.c_str());
  }
  bdp->BdpJhr = tag.Jhr;
  bdp->BdpMon = tag.Mon;
  bdp->BdpWoc = tag.Woc;
  bdp->BdpTag = tag.Wtg;
  // The week at a turn of the year may belong to the neighbouring year: year 2024, month 12, week
  // 1 gives 2025, and year 2027, month 1, week 53 gives 2026.
  if (bdp->BdpMon == 12 && bdp->BdpWoc == 1) {
    bdp->BdpJwc = bdp->BdpJhr + 1;
  } else if (bdp->BdpMon == 1 && bdp->BdpWoc > 51) {
    bdp->BdpJwc = bdp->BdpJhr - 1;
  } else {
    bdp->BdpJwc = bdp->BdpJhr;
  }
  bdp->BdpRnd = util::Random_Percent();
}

// Both pairs are unfolded from the same day and then intersected: slot 1320 to 360 and window 1200
// to 300 become 1320 to 1800 and 1200 to 1740, which share 420 minutes. The window is not tried a
// day later, so window 0 to 300 gives 0 for that slot.
std::int32_t Ueberlappung_Ermitteln(std::int32_t a, std::int32_t b, std::int32_t c,
                                    std::int32_t d) {
  if (c == d) return 0;
  const std::int64_t slot_end = b > a ? b : std::int64_t{b} + kDayMinutes;
  const std::int64_t window_end = d > c ? d : std::int64_t{d} + kDayMinutes;
  const std::int64_t start = std::max<std::int64_t>(a, c);
  const std::int64_t end = std::min(slot_end, window_end);
  return end > start ? Minuten_Begrenzt(end - start) : 0;
}

std::int32_t BdpPauZt_Ermitteln(db::Connection& db, std::int32_t slot_from,
                                std::int32_t slot_to, std::string_view azt,
                                std::string_view dat) {
  if (azt.empty()) return 0;
  const std::int64_t a = slot_from;
  const std::int64_t b = slot_to < slot_from ? std::int64_t{slot_to} + kDayMinutes : slot_to;
  db::Pse_PsmCur_Open(db, azt, dat).Ignore();  // a failed open shows in the first read
  std::int64_t sum = 0;
  std::int32_t break_from = 0;
  std::int32_t break_to = 0;
  db::Status s;
  while ((s = db::Pse_PsmCur_Read(db, &break_from, &break_to)).ok()) {
    const std::int64_t p = break_from;
    const std::int64_t q =
        break_to < break_from ? std::int64_t{break_to} + kDayMinutes : break_to;
    // A break counts with the part that lies in the slot. For slot 480 to 960, break 720 to 750
    // adds 30, 450 to 500 adds 20 and 940 to 970 adds 20; a break around the whole slot adds 480,
    // one outside it nothing.
    if (p <= a && q >= b) {
      sum += b - a;
    } else if (p >= a && p <= b && q >= a && q <= b) {
      sum += q - p;
    } else if (p < a && q > a && q < b) {
      sum += q - a;
    } else if (p > a && p < b && q > b) {
      sum += b - p;
    }
  }
  db::Pse_PsmCur_Close(db).Ignore();
  if (s.failed()) {
    const std::string model(azt);
    util::Log_Printf("-Fehler: BdpPauZt_Ermitteln->Pse_PsmCur_Read() RC: %ld! Azt: %s",
                     L(s.code()), model.c_str());
  }
  return Minuten_Begrenzt(sum);
}

// Puts the day's intervals in start order and merges them in one pass: 480 to 720 and 600 to 840
// form one block of 360 minutes, not 480.
void TagArbZt_Netto(db::Connection& db, db::PnrSatz* pnr) {
  const bool by_person = pnr->Awp == 3;
  const Interval n = MakeInterval(db, pnr->Dat, by_person ? pnr->AltVon : pnr->Ztv,
                                  by_person ? pnr->AltBis : pnr->Ztb);
  std::vector<Interval> list;
  list.reserve(kNettoMaxEntries);
  bool placed = false;
  std::int32_t prev = 0;

  db::Bdp_PnrTag_Open(db, pnr->Pnr, pnr->Dat).Ignore();  // a failed open shows in the read
  db::BdpSatz row;
  while (list.size() < kNettoMaxEntries && db::Bdp_PnrTag_Read(db, &row).ok()) {
    const bool row_by_person = row.BdpAsw == 3;
    const std::int32_t from = row_by_person ? row.BdpOsv : row.BdpSzv;
    const std::int32_t to = row_by_person ? row.BdpOsb : row.BdpSzb;
    // The new interval goes before the first row that starts later, which keeps the list sorted as
    // long as the rows arrive by start time.
    if (!placed && n.from < from && n.from >= prev) {
      list.push_back(n);
      placed = true;
    }
    // Asked again because the new interval may just have taken the last place.
    if (list.size() < kNettoMaxEntries) list.push_back(MakeInterval(db, row.BdpBdt, from, to));
    prev = from;
  }
  db::Bdp_PnrTag_Close(db).Ignore();
  if (!placed && list.size() < kNettoMaxEntries) list.push_back(n);

  std::string block_start;
  std::string block_end;
  std::int32_t total = 0;
  auto time_part = [](const std::string& stamp) {
    return stamp.size() > 8 ? std::string_view(stamp).substr(8) : std::string_view();
  };
  // Slot and window are the same pair, which yields the block's own length, past midnight too:
  // 1320 to 360 gives 480.
  auto block_length = [&]() {
    const std::int32_t s = UhrzeitInMinuten(time_part(block_start));
    const std::int32_t e = UhrzeitInMinuten(time_part(block_end));
    return Ueberlappung_Ermitteln(s, e, s, e);
  };
  for (const Interval& iv : list) {
    // The empty block_end of the first round is not above any stamp, so the first interval opens a
    // block.
    if (iv.start >= block_end) {
      if (!block_start.empty() && !block_end.empty()) total += block_length();
      block_start = iv.start;
      block_end = iv.end;
    } else if (iv.end > block_end) {
      block_end = iv.end;
    }
  }
  if (!block_start.empty() && !block_end.empty()) total += block_length();
  if (total > 0) pnr->ArbMin = total;
}

std::int32_t Minuten_Begrenzt(std::int64_t v) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      v, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

double Kosten_Berechnen(std::int32_t minutes, double rate) {
  return Runden(rate / 60.0 * minutes, 2);
}

// Halves go up, also below zero: with n 0, 2.5 gives 3 and -2.5 gives -2.
double Runden(double x, int n) {
  const double p = std::pow(10.0, n);
  return std::floor(x * p + 0.5) / p;
}

std::int32_t UhrzeitInMinuten(std::string_view text) {
  return PairNumber(text, 0) * 60 + PairNumber(text, 2);
}

}  // namespace korrbuch::booking
