#include "frame/pruning.h"

#include "db/batch_attempts.h"
#include "db/status_codes.h"
#include "util/log_file.h"

namespace korrbuch::frame {

std::string PruneBefore(std::time_t now) {
  // Local noon, so that a day with a clock change counts as a day.
  std::tm day{};
  if (localtime_r(&now, &day) == nullptr) return std::string();
  day.tm_hour = 12;
  day.tm_min = 0;
  day.tm_sec = 0;
  day.tm_mday -= kPruneKeepDays;
  day.tm_isdst = -1;
  const std::time_t before = std::mktime(&day);
  std::tm local{};
  if (before == static_cast<std::time_t>(-1) || localtime_r(&before, &local) == nullptr) {
    return std::string();
  }
  char text[16] = {};
  std::strftime(text, sizeof text, "%Y%m%d", &local);
  return text;
}

void Pruning::PruneIfDue(db::Connection& db) {
  const auto now = std::chrono::steady_clock::now();
  if (done_ && now - last_ < kPruneEvery) return;
  done_ = true;
  last_ = now;
  const std::string before = PruneBefore(std::time(nullptr));
  if (before.empty()) return;
  const db::Status s = db::Ver_DelEndedBefore(db, before);
  if (!s.ok() && s.code() != db::code::kUnknownTable && !db.lost()) {
    util::Log_Printf("-Fehler: Main()->Ver_DelEndedBefore() RC: %ld! Tag: %s.",
                     static_cast<long>(s.code()), before.c_str());
  }
}

}  // namespace korrbuch::frame
