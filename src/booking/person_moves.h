// The row work behind the booking operations: a person booked into a slot
// anew (Person_Neubesetzen) or moved from an assignment into another slot
// (Person_Umbesetzen), the building and insert of the new row
// (AddBesetzung), and the renumbering of a person's rows of a day
// (BdpBnr_Upd).
//
// A move leaves two rows that name each other's slot in their linked-slot
// fields: the new row ("M", or "U" for booking kind 2) in the slot the
// person went to, and the origin row ("O", inactive) in the slot left. A
// back-move into the linked slot puts the person back without link.
// Failures are logged; the person routines answer 1 (booked) or 0.
#ifndef KORRBUCH_BOOKING_PERSON_MOVES_H_
#define KORRBUCH_BOOKING_PERSON_MOVES_H_

#include <cstdint>
#include <string_view>

#include "booking/booking_context.h"
#include "db/assignments.h"
#include "db/requirements.h"
#include "db/working_time.h"

namespace korrbuch::booking {

// The booking kind of a correction (also the plan's switch set the checks
// use); kind 2 writes a moved row with status "U".
inline constexpr std::int32_t kBuchungsartKorrektur = 3;

// Builds the person's row in the requirement's slot and inserts it unless a
// row with its key exists; the row's activity key goes to the person's
// Akt. A row whose error number is above 1500 also gets an error row with
// the person's full error number.
void AddBesetzung(BookingContext& ctx, db::PnrSatz* pnr, const db::BssSatz& bss);

// Checks and books the person into the requirement's slot as a new
// assignment marked "M" (a row that already existed is marked too).
// Returns 0 when the row cannot be read back or marked.
[[nodiscard]] int Person_Neubesetzen(BookingContext& ctx, db::PnrSatz* pnr,
                                     const db::BssSatz& bss, std::int32_t art);

// Checks and moves the person from *verlassen (already made inactive by the
// caller) into the requirement's slot. Not a back-move: the new row is
// linked to the slot left and *verlassen becomes the origin row ("O",
// activity key 9999, linked to the new slot) and is written. Returns 0 only
// when the new row cannot be read back; failed updates are logged.
[[nodiscard]] int Person_Umbesetzen(BookingContext& ctx, db::PnrSatz* pnr,
                                    const db::BssSatz& bss, db::BdpSatz* verlassen,
                                    std::int32_t art, bool rueckbuchung);

// Numbers the person's rows of the day (all but dummy rows) 1, 2, ... in
// slot order. Failed updates are logged and their numbers stay used.
void BdpBnr_Upd(db::Connection& db, std::string_view pnr, std::string_view dat);

}  // namespace korrbuch::booking

#endif  // KORRBUCH_BOOKING_PERSON_MOVES_H_
