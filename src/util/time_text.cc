#include "util/time_text.h"

#include <cstdio>

namespace korrbuch::util {
namespace {

// The decimal value of the leading digits of text[pos, pos + len); 0 when the
// part does not begin with a digit or lies outside the text.
std::int64_t Part(std::string_view text, std::size_t pos, std::size_t len) {
  std::int64_t value = 0;
  for (std::size_t i = pos; i < pos + len && i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') break;
    value = value * 10 + (c - '0');
  }
  return value;
}

bool IsLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

std::int64_t MonthLength(std::int64_t m, std::int64_t y) {
  if (m == 2) return IsLeapYear(y) ? 29 : 28;
  if (m == 4 || m == 6 || m == 9 || m == 11) return 30;
  return 31;
}

// Leap years among the years 1 to n.
std::int64_t LeapYearsUpTo(std::int64_t n) { return n / 4 - n / 100 + n / 400; }

std::int64_t DayNumber(std::int64_t d, std::int64_t m, std::int64_t y) {
  std::int64_t day_of_year = d;
  for (std::int64_t month = 1; month < m; ++month) day_of_year += MonthLength(month, y);
  return 365 * y + LeapYearsUpTo(y - 1) + day_of_year;
}

}  // namespace

void Minuten_Zeittext(std::int32_t minutes, char* out, std::size_t size) {
  if (out == nullptr || size == 0) return;
  if (minutes >= 0 && minutes < 6000 && size >= 7) {
    // The usual case, two digits each, written without the formatter.
    const int hours = static_cast<int>(minutes / 60);
    const int rest = static_cast<int>(minutes % 60);
    out[0] = static_cast<char>('0' + hours / 10);
    out[1] = static_cast<char>('0' + hours % 10);
    out[2] = static_cast<char>('0' + rest / 10);
    out[3] = static_cast<char>('0' + rest % 10);
    out[4] = '0';
    out[5] = '0';
    out[6] = '\0';
    return;
  }
  std::snprintf(out, size, "%02d%02d00", static_cast<int>(minutes / 60),
                static_cast<int>(minutes % 60));
}

Text<7> Minuten_Zeittext(std::int32_t minutes) {
  char buf[32];
  Minuten_Zeittext(minutes, buf, sizeof(buf));
  return Text<7>(buf);
}

std::int64_t Zeitstempel_Sekunden(std::string_view timestamp) {
  std::int64_t year = Part(timestamp, 0, 4);
  const std::int64_t month = Part(timestamp, 4, 2);
  const std::int64_t day = Part(timestamp, 6, 2);
  const std::int64_t hour = Part(timestamp, 8, 2);
  const std::int64_t minute = Part(timestamp, 10, 2);
  const std::int64_t second = Part(timestamp, 12, 2);
  if (year < 70) {
    year += 2000;
  } else if (year < 100) {
    year += 1900;
  }
  const std::int64_t days = DayNumber(day, month, year) - DayNumber(1, 1, 1970);
  return days * 86400 + hour * 3600 + minute * 60 + second;
}

Text<15> Sekunden_Zeitstempel(std::int64_t seconds) {
  std::int64_t days = seconds / 86400;
  std::int64_t rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Civil date of a day count since 1970-01-01, in eras of 400 years
  // starting on March 1st.
  const std::int64_t z = days + 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char buf[128];  // room for any six 64-bit numbers
  std::snprintf(buf, sizeof buf, "%04lld%02lld%02lld%02lld%02lld%02lld",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
  return Text<15>(buf);
}

std::int32_t Zeitstempel_Differenz(std::string_view first, std::string_view second) {
  const std::int64_t diff = Zeitstempel_Sekunden(first) - Zeitstempel_Sekunden(second);
  // Two's-complement wrap: conversion to a narrower signed type is modular.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(diff)));
}

}  // namespace korrbuch::util
