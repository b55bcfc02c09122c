/*
 * Both person routines take the same path: check, delete dummy rows, insert the new row, read it
 * back by its key and update it. The person record carries state along that path: the checks
 * receive it before the row is built from it, and AddBesetzung leaves in its Akt the activity key
 * that KeyInSlot needs to find the row again. Nothing is rolled back here, so an answer of 0 can
 * leave an inserted row behind for the caller to deal with. The renumbering in BdpBnr_Upd stands
 * apart and walks a cursor.
 */
#include "booking/person_moves.h"

#include <string>

#include "booking/assignment_checks.h"
#include "booking/assignment_record.h"
#include "util/log_file.h"

namespace korrbuch::booking {
namespace {

// The log formats use %ld, and std::int32_t need not have the width of long, so numbers are
// widened before they go through the variable arguments.
long L(std::int32_t v) { return static_cast<long>(v); }

// fmt must take exactly a %ld, five %s and a %ld, in the order of the arguments below.
void LogRow(const char* fmt, db::Status s, const db::BdpSatz& b) {
  util::Log_Printf(fmt, L(s.code()), b.BdpPlg.c_str(), b.BdpEso.c_str(), b.BdpEsa.c_str(),
                   b.BdpPnr.c_str(), b.BdpBdt.c_str(), L(b.BdpSzv));
}

void LogPersonDay(const char* fmt, db::Status s, const db::PnrSatz& p) {
  util::Log_Printf(fmt, L(s.code()), p.Pnr.c_str(), p.Dat.c_str());
}

// Booking window and checks, shared by both person routines.
void Pruefen(BookingContext& ctx, db::PnrSatz* pnr, const db::BssSatz& bss, std::int32_t art) {
  // With Awp 3 the window checked is the person's own AltVon to AltBis; with any other value it is
  // that of the slot.
  const bool by_person = pnr->Awp == 3;
  const std::int32_t von = by_person ? pnr->AltVon : bss.BssVon;
  const std::int32_t bis = by_person ? pnr->AltBis : bss.BssBis;
  if (!ctx.erl.aktiv()) {
    ArbZtModell_Pruefen(ctx.db, pnr, von, bis);
    Indikatoren_Pruefen(ctx.db, pnr, bss, art);
    return;
  }
  // Both checks add to the same findings, so the recorder gets them only after the second one. The
  // calls otherwise match those above, and a booking is checked alike with the recorder on or off.
  PruefBefund befund;
  ArbZtModell_Pruefen(ctx.db, pnr, von, bis, &befund);
  Indikatoren_Pruefen(ctx.db, pnr, bss, art, &befund);
  ctx.erl.Pruefungen(*pnr, bss, befund);
}

void DummyZeilenLoeschen(BookingContext& ctx, const db::PnrSatz& pnr, const char* fmt) {
  // Only a person with Awp 2 has dummy rows removed. A failed delete is logged and the booking
  // goes on.
  if (pnr.Awp != 2) return;
  const db::Status s = db::Bdp_PnrDatDmy_Del(ctx.db, pnr.Pnr, pnr.Dat);
  if (s.failed()) LogPersonDay(fmt, s, pnr);
}

// Keys *row as the person's row in the requirement's slot with the activity
// key of the row last inserted; the plan stays as *row has it.
void KeyInSlot(const db::PnrSatz& pnr, const db::BssSatz& bss, db::BdpSatz* row) {
  row->BdpPnr = pnr.Pnr;
  row->BdpBdt = pnr.Dat.view();
  row->BdpEso = bss.BssEso;
  row->BdpEsa = bss.BssEsa;
  row->BdpSzv = bss.BssVon;
  row->BdpAsw = bss.BssAsw;
  // Akt is valid only after AddBesetzung has run for this slot; before that the key would name
  // another row or none.
  row->BdpAkt = pnr.Akt;
}

}  // namespace

void AddBesetzung(BookingContext& ctx, db::PnrSatz* pnr, const db::BssSatz& bss) {
  db::BdpSatz bdp;
  Fill_BdpSatz(ctx.db, &bdp, bss, *pnr, ctx.err.ErrErf);
  // These two values last only after Person_Neubesetzen; Person_Umbesetzen overwrites them with
  // the slot left, or with 0 on a back-move.
  if (bdp.BdpAsw == 3) {
    bdp.BdpOsv = pnr->AltVon;
    bdp.BdpOsb = pnr->AltBis;
  }
  // The existence check uses a record of its own because a successful read overwrites every field,
  // and bdp is still needed for the insert, the activity key and the error row.
  db::BdpSatz key;
  key.BdpPlg = bdp.BdpPlg;
  key.BdpPnr = bdp.BdpPnr;
  key.BdpBdt = bdp.BdpBdt;
  key.BdpEso = bdp.BdpEso;
  key.BdpEsa = bdp.BdpEsa;
  key.BdpSzv = bdp.BdpSzv;
  key.BdpAkt = bdp.BdpAkt;
  key.BdpAsw = bdp.BdpAsw;
  // An existing row is left untouched here. After "no row" the key fields are unchanged, so the
  // log line below can still print them.
  if (db::Bdp_PKeyRead(ctx.db, &key).no_row()) {
    const db::Status s = db::Bdp_Insert(ctx.db, bdp);
    if (!s.ok()) {
      LogRow(
          "-Fehler: AddBesetzung()->Bdp_Insert() RC: %ld! PLG: %s ESO: %s ESA: %s PNR: %s DAT: "
          "%s UHRVON: %ld",
          s, key);
    }
  }
  // Set whether the row was inserted or already there, since the callers look it up by this key in
  // both cases.
  pnr->Akt = bdp.BdpAkt;
  // For example 1511 leads to an error row, while 1411 and 1500 itself do not. Err_Write comes
  // first because Err_LastLfn is asked for the number of the row just written, and Fehlerzeile
  // needs the entry that Pruefen recorded earlier.
  if (bdp.BdpFnr > 1500) {
    errors::Err_Write(ctx.db, &bdp, pnr->Fnr, ctx.err);
    ctx.erl.Fehlerzeile(pnr->Fnr, errors::Err_LastLfn(ctx.err));
  }
}

int Person_Neubesetzen(BookingContext& ctx, db::PnrSatz* pnr, const db::BssSatz& bss,
                       std::int32_t art) {
  Pruefen(ctx, pnr, bss, art);
  DummyZeilenLoeschen(ctx, *pnr,
                      "-Fehler: Person_Neubesetzen->Bdp_PnrDatDmy_Del() RC: %ld! PNR %s DAT: %s");
  AddBesetzung(ctx, pnr, bss);

  // Only the key is filled in; the read supplies the rest. This matters because the update below
  // writes the whole record, not just the three fields changed.
  db::BdpSatz row;
  row.BdpPlg = pnr->Plg;
  KeyInSlot(*pnr, bss, &row);
  db::Status s = db::Bdp_PKeyRead(ctx.db, &row);
  if (!s.ok()) {
    LogRow(
        "-Fehler: Person_Neubesetzen->Bdp_PKeyRead() RC: %ld! PLG: %s ESO: %s ESA %s PNR: %s DAT: "
        "%s UHRVON: %ld",
        s, row);
    return 0;
  }
  row.BdpSts = db::kBdpStsMoved;
  row.BdpSta = 0;
  row.BdpTxt.Clear();
  s = db::Bdp_PKeyUpd(ctx.db, row);
  if (!s.ok()) {
    LogRow(
        "-Fehler: Person_Neubesetzen->Bdp_PKeyUpd() RC: %ld! PLG: %s ESO: %s ESA %s PNR: %s DAT: "
        "%s UHRVON: %ld",
        s, row);
    return 0;
  }
  return 1;
}

int Person_Umbesetzen(BookingContext& ctx, db::PnrSatz* pnr, const db::BssSatz& bss,
                      db::BdpSatz* verlassen, std::int32_t art, bool rueckbuchung) {
  Pruefen(ctx, pnr, bss, art);
  DummyZeilenLoeschen(ctx, *pnr,
                      "-Fehler: Person_Umbesetzen->Bdp_PnrDatDmy_Del() RC: %ld! PNR %s DAT: %s");
  AddBesetzung(ctx, pnr, bss);

  db::BdpSatz neu = *verlassen;  // the plan stays that of the row left
  KeyInSlot(*pnr, bss, &neu);
  db::Status s = db::Bdp_PKeyRead(ctx.db, &neu);
  if (!s.ok()) {
    LogRow(
        "-Fehler: Person_Umbesetzen->Bdp_PKeyRead() RC: %ld! PLG: %s ESO: %s ESA %s PNR: %s DAT: "
        "%s UHRVON: %ld",
        s, neu);
    return 0;
  }
  // Any other kind keeps the status that was read. A back-move replaces the status below in every
  // case, so this choice counts only for a move forward.
  if (art == 2) {
    neu.BdpSts = db::kBdpStsMovedU;
  } else if (art == 3) {
    neu.BdpSts = db::kBdpStsMoved;
  }
  if (rueckbuchung) {
    neu.BdpOso.Clear();
    neu.BdpOsa.Clear();
    neu.BdpOsz.Clear();
    neu.BdpOsv = 0;
    neu.BdpOsb = 0;
    neu.BdpOsw = 0;
    neu.BdpTxt.Clear();
    neu.BdpSts = db::kBdpStsPlan;
  } else {
    // The links cross: if the row left has BdpSzv 480 and the new slot BssVon 600, the new row
    // gets BdpOsv 480 and the origin row gets 600.
    neu.BdpOso = verlassen->BdpEso;
    neu.BdpOsa = verlassen->BdpEsa;
    neu.BdpOsz = verlassen->BdpBsz;
    neu.BdpOsv = verlassen->BdpSzv;
    neu.BdpOsb = verlassen->BdpSzb;
    neu.BdpOsw = verlassen->BdpAsw;
    neu.BdpTxt.Clear();
  }
  s = db::Bdp_PKeyUpd(ctx.db, neu);
  if (!s.ok()) {
    LogRow(
        "-Fehler: Person_Umbesetzen->Bdp_PKeyUpd(Neu) RC: %ld! PLG: %s ESO: %s ESA %s PNR: %s "
        "DAT: %s UHRVON: %ld",
        s, neu);
  }
  // On a back-move the row left is neither changed nor written here; it stays as the caller made
  // it.
  if (!rueckbuchung) {
    verlassen->BdpSts = db::kBdpStsOrigin;
    verlassen->BdpOso = bss.BssEso;
    verlassen->BdpOsa = bss.BssEsa;
    verlassen->BdpOsz = bss.BssBsz;
    verlassen->BdpOsv = bss.BssVon;
    verlassen->BdpOsb = bss.BssBis;
    verlassen->BdpOsw = bss.BssAsw;
    // Bdp_PKeyUpd looks the row up by the same BdpAkt that it writes. The update therefore finds
    // the row only if the caller has already set it inactive in the table.
    verlassen->BdpAkt = db::kBdpAktInaktiv;
    verlassen->BdpSta = 0;
    s = db::Bdp_PKeyUpd(ctx.db, *verlassen);
    if (!s.ok()) {
      LogRow(
          "-Fehler: Person_Umbesetzen->Bdp_PKeyUpd(Org) RC: %ld! PLG: %s ESO: %s ESA %s PNR: %s "
          "DAT: %s UHRVON: %ld",
          s, *verlassen);
    }
  }
  return 1;
}

void BdpBnr_Upd(db::Connection& db, std::string_view pnr, std::string_view dat) {
  std::int32_t nummer = 1;
  db::Bdp_PnrBsz_Open(db, pnr, dat).Ignore();  // a failed open shows in the first read
  db::BdpSatz row;
  db::Status s;
  while ((s = db::Bdp_PnrBsz_Read(db, &row)).ok()) {
    // The number advances before the outcome of the update is known: if the second of three rows
    // fails, the others still get 1 and 3.
    row.BdpBnr = nummer++;
    const db::Status u = db::Bdp_PKeyUpd(db, row);
    if (!u.ok()) {
      LogRow(
          "-Fehler: BdpBnr_Upd->Bdp_PKeyUpd() RC: %ld! PLG: %s ESO: %s ESA %s PNR: %s DAT: %s "
          "UHRVON: %ld",
          u, row);
    }
    // Starts the next read from an empty record, so a field that the cursor does not deliver
    // cannot carry over from the row before.
    row = db::BdpSatz{};
  }
  db::Bdp_PnrBsz_Close(db).Ignore();
  // Running out of rows also ends the loop and is no failure; only a real read error is logged.
  // The copies give %s the terminating zero that a string_view does not promise.
  if (s.failed()) {
    const std::string p(pnr);
    const std::string d(dat);
    util::Log_Printf("-Fehler: BdpBnr_Upd->Bdp_PnrBsz_Read() RC: %ld! PNR: %s DAT: %s",
                     L(s.code()), p.c_str(), d.c_str());
  }
}

}  // namespace korrbuch::booking
