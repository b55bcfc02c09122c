// Control records whose key the service cannot carry. A planners' tool can
// store a key that no ParmKey holds (db::CheckParmKey): bytes (a BLOB, what
// Python's sqlite3 writes for `bytes`), a text with a zero byte or not in
// UTF-8, or one longer than 32 bytes (past the table's checks, or in a
// schema whose checks are older). Cut or repaired, such a key names no row:
// the batch could be neither claimed nor closed, and the poll would find the
// same record for ever. The service sets such a record aside instead, by
// its key exactly as stored, into state 7 (db::kSteuersatzZurueckgestellt),
// with one log line, and the queue goes on behind it.
#ifndef KORRBUCH_FRAME_UNCARRIED_KEY_H_
#define KORRBUCH_FRAME_UNCARRIED_KEY_H_

#include <cstdint>
#include <string>

#include "db/connection.h"
#include "db/control_queue.h"

namespace korrbuch::frame {

// The key as an operator's line names it: a BLOB as X'4B31' (hexadecimal,
// as SQL writes bytes); a text with every byte that is not printable as
// \xNN and a backslash as \\ (util::EscapedBytes). Only the first 64 bytes
// are shown of a longer key, followed by "... (<n> Bytes)".
std::string PrintableKey(const db::ExactValue& key);

// Sets aside the control record the poll found with `key` (exactly as
// stored; `fault` is db::CheckParmKey of it) in `state` (0 or 5), and logs
//   "-Fehler: Main()->getNextParmKey() Schluessel nicht verwendbar (<reason>),
//    Steuersatz zurueckgestellt (BdkSta <state> -> 7)! ParmKey: <key>."
// (one line; the key as PrintableKey shows it). When the change fails, or
// finds the record no longer in `state`, it logs
//   "-Fehler: Main()->Bdk_Zurueckstellen() RC: <status>! ParmKey: <key>."
// instead and answers false: the record stays where it is and the poll
// finds it again.
bool SetKeyAside(db::Connection& db, const db::ExactValue& key, db::KeyFault fault,
                 std::int32_t state);

}  // namespace korrbuch::frame

#endif  // KORRBUCH_FRAME_UNCARRIED_KEY_H_
