/*
 * Reads and writes dates by an Oracle format, one format part at a time. NextDatePart cuts the
 * format into elements and literal characters; the parser, the formatter and SplitDateFormat all
 * run on it, so they agree on where an element begins. Parsing fills a local record and copies it
 * out after the last check; formatting goes the other way into a caller's buffer, which the string
 * overload wraps.
 */
#include "db/engine/date_format.h"

#include <string>

#include "db/status_codes.h"

namespace korrbuch::db::engine {
namespace {

struct Element {
  std::string_view name;  // lower case
  DateField field;
  int digits;
};
// In this order (NextDatePart picks them by their first letters).
constexpr Element kElements[] = {
    {"yyyy", DateField::kYear, 4}, {"hh24", DateField::kHour, 2},   {"mm", DateField::kMonth, 2},
    {"dd", DateField::kDay, 2},    {"mi", DateField::kMinute, 2},   {"ss", DateField::kSecond, 2},
};

// The element names are ASCII, so folding ASCII letters is enough (and
// needs no locale).
bool StartsWithIgnoreCase(std::string_view s, std::string_view lower_prefix) {
  if (s.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_prefix[i]) return false;
  }
  return true;
}

// Expects m in 1 to 12, since it indexes kDays with m - 1; the parser's month check has to stay
// ahead of the call. February of 2000 gives 29 (divisible by 400), that of 1900 gives 28.
int DaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0)) return 29;
  return kDays[m - 1];
}

}  // namespace

int* DateFieldOf(DateTimeParts& p, DateField field) {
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

bool NextDatePart(std::string_view format, std::size_t* pos, DateFormatPart* part) {
  const std::size_t f = *pos;
  if (f >= format.size()) return false;
  // Only the first letter of an element can begin one: look at that
  // element alone.
  const Element* candidate = nullptr;
  switch (format[f]) {
    case 'y': case 'Y': candidate = &kElements[0]; break;
    case 'h': case 'H': candidate = &kElements[1]; break;
    // Month and minute share their first letter, so the second decides: "mi" picks the minute,
    // anything else tries "mm".
    case 'm': case 'M':
      candidate = f + 1 < format.size() && (format[f + 1] == 'i' || format[f + 1] == 'I')
                      ? &kElements[4]
                      : &kElements[2];
      break;
    case 'd': case 'D': candidate = &kElements[3]; break;
    case 's': case 'S': candidate = &kElements[5]; break;
    default: break;
  }
  // A first letter alone is not enough: in "yy" the comparison with "yyyy" fails, and the letters
  // come out as two literals.
  if (candidate != nullptr && StartsWithIgnoreCase(format.substr(f), candidate->name)) {
    *part = DateFormatPart{candidate->field, candidate->digits, 0};
    *pos = f + candidate->name.size();
    return true;
  }
  *part = DateFormatPart{DateField::kLiteral, 0, format[f]};
  *pos = f + 1;
  return true;
}

std::vector<DateFormatPart> SplitDateFormat(std::string_view format) {
  std::vector<DateFormatPart> parts;
  std::size_t pos = 0;
  DateFormatPart part;
  while (NextDatePart(format, &pos, &part)) parts.push_back(part);
  return parts;
}

const char* DateFaultText(int status) {
  switch (status) {
    case code::kDateYear: return "year must be between -4713 and +9999, and not be 0";
    case code::kDateMonth: return "not a valid month";
    case code::kDateDay: return "day of month must be between 1 and last day of month";
    case code::kDateHour: return "hour must be between 0 and 23";
    case code::kDateMinute: return "minutes must be between 0 and 59";
    case code::kDateSecond: return "seconds must be between 0 and 59";
    default: return "literal does not match format string";
  }
}

int ParseOracleDate(std::string_view text, std::string_view format, DateTimeParts* out) {
  DateTimeParts p{0, 1, 1, 0, 0, 0};
  bool has_year = false;
  std::size_t t = 0;
  std::size_t f = 0;
  DateFormatPart part;
  while (NextDatePart(format, &f, &part)) {
    if (part.field == DateField::kLiteral) {
      if (t >= text.size() || text[t] != part.literal) return code::kDateFormat;
      ++t;
      continue;
    }
    int v = 0;
    // An element takes exactly its digits, with no sign and no skipped blanks, so v is never
    // negative and the time checks below need only an upper bound. By 'yyyymmdd', "2024021" fails
    // at the second day digit.
    for (int k = 0; k < part.digits; ++k, ++t) {
      if (t >= text.size() || text[t] < '0' || text[t] > '9') return code::kDateFormat;
      v = v * 10 + (text[t] - '0');
    }
    *DateFieldOf(p, part.field) = v;
    has_year = has_year || part.field == DateField::kYear;
  }
  // Text left over is a mismatch too, and this comes before the range checks: "202413011" by
  // 'yyyymmdd' gives kDateFormat, not kDateMonth.
  if (t != text.size() || !has_year) return code::kDateFormat;
  if (p.year < 1) return code::kDateYear;
  if (p.month < 1 || p.month > 12) return code::kDateMonth;
  if (p.day < 1 || p.day > DaysInMonth(p.year, p.month)) return code::kDateDay;
  if (p.hour > 23) return code::kDateHour;
  if (p.minute > 59) return code::kDateMinute;
  if (p.second > 59) return code::kDateSecond;
  *out = p;
  return 0;
}

bool FormatOracleDate(const DateTimeParts& p, std::string_view format, char* out,
                      std::size_t capacity, std::size_t* length) {
  DateTimeParts copy = p;
  std::size_t n = 0;
  std::size_t f = 0;
  DateFormatPart part;
  while (NextDatePart(format, &f, &part)) {
    if (part.field == DateField::kLiteral) {
      const char c = part.literal;
      // A letter that ended up as a literal belongs to no known element, so the format is refused
      // rather than copied into the text.
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return false;
      if (n >= capacity) return false;
      out[n++] = c;
      continue;
    }
    // The value with at least the element's digits, zeros in front.
    const int v = *DateFieldOf(copy, part.field);
    const bool negative = v < 0;
    auto u = static_cast<unsigned long long>(negative ? -static_cast<long long>(v) : v);
    char digits[24];
    int k = 0;
    do {
      digits[k++] = static_cast<char>('0' + u % 10);
      u /= 10;
    } while (u != 0);
    // The minus sign takes one place of the width: year -5 by yyyy has k = 1 and width 3, so
    // needed is 4 and the text "-005". A value with more digits than the element is written in
    // full.
    const int width = part.digits - (negative ? 1 : 0);
    const std::size_t needed =
        (negative ? 1u : 0u) + static_cast<std::size_t>(k > width ? k : width);
    // n never exceeds capacity, so the subtraction cannot wrap. On this return out may already
    // hold earlier parts, while *length is untouched.
    if (capacity - n < needed) return false;
    if (negative) out[n++] = '-';
    for (int z = k; z < width; ++z) out[n++] = '0';
    while (k > 0) out[n++] = digits[--k];
  }
  *length = n;
  return true;
}

bool FormatOracleDate(const DateTimeParts& p, std::string_view format, std::string* out) {
  out->clear();
  // Each part of a format gives at most a few characters of the text.
  std::string buffer(format.size() * 12 + 16, '\0');
  // The buffer is ample: a literal takes one character, an element at most eleven for a 32-bit
  // int. A false result therefore comes from an unknown format, and *out stays empty.
  std::size_t n = 0;
  if (!FormatOracleDate(p, format, buffer.data(), buffer.size(), &n)) return false;
  out->assign(buffer.data(), n);
  return true;
}

}  // namespace korrbuch::db::engine
