#include "db/engine/sqlite/sqlite_functions.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "db/engine/date_format.h"
#include "db/status_codes.h"

namespace korrbuch::db::engine {
namespace {

// The Julian days of 1 January of the year 1, 0:00, and of 1 January
// 10000, 0:00: the dates TO_CHAR gives a text for.
constexpr double kFirstJulianDay = 1721425.5;
constexpr double kEndJulianDay = 5373484.5;

// The text of an argument, as a view of SQLite's own copy (valid for the
// length of the call).
std::string_view ArgText(sqlite3_value* v) {
  const unsigned char* t = sqlite3_value_text(v);
  if (t == nullptr) return {};
  return {reinterpret_cast<const char*>(t), static_cast<std::size_t>(sqlite3_value_bytes(v))};
}

// The same for an argument that is text already (a bound value, a
// literal): its bytes as they are, without the terminated copy that
// sqlite3_value_text makes of a value bound with its length. A text that
// starts with a zero byte in its first two (an ASCII character of a
// database kept in UTF-16: dates and formats are ASCII) and any other
// value are read as ArgText reads them.
std::string_view ArgBytes(sqlite3_value* v) {
  if (sqlite3_value_type(v) != SQLITE_TEXT) return ArgText(v);
  const auto* b = static_cast<const char*>(sqlite3_value_blob(v));
  const int n = sqlite3_value_bytes(v);
  if (b == nullptr || n < 2 || b[0] == '\0' || b[1] == '\0') return ArgText(v);
  return {b, static_cast<std::size_t>(n)};
}

// The Julian days of the last few texts TO_DATE read (texts and formats of
// up to 31 bytes each; a longer one is simply not kept).
class RecentDates {
 public:
  bool Find(std::string_view text, std::string_view format, double* day) const {
    for (const Entry& e : entries_) {
      if (e.text_size == text.size() && e.format_size == format.size() && e.text_size > 0 &&
          std::memcmp(e.text, text.data(), text.size()) == 0 &&
          std::memcmp(e.format, format.data(), format.size()) == 0) {
        *day = e.day;
        return true;
      }
    }
    return false;
  }
  void Keep(std::string_view text, std::string_view format, double day) {
    if (text.empty() || text.size() > kMax || format.size() > kMax) return;
    Entry& e = entries_[next_];
    next_ = (next_ + 1) % kEntries;
    std::memcpy(e.text, text.data(), text.size());
    e.text_size = text.size();
    std::memcpy(e.format, format.data(), format.size());
    e.format_size = format.size();
    e.day = day;
  }

 private:
  static constexpr std::size_t kMax = 31;
  static constexpr std::size_t kEntries = 4;
  struct Entry {
    char text[kMax] = {};
    char format[kMax] = {};
    std::size_t text_size = 0;
    std::size_t format_size = 0;
    double day = 0.0;
  };
  Entry entries_[kEntries];
  std::size_t next_ = 0;
};

void ToDateFunc(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  // The text first: reading the format may not change its value.
  const std::string_view text = ArgBytes(argv[0]);
  const std::string_view format = ArgBytes(argv[1]);
  // The same few days are read again and again (every statement of a
  // correction names its day): the last answers are kept (per thread).
  thread_local RecentDates recent;
  double day = 0.0;
  if (recent.Find(text, format, &day)) {
    sqlite3_result_double(ctx, day);
    return;
  }
  DateTimeParts p;
  int rc = ParseOracleDate(text, format, &p);
  if (rc != 0) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "ORA-%05d: %s", -rc, DateFaultText(rc));
    sqlite3_result_error(ctx, msg, -1);
    return;
  }
  day = static_cast<double>(JulianMs(p)) / 86400000.0;
  recent.Keep(text, format, day);
  sqlite3_result_double(ctx, day);
}

void ToCharFunc(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  // A date column may hold what no date column of the planning database
  // can: a text, or a number outside the years 1 to 9999. Such a value has
  // no text form and reads as NULL, as PostgreSQL gives for a timestamp
  // that is no day (infinity).
  int type = sqlite3_value_numeric_type(argv[0]);
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
    sqlite3_result_null(ctx);
    return;
  }
  double jd = sqlite3_value_double(argv[0]);
  if (!(jd >= kFirstJulianDay && jd < kEndJulianDay)) {
    sqlite3_result_null(ctx);
    return;
  }
  auto ms = static_cast<std::int64_t>(jd * 86400000.0 + 0.5);
  const std::string_view format = ArgText(argv[1]);
  char buffer[64];
  std::size_t n = 0;
  if (FormatOracleDate(FromJulianMs(ms), format, buffer, sizeof buffer, &n)) {
    sqlite3_result_text(ctx, buffer, static_cast<int>(n), SQLITE_TRANSIENT);
    return;
  }
  std::string out;  // a long format
  if (!FormatOracleDate(FromJulianMs(ms), format, &out)) {
    sqlite3_result_error(ctx, "ORA-01821: date format not recognized", -1);
    return;
  }
  sqlite3_result_text(ctx, out.data(), static_cast<int>(out.size()), SQLITE_TRANSIENT);
}

void NvlFunc(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (argc != 2) return;
  sqlite3_result_value(ctx, sqlite3_value_type(argv[0]) == SQLITE_NULL ? argv[1] : argv[0]);
}

void SysdateFunc(sqlite3_context* ctx, int, sqlite3_value**) {
  // The local time of the current second, worked out once per second (per
  // thread): statements ask for it many times a second.
  thread_local std::time_t last_second = -1;
  thread_local double last_day = 0.0;
  const std::time_t now = std::time(nullptr);
  if (now != last_second) {
    std::tm tm{};
    localtime_r(&now, &tm);
    DateTimeParts p{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                    tm.tm_sec > 59 ? 59 : tm.tm_sec};
    last_day = static_cast<double>(JulianMs(p)) / 86400000.0;
    last_second = now;
  }
  sqlite3_result_double(ctx, last_day);
}

}  // namespace

std::int64_t JulianMs(const DateTimeParts& p) {
  int y = p.year;
  int m = p.month;
  if (m <= 2) {
    --y;
    m += 12;
  }
  int a = y / 100;
  int b = 2 - a + a / 4;
  int x1 = 36525 * (y + 4716) / 100;
  int x2 = 306001 * (m + 1) / 10000;
  auto ms = static_cast<std::int64_t>((x1 + x2 + p.day + b - 1524.5) * 86400000);
  ms += static_cast<std::int64_t>(p.hour) * 3600000 + static_cast<std::int64_t>(p.minute) * 60000 +
        static_cast<std::int64_t>(p.second) * 1000;
  return ms;
}

DateTimeParts FromJulianMs(std::int64_t ms) {
  DateTimeParts p;
  int z = static_cast<int>((ms + 43200000) / 86400000);
  int a = static_cast<int>((z - 1867216.25) / 36524.25);
  a = z + 1 + a - (a / 4);
  int b = a + 1524;
  int c = static_cast<int>((b - 122.1) / 365.25);
  int d = (36525 * (c & 32767)) / 100;
  int e = static_cast<int>((b - d) / 30.6001);
  int x1 = static_cast<int>(30.6001 * e);
  p.day = b - d - x1;
  p.month = e < 14 ? e - 1 : e - 13;
  p.year = p.month > 2 ? c - 4716 : c - 4715;
  int day_ms = static_cast<int>((ms + 43200000) % 86400000);
  p.second = (day_ms % 60000) / 1000;
  int day_min = day_ms / 60000;
  p.minute = day_min % 60;
  p.hour = day_min / 60;
  return p;
}


int RegisterSqliteFunctions(sqlite3* db) {
  const int det = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  int rc = sqlite3_create_function_v2(db, "TO_DATE", 2, det, nullptr, ToDateFunc, nullptr, nullptr,
                                      nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(db, "TO_CHAR", 2, det, nullptr, ToCharFunc, nullptr, nullptr,
                                    nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(db, "NVL", 2, det, nullptr, NvlFunc, nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(db, "korrbuch_sysdate", 0, SQLITE_UTF8, nullptr, SysdateFunc,
                                    nullptr, nullptr, nullptr);
  return rc;
}

}  // namespace korrbuch::db::engine
