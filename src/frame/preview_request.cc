#include "frame/preview_request.h"

#include <cstdint>
#include <string>

#include "db/explanations.h"
#include "db/preview_queue.h"
#include "db/status_codes.h"
#include "db/unit/unit_of_work.h"
#include "frame/preview_report.h"
#include "frame/preview_run.h"
#include "util/log_file.h"

namespace korrbuch::frame {
namespace {

long L(std::int32_t v) { return static_cast<long>(v); }

}  // namespace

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
  std::int32_t failed = exhausted ? kPreviewEndedProcessStatus : 0;
  if (!exhausted) {
    const db::Status s = VorschauLaufen(db, parm, key.view(), true, &v);
    if (s.no_row()) return BatchOutcome::kNotClaimed;  // no longer asks for a preview
    failed = s.code();
    if (!s.ok()) {
      util::Log_Printf("-Fehler: Main()->Vorschau() RC: %ld! ParmKey: %s.", L(s.code()),
                       key.c_str());
      if (db.lost() || s.code() == db::code::kNotConnected) return BatchOutcome::kNotClosed;
    }
  }
  // Answered with its failure; what the run found so far is not shown.
  if (failed != 0) v = FehlgeschlageneVorschau(key.view(), failed);
  bool table = false;
  if (!db::Erl_TablePresent(db, &table).ok()) table = false;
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
  attempts.Forget(key.view());
  if (exhausted) {
    util::Log_Printf(
        "-Fehler: Main()->Vorschau() %ld Laeufe abgebrochen, Vorschau als fehlgeschlagen "
        "beantwortet (RC: %ld)! ParmKey: %s.",
        L(ended), L(failed), key.c_str());
    return BatchOutcome::kCommitted;
  }
  if (failed != 0) return BatchOutcome::kCommitted;  // its line is written
  util::Log_Printf("-Info: Main()->Vorschau() ParmKey: %s Korrekturen: %ld gebucht: %ld%s.",
                   key.c_str(), static_cast<long>(v.korrekturen.size()),
                   static_cast<long>(Gebuchte(v)), v.alle_gebucht ? "" : " zurueckgesetzt");
  return BatchOutcome::kCommitted;
}

}  // namespace korrbuch::frame
