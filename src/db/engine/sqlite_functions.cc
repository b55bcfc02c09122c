/*
 * Converts between date texts and Julian days inside SQLite and registers the conversions as SQL
 * functions. TO_DATE parses a text into DateTimeParts, turns them into milliseconds with JulianMs
 * and returns days; TO_CHAR goes back through FromJulianMs and FormatOracleDate. Both directions
 * walk the same split format, cached per thread by FormatParts. Statements can call the functions
 * only on a connection that RegisterSqliteFunctions has been run on.
 */
#include "db/engine/sqlite_functions.h"

#include <sqlite3.h>

#include <cctype>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "db/engine/date_format.h"
#include "db/status_codes.h"

namespace korrbuch::db::engine {
namespace {

// The Julian days of 1 January of the year 1, 0:00, and of 1 January
// 10000, 0:00: the dates TO_CHAR gives a text for.
constexpr double kFirstJulianDay = 1721425.5;
// Exclusive. The half is there because Julian days begin at noon, so midnight falls on .5.
constexpr double kEndJulianDay = 5373484.5;

// m must be 1 to 12, as it indexes the table. February has 29 days in 2000 but 28 in 1900.
int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

// Gives nullptr for a literal, so callers deal with literals before they dereference the result.
int* FieldOf(DateTimeParts& p, DateField field) {
  switch (field) {
    case DateField::kYear: return &p.year;
    case DateField::kMonth: return &p.month;
    case DateField::kDay: return &p.day;
    case DateField::kHour: return &p.hour;
    case DateField::kMinute: return &p.minute;
    case DateField::kSecond: return &p.second;
    case DateField::kLiteral: break;
  }
  return nullptr;
}

// The text of an argument, valid while the function runs.
std::string_view ArgView(sqlite3_value* v) {
  // The text is asked for first: it may convert the value, and the byte count then belongs to the
  // converted text.
  const unsigned char* t = sqlite3_value_text(v);
  const int n = sqlite3_value_bytes(v);
  if (t == nullptr || n <= 0) return {};
  return std::string_view(reinterpret_cast<const char*>(t), static_cast<std::size_t>(n));
}

// The parts of a format, split once: the statements use a handful of
// formats, each for every row they write or read.
const std::vector<DateFormatPart>& FormatParts(std::string_view format) {
  struct Split {
    std::string format;
    std::vector<DateFormatPart> parts;
  };
  // One list per thread needs no lock. A returned reference holds until the next call with a new
  // format, which may move or clear the list.
  static thread_local std::vector<Split> kept;
  for (const Split& k : kept) {
    if (k.format == format) return k.parts;
  }
  if (kept.size() >= 32) kept.clear();  // no reference outlives the call that asked
  kept.push_back(Split{std::string(format), SplitDateFormat(format)});
  return kept.back().parts;
}

void ToDateFunc(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (argc != 2 || sqlite3_value_type(argv[0]) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return;
  }
  const std::string_view format = ArgView(argv[1]);
  const std::string_view text = ArgView(argv[0]);
  DateTimeParts p;
  int rc = ParseOracleDate(text, format, &p);
  if (rc != 0) {
    // rc is negative: -1843 would give "ORA-01843". SQLite copies the message, so a local buffer
    // will do.
    char msg[96];
    std::snprintf(msg, sizeof msg, "ORA-%05d: %s", -rc, DateFaultText(rc));
    sqlite3_result_error(ctx, msg, -1);
    return;
  }
  sqlite3_result_double(ctx, static_cast<double>(JulianMs(p)) / 86400000.0);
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
  // The numeric type is judged after conversion, so a text that reads as a number, such as
  // '2451544.5', is accepted as a date.
  if (type != SQLITE_FLOAT && type != SQLITE_INTEGER) {
    sqlite3_result_null(ctx);
    return;
  }
  double jd = sqlite3_value_double(argv[0]);
  if (!(jd >= kFirstJulianDay && jd < kEndJulianDay)) {
    sqlite3_result_null(ctx);
    return;
  }
  // Rounds to the nearest millisecond. The day fraction is seldom exact in a double, and plain
  // truncation could show 11:59:59 for 12:00:00.
  auto ms = static_cast<std::int64_t>(jd * 86400000.0 + 0.5);
  std::string out;
  if (!FormatOracleDate(FromJulianMs(ms), ArgView(argv[1]), &out)) {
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
  // The local time of a second is worked out once for every row written in
  // that second.
  static thread_local std::time_t last = -1;
  static thread_local double value = 0.0;
  const std::time_t now = std::time(nullptr);
  if (now != last) {
    std::tm tm{};
    localtime_r(&now, &tm);
    // tm counts years from 1900 and months from 0. A leap second, 60, becomes 59, the highest
    // second ParseOracleDate accepts.
    DateTimeParts p{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                    tm.tm_sec > 59 ? 59 : tm.tm_sec};
    value = static_cast<double>(JulianMs(p)) / 86400000.0;
    last = now;
  }
  sqlite3_result_double(ctx, value);
}

}  // namespace

std::int64_t JulianMs(const DateTimeParts& p) {
  int y = p.year;
  int m = p.month;
  // January and February count as months 13 and 14 of the year before, which puts the leap day at
  // the end of the year.
  if (m <= 2) {
    --y;
    m += 12;
  }
  // b is the Gregorian century correction, applied to early years too. For 2000-01-01, y is 1999
  // and m 13, so a = 19, b = -13, x1 = 2452653, x2 = 428, and the day is 2451544.5.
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
  // Half a day is added so that z changes at midnight instead of noon: 2451544.5 gives 2451545.
  int z = static_cast<int>((ms + 43200000) / 86400000);
  int a = static_cast<int>((z - 1867216.25) / 36524.25);
  a = z + 1 + a - (a / 4);
  int b = a + 1524;
  int c = static_cast<int>((b - 122.1) / 365.25);
  // The mask keeps the product within an int.
  int d = (36525 * (c & 32767)) / 100;
  int e = static_cast<int>((b - d) / 30.6001);
  int x1 = static_cast<int>(30.6001 * e);
  p.day = b - d - x1;
  // e runs from 4 for March to 15 for February. 2000-01-01 has e = 14 and c = 6715, hence month 1
  // and year 6715 - 4715 = 2000.
  p.month = e < 14 ? e - 1 : e - 13;
  p.year = p.month > 2 ? c - 4716 : c - 4715;
  int day_ms = static_cast<int>((ms + 43200000) % 86400000);
  p.second = (day_ms % 60000) / 1000;
  int day_min = day_ms / 60000;
  p.minute = day_min % 60;
  p.hour = day_min / 60;
  return p;
}

// Reads a fixed number of digits for each field and writes *out only on success. '20240229' by
// 'yyyymmdd' passes; '20230229' ends in kDateDay.
int ParseOracleDate(std::string_view text, std::string_view format, DateTimeParts* out) {
  // Fields the format lacks keep these values: the first of the month or year, at midnight. The
  // year has no default and must be in the format.
  DateTimeParts p{0, 1, 1, 0, 0, 0};
  bool has_year = false;
  std::size_t t = 0;
  for (const DateFormatPart& part : FormatParts(format)) {
    if (part.field == DateField::kLiteral) {
      if (t >= text.size() || text[t] != part.literal) return code::kDateFormat;
      ++t;
      continue;
    }
    int v = 0;
    for (int k = 0; k < part.digits; ++k, ++t) {
      if (t >= text.size() || std::isdigit(static_cast<unsigned char>(text[t])) == 0)
        return code::kDateFormat;
      v = v * 10 + (text[t] - '0');
    }
    *FieldOf(p, part.field) = v;
    has_year = has_year || part.field == DateField::kYear;
  }
  // Text left over after the last part is an error, as is a format without a year.
  if (t != text.size() || !has_year) return code::kDateFormat;
  if (p.year < 1) return code::kDateYear;
  // The month is checked before the day because DaysInMonth relies on it. The time needs no lower
  // bound: only digits were read, so nothing is negative.
  if (p.month < 1 || p.month > 12) return code::kDateMonth;
  if (p.day < 1 || p.day > DaysInMonth(p.year, p.month)) return code::kDateDay;
  if (p.hour > 23) return code::kDateHour;
  if (p.minute > 59) return code::kDateMinute;
  if (p.second > 59) return code::kDateSecond;
  *out = p;
  return 0;
}

bool FormatOracleDate(const DateTimeParts& p, std::string_view format, std::string* out) {
  out->clear();
  DateTimeParts copy = p;
  for (const DateFormatPart& part : FormatParts(format)) {
    if (part.field == DateField::kLiteral) {
      // A letter left as a literal is a format element that was not recognized. out may then hold
      // the parts before it.
      if (std::isalpha(static_cast<unsigned char>(part.literal)) != 0) return false;
      out->push_back(part.literal);
      continue;
    }
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", part.digits, *FieldOf(copy, part.field));
    out->append(buf);
  }
  return true;
}

int RegisterSqliteFunctions(sqlite3* db) {
  // Deterministic lets SQLite reuse a result for equal arguments. korrbuch_sysdate goes without
  // the flag, since its value changes with the clock.
  const int det = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
  int rc = sqlite3_create_function_v2(db, "TO_DATE", 2, det, nullptr, ToDateFunc, nullptr, nullptr,
                                      nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(db, "TO_CHAR", 2, det, nullptr, ToCharFunc, nullptr, nullptr,
                                    nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(db, "NVL", 2, det, nullptr, NvlFunc, nullptr, nullptr, nullptr);
  // The name must match kSqliteSysdate, which the translation writes in place of sysdate.
  if (rc == SQLITE_OK)
    rc = sqlite3_create_function_v2(db, "korrbuch_sysdate", 0, SQLITE_UTF8, nullptr, SysdateFunc,
                                    nullptr, nullptr, nullptr);
  return rc;
}

}  // namespace korrbuch::db::engine
