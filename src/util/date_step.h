// Date stepping through the base calendar: a date is only ever stepped onto
// a day that the calendar knows.
#ifndef KORRBUCH_UTIL_DATE_STEP_H_
#define KORRBUCH_UTIL_DATE_STEP_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "db/connection.h"
#include "db/status.h"
#include "util/text.h"

namespace korrbuch::util {

// The date text ("yyyymmdd") of the base-calendar day `days` days after
// `date` (negative: before) into *result. On any other status than 0 (1403:
// the calendar has no such day; negative: the database rejects the date)
// *result holds `date` unchanged. *result may be the field `date` views.
db::Status Datum_AddTage(db::Connection& db, std::string_view date, std::int32_t days,
                         Text<9>* result);

template <std::size_t N>
db::Status Datum_AddTage(db::Connection& db, std::string_view date, std::int32_t days,
                         Text<N>* result) {
  static_assert(N >= 9, "a date text needs 9 bytes");
  Text<9> found;
  db::Status s = Datum_AddTage(db, date, days, &found);
  *result = s.ok() ? found.view() : date;
  return s;
}

}  // namespace korrbuch::util

#endif  // KORRBUCH_UTIL_DATE_STEP_H_
