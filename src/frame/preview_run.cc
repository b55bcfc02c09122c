// The run of a preview: the batch booked and closed in a unit that is rolled
// back (RunInUnit), then the same reads on the plan as it was (Report).
#include "frame/preview_run.h"

#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "booking/correction_run.h"
#include "db/plan_snapshot.h"
#include "db/preview_queue.h"
#include "db/status_codes.h"
#include "db/unit/runs_again.h"
#include "db/unit/unit_of_work.h"
#include "frame/batch_close.h"
#include "util/log_file.h"

namespace korrbuch::frame {
namespace {

// A person's days, from and to ("yyyymmdd").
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
  std::set<std::string> seen;
  std::vector<db::BdpSatz> part;
  for (const Range& r : ranges) {
    const db::Status s = ReadPeriod(db, r.pnr, r.from, r.to, &part);
    if (!s.ok()) return s;
    for (const db::BdpSatz& row : part) {
      if (seen.insert(ZeilenSchluessel(row)).second) rows->push_back(row);
    }
  }
  return db::Status::Ok();
}

// What one run of a preview gathers inside the unit (a run done again
// starts from nothing).
struct VorschauLauf {
  booking::LaufBericht lauf;
  std::vector<std::vector<ZeilenAenderung>> per_correction;
  std::vector<db::BdpSatz> day_before;
  db::Status snap;  // the first failed read of the preview's own
  std::set<Range> ranges;  // every correction's person and day, the batch's period
  std::vector<db::BdpSatz> rows_after;
  std::vector<db::ErrZeile> errors_after;
  std::vector<std::optional<db::BsmSatz>> summaries_after;

  void Note(db::Status s) {
    if (snap.ok() && !s.ok()) snap = s;
  }
};

// One run inside the unit: the claim, the booking with the rows of each
// correction's person and day read before and after it, the rows, error
// rows and summary rows the run leaves, then the close and the correction
// rows it leaves. The status of the run: the claim's, a lost connection,
// another session's lock, or the first failed read.
db::Status RunInUnit(db::Connection& db, const util::ParmSatz& job, std::string_view key,
                     bool claim, VorschauLauf& r, Vorschau* out) {
  r.lauf.vor_korrektur = [&](const db::BdkSatz& k) {
    r.Note(ReadPeriod(db, k.BdkPnr.view(), k.BdkBdt.view(), k.BdkBdt.view(), &r.day_before));
  };
  r.lauf.nach_korrektur = [&](const db::BdkSatz& k) {
    std::vector<db::BdpSatz> day_after;
    r.Note(ReadPeriod(db, k.BdkPnr.view(), k.BdkBdt.view(), k.BdkBdt.view(), &day_after));
    r.per_correction.push_back(ZeilenDiff(r.day_before, day_after));
  };
  db::Status result = claim ? db::Bdk_LockVorschau(db, key) : db::Status::Ok();
  if (!result.ok()) return result;
  booking::Einsatzplan_KorrekturZeitraum(db, job, key, &r.lauf);
  out->lief = !r.lauf.korrekturen.empty();
  for (const db::BdkSatz& k : r.lauf.korrekturen) {
    r.ranges.insert({std::string(k.BdkPnr.view()), std::string(k.BdkBdt.view()),
                     std::string(k.BdkBdt.view())});
  }
  if (out->lief) {
    const db::BdkSatz& first = r.lauf.korrekturen.front();
    if (!first.BdkZvo.empty() && !first.BdkZbi.empty()) {
      r.ranges.insert({std::string(first.BdkPnr.view()), std::string(first.BdkZvo.view()),
                       std::string(first.BdkZbi.view())});
    }
  }
  r.Note(ReadRanges(db, r.ranges, &r.rows_after));
  r.Note(db::Err_Jbk_Read(db, key, &r.errors_after));
  for (const booking::SlotKey& slot : r.lauf.slots) {
    db::BsmSatz b = slot.Summary();
    const db::Status s = db::Bsm_PKeyRead(db, &b);
    if (s.ok()) {
      r.summaries_after.emplace_back(b);
    } else {
      if (!s.no_row()) r.Note(s);
      r.summaries_after.emplace_back(std::nullopt);
    }
  }
  // The close as the service closes the batch (a proposal batch is
  // deleted), so that the correction rows show as it would leave them.
  if (out->lief && !CloseBatch(db, key)) r.Note(db::Status(db::code::kBadStatement));
  db::Status s = db::Bdk_KeyKor_Open(db, key);
  db::BdkSatz k;
  while (s.ok() && (s = db::Bdk_KeyKor_Read(db, &k)).ok()) {
    out->korrekturen_nachher.push_back(k);
    k = db::BdkSatz{};
  }
  db::Bdk_KeyKor_Close(db).Ignore();
  if (s.failed()) r.Note(s);
  db.Flush();
  if (db.lost()) result = db::Status(db::code::kNotConnected);
  if (result.ok() && !db.unit_lock_conflict().ok()) result = db.unit_lock_conflict();
  if (result.ok()) result = r.snap;
  return result;
}

// Once the unit is rolled back: the same reads on the plan as it was, and
// the report of the two. The first failed read, or 0.
db::Status Report(db::Connection& db, std::string_view key, VorschauLauf& r, Vorschau* out) {
  std::vector<db::BdpSatz> rows_before;
  std::vector<db::ErrZeile> errors_before;
  r.Note(ReadRanges(db, r.ranges, &rows_before));
  r.Note(db::Err_Jbk_Read(db, key, &errors_before));
  out->zuordnungen = ZeilenDiff(rows_before, r.rows_after);
  out->fehlerzeilen = NeueFehlerzeilen(errors_before, r.errors_after);
  for (std::size_t i = 0; i < r.lauf.slots.size(); ++i) {
    VorschauBedarf b;
    b.slot = r.lauf.slots[i];
    b.nachher = r.summaries_after[i];
    db::BsmSatz before = r.lauf.slots[i].Summary();
    const db::Status s = db::Bsm_PKeyRead(db, &before);
    if (s.ok()) b.vorher = before;
    if (s.failed()) r.Note(s);
    out->bedarfe.push_back(b);
  }
  out->alle_gebucht = r.lauf.alle_gebucht;
  for (std::size_t i = 0; i < r.lauf.korrekturen.size(); ++i) {
    VorschauKorrektur k;
    k.korrektur = r.lauf.korrekturen[i];
    k.gebucht = i < r.lauf.antworten.size() ? r.lauf.antworten[i] : 0;
    if (i < r.per_correction.size()) k.zeilen = r.per_correction[i];
    for (const db::ErlSatz& e : r.lauf.erklaerungen) {
      if (e.ErlLfd == k.korrektur.BdkLfd) k.erklaerungen.push_back(e);
    }
    out->korrekturen.push_back(std::move(k));
  }
  for (const db::ErlSatz& e : r.lauf.erklaerungen) {
    if (e.ErlLfd == db::kErlLfdBatch) out->stapel_erklaerungen.push_back(e);
  }
  return r.snap;
}

}  // namespace

db::Status VorschauLaufen(db::Connection& db, const util::ParmSatz& parm, std::string_view key,
                          bool claim, Vorschau* out) {
  util::ParmSatz job = parm;
  job.ParmJbk = key;

  VorschauLauf r;
  db::Status result;
  // Optimistic, as the service books: a run spoiled for want of a savepoint
  // is done again at once, guided, from nothing. The run that stands is
  // always rolled back, and its log and trace lines are dropped (below).
  db::unit::RunsAgain runs(db, db::UnitMode::kOptimistic);
  const db::Status begun = runs.RunUntilItStands([&] {
    *out = LeereVorschau(key);
    r = VorschauLauf{};
    result = RunInUnit(db, job, key, claim, r, out);
  });
  if (begun.ok()) {
    runs.unit().Rollback().Ignore();
    if (result.ok()) result = Report(db, key, r, out);
  } else {
    result = begun;
  }
  if (!result.ok()) *out = LeereVorschau(key);
  util::Log_Release(false);  // the run's log and trace lines go with it
  return result;
}

}  // namespace korrbuch::frame
