// SQL functions the SQLite adapter adds to every connection, so that the
// Oracle-dialect texts run unchanged: TO_DATE, TO_CHAR, NVL and the local
// current time that stands in for sysdate. DATE columns hold the Julian day
// number (REAL) of the local date and time, as SQLite's julianday() gives it.
// TO_CHAR of a value that is no date of the years 1 to 9999 (a text, or a
// number out of that range) is NULL.
#ifndef KORRBUCH_DB_ENGINE_SQLITE_FUNCTIONS_H_
#define KORRBUCH_DB_ENGINE_SQLITE_FUNCTIONS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct sqlite3;

namespace korrbuch::db::engine {

// The name sysdate is rewritten to.
inline constexpr const char* kSqliteSysdate = "korrbuch_sysdate()";

// Registers the functions on a connection; returns the SQLite result code.
int RegisterSqliteFunctions(sqlite3* db);

struct DateTimeParts {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Julian day in milliseconds, exactly as SQLite computes it.
std::int64_t JulianMs(const DateTimeParts& p);
DateTimeParts FromJulianMs(std::int64_t ms);

// Parses `text` by an Oracle date format ('yyyymmdd', 'yyyymmddHH24MISS',
// ...). Returns 0 or the negative Oracle date error number.
int ParseOracleDate(std::string_view text, std::string_view format, DateTimeParts* out);
// Formats by an Oracle date format; false for a format it does not know.
bool FormatOracleDate(const DateTimeParts& p, std::string_view format, std::string* out);
// The same into out[0, capacity), the length to *length; false also when
// the text does not fit.
bool FormatOracleDate(const DateTimeParts& p, std::string_view format, char* out,
                      std::size_t capacity, std::size_t* length);

}  // namespace korrbuch::db::engine

#endif  // KORRBUCH_DB_ENGINE_SQLITE_FUNCTIONS_H_
