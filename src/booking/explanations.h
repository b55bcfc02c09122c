// The explanations of one batch run: for every error number and indicator
// the booking sets, what decided it, as one sentence (German, like the log
// lines) and the figures as JSON. The run's context carries one recorder;
// the routines hand it what they found, and the run writes the entries in
// its unit of work (db/explanations.h). A recorder that is not switched on
// (a schema without the table) notes nothing and costs nothing.
#ifndef KORRBUCH_BOOKING_EXPLANATIONS_H_
#define KORRBUCH_BOOKING_EXPLANATIONS_H_

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "booking/assignment_checks.h"
#include "db/assignments.h"
#include "db/corrections.h"
#include "db/explanations.h"
#include "db/requirements.h"
#include "db/staffing_summary.h"
#include "db/working_time.h"

namespace korrbuch::booking {

// The check or step an entry explains (ErlPrf).
inline constexpr std::string_view kPrfAbdeckung = "Abdeckung";            // 1501
inline constexpr std::string_view kPrfQualifikation = "Qualifikation";    // 1511, Id1
inline constexpr std::string_view kPrfArbeitszeit = "Tagesarbeitszeit";   // 1521, Id2
inline constexpr std::string_view kPrfRuhezeit = "Ruhezeit";              // 1531, Id3
inline constexpr std::string_view kPrfUeberschneidung = "Ueberschneidung";  // 1541, Id4
inline constexpr std::string_view kPrfBedarf = "Bedarfszeile";            // 1401
inline constexpr std::string_view kPrfArbeitszeitTag = "Arbeitszeit";     // 1411
inline constexpr std::string_view kPrfUrsprung = "Ursprungszeile";        // 1588
inline constexpr std::string_view kPrfLoeschen = "Loeschen";              // 1589
inline constexpr std::string_view kPrfKorrekturart = "Korrekturart";      // unknown kind
inline constexpr std::string_view kPrfZurueck = "Zurueckgesetzt";         // batch put back

class Erklaerungen {
 public:
  bool aktiv() const { return aktiv_; }
  void Aktivieren(bool on) { aktiv_ = on; }

  // The correction whose booking the next entries explain.
  void Korrektur(const db::BdkSatz& bdk);

  // The working-time fit and the checks of one booking into slot `bss`.
  void Pruefungen(const db::PnrSatz& pnr, const db::BssSatz& bss, const PruefBefund& b);
  // An error row was written for `fnr` (running number `err_lfn`): the
  // latest entry of the correction with that number names it.
  void Fehlerzeile(std::int32_t fnr, std::int32_t err_lfn);

  // 1401: the summary row of slot `slot` (key fields) is missing.
  void KeinBedarf(const db::BdkSatz& bdk, const db::BsmSatz& slot, bool zielslot);
  // 1411: no working time of the day for the person.
  void KeineArbeitszeit(const db::PnrSatz& pnr, const db::BsmSatz& slot);
  // 1588: a delete addresses an origin row.
  void Ursprungszeile(const db::BdpSatz& row, std::int32_t err_lfn);
  // 1589: the delete statement failed with `status`.
  void LoeschFehler(const db::BdpSatz& row, std::int32_t status, std::int32_t err_lfn);
  // A correction of a kind no booking knows.
  void UnbekannteArt(const db::BdkSatz& bdk);
  // The batch was put back: which corrections were not booked, and the
  // person and period restored.
  void Zurueckgesetzt(std::span<const db::BdkSatz> batch, std::span<const int> answers);

  const std::vector<db::ErlSatz>& eintraege() const { return eintraege_; }

 private:
  db::ErlSatz& Neu(std::string_view prf);

  static constexpr std::size_t kErsteEintraege = 64;

  bool aktiv_ = false;
  std::int32_t lfd_ = 0;
  std::int32_t nr_ = 0;
  std::size_t erster_der_korrektur_ = 0;
  std::vector<db::ErlSatz> eintraege_;
  // Room for the sentence and the JSON object being written, kept from
  // entry to entry.
  std::string satz_;
  std::string json_;
};

// "HH:MM" of minutes since midnight (any whole number).
std::string Uhrzeit(std::int64_t minutes);
// "dd.mm.yyyy HH:MM" of a stamp "yyyymmddHHMMSS"; the text itself when it
// is shorter.
std::string Zeitpunkt(std::string_view stamp);
// "H:MM" of a duration in minutes.
std::string Dauer(std::int64_t minutes);

}  // namespace korrbuch::booking

#endif  // KORRBUCH_BOOKING_EXPLANATIONS_H_
