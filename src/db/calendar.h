// Calendar lookups: the base calendar RZBSHARE.Rzb133Bak (one row per
// day), the plan calendars Rzb133Ka2, the plans Rzb701Plg (each names its
// plan calendar in PlgKal) and the plans' own day entries Rzb755Pka, which
// override the plan calendar's planning day type and value for single days.
// Read-only: no savepoint, no commit, nothing logged.
#ifndef KORRBUCH_DB_CALENDAR_H_
#define KORRBUCH_DB_CALENDAR_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "db/connection.h"
#include "db/status.h"
#include "util/text.h"

namespace korrbuch::db {

// One base-calendar day.
struct BakSatz {
  Text<9> BakDtm;            // "yyyymmdd": the start date on input, the day found on output
  std::int32_t BakJhr = 0;   // year
  std::int32_t BakMon = 0;   // month
  std::int32_t BakTag = 0;   // day of the month
  std::int32_t BakWch = 0;   // calendar week
  std::int32_t BakWtg = 0;   // weekday number
  std::int32_t BakJtg = 0;   // day of the year
  std::int32_t BakPlus = 0;  // days from the start date to the day looked for (input)

  friend bool operator==(const BakSatz&, const BakSatz&) = default;
};

// One day as a plan sees it. The caller sets Dat; Read_KalenderTag fills the rest.
struct KalenderTag {
  Text<12> Dat;          // "yyyymmdd"
  std::int32_t Jhr = 0;  // calendar year
  std::int32_t Mon = 0;  // month
  std::int32_t Woc = 0;  // calendar week
  std::int32_t Wtg = 0;  // weekday number
  std::int32_t Jwc = 0;  // year to which the calendar week belongs
  Text<4> Ttp;           // day type of the plan calendar
  Text<4> Ptp;           // planning day type: the plan's own entry, else the plan calendar's
  std::int32_t Gwt = 0;  // the plan's own value for the day, else the plan calendar's

  friend bool operator==(const KalenderTag&, const KalenderTag&) = default;
};

inline constexpr std::string_view kBakDtmPlusRead =
    "select TO_CHAR(BakDtm,'yyyymmdd') ,BakJhr ,BakMon ,BakTag ,BakWch ,BakWtg ,BakJtg  from "
    "RZBSHARE.Rzb133Bak where BakDtm=(TO_DATE(:b7,'yyyymmdd')+:b8)";

inline constexpr std::string_view kReadKalenderTag =
    "select PlgKal ,Ka2Ttp ,Ka2Ptp ,Ka2Gwt ,BakJhr ,BakMon ,BakWch ,BakWtg  from "
    "RZBSHARE.Rzb133Bak ,Rzb701Plg ,Rzb133Ka2 where (((PlgPlg=:b8 and PlgKal=Ka2Num) and "
    "BAKDTM=TO_DATE(:b9,'yyyymmdd')) and Ka2Dtm=BAKDTM)";

inline constexpr std::string_view kPkaPlgDtmRead =
    "select PkaTtp ,PkaGwt  from Rzb755Pka ,Rzb701Plg where (((PlgPlg=:b4 and PlgPlg=PkaPlg) "
    "and PlgKal=PkaNum) and PkaDtm=TO_DATE(:b5,'yyyymmdd'))";

// The base-calendar day BakPlus days after BakDtm (negative: before). On
// status 0 the record holds that day, its date text replacing the start
// date; otherwise (1403: the base calendar has no such day) it is unchanged.
Status Bak_DtmPlus_Read(Connection& db, BakSatz* bak);

// Prepares Bak_DtmPlus_Read's statement once per session (Connection::
// PrepareAhead): only a day beside the booked one needs it, now and then.
void Bak_PrepareAhead(Connection& db);

// The calendar description of tag->Dat for plan `plg`: the plan calendar
// gives Ttp, Ptp and Gwt, the plan's own entry for the day then replaces Ptp
// and Gwt (never Ttp). 1403 when the plan does not exist or a calendar has
// no row for the day (record unchanged); a missing plan entry is no failure.
Status Read_KalenderTag(Connection& db, std::string_view plg, KalenderTag* tag);

// The plan's own entry for day `dat` under the plan's current calendar
// number. On status 0 *ttp and *gwt take PkaTtp and PkaGwt; a NULL column
// leaves its output as it was. Otherwise both stay unchanged.
Status Pka_PlgDtm_Read(Connection& db, std::string_view plg, std::string_view dat, Text<4>* ttp,
                       std::int32_t* gwt);


// Date stepping through the base calendar: the date text ("yyyymmdd") of
// the base-calendar day `days` days after `date` (negative: before) into
// *result. On any other status than 0 (1403: the calendar has no such day;
// negative: the database rejects the date) *result holds `date` unchanged.
// *result may be the field `date` views.
Status Datum_AddTage(Connection& db, std::string_view date, std::int32_t days, Text<9>* result);

template <std::size_t N>
Status Datum_AddTage(Connection& db, std::string_view date, std::int32_t days, Text<N>* result) {
  static_assert(N >= 9, "a date text needs 9 bytes");
  Text<9> found;
  Status s = Datum_AddTage(db, date, days, &found);
  *result = s.ok() ? found.view() : date;
  return s;
}

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_CALENDAR_H_
