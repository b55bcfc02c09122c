/*
 * Books one correction: by its kind it creates, moves or deletes a person's assignment and answers
 * 1 for booked, 0 for refused. The routines share a course: read the summary row of the slot, load
 * its definition and the person's day through Fill_PnrBss, change the assignment rows, then call
 * BdpBnr_Upd and recompute the summaries. A slot's summary is recomputed after its rows have
 * changed, so that it takes in their new state. Where a refusal has an error number, it goes back
 * to the caller in BdkFnr.
 */
#include "booking/correction_dispatch.h"

#include "booking/assignment_record.h"
#include "booking/person_moves.h"
#include "db/assignments.h"
#include "db/requirements.h"
#include "db/staffing_summary.h"
#include "util/log_file.h"

namespace korrbuch::booking {
namespace {

long L(std::int32_t v) { return static_cast<long>(v); }

// A cleared summary record keyed with plan, day and slot.
db::BsmSatz SummaryKey(const db::BdkSatz& bdk, const Text<6>& eso, const Text<6>& esa,
                       std::int32_t szv, std::int32_t asw) {
  db::BsmSatz bsm;
  bsm.BsmPlg = bdk.BdkPlg;
  bsm.BsmBdt = bdk.BdkBdt;
  bsm.BsmEso = eso;
  bsm.BsmEsa = esa;
  bsm.BsmSzv = szv;
  bsm.BsmAsw = asw;
  return bsm;
}

// The assignment of the correction's slot: plan, slot, person, day,
// activity key.
db::BdpSatz RowKey(const db::BdkSatz& bdk) {
  db::BdpSatz bdp;
  bdp.BdpPlg = bdk.BdkPlg;
  bdp.BdpEso = bdk.BdkEso;
  bdp.BdpEsa = bdk.BdkEsa;
  bdp.BdpPnr = bdk.BdkPnr;
  bdp.BdpBdt = bdk.BdkBdt;
  bdp.BdpSzv = bdk.BdkSzv;
  bdp.BdpAsw = bdk.BdkAsw;
  bdp.BdpAkt = bdk.BdkAkt;
  return bdp;
}

// The origin row's key of a moved row: its linked slot, inactive.
db::BdpSatz OriginKey(const db::BdpSatz& moved) {
  db::BdpSatz o;
  o.BdpPlg = moved.BdpPlg;
  o.BdpPnr = moved.BdpPnr;
  o.BdpBdt = moved.BdpBdt;
  o.BdpEso = moved.BdpOso;
  o.BdpEsa = moved.BdpOsa;
  o.BdpSzv = moved.BdpOsv;
  o.BdpAsw = moved.BdpOsw;
  o.BdpAkt = db::kBdpAktInaktiv;
  return o;
}

// "... RC: %ld! ESO: %s ESA: %s DAT: %s VON: %ld." for a slot.
void LogSlot(const char* fmt, db::Status s, std::string_view eso, std::string_view esa,
             std::string_view dat, std::int32_t von) {
  // The views need not end in a null character, which %s requires, so they are copied.
  const std::string e(eso), a(esa), d(dat);
  util::Log_Printf(fmt, L(s.code()), e.c_str(), a.c_str(), d.c_str(), L(von));
}

// "... RC: %ld! ESO: %s ESA: %s PNR: %s DAT: %s VON: %ld." for a row.
void LogRow(const char* fmt, db::Status s, const db::BdpSatz& b) {
  util::Log_Printf(fmt, L(s.code()), b.BdpEso.c_str(), b.BdpEsa.c_str(), b.BdpPnr.c_str(),
                   b.BdpBdt.c_str(), L(b.BdpSzv));
}

// "... RC: %ld! ESO: %s ESA: %s PNR: %s DAT: %s VON: %ld." for the
// correction's own slot.
void LogCorrection(const char* fmt, db::Status s, const db::BdkSatz& k) {
  util::Log_Printf(fmt, L(s.code()), k.BdkEso.c_str(), k.BdkEsa.c_str(), k.BdkPnr.c_str(),
                   k.BdkBdt.c_str(), L(k.BdkSzv));
}

void CopyIndicators(const db::PnrSatz& pnr, db::BdkSatz* bdk) {
  bdk->BdkId1 = pnr.Id1;
  bdk->BdkId2 = pnr.Id2;
  bdk->BdkId3 = pnr.Id3;
  bdk->BdkId4 = pnr.Id4;
  bdk->BdkId5 = pnr.Id5;
  bdk->BdkId6 = pnr.Id6;
  bdk->BdkId7 = pnr.Id7;
  bdk->BdkId8 = pnr.Id8;
}

}  // namespace

int Korrektur_Buchen(BookingContext& ctx, db::BdkSatz* bdk) {
  db::PnrSatz pnr;
  db::PnrSatz_Init(&pnr);
  pnr.Pnr = bdk->BdkPnr;
  switch (bdk->BdkSta) {
    case 2: return Besetzung_Anlegen(ctx, bdk, &pnr);
    case 3: return Besetzung_Aendern(ctx, bdk, &pnr);
    case 4: return Besetzung_Loeschen(ctx, bdk, &pnr);
    case kKorrekturartVorschlag:
      // A proposal row of an optimisation-proposal batch: never booked on
      // its own (the batch is put back as intended), and no error to log.
      return 0;
    default:
      // No booking for this kind: the batch is put back, and the log says
      // which correction stopped it.
      ctx.erl.UnbekannteArt(*bdk);
      util::Log_Printf(
          "-Fehler: Korrektur_Buchen() Korrekturart %ld unbekannt! ESO: %s ESA: %s PNR: %s DAT: "
          "%s VON: %ld.",
          L(bdk->BdkSta), bdk->BdkEso.c_str(), bdk->BdkEsa.c_str(), bdk->BdkPnr.c_str(),
          bdk->BdkBdt.c_str(), L(bdk->BdkSzv));
      return 0;
  }
}

int Besetzung_Anlegen(BookingContext& ctx, db::BdkSatz* bdk, db::PnrSatz* pnr) {
  db::BsmSatz bsm = SummaryKey(*bdk, bdk->BdkEso, bdk->BdkEsa, bdk->BdkSzv, bdk->BdkAsw);
  const db::Status s = db::Bsm_PKeyRead(ctx.db, &bsm);
  if (!s.ok()) {
    LogSlot("-Fehler: Besetzung_Anlegen()->Bsm_PKeyRead() RC: %ld! ESO: %s ESA: %s DAT: %s VON: "
            "%ld.",
            s, bdk->BdkEso, bdk->BdkEsa, bdk->BdkBdt, bdk->BdkSzv);
    // Only a missing summary row means that the slot has no requirement. Any other read error ends
    // the booking too, but leaves BdkFnr as it was.
    if (s.no_row()) {
      bdk->BdkFnr = kFnrKeinBedarf;
      ctx.erl.KeinBedarf(*bdk, bsm, false);
    }
    return 0;
  }
  db::BssSatz bss;
  // A missing working time does not end the booking here; Person_Neubesetzen still decides. If it
  // refuses, BdkFnr is replaced by the number then in pnr->Fnr.
  if (Fill_PnrBss(ctx.db, pnr, &bss, bsm) == 0) {
    bdk->BdkFnr = pnr->Fnr;
    ctx.erl.KeineArbeitszeit(*pnr, bsm);
  }
  if (pnr->Awp == 3) {
    // In a slot of kind 3 the correction brings the times in BdkOsv and BdkOsb, otherwise the
    // requirement does. They have to be in pnr before Person_Neubesetzen gets it.
    pnr->AltVon = bss.BssAsw == 3 ? bdk->BdkOsv : bss.BssVon;
    pnr->AltBis = bss.BssAsw == 3 ? bdk->BdkOsb : bss.BssBis;
  }
  const int answer = Person_Neubesetzen(ctx, pnr, bss, kBuchungsartKorrektur);
  if (answer == 1) {
    BdpBnr_Upd(ctx.db, pnr->Pnr, pnr->Dat);
    ctx.Update_BsmSatz(&bsm);
  } else {
    bdk->BdkFnr = pnr->Fnr;
    CopyIndicators(*pnr, bdk);
  }
  return answer;
}

// Moves the person in three stages: set the present row inactive, try the target slot, and on
// refusal set the row active again. What is cleaned up after success depends on whether the
// present row already stems from an earlier move.
int Besetzung_Aendern(BookingContext& ctx, db::BdkSatz* bdk, db::PnrSatz* pnr) {
  // In a move BdkOso to BdkOsw name the target slot and BdkEso to BdkAsw the present one, which is
  // why SummaryKey takes the slot apart from the correction.
  db::BsmSatz ziel = SummaryKey(*bdk, bdk->BdkOso, bdk->BdkOsa, bdk->BdkOsv, bdk->BdkOsw);
  db::Status s = db::Bsm_PKeyRead(ctx.db, &ziel);
  if (!s.ok()) {
    LogSlot("-Fehler: Besetzung_Aendern()->Bsm_PKeyRead(Neu) RC: %ld! ESO: %s ESA: %s DAT: %s "
            "VON: %ld.",
            s, bdk->BdkOso, bdk->BdkOsa, bdk->BdkBdt, bdk->BdkOsv);
    if (s.no_row()) {
      bdk->BdkFnr = kFnrKeinBedarf;
      ctx.erl.KeinBedarf(*bdk, ziel, true);
    }
    return 0;
  }
  db::BssSatz bss;
  if (Fill_PnrBss(ctx.db, pnr, &bss, ziel) == 0) {
    bdk->BdkFnr = pnr->Fnr;
    ctx.erl.KeineArbeitszeit(*pnr, ziel);
  }
  // A person whose working time follows the slot works the target slot's time.
  if (pnr->Awp == 3) {
    pnr->AltVon = bss.BssVon;
    pnr->AltBis = bss.BssBis;
  }

  db::BdpSatz aktuell = RowKey(*bdk);
  s = db::Bdp_PKeyRead(ctx.db, &aktuell);
  if (!s.ok()) {
    LogCorrection("-Fehler: Besetzung_Aendern()->Bdp_PKeyRead(Org) RC: %ld! ESO: %s ESA: %s "
                  "PNR: %s DAT: %s VON: %ld.",
                  s, *bdk);
  }
  // True when the target is the very slot the present row was moved from, for example moved from
  // 480 to 600 and now back to 480; all four parts of the slot key have to agree.
  const bool rueckbuchung = bdk->BdkOso.view() == aktuell.BdpOso.view() &&
                            bdk->BdkOsa.view() == aktuell.BdpOsa.view() &&
                            bdk->BdkOsv == aktuell.BdpOsv && bdk->BdkOsw == aktuell.BdpOsw;
  // A row with either of these states links through BdpOso to BdpOsw to the inactive row of the
  // slot it came from.
  const bool verknuepft = aktuell.BdpSts.view() == db::kBdpStsMovedU ||
                          aktuell.BdpSts.view() == db::kBdpStsMoved;
  db::BdpSatz ursprung;
  if (verknuepft) {
    ursprung = aktuell;
    ursprung.BdpEso = aktuell.BdpOso;
    ursprung.BdpEsa = aktuell.BdpOsa;
    ursprung.BdpSzv = aktuell.BdpOsv;
    ursprung.BdpAsw = aktuell.BdpOsw;
    ursprung.BdpAkt = db::kBdpAktInaktiv;
    s = db::Bdp_PKeyRead(ctx.db, &ursprung);
    if (!s.ok()) {
      LogRow("-Fehler: Besetzung_Aendern()->Bdp_PKeyRead(Verknuepfung U/M) RC: %ld! ESO: %s ESA: "
             "%s PNR: %s DAT: %s VON: %ld.",
             s, ursprung);
    }
  }
  // Has to come before the move, so that the row no longer stands active while Person_Umbesetzen
  // runs.
  db::Bdp_SetInaktiv(ctx.db, aktuell).Ignore();

  int answer = 0;
  if (!verknuepft) {
    answer = Person_Umbesetzen(ctx, pnr, bss, &aktuell, kBuchungsartKorrektur, rueckbuchung);
    if (answer == 1) {
      BdpBnr_Upd(ctx.db, pnr->Pnr, pnr->Dat);
      db::BsmSatz alt = SummaryKey(*bdk, bdk->BdkEso, bdk->BdkEsa, bdk->BdkSzv, bdk->BdkAsw);
      s = db::Bsm_PKeyRead(ctx.db, &alt);
      if (!s.ok()) {
        LogSlot("-Fehler: Besetzung_Aendern()->Bsm_PKeyRead(Org) RC: %ld! ESO: %s ESA: %s DAT: %s "
                "VON: %ld.",
                s, bdk->BdkEso, bdk->BdkEsa, bdk->BdkBdt, bdk->BdkSzv);
      }
      ctx.Update_BsmSatz(&alt);
      ctx.Update_BsmSatz(&ziel);
    }
  } else {
    // The first origin stays the source of the move: after slot 1 to slot 2, a move to slot 3
    // hands over the row of slot 1, and the row of slot 2 is deleted below.
    answer = Person_Umbesetzen(ctx, pnr, bss, &ursprung, kBuchungsartKorrektur, rueckbuchung);
    if (answer == 1) {
      db::BdpSatz alt = aktuell;
      // Bdp_SetInaktiv changed the stored row above, so the delete has to look for it under the
      // inactive value.
      alt.BdpAkt = db::kBdpAktInaktiv;
      s = db::Bdp_PKeyDel(ctx.db, alt);
      if (!s.ok()) {
        LogRow("-Fehler: Besetzung_Aendern()->Bdp_PKeyDel(U/M alt) RC: %ld! ESO: %s ESA: %s PNR: "
               "%s DAT: %s VON: %ld.",
               s, alt);
      }
      // Back in its origin slot the person needs no link any more, so the inactive origin row goes
      // as well.
      if (rueckbuchung) {
        ursprung.BdpAkt = db::kBdpAktInaktiv;
        s = db::Bdp_PKeyDel(ctx.db, ursprung);
        if (!s.ok()) {
          LogRow("-Fehler: Besetzung_Aendern()->Bdp_PKeyDel(Verknuepfung U/M alt) RC: %ld! ESO: "
                 "%s ESA: %s PNR: %s DAT: %s VON: %ld.",
                 s, ursprung);
        }
      }
      BdpBnr_Upd(ctx.db, pnr->Pnr, pnr->Dat);
      db::BsmSatz alt_slot =
          SummaryKey(*bdk, bdk->BdkEso, bdk->BdkEsa, bdk->BdkSzv, bdk->BdkAsw);
      s = db::Bsm_PKeyRead(ctx.db, &alt_slot);
      if (!s.ok()) {
        LogSlot("-Fehler: Besetzung_Aendern()->Bsm_PKeyRead(Neu) RC: %ld! ESO: %s ESA: %s DAT: %s "
                "VON: %ld.",
                s, bdk->BdkEso, bdk->BdkEsa, bdk->BdkBdt, bdk->BdkSzv);
      }
      ctx.Update_BsmSatz(&alt_slot);
      ctx.Update_BsmSatz(&ziel);
    }
  }
  // Undoes the Bdp_SetInaktiv from before the move and hands the error number and the indicators
  // back in the correction.
  if (answer == 0) {
    db::Bdp_SetAktiv(ctx.db, aktuell).Ignore();
    bdk->BdkFnr = pnr->Fnr;
    CopyIndicators(*pnr, bdk);
  }
  return answer;
}

// Deletes the correction's row; if it came from a move, its origin row is first turned back into
// an ordinary active one. Both steps are followed by recomputing the summary of the slot they
// changed.
int Besetzung_Loeschen(BookingContext& ctx, db::BdkSatz* bdk, db::PnrSatz* pnr) {
  db::BsmSatz bsm = SummaryKey(*bdk, bdk->BdkEso, bdk->BdkEsa, bdk->BdkSzv, bdk->BdkAsw);
  db::Status s = db::Bsm_PKeyRead(ctx.db, &bsm);
  if (!s.ok()) {
    LogSlot("-Fehler: Besetzung_Loeschen()->Bsm_PKeyRead(Neu) RC: %ld! ESO: %s ESA: %s DAT: %s "
            "VON: %ld.",
            s, bdk->BdkEso, bdk->BdkEsa, bdk->BdkBdt, bdk->BdkSzv);
    if (s.no_row()) {
      bdk->BdkFnr = kFnrKeinBedarf;
      ctx.erl.KeinBedarf(*bdk, bsm, false);
    }
    return 0;
  }
  db::BssSatz bss;
  // A delete needs no working time: the answer does not change its course.
  static_cast<void>(Fill_PnrBss(ctx.db, pnr, &bss, bsm));

  db::BdpSatz row = RowKey(*bdk);
  s = db::Bdp_PKeyRead(ctx.db, &row);
  if (!s.ok()) {
    LogCorrection("-Fehler: Besetzung_Loeschen()->Bdp_PKeyRead(Loe) RC: %ld! ESO: %s ESA: %s "
                  "PNR: %s DAT: %s VON: %ld.",
                  s, *bdk);
    return 1;  // a row that is not there counts as deleted
  }
  // An origin row cannot be deleted on its own: it is released by deleting the moved row that
  // links to it, which happens further down.
  if (row.BdpSts.view() == db::kBdpStsOrigin) {
    errors::Err_Write(ctx.db, &row, kFnrUrsprungLoeschen, ctx.err);
    ctx.erl.Ursprungszeile(row, errors::Err_LastLfn(ctx.err));
    bdk->BdkFnr = kFnrUrsprungLoeschen;
    return 0;
  }
  if (pnr->Awp == 2) {
    s = db::Bdp_PnrDatDmy_Del(ctx.db, pnr->Pnr, pnr->Dat);
    if (s.failed()) {
      util::Log_Printf(
          "-Fehler: Besetzung_Loeschen()->Bdp_PnrDatDmy_Del() RC: %ld! PNR: %s DAT: %s.",
          L(s.code()), pnr->Pnr.c_str(), pnr->Dat.c_str());
    }
  }
  // Kind 3 is left out because BdpOsv and BdpOsb then hold the row's own times, as TagArbZt_Netto
  // reads them, and not a link. Status kBdpStsMoved counts only when a linked slot is entered.
  const bool verschoben = (row.BdpSts.view() == db::kBdpStsMovedU ||
                           (row.BdpSts.view() == db::kBdpStsMoved && !row.BdpOso.empty())) &&
                          row.BdpAsw != 3;
  if (verschoben) {
    db::BdpSatz ursprung = OriginKey(row);
    s = db::Bdp_PKeyRead(ctx.db, &ursprung);
    if (!s.ok()) {
      // The moved row is deleted all the same; there is no origin slot to
      // recompute.
      LogRow("-Fehler: Besetzung_Loeschen()->Bdp_PKeyRead(Verknuepfung) RC: %ld! ESO: %s ESA: %s "
             "PNR: %s DAT: %s VON: %ld.",
             s, ursprung);
    } else {
      ursprung.BdpSts = db::kBdpStsPlan;
      ursprung.BdpOso.Clear();
      ursprung.BdpOsa.Clear();
      ursprung.BdpOsz.Clear();
      ursprung.BdpOsv = 0;
      ursprung.BdpOsb = 0;
      ursprung.BdpOsw = 0;
      s = db::Bdp_PKeyUpd(ctx.db, ursprung);
      if (!s.ok()) {
        LogRow("-Fehler: Besetzung_Loeschen()->Bdp_PKeyUpd(Verknuepfung) RC: %ld! ESO: %s ESA: %s "
               "PNR: %s DAT: %s VON: %ld.",
               s, ursprung);
      }
      // The update above still needs the inactive value to find the row. Only then does the row
      // get its start time as activity value, as Fill_BdpSatz normally sets it: a slot from 480
      // gets 480.
      ursprung.BdpAkt = ursprung.BdpSzv;
      db::Bdp_SetAktiv(ctx.db, ursprung).Ignore();
      db::BsmSatz org;
      org.BsmPlg = ursprung.BdpPlg;
      org.BsmBdt = ursprung.BdpBdt;
      org.BsmEso = ursprung.BdpEso;
      org.BsmEsa = ursprung.BdpEsa;
      org.BsmSzv = ursprung.BdpSzv;
      org.BsmAsw = ursprung.BdpAsw;
      s = db::Bsm_PKeyRead(ctx.db, &org);
      if (!s.ok()) {
        LogSlot("-Fehler: Besetzung_Loeschen()->Bsm_PKeyRead(Org) RC: %ld! ESO: %s ESA: %s DAT: "
                "%s VON: %ld.",
                s, org.BsmEso, org.BsmEsa, org.BsmBdt, org.BsmSzv);
      }
      ctx.Update_BsmSatz(&org);
    }
  }
  s = db::Bdp_PKeyDel(ctx.db, row);
  if (!s.ok()) {
    LogRow("-Fehler: Besetzung_Loeschen()->Bdp_PKeyDel() RC: %ld! ESO: %s ESA: %s PNR: %s DAT: %s "
           "VON: %ld.",
           s, row);
    // Unlike the failures around the origin row, which are only logged, this one refuses the
    // correction.
    errors::Err_Write(ctx.db, &row, kFnrLoeschenFehler, ctx.err);
    ctx.erl.LoeschFehler(row, s.code(), errors::Err_LastLfn(ctx.err));
    bdk->BdkFnr = kFnrLoeschenFehler;
    return 0;
  }
  BdpBnr_Upd(ctx.db, row.BdpPnr, row.BdpBdt);
  // Runs after the delete, so the recomputed summary no longer finds the row.
  ctx.Update_BsmSatz(&bsm);
  return 1;
}

}  // namespace korrbuch::booking
