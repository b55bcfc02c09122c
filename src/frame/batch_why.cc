/*
 * Works out how a batch ended and, if it was put back or closed as failed, why and when.
 * ReadBatchWhy gathers the control state, the standing of the corrections, the attempts record and
 * the explanations, and derives the end from the first two. ReadUnbookedReason serves a batch
 * already known to be unbooked and reads only what its reason needs. Both get the reason from
 * PutBackReason or FailedReason, and both look for another closing time only when the recorded one
 * is empty.
 */
#include "frame/batch_why.h"

#include <charconv>

#include "booking/explanations.h"
#include "db/batch_attempts.h"
#include "db/control_queue.h"
#include "db/preview_queue.h"
#include "db/status_codes.h"
#include "frame/failed_batch.h"

namespace korrbuch::frame {
namespace {

// The whole number after `name` (as `"name":`) at or after `from` in
// `json`, and where it ends; false when there is none.
bool NumberAfter(std::string_view json, std::string_view name, std::size_t* from,
                 std::int32_t* value) {
  // The quotes and the colon make the whole name match. The number must follow the colon directly,
  // since from_chars skips no blanks.
  const std::string key = "\"" + std::string(name) + "\":";
  const std::size_t at = json.find(key, *from);
  if (at == std::string_view::npos) return false;
  const char* begin = json.data() + at + key.size();
  const auto [end, ec] = std::from_chars(begin, json.data() + json.size(), *value);
  if (ec != std::errc()) return false;
  *from = static_cast<std::size_t>(end - json.data());
  return true;
}

// The reason of a batch put back, from its explanations.
BatchReason PutBackReason(const std::vector<db::ErlSatz>& entries,
                          std::vector<NichtGebucht>* not_booked, Text<15>* written) {
  BatchReason r;
  const db::ErlSatz* batch_entry = nullptr;
  for (const db::ErlSatz& e : entries) {
    // The pointer leads into `entries`, which must stay unchanged while it is used; if several
    // entries match, the last one counts.
    if (e.ErlLfd == db::kErlLfdBatch && e.ErlPrf.view() == booking::kPrfZurueck) batch_entry = &e;
  }
  // Here `written` and `not_booked` stay as the caller passed them, so a closing time that was
  // empty remains empty.
  if (batch_entry == nullptr) {
    r.text = "no explanation of its booking is kept (Kbr901Erl); its corrections carry their "
             "error numbers (BdkFnr)";
    return r;
  }
  if (written != nullptr) *written = batch_entry->ErlDat;
  *not_booked = NichtGebuchteAus(batch_entry->ErlJsn);
  // The batch's own entry is the fallback: its check and text stand unless an entry of the first
  // unbooked correction explains more.
  r.check = std::string(batch_entry->ErlPrf.view());
  r.text = batch_entry->ErlTxt;
  r.fnr = batch_entry->ErlFnr;
  if (not_booked->empty()) return r;
  const NichtGebucht& first = not_booked->front();
  r.lfd = first.lfd;
  r.fnr = first.fnr;
  for (const db::ErlSatz& e : entries) {
    if (e.ErlLfd != first.lfd) continue;
    // The first fitting entry wins. If the first unbooked correction is 7 with error 1412, an
    // entry of 7 with error 0 is passed over unless its check is kPrfKorrekturart, and one with
    // 1412 supplies check and text. The test against 0 keeps entries without an error number from
    // matching a correction whose number is also 0.
    if ((e.ErlFnr != 0 && e.ErlFnr == first.fnr) || e.ErlPrf.view() == booking::kPrfKorrekturart) {
      r.check = std::string(e.ErlPrf.view());
      r.text = e.ErlTxt;
      break;
    }
  }
  return r;
}

BatchReason FailedReason(std::int32_t attempts) {
  BatchReason r;
  r.fnr = db::kBatchFailedFnr;
  // Without an attempts record the count is 0, and the text then names the limit kMaxRunAttempts
  // instead.
  r.text = std::to_string(attempts > 0 ? attempts : kMaxRunAttempts) +
           " runs ended the process before its close: closed as failed (error " +
           std::to_string(db::kBatchFailedFnr) + ")";
  return r;
}

// The booking's explanations of `key`; none (and no failure) without the
// table.
db::Status ReadEntries(db::Connection& db, std::string_view key, bool* table,
                       std::vector<db::ErlSatz>* entries) {
  entries->clear();
  *table = false;
  // Asked first, so that a database without the table gives an empty list and Ok rather than a
  // failed read.
  db::Status s = db::Erl_TablePresent(db, table);
  if (!s.ok()) return s;
  if (!*table) return db::Status::Ok();
  s = db::Erl_Read(db, key, db::kErlArtBuchung, entries);
  return s.NoRowAsOk();
}

}  // namespace

const char* BatchEndText(BatchEnd end) {
  switch (end) {
    case BatchEnd::kUnknown: return "unknown (no control record)";
    case BatchEnd::kOpen: return "open";
    case BatchEnd::kPreviewAsked: return "a preview is asked (state 5)";
    case BatchEnd::kPreviewDone: return "preview done (state 6)";
    case BatchEnd::kSetAside: return "set aside (state 7)";
    case BatchEnd::kOtherState: return "in a state the service does not use";
    case BatchEnd::kBooked: return "booked";
    case BatchEnd::kPutBack: return "put back";
    case BatchEnd::kFailed: return "closed as failed";
  }
  // Reached only by a value outside the enumeration; a new BatchEnd needs a case here and in
  // BatchEndName.
  return "";
}

const char* BatchEndName(BatchEnd end) {
  switch (end) {
    case BatchEnd::kUnknown: return "unknown";
    case BatchEnd::kOpen: return "open";
    case BatchEnd::kPreviewAsked: return "preview_asked";
    case BatchEnd::kPreviewDone: return "preview_done";
    case BatchEnd::kSetAside: return "set_aside";
    case BatchEnd::kOtherState: return "other_state";
    case BatchEnd::kBooked: return "booked";
    case BatchEnd::kPutBack: return "put_back";
    case BatchEnd::kFailed: return "failed";
  }
  return "";
}

// Scans the text for names instead of parsing the JSON, so each object must give lfd, kind and fnr
// in that order. For example, "not_booked":[{"lfd":7,"kind":2,"fnr":1412}] yields one element with
// 7, 2 and 1412.
std::vector<NichtGebucht> NichtGebuchteAus(std::string_view json) {
  std::vector<NichtGebucht> out;
  const std::size_t list = json.find("\"not_booked\":[");
  if (list == std::string_view::npos) return out;
  std::size_t end = json.find("],\"restored\"", list);
  if (end == std::string_view::npos) end = json.size();
  // Cut at the end of the list so that numbers behind it are not taken for further corrections.
  // The cut starts at 0, which keeps the offset `list` valid in `part`.
  const std::string_view part = json.substr(0, end);
  std::size_t at = list;
  for (;;) {
    NichtGebucht n;
    // `at` moves past each number found, so the next search goes on from there. An incomplete
    // group of three ends the loop and is not added.
    if (!NumberAfter(part, "lfd", &at, &n.lfd) || !NumberAfter(part, "kind", &at, &n.kind) ||
        !NumberAfter(part, "fnr", &at, &n.fnr)) {
      break;
    }
    out.push_back(n);
  }
  return out;
}

db::Status ReadBatchWhy(db::Connection& db, std::string_view key, BatchWhy* out) {
  *out = BatchWhy{};
  db::Status s = db::Bdk_SteuersatzRead(db, key, &out->control_sta);
  if (s.failed()) return s;
  // A missing control record does not end the read: attempts and explanations are still fetched
  // for the caller, and only the standing is left out.
  const bool no_control = s.no_row();
  if (!no_control) {
    s = db::Bdk_KeyStand(db, key, db::kBatchFailedFnr, &out->stand);
    if (!s.ok()) return s;
  }
  db::VerSatz ver;
  s = db::Ver_PKeyRead(db, key, &ver);
  if (s.ok()) {
    out->closed = ver.VerEnd;
    out->attempts = ver.VerAnz;
  } else if (!s.no_row() && s.code() != db::code::kUnknownTable) {
    return s;
  }
  s = ReadEntries(db, key, &out->explanations_table, &out->entries);
  if (!s.ok()) return s;

  if (no_control) {
    out->end = BatchEnd::kUnknown;
    return db::Status::Ok();
  }
  switch (out->control_sta) {
    case db::kSteuersatzOffen: out->end = BatchEnd::kOpen; break;
    case db::kSteuersatzVorschau: out->end = BatchEnd::kPreviewAsked; break;
    case db::kSteuersatzVorschauFertig: out->end = BatchEnd::kPreviewDone; break;
    case db::kSteuersatzZurueckgestellt: out->end = BatchEnd::kSetAside; break;
    case 1:
      // The failed mark is tested first: with failed_marked 2 and kind_zero 1 the batch counts as
      // failed, not as put back. Only when both are 0 is it booked.
      out->end = out->stand.failed_marked > 0 ? BatchEnd::kFailed
                 : out->stand.kind_zero > 0   ? BatchEnd::kPutBack
                                              : BatchEnd::kBooked;
      break;
    default: out->end = BatchEnd::kOtherState; break;
  }
  if (out->end == BatchEnd::kFailed) {
    out->reason = FailedReason(out->attempts);
    if (out->closed.empty()) {
      s = db::ReadLastErrorTime(db, key, db::kBatchFailedFnr, &out->closed);
      if (!s.ok()) return s;
    }
  } else if (out->end == BatchEnd::kPutBack) {
    Text<15> written;
    out->reason = PutBackReason(out->entries, &out->not_booked, &written);
    // The time of the batch's explanation only stands in for a missing VerEnd.
    if (out->closed.empty()) out->closed = written;
  }
  return db::Status::Ok();
}

db::Status ReadUnbookedReason(db::Connection& db, const db::UnbookedBatch& b, Text<15>* closed,
                              BatchReason* reason) {
  *closed = b.closed;
  if (b.failed) {
    *reason = FailedReason(b.attempts);
    // The reason is already set at this point, so it is filled in even if reading the time fails.
    if (closed->empty()) return db::ReadLastErrorTime(db, b.key.view(), db::kBatchFailedFnr, closed);
    return db::Status::Ok();
  }
  bool table = false;
  std::vector<db::ErlSatz> entries;
  const db::Status s = ReadEntries(db, b.key.view(), &table, &entries);
  if (!s.ok()) return s;
  // Needed only for the call: the caller gets the first unbooked correction through `reason`, not
  // the list.
  std::vector<NichtGebucht> not_booked;
  Text<15> written;
  *reason = PutBackReason(entries, &not_booked, &written);
  if (closed->empty()) *closed = written;
  return db::Status::Ok();
}

}  // namespace korrbuch::frame
