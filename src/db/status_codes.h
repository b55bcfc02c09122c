// The status numbers the database-client layer reports, the same on every
// engine. Engine adapters map their own error codes onto these in one place
// each (engine/sqlite/sqlite_errors.cc, engine/postgres/postgres_errors.cc).
#ifndef KORRBUCH_DB_STATUS_CODES_H_
#define KORRBUCH_DB_STATUS_CODES_H_

#include <cstdint>

namespace korrbuch::db::code {

inline constexpr std::int32_t kOk = 0;
inline constexpr std::int32_t kNoRow = 1403;            // no (further) row, nothing changed
inline constexpr std::int32_t kUniqueViolated = -1;
inline constexpr std::int32_t kNullFetched = -1405;     // NULL into an output without indicator
inline constexpr std::int32_t kTooManyRows = -1422;     // single-row query found several rows
inline constexpr std::int32_t kUnknownColumn = -904;
inline constexpr std::int32_t kUnknownTable = -942;
inline constexpr std::int32_t kDateFormat = -1861;      // literal does not match the format
inline constexpr std::int32_t kDateYear = -1841;        // year 0
inline constexpr std::int32_t kDateMonth = -1843;       // not a valid month
inline constexpr std::int32_t kDateDay = -1847;         // day not valid for the month
inline constexpr std::int32_t kDateHour = -1850;        // hour out of range
inline constexpr std::int32_t kDateMinute = -1851;      // minute out of range
inline constexpr std::int32_t kDateSecond = -1852;      // second out of range
inline constexpr std::int32_t kNullIntoNotNull = -1400;
inline constexpr std::int32_t kValueTooLarge = -12899;
inline constexpr std::int32_t kLockTimeout = -54;
inline constexpr std::int32_t kDeadlock = -60;          // deadlock detected while waiting
inline constexpr std::int32_t kSerialization = -8177;   // cannot serialize access
inline constexpr std::int32_t kCheckViolated = -2290;   // a check constraint other than a length
inline constexpr std::int32_t kSchemaInvalid = -1435;
inline constexpr std::int32_t kDatabaseNotFound = -12154;
inline constexpr std::int32_t kLoginRefused = -1017;
inline constexpr std::int32_t kNotConnected = -3114;
// The session cannot write: the server is a standby in recovery, or makes
// every transaction read-only. Nothing is booked on such a session.
inline constexpr std::int32_t kReadOnlySession = -16000;
// The database user lacks a right the statement needs: PostgreSQL's
// insufficient_privilege (SQLSTATE 42501, "permission denied for table
// ..."); on SQLite a database file or folder the user may not write (the
// engine's "attempt to write a readonly database"). The engine's text names
// what was refused.
inline constexpr std::int32_t kNoPrivilege = -1031;
// The schema's instance lock is held by another session: another service
// works on the schema.
inline constexpr std::int32_t kInstanceLocked = -29997;
// The session is not the connection's own from one transaction to the
// next: a pooler between hands the server session out per transaction
// (SessionKeeping::kPerTransaction). The instance lock is not taken there.
inline constexpr std::int32_t kSessionPooled = -29995;
// Errors no row of the table above names. SQLite reports
// kSqliteOther - (its extended result code); PostgreSQL reports kServerOther
// (the SQLSTATE is kept in the connection's last error text).
inline constexpr std::int32_t kSqliteOther = -30000;
inline constexpr std::int32_t kServerOther = -29999;
// A statement text the adapter cannot translate or run (a programming error).
inline constexpr std::int32_t kBadStatement = -29998;
// A statement of an optimistic unit of work after the unit met a failure it
// cannot undo without savepoints: not sent; the unit is rolled back and its
// work run again in a protected unit (Connection::unit_spoiled).
inline constexpr std::int32_t kUnitSpoiled = -29996;

}  // namespace korrbuch::db::code

#endif  // KORRBUCH_DB_STATUS_CODES_H_
