// Owning handles of SQLite's own objects, for the tests of the SQLite
// adapter's pieces that talk to SQLite directly.
#ifndef KORRBUCH_TESTS_SUPPORT_SQLITE_HANDLES_H_
#define KORRBUCH_TESTS_SUPPORT_SQLITE_HANDLES_H_

#include <sqlite3.h>

#include <memory>

namespace korrbuch::testing {

struct CloseSqliteDb {
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
struct FinalizeSqliteStmt {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using SqliteDb = std::unique_ptr<sqlite3, CloseSqliteDb>;
using SqliteStmt = std::unique_ptr<sqlite3_stmt, FinalizeSqliteStmt>;

}  // namespace korrbuch::testing

#endif  // KORRBUCH_TESTS_SUPPORT_SQLITE_HANDLES_H_
