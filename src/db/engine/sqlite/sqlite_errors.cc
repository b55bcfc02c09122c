/*
 * Sorts a failed SQLite call in two independent ways: which status the caller gets, and whether
 * the session is over. Neither function keeps state. Both take the extended code, whose low byte
 * is the primary code, and SqliteEngine::Fail passes the same one to each.
 */
#include "db/engine/sqlite/sqlite_errors.h"

#include <sqlite3.h>

#include <cctype>
#include <string_view>

#include "db/status_codes.h"

namespace korrbuch::db::engine {

Status MapSqliteError(int extended_code, std::string_view message) {
  const int primary = extended_code & 0xff;
  switch (extended_code) {
    case SQLITE_CONSTRAINT_PRIMARYKEY:
    case SQLITE_CONSTRAINT_UNIQUE:
      return Status(code::kUniqueViolated);
    case SQLITE_CONSTRAINT_NOTNULL:
      return Status(code::kNullIntoNotNull);
    case SQLITE_CONSTRAINT_CHECK:
      // Length limits are checks named len_<column>; the others (an empty
      // text refused by nonempty_<column>) are check violations.
      if (message.find("len_") != std::string_view::npos) return Status(code::kValueTooLarge);
      return Status(code::kCheckViolated);
    default:
      break;
  }
  if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return Status(code::kLockTimeout);
  // A file or folder the user may not write (a moved file is a lost
  // connection instead).
  if ((primary == SQLITE_READONLY && extended_code != SQLITE_READONLY_DBMOVED) ||
      primary == SQLITE_PERM) {
    return Status(code::kNoPrivilege);
  }
  if (primary == SQLITE_ERROR) {
    if (message.rfind("ORA-", 0) == 0) {
      // The digits end at the first other character: "ORA-01821: ..." gives 1821, hence status
      // -1821. Since the bound is tested before each step, n stays below 1000000 and cannot
      // overflow.
      int n = 0;
      std::size_t i = 4;
      while (i < message.size() && std::isdigit(static_cast<unsigned char>(message[i])) != 0 &&
             n < 100000) {
        n = n * 10 + (message[i] - '0');
        ++i;
      }
      if (n > 0) return Status(-n);
    }
    // SQLite reports these under the plain SQLITE_ERROR, so only the message wording tells them
    // apart.
    if (message.find("no such column") != std::string_view::npos ||
        message.find("has no column named") != std::string_view::npos)
      return Status(code::kUnknownColumn);
    if (message.find("no such table") != std::string_view::npos ||
        message.find("unknown database") != std::string_view::npos)
      return Status(code::kUnknownTable);
  }
  // Subtracting the extended code keeps unmapped failures distinct, a moved database file among
  // them.
  return Status(code::kSqliteOther - extended_code);
}

bool IsSqliteConnectionLoss(int extended_code) {
  const int primary = extended_code & 0xff;
  return primary == SQLITE_IOERR || primary == SQLITE_CANTOPEN || primary == SQLITE_NOTADB ||
         extended_code == SQLITE_READONLY_DBMOVED;
}

}  // namespace korrbuch::db::engine
