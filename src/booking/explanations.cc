#include "booking/explanations.h"

#include <algorithm>
#include <cstdio>

#include "util/json.h"

namespace korrbuch::booking {
namespace {

constexpr std::int64_t kDay = 1440;

std::string Fmt(const char* fmt, auto... args) {
  char buf[320];
  const int n = std::snprintf(buf, sizeof buf, fmt, args...);
  if (n <= 0) return {};
  if (static_cast<std::size_t>(n) < sizeof buf) return std::string(buf, static_cast<std::size_t>(n));
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), fmt, args...);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string S(std::string_view v) { return std::string(v); }

// "dd.mm.yyyy" of "yyyymmdd"; the text itself when it is not 8 long.
std::string Tag(std::string_view day) {
  if (day.size() < 8) return S(day);
  return S(day.substr(6, 2)) + "." + S(day.substr(4, 2)) + "." + S(day.substr(0, 4));
}

std::string Slot(std::string_view eso, std::string_view esa) { return S(eso) + "/" + S(esa); }

// The minutes of slot (a, b) inside window (c, d), each pair unfolded past
// midnight as the coverage rule unfolds it; the window's copies a day
// earlier and later count as well.
std::int64_t Abgedeckt(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
  const std::int64_t g = a < b ? b : b + kDay;  // equal ends: a whole day
  const std::int64_t e = c <= d ? d : d + kDay;
  std::int64_t best = 0;
  for (const std::int64_t k : {-kDay, std::int64_t{0}, kDay}) {
    best = std::max(best, std::min(g, e + k) - std::max(a, c + k));
  }
  return best;
}

std::int64_t SlotLaenge(std::int64_t a, std::int64_t b) {
  const std::int64_t g = a <= b ? b : b + kDay;
  return a < g ? g - a : g - a + kDay;
}

bool Teilweise(std::int32_t k) { return k == 2 || k == 3 || k == 4 || k == 8 || k == 9; }

std::string Ergebnis(std::int32_t fnr, std::int32_t ind, std::int32_t wert) {
  if (fnr != 0) return Fmt("Fehler %ld, Indikator %ld = %ld.", long{fnr}, long{ind}, long{wert});
  return Fmt("bestanden, Indikator %ld = %ld.", long{ind}, long{wert});
}

void Nachbar(util::Json& j, const PruefBefund::Nachbar& n) {
  j.Field("eso", n.zeile.BdpEso.view())
      .Field("esa", n.zeile.BdpEsa.view())
      .Field("szv", n.zeile.BdpSzv)
      .Field("asw", n.zeile.BdpAsw)
      .Field("day", n.zeile.BdpBdt.view())
      .Field("status", n.zeile.BdpSts.view())
      .Field("from", n.von)
      .Field("to", n.bis)
      .Field("start", n.start)
      .Field("end", n.ende);
}

void Ort(db::ErlSatz& e, const db::PnrSatz& pnr, const db::BssSatz& bss) {
  e.ErlPnr = pnr.Pnr;
  e.ErlBdt = pnr.Dat.view();
  e.ErlEso = bss.BssEso;
  e.ErlEsa = bss.BssEsa;
  e.ErlSzv = bss.BssVon;
  e.ErlAsw = bss.BssAsw;
}

void Ort(db::ErlSatz& e, const db::BdpSatz& row) {
  e.ErlPnr = row.BdpPnr;
  e.ErlBdt = row.BdpBdt.view();
  e.ErlEso = row.BdpEso;
  e.ErlEsa = row.BdpEsa;
  e.ErlSzv = row.BdpSzv;
  e.ErlAsw = row.BdpAsw;
}

}  // namespace

std::string Uhrzeit(std::int64_t minutes) {
  const std::int64_t m = ((minutes % kDay) + kDay) % kDay;
  return Fmt("%02ld:%02ld", static_cast<long>(m / 60), static_cast<long>(m % 60));
}

std::string Zeitpunkt(std::string_view stamp) {
  if (stamp.size() < 12) return S(stamp);
  return Tag(stamp.substr(0, 8)) + " " + S(stamp.substr(8, 2)) + ":" + S(stamp.substr(10, 2));
}

std::string Dauer(std::int64_t minutes) {
  const char* sign = minutes < 0 ? "-" : "";
  const std::int64_t m = minutes < 0 ? -minutes : minutes;
  return Fmt("%s%ld:%02ld", sign, static_cast<long>(m / 60), static_cast<long>(m % 60));
}

db::ErlSatz& Erklaerungen::Neu(std::string_view prf) {
  db::ErlSatz& e = eintraege_.emplace_back();
  e.ErlLfd = lfd_;
  e.ErlNr = ++nr_;
  e.ErlPrf = prf;
  return e;
}

void Erklaerungen::Korrektur(const db::BdkSatz& bdk) {
  lfd_ = bdk.BdkLfd;
  erster_der_korrektur_ = eintraege_.size();
}

void Erklaerungen::Pruefungen(const db::PnrSatz& pnr, const db::BssSatz& bss,
                              const PruefBefund& b) {
  if (!aktiv_) return;
  const bool individuell = pnr.Awp == 3;
  if (b.abdeckung_lief) {
    db::ErlSatz& e = Neu(kPrfAbdeckung);
    Ort(e, pnr, bss);
    const bool teil = b.abgedeckt == 1 && Teilweise(b.klasse);
    e.ErlFnr = teil ? kFnrTeilAbdeckung : 0;
    const std::int64_t laenge = SlotLaenge(b.slot_von, b.slot_bis);
    const std::int64_t minuten =
        b.klasse == 0 ? 0 : Abgedeckt(b.slot_von, b.slot_bis, b.fenster_von, b.fenster_bis);
    const std::string quelle = b.ersatz ? "Ersatzmodell" : "eigenes Modell";
    std::string wie;
    if (b.abgedeckt == 0) {
      wie = b.klasse == 0 ? "nicht ab" : "nicht ab, weniger als die Haelfte";
    } else {
      wie = teil ? "nur teilweise ab" : "ganz ab";
    }
    e.ErlTxt = Fmt("%s %s-%s am %s: Arbeitszeit %s-%s (Modell %s, %s) deckt sie %s "
                   "(Klasse %ld, %ld von %ld Minuten)",
                   individuell ? "Individuelle Zeit" : "Schicht",
                   Uhrzeit(b.slot_von).c_str(), Uhrzeit(b.slot_bis).c_str(),
                   Tag(pnr.Dat.view()).c_str(), Uhrzeit(b.fenster_von).c_str(),
                   Uhrzeit(b.fenster_bis).c_str(), b.modell.c_str(), quelle.c_str(), wie.c_str(),
                   long{b.klasse}, static_cast<long>(minuten), static_cast<long>(laenge));
    if (b.ersatz_gelesen > 0 && b.abgedeckt == 0) e.ErlTxt += "; kein Ersatzmodell deckt sie ab";
    e.ErlTxt += teil ? Fmt(": Fehler %ld.", long{kFnrTeilAbdeckung}) : S(": kein Fehler.");
    util::Json j;
    j.BeginObject()
        .Field("check", "coverage")
        .Key("slot").BeginObject().Field("from", b.slot_von).Field("to", b.slot_bis).EndObject()
        .Field("slot_source", individuell ? "individual" : "shift")
        .Key("window").BeginObject().Field("from", b.fenster_von).Field("to", b.fenster_bis)
        .EndObject()
        .Field("model", b.modell)
        .Field("model_source", b.ersatz ? "substitute" : "own")
        .Field("own_model", b.eigenes_modell)
        .Field("substitutes_read", b.ersatz_gelesen)
        .Field("class", b.klasse)
        .Field("covered", b.abgedeckt == 1)
        .Field("minutes_covered", minuten)
        .Field("slot_minutes", laenge);
    if (b.klasse == 8 || b.klasse == 9) j.Field("half_minutes", laenge / 2);
    j.Field("fnr", e.ErlFnr).EndObject();
    e.ErlJsn = j.Take();
  }
  if (!b.plan_gelesen) return;

  if (b.schalter[0] == 1) {
    db::ErlSatz& e = Neu(kPrfQualifikation);
    Ort(e, pnr, bss);
    const bool faellt = !b.q_verlangt.empty() && b.q_gehalten.empty();
    e.ErlFnr = faellt ? kFnrQualifikation : 0;
    e.ErlInd = 1;
    e.ErlIwt = pnr.Id1;
    std::string liste;
    for (const std::string& q : b.q_verlangt) liste += (liste.empty() ? "" : ", ") + q;
    if (b.q_verlangt.empty()) {
      e.ErlTxt = Fmt("Qualifikation: die Einheit %s verlangt keine Qualifikation: ",
                     bss.BssEsa.c_str());
    } else if (faellt) {
      e.ErlTxt = Fmt("Qualifikation: die Einheit %s verlangt eine von %s; die Person hat am %s "
                     "keine davon: ",
                     bss.BssEsa.c_str(), liste.c_str(), Tag(pnr.Dat.view()).c_str());
    } else {
      e.ErlTxt = Fmt("Qualifikation: die Einheit %s verlangt eine von %s%s; die Person hat am %s "
                     "%s: ",
                     bss.BssEsa.c_str(), liste.c_str(), "", Tag(pnr.Dat.view()).c_str(),
                     b.q_gehalten.c_str());
    }
    e.ErlTxt += Ergebnis(e.ErlFnr, 1, pnr.Id1);
    util::Json j;
    j.BeginObject().Field("check", "qualification").Field("unit", bss.BssEsa.view())
        .Field("day", pnr.Dat.view());
    j.Key("required").BeginArray();
    for (const std::string& q : b.q_verlangt) j.Str(q);
    j.EndArray();
    j.Key("held");
    if (b.q_gehalten.empty()) {
      j.Null();
    } else {
      j.Str(b.q_gehalten);
    }
    j.Key("missing").BeginArray();
    for (const std::string& q : b.q_verlangt) {
      if (q != b.q_gehalten) j.Str(q);
    }
    j.EndArray();
    j.Field("fnr", e.ErlFnr).Field("indicator", 1).Field("value", pnr.Id1).EndObject();
    e.ErlJsn = j.Take();
  }

  if (b.schalter[1] == 1) {
    db::ErlSatz& e = Neu(kPrfArbeitszeit);
    Ort(e, pnr, bss);
    const bool faellt = b.netto_lief && b.arbmin_netto > b.kappe;
    e.ErlFnr = faellt ? kFnrArbeitszeit : 0;
    e.ErlInd = 2;
    e.ErlIwt = pnr.Id2;
    e.ErlTxt = Fmt("Tagesarbeitszeit am %s: %ld Minuten gebucht + %ld Minuten dieser Schicht = "
                   "%ld Minuten",
                   Tag(pnr.Dat.view()).c_str(), long{b.gebucht_minuten}, long{b.slot_minuten},
                   long{b.arbmin_brutto});
    if (b.netto_lief) {
      e.ErlTxt += Fmt(", ohne Ueberschneidungen nachgezaehlt %ld Minuten", long{b.arbmin_netto});
    }
    e.ErlTxt += Fmt(", Hoechstgrenze %ld Minuten (%ld Stunden): ", static_cast<long>(b.kappe),
                    long{pnr.Azk});
    e.ErlTxt += Ergebnis(e.ErlFnr, 2, pnr.Id2);
    util::Json j;
    j.BeginObject()
        .Field("check", "daily_working_time")
        .Field("day", pnr.Dat.view())
        .Field("booked_minutes", b.gebucht_minuten)
        .Field("slot_minutes", b.slot_minuten)
        .Field("minutes", b.arbmin_brutto)
        .Field("recount", b.netto_lief);
    if (b.netto_lief) j.Field("net_minutes", b.arbmin_netto);
    j.Field("cap_minutes", b.kappe)
        .Field("cap_hours", pnr.Azk)
        .Field("fnr", e.ErlFnr)
        .Field("indicator", 2)
        .Field("value", pnr.Id2)
        .EndObject();
    e.ErlJsn = j.Take();
  }

  if (b.schalter[2] == 1) {
    db::ErlSatz& e = Neu(kPrfRuhezeit);
    Ort(e, pnr, bss);
    const bool faellt = b.vor_faellt || b.nach_faellt;
    e.ErlFnr = faellt ? kFnrRuhezeit : 0;
    e.ErlInd = 3;
    e.ErlIwt = pnr.Id3;
    const std::string regel =
        b.streng ? S("strenge Regel")
                 : Fmt("milde Regel: zu kurz nur ueber %s", Dauer(b.ruhe / 2).c_str());
    std::string teile;
    if (b.vor_lief) {
      teile += Fmt("voriger Einsatz %s endet %s, diese Schicht beginnt %s: %s Stunden Ruhezeit "
                   "von verlangten %s%s",
                   Slot(b.vor.zeile.BdpEso.view(), b.vor.zeile.BdpEsa.view()).c_str(),
                   Zeitpunkt(b.vor.ende).c_str(), Zeitpunkt(b.vor_beginn).c_str(),
                   Dauer(b.vor_abstand).c_str(), Dauer(b.ruhe).c_str(),
                   b.vor_faellt ? " (zu kurz)" : "");
    }
    if (b.nach_lief) {
      if (!teile.empty()) teile += "; ";
      teile += Fmt("diese Schicht endet %s, naechster Einsatz %s beginnt %s: %s Stunden "
                   "Ruhezeit von verlangten %s%s",
                   Zeitpunkt(b.nach_ende).c_str(),
                   Slot(b.nach.zeile.BdpEso.view(), b.nach.zeile.BdpEsa.view()).c_str(),
                   Zeitpunkt(b.nach.start).c_str(), Dauer(b.nach_abstand).c_str(),
                   Dauer(b.ruhe).c_str(), b.nach_faellt ? " (zu kurz)" : "");
    }
    if (teile.empty()) teile = "kein Einsatz davor oder danach";
    e.ErlTxt = "Ruhezeit: " + teile + " (" + regel + "): " + Ergebnis(e.ErlFnr, 3, pnr.Id3);
    util::Json j;
    j.BeginObject()
        .Field("check", "rest")
        .Field("rule", b.streng ? "strict" : "lenient")
        .Field("rest_minutes", b.ruhe)
        .Field("rest_hours", pnr.Rzk)
        .Key("slot").BeginObject().Field("from", b.sv).Field("to", b.sb)
        .Field("start", b.slot_start).Field("end", b.slot_ende).EndObject();
    j.Key("previous");
    if (b.vor_lief) {
      j.BeginObject();
      Nachbar(j, b.vor);
      j.Field("this_start", b.vor_beginn)
          .Field("gap_minutes", b.vor_abstand)
          .Field("fails", b.vor_faellt)
          .EndObject();
    } else {
      j.Null();
    }
    j.Key("next");
    if (b.nach_lief) {
      j.BeginObject();
      Nachbar(j, b.nach);
      j.Field("this_end", b.nach_ende)
          .Field("gap_minutes", b.nach_abstand)
          .Field("fails", b.nach_faellt)
          .EndObject();
    } else {
      j.Null();
    }
    j.Field("fnr", e.ErlFnr).Field("indicator", 3).Field("value", pnr.Id3).EndObject();
    e.ErlJsn = j.Take();
  }

  if (b.schalter[3] == 1) {
    db::ErlSatz& e = Neu(kPrfUeberschneidung);
    Ort(e, pnr, bss);
    const bool faellt = !b.ueberschneidungen.empty();
    e.ErlFnr = faellt ? kFnrUeberschneidung : 0;
    e.ErlInd = 4;
    e.ErlIwt = pnr.Id4;
    e.ErlTxt = Fmt("Ueberschneidung: die Schicht %s bis %s ", Zeitpunkt(b.slot_start).c_str(),
                   Zeitpunkt(b.slot_ende).c_str());
    if (faellt) {
      std::string liste;
      for (const PruefBefund::Nachbar& n : b.ueberschneidungen) {
        if (!liste.empty()) liste += ", ";
        liste += Fmt("%s %s bis %s",
                     Slot(n.zeile.BdpEso.view(), n.zeile.BdpEsa.view()).c_str(),
                     Zeitpunkt(n.start).c_str(), Zeitpunkt(n.ende).c_str());
      }
      e.ErlTxt += "ueberschneidet den Einsatz " + liste + ": ";
    } else {
      e.ErlTxt += "ueberschneidet keinen anderen Einsatz: ";
    }
    e.ErlTxt += Ergebnis(e.ErlFnr, 4, pnr.Id4);
    util::Json j;
    j.BeginObject()
        .Field("check", "overlap")
        .Key("slot").BeginObject().Field("from", b.sv).Field("to", b.sb)
        .Field("start", b.slot_start).Field("end", b.slot_ende).EndObject();
    j.Key("overlaps").BeginArray();
    for (const PruefBefund::Nachbar& n : b.ueberschneidungen) {
      j.BeginObject();
      Nachbar(j, n);
      j.EndObject();
    }
    j.EndArray();
    j.Field("fnr", e.ErlFnr).Field("indicator", 4).Field("value", pnr.Id4).EndObject();
    e.ErlJsn = j.Take();
  }
}

void Erklaerungen::Fehlerzeile(std::int32_t fnr, std::int32_t err_lfn) {
  if (!aktiv_) return;
  for (std::size_t i = eintraege_.size(); i > erster_der_korrektur_; --i) {
    db::ErlSatz& e = eintraege_[i - 1];
    if (e.ErlFnr == fnr && e.ErlErr == 0) {
      e.ErlErr = err_lfn;
      return;
    }
  }
}

void Erklaerungen::KeinBedarf(const db::BdkSatz& bdk, const db::BsmSatz& slot, bool zielslot) {
  if (!aktiv_) return;
  db::ErlSatz& e = Neu(kPrfBedarf);
  e.ErlPnr = bdk.BdkPnr;
  e.ErlBdt = slot.BsmBdt.view();
  e.ErlEso = slot.BsmEso;
  e.ErlEsa = slot.BsmEsa;
  e.ErlSzv = slot.BsmSzv;
  e.ErlAsw = slot.BsmAsw;
  e.ErlFnr = 1401;
  e.ErlTxt = Fmt("Keine Bedarfszeile fuer %s %s %s Beginn %s Variante %ld am %s: Fehler 1401.",
                 zielslot ? "das Ziel" : "die Schicht", slot.BsmPlg.c_str(),
                 Slot(slot.BsmEso.view(), slot.BsmEsa.view()).c_str(),
                 Uhrzeit(slot.BsmSzv).c_str(), long{slot.BsmAsw}, Tag(slot.BsmBdt.view()).c_str());
  util::Json j;
  j.BeginObject()
      .Field("check", "summary_row")
      .Field("target_slot", zielslot)
      .Key("missing").BeginObject()
      .Field("plg", slot.BsmPlg.view())
      .Field("day", slot.BsmBdt.view())
      .Field("eso", slot.BsmEso.view())
      .Field("esa", slot.BsmEsa.view())
      .Field("szv", slot.BsmSzv)
      .Field("asw", slot.BsmAsw)
      .EndObject()
      .Field("fnr", 1401)
      .EndObject();
  e.ErlJsn = j.Take();
}

void Erklaerungen::KeineArbeitszeit(const db::PnrSatz& pnr, const db::BsmSatz& slot) {
  if (!aktiv_) return;
  db::ErlSatz& e = Neu(kPrfArbeitszeitTag);
  e.ErlPnr = pnr.Pnr;
  e.ErlBdt = pnr.Dat.view();
  e.ErlEso = slot.BsmEso;
  e.ErlEsa = slot.BsmEsa;
  e.ErlSzv = slot.BsmSzv;
  e.ErlAsw = slot.BsmAsw;
  e.ErlFnr = pnr.Fnr;
  e.ErlTxt = Fmt("Fuer die Person %s ist am %s keine Arbeitszeit eingetragen (Planungsart %ld): "
                 "Fehler %ld.",
                 pnr.Pnr.c_str(), Tag(pnr.Dat.view()).c_str(), long{pnr.Awp}, long{pnr.Fnr});
  util::Json j;
  j.BeginObject()
      .Field("check", "working_time_of_day")
      .Field("pnr", pnr.Pnr.view())
      .Field("day", pnr.Dat.view())
      .Field("planning_kind", pnr.Awp)
      .Field("fnr", pnr.Fnr)
      .EndObject();
  e.ErlJsn = j.Take();
}

void Erklaerungen::Ursprungszeile(const db::BdpSatz& row, std::int32_t err_lfn) {
  if (!aktiv_) return;
  db::ErlSatz& e = Neu(kPrfUrsprung);
  Ort(e, row);
  e.ErlFnr = 1588;
  e.ErlErr = err_lfn;
  e.ErlTxt = Fmt("Der Einsatz %s %s am %s ist die Ursprungszeile einer Umbesetzung nach %s %s "
                 "und wird nicht geloescht: Fehler 1588.",
                 Slot(row.BdpEso.view(), row.BdpEsa.view()).c_str(), Uhrzeit(row.BdpSzv).c_str(),
                 Tag(row.BdpBdt.view()).c_str(),
                 Slot(row.BdpOso.view(), row.BdpOsa.view()).c_str(), Uhrzeit(row.BdpOsv).c_str());
  util::Json j;
  j.BeginObject()
      .Field("check", "origin_row")
      .Key("row").BeginObject()
      .Field("eso", row.BdpEso.view()).Field("esa", row.BdpEsa.view())
      .Field("szv", row.BdpSzv).Field("asw", row.BdpAsw).Field("akt", row.BdpAkt)
      .Field("day", row.BdpBdt.view()).Field("status", row.BdpSts.view()).EndObject()
      .Key("linked").BeginObject()
      .Field("eso", row.BdpOso.view()).Field("esa", row.BdpOsa.view())
      .Field("szv", row.BdpOsv).Field("asw", row.BdpOsw).EndObject()
      .Field("fnr", 1588)
      .EndObject();
  e.ErlJsn = j.Take();
}

void Erklaerungen::LoeschFehler(const db::BdpSatz& row, std::int32_t status,
                                std::int32_t err_lfn) {
  if (!aktiv_) return;
  db::ErlSatz& e = Neu(kPrfLoeschen);
  Ort(e, row);
  e.ErlFnr = 1589;
  e.ErlErr = err_lfn;
  e.ErlTxt = Fmt("Der Einsatz %s %s am %s konnte nicht geloescht werden (RC %ld): Fehler 1589.",
                 Slot(row.BdpEso.view(), row.BdpEsa.view()).c_str(), Uhrzeit(row.BdpSzv).c_str(),
                 Tag(row.BdpBdt.view()).c_str(), long{status});
  util::Json j;
  j.BeginObject()
      .Field("check", "delete")
      .Key("row").BeginObject()
      .Field("eso", row.BdpEso.view()).Field("esa", row.BdpEsa.view())
      .Field("szv", row.BdpSzv).Field("asw", row.BdpAsw).Field("akt", row.BdpAkt)
      .Field("day", row.BdpBdt.view()).EndObject()
      .Field("status", status)
      .Field("fnr", 1589)
      .EndObject();
  e.ErlJsn = j.Take();
}

void Erklaerungen::UnbekannteArt(const db::BdkSatz& bdk) {
  if (!aktiv_) return;
  db::ErlSatz& e = Neu(kPrfKorrekturart);
  e.ErlPnr = bdk.BdkPnr;
  e.ErlBdt = bdk.BdkBdt.view();
  e.ErlEso = bdk.BdkEso;
  e.ErlEsa = bdk.BdkEsa;
  e.ErlSzv = bdk.BdkSzv;
  e.ErlAsw = bdk.BdkAsw;
  e.ErlTxt = Fmt("Die Korrektur %ld hat die Art %ld, die keine Buchung kennt (2 Anlegen, "
                 "3 Aendern, 4 Loeschen): nicht gebucht.",
                 long{bdk.BdkLfd}, long{bdk.BdkSta});
  util::Json j;
  j.BeginObject().Field("check", "kind").Field("kind", bdk.BdkSta).Field("fnr", 0).EndObject();
  e.ErlJsn = j.Take();
}

void Erklaerungen::Zurueckgesetzt(std::span<const db::BdkSatz> batch,
                                  std::span<const int> answers) {
  if (!aktiv_ || batch.empty()) return;
  lfd_ = db::kErlLfdBatch;
  erster_der_korrektur_ = eintraege_.size();
  db::ErlSatz& e = Neu(kPrfZurueck);
  const db::BdkSatz& first = batch.front();
  e.ErlPnr = first.BdkPnr;
  std::string liste;
  util::Json j;
  j.BeginObject().Field("check", "batch_put_back").Key("not_booked").BeginArray();
  for (std::size_t i = 0; i < batch.size() && i < answers.size(); ++i) {
    if (answers[i] != 0) continue;
    const db::BdkSatz& k = batch[i];
    if (e.ErlFnr == 0) e.ErlFnr = k.BdkFnr;
    if (!liste.empty()) liste += ", ";
    liste += Fmt("Korrektur %ld (Art %ld, %s %s am %s, Fehler %ld)", long{k.BdkLfd},
                 long{k.BdkSta}, Slot(k.BdkEso.view(), k.BdkEsa.view()).c_str(),
                 Uhrzeit(k.BdkSzv).c_str(), Tag(k.BdkBdt.view()).c_str(), long{k.BdkFnr});
    j.BeginObject()
        .Field("lfd", k.BdkLfd)
        .Field("kind", k.BdkSta)
        .Field("eso", k.BdkEso.view())
        .Field("esa", k.BdkEsa.view())
        .Field("szv", k.BdkSzv)
        .Field("day", k.BdkBdt.view())
        .Field("fnr", k.BdkFnr)
        .EndObject();
  }
  j.EndArray()
      .Key("restored").BeginObject()
      .Field("pnr", first.BdkPnr.view())
      .Field("from", first.BdkZvo.view())
      .Field("to", first.BdkZbi.view())
      .EndObject()
      .EndObject();
  e.ErlJsn = j.Take();
  e.ErlTxt = Fmt("Der Stapel wurde zurueckgesetzt, weil nicht gebucht wurde: %s; die Einsaetze "
                 "der Person %s vom %s bis %s sind wieder wie vorher.",
                 liste.c_str(), first.BdkPnr.c_str(), Tag(first.BdkZvo.view()).c_str(),
                 Tag(first.BdkZbi.view()).c_str());
}

}  // namespace korrbuch::booking
