// The dispatch of one correction to its booking operation: create (kind 2),
// change (3, move an assignment to another slot) or delete (4). Each
// operation answers 1 (booked) or 0 (not booked) and may leave an error
// number (BdkFnr) and the person's indicators (BdkId1..8) in the correction.
//
// Error numbers written into BdkFnr: 1401 the summary row of the slot (the
// target slot for a change) does not exist; 1588 a delete addresses an
// origin row; 1589 the delete statement failed; otherwise the person's
// error number from the record building and the checks.
#ifndef KORRBUCH_BOOKING_CORRECTION_DISPATCH_H_
#define KORRBUCH_BOOKING_CORRECTION_DISPATCH_H_

#include <cstdint>

#include "booking/booking_context.h"
#include "db/corrections.h"
#include "db/working_time.h"

namespace korrbuch::booking {

inline constexpr std::int32_t kFnrKeinBedarf = 1401;
inline constexpr std::int32_t kFnrUrsprungLoeschen = 1588;
inline constexpr std::int32_t kFnrLoeschenFehler = 1589;

// The kind of the proposal rows an optimisation-proposal batch holds.
inline constexpr std::int32_t kKorrekturartVorschlag = 9;

// Books one correction; any kind other than 2, 3, 4 answers 0 and leaves
// BdkFnr as it was. A proposal row (kind 9) answers 0 without a log line;
// every other kind logs "-Fehler: Korrektur_Buchen() Korrekturart %ld
// unbekannt! ESO: %s ESA: %s PNR: %s DAT: %s VON: %ld.".
[[nodiscard]] int Korrektur_Buchen(BookingContext& ctx, db::BdkSatz* bdk);

[[nodiscard]] int Besetzung_Anlegen(BookingContext& ctx, db::BdkSatz* bdk, db::PnrSatz* pnr);
[[nodiscard]] int Besetzung_Aendern(BookingContext& ctx, db::BdkSatz* bdk, db::PnrSatz* pnr);
[[nodiscard]] int Besetzung_Loeschen(BookingContext& ctx, db::BdkSatz* bdk, db::PnrSatz* pnr);

}  // namespace korrbuch::booking

#endif  // KORRBUCH_BOOKING_CORRECTION_DISPATCH_H_
