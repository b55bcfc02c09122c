#include "frame/pruning.h"

#include <cstdint>
#include <cstdlib>

#include "db/batch_attempts.h"
#include "db/explanations.h"
#include "db/status_codes.h"
#include "util/log_file.h"

namespace korrbuch::frame {
namespace {

// The local day of `t`, "yyyymmdd"; empty when it has none.
std::string LocalDay(std::time_t t) {
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) return std::string();
  char text[16] = {};
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

}  // namespace

int ExplanationKeepDays() {
  const char* v = std::getenv("KORRBUCH_EXPLANATION_DAYS");
  if (v == nullptr || *v < '0' || *v > '9') return kExplanationKeepDaysDefault;
  char* end = nullptr;
  const long n = std::strtol(v, &end, 10);
  if (*end != '\0' || n < 1 || n > 36500) return kExplanationKeepDaysDefault;
  return static_cast<int>(n);
}

std::string RunCountsBefore(std::time_t now) {
  // Local noon, so that a day with a clock change counts as a day.
  std::tm day{};
  if (localtime_r(&now, &day) == nullptr) return std::string();
  day.tm_hour = 12;
  day.tm_min = 0;
  day.tm_sec = 0;
  day.tm_mday -= kRunCountKeepDays;
  day.tm_isdst = -1;
  const std::time_t before = std::mktime(&day);
  if (before == static_cast<std::time_t>(-1)) return std::string();
  return LocalDay(before);
}

std::string ExplanationsBefore(std::time_t now, int days) {
  // Counted in hours, not in local days as the run counts are: near
  // midnight, in the weeks that a clock change lies between, the day may be
  // one earlier than `days` local days back. Explanations have been pruned
  // so since they were first kept; the count stays, so that the same
  // entries go at the same times.
  return LocalDay(static_cast<std::time_t>(now - std::int64_t{days} * 86400));
}

void Pruning::BeforePoll(db::Connection& db, std::time_t now) {
  if (looked_ && now < last_look_) last_look_ = now;  // the clock was set back
  if (looked_ && now - last_look_ < kPruneEvery / std::chrono::seconds(1)) return;
  explanations_asked_ = looked_;  // not at the first look
  looked_ = true;
  last_look_ = now;
  PruneRunCounts(db, now);
}

void Pruning::QueueEmpty(db::Connection& db, std::time_t now) {
  if (!explanations_asked_) return;
  explanations_asked_ = false;
  PruneExplanations(db, now);
}

void Pruning::PruneRunCounts(db::Connection& db, std::time_t now) {
  const std::string before = RunCountsBefore(now);
  if (before.empty()) return;
  const db::Status s = db::Ver_DelEndedBefore(db, before);
  if (!s.ok() && s.code() != db::code::kUnknownTable && !db.lost()) {
    util::Log_Printf("-Fehler: Main()->Ver_DelEndedBefore() RC: %ld! Tag: %s.",
                     static_cast<long>(s.code()), before.c_str());
  }
}

void Pruning::PruneExplanations(db::Connection& db, std::time_t now) {
  bool table = false;
  if (!db::Erl_TablePresent(db, &table).ok() || !table) return;
  const std::string day = ExplanationsBefore(now, ExplanationKeepDays());
  if (day == explanations_day_) return;  // deleted up to this day already
  const db::Status s = db::Erl_DelBefore(db, day);
  if (!s.ok()) {
    util::Log_Printf("-Fehler: Main()->Erl_DelBefore() RC: %ld! DAT: %s.",
                     static_cast<long>(s.code()), day.c_str());
    return;
  }
  explanations_day_ = day;
}

}  // namespace korrbuch::frame
