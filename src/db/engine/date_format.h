// The date formats of TO_DATE and TO_CHAR, shared by the engine adapters so
// that every engine reads a format, and judges a text against it, the same
// way.
#ifndef KORRBUCH_DB_ENGINE_DATE_FORMAT_H_
#define KORRBUCH_DB_ENGINE_DATE_FORMAT_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace korrbuch::db::engine {

enum class DateField { kLiteral, kYear, kMonth, kDay, kHour, kMinute, kSecond };

// One part of a format: an element (a field and its number of digits) or
// one literal character.
struct DateFormatPart {
  DateField field = DateField::kLiteral;
  int digits = 0;     // of an element
  char literal = 0;   // of a literal character
};

// Splits a format into its parts: the elements yyyy, mm, dd, hh24, mi and ss
// (letter case ignored); every other character stands for itself.
std::vector<DateFormatPart> SplitDateFormat(std::string_view format);

// The same part by part, without allocating: reads the part that begins at
// format[*pos] into *part and moves *pos past it; false at the end.
bool NextDatePart(std::string_view format, std::size_t* pos, DateFormatPart* part);

// What TO_DATE makes of a text, on every engine. A text is a date of a
// format when it holds every element with all its digits and every literal
// character as it stands, and nothing else. Its faults are checked in this
// order, and the first one found gives the status:
//
//   -1861  the text does not match the format (also: the format has no year)
//   -1841  year 0
//   -1843  month not 1 to 12
//   -1847  day not within the month (29 February only in leap years)
//   -1850  hour above 23
//   -1851  minute above 59
//   -1852  second above 59
//
// A field the format does not name is 1 (month, day) or 0 (time of day).
// NULL gives NULL. An engine's error text for a fault begins with
// "ORA-0" and the number, then DateFaultText, so that its status is the
// same wherever the check runs.

struct DateTimeParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The field of *p an element sets; null for a literal.
int* DateFieldOf(DateTimeParts& p, DateField field);

// Parses `text` by a format ('yyyymmdd', 'yyyymmddHH24MISS', ...) as the
// list above says. Returns 0 or the negative status of the first fault;
// *out is set only on success.
int ParseOracleDate(std::string_view text, std::string_view format, DateTimeParts* out);

// Formats by an Oracle date format; false for a format it does not know.
bool FormatOracleDate(const DateTimeParts& p, std::string_view format, std::string* out);
// The same into out[0, capacity), the length to *length; false also when
// the text does not fit.
bool FormatOracleDate(const DateTimeParts& p, std::string_view format, char* out,
                      std::size_t capacity, std::size_t* length);

// The words for a date status of the list above ("not a valid month").
const char* DateFaultText(int status);

}  // namespace korrbuch::db::engine

#endif  // KORRBUCH_DB_ENGINE_DATE_FORMAT_H_
