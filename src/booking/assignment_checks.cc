/*
 * Grades one person-day record against a slot, passing all results through that shared record.
 * ArbZtModell_Pruefen looks for a working window that covers the slot and leaves its times in Ztv
 * and Ztb. Indikatoren_Pruefen then has Prefix_IndikatorPrf add up the minutes and find the
 * neighbours, and runs the checks the plan switches on over those figures. The fit has to come
 * first: it resets Fnr, which would wipe the number of a failed check, and its window feeds the
 * minute count. The optional findings record is written along the way and never read for a
 * decision.
 */
#include "booking/assignment_checks.h"

#include <array>
#include <string>
#include <string_view>

#include "booking/assignment_record.h"
#include "db/assignment_lookback.h"
#include "db/assignments.h"
#include "db/calendar.h"
#include "util/log_file.h"
#include "util/text.h"
#include "util/time_text.h"

namespace korrbuch::booking {
namespace {

constexpr std::int32_t kDayMinutes = 1440;

// Widens a status code to the long that %ld expects in the log lines.
long L(std::int32_t v) { return static_cast<long>(v); }

// Date text followed by the clock text of `minutes`.
Text<15> Stamp(std::string_view day, std::int32_t minutes) {
  std::string s(day);
  s += util::Minuten_Zeittext(minutes).view();
  return Text<15>(s);
}

// The day after `day` when `past_midnight`, else `day`.
Text<9> EndDay(db::Connection& db, std::string_view day, bool past_midnight) {
  // Starts as the day itself, since the status of the date addition is ignored. Callers pass a
  // strict comparison of the times, so a slot with equal start and end stays on one day.
  Text<9> result = day;
  if (past_midnight) db::Datum_AddTage(db, day, 1, &result).Ignore();
  return result;
}

// The classes in which part of the slot lies outside the window. In classes 1, 5, 6 and 7 the slot
// lies wholly within it.
bool PartialCover(std::int32_t klasse) {
  return klasse == 2 || klasse == 3 || klasse == 4 || klasse == 8 || klasse == 9;
}

}  // namespace

int ArbZtModell_Pruefen(db::Connection& db, db::PnrSatz* pnr, std::int32_t a, std::int32_t b,
                        PruefBefund* befund) {
  pnr->Fnr = 0;
  std::int32_t klasse = 0;
  auto note = [&](int covered) {
    if (befund == nullptr) return;
    befund->abdeckung_lief = true;
    befund->slot_von = a;
    befund->slot_bis = b;
    befund->fenster_von = pnr->Ztv;
    befund->fenster_bis = pnr->Ztb;
    befund->modell = std::string(pnr->Azt.view());
    befund->klasse = klasse;
    befund->abgedeckt = covered;
  };
  // Taken before the substitutes are read, because each read replaces the model fields of the
  // record.
  if (befund != nullptr) befund->eigenes_modell = std::string(pnr->Azt.view());
  if (ArbZt_Abdeckung(a, b, pnr->Ztv, pnr->Ztb, &klasse) == 1) {
    if (PartialCover(klasse)) pnr->Fnr = kFnrTeilAbdeckung;
    note(1);
    return 1;
  }
  note(0);
  if (pnr->Awp != 1) return 0;
  int covered = 0;
  db::Ers_PnrDat_Open(db, pnr->Pnr, pnr->Dat).Ignore();  // a failed open shows in the read
  // The record keeps the fields of the last substitute read, even when none covers the slot. Any
  // status other than ok ends the search, a database error included.
  while (db::Ers_PnrDat_Read(db, pnr).ok()) {
    pnr->Fnr = 0;
    if (befund != nullptr) {
      ++befund->ersatz_gelesen;
      befund->ersatz = true;
    }
    const int c = ArbZt_Abdeckung(a, b, pnr->Ztv, pnr->Ztb, &klasse);
    note(c);
    if (c == 1) {
      if (PartialCover(klasse)) pnr->Fnr = kFnrTeilAbdeckung;
      covered = 1;
      break;
    }
  }
  db::Ers_PnrDat_Close(db).Ignore();
  return covered;
}

int ArbZt_Abdeckung(std::int32_t slot_from, std::int32_t slot_to, std::int32_t window_from,
                    std::int32_t window_to, std::int32_t* klasse) {
  // 64 bits: times outside the day must not overflow the unfolding.
  const std::int64_t a = slot_from;
  const std::int64_t b = slot_to;
  const std::int64_t c = window_from;
  const std::int64_t d = window_to;
  *klasse = 0;
  // Slot and window that merely touch do not count as cover: a slot ending at 480 misses a window
  // starting at 480.
  if (a < b && b <= c) return 0;
  if (d > c && a >= d) return 0;
  // An end before its start lies on the next day, so 1320 to 360 unfolds to 1320 to 1800.
  const std::int64_t e = c <= d ? d : d + kDayMinutes;
  const std::int64_t g = a <= b ? b : b + kDayMinutes;
  if (a == c && b == d) {
    *klasse = 1;
    return 1;
  }
  // True when the slot runs on past the window's end, compared by clock time: neither crosses
  // midnight, both do, or only the slot does. In the last case the slot's end has the smaller
  // clock value but is later.
  const bool w = (b > d && d > c && b > a) || (b > d && d < c && b < a) ||
                 (b < d && d > c && b < a);
  if (a < c) {
    *klasse = w ? 2 : (b == d ? 4 : 9);
  } else if (a == c) {
    *klasse = w ? 3 : 6;
  } else {
    *klasse = w ? 8 : (b == d ? 7 : 5);
  }
  // Equal start and end count as a full day, so half is 720. Example for class 8: slot 600 to 1080
  // and window 360 to 840 share 840 - 600 = 240 minutes, exactly half of 480, and count as
  // covered; a slot from 601 to 1081 shares 239 and does not.
  const std::int64_t half = (a < g ? g - a : g - a + kDayMinutes) / 2;
  if (*klasse == 9) return (g - c + (c >= g ? kDayMinutes : 0)) >= half ? 1 : 0;
  if (*klasse == 8) return (e - a + (a >= e ? kDayMinutes : 0)) >= half ? 1 : 0;
  return 1;
}

int Indikatoren_Pruefen(db::Connection& db, db::PnrSatz* pnr, const db::BssSatz& bss,
                        std::int32_t set, PruefBefund* befund) {
  int result = 1;
  std::array<std::int32_t, 8> schalter{};
  // Runs before any check, whatever the plan says: the checks below read the minutes, neighbour
  // stamps and overlap flag it leaves in the record.
  Prefix_IndikatorPrf(db, pnr, bss, befund);
  db::PlgSatz plg;
  plg.PlgPlg = bss.BssPlg;
  if (db::Plg_PKey_Read(db, &plg, set).ok()) {
    schalter = {plg.PlgQu, plg.PlgAr, plg.PlgRu, plg.PlgMe, plg.PlgAm, plg.PlgRe, 0, 0};
    if (befund != nullptr) befund->plan_gelesen = true;
  }
  if (befund != nullptr) befund->schalter = schalter;
  // Turns a check's 1 for passed into the indicator's 0. Indicators of checks that are off keep
  // their value. Each failing check overwrites Fnr, so with qualification and rest time both
  // violated Id1 and Id3 are 1 and Fnr is 1531.
  auto grade = [&](int passed, std::int32_t* id) {
    *id = passed == 1 ? 0 : 1;
    if (passed != 1) result = 0;
  };
  if (schalter[0] == 1) grade(Qualifikationen_OK(db, pnr, bss, befund), &pnr->Id1);
  if (schalter[1] == 1) grade(Arbeitszeit_OK(db, pnr, befund), &pnr->Id2);
  if (schalter[2] == 1) grade(Ruhezeit_OK(db, pnr, bss, befund), &pnr->Id3);
  if (schalter[3] == 1) grade(Ueberschneidung_OK(pnr), &pnr->Id4);
  if (schalter[4] == 1) pnr->Id5 = 0;
  if (schalter[5] == 1) pnr->Id6 = 0;
  return result;
}

void Prefix_IndikatorPrf(db::Connection& db, db::PnrSatz* pnr, const db::BssSatz& bss,
                         PruefBefund* befund) {
  db::Status s = db::TagArbZt_Brutto(db, pnr);
  if (s.failed()) {
    util::Log_Printf("-Fehler: Prefix_IndikatorPrf->TagArbZt_Brutto() RC: %ld! PNR: %s DAT: %s",
                     L(s.code()), pnr->Pnr.c_str(), pnr->Dat.c_str());
  }
  const bool slot_by_person = bss.BssAsw == 3;
  const std::int32_t sv = slot_by_person ? pnr->AltVon : bss.BssVon;
  const std::int32_t sb = slot_by_person ? pnr->AltBis : bss.BssBis;
  const std::int32_t wv = pnr->Awp == 3 ? pnr->AltVon : pnr->Ztv;
  const std::int32_t wb = pnr->Awp == 3 ? pnr->AltBis : pnr->Ztb;
  const std::int32_t slot_minutes = Ueberlappung_Ermitteln(sv, sb, wv, wb);
  if (befund != nullptr) {
    befund->gebucht_minuten = pnr->ArbMin;
    befund->slot_minuten = slot_minutes;
    befund->sv = sv;
    befund->sb = sb;
  }
  // Added in 64 bits so that the sum cannot overflow before it is limited.
  pnr->ArbMin = Minuten_Begrenzt(std::int64_t{pnr->ArbMin} + slot_minutes);

  const Text<15> slot_start = Stamp(pnr->Dat, sv);
  // A slot from 1320 to 360 on 20170102 gets the stamps 20170102220000 and 20170103060000.
  const Text<15> slot_end = Stamp(EndDay(db, pnr->Dat, sv > sb), sb);
  if (befund != nullptr) {
    befund->slot_start = std::string(slot_start.view());
    befund->slot_ende = std::string(slot_end.view());
  }
  auto neighbour = [&](const db::BdpSatz& r, std::int32_t rv, std::int32_t rb,
                       const Text<15>& rs, const Text<15>& re) {
    PruefBefund::Nachbar n;
    n.zeile = r;
    n.von = rv;
    n.bis = rb;
    n.start = std::string(rs.view());
    n.ende = std::string(re.view());
    return n;
  };

  s = db::Bdp_VorNchBsz_Open(db, *pnr);
  if (!s.ok()) {
    util::Log_Printf(
        "-Fehler: Prefix_IndikatorPrf->Bdp_VorNchBsz_Open() RC: %ld! PNR: %s DAT: %s",
        L(s.code()), pnr->Pnr.c_str(), pnr->Dat.c_str());
  }
  db::BdpSatz row;
  while ((s = db::Bdp_VorNchBsz_Read(db, &row)).ok()) {
    const bool row_by_person = row.BdpAwp == 3 && row.BdpAsw == 3;
    const std::int32_t rv = row_by_person ? row.BdpOsv : row.BdpSzv;
    const std::int32_t rb = row_by_person ? row.BdpOsb : row.BdpSzb;
    const Text<15> row_start = Stamp(row.BdpBdt, rv);
    const Text<15> row_end = Stamp(EndDay(db, row.BdpBdt, rv > rb), rb);
    // Stamps have a fixed width with the year first, so comparing text compares time. Both tests
    // are strict: a row ending exactly when the slot starts is no overlap but a predecessor with a
    // gap of 0.
    if (slot_end.view() > row_start.view() && row_end.view() > slot_start.view()) {
      pnr->Ueberschneidung = 1;
      if (befund != nullptr) {
        befund->ueberschneidungen.push_back(neighbour(row, rv, rb, row_start, row_end));
      }
    }
    // A later match replaces an earlier one, here and for the successor below, so the order in
    // which the cursor delivers the rows decides which neighbour stays. An overlapping row is
    // neither.
    if (slot_start.view() >= row_end.view()) {
      pnr->VorEnde = row_end;
      if (befund != nullptr) {
        befund->hat_vor = true;
        befund->vor = neighbour(row, rv, rb, row_start, row_end);
      }
    }
    if (row_start.view() >= slot_end.view()) {
      pnr->NchBeginn = row_start;
      if (befund != nullptr) {
        befund->hat_nach = true;
        befund->nach = neighbour(row, rv, rb, row_start, row_end);
      }
    }
    // Emptied so that no field of this row can linger into the next read.
    row = db::BdpSatz{};
  }
  if (s.failed()) {
    util::Log_Printf(
        "-Fehler: Prefix_IndikatorPrf->Bdp_VorNchBsz_Read() RC: %ld! PNR: %s DAT: %s",
        L(s.code()), pnr->Pnr.c_str(), pnr->Dat.c_str());
  }
  db::Bdp_VorNchBsz_Close(db).Ignore();
}

int Qualifikationen_OK(db::Connection& db, db::PnrSatz* pnr, const db::BssSatz& bss,
                       PruefBefund* befund) {
  int result = 1;
  db::Qea_Qlf2Esa_Open(db, bss.BssEsa).Ignore();  // a failed open shows in the read
  Text<6> qfk;
  db::Status s;
  while ((s = db::Qea_Qlf2Esa_Read(db, &qfk)).ok()) {
    // Only a requirement actually read turns the result to 0, so an empty list passes. So does a
    // read that fails before the first row, apart from the log entry. A failed lookup of the
    // person's qualification counts as not held.
    result = 0;
    if (befund != nullptr) befund->q_verlangt.emplace_back(qfk.view());
    if (db::Qzp_PnrQfk_Read(db, pnr->Pnr, qfk, pnr->Dat).ok()) {
      result = 1;
      if (befund != nullptr) befund->q_gehalten = std::string(qfk.view());
      break;
    }
  }
  db::Qea_Qlf2Esa_Close(db).Ignore();
  if (s.failed()) {
    util::Log_Printf("-Fehler: Qualifikationen_OK->Qea_Qlf2Esa_Read() RC: %ld! ESA %s",
                     L(s.code()), bss.BssEsa.c_str());
  }
  if (result == 0) pnr->Fnr = kFnrQualifikation;
  return result;
}

int Arbeitszeit_OK(db::Connection& db, db::PnrSatz* pnr, PruefBefund* befund) {
  // The cap is in hours: 10 gives 600 minutes, and exactly 600 still passes.
  const std::int64_t cap = std::int64_t{pnr->Azk} * 60;
  if (befund != nullptr) {
    befund->kappe = cap;
    befund->arbmin_brutto = pnr->ArbMin;
  }
  if (pnr->ArbMin <= cap) return 1;
  // The recount replaces ArbMin in the record, and the second comparison uses the new value. It
  // runs only when the gross figure exceeds the cap.
  TagArbZt_Netto(db, pnr);
  if (befund != nullptr) {
    befund->netto_lief = true;
    befund->arbmin_netto = pnr->ArbMin;
  }
  if (pnr->ArbMin <= cap) return 1;
  pnr->Fnr = kFnrArbeitszeit;
  return 0;
}

int Ruhezeit_OK(db::Connection& db, db::PnrSatz* pnr, const db::BssSatz& bss,
                PruefBefund* befund) {
  int result = 1;
  const bool strict = pnr->Awp == 1 || (pnr->Awp == 3 && bss.BssAsw == 1);
  const std::int64_t rest = std::int64_t{pnr->Rzk} * 60;
  // With a minimum of 11 hours (660 minutes) the strict rule fails gaps from 0 to 659. The lenient
  // rule fails only 331 to 659, so a gap of 330 or less passes. A negative gap never fails.
  auto fails = [&](std::int64_t gap) {
    if (gap < 0) return false;
    return strict ? gap < rest : (gap < rest && gap > rest / 2);
  };
  const bool by_person = pnr->Awp == 3 && bss.BssAsw == 3;
  if (befund != nullptr) {
    befund->streng = strict;
    befund->ruhe = rest;
  }
  if (!pnr->VorEnde.empty()) {
    const Text<15> start = Stamp(pnr->Dat, by_person ? pnr->AltVon : bss.BssVon);
    // The difference comes in seconds: from 22:00 to 06:00 the next day is 28800, or 480 minutes.
    // Without a predecessor the stamp is empty and this side is not checked.
    const std::int64_t gap = util::Zeitstempel_Differenz(start, pnr->VorEnde) / 60;
    const bool failed = fails(gap);
    if (befund != nullptr) {
      befund->vor_lief = true;
      befund->vor_beginn = std::string(start.view());
      befund->vor_abstand = gap;
      befund->vor_faellt = failed;
    }
    if (failed) {
      pnr->Fnr = kFnrRuhezeit;
      result = 0;
    }
  }
  if (!pnr->NchBeginn.empty()) {
    const Text<15> end = Stamp(EndDay(db, pnr->Dat, bss.BssBis < bss.BssVon),
                               by_person ? pnr->AltBis : bss.BssBis);
    const std::int64_t gap = util::Zeitstempel_Differenz(pnr->NchBeginn, end) / 60;
    const bool failed = fails(gap);
    if (befund != nullptr) {
      befund->nach_lief = true;
      befund->nach_ende = std::string(end.view());
      befund->nach_abstand = gap;
      befund->nach_faellt = failed;
    }
    if (failed) {
      pnr->Fnr = kFnrRuhezeit;
      result = 0;
    }
  }
  return result;
}

int Ueberschneidung_OK(db::PnrSatz* pnr) {
  if (pnr->Ueberschneidung != 1) return 1;
  pnr->Fnr = kFnrUeberschneidung;
  return 0;
}

}  // namespace korrbuch::booking
