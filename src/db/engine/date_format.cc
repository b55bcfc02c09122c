#include "db/engine/date_format.h"

#include <cctype>

#include "db/status_codes.h"

namespace korrbuch::db::engine {
namespace {

struct Element {
  std::string_view name;  // lower case
  DateField field;
  int digits;
};
constexpr Element kElements[] = {
    {"yyyy", DateField::kYear, 4}, {"hh24", DateField::kHour, 2},   {"mm", DateField::kMonth, 2},
    {"dd", DateField::kDay, 2},    {"mi", DateField::kMinute, 2},   {"ss", DateField::kSecond, 2},
};

bool StartsWithIgnoreCase(std::string_view s, std::string_view lower_prefix) {
  if (s.size() < lower_prefix.size()) return false;
  for (std::size_t i = 0; i < lower_prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(s[i])) != lower_prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::vector<DateFormatPart> SplitDateFormat(std::string_view format) {
  std::vector<DateFormatPart> parts;
  std::size_t f = 0;
  while (f < format.size()) {
    const Element* match = nullptr;
    for (const Element& e : kElements) {
      if (StartsWithIgnoreCase(format.substr(f), e.name)) {
        match = &e;
        break;
      }
    }
    if (match == nullptr) {
      parts.push_back(DateFormatPart{DateField::kLiteral, 0, format[f]});
      ++f;
    } else {
      parts.push_back(DateFormatPart{match->field, match->digits, 0});
      f += match->name.size();
    }
  }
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
