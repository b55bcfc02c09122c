// SQL functions the SQLite adapter adds to every connection, so that the
// Oracle-dialect texts run unchanged: TO_DATE, TO_CHAR, NVL and the local
// current time that stands in for sysdate. DATE columns hold the Julian day
// number (REAL) of the local date and time, as SQLite's julianday() gives it.
// TO_CHAR of a value that is no date of the years 1 to 9999 (a text, or a
// number out of that range) is NULL.
#ifndef KORRBUCH_DB_ENGINE_SQLITE_SQLITE_FUNCTIONS_H_
#define KORRBUCH_DB_ENGINE_SQLITE_SQLITE_FUNCTIONS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "db/engine/date_format.h"

struct sqlite3;

namespace korrbuch::db::engine {

// The name sysdate is rewritten to.
inline constexpr const char* kSqliteSysdate = "korrbuch_sysdate()";

// Registers the functions on a connection; returns the SQLite result code.
int RegisterSqliteFunctions(sqlite3* db);

// Julian day in milliseconds, exactly as SQLite computes it.
std::int64_t JulianMs(const DateTimeParts& p);
DateTimeParts FromJulianMs(std::int64_t ms);


}  // namespace korrbuch::db::engine

#endif  // KORRBUCH_DB_ENGINE_SQLITE_SQLITE_FUNCTIONS_H_
