// The explanations of one batch run: for every error number and indicator
// the booking sets, what decided it, as one sentence (German, like the log
// lines) and the figures as JSON. The run's context carries one recorder;
// the routines hand it what they found, and the run writes the entries in
// its unit of work (db/explanations.h). A recorder that is not switched on
// (a schema without the table) notes nothing and costs nothing.
//
// How an entry is made (explanations.cc): a function named after its check
// takes a new entry (Neu: the check's name kPrf..., the person, day and
// slot, the error number), writes the sentence into satz_ with
// TextBuilder::Add from texts, numbers and the forms below (Uhrzeit, Tag,
// ...) and the figures into json_ (util::Json), and Fertig copies both into
// the entry. A new check: a kPrf... name here, a private function named
// after it, called from Pruefungen (a check of a booking into a slot) or
// from a public method that the routine deciding it calls; its figures go
// into the table of docs/planners.md, "Explanations", and a case table in
// tests/booking/explanations_test.cc pins its entry.
#ifndef KORRBUCH_BOOKING_EXPLANATIONS_H_
#define KORRBUCH_BOOKING_EXPLANATIONS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "booking/assignment_checks.h"
#include "db/assignments.h"
#include "db/corrections.h"
#include "db/explanations.h"
#include "db/requirements.h"
#include "db/staffing_summary.h"
#include "db/working_time.h"
#include "util/json.h"
#include "util/text_builder.h"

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
  // What the checks of one booking into a slot looked at and found.
  struct Pruefung {
    const db::PnrSatz& pnr;
    const db::BssSatz& bss;
    const PruefBefund& b;
  };
  // Where an entry stands: person, day, slot (the fields of the record
  // that the entry is about, copied as they are).
  struct Stelle {
    const Text<9>& pnr;
    std::string_view tag;
    const Text<6>& eso;
    const Text<6>& esa;
    std::int32_t szv;
    std::int32_t asw;
  };

  // The checks of Pruefungen, one entry each.
  void Abdeckung(const Pruefung& p);
  void Qualifikation(const Pruefung& p);
  void Tagesarbeitszeit(const Pruefung& p);
  void Ruhezeit(const Pruefung& p);
  void Ueberschneidung(const Pruefung& p);

  // A new entry of check `prf` with error number `fnr`; satz_ and json_
  // cleared for its sentence and figures.
  db::ErlSatz& Neu(std::string_view prf, const Stelle& wo, std::int32_t fnr);
  // An entry of one of the four indicator checks (indicator `ind`, value
  // `wert`).
  db::ErlSatz& Neu(std::string_view prf, const Pruefung& p, std::int32_t fnr, std::int32_t ind,
                   std::int32_t wert);
  // An entry about assignment row `row` (1588, 1589) for error row
  // `err_lfn`; its sentence begins with the row.
  db::ErlSatz& Zeile(std::string_view prf, const db::BdpSatz& row, std::int32_t fnr,
                     std::int32_t err_lfn);
  // Copies the sentence and the figures into the entry.
  void Fertig(db::ErlSatz& e);

  static constexpr std::size_t kErsteEintraege = 64;

  bool aktiv_ = false;
  std::int32_t lfd_ = 0;
  std::int32_t nr_ = 0;
  std::size_t erster_der_korrektur_ = 0;
  std::vector<db::ErlSatz> eintraege_;
  // The sentence and the JSON object being written; their room is kept
  // from entry to entry.
  util::TextBuilder satz_;
  util::Json json_;
};

// The forms of the sentences: values that TextBuilder::Add writes (by
// AppendTo), and util::TextOf makes a std::string of, e.g.
// util::TextOf(Uhrzeit{75}) is "01:15".
struct Uhrzeit {  // "HH:MM" of minutes since midnight (any whole number)
  std::int64_t minuten;
};
struct Dauer {  // "H:MM" of a duration in minutes, "-H:MM" below zero
  std::int64_t minuten;
};
struct Tag {  // "dd.mm.yyyy" of "yyyymmdd"; the text itself when it is shorter
  std::string_view tag;
};
struct Zeitpunkt {  // "dd.mm.yyyy HH:MM" of "yyyymmddHHMMSS"; the text itself when shorter
  std::string_view stempel;
};
struct Slot {  // "ESO/ESA"
  std::string_view eso, esa;
};
// The verdict of an indicator check: "Fehler F, Indikator I = W." or
// "bestanden, Indikator I = W." when fnr is 0.
struct Ergebnis {
  std::int32_t fnr, ind, wert;
};
void AppendTo(util::TextBuilder& t, Uhrzeit v);
void AppendTo(util::TextBuilder& t, Dauer v);
void AppendTo(util::TextBuilder& t, Tag v);
void AppendTo(util::TextBuilder& t, Zeitpunkt v);
void AppendTo(util::TextBuilder& t, Slot v);
void AppendTo(util::TextBuilder& t, Ergebnis v);

}  // namespace korrbuch::booking

#endif  // KORRBUCH_BOOKING_EXPLANATIONS_H_
