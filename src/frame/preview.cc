/*
 * Runs a batch's corrections inside a unit of work, reads the resulting rows there, rolls the unit
 * back and repeats the reads, so that the differences between both states are what the batch would
 * do. The findings are collected in one Vorschau, which is then rendered as JSON, as sentences or
 * as explanation entries. For a queued request the run is counted first, and the answer is written
 * in a second unit of its own, since nothing written in the first one survives. The reads of the
 * later state must come before the rollback and those of the earlier state after it. Apart from
 * this, old explanation entries are deleted on an hourly check.
 */
#include "frame/preview.h"

#include <algorithm>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>
#include <tuple>

#include "booking/correction_run.h"
#include "booking/explanations.h"
#include "db/preview_queue.h"
#include "db/status_codes.h"
#include "db/unit/runs_again.h"
#include "db/unit/unit_of_work.h"
#include "frame/batch_close.h"
#include "frame/batch_unit.h"
#include "frame/failed_batch.h"
#include "util/json.h"
#include "util/log_file.h"

namespace korrbuch::frame {
namespace {

// Widened to long, a 32-bit value fits the %ld of the format strings on every platform.
long L(std::int32_t v) { return static_cast<long>(v); }

// The identity of a row for Diff and ReadRanges. A row whose BdpSzv, BdpAsw or BdpAkt changes
// therefore counts as one row removed and one added, not as one changed. Numbers take part as
// text, so in a list ordered by this key 1080 comes before 480.
std::string RowKey(const db::BdpSatz& r) {
  return std::string(r.BdpPlg.view()) + '|' + std::string(r.BdpPnr.view()) + '|' +
         std::string(r.BdpBdt.view()) + '|' + std::string(r.BdpEso.view()) + '|' +
         std::string(r.BdpEsa.view()) + '|' + std::to_string(r.BdpSzv) + '|' +
         std::to_string(r.BdpAsw) + '|' + std::to_string(r.BdpAkt);
}

// Serves both the report and, through RowText, the comparison of rows. A field left out here is
// neither shown nor noticed when it changes.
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
  // Left out for the comparison, so that rows differing in BdpDat alone count as equal; the report
  // shows it.
  if (with_dat) j.Field("BdpDat", r.BdpDat.view());
  j.Field("BdpTxt", r.BdpTxt.view()).Field("BdpErf", r.BdpErf.view())
      .Field("BdpAzt", r.BdpAzt).Field("BdpId1", r.BdpId1).Field("BdpId2", r.BdpId2)
      .Field("BdpId3", r.BdpId3).Field("BdpId4", r.BdpId4).Field("BdpId5", r.BdpId5)
      .Field("BdpId6", r.BdpId6).Field("BdpId7", r.BdpId7).Field("BdpId8", r.BdpId8)
      .Field("BdpRnd", r.BdpRnd).Field("BdpAkt", r.BdpAkt).Field("BdpBnr", r.BdpBnr)
      .Field("BdpPau", r.BdpPau).Field("BdpBzt", r.BdpBzt).Field("BdpKos", r.BdpKos)
      .EndObject();
}

// Two rows are the same to Diff when these texts are equal.
std::string RowText(const db::BdpSatz& r) {
  util::Json j;
  BdpJson(j, r, false);
  return j.Take();
}

// The rows that differ between `before` and `after`, by key.
std::vector<ZeilenAenderung> Diff(const std::vector<db::BdpSatz>& before,
                                  const std::vector<db::BdpSatz>& after) {
  // Each key gathers its row from both sides: a key found only in `before` keeps nachher empty,
  // one found only in `after` keeps vorher empty. No entry can have both empty. The map also gives
  // the result a fixed order, whatever order the rows were read in.
  std::map<std::string, ZeilenAenderung> by_key;
  for (const db::BdpSatz& r : before) by_key[RowKey(r)].vorher = r;
  for (const db::BdpSatz& r : after) by_key[RowKey(r)].nachher = r;
  std::vector<ZeilenAenderung> out;
  for (auto& [k, z] : by_key) {
    // Present on both sides with equal text means untouched. With rows A and B before and B and C
    // after, B unaltered, the result is A removed and C added.
    if (z.vorher && z.nachher && RowText(*z.vorher) == RowText(*z.nachher)) continue;
    out.push_back(std::move(z));
  }
  return out;
}

// Ordered so that it can be kept in a std::set, where several corrections for the same person and
// day leave a single range to read.
struct Range {
  std::string pnr, from, to;
  bool operator<(const Range& o) const {
    return std::tie(pnr, from, to) < std::tie(o.pnr, o.from, o.to);
  }
};

// A person's rows over a period. A period whose bounds are no date (a
// correction's period as a planner entered it, which the booking answers with
// its own error numbers) has no rows to show: a preview of such a batch is
// answered all the same, instead of failing at every poll.
db::Status ReadPeriod(db::Connection& db, std::string_view pnr, std::string_view from,
                      std::string_view to, std::vector<db::BdpSatz>* rows) {
  const db::Status s = db::Bdp_PnrZeitraum_Read(db, pnr, from, to, rows);
  // Only the status codes from kDateFormat to kDateYear are turned into an empty result; every
  // other failure goes back to the caller.
  if (s.code() >= db::code::kDateFormat && s.code() <= db::code::kDateYear) {
    rows->clear();
    return db::Status::Ok();
  }
  return s;
}

// Every row of the ranges, each once.
db::Status ReadRanges(db::Connection& db, const std::set<Range>& ranges,
                      std::vector<db::BdpSatz>* rows) {
  rows->clear();
  // Ranges may overlap, as a correction's day usually lies within the batch's period. The row keys
  // already seen keep a row from being listed twice. A failed read ends the loop and leaves the
  // rows of the earlier ranges in place, so the status must be looked at before the rows are used.
  std::set<std::string> seen;
  std::vector<db::BdpSatz> part;
  for (const Range& r : ranges) {
    const db::Status s = ReadPeriod(db, r.pnr, r.from, r.to, &part);
    if (!s.ok()) return s;
    for (const db::BdpSatz& row : part) {
      if (seen.insert(RowKey(row)).second) rows->push_back(row);
    }
  }
  return db::Status::Ok();
}

// All compared fields of an error row as one text, so that VorschauLaufen can match the rows of
// the two states by value.
std::string ErrText(const db::ErrZeile& e) {
  return std::string(e.ErrPlg.view()) + '|' + std::string(e.ErrKng.view()) + '|' +
         std::string(e.ErrDat.view()) + '|' + std::to_string(e.ErrLfn) + '|' +
         std::string(e.ErrPnr.view()) + '|' + std::string(e.ErrEso.view()) + '|' +
         std::string(e.ErrEsa.view()) + '|' + std::string(e.ErrKnz.view()) + '|' +
         std::string(e.ErrBdt.view()) + '|' + std::to_string(e.ErrZtv) + '|' +
         std::to_string(e.ErrZtb) + '|' + std::to_string(e.ErrFnr) + '|' +
         std::string(e.ErrErf.view()) + '|' + std::string(e.ErrJbd.view()) + '|' +
         std::string(e.ErrJbk.view());
}

// A slot without a summary row is written as null, which keeps it apart from a row whose figures
// are all 0.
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
  // The eight numbered fields become one array: BdkId1 is element 0, BdkId8 element 7.
  j.Key("BdkId").BeginArray();
  for (std::int32_t v : {k.BdkId1, k.BdkId2, k.BdkId3, k.BdkId4, k.BdkId5, k.BdkId6, k.BdkId7,
                         k.BdkId8}) {
    j.Int(v);
  }
  j.EndArray().EndObject();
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
  // ErlJsn already holds JSON text and goes in unquoted. An empty text would leave the key without
  // a value and spoil the whole document, hence the null.
  if (e.ErlJsn.empty()) {
    j.Null();
  } else {
    j.Raw(e.ErlJsn);
  }
  j.EndObject();
}

void ChangesJson(util::Json& j, const std::vector<ZeilenAenderung>& changes) {
  j.BeginArray();
  for (const ZeilenAenderung& z : changes) {
    // The kind follows from the side that is missing; Count derives its numbers by the same rule,
    // and the two must stay in step.
    j.BeginObject().Field("change", !z.vorher ? "add" : !z.nachher ? "remove" : "change");
    j.Key("before");
    if (z.vorher) {
      BdpJson(j, *z.vorher, true);
    } else {
      j.Null();
    }
    j.Key("after");
    if (z.nachher) {
      BdpJson(j, *z.nachher, true);
    } else {
      j.Null();
    }
    j.EndObject();
  }
  j.EndArray();
}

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

// `which` is 0 for added, 1 for changed and 2 for removed rows.
int Count(const std::vector<ZeilenAenderung>& z, int which) {
  int n = 0;
  for (const ZeilenAenderung& c : z) {
    const int kind = !c.vorher ? 0 : !c.nachher ? 2 : 1;
    if (kind == which) ++n;
  }
  return n;
}

// The kind comes from the data, so an unknown number gets a text of its own instead of ending the
// report.
const char* KindName(std::int32_t sta) {
  switch (sta) {
    case 2: return "Anlegen";
    case 3: return "Aendern";
    case 4: return "Loeschen";
    default: return "unbekannte Art";
  }
}

std::string CorrectionSentence(const VorschauKorrektur& k) {
  const db::BdkSatz& c = k.korrektur;
  char buf[400];
  // snprintf cuts a text that is too long at 399 characters and still terminates it. The temporary
  // string of the time lives until the call has returned, so its c_str() is valid here.
  std::snprintf(buf, sizeof buf,
                "Vorschau: Korrektur %ld (%s, Person %s, %s/%s %s am %s) wuerde %sgebucht, "
                "Fehler %ld; Einsaetze: %d neu, %d geaendert, %d entfernt.",
                L(c.BdkLfd), KindName(c.BdkSta), c.BdkPnr.c_str(), c.BdkEso.c_str(),
                c.BdkEsa.c_str(), util::TextOf(booking::Uhrzeit{c.BdkSzv}).c_str(), c.BdkBdt.c_str(),
                k.gebucht != 0 ? "" : "nicht ", L(c.BdkFnr), Count(k.zeilen, 0),
                Count(k.zeilen, 1), Count(k.zeilen, 2));
  return buf;
}

std::string BatchSentence(const Vorschau& v) {
  // A failed preview has no figures to give; its sentence names only the batch and the status.
  if (v.fehler != 0) {
    char failed[200];
    std::snprintf(failed, sizeof failed,
                  "Vorschau des Stapels %s fehlgeschlagen (RC: %ld); am Plan wurde nichts "
                  "geaendert.",
                  v.key.c_str(), static_cast<long>(v.fehler));
    return failed;
  }
  // Counts the corrections by their own answers, even when the batch as a whole would be put back.
  // With three corrections of which one fails, the sentence can say that two would be booked and
  // also that the batch would be reset.
  int booked = 0;
  for (const VorschauKorrektur& k : v.korrekturen) booked += k.gebucht != 0 ? 1 : 0;
  char buf[400];
  std::snprintf(buf, sizeof buf,
                "Vorschau des Stapels %s: %d Korrekturen, %d wuerden gebucht%s; Einsaetze: %d "
                "neu, %d geaendert, %d entfernt; %d Fehlerzeilen.",
                v.key.c_str(), static_cast<int>(v.korrekturen.size()), booked,
                v.alle_gebucht ? "" : ", der Stapel wuerde zurueckgesetzt",
                Count(v.zuordnungen, 0), Count(v.zuordnungen, 1), Count(v.zuordnungen, 2),
                static_cast<int>(v.fehlerzeilen.size()));
  return buf;
}

// What one run of a preview gathers (a run done again starts from nothing).
struct VorschauLauf {
  booking::LaufBericht lauf;
  // One entry per call of nach_korrektur, matched by index with lauf.korrekturen.
  std::vector<std::vector<ZeilenAenderung>> per_correction;
  // Filled by vor_korrektur and compared in nach_korrektur, so it holds the day of one correction
  // at a time.
  std::vector<db::BdpSatz> day_before;
  db::Status snap;  // the first failed read of the preview's own
  std::set<Range> ranges;
  std::vector<db::BdpSatz> rows_after;
  std::vector<db::ErrZeile> errors_after;
  // Matched by index with lauf.slots; a slot without a row has an empty entry.
  std::vector<std::optional<db::BsmSatz>> summaries_after;
};

}  // namespace

db::Status VorschauLaufen(db::Connection& db, const util::ParmSatz& parm, std::string_view key,
                          bool claim, Vorschau* out) {
  util::ParmSatz job = parm;
  job.ParmJbk = key;

  VorschauLauf r;
  // Keeps the first failure and lets the later reads go on; a later failure does not replace it.
  auto note = [&r](db::Status s) {
    if (r.snap.ok() && !s.ok()) r.snap = s;
  };

  db::Status result;
  // Optimistic, as the service books: a run spoiled for want of a savepoint
  // is done again at once, guided, from nothing. The run that stands is
  // always rolled back, and its log and trace lines are dropped (below).
  db::unit::RunsAgain runs(db, db::UnitMode::kOptimistic);
  // The body can run more than once, so whatever it fills must be reset at its start; a new result
  // kept outside the lambda needs the same. Its own outcome is left in `result`, while `begun`
  // tells only whether a run came to stand.
  const db::Status begun = runs.RunUntilItStands([&] {
    *out = Vorschau{};
    out->key = std::string(key);
    r = VorschauLauf{};
    // The hooks live in r.lauf, so they are set after r has been reset; the other way round the
    // reset would remove them.
    r.lauf.vor_korrektur = [&](const db::BdkSatz& k) {
      note(ReadPeriod(db, k.BdkPnr.view(), k.BdkBdt.view(), k.BdkBdt.view(), &r.day_before));
    };
    r.lauf.nach_korrektur = [&](const db::BdkSatz& k) {
      std::vector<db::BdpSatz> day_after;
      note(ReadPeriod(db, k.BdkPnr.view(), k.BdkBdt.view(), k.BdkBdt.view(), &day_after));
      r.per_correction.push_back(Diff(r.day_before, day_after));
    };
    // Taken inside the unit, so that the claim ends with the rollback. When it fails, nothing is
    // booked or read, and `result` carries its status to the caller.
    result = claim ? db::Bdk_LockVorschau(db, key) : db::Status::Ok();
    if (!result.ok()) return;
    booking::Einsatzplan_KorrekturZeitraum(db, job, key, &r.lauf);
    out->lief = !r.lauf.korrekturen.empty();
    for (const db::BdkSatz& k : r.lauf.korrekturen) {
      // Each correction adds its own day as a range of one day.
      r.ranges.insert({std::string(k.BdkPnr.view()), std::string(k.BdkBdt.view()),
                       std::string(k.BdkBdt.view())});
    }
    if (out->lief) {
      const db::BdkSatz& first = r.lauf.korrekturen.front();
      // The period is taken from the first correction only. With a correction on day 5 and a
      // period from day 1 to 31, two ranges are read, and the rows of day 5 are still listed once.
      if (!first.BdkZvo.empty() && !first.BdkZbi.empty()) {
        r.ranges.insert({std::string(first.BdkPnr.view()), std::string(first.BdkZvo.view()),
                         std::string(first.BdkZbi.view())});
      }
    }
    // These reads must happen within the unit, where the booked changes are visible.
    note(ReadRanges(db, r.ranges, &r.rows_after));
    note(db::Err_Jbk_Read(db, key, &r.errors_after));
    for (const booking::SlotKey& slot : r.lauf.slots) {
      db::BsmSatz b = slot.Summary();
      const db::Status s = db::Bsm_PKeyRead(db, &b);
      if (s.ok()) {
        r.summaries_after.emplace_back(b);
      } else {
        // A missing summary row is a valid answer and no failure. The empty entry is added in
        // either case, because the index must keep matching the slots.
        if (!s.no_row()) note(s);
        r.summaries_after.emplace_back(std::nullopt);
      }
    }
    // The close as the service closes the batch (a proposal batch is
    // deleted), so that the correction rows show as it would leave them.
    if (out->lief && !CloseBatch(db, key)) note(db::Status(db::code::kBadStatement));
    db::Status s = db::Bdk_KeyKor_Open(db, key);
    db::BdkSatz k;
    // The loop stops at the first status that is not ok. The end of the rows is such a status too,
    // which is why only s.failed() is noted afterwards.
    while (s.ok() && (s = db::Bdk_KeyKor_Read(db, &k)).ok()) {
      out->korrekturen_nachher.push_back(k);
      // Starts each read from an empty record, so that nothing of the previous row carries over.
      k = db::BdkSatz{};
    }
    db::Bdk_KeyKor_Close(db).Ignore();
    if (s.failed()) note(s);
    db.Flush();
    // The order sets which cause is reported. A lost connection overrides everything, because
    // BookPreviewRequest then leaves the request for another try; a lock conflict comes next, and
    // a failed read counts only when neither is there.
    if (db.lost()) result = db::Status(db::code::kNotConnected);
    if (result.ok() && !db.unit_lock_conflict().ok()) result = db.unit_lock_conflict();
    if (result.ok()) result = r.snap;
  });
  if (begun.ok()) {
    // Everything booked, claimed and closed above is undone here; the comparison below relies on
    // it.
    runs.unit().Rollback().Ignore();
  } else {
    *out = Vorschau{};
    // No run came to stand, so what an abandoned one left in the report is thrown away and only
    // the key is kept.
    out->key = std::string(key);
    result = begun;
  }

  if (result.ok()) {
    // The state before the batch: the same reads once the unit is undone.
    std::vector<db::BdpSatz> rows_before;
    std::vector<db::ErrZeile> errors_before;
    note(ReadRanges(db, r.ranges, &rows_before));
    note(db::Err_Jbk_Read(db, key, &errors_before));
    // This is the net change. A row that one correction adds and a later one removes appears in
    // the lists of both corrections but not here.
    out->zuordnungen = Diff(rows_before, r.rows_after);
    // A multiset, because equal error rows may occur more than once. With one such row before and
    // two after, the first match uses up the old one and the second is reported as new. Old rows
    // that are gone afterwards are not reported.
    std::multiset<std::string> old_errors;
    for (const db::ErrZeile& e : errors_before) old_errors.insert(ErrText(e));
    for (const db::ErrZeile& e : r.errors_after) {
      auto it = old_errors.find(ErrText(e));
      if (it != old_errors.end()) {
        old_errors.erase(it);
      } else {
        out->fehlerzeilen.push_back(e);
      }
    }
    for (std::size_t i = 0; i < r.lauf.slots.size(); ++i) {
      VorschauBedarf b;
      b.slot = r.lauf.slots[i];
      b.nachher = r.summaries_after[i];
      // Starts again from the slot's key, as the row read inside the unit holds the later figures.
      db::BsmSatz before = r.lauf.slots[i].Summary();
      const db::Status s = db::Bsm_PKeyRead(db, &before);
      if (s.ok()) b.vorher = before;
      if (s.failed()) note(s);
      out->bedarfe.push_back(b);
    }
    out->alle_gebucht = r.lauf.alle_gebucht;
    for (std::size_t i = 0; i < r.lauf.korrekturen.size(); ++i) {
      VorschauKorrektur k;
      k.korrektur = r.lauf.korrekturen[i];
      // There may be fewer answers than corrections; one without an answer counts as not booked,
      // and one without a list of changes gets an empty list.
      k.gebucht = i < r.lauf.antworten.size() ? r.lauf.antworten[i] : 0;
      if (i < r.per_correction.size()) k.zeilen = r.per_correction[i];
      for (const db::ErlSatz& e : r.lauf.erklaerungen) {
        // Explanations are assigned by the correction's number, while those under kErlLfdBatch are
        // gathered separately below.
        if (e.ErlLfd == k.korrektur.BdkLfd) k.erklaerungen.push_back(e);
      }
      out->korrekturen.push_back(std::move(k));
    }
    for (const db::ErlSatz& e : r.lauf.erklaerungen) {
      if (e.ErlLfd == db::kErlLfdBatch) out->stapel_erklaerungen.push_back(e);
    }
    // r.snap was ok on entering this block, so a failure found here comes from the reads after the
    // rollback.
    result = r.snap;
  }
  util::Log_Release(false);  // the run's log and trace lines go with it
  return result;
}

std::string VorschauJson(const Vorschau& v) {
  util::Json j;
  j.BeginObject().Field("key", v.key);
  // Both keys are present only in the report of a failure.
  if (v.fehler != 0) j.Field("failed", true).Field("status", v.fehler);
  // BookPreviewRequest sets alle_gebucht to false for a failure as well. put_back therefore also
  // asks for fehler, so that a preview that failed is not shown as a batch that was put back.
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
  for (const db::ErrZeile& e : v.fehlerzeilen) {
    j.BeginObject()
        .Field("ErrPlg", e.ErrPlg.view()).Field("ErrKng", e.ErrKng.view())
        .Field("ErrLfn", e.ErrLfn).Field("ErrPnr", e.ErrPnr.view())
        .Field("ErrEso", e.ErrEso.view()).Field("ErrEsa", e.ErrEsa.view())
        .Field("ErrKnz", e.ErrKnz.view()).Field("ErrBdt", e.ErrBdt.view())
        .Field("ErrZtv", e.ErrZtv).Field("ErrZtb", e.ErrZtb).Field("ErrFnr", e.ErrFnr)
        .Field("ErrErf", e.ErrErf.view()).Field("ErrJbd", e.ErrJbd.view())
        .Field("ErrJbk", e.ErrJbk.view())
        .EndObject();
  }
  j.EndArray();
  j.Key("corrections_after").BeginArray();
  for (const db::BdkSatz& k : v.korrekturen_nachher) BdkJson(j, k);
  j.EndArray();
  j.EndObject();
  return j.Take();
}

// The batch comes first, then each correction with its explanations indented by two spaces, and
// last the explanations of the batch.
std::string VorschauText(const Vorschau& v) {
  std::string out = BatchSentence(v) + "\n";
  for (const VorschauKorrektur& k : v.korrekturen) {
    out += CorrectionSentence(k) + "\n";
    for (const db::ErlSatz& e : k.erklaerungen) out += "  " + e.ErlTxt + "\n";
  }
  for (const db::ErlSatz& e : v.stapel_erklaerungen) out += e.ErlTxt + "\n";
  return out;
}

std::vector<db::ErlSatz> VorschauEintraege(const Vorschau& v) {
  std::vector<db::ErlSatz> out;
  for (const VorschauKorrektur& k : v.korrekturen) {
    for (const db::ErlSatz& e : k.erklaerungen) out.push_back(e);
  }
  for (const db::ErlSatz& e : v.stapel_erklaerungen) out.push_back(e);
  // New entries are numbered after the highest number of the run, whose own numbers stay as they
  // are. With explanations 1 to 7 and two corrections, the corrections get 8 and 9 and the batch
  // gets 10; with neither, the batch gets 1.
  std::int32_t nr = 0;
  for (const db::ErlSatz& e : out) nr = std::max(nr, e.ErlNr);
  for (const VorschauKorrektur& k : v.korrekturen) {
    // The next emplace_back may move the vector's elements, so this reference is good only until
    // the end of the loop's pass.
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
  e.ErlLfd = db::kErlLfdBatch;
  e.ErlNr = ++nr;
  e.ErlPrf = "Vorschau";
  e.ErlTxt = BatchSentence(v);
  // The entry of the batch carries the whole report, including the JSON that the entries of the
  // corrections hold singly.
  e.ErlJsn = VorschauJson(v);
  // The entries were collected by correction; sorting puts them back in the order of their
  // numbers.
  std::sort(out.begin(), out.end(),
            [](const db::ErlSatz& a, const db::ErlSatz& b) { return a.ErlNr < b.ErlNr; });
  return out;
}

BatchOutcome BookPreviewRequest(db::Connection& db, const util::ParmSatz& parm,
                                const db::ParmKey& key, RunAttempts& attempts) {
  // The run is counted first, as a batch's run is: a preview whose runs
  // ended the process again and again is answered as failed instead of
  // being run once more.
  std::int32_t ended = 0;
  const Attempt attempt = attempts.Begin(db, key.view(), &ended);
  if (attempt == Attempt::kNotCounted) return BatchOutcome::kNotBegun;  // logged; taken again
  const bool exhausted = attempt == Attempt::kExhausted;
  Vorschau v;
  // An exhausted request skips the run but takes the same way to its answer as any failed one.
  std::int32_t failed = exhausted ? kPreviewEndedProcessStatus : 0;
  if (!exhausted) {
    const db::Status s = VorschauLaufen(db, parm, key.view(), true, &v);
    if (s.no_row()) return BatchOutcome::kNotClaimed;  // no longer asks for a preview
    failed = s.code();
    if (!s.ok()) {
      util::Log_Printf("-Fehler: Main()->Vorschau() RC: %ld! ParmKey: %s.", L(s.code()),
                       key.c_str());
      // Without a connection no answer can be written, so the request stays open. Any other
      // failure goes on and is answered with its code.
      if (db.lost() || s.code() == db::code::kNotConnected) return BatchOutcome::kNotClosed;
    }
  }
  if (failed != 0) {
    // Answered with its failure; what the run found so far is not shown.
    v = Vorschau{};
    v.key = std::string(key.view());
    v.fehler = failed;
    // The default is true, and the report would otherwise claim that everything was booked.
    v.alle_gebucht = false;
  }
  bool table = false;
  // A failed lookup is treated like a missing table: the request is still marked as done, only
  // without entries.
  if (!db::Erl_TablePresent(db, &table).ok()) table = false;
  // The entries, the finished state and the removal of the count take effect with one commit. If a
  // step fails, none of them stays.
  db::UnitOfWork unit(db);
  if (!unit.begin_status().ok()) {
    util::Log_Printf("-Fehler: Main()->BeginUnit() RC: %ld! ParmKey: %s.",
                     L(unit.begin_status().code()), key.c_str());
    return BatchOutcome::kNotBegun;
  }
  db::Status s;
  if (table) {
    s = db::Erl_Replace(db, key.view(), db::kErlArtVorschau, VorschauEintraege(v));
    if (!s.ok()) {
      unit.Rollback().Ignore();
      util::Log_Printf("-Fehler: Main()->Vorschau()->Erl_Replace() RC: %ld! ParmKey: %s.",
                       L(s.code()), key.c_str());
      return BatchOutcome::kNotClosed;
    }
  }
  s = db::Bdk_VorschauFertig(db, key.view());
  if (!s.ok()) {
    // Comes before the test for no_row, because the entries written above must go in that case
    // too.
    unit.Rollback().Ignore();
    // No longer asking (the planner changed the state meanwhile): nothing to write.
    if (s.no_row()) return BatchOutcome::kCommitted;
    util::Log_Printf("-Fehler: Main()->Bdk_VorschauFertig() RC: %ld! ParmKey: %s.", L(s.code()),
                     key.c_str());
    return BatchOutcome::kNotClosed;
  }
  ClearRunAttempts(db, key.view());
  s = unit.Commit();
  if (!s.ok()) {
    util::Log_Printf("-Fehler: Main()->Commit() RC: %ld! ParmKey: %s.", L(s.code()),
                     key.c_str());
    return BatchOutcome::kCommitFailed;
  }
  // Waits for the commit: after a failed one the request is taken again, and its earlier runs must
  // still count.
  attempts.Forget(key.view());
  // Asked before `failed`, which is set here as well: no run took place, so no line has been
  // logged for this request yet.
  if (exhausted) {
    util::Log_Printf(
        "-Fehler: Main()->Vorschau() %ld Laeufe abgebrochen, Vorschau als fehlgeschlagen "
        "beantwortet (RC: %ld)! ParmKey: %s.",
        L(ended), L(failed), key.c_str());
    return BatchOutcome::kCommitted;
  }
  if (failed != 0) return BatchOutcome::kCommitted;  // its line is written
  int booked = 0;
  for (const VorschauKorrektur& k : v.korrekturen) booked += k.gebucht != 0 ? 1 : 0;
  util::Log_Printf("-Info: Main()->Vorschau() ParmKey: %s Korrekturen: %ld gebucht: %ld%s.",
                   key.c_str(), static_cast<long>(v.korrekturen.size()),
                   static_cast<long>(booked), v.alle_gebucht ? "" : " zurueckgesetzt");
  return BatchOutcome::kCommitted;
}

int ExplanationPruning::DaysKept() {
  const char* v = std::getenv("KORRBUCH_EXPLANATION_DAYS");
  // strtol would accept leading blanks and a sign, so the first character must be a digit. This
  // also turns away an empty value.
  if (v == nullptr || *v < '0' || *v > '9') return 90;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  // The value must end with its digits: "30" gives 30, while "30d", "0" and "36501" give 90. A
  // number too large for long comes back from strtol as the largest long and fails the upper
  // limit.
  if (*end != '\0' || n < 1 || n > 36500) return 90;
  return static_cast<int>(n);
}

void ExplanationPruning::WhenDue(db::Connection& db) {
  WhenDue(db, static_cast<std::int64_t>(std::time(nullptr)));
}

void ExplanationPruning::WhenDue(db::Connection& db, std::int64_t now) {
  if (last_ == 0) last_ = now;  // the first an hour after the start
  if (now - last_ < 3600) return;
  // Set before anything can fail, so that a failure also waits an hour before the next try.
  last_ = now;
  bool table = false;
  if (!db::Erl_TablePresent(db, &table).ok() || !table) return;
  // Calculated in 64 bits, as 36500 days are 3153600000 seconds, more than 32 signed bits hold.
  // The default of 90 days takes off 7776000 seconds.
  const std::time_t cut = static_cast<std::time_t>(now - std::int64_t{DaysKept()} * 86400);
  std::tm local{};
  // The cut is a day in the server process's local time, not in UTC.
  localtime_r(&cut, &local);
  char day[16];
  std::strftime(day, sizeof day, "%Y%m%d", &local);
  // Empty after a start, so the first check that is due deletes whatever the day.
  if (done_day_ == day) return;  // deleted up to this day already
  const db::Status s = db::Erl_DelBefore(db, day);
  if (!s.ok()) {
    util::Log_Printf("-Fehler: Main()->Erl_DelBefore() RC: %ld! DAT: %s.", L(s.code()), day);
    return;
  }
  // Reached only after a successful delete; after a failed one the next hourly check tries the day
  // again.
  done_day_ = day;
}

}  // namespace korrbuch::frame
