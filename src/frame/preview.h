// The preview of a batch: the batch run exactly as the service books it
// (its corrections booked, put back when one fails, the batch closed), in a
// unit of work that is always rolled back, and a report of what it would
// do: per correction whether it would be booked, its error number,
// indicators and explanations, and the assignment rows it would add, change
// or remove; for the batch the net change of the assignment rows, the
// summary rows of the slots concerned before and after, the error rows it
// would write and the correction rows as it would leave them.
//
// korrbuch-admin preview runs it on request; the service runs it for a
// control record in state db::kSteuersatzVorschau (db/preview_queue.h).
#ifndef KORRBUCH_FRAME_PREVIEW_H_
#define KORRBUCH_FRAME_PREVIEW_H_

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "booking/booking_context.h"
#include "db/assignments.h"
#include "db/batch_attempts.h"
#include "db/connection.h"
#include "db/control_queue.h"
#include "db/corrections.h"
#include "db/explanations.h"
#include "db/plan_snapshot.h"
#include "db/staffing_summary.h"
#include "frame/batch_unit.h"
#include "frame/failed_batch.h"
#include "util/parm_satz.h"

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
  // failure (BookPreviewRequest); 0 when it ran.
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

// Runs the preview of batch `key` with the job parameters `parm` (its
// ParmJbk is set to the key). `claim`: the batch must still ask for a
// preview (its control record in state kSteuersatzVorschau, locked for the
// run); 1403 when it does not. The log lines and trace lines of the run are
// dropped. Returns the status of what failed (the unit's begin, a lock
// conflict, the claim), 0 when the preview ran.
db::Status VorschauLaufen(db::Connection& db, const util::ParmSatz& parm, std::string_view key,
                          bool claim, Vorschau* out);

// The report as JSON text (README "Previews").
std::string VorschauJson(const Vorschau& v);
// The report as lines for a person (korrbuch-admin preview without --json).
std::string VorschauText(const Vorschau& v);
// The report as entries of Kbr901Erl: the explanations of the run, one
// entry per correction and one for the batch (ErlPrf "Vorschau").
std::vector<db::ErlSatz> VorschauEintraege(const Vorschau& v);

// The status a preview request is answered with when its runs ended the
// process kMaxRunAttempts times: korrbuch's own number of a batch closed
// as failed after repeated crashes (never a status of the database layer).
inline constexpr std::int32_t kPreviewEndedProcessStatus = db::kBatchFailedFnr;

// The service's handling of a preview request: counts the run in
// `attempts` (frame/failed_batch.h), runs the preview (claimed), then in a
// second unit writes its entries (when the schema has Kbr901Erl), sets the
// control record to kSteuersatzVorschauFertig and removes the count, and
// logs one line. A preview that fails for any reason but a lost connection
// (what the batch holds, another session's lock) would fail again at every
// try and hold up the queue behind it: it is answered all the same, with a
// report of its failure (Vorschau::fehler) in place of what it found, and
// the one line is the failure's. So is a preview whose runs ended the
// process kMaxRunAttempts times (a crash in a rare path would otherwise end
// every process that takes it, and the batches behind it would wait for
// ever): it is not run again but answered with kPreviewEndedProcessStatus,
// and its line is "-Fehler: Main()->Vorschau() %ld Laeufe abgebrochen,
// Vorschau als fehlgeschlagen beantwortet (RC: 1990)! ParmKey: %s.".
// kCommitted when done (also when the batch stopped asking while its
// answer was being written); kNotClaimed, with nothing logged, when its
// claim finds that it no longer asks; kNotBegun when the count could not
// be written (logged); otherwise (the connection lost, the answer not
// written) the request stays and is taken again.
BatchOutcome BookPreviewRequest(db::Connection& db, const util::ParmSatz& parm,
                                const db::ParmKey& key, RunAttempts& attempts);

// Removal of old explanations: entries older than the setting
// KORRBUCH_EXPLANATION_DAYS (whole days, default 90) are deleted when the
// queue is empty, looked at once an hour, the first time an hour after the
// start (so that no statement but the poll runs in the first hour of an idle
// service). The delete cuts at a day and reads the table whole (the table
// has no index of the time of writing, which every booking would pay for),
// so it runs only when the day it cuts at is another than at its last
// successful run: once a day. A schema without the table is left alone; a
// failed delete is logged and tried again an hour later.
class ExplanationPruning {
 public:
  void WhenDue(db::Connection& db);
  // The same at `now` (seconds since the epoch).
  void WhenDue(db::Connection& db, std::int64_t now);

  // The days kept: KORRBUCH_EXPLANATION_DAYS when it is a whole number from
  // 1 to 36500, else 90.
  static int DaysKept();

 private:
  std::int64_t last_ = 0;  // seconds since the epoch of the last attempt
  std::string done_day_;   // the day ("yyyymmdd") the last successful delete cut at
};

}  // namespace korrbuch::frame

#endif  // KORRBUCH_FRAME_PREVIEW_H_
