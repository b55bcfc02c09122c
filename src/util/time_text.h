// Text forms of times of day and time stamps, and the distance between two
// time stamps.
//
// Clock text: "HHMM00" (hours, minutes, zero seconds). Timestamp text:
// "yyyymmddHH24MISS". Time stamps are local wall-clock values without time
// zones or daylight saving, counted in seconds since 1970-01-01 00:00:00 of
// the proleptic Gregorian calendar.
#ifndef KORRBUCH_UTIL_TIME_TEXT_H_
#define KORRBUCH_UTIL_TIME_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "util/text.h"

namespace korrbuch::util {

// Writes the clock text of a time of day given in minutes, as "%02d%02d00"
// with hours = minutes / 60 and minutes % 60 (hours are not wrapped at
// midnight). Never writes more than `size` bytes, terminator included; a
// result that does not fit (only for values outside 0 to 5999) is cut.
void Minuten_Zeittext(std::int32_t minutes, char* out, std::size_t size);

// The same into a 7-byte text field.
Text<7> Minuten_Zeittext(std::int32_t minutes);

// The point in time of a timestamp text, in seconds since the epoch. The
// text is split by position (year 1-4, month 5-6, day 7-8, hour 9-10,
// minute 11-12, second 13-14); each part counts its leading digits, 0 when
// it does not begin with a digit or lies beyond the end of the text. Years
// 0-69 mean 2000-2069, 70-99 mean 1970-1999. Nothing is validated: a day
// past the end of its month runs into the next month.
std::int64_t Zeitstempel_Sekunden(std::string_view timestamp);

// The timestamp text "yyyymmddHH24MISS" of a point in time given in seconds
// since the epoch (the inverse of Zeitstempel_Sekunden for the years 1000
// to 9999).
Text<15> Sekunden_Zeitstempel(std::int64_t seconds);

// Seconds from the second time stamp to the first (first minus second),
// computed in 64 bits and wrapped to 32 bits two's-complement; exact
// whenever the two lie less than 2^31 seconds apart.
std::int32_t Zeitstempel_Differenz(std::string_view first, std::string_view second);

}  // namespace korrbuch::util

#endif  // KORRBUCH_UTIL_TIME_TEXT_H_
