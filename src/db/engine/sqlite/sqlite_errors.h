// The one place where SQLite result codes become layer statuses.
#ifndef KORRBUCH_DB_ENGINE_SQLITE_SQLITE_ERRORS_H_
#define KORRBUCH_DB_ENGINE_SQLITE_SQLITE_ERRORS_H_

#include <string_view>

#include "db/status.h"

namespace korrbuch::db::engine {

// Maps a failed SQLite call (its extended result code and message) to the
// layer's status. The adapter's own SQL functions report date errors with
// messages that begin "ORA-0nnnn:", which map to -nnnn.
Status MapSqliteError(int extended_code, std::string_view message);

// True for the failures after which the session cannot go on: an I/O
// error, a database file that cannot be opened or is no database (any
// more), a database file moved away while open.
bool IsSqliteConnectionLoss(int extended_code);

}  // namespace korrbuch::db::engine

#endif  // KORRBUCH_DB_ENGINE_SQLITE_SQLITE_ERRORS_H_
