#include "db/engine/date_format.h"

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

}  // namespace

bool NextDatePart(std::string_view format, std::size_t* pos, DateFormatPart* part) {
  const std::size_t f = *pos;
  if (f >= format.size()) return false;
  // Only the first letter of an element can begin one: look at that
  // element alone.
  const Element* candidate = nullptr;
  switch (format[f]) {
    case 'y': case 'Y': candidate = &kElements[0]; break;
    case 'h': case 'H': candidate = &kElements[1]; break;
    case 'm': case 'M':
      candidate = f + 1 < format.size() && (format[f + 1] == 'i' || format[f + 1] == 'I')
                      ? &kElements[4]
                      : &kElements[2];
      break;
    case 'd': case 'D': candidate = &kElements[3]; break;
    case 's': case 'S': candidate = &kElements[5]; break;
    default: break;
  }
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

}  // namespace korrbuch::db::engine
