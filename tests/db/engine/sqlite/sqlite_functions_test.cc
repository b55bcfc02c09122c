// The SQL functions the SQLite adapter adds: TO_DATE reads a date text the
// same whether it is bound (with its length, no terminating zero), a
// literal, a column's value or a whole number, in a database kept in UTF-8
// and in one kept in UTF-16.
#include "db/engine/sqlite/sqlite_functions.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <memory>
#include <string>

#include "support/sqlite_handles.h"

namespace korrbuch::db::engine {
namespace {

using DbHandle = korrbuch::testing::SqliteDb;
using StmtHandle = korrbuch::testing::SqliteStmt;

DbHandle OpenMemory(const std::string& encoding) {
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  DbHandle db(raw);
  const std::string setup = "PRAGMA encoding='" + encoding +
                            "'; CREATE TABLE t (d TEXT, s TEXT, n INTEGER);"
                            "INSERT INTO t VALUES ('20261215', '20261215063000', 20261215);";
  EXPECT_EQ(sqlite3_exec(db.get(), setup.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(RegisterSqliteFunctions(db.get()), SQLITE_OK);
  return db;
}

TEST(SqliteFunctionsTest, ToDateReadsBoundLiteralColumnAndNumberAlike) {
  const double day = static_cast<double>(JulianMs({2026, 12, 15, 0, 0, 0})) / 86400000.0;
  const double stamp = static_cast<double>(JulianMs({2026, 12, 15, 6, 30, 0})) / 86400000.0;
  for (const char* encoding : {"UTF-8", "UTF-16le", "UTF-16be"}) {
    DbHandle db = OpenMemory(encoding);
    ASSERT_NE(db, nullptr);
    sqlite3_stmt* raw = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db.get(),
                                 "SELECT TO_DATE(?1,'yyyymmdd'), TO_DATE('20261215','yyyymmdd'), "
                                 "TO_DATE(d,'yyyymmdd'), TO_DATE(n,'yyyymmdd'), "
                                 "TO_DATE(s,'yyyymmddHH24MISS'), TO_DATE(?2,'yyyymmddHH24MISS') FROM t",
                                 -1, &raw, nullptr),
              SQLITE_OK)
        << encoding;
    StmtHandle st(raw);
    // Bound with their lengths from a longer buffer: the bytes after them
    // are not part of the value.
    const std::string buffer = "20261215063000xyz";
    ASSERT_EQ(sqlite3_bind_text(st.get(), 1, buffer.data(), 8, SQLITE_STATIC), SQLITE_OK);
    ASSERT_EQ(sqlite3_bind_text(st.get(), 2, buffer.data(), 14, SQLITE_STATIC), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st.get()), SQLITE_ROW) << encoding << ": " << sqlite3_errmsg(db.get());
    for (int c = 0; c < 4; ++c) {
      EXPECT_DOUBLE_EQ(sqlite3_column_double(st.get(), c), day) << encoding << " " << c;
    }
    EXPECT_DOUBLE_EQ(sqlite3_column_double(st.get(), 4), stamp) << encoding;
    EXPECT_DOUBLE_EQ(sqlite3_column_double(st.get(), 5), stamp) << encoding;
  }
}

TEST(SqliteFunctionsTest, ToDateOfATextThatIsNoDateFails) {
  for (const char* encoding : {"UTF-8", "UTF-16le"}) {
    DbHandle db = OpenMemory(encoding);
    ASSERT_NE(db, nullptr);
    for (const char* text : {"2026x215", "20261332", "x", "202612150"}) {
      sqlite3_stmt* raw = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(db.get(), "SELECT TO_DATE(?1,'yyyymmdd')", -1, &raw, nullptr),
                SQLITE_OK);
      StmtHandle st(raw);
      const std::string value = text;
      ASSERT_EQ(sqlite3_bind_text(st.get(), 1, value.data(), static_cast<int>(value.size()),
                                  SQLITE_STATIC),
                SQLITE_OK);
      EXPECT_EQ(sqlite3_step(st.get()), SQLITE_ERROR) << encoding << " " << text;
      EXPECT_EQ(std::string(sqlite3_errmsg(db.get())).rfind("ORA-", 0), 0u)
          << encoding << " " << text << ": " << sqlite3_errmsg(db.get());
    }
  }
}

}  // namespace
}  // namespace korrbuch::db::engine
