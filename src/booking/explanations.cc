// The entries of the explanations, one function per check (see the header
// for how an entry is made and where a new check goes). The order of the
// functions: the forms of the sentences, the figures that several checks
// share, the making of an entry, then the checks in the order Pruefungen
// runs them and the steps of the dispatch and the run.
#include "booking/explanations.h"

#include <algorithm>

namespace korrbuch::booking {
namespace {

constexpr std::int64_t kDay = 1440;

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

// The minutes of the slot and how many of them the window covers.
struct Deckung {
  std::int64_t minuten;
  std::int64_t laenge;
};

Deckung DeckungVon(const PruefBefund& b) {
  return {b.klasse == 0 ? 0 : Abgedeckt(b.slot_von, b.slot_bis, b.fenster_von, b.fenster_bis),
          SlotLaenge(b.slot_von, b.slot_bis)};
}

// The figures of the coverage check, but for its error number.
void AbdeckungFiguren(util::Json& j, const PruefBefund& b, bool individuell, const Deckung& d) {
  j.BeginObject().Field("check", "coverage");
  j.Key("slot").BeginObject().Field("from", b.slot_von).Field("to", b.slot_bis).EndObject();
  j.Field("slot_source", individuell ? "individual" : "shift");
  j.Key("window").BeginObject().Field("from", b.fenster_von).Field("to", b.fenster_bis);
  j.EndObject()
      .Field("model", b.modell)
      .Field("model_source", b.ersatz ? "substitute" : "own")
      .Field("own_model", b.eigenes_modell)
      .Field("substitutes_read", b.ersatz_gelesen)
      .Field("class", b.klasse)
      .Field("covered", b.abgedeckt == 1)
      .Field("minutes_covered", d.minuten)
      .Field("slot_minutes", d.laenge);
  if (b.klasse == 8 || b.klasse == 9) j.Field("half_minutes", d.laenge / 2);
}

// What the unit requires and which of it the person holds on `tag`, in the
// sentence of the qualification check.
void VerlangtAn(util::TextBuilder& t, const PruefBefund& b, std::string_view tag, bool faellt) {
  if (b.q_verlangt.empty()) {
    t += " verlangt keine Qualifikation: ";
    return;
  }
  t += " verlangt eine von ";
  const std::size_t liste = t.size();  // the list: a separator once it holds text
  for (const std::string& q : b.q_verlangt) {
    if (t.size() > liste) t += ", ";
    t += q;
  }
  t.Add("; die Person hat am ", Tag{tag});
  if (faellt) {
    t += " keine davon: ";
  } else {
    t.Add(' ', b.q_gehalten, ": ");
  }
}

// A correction that was not booked, in the sentence and the figures of the
// batch put back.
void NichtGebucht(util::TextBuilder& t, util::Json& j, const db::BdkSatz& k) {
  t.Add("Korrektur ", k.BdkLfd, " (Art ", k.BdkSta, ", ", Slot{k.BdkEso, k.BdkEsa}, ' ',
        Uhrzeit{k.BdkSzv}, " am ", Tag{k.BdkBdt}, ", Fehler ", k.BdkFnr, ')');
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

// Two digits of 0 to 99.
void ZweiStellen(util::TextBuilder& t, std::int64_t v) {
  t.Add(static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10));
}

// One side of the rest check: the row before this slot or after it.
struct Seite {
  bool lief;                          // the side was checked
  const PruefBefund::Nachbar& nachbar;
  std::string_view diese;             // this slot's start (before) or end (after)
  std::int64_t abstand;               // the rest between them, minutes
  bool faellt;                        // too short
};

Seite Vorher(const PruefBefund& b) {
  return {b.vor_lief, b.vor, b.vor_beginn, b.vor_abstand, b.vor_faellt};
}

Seite Nachher(const PruefBefund& b) {
  return {b.nach_lief, b.nach, b.nach_ende, b.nach_abstand, b.nach_faellt};
}

// The rest of one side in the sentence, after its rows and times.
void RuheAn(util::TextBuilder& t, const Seite& s, std::int64_t ruhe) {
  t.Add(": ", Dauer{s.abstand}, " Stunden Ruhezeit von verlangten ", Dauer{ruhe});
  if (s.faellt) t += " (zu kurz)";
}

Slot SlotVon(const db::BdpSatz& zeile) { return {zeile.BdpEso.view(), zeile.BdpEsa.view()}; }

// The fields of a neighbouring row (the object's braces are the caller's).
void NachbarFelder(util::Json& j, const PruefBefund::Nachbar& n) {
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

// The key fields of an assignment row, for 1588 and 1589 (the braces are
// the caller's).
void ZeileFelder(util::Json& j, const db::BdpSatz& row) {
  j.Field("eso", row.BdpEso.view())
      .Field("esa", row.BdpEsa.view())
      .Field("szv", row.BdpSzv)
      .Field("asw", row.BdpAsw)
      .Field("akt", row.BdpAkt)
      .Field("day", row.BdpBdt.view());
}

// One side of the rest check as the value of `key`: null when it was not
// checked, else the neighbouring row, this slot's time (`diese_key`), the
// gap and whether it fails.
void SeiteFiguren(util::Json& j, util::JsonKey key, util::JsonKey diese_key, const Seite& s) {
  j.Key(key);
  if (!s.lief) {
    j.Null();
    return;
  }
  j.BeginObject();
  NachbarFelder(j, s.nachbar);
  j.Field(diese_key, s.diese).Field("gap_minutes", s.abstand).Field("fails", s.faellt).EndObject();
}

// The slot as the neighbour and rest checks took it.
void SlotFiguren(util::Json& j, const PruefBefund& b) {
  j.Key("slot")
      .BeginObject()
      .Field("from", b.sv)
      .Field("to", b.sb)
      .Field("start", b.slot_start)
      .Field("end", b.slot_ende)
      .EndObject();
}

// The end of the figures of an indicator check: its error number, the
// indicator and its value.
void ErgebnisFiguren(util::Json& j, const db::ErlSatz& e) {
  j.Field("fnr", e.ErlFnr).Field("indicator", e.ErlInd).Field("value", e.ErlIwt).EndObject();
}

}  // namespace

// --- The forms of the sentences ---

void AppendTo(util::TextBuilder& t, Uhrzeit v) {
  const std::int64_t m = ((v.minuten % kDay) + kDay) % kDay;
  ZweiStellen(t, m / 60);
  t += ':';
  ZweiStellen(t, m % 60);
}

void AppendTo(util::TextBuilder& t, Dauer v) {
  if (v.minuten < 0) t += '-';
  const std::int64_t m = v.minuten < 0 ? -v.minuten : v.minuten;
  t.Number(m / 60);
  t += ':';
  ZweiStellen(t, m % 60);
}

void AppendTo(util::TextBuilder& t, Tag v) {
  if (v.tag.size() < 8) {
    t += v.tag;
    return;
  }
  t.Add(v.tag.substr(6, 2), '.', v.tag.substr(4, 2), '.', v.tag.substr(0, 4));
}

void AppendTo(util::TextBuilder& t, Zeitpunkt v) {
  if (v.stempel.size() < 12) {
    t += v.stempel;
    return;
  }
  t.Add(Tag{v.stempel.substr(0, 8)}, ' ', v.stempel.substr(8, 2), ':', v.stempel.substr(10, 2));
}

void AppendTo(util::TextBuilder& t, Slot v) { t.Add(v.eso, '/', v.esa); }

void AppendTo(util::TextBuilder& t, Ergebnis v) {
  if (v.fnr != 0) {
    t.Add("Fehler ", v.fnr, ", Indikator ");
  } else {
    t += "bestanden, Indikator ";
  }
  t.Add(v.ind, " = ", v.wert, '.');
}

// --- Making an entry ---

db::ErlSatz& Erklaerungen::Neu(std::string_view prf, const Stelle& wo, std::int32_t fnr) {
  // Room for the entries of a usual batch at once, so that they are not
  // moved again and again while the list grows.
  if (eintraege_.capacity() == 0) eintraege_.reserve(kErsteEintraege);
  db::ErlSatz& e = eintraege_.emplace_back();
  e.ErlLfd = lfd_;
  e.ErlNr = ++nr_;
  e.ErlPrf = prf;
  e.ErlPnr = wo.pnr;
  e.ErlBdt = wo.tag;
  e.ErlEso = wo.eso;
  e.ErlEsa = wo.esa;
  e.ErlSzv = wo.szv;
  e.ErlAsw = wo.asw;
  e.ErlFnr = fnr;
  satz_.Clear();
  json_.Clear();
  return e;
}

db::ErlSatz& Erklaerungen::Neu(std::string_view prf, const Pruefung& p, std::int32_t fnr,
                               std::int32_t ind, std::int32_t wert) {
  const Stelle wo{p.pnr.Pnr, p.pnr.Dat, p.bss.BssEso, p.bss.BssEsa, p.bss.BssVon, p.bss.BssAsw};
  db::ErlSatz& e = Neu(prf, wo, fnr);
  e.ErlInd = ind;
  e.ErlIwt = wert;
  return e;
}

db::ErlSatz& Erklaerungen::Zeile(std::string_view prf, const db::BdpSatz& row, std::int32_t fnr,
                                 std::int32_t err_lfn) {
  db::ErlSatz& e =
      Neu(prf, {row.BdpPnr, row.BdpBdt, row.BdpEso, row.BdpEsa, row.BdpSzv, row.BdpAsw}, fnr);
  e.ErlErr = err_lfn;
  satz_.Add("Der Einsatz ", SlotVon(row), ' ', Uhrzeit{row.BdpSzv}, " am ", Tag{row.BdpBdt});
  return e;
}

void Erklaerungen::Fertig(db::ErlSatz& e) {
  e.ErlTxt.assign(satz_.view());
  e.ErlJsn.assign(json_.text());
}

void Erklaerungen::Korrektur(const db::BdkSatz& bdk) {
  lfd_ = bdk.BdkLfd;
  erster_der_korrektur_ = eintraege_.size();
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

// --- The checks of a booking into a slot ---

void Erklaerungen::Pruefungen(const db::PnrSatz& pnr, const db::BssSatz& bss,
                              const PruefBefund& b) {
  if (!aktiv_) return;
  const Pruefung p{pnr, bss, b};
  if (b.abdeckung_lief) Abdeckung(p);
  if (!b.plan_gelesen) return;
  if (b.schalter[0] == 1) Qualifikation(p);
  if (b.schalter[1] == 1) Tagesarbeitszeit(p);
  if (b.schalter[2] == 1) Ruhezeit(p);
  if (b.schalter[3] == 1) Ueberschneidung(p);
}

// 1501: the working window covers the slot only in part.
void Erklaerungen::Abdeckung(const Pruefung& p) {
  const PruefBefund& b = p.b;
  const bool individuell = p.pnr.Awp == 3;
  const bool teil = b.abgedeckt == 1 && Teilweise(b.klasse);
  db::ErlSatz& e = Neu(kPrfAbdeckung, p, teil ? kFnrTeilAbdeckung : 0, 0, 0);
  const Deckung d = DeckungVon(b);
  const char* wie = b.abgedeckt != 0 ? (teil ? "nur teilweise ab" : "ganz ab")
                    : b.klasse == 0  ? "nicht ab"
                                     : "nicht ab, weniger als die Haelfte";
  satz_.Add(individuell ? "Individuelle Zeit " : "Schicht ", Uhrzeit{b.slot_von}, '-',
            Uhrzeit{b.slot_bis}, " am ", Tag{p.pnr.Dat}, ": Arbeitszeit ", Uhrzeit{b.fenster_von},
            '-', Uhrzeit{b.fenster_bis}, " (Modell ", b.modell,
            b.ersatz ? ", Ersatzmodell) deckt sie " : ", eigenes Modell) deckt sie ", wie,
            " (Klasse ", b.klasse, ", ", d.minuten, " von ", d.laenge, " Minuten)");
  if (b.ersatz_gelesen > 0 && b.abgedeckt == 0) satz_ += "; kein Ersatzmodell deckt sie ab";
  if (teil) {
    satz_.Add(": Fehler ", kFnrTeilAbdeckung, '.');
  } else {
    satz_ += ": kein Fehler.";
  }
  AbdeckungFiguren(json_, b, individuell, d);
  json_.Field("fnr", e.ErlFnr).EndObject();
  Fertig(e);
}

// 1511, indicator 1: the person holds none of the unit's qualifications.
void Erklaerungen::Qualifikation(const Pruefung& p) {
  const PruefBefund& b = p.b;
  const bool faellt = !b.q_verlangt.empty() && b.q_gehalten.empty();
  db::ErlSatz& e = Neu(kPrfQualifikation, p, faellt ? kFnrQualifikation : 0, 1, p.pnr.Id1);
  satz_.Add("Qualifikation: die Einheit ", p.bss.BssEsa);
  VerlangtAn(satz_, b, p.pnr.Dat, faellt);
  satz_.Add(Ergebnis{e.ErlFnr, e.ErlInd, e.ErlIwt});
  json_.BeginObject()
      .Field("check", "qualification")
      .Field("unit", p.bss.BssEsa.view())
      .Field("day", p.pnr.Dat.view())
      .Key("required")
      .BeginArray();
  for (const std::string& q : b.q_verlangt) json_.Str(q);
  json_.EndArray().Key("held");
  if (b.q_gehalten.empty()) {
    json_.Null();
  } else {
    json_.Str(b.q_gehalten);
  }
  json_.Key("missing").BeginArray();
  for (const std::string& q : b.q_verlangt) {
    if (q != b.q_gehalten) json_.Str(q);
  }
  json_.EndArray();
  ErgebnisFiguren(json_, e);
  Fertig(e);
}

// 1521, indicator 2: the day's minutes pass the daily cap.
void Erklaerungen::Tagesarbeitszeit(const Pruefung& p) {
  const PruefBefund& b = p.b;
  const bool faellt = b.netto_lief && b.arbmin_netto > b.kappe;
  db::ErlSatz& e = Neu(kPrfArbeitszeit, p, faellt ? kFnrArbeitszeit : 0, 2, p.pnr.Id2);
  satz_.Add("Tagesarbeitszeit am ", Tag{p.pnr.Dat}, ": ", b.gebucht_minuten,
            " Minuten gebucht + ", b.slot_minuten, " Minuten dieser Schicht = ", b.arbmin_brutto,
            " Minuten");
  if (b.netto_lief) satz_.Add(", ohne Ueberschneidungen nachgezaehlt ", b.arbmin_netto, " Minuten");
  satz_.Add(", Hoechstgrenze ", b.kappe, " Minuten (", p.pnr.Azk, " Stunden): ",
            Ergebnis{e.ErlFnr, e.ErlInd, e.ErlIwt});
  json_.BeginObject()
      .Field("check", "daily_working_time")
      .Field("day", p.pnr.Dat.view())
      .Field("booked_minutes", b.gebucht_minuten)
      .Field("slot_minutes", b.slot_minuten)
      .Field("minutes", b.arbmin_brutto)
      .Field("recount", b.netto_lief);
  if (b.netto_lief) json_.Field("net_minutes", b.arbmin_netto);
  json_.Field("cap_minutes", b.kappe).Field("cap_hours", p.pnr.Azk);
  ErgebnisFiguren(json_, e);
  Fertig(e);
}

// 1531, indicator 3: too short a rest before or after the slot.
void Erklaerungen::Ruhezeit(const Pruefung& p) {
  const PruefBefund& b = p.b;
  const Seite vor = Vorher(b);
  const Seite nach = Nachher(b);
  const bool faellt = vor.faellt || nach.faellt;
  db::ErlSatz& e = Neu(kPrfRuhezeit, p, faellt ? kFnrRuhezeit : 0, 3, p.pnr.Id3);
  satz_ += "Ruhezeit: ";
  if (vor.lief) {
    satz_.Add("voriger Einsatz ", SlotVon(vor.nachbar.zeile), " endet ",
              Zeitpunkt{vor.nachbar.ende}, ", diese Schicht beginnt ", Zeitpunkt{vor.diese});
    RuheAn(satz_, vor, b.ruhe);
  }
  if (nach.lief) {
    if (vor.lief) satz_ += "; ";
    satz_.Add("diese Schicht endet ", Zeitpunkt{nach.diese}, ", naechster Einsatz ",
              SlotVon(nach.nachbar.zeile), " beginnt ", Zeitpunkt{nach.nachbar.start});
    RuheAn(satz_, nach, b.ruhe);
  }
  if (!vor.lief && !nach.lief) satz_ += "kein Einsatz davor oder danach";
  if (b.streng) {
    satz_ += " (strenge Regel): ";
  } else {
    satz_.Add(" (milde Regel: zu kurz nur ueber ", Dauer{b.ruhe / 2}, "): ");
  }
  satz_.Add(Ergebnis{e.ErlFnr, e.ErlInd, e.ErlIwt});
  json_.BeginObject()
      .Field("check", "rest")
      .Field("rule", b.streng ? "strict" : "lenient")
      .Field("rest_minutes", b.ruhe)
      .Field("rest_hours", p.pnr.Rzk);
  SlotFiguren(json_, b);
  SeiteFiguren(json_, "previous", "this_start", vor);
  SeiteFiguren(json_, "next", "this_end", nach);
  ErgebnisFiguren(json_, e);
  Fertig(e);
}

// 1541, indicator 4: the slot overlaps another row of the person.
void Erklaerungen::Ueberschneidung(const Pruefung& p) {
  const PruefBefund& b = p.b;
  const bool faellt = !b.ueberschneidungen.empty();
  db::ErlSatz& e = Neu(kPrfUeberschneidung, p, faellt ? kFnrUeberschneidung : 0, 4, p.pnr.Id4);
  satz_.Add("Ueberschneidung: die Schicht ", Zeitpunkt{b.slot_start}, " bis ",
            Zeitpunkt{b.slot_ende});
  satz_ += faellt ? " ueberschneidet den Einsatz " : " ueberschneidet keinen anderen Einsatz";
  for (std::size_t i = 0; i < b.ueberschneidungen.size(); ++i) {
    const PruefBefund::Nachbar& n = b.ueberschneidungen[i];
    if (i > 0) satz_ += ", ";
    satz_.Add(SlotVon(n.zeile), ' ', Zeitpunkt{n.start}, " bis ", Zeitpunkt{n.ende});
  }
  satz_.Add(": ", Ergebnis{e.ErlFnr, e.ErlInd, e.ErlIwt});
  json_.BeginObject().Field("check", "overlap");
  SlotFiguren(json_, b);
  json_.Key("overlaps").BeginArray();
  for (const PruefBefund::Nachbar& n : b.ueberschneidungen) {
    json_.BeginObject();
    NachbarFelder(json_, n);
    json_.EndObject();
  }
  json_.EndArray();
  ErgebnisFiguren(json_, e);
  Fertig(e);
}

// --- The steps of the dispatch and the run ---

void Erklaerungen::KeinBedarf(const db::BdkSatz& bdk, const db::BsmSatz& slot, bool zielslot) {
  if (!aktiv_) return;
  db::ErlSatz& e = Neu(kPrfBedarf,
                       {bdk.BdkPnr, slot.BsmBdt, slot.BsmEso, slot.BsmEsa, slot.BsmSzv, slot.BsmAsw},
                       1401);
  satz_.Add("Keine Bedarfszeile fuer ", zielslot ? "das Ziel" : "die Schicht", ' ', slot.BsmPlg,
            ' ', Slot{slot.BsmEso, slot.BsmEsa}, " Beginn ", Uhrzeit{slot.BsmSzv}, " Variante ",
            slot.BsmAsw, " am ", Tag{slot.BsmBdt}, ": Fehler 1401.");
  json_.BeginObject()
      .Field("check", "summary_row")
      .Field("target_slot", zielslot)
      .Key("missing")
      .BeginObject()
      .Field("plg", slot.BsmPlg.view())
      .Field("day", slot.BsmBdt.view())
      .Field("eso", slot.BsmEso.view())
      .Field("esa", slot.BsmEsa.view())
      .Field("szv", slot.BsmSzv)
      .Field("asw", slot.BsmAsw)
      .EndObject()
      .Field("fnr", 1401)
      .EndObject();
  Fertig(e);
}

void Erklaerungen::KeineArbeitszeit(const db::PnrSatz& pnr, const db::BsmSatz& slot) {
  if (!aktiv_) return;
  db::ErlSatz& e = Neu(kPrfArbeitszeitTag,
                       {pnr.Pnr, pnr.Dat, slot.BsmEso, slot.BsmEsa, slot.BsmSzv, slot.BsmAsw},
                       pnr.Fnr);
  satz_.Add("Fuer die Person ", pnr.Pnr, " ist am ", Tag{pnr.Dat},
            " keine Arbeitszeit eingetragen (Planungsart ", pnr.Awp, "): Fehler ", pnr.Fnr, '.');
  json_.BeginObject()
      .Field("check", "working_time_of_day")
      .Field("pnr", pnr.Pnr.view())
      .Field("day", pnr.Dat.view())
      .Field("planning_kind", pnr.Awp)
      .Field("fnr", pnr.Fnr)
      .EndObject();
  Fertig(e);
}

void Erklaerungen::Ursprungszeile(const db::BdpSatz& row, std::int32_t err_lfn) {
  if (!aktiv_) return;
  db::ErlSatz& e = Zeile(kPrfUrsprung, row, 1588, err_lfn);
  satz_.Add(" ist die Ursprungszeile einer Umbesetzung nach ", Slot{row.BdpOso, row.BdpOsa}, ' ',
            Uhrzeit{row.BdpOsv}, " und wird nicht geloescht: Fehler 1588.");
  json_.BeginObject().Field("check", "origin_row").Key("row").BeginObject();
  ZeileFelder(json_, row);
  json_.Field("status", row.BdpSts.view())
      .EndObject()
      .Key("linked")
      .BeginObject()
      .Field("eso", row.BdpOso.view())
      .Field("esa", row.BdpOsa.view())
      .Field("szv", row.BdpOsv)
      .Field("asw", row.BdpOsw)
      .EndObject()
      .Field("fnr", 1588)
      .EndObject();
  Fertig(e);
}

void Erklaerungen::LoeschFehler(const db::BdpSatz& row, std::int32_t status,
                                std::int32_t err_lfn) {
  if (!aktiv_) return;
  db::ErlSatz& e = Zeile(kPrfLoeschen, row, 1589, err_lfn);
  satz_.Add(" konnte nicht geloescht werden (RC ", status, "): Fehler 1589.");
  json_.BeginObject().Field("check", "delete").Key("row").BeginObject();
  ZeileFelder(json_, row);
  json_.EndObject().Field("status", status).Field("fnr", 1589).EndObject();
  Fertig(e);
}

void Erklaerungen::UnbekannteArt(const db::BdkSatz& bdk) {
  if (!aktiv_) return;
  db::ErlSatz& e = Neu(kPrfKorrekturart,
                       {bdk.BdkPnr, bdk.BdkBdt, bdk.BdkEso, bdk.BdkEsa, bdk.BdkSzv, bdk.BdkAsw}, 0);
  satz_.Add("Die Korrektur ", bdk.BdkLfd, " hat die Art ", bdk.BdkSta,
            ", die keine Buchung kennt (2 Anlegen, 3 Aendern, 4 Loeschen): nicht gebucht.");
  json_.BeginObject().Field("check", "kind").Field("kind", bdk.BdkSta).Field("fnr", 0).EndObject();
  Fertig(e);
}

void Erklaerungen::Zurueckgesetzt(std::span<const db::BdkSatz> batch,
                                  std::span<const int> answers) {
  if (!aktiv_ || batch.empty()) return;
  lfd_ = db::kErlLfdBatch;
  erster_der_korrektur_ = eintraege_.size();
  const db::BdkSatz& first = batch.front();
  const Text<6> keine;  // the entry of the batch names no slot
  db::ErlSatz& e = Neu(kPrfZurueck, {first.BdkPnr, {}, keine, keine, 0, 0}, 0);
  satz_ += "Der Stapel wurde zurueckgesetzt, weil nicht gebucht wurde: ";
  json_.BeginObject().Field("check", "batch_put_back").Key("not_booked").BeginArray();
  bool erste = true;
  for (std::size_t i = 0; i < batch.size() && i < answers.size(); ++i) {
    if (answers[i] != 0) continue;
    const db::BdkSatz& k = batch[i];
    if (e.ErlFnr == 0) e.ErlFnr = k.BdkFnr;
    if (!erste) satz_ += ", ";
    erste = false;
    NichtGebucht(satz_, json_, k);
  }
  satz_.Add("; die Einsaetze der Person ", first.BdkPnr, " vom ", Tag{first.BdkZvo}, " bis ",
            Tag{first.BdkZbi}, " sind wieder wie vorher.");
  json_.EndArray()
      .Key("restored")
      .BeginObject()
      .Field("pnr", first.BdkPnr.view())
      .Field("from", first.BdkZvo.view())
      .Field("to", first.BdkZbi.view())
      .EndObject()
      .EndObject();
  Fertig(e);
}

}  // namespace korrbuch::booking
