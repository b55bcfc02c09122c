// Building an assignment: the person-day record and the requirement
// definition of a slot (Fill_PnrBss), the complete assignment row
// (Fill_BdpSatz), and the time arithmetic they and the checks share.
//
// Times are minutes since midnight; a pair whose end is smaller than its
// start runs past midnight. Times outside the day (0 to 1440), which a
// correction or a plan row may carry, go through the same arithmetic: it
// runs in 64 bits, and a result an int cannot hold is held at the nearest
// int (Minuten_Begrenzt). Failed lookups are logged and the building goes
// on; nothing here changes data.
#ifndef KORRBUCH_BOOKING_ASSIGNMENT_RECORD_H_
#define KORRBUCH_BOOKING_ASSIGNMENT_RECORD_H_

#include <cstdint>
#include <string_view>

#include "db/assignments.h"
#include "db/connection.h"
#include "db/requirements.h"
#include "db/staffing_summary.h"
#include "db/working_time.h"

namespace korrbuch::booking {

// The person's working time of the day could not be read.
inline constexpr std::int32_t kFnrNoWorkingTime = 1411;

// Fills *bss (cleared by the caller) with the requirement definition of the
// summary row's slot and *pnr with the person's day (Dat, Plg, unit, caps,
// planning kind, cost rate, working time). Returns 1 when the person's
// working time of the day was read or is not needed (planning kind 3),
// else 0 with Fnr 1411. Failed lookups leave the fields they would fill as
// they were.
[[nodiscard]] int Fill_PnrBss(db::Connection& db, db::PnrSatz* pnr, db::BssSatz* bss,
                              const db::BsmSatz& bsm);

// Builds the complete assignment row of the person in the requirement's
// slot into *bdp (cleared first): key, times, status " ", activity key,
// worked, break and slot minutes, cost, indicators, error number (at most
// 1505), calendar fields and a random number. A failed calendar lookup is
// logged and the row is built all the same (calendar fields 0).
void Fill_BdpSatz(db::Connection& db, db::BdpSatz* bdp, const db::BssSatz& bss,
                  const db::PnrSatz& pnr, std::string_view erf);

// Minutes that slot (a, b) and window (c, d) share on the day's time axis,
// each pair unfolded past midnight when its end is smaller than its start
// (a slot whose start equals its end lasts the whole day). 0 when they do
// not meet, and 0 for a window whose start equals its end.
[[nodiscard]] std::int32_t Ueberlappung_Ermitteln(std::int32_t a, std::int32_t b, std::int32_t c,
                                                  std::int32_t d);

// Break minutes of model `azt` (its row valid on day `dat`) inside slot
// (a, b). 0 for an empty model. A failed break read is logged and the
// minutes summed so far are returned.
[[nodiscard]] std::int32_t BdpPauZt_Ermitteln(db::Connection& db, std::int32_t a, std::int32_t b,
                                              std::string_view azt, std::string_view dat);

// The person's working minutes of the day counted without overlaps: the
// active rows of the day (at most 20) and the new interval (AltVon/AltBis
// for planning kind 3, else Ztv/Ztb). ArbMin takes the total when it is
// greater than 0, otherwise stays as it was.
void TagArbZt_Netto(db::Connection& db, db::PnrSatz* pnr);

// v, or the nearest value an int holds.
[[nodiscard]] std::int32_t Minuten_Begrenzt(std::int64_t v);

// rate / 60 * minutes, rounded to cents.
[[nodiscard]] double Kosten_Berechnen(std::int32_t minutes, double rate);
// floor(x * 10^n + 0.5) / 10^n.
[[nodiscard]] double Runden(double x, int n);
// Minutes of a clock text "HHMM...": the first two characters times 60 plus
// the next two (a pair without leading digits counts 0).
[[nodiscard]] std::int32_t UhrzeitInMinuten(std::string_view text);

}  // namespace korrbuch::booking

#endif  // KORRBUCH_BOOKING_ASSIGNMENT_RECORD_H_
