#include "booking/explanations.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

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

// A text being built in room that is kept from text to text: appending
// is a copy into room already there (grown only when a text needs more).
// The appends are inlined, so that a fixed piece is copied as a constant.
class Schreiber {
 public:
  explicit Schreiber(std::string& room) : room_(room) {
    if (room_.size() < kStart) room_.resize(kStart);
  }
  [[gnu::always_inline]] Schreiber& operator+=(std::string_view v) {
    Room(v.size());
    if (!v.empty()) std::memcpy(room_.data() + len_, v.data(), v.size());
    len_ += v.size();
    return *this;
  }
  [[gnu::always_inline]] Schreiber& operator+=(char c) {
    Room(1);
    room_[len_++] = c;
    return *this;
  }
  void Zahl(std::int64_t v) {
    Room(kDigits);
    char* at = room_.data() + len_;
    // Most figures are minutes of a day, numbers and indicators: below
    // 10,000, written digit by digit; the rest as to_chars writes them.
    if (v >= 0 && v < 10000) {
      const auto u = static_cast<unsigned>(v);
      const std::size_t n = u < 10 ? 1 : u < 100 ? 2 : u < 1000 ? 3 : 4;
      unsigned rest = u;
      for (std::size_t i = n; i > 0; --i) {
        at[i - 1] = static_cast<char>('0' + rest % 10);
        rest /= 10;
      }
      len_ += n;
      return;
    }
    len_ = static_cast<std::size_t>(std::to_chars(at, at + kDigits, v).ptr - room_.data());
  }
  void clear() { len_ = 0; }
  std::size_t size() const { return len_; }
  std::string_view view() const { return std::string_view(room_.data(), len_); }

 private:
  static constexpr std::size_t kStart = 2048;
  static constexpr std::size_t kDigits = 20;  // any 64-bit number, its sign included
  [[gnu::always_inline]] void Room(std::size_t n) {
    if (len_ + n > room_.size()) Grow(n);
  }
  [[gnu::noinline]] void Grow(std::size_t n) { room_.resize(std::max(room_.size() * 2, len_ + n)); }
  std::string& room_;
  std::size_t len_ = 0;
};

// Appenders: the forms of the sentences and figures, written straight into
// the text being built.
void ZahlAn(Schreiber& o, std::int64_t v) { o.Zahl(v); }

// A text as a JSON string literal.
void JsonTextAn(Schreiber& o, std::string_view v) {
  if (util::JsonPlain(v)) {
    o += '"';
    o += v;
    o += '"';
  } else {
    o += util::JsonQuoted(v);
  }
}

// At least two digits ("%02ld").
void ZweiAn(Schreiber& o, std::int64_t v) {
  if (v >= 0 && v < 10) {
    o += '0';
    o += static_cast<char>('0' + v);
  } else {
    ZahlAn(o, v);
  }
}

void UhrzeitAn(Schreiber& o, std::int64_t minutes) {
  const std::int64_t m = ((minutes % kDay) + kDay) % kDay;
  ZweiAn(o, m / 60);
  o += ':';
  ZweiAn(o, m % 60);
}

void DauerAn(Schreiber& o, std::int64_t minutes) {
  if (minutes < 0) o += '-';
  const std::int64_t m = minutes < 0 ? -minutes : minutes;
  ZahlAn(o, m / 60);
  o += ':';
  ZweiAn(o, m % 60);
}

// "dd.mm.yyyy" of "yyyymmdd"; the text itself when it is shorter.
void TagAn(Schreiber& o, std::string_view day) {
  if (day.size() < 8) {
    o += day;
    return;
  }
  o += day.substr(6, 2);
  o += '.';
  o += day.substr(4, 2);
  o += '.';
  o += day.substr(0, 4);
}

void ZeitpunktAn(Schreiber& o, std::string_view stamp) {
  if (stamp.size() < 12) {
    o += stamp;
    return;
  }
  TagAn(o, stamp.substr(0, 8));
  o += ' ';
  o += stamp.substr(8, 2);
  o += ':';
  o += stamp.substr(10, 2);
}

void SlotAn(Schreiber& o, std::string_view eso, std::string_view esa) {
  o += eso;
  o += '/';
  o += esa;
}

void ErgebnisAn(Schreiber& o, std::int32_t fnr, std::int32_t ind, std::int32_t wert) {
  if (fnr != 0) {
    o += "Fehler ";
    ZahlAn(o, fnr);
    o += ", Indikator ";
  } else {
    o += "bestanden, Indikator ";
  }
  ZahlAn(o, ind);
  o += " = ";
  ZahlAn(o, wert);
  o += '.';
}

// The slot as the neighbour and rest checks took it, as a JSON object.
void SlotJson(Schreiber& j, const PruefBefund& b) {
  j += R"({"from":)";
  ZahlAn(j, b.sv);
  j += R"(,"to":)";
  ZahlAn(j, b.sb);
  j += R"(,"start":)";
  JsonTextAn(j, b.slot_start);
  j += R"(,"end":)";
  JsonTextAn(j, b.slot_ende);
  j += '}';
}

// A neighbouring row as the opening of a JSON object: the caller adds its
// own fields and closes it.
void NachbarJson(Schreiber& j, const PruefBefund::Nachbar& n) {
  j += R"({"eso":)";
  JsonTextAn(j, n.zeile.BdpEso.view());
  j += R"(,"esa":)";
  JsonTextAn(j, n.zeile.BdpEsa.view());
  j += R"(,"szv":)";
  ZahlAn(j, n.zeile.BdpSzv);
  j += R"(,"asw":)";
  ZahlAn(j, n.zeile.BdpAsw);
  j += R"(,"day":)";
  JsonTextAn(j, n.zeile.BdpBdt.view());
  j += R"(,"status":)";
  JsonTextAn(j, n.zeile.BdpSts.view());
  j += R"(,"from":)";
  ZahlAn(j, n.von);
  j += R"(,"to":)";
  ZahlAn(j, n.bis);
  j += R"(,"start":)";
  JsonTextAn(j, n.start);
  j += R"(,"end":)";
  JsonTextAn(j, n.ende);
}

bool Teilweise(std::int32_t k) { return k == 2 || k == 3 || k == 4 || k == 8 || k == 9; }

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
  std::string room;
  Schreiber out(room);
  UhrzeitAn(out, minutes);
  return std::string(out.view());
}

std::string Zeitpunkt(std::string_view stamp) {
  std::string room;
  Schreiber out(room);
  ZeitpunktAn(out, stamp);
  return std::string(out.view());
}

std::string Dauer(std::int64_t minutes) {
  std::string room;
  Schreiber out(room);
  DauerAn(out, minutes);
  return std::string(out.view());
}

db::ErlSatz& Erklaerungen::Neu(std::string_view prf) {
  // Room for the entries of a usual batch at once, so that they are not
  // moved again and again while the list grows.
  if (eintraege_.capacity() == 0) eintraege_.reserve(kErsteEintraege);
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
  // Each sentence and each JSON object is written once into one of two
  // buffers that keep their room from entry to entry, and copied out whole.
  Schreiber t(satz_);
  Schreiber j(json_);
  const bool individuell = pnr.Awp == 3;
  const std::string_view tag = pnr.Dat.view();
  if (b.abdeckung_lief) {
    db::ErlSatz& e = Neu(kPrfAbdeckung);
    Ort(e, pnr, bss);
    const bool teil = b.abgedeckt == 1 && Teilweise(b.klasse);
    e.ErlFnr = teil ? kFnrTeilAbdeckung : 0;
    const std::int64_t laenge = SlotLaenge(b.slot_von, b.slot_bis);
    const std::int64_t minuten =
        b.klasse == 0 ? 0 : Abgedeckt(b.slot_von, b.slot_bis, b.fenster_von, b.fenster_bis);
    t.clear();
    t += individuell ? "Individuelle Zeit " : "Schicht ";
    UhrzeitAn(t, b.slot_von);
    t += '-';
    UhrzeitAn(t, b.slot_bis);
    t += " am ";
    TagAn(t, tag);
    t += ": Arbeitszeit ";
    UhrzeitAn(t, b.fenster_von);
    t += '-';
    UhrzeitAn(t, b.fenster_bis);
    t += " (Modell ";
    t += b.modell;
    t += b.ersatz ? ", Ersatzmodell) deckt sie " : ", eigenes Modell) deckt sie ";
    if (b.abgedeckt == 0) {
      t += b.klasse == 0 ? "nicht ab" : "nicht ab, weniger als die Haelfte";
    } else {
      t += teil ? "nur teilweise ab" : "ganz ab";
    }
    t += " (Klasse ";
    ZahlAn(t, b.klasse);
    t += ", ";
    ZahlAn(t, minuten);
    t += " von ";
    ZahlAn(t, laenge);
    t += " Minuten)";
    if (b.ersatz_gelesen > 0 && b.abgedeckt == 0) t += "; kein Ersatzmodell deckt sie ab";
    if (teil) {
      t += ": Fehler ";
      ZahlAn(t, kFnrTeilAbdeckung);
      t += '.';
    } else {
      t += ": kein Fehler.";
    }
    e.ErlTxt.assign(t.view());

    j.clear();
    j += R"({"check":"coverage","slot":{"from":)";
    ZahlAn(j, b.slot_von);
    j += R"(,"to":)";
    ZahlAn(j, b.slot_bis);
    j += individuell ? R"(},"slot_source":"individual","window":{"from":)"
                     : R"(},"slot_source":"shift","window":{"from":)";
    ZahlAn(j, b.fenster_von);
    j += R"(,"to":)";
    ZahlAn(j, b.fenster_bis);
    j += R"(},"model":)";
    JsonTextAn(j, b.modell);
    j += b.ersatz ? R"(,"model_source":"substitute","own_model":)"
                  : R"(,"model_source":"own","own_model":)";
    JsonTextAn(j, b.eigenes_modell);
    j += R"(,"substitutes_read":)";
    ZahlAn(j, b.ersatz_gelesen);
    j += R"(,"class":)";
    ZahlAn(j, b.klasse);
    j += b.abgedeckt == 1 ? R"(,"covered":true,"minutes_covered":)"
                          : R"(,"covered":false,"minutes_covered":)";
    ZahlAn(j, minuten);
    j += R"(,"slot_minutes":)";
    ZahlAn(j, laenge);
    if (b.klasse == 8 || b.klasse == 9) {
      j += R"(,"half_minutes":)";
      ZahlAn(j, laenge / 2);
    }
    j += R"(,"fnr":)";
    ZahlAn(j, e.ErlFnr);
    j += '}';
    e.ErlJsn.assign(j.view());
  }
  if (!b.plan_gelesen) return;

  if (b.schalter[0] == 1) {
    db::ErlSatz& e = Neu(kPrfQualifikation);
    Ort(e, pnr, bss);
    const bool faellt = !b.q_verlangt.empty() && b.q_gehalten.empty();
    e.ErlFnr = faellt ? kFnrQualifikation : 0;
    e.ErlInd = 1;
    e.ErlIwt = pnr.Id1;
    t.clear();
    t += "Qualifikation: die Einheit ";
    t += bss.BssEsa.view();
    if (b.q_verlangt.empty()) {
      t += " verlangt keine Qualifikation: ";
    } else {
      t += " verlangt eine von ";
      const std::size_t liste = t.size();  // the list: a separator once it holds text
      for (const std::string& q : b.q_verlangt) {
        if (t.size() > liste) t += ", ";
        t += q;
      }
      t += "; die Person hat am ";
      TagAn(t, tag);
      if (faellt) {
        t += " keine davon: ";
      } else {
        t += ' ';
        t += b.q_gehalten;
        t += ": ";
      }
    }
    ErgebnisAn(t, e.ErlFnr, 1, pnr.Id1);
    e.ErlTxt.assign(t.view());

    j.clear();
    j += R"({"check":"qualification","unit":)";
    JsonTextAn(j, bss.BssEsa.view());
    j += R"(,"day":)";
    JsonTextAn(j, tag);
    j += R"(,"required":[)";
    for (std::size_t i = 0; i < b.q_verlangt.size(); ++i) {
      if (i > 0) j += ',';
      JsonTextAn(j, b.q_verlangt[i]);
    }
    j += R"(],"held":)";
    if (b.q_gehalten.empty()) {
      j += "null";
    } else {
      JsonTextAn(j, b.q_gehalten);
    }
    j += R"(,"missing":[)";
    bool erster = true;
    for (const std::string& q : b.q_verlangt) {
      if (q == b.q_gehalten) continue;
      if (!erster) j += ',';
      erster = false;
      JsonTextAn(j, q);
    }
    j += R"(],"fnr":)";
    ZahlAn(j, e.ErlFnr);
    j += R"(,"indicator":1,"value":)";
    ZahlAn(j, pnr.Id1);
    j += '}';
    e.ErlJsn.assign(j.view());
  }

  if (b.schalter[1] == 1) {
    db::ErlSatz& e = Neu(kPrfArbeitszeit);
    Ort(e, pnr, bss);
    const bool faellt = b.netto_lief && b.arbmin_netto > b.kappe;
    e.ErlFnr = faellt ? kFnrArbeitszeit : 0;
    e.ErlInd = 2;
    e.ErlIwt = pnr.Id2;
    t.clear();
    t += "Tagesarbeitszeit am ";
    TagAn(t, tag);
    t += ": ";
    ZahlAn(t, b.gebucht_minuten);
    t += " Minuten gebucht + ";
    ZahlAn(t, b.slot_minuten);
    t += " Minuten dieser Schicht = ";
    ZahlAn(t, b.arbmin_brutto);
    t += " Minuten";
    if (b.netto_lief) {
      t += ", ohne Ueberschneidungen nachgezaehlt ";
      ZahlAn(t, b.arbmin_netto);
      t += " Minuten";
    }
    t += ", Hoechstgrenze ";
    ZahlAn(t, b.kappe);
    t += " Minuten (";
    ZahlAn(t, pnr.Azk);
    t += " Stunden): ";
    ErgebnisAn(t, e.ErlFnr, 2, pnr.Id2);
    e.ErlTxt.assign(t.view());

    j.clear();
    j += R"({"check":"daily_working_time","day":)";
    JsonTextAn(j, tag);
    j += R"(,"booked_minutes":)";
    ZahlAn(j, b.gebucht_minuten);
    j += R"(,"slot_minutes":)";
    ZahlAn(j, b.slot_minuten);
    j += R"(,"minutes":)";
    ZahlAn(j, b.arbmin_brutto);
    if (b.netto_lief) {
      j += R"(,"recount":true,"net_minutes":)";
      ZahlAn(j, b.arbmin_netto);
    } else {
      j += R"(,"recount":false)";
    }
    j += R"(,"cap_minutes":)";
    ZahlAn(j, b.kappe);
    j += R"(,"cap_hours":)";
    ZahlAn(j, pnr.Azk);
    j += R"(,"fnr":)";
    ZahlAn(j, e.ErlFnr);
    j += R"(,"indicator":2,"value":)";
    ZahlAn(j, pnr.Id2);
    j += '}';
    e.ErlJsn.assign(j.view());
  }

  if (b.schalter[2] == 1) {
    db::ErlSatz& e = Neu(kPrfRuhezeit);
    Ort(e, pnr, bss);
    const bool faellt = b.vor_faellt || b.nach_faellt;
    e.ErlFnr = faellt ? kFnrRuhezeit : 0;
    e.ErlInd = 3;
    e.ErlIwt = pnr.Id3;
    t.clear();
    t += "Ruhezeit: ";
    if (b.vor_lief) {
      t += "voriger Einsatz ";
      SlotAn(t, b.vor.zeile.BdpEso.view(), b.vor.zeile.BdpEsa.view());
      t += " endet ";
      ZeitpunktAn(t, b.vor.ende);
      t += ", diese Schicht beginnt ";
      ZeitpunktAn(t, b.vor_beginn);
      t += ": ";
      DauerAn(t, b.vor_abstand);
      t += " Stunden Ruhezeit von verlangten ";
      DauerAn(t, b.ruhe);
      if (b.vor_faellt) t += " (zu kurz)";
    }
    if (b.nach_lief) {
      if (b.vor_lief) t += "; ";
      t += "diese Schicht endet ";
      ZeitpunktAn(t, b.nach_ende);
      t += ", naechster Einsatz ";
      SlotAn(t, b.nach.zeile.BdpEso.view(), b.nach.zeile.BdpEsa.view());
      t += " beginnt ";
      ZeitpunktAn(t, b.nach.start);
      t += ": ";
      DauerAn(t, b.nach_abstand);
      t += " Stunden Ruhezeit von verlangten ";
      DauerAn(t, b.ruhe);
      if (b.nach_faellt) t += " (zu kurz)";
    }
    if (!b.vor_lief && !b.nach_lief) t += "kein Einsatz davor oder danach";
    if (b.streng) {
      t += " (strenge Regel): ";
    } else {
      t += " (milde Regel: zu kurz nur ueber ";
      DauerAn(t, b.ruhe / 2);
      t += "): ";
    }
    ErgebnisAn(t, e.ErlFnr, 3, pnr.Id3);
    e.ErlTxt.assign(t.view());

    j.clear();
    j += b.streng ? R"({"check":"rest","rule":"strict","rest_minutes":)"
                  : R"({"check":"rest","rule":"lenient","rest_minutes":)";
    ZahlAn(j, b.ruhe);
    j += R"(,"rest_hours":)";
    ZahlAn(j, pnr.Rzk);
    j += R"(,"slot":)";
    SlotJson(j, b);
    j += R"(,"previous":)";
    if (b.vor_lief) {
      NachbarJson(j, b.vor);
      j += R"(,"this_start":)";
      JsonTextAn(j, b.vor_beginn);
      j += R"(,"gap_minutes":)";
      ZahlAn(j, b.vor_abstand);
      j += b.vor_faellt ? R"(,"fails":true})" : R"(,"fails":false})";
    } else {
      j += "null";
    }
    j += R"(,"next":)";
    if (b.nach_lief) {
      NachbarJson(j, b.nach);
      j += R"(,"this_end":)";
      JsonTextAn(j, b.nach_ende);
      j += R"(,"gap_minutes":)";
      ZahlAn(j, b.nach_abstand);
      j += b.nach_faellt ? R"(,"fails":true})" : R"(,"fails":false})";
    } else {
      j += "null";
    }
    j += R"(,"fnr":)";
    ZahlAn(j, e.ErlFnr);
    j += R"(,"indicator":3,"value":)";
    ZahlAn(j, pnr.Id3);
    j += '}';
    e.ErlJsn.assign(j.view());
  }

  if (b.schalter[3] == 1) {
    db::ErlSatz& e = Neu(kPrfUeberschneidung);
    Ort(e, pnr, bss);
    const bool faellt = !b.ueberschneidungen.empty();
    e.ErlFnr = faellt ? kFnrUeberschneidung : 0;
    e.ErlInd = 4;
    e.ErlIwt = pnr.Id4;
    t.clear();
    t += "Ueberschneidung: die Schicht ";
    ZeitpunktAn(t, b.slot_start);
    t += " bis ";
    ZeitpunktAn(t, b.slot_ende);
    if (faellt) {
      t += " ueberschneidet den Einsatz ";
      bool erster = true;
      for (const PruefBefund::Nachbar& n : b.ueberschneidungen) {
        if (!erster) t += ", ";
        erster = false;
        SlotAn(t, n.zeile.BdpEso.view(), n.zeile.BdpEsa.view());
        t += ' ';
        ZeitpunktAn(t, n.start);
        t += " bis ";
        ZeitpunktAn(t, n.ende);
      }
      t += ": ";
    } else {
      t += " ueberschneidet keinen anderen Einsatz: ";
    }
    ErgebnisAn(t, e.ErlFnr, 4, pnr.Id4);
    e.ErlTxt.assign(t.view());

    j.clear();
    j += R"({"check":"overlap","slot":)";
    SlotJson(j, b);
    j += R"(,"overlaps":[)";
    bool erster = true;
    for (const PruefBefund::Nachbar& n : b.ueberschneidungen) {
      if (!erster) j += ',';
      erster = false;
      NachbarJson(j, n);
      j += '}';
    }
    j += R"(],"fnr":)";
    ZahlAn(j, e.ErlFnr);
    j += R"(,"indicator":4,"value":)";
    ZahlAn(j, pnr.Id4);
    j += '}';
    e.ErlJsn.assign(j.view());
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
