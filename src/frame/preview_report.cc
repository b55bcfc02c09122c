// The preview's report. First what its parts share: the JSON of the
// records, the sentences; then the report's parts in the order of the
// header: the diffs, the forms (JSON, text, entries of Kbr901Erl).
#include "frame/preview_report.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <map>
#include <set>

#include "booking/explanations.h"
#include "util/json.h"

namespace korrbuch::frame {
namespace {

// %ld needs a long, and std::int32_t need not be one, so numbers go through here before they reach
// snprintf.
long L(std::int32_t v) { return static_cast<long>(v); }

// Serves both the report and the diff. A column left out here is missing from the JSON and also
// goes unnoticed by ZeilenDiff, which compares rows by this text.
void BdpJson(util::Json& j, const db::BdpSatz& r, bool with_dat) {
  j.BeginObject()
      .Field("BdpPnr", r.BdpPnr.view()).Field("BdpBdt", r.BdpBdt.view())
      .Field("BdpEso", r.BdpEso.view()).Field("BdpEsa", r.BdpEsa.view())
      .Field("BdpSzv", r.BdpSzv).Field("BdpSzb", r.BdpSzb).Field("BdpBsz", r.BdpBsz.view())
      .Field("BdpJhr", r.BdpJhr).Field("BdpMon", r.BdpMon).Field("BdpWoc", r.BdpWoc)
      .Field("BdpJwc", r.BdpJwc).Field("BdpTtp", r.BdpTtp.view()).Field("BdpTag", r.BdpTag)
      .Field("BdpZtv", r.BdpZtv).Field("BdpZtb", r.BdpZtb).Field("BdpKst", r.BdpKst.view())
      .Field("BdpFc1", r.BdpFc1.view()).Field("BdpFc2", r.BdpFc2.view())
      .Field("BdpFc3", r.BdpFc3.view()).Field("BdpOso", r.BdpOso.view())
      .Field("BdpOsa", r.BdpOsa.view()).Field("BdpOsv", r.BdpOsv).Field("BdpOsb", r.BdpOsb)
      .Field("BdpOsz", r.BdpOsz.view()).Field("BdpOsw", r.BdpOsw)
      .Field("BdpPlg", r.BdpPlg.view()).Field("BdpAsw", r.BdpAsw).Field("BdpAwp", r.BdpAwp)
      .Field("BdpSts", r.BdpSts.view()).Field("BdpFnr", r.BdpFnr).Field("BdpSta", r.BdpSta);
  // Left out for RowText: two rows that differ in nothing but their time of writing must give the
  // same text, or ZeilenDiff would report them as changed.
  if (with_dat) j.Field("BdpDat", r.BdpDat.view());
  j.Field("BdpTxt", r.BdpTxt.view()).Field("BdpErf", r.BdpErf.view())
      .Field("BdpAzt", r.BdpAzt).Field("BdpId1", r.BdpId1).Field("BdpId2", r.BdpId2)
      .Field("BdpId3", r.BdpId3).Field("BdpId4", r.BdpId4).Field("BdpId5", r.BdpId5)
      .Field("BdpId6", r.BdpId6).Field("BdpId7", r.BdpId7).Field("BdpId8", r.BdpId8)
      .Field("BdpRnd", r.BdpRnd).Field("BdpAkt", r.BdpAkt).Field("BdpBnr", r.BdpBnr)
      .Field("BdpPau", r.BdpPau).Field("BdpBzt", r.BdpBzt).Field("BdpKos", r.BdpKos)
      .EndObject();
}

// A row before or after a change, with BdpDat; null when there is none.
void BdpJson(util::Json& j, const std::optional<db::BdpSatz>& r) {
  if (r) {
    BdpJson(j, *r, true);
  } else {
    j.Null();
  }
}

// A row as the diff compares it: every column but BdpDat.
std::string RowText(const db::BdpSatz& r) {
  util::Json j;
  // The fields come in a fixed order, so rows with equal columns give equal text, and comparing
  // two strings stands in for comparing the columns one by one.
  BdpJson(j, r, false);
  return j.Take();
}

// Writes null for a slot without a summary row. The object holds no key columns; VorschauJson
// writes the slot beside it.
void BsmJson(util::Json& j, const std::optional<db::BsmSatz>& b) {
  if (!b) {
    j.Null();
    return;
  }
  j.BeginObject()
      .Field("BsmSol", b->BsmSol).Field("BsmMin", b->BsmMin).Field("BsmMax", b->BsmMax)
      .Field("BsmIst", b->BsmIst).Field("BsmFkt", b->BsmFkt).Field("BsmKos", b->BsmKos)
      .Field("BsmKo2", b->BsmKo2).Field("BsmHtg", b->BsmHtg).Field("BsmHtv", b->BsmHtv)
      .Field("BsmHtn", b->BsmHtn).Field("BsmKor", b->BsmKor).Field("BsmOva", b->BsmOva)
      .Field("BsmOve", b->BsmOve).Field("BsmId1", b->BsmId1).Field("BsmId2", b->BsmId2)
      .Field("BsmId3", b->BsmId3).Field("BsmId4", b->BsmId4).Field("BsmId5", b->BsmId5)
      .Field("BsmId6", b->BsmId6).Field("BsmId7", b->BsmId7).Field("BsmId8", b->BsmId8)
      .EndObject();
}

void BdkJson(util::Json& j, const db::BdkSatz& k) {
  j.BeginObject()
      .Field("BdkKey", k.BdkKey.view()).Field("BdkLfd", k.BdkLfd)
      .Field("BdkPnr", k.BdkPnr.view()).Field("BdkBdt", k.BdkBdt.view())
      .Field("BdkEso", k.BdkEso.view()).Field("BdkEsa", k.BdkEsa.view())
      .Field("BdkSzv", k.BdkSzv).Field("BdkAsw", k.BdkAsw).Field("BdkAkt", k.BdkAkt)
      .Field("BdkOso", k.BdkOso.view()).Field("BdkOsa", k.BdkOsa.view())
      .Field("BdkOsv", k.BdkOsv).Field("BdkOsw", k.BdkOsw).Field("BdkSta", k.BdkSta)
      .Field("BdkFnr", k.BdkFnr);
  // The eight numbers go out by position, BdkId1 at index 0 up to BdkId8 at index 7. Zeros are
  // written too, so that an index keeps its meaning.
  j.Key("BdkId").BeginArray();
  for (std::int32_t v : {k.BdkId1, k.BdkId2, k.BdkId3, k.BdkId4, k.BdkId5, k.BdkId6, k.BdkId7,
                         k.BdkId8}) {
    j.Int(v);
  }
  j.EndArray().EndObject();
}

// An error row: every column, ErrDat (the time of writing) only `with_dat`.
void ErrJson(util::Json& j, const db::ErrZeile& e, bool with_dat) {
  j.BeginObject().Field("ErrPlg", e.ErrPlg.view()).Field("ErrKng", e.ErrKng.view());
  // The diff asks for this column, the report's list of error rows does not.
  if (with_dat) j.Field("ErrDat", e.ErrDat.view());
  j.Field("ErrLfn", e.ErrLfn).Field("ErrPnr", e.ErrPnr.view())
      .Field("ErrEso", e.ErrEso.view()).Field("ErrEsa", e.ErrEsa.view())
      .Field("ErrKnz", e.ErrKnz.view()).Field("ErrBdt", e.ErrBdt.view())
      .Field("ErrZtv", e.ErrZtv).Field("ErrZtb", e.ErrZtb).Field("ErrFnr", e.ErrFnr)
      .Field("ErrErf", e.ErrErf.view()).Field("ErrJbd", e.ErrJbd.view())
      .Field("ErrJbk", e.ErrJbk.view())
      .EndObject();
}

// An error row as the diff compares it: every column.
std::string ErrText(const db::ErrZeile& e) {
  util::Json j;
  // Unlike RowText this keeps the time of writing: a row that differs from an old one in ErrDat
  // alone counts as new in NeueFehlerzeilen.
  ErrJson(j, e, true);
  return j.Take();
}

void ErlJson(util::Json& j, const db::ErlSatz& e) {
  j.BeginObject()
      .Field("nr", e.ErlNr)
      .Field("check", e.ErlPrf.view())
      .Field("fnr", e.ErlFnr)
      .Field("indicator", e.ErlInd)
      .Field("value", e.ErlIwt)
      .Field("error_row", e.ErlErr)
      .Field("text", e.ErlTxt)
      .Key("figures");
  // The key "figures" is already written and needs a value, hence null for an entry without
  // figures. Other text goes in unquoted, so ErlJsn must itself be one complete JSON value or the
  // whole report becomes unreadable.
  if (e.ErlJsn.empty()) {
    j.Null();
  } else {
    j.Raw(e.ErlJsn);
  }
  j.EndObject();
}

// These words are part of the JSON form, so readers of the report depend on them. The switch has
// no default; the empty string after it answers a value outside the enum.
const char* ChangeName(AenderungsArt art) {
  switch (art) {
    case AenderungsArt::kNeu: return "add";
    case AenderungsArt::kGeaendert: return "change";
    case AenderungsArt::kEntfernt: return "remove";
  }
  return "";
}

void ChangesJson(util::Json& j, const std::vector<ZeilenAenderung>& changes) {
  j.BeginArray();
  for (const ZeilenAenderung& z : changes) {
    // The kind follows from which sides are present, so it agrees with the two values below: "add"
    // comes with a null "before", "remove" with a null "after".
    j.BeginObject().Field("change", ChangeName(ArtDer(z)));
    j.Key("before");
    BdpJson(j, z.vorher);
    j.Key("after");
    BdpJson(j, z.nachher);
    j.EndObject();
  }
  j.EndArray();
}

// Returns finished text instead of writing into a caller's object because it is used twice:
// VorschauJson puts it into its array, and VorschauEintraege stores it as the ErlJsn of the
// correction's own entry.
std::string CorrectionJson(const VorschauKorrektur& k) {
  util::Json j;
  j.BeginObject()
      .Field("lfd", k.korrektur.BdkLfd)
      .Field("kind", k.korrektur.BdkSta)
      .Field("booked", k.gebucht != 0)
      .Field("fnr", k.korrektur.BdkFnr);
  j.Key("correction");
  BdkJson(j, k.korrektur);
  j.Key("explanations").BeginArray();
  for (const db::ErlSatz& e : k.erklaerungen) ErlJson(j, e);
  j.EndArray();
  j.Key("rows");
  ChangesJson(j, k.zeilen);
  j.EndObject();
  return j.Take();
}

// How many rows a list of changes adds, changes and removes.
struct Zaehlung {
  int neu = 0, geaendert = 0, entfernt = 0;
};

// Two changes without a row before and one with both sides give neu 2, geaendert 1, entfernt 0. An
// empty list gives three zeros.
Zaehlung Zaehle(const std::vector<ZeilenAenderung>& changes) {
  Zaehlung n;
  for (const ZeilenAenderung& z : changes) {
    switch (ArtDer(z)) {
      case AenderungsArt::kNeu: ++n.neu; break;
      case AenderungsArt::kGeaendert: ++n.geaendert; break;
      case AenderungsArt::kEntfernt: ++n.entfernt; break;
    }
  }
  return n;
}

const char* KindName(std::int32_t sta) {
  switch (sta) {
    case 2: return "Anlegen";
    case 3: return "Aendern";
    case 4: return "Loeschen";
    // A number outside 2 to 4 still gets a word, so the sentence for a person stays complete.
    default: return "unbekannte Art";
  }
}

std::string CorrectionSentence(const VorschauKorrektur& k) {
  const db::BdkSatz& c = k.korrektur;
  const Zaehlung n = Zaehle(k.zeilen);
  char buf[400];
  // snprintf cuts the sentence at 399 characters rather than write past the buffer. The temporary
  // string made for the time lives until the call ends, so its c_str() holds that long; do not
  // keep the pointer beyond it.
  std::snprintf(buf, sizeof buf,
                "Vorschau: Korrektur %ld (%s, Person %s, %s/%s %s am %s) wuerde %sgebucht, "
                "Fehler %ld; Einsaetze: %d neu, %d geaendert, %d entfernt.",
                L(c.BdkLfd), KindName(c.BdkSta), c.BdkPnr.c_str(), c.BdkEso.c_str(),
                c.BdkEsa.c_str(), util::TextOf(booking::Uhrzeit{c.BdkSzv}).c_str(),
                c.BdkBdt.c_str(), k.gebucht != 0 ? "" : "nicht ", L(c.BdkFnr), n.neu,
                n.geaendert, n.entfernt);
  return buf;
}

std::string BatchSentence(const Vorschau& v) {
  // Must come first: a failed report has empty lists, and the sentence below would read as a run
  // that found 0 corrections.
  if (v.fehler != 0) {
    char failed[200];
    std::snprintf(failed, sizeof failed,
                  "Vorschau des Stapels %s fehlgeschlagen (RC: %ld); am Plan wurde nichts "
                  "geaendert.",
                  v.key.c_str(), static_cast<long>(v.fehler));
    return failed;
  }
  // Counts the net change, so these numbers need not be the sum of those in the correction
  // sentences: a row that one correction adds and a later one removes is counted in both of theirs
  // and not here.
  const Zaehlung n = Zaehle(v.zuordnungen);
  char buf[400];
  std::snprintf(buf, sizeof buf,
                "Vorschau des Stapels %s: %d Korrekturen, %d wuerden gebucht%s; Einsaetze: %d "
                "neu, %d geaendert, %d entfernt; %d Fehlerzeilen.",
                v.key.c_str(), static_cast<int>(v.korrekturen.size()), Gebuchte(v),
                v.alle_gebucht ? "" : ", der Stapel wuerde zurueckgesetzt",
                n.neu, n.geaendert, n.entfernt, static_cast<int>(v.fehlerzeilen.size()));
  return buf;
}

}  // namespace

// The defaults read as a run that succeeded with nothing to book: fehler 0, alle_gebucht true,
// lief false. VorschauLaufen starts each attempt from this, so nothing of an attempt that is done
// again stays in the report.
Vorschau LeereVorschau(std::string_view key) {
  Vorschau v;
  v.key = std::string(key);
  return v;
}

// The status must not be 0, because the forms tell a failed report from one that ran by fehler
// alone.
Vorschau FehlgeschlageneVorschau(std::string_view key, std::int32_t status) {
  Vorschau v = LeereVorschau(key);
  v.fehler = status;
  // The default is true and would show a failed preview as "all_booked". "put_back" still comes
  // out false, since VorschauJson also asks for fehler to be 0.
  v.alle_gebucht = false;
  return v;
}

int Gebuchte(const Vorschau& v) {
  int booked = 0;
  // Adds one for an answer other than 0, not the answer itself: answers 1, 0 and 2 give two booked
  // corrections.
  for (const VorschauKorrektur& k : v.korrekturen) booked += k.gebucht != 0 ? 1 : 0;
  return booked;
}

// --- The diffs ---

AenderungsArt ArtDer(const ZeilenAenderung& z) {
  // The side before is tested first, so a change with neither side would count as added.
  // ZeilenDiff makes no such change, as an entry of its map comes into being when one side is set.
  return !z.vorher ? AenderungsArt::kNeu : !z.nachher ? AenderungsArt::kEntfernt
                                                      : AenderungsArt::kGeaendert;
}

// The separator keeps neighbouring numbers apart: BdpSzv 1 with BdpAsw 23 gives "1|23", 12 with 3
// gives "12|3". Numbers sort as text here, so in the order of the diff 1000 comes before 900.
// ReadRanges in preview_run.cc also uses this key to drop rows that overlapping periods return
// twice.
std::string ZeilenSchluessel(const db::BdpSatz& r) {
  return std::string(r.BdpPlg.view()) + '|' + std::string(r.BdpPnr.view()) + '|' +
         std::string(r.BdpBdt.view()) + '|' + std::string(r.BdpEso.view()) + '|' +
         std::string(r.BdpEsa.view()) + '|' + std::to_string(r.BdpSzv) + '|' +
         std::to_string(r.BdpAsw) + '|' + std::to_string(r.BdpAkt);
}

std::vector<ZeilenAenderung> ZeilenDiff(const std::vector<db::BdpSatz>& before,
                                        const std::vector<db::BdpSatz>& after) {
  // Both lists meet in one map, which pairs the rows and sorts them. A column of the key cannot
  // show as changed: a row whose BdpAkt goes from 1 to 0 has two keys and comes out as one removed
  // and one added row. If a list holds a key twice, its last row counts.
  std::map<std::string, ZeilenAenderung> by_key;
  for (const db::BdpSatz& r : before) by_key[ZeilenSchluessel(r)].vorher = r;
  for (const db::BdpSatz& r : after) by_key[ZeilenSchluessel(r)].nachher = r;
  std::vector<ZeilenAenderung> out;
  for (auto& [k, z] : by_key) {
    if (z.vorher && z.nachher && RowText(*z.vorher) == RowText(*z.nachher)) continue;
    out.push_back(std::move(z));
  }
  return out;
}

std::vector<db::ErrZeile> NeueFehlerzeilen(const std::vector<db::ErrZeile>& before,
                                           const std::vector<db::ErrZeile>& after) {
  // A multiset, because equal error rows may occur more than once: with two equal rows before and
  // three after, one is reported as new. The result keeps the order of `after`.
  std::multiset<std::string> old_errors;
  for (const db::ErrZeile& e : before) old_errors.insert(ErrText(e));
  std::vector<db::ErrZeile> out;
  for (const db::ErrZeile& e : after) {
    auto it = old_errors.find(ErrText(e));
    if (it != old_errors.end()) {
      // Erases by iterator, which takes away a single row; erasing by value would drop all equal
      // ones and report too many rows as new.
      old_errors.erase(it);
    } else {
      out.push_back(e);
    }
  }
  return out;
}

// --- The forms ---

std::string VorschauJson(const Vorschau& v) {
  util::Json j;
  j.BeginObject().Field("key", v.key);
  // These two fields are absent from a report that ran, so a reader has to take a missing "failed"
  // as false.
  if (v.fehler != 0) j.Field("failed", true).Field("status", v.fehler);
  j.Field("has_corrections", v.lief)
      .Field("all_booked", v.alle_gebucht)
      .Field("put_back", v.fehler == 0 && !v.alle_gebucht)
      .Field("text", BatchSentence(v));
  j.Key("corrections").BeginArray();
  for (const VorschauKorrektur& k : v.korrekturen) j.Raw(CorrectionJson(k));
  j.EndArray();
  j.Key("batch_explanations").BeginArray();
  for (const db::ErlSatz& e : v.stapel_erklaerungen) ErlJson(j, e);
  j.EndArray();
  j.Key("assignments");
  ChangesJson(j, v.zuordnungen);
  j.Key("summaries").BeginArray();
  for (const VorschauBedarf& b : v.bedarfe) {
    j.BeginObject()
        .Field("plg", b.slot.plg.view())
        .Field("day", b.slot.bdt.view())
        .Field("eso", b.slot.eso.view())
        .Field("esa", b.slot.esa.view())
        .Field("szv", b.slot.szv)
        .Field("asw", b.slot.asw);
    j.Key("before");
    BsmJson(j, b.vorher);
    j.Key("after");
    BsmJson(j, b.nachher);
    j.EndObject();
  }
  j.EndArray();
  j.Key("error_rows").BeginArray();
  for (const db::ErrZeile& e : v.fehlerzeilen) ErrJson(j, e, false);
  j.EndArray();
  j.Key("corrections_after").BeginArray();
  for (const db::BdkSatz& k : v.korrekturen_nachher) BdkJson(j, k);
  j.EndArray();
  j.EndObject();
  return j.Take();
}

std::string VorschauText(const Vorschau& v) {
  // The batch's sentence leads; the explanations of a correction follow its sentence, indented by
  // two blanks, and those of the batch stand unindented at the end. A failed report has empty
  // lists and gives this one line.
  std::string out = BatchSentence(v) + "\n";
  for (const VorschauKorrektur& k : v.korrekturen) {
    out += CorrectionSentence(k) + "\n";
    for (const db::ErlSatz& e : k.erklaerungen) out += "  " + e.ErlTxt + "\n";
  }
  for (const db::ErlSatz& e : v.stapel_erklaerungen) out += e.ErlTxt + "\n";
  return out;
}

// Collects the run's explanations first, because the report's own entries are numbered after the
// highest ErlNr among them.
std::vector<db::ErlSatz> VorschauEintraege(const Vorschau& v) {
  std::vector<db::ErlSatz> out;
  for (const VorschauKorrektur& k : v.korrekturen) {
    for (const db::ErlSatz& e : k.erklaerungen) out.push_back(e);
  }
  for (const db::ErlSatz& e : v.stapel_erklaerungen) out.push_back(e);
  std::int32_t nr = 0;
  // With explanations numbered up to 5 and two corrections, the corrections get 6 and 7 and the
  // batch 8. Without explanations the numbering starts at 1.
  for (const db::ErlSatz& e : out) nr = std::max(nr, e.ErlNr);
  for (const VorschauKorrektur& k : v.korrekturen) {
    // The reference holds until the next emplace_back, which may move the vector's contents, so
    // the entry is filled completely within this pass.
    db::ErlSatz& e = out.emplace_back();
    e.ErlLfd = k.korrektur.BdkLfd;
    e.ErlNr = ++nr;
    e.ErlPnr = k.korrektur.BdkPnr;
    e.ErlBdt = k.korrektur.BdkBdt.view();
    e.ErlEso = k.korrektur.BdkEso;
    e.ErlEsa = k.korrektur.BdkEsa;
    e.ErlSzv = k.korrektur.BdkSzv;
    e.ErlAsw = k.korrektur.BdkAsw;
    e.ErlPrf = "Vorschau";
    e.ErlFnr = k.korrektur.BdkFnr;
    e.ErlTxt = CorrectionSentence(k);
    e.ErlJsn = CorrectionJson(k);
  }
  db::ErlSatz& e = out.emplace_back();
  // Marks the entry as one of the batch as a whole, the same value by which the run's explanations
  // are told apart in preview_run.cc. This entry is written even without corrections, so a failed
  // preview is answered by it alone.
  e.ErlLfd = db::kErlLfdBatch;
  e.ErlNr = ++nr;
  e.ErlPrf = "Vorschau";
  e.ErlTxt = BatchSentence(v);
  e.ErlJsn = VorschauJson(v);
  // The explanations were gathered by correction, which need not be the order of their numbers.
  // The new entries stay at the end, the batch's last, as their numbers are the highest. Entries
  // with equal ErlNr would come in no fixed order.
  std::sort(out.begin(), out.end(),
            [](const db::ErlSatz& a, const db::ErlSatz& b) { return a.ErlNr < b.ErlNr; });
  return out;
}

}  // namespace korrbuch::frame
