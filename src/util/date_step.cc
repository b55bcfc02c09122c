/*
 * Steps a date by handing it and the day offset to a single base-calendar read, whose status is
 * returned as it came.
 */
#include "util/date_step.h"

#include "db/calendar.h"

namespace korrbuch::util {

db::Status Datum_AddTage(db::Connection& db, std::string_view date, std::int32_t days,
                         Text<9>* result) {
  db::BakSatz bak;
  bak.BakDtm = date;
  bak.BakPlus = days;
  db::Status s = db::Bak_DtmPlus_Read(db, &bak);
  *result = s.ok() ? bak.BakDtm.view() : date;
  return s;
}

}  // namespace korrbuch::util
