// The report of a preview (frame/preview_run.h makes it): what a run of a
// batch would do, per correction whether it would be booked, its error
// number, indicators and explanations, and the assignment rows it would
// add, change or remove; for the batch the net change of the assignment
// rows, the summary rows of the slots concerned before and after, the error
// rows it would write and the correction rows as it would leave them.
//
// Here too: the diffs the run builds the report from, and the report's three
// forms: the JSON object (docs/planners.md, "Previews"), the sentences for a person and
// the entries of Kbr901Erl. All of them are computations on what they are
// given: they read no database and cannot fail. A report whose `fehler` is
// set answers a preview that could not run: its lists are empty, and each
// form says that it failed and with which status.
#ifndef KORRBUCH_FRAME_PREVIEW_REPORT_H_
#define KORRBUCH_FRAME_PREVIEW_REPORT_H_

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "booking/booking_context.h"
#include "db/assignments.h"
#include "db/corrections.h"
#include "db/explanations.h"
#include "db/plan_snapshot.h"
#include "db/staffing_summary.h"

namespace korrbuch::frame {

// One assignment row before and after: added (no before), removed (no
// after) or changed.
struct ZeilenAenderung {
  std::optional<db::BdpSatz> vorher;
  std::optional<db::BdpSatz> nachher;
};

struct VorschauKorrektur {
  db::BdkSatz korrektur;  // as the booking left it (error number, indicators)
  int gebucht = 0;        // the booking's answer
  std::vector<ZeilenAenderung> zeilen;         // rows of its person and day it changed
  std::vector<db::ErlSatz> erklaerungen;       // its explanations
};

struct VorschauBedarf {
  booking::SlotKey slot;
  std::optional<db::BsmSatz> vorher;  // empty: no summary row
  std::optional<db::BsmSatz> nachher;
};

struct Vorschau {
  std::string key;
  // The status the preview failed with, when it is answered with its
  // failure (frame/preview_request.h); 0 when it ran.
  std::int32_t fehler = 0;
  bool lief = false;  // the batch has corrections
  bool alle_gebucht = true;
  std::vector<VorschauKorrektur> korrekturen;
  std::vector<ZeilenAenderung> zuordnungen;  // net change of the batch's assignment rows
  std::vector<VorschauBedarf> bedarfe;
  std::vector<db::ErrZeile> fehlerzeilen;         // error rows the batch would write
  std::vector<db::BdkSatz> korrekturen_nachher;   // its correction rows after the run and close
  std::vector<db::ErlSatz> stapel_erklaerungen;   // about the batch as a whole (put back)
};

// The report of batch `key` before anything was found.
Vorschau LeereVorschau(std::string_view key);
// The answer of a preview of batch `key` that failed with `status`: no
// lists, `fehler` set, not all booked.
Vorschau FehlgeschlageneVorschau(std::string_view key, std::int32_t status);

// How many corrections would be booked.
int Gebuchte(const Vorschau& v);

// --- The diffs ---

// What happened to a row: added, changed, removed.
enum class AenderungsArt { kNeu, kGeaendert, kEntfernt };
AenderungsArt ArtDer(const ZeilenAenderung& z);

// The key by which the diff pairs an assignment row before with the row
// after: plan, person, day, slot, variant, active.
std::string ZeilenSchluessel(const db::BdpSatz& r);

// The rows that differ between `before` and `after`, paired by their key,
// in the order of the key: a row of `before` without partner was removed,
// one of `after` added; a pair whose columns differ (BdpDat, the time of
// writing, aside) changed.
std::vector<ZeilenAenderung> ZeilenDiff(const std::vector<db::BdpSatz>& before,
                                        const std::vector<db::BdpSatz>& after);

// The error rows of `after` that `before` does not hold: each row of
// `before` takes away one equal row of `after` (every column compared).
std::vector<db::ErrZeile> NeueFehlerzeilen(const std::vector<db::ErrZeile>& before,
                                           const std::vector<db::ErrZeile>& after);

// --- The forms ---

// The report as JSON text (docs/planners.md, "Previews").
std::string VorschauJson(const Vorschau& v);
// The report as lines for a person (korrbuch-admin preview without --json).
std::string VorschauText(const Vorschau& v);
// The report as entries of Kbr901Erl: the explanations of the run, one
// entry per correction and one for the batch (ErlPrf "Vorschau"), by ErlNr.
std::vector<db::ErlSatz> VorschauEintraege(const Vorschau& v);

}  // namespace korrbuch::frame

#endif  // KORRBUCH_FRAME_PREVIEW_REPORT_H_
