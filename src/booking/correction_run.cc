#include "booking/correction_run.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "booking/booking_context.h"
#include "booking/correction_dispatch.h"
#include "db/assignments.h"
#include "db/calendar.h"
#include "db/corrections.h"
#include "db/explanations.h"
#include "db/plan_backup.h"
#include "db/staffing_summary.h"
#include "db/status_codes.h"
#include "errors/error_rows.h"
#include "summary/summary_update.h"
#include "util/heartbeat.h"
#include "util/log_file.h"

namespace korrbuch::booking {
namespace {

long L(std::int32_t v) { return static_cast<long>(v); }

void LogKey(const char* fmt, db::Status s, std::string_view key) {
  const std::string k(key);
  util::Log_Printf(fmt, L(s.code()), k.c_str());
}

// The log texts of one summary handled by the restore branch: the
// qualifier names which slot ("Neu/Loe" the correction's own, "Org" its
// second slot, "Buchung" a slot only a booking touched).
struct RestoreTexts {
  const char* read;
  const char* clean_up;  // nullptr: no clean-up of the slot's corrections
  const char* update;
};

constexpr RestoreTexts kFirstSlot = {
    "-Fehler: Einsatzplan_KorrekturZeitraum()->Bsm_PKeyRead(Neu/Loe) RC: %ld! ESO: %s ESA: %s "
    "DAT: %s VON: %ld.",
    "-Fehler: Einsatzplan_KorrekturZeitraum()->Bdk_BszDel(Neu/Loe) RC: %ld! ESO: %s ESA: %s DAT: "
    "%s VON: %ld.",
    "-Fehler: Einsatzplan_KorrekturZeitraum()->Update_BsmSatz(Neu/Loe)! ESO: %s ESA: %s DAT: %s "
    "VON: %ld.",
};
constexpr RestoreTexts kSecondSlot = {
    "-Fehler: Einsatzplan_KorrekturZeitraum()->Bsm_PKeyRead(Org) RC: %ld! ESO: %s ESA: %s DAT: "
    "%s VON: %ld.",
    "-Fehler: Einsatzplan_KorrekturZeitraum()->Bdk_BszDel(Org) RC: %ld! ESO: %s ESA: %s DAT: %s "
    "VON: %ld.",
    "-Fehler: Einsatzplan_KorrekturZeitraum()->Update_BsmSatz(Org)! ESO: %s ESA: %s DAT: %s VON: "
    "%ld.",
};
constexpr RestoreTexts kBookedSlot = {
    "-Fehler: Einsatzplan_KorrekturZeitraum()->Bsm_PKeyRead(Buchung) RC: %ld! ESO: %s ESA: %s "
    "DAT: %s VON: %ld.",
    nullptr,
    "-Fehler: Einsatzplan_KorrekturZeitraum()->Update_BsmSatz(Buchung)! ESO: %s ESA: %s DAT: %s "
    "VON: %ld.",
};

// Re-reads and recomputes the summary row of one slot after the restore,
// and clears the corrections and proposals of the slot when asked to.
void RestoreSummary(db::Connection& db, const SlotKey& slot, const RestoreTexts& texts) {
  db::BsmSatz bsm = slot.Summary();
  db::Status s = db::Bsm_PKeyRead(db, &bsm);
  if (!s.ok()) {
    util::Log_Printf(texts.read, L(s.code()), bsm.BsmEso.c_str(), bsm.BsmEsa.c_str(),
                     bsm.BsmBdt.c_str(), L(bsm.BsmSzv));
  }
  if (texts.clean_up != nullptr) {
    s = db::Bdk_BszDel(db, bsm);
    if (s.failed()) {
      util::Log_Printf(texts.clean_up, L(s.code()), bsm.BsmEso.c_str(), bsm.BsmEsa.c_str(),
                       bsm.BsmBdt.c_str(), L(bsm.BsmSzv));
    }
  }
  if (summary::Update_BsmSatz(db, &bsm) == 0) {
    util::Log_Printf(texts.update, bsm.BsmEso.c_str(), bsm.BsmEsa.c_str(), bsm.BsmBdt.c_str(),
                     L(bsm.BsmSzv));
  }
}

SlotKey FirstSlot(const db::BdkSatz& k) {
  SlotKey s;
  s.plg = k.BdkPlg;
  s.bdt = k.BdkBdt;
  s.eso = k.BdkEso;
  s.esa = k.BdkEsa;
  s.szv = k.BdkSzv;
  s.asw = k.BdkAsw;
  return s;
}

SlotKey SecondSlot(const db::BdkSatz& k) {
  SlotKey s = FirstSlot(k);
  s.eso = k.BdkOso;
  s.esa = k.BdkOsa;
  s.szv = k.BdkOsv;
  s.asw = k.BdkOsw;
  return s;
}

// Deletes the person's rows of the period and copies the saved rows back,
// as one change: when either fails, the period stays as the bookings left
// it. Nothing found to delete or to copy is no failure.
void RestorePeriod(db::Connection& db, const db::BdkSatz& first, std::string_view key) {
  db.Control(db::kPlanRestoreSavepoint).Ignore();
  db::Status s = db::Bdt_DelPnrZeitraum(db, first);
  if (s.failed()) {
    LogKey("-Fehler: Einsatzplan_KorrekturZeitraum()->Bdt_DelPnrZeitraum() RC: %ld! Key: %s.", s,
           key);
    db.Control(db::kPlanRestoreRollback).Ignore();
    return;
  }
  s = db::Bdp_RestorePlandaten(db, key);
  if (s.failed()) {
    LogKey("-Fehler: Einsatzplan_KorrekturZeitraum()->Bdp_RestorePlandaten() RC: %ld! Key: %s.",
           s, key);
    db.Control(db::kPlanRestoreRollback).Ignore();
    return;
  }
  db.ReleaseSavepoint(db::kPlanRestoreSavepointName).Ignore();
}

// Writes a correction back with state 0 and what the booking left in it. A
// correction whose row the clean-up of its slot removed is put back as a row
// of its own.
void WriteBack(db::Connection& db, db::BdkSatz* bdk) {
  bdk->BdkSta = 0;
  db::Status s = db::Bdk_PKeyUpd(db, *bdk);
  if (s.no_row()) {
    // A row that is still there (its fields did not match) keeps the 1403.
    const db::Status ins = db::Bdk_Insert(db, *bdk);
    if (ins.code() != db::code::kUniqueViolated) s = ins;
  }
  if (!s.ok()) {
    util::Log_Printf(
        "-Fehler: Einsatzplan_KorrekturZeitraum()->Bdk_PKeyUpd() RC: %ld! ESO: %s ESA: %s DAT: %s "
        "VON: %ld.",
        L(s.code()), bdk->BdkEso.c_str(), bdk->BdkEsa.c_str(), bdk->BdkBdt.c_str(),
        L(bdk->BdkSzv));
  }
}

}  // namespace

namespace {

// Hands the run's result to the caller when it returns, however it returns.
class ResultOnReturn {
 public:
  ResultOnReturn(RunResult* result, const bool& all_booked, const std::vector<db::BdkSatz>& batch,
                 const std::vector<int>& answers)
      : result_(result), all_booked_(all_booked), batch_(batch), answers_(answers) {
    if (result_ != nullptr) rows_before_ = errors::Err_RowsInserted();
  }
  ~ResultOnReturn() {
    if (result_ == nullptr) return;
    result_->all_booked = all_booked_;
    result_->fnr.clear();
    for (const db::BdkSatz& bdk : batch_) result_->fnr.push_back(bdk.BdkFnr);
    result_->not_booked = 0;
    result_->first_not_booked_lfd = 0;
    result_->first_not_booked_fnr = 0;
    for (std::size_t i = 0; i < answers_.size() && i < batch_.size(); ++i) {
      if (answers_[i] != 0) continue;
      if (result_->not_booked++ == 0) {
        result_->first_not_booked_lfd = batch_[i].BdkLfd;
        result_->first_not_booked_fnr = batch_[i].BdkFnr;
      }
    }
    result_->error_rows.clear();
    for (const auto& [fnr, rows] : errors::Err_RowsInserted()) {
      const auto before = rows_before_.find(fnr);
      const std::int64_t written = rows - (before == rows_before_.end() ? 0 : before->second);
      if (written > 0) result_->error_rows[fnr] = written;
    }
  }
  ResultOnReturn(const ResultOnReturn&) = delete;
  ResultOnReturn& operator=(const ResultOnReturn&) = delete;

 private:
  RunResult* result_;
  const bool& all_booked_;
  const std::vector<db::BdkSatz>& batch_;
  const std::vector<int>& answers_;
  std::map<std::int32_t, std::int64_t> rows_before_;
};

}  // namespace

void PrepareRareStatements(db::Connection& db) {
  db::Erl_PrepareAhead(db);
  db::Bdp_PrepareAhead(db);
  db::Bak_PrepareAhead(db);
}

void Einsatzplan_KorrekturZeitraum(db::Connection& db, const util::ParmSatz& parm,
                                   std::string_view key, LaufBericht* bericht,
                                   RunResult* result) {
  bool all_booked = true;
  std::vector<db::BdkSatz> batch;
  std::vector<int> answers;
  const ResultOnReturn on_return(result, all_booked, batch, answers);

  db::Status s = db::Bdk_KeyKor_Open(db, key);
  while (s.ok()) {
    util::Heartbeat();
    batch.emplace_back();
    s = db::Bdk_KeyKor_Read(db, &batch.back());
    if (!s.ok()) {
      batch.pop_back();
      if (!s.no_row()) {
        LogKey("-Fehler: Einsatzplan_KorrekturZeitraum()->Bdk_KeyKor_Read() RC: %ld! Key: %s.", s,
               key);
      }
    }
  }
  db::Bdk_KeyKor_Close(db).Ignore();
  // A lost connection took the caller's unit of work with it: nothing the
  // run would still do can reach the database, and the batch runs again
  // once the connection is back. The run stops at the first sign of it.
  if (batch.empty() || db.lost()) return;

  util::Trace_Write("Korrektursaetze eingelesen: %02d:%02d:%02d\n");
  const db::BdkSatz& first = batch.front();
  const db::Status saved = db::Bdp_SavePlandaten(db, first);
  if (saved.failed()) {
    util::Log_Printf(
        "-Fehler: Einsatzplan_KorrekturZeitraum()->Bdp_SavePlandaten() RC: %ld! ESO: %s ESA: %s "
        "PNR: %s DAT: %s VON: %ld.",
        L(saved.code()), first.BdkEso.c_str(), first.BdkEsa.c_str(), first.BdkPnr.c_str(),
        first.BdkBdt.c_str(), L(first.BdkSzv));
  }
  util::Trace_Write("Originaldaten sichern: %02d:%02d:%02d\n");

  BookingContext ctx(db, parm);
  bool keep_explanations = false;
  if (bericht == nullptr) {
    // A schema without the table books as before (and a failed look is no
    // table for this run).
    if (!db::Erl_TablePresent(db, &keep_explanations).ok()) keep_explanations = false;
  }
  ctx.erl.Aktivieren(keep_explanations || bericht != nullptr);
  answers.reserve(batch.size());
  for (db::BdkSatz& bdk : batch) {
    if (db.lost()) return;
    util::Heartbeat();  // a long batch still shows that the process works
    errors::Err_Init(bdk.BdkPlg, ctx.err, parm, errors::kErrKngKorrektur);
    ctx.erl.Korrektur(bdk);
    if (bericht != nullptr && bericht->vor_korrektur) bericht->vor_korrektur(bdk);
    answers.push_back(Korrektur_Buchen(ctx, &bdk));
    if (answers.back() == 0) all_booked = false;
    if (bericht != nullptr && bericht->nach_korrektur) bericht->nach_korrektur(bdk);
  }
  if (db.lost()) return;
  if (!all_booked) ctx.erl.Zurueckgesetzt(batch, answers);
  if (bericht != nullptr) {
    bericht->korrekturen = batch;
    bericht->antworten = answers;
    bericht->alle_gebucht = all_booked;
    auto add_slot = [&](const SlotKey& k) {
      if (std::find(bericht->slots.begin(), bericht->slots.end(), k) == bericht->slots.end()) {
        bericht->slots.push_back(k);
      }
    };
    for (const db::BdkSatz& bdk : batch) {
      add_slot(FirstSlot(bdk));
      if (!bdk.BdkOso.empty()) add_slot(SecondSlot(bdk));
    }
    for (const SlotKey& k : ctx.summaries_written()) add_slot(k);
    bericht->erklaerungen = ctx.erl.eintraege();
  } else if (keep_explanations) {
    s = db::Erl_Replace(db, key, db::kErlArtBuchung, ctx.erl.eintraege());
    if (!s.ok()) {
      LogKey("-Fehler: Einsatzplan_KorrekturZeitraum()->Erl_Replace() RC: %ld! Key: %s.", s, key);
    }
  }
  util::Trace_Write("Korrektursaetze verarbeitet: %02d:%02d:%02d\n");

  if (all_booked) {
    util::Trace_Write("Korrektursaetze loeschen: %02d:%02d:%02d\n");
  } else {
    // Without a saved copy there is nothing to put back.
    if (!saved.failed()) RestorePeriod(db, first, key);
    std::vector<SlotKey> named;
    for (const db::BdkSatz& bdk : batch) {
      util::Heartbeat();
      named.push_back(FirstSlot(bdk));
      RestoreSummary(db, named.back(), kFirstSlot);
      if (!bdk.BdkOso.empty()) {
        named.push_back(SecondSlot(bdk));
        RestoreSummary(db, named.back(), kSecondSlot);
      }
    }
    for (const SlotKey& slot : ctx.summaries_written()) {
      util::Heartbeat();
      if (std::find(named.begin(), named.end(), slot) == named.end()) {
        RestoreSummary(db, slot, kBookedSlot);
      }
    }
    // The write-backs come last, so that no clean-up of a slot removes a
    // correction already written back.
    for (db::BdkSatz& bdk : batch) {
      util::Heartbeat();
      WriteBack(db, &bdk);
    }
    util::Trace_Write("Zustand vor Umbuchung herstellen: %02d:%02d:%02d\n");
  }

  s = db::Bdt_KeyDelAll(db, key);
  if (!s.ok()) {
    LogKey("-Fehler: Einsatzplan_KorrekturZeitraum()->Bdt_KeyDelAll() RC: %ld! Key: %s.", s, key);
  }
  util::Trace_Write("gesicherte Daten loeschen: %02d:%02d:%02d\n");
}

}  // namespace korrbuch::booking
