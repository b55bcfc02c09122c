// The checks that grade an assignment before it is booked. They never block
// a booking: they leave an error number in Fnr of the person-day record and
// the indicators Id1 to Id8 (0 passed, 1 violated), which the assignment
// row and, when the booking fails, the correction carry.
//
// Error numbers: 1501 the working time covers the slot only in part, 1511
// qualification, 1521 daily cap, 1531 rest time, 1541 overlap. Database
// failures inside the checks are logged and the check goes on with what it
// has.
#ifndef KORRBUCH_BOOKING_ASSIGNMENT_CHECKS_H_
#define KORRBUCH_BOOKING_ASSIGNMENT_CHECKS_H_

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "db/assignments.h"
#include "db/connection.h"
#include "db/requirements.h"
#include "db/working_time.h"

namespace korrbuch::booking {

inline constexpr std::int32_t kFnrTeilAbdeckung = 1501;
inline constexpr std::int32_t kFnrQualifikation = 1511;
inline constexpr std::int32_t kFnrArbeitszeit = 1521;
inline constexpr std::int32_t kFnrRuhezeit = 1531;
inline constexpr std::int32_t kFnrUeberschneidung = 1541;

// What the checks of one booking found, with the figures that decided each
// finding, for the explanations of the booking. The checks fill it when
// they are given one; they work the same without.
struct PruefBefund {
  // The working-time fit (ArbZtModell_Pruefen).
  bool abdeckung_lief = false;
  std::int32_t slot_von = 0;  // the slot as checked: the shift or the individual times
  std::int32_t slot_bis = 0;
  std::int32_t fenster_von = 0;  // the working window of the model that decided
  std::int32_t fenster_bis = 0;
  std::string modell;            // that model (Azt)
  std::string eigenes_modell;    // the person's own model
  std::int32_t ersatz_gelesen = 0;  // substitute models read
  bool ersatz = false;              // the window is a substitute model's
  std::int32_t klasse = 0;
  int abgedeckt = 0;

  // The switches of the plan (Indikatoren_Pruefen); plan_gelesen false
  // when the plan could not be read (every check off).
  bool plan_gelesen = false;
  std::array<std::int32_t, 8> schalter{};

  // The day's figures (Prefix_IndikatorPrf).
  std::int32_t gebucht_minuten = 0;  // booked minutes of the day before this slot
  std::int32_t slot_minuten = 0;     // this slot's minutes inside the working window
  std::int32_t sv = 0;               // the slot's times used by the neighbour and rest checks
  std::int32_t sb = 0;
  std::string slot_start;  // stamps "yyyymmddHHMM00"
  std::string slot_ende;
  struct Nachbar {
    db::BdpSatz zeile;  // the row (its slot, day, status)
    std::int32_t von = 0;
    std::int32_t bis = 0;
    std::string start;  // its stamps
    std::string ende;
  };
  bool hat_vor = false;  // the row whose end is VorEnde
  Nachbar vor;
  bool hat_nach = false;  // the row whose start is NchBeginn
  Nachbar nach;
  std::vector<Nachbar> ueberschneidungen;  // every row the slot overlaps

  // Qualification (Qualifikationen_OK): the required ones in the order
  // read (the reading stops at the first the person holds), the one held.
  std::vector<std::string> q_verlangt;
  std::string q_gehalten;

  // Daily cap (Arbeitszeit_OK).
  std::int32_t arbmin_brutto = 0;  // ArbMin as compared first
  bool netto_lief = false;
  std::int32_t arbmin_netto = 0;  // ArbMin after the recount
  std::int64_t kappe = 0;         // Azk x 60

  // Rest (Ruhezeit_OK).
  bool streng = false;
  std::int64_t ruhe = 0;  // Rzk x 60
  bool vor_lief = false;
  std::string vor_beginn;  // this slot's start stamp
  std::int64_t vor_abstand = 0;
  bool vor_faellt = false;
  bool nach_lief = false;
  std::string nach_ende;  // this slot's end stamp
  std::int64_t nach_abstand = 0;
  bool nach_faellt = false;
};

// Does the person's working time cover slot (a, b)? Sets Fnr to 0, then to
// 1501 for a partial cover. Not covered and planning kind 1: the substitute
// models are tried in the order the database delivers them, each replacing
// the model fields; the first that covers ends the search. Returns 1 when
// a model covers the slot.
int ArbZtModell_Pruefen(db::Connection& db, db::PnrSatz* pnr, std::int32_t a, std::int32_t b,
                        PruefBefund* befund = nullptr);

// The coverage of slot (a, b) by window (c, d): *klasse 0 to 9 (1 equal,
// 2 inside, 3 same start shorter, 4 same end later start, 5 slot inside,
// 6 same start longer, 7 same end earlier start, 8 ends early, 9 starts
// late). Returns 1 when covered (classes 8 and 9 only when at least half
// the slot is covered), else 0.
[[nodiscard]] int ArbZt_Abdeckung(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d,
                                  std::int32_t* klasse);

// Prepares the day's figures and runs the checks switched on (value 1) by
// switch set `set` of the requirement's plan. Returns 1 when no check that
// ran failed; a plan that cannot be read switches every check off.
int Indikatoren_Pruefen(db::Connection& db, db::PnrSatz* pnr, const db::BssSatz& bss,
                        std::int32_t set, PruefBefund* befund = nullptr);

// ArbMin (booked minutes of the day plus the slot's minutes inside the
// working window), the end of the preceding and the start of the following
// assignment (VorEnde, NchBeginn) and the overlap flag.
void Prefix_IndikatorPrf(db::Connection& db, db::PnrSatz* pnr, const db::BssSatz& bss,
                         PruefBefund* befund = nullptr);

// 1 when the unit requires no qualification or the person holds one of
// them on the day; else 0 and Fnr 1511.
[[nodiscard]] int Qualifikationen_OK(db::Connection& db, db::PnrSatz* pnr,
                                     const db::BssSatz& bss, PruefBefund* befund = nullptr);
// 1 when ArbMin (recounted without overlaps when above the cap) is within
// the unit's daily cap; else 0 and Fnr 1521.
[[nodiscard]] int Arbeitszeit_OK(db::Connection& db, db::PnrSatz* pnr,
                                 PruefBefund* befund = nullptr);
// 1 when the rest times to the preceding and following assignments keep
// the unit's minimum (strict rule for planning kind 1, and for kind 3 in a
// slot of variant 1; lenient otherwise); else 0 and Fnr 1531.
[[nodiscard]] int Ruhezeit_OK(db::Connection& db, db::PnrSatz* pnr, const db::BssSatz& bss,
                              PruefBefund* befund = nullptr);
// 1 unless the slot overlaps another assignment (then 0 and Fnr 1541).
[[nodiscard]] int Ueberschneidung_OK(db::PnrSatz* pnr);

}  // namespace korrbuch::booking

#endif  // KORRBUCH_BOOKING_ASSIGNMENT_CHECKS_H_
