// The SQLite adapter and the schema: the objects of the catalogue looked
// up, the code of others in a schema, and korrbuch-admin init and upgrade
// (sqlite_engine.h).
#include <sqlite3.h>

#include <cctype>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "db/engine/engine.h"
#include "db/engine/oracle_text.h"
#include "db/engine/schema_texts.h"
#include "db/engine/sqlite/sqlite_engine.h"
#include "db/status_codes.h"
#include "util/identifier.h"
#include "util/net8_text.h"

namespace korrbuch::db::engine {
namespace sqlite {

// An object that is missing gives Ok with *exists false; a status that is not Ok means the lookup
// itself failed. For kTable and kPrimaryKey the name plays no part.
Status SqliteEngine::HasObject(SchemaObject kind, std::string_view table, std::string_view name,
                               bool* exists) {
  *exists = false;
  if (db_ == nullptr) {
    error_ = "not connected";
    return Status(code::kNotConnected);
  }
  // The database the table lives in: the schema file ("main") or the
  // attached shared file.
  std::string schema = "main";
  constexpr std::string_view kShared = "RZBSHARE.";
  // The table must be longer than the prefix, so "RZBSHARE." alone is looked up in main as it
  // stands, while "rzbshare.T1" becomes T1 in RZBSHARE.
  if (table.size() > kShared.size() && EqualsIgnoreCase(table.substr(0, kShared.size()), kShared)) {
    table.remove_prefix(kShared.size());
    std::int64_t attached = 0;
    Status s = Count("select count(*) from pragma_database_list where name=?1 collate nocase",
                     {"RZBSHARE"}, &attached);
    // Without the attached file the answer is Ok and false. Going on would name a database the
    // connection does not have, and the query would fail.
    if (!s.ok() || attached == 0) return s;
    schema = "RZBSHARE";
  }
  const std::string t(table);
  const std::string n(name);
  std::int64_t count = 0;
  Status s;
  switch (kind) {
    case SchemaObject::kTable:
      // A database name cannot be bound as a value, so it is put into the text; it is one of the
      // two constants above, never the caller's input.
      s = Count("select count(*) from \"" + schema +
                    "\".sqlite_master where type='table' and name=?1 collate nocase",
                {t}, &count);
      break;
    case SchemaObject::kColumn:
      s = Count("select count(*) from pragma_table_info(?1, ?2) where name=?3 collate nocase",
                {t, schema, n}, &count);
      break;
    case SchemaObject::kIndex:
      s = Count("select count(*) from \"" + schema +
                    "\".sqlite_master where type='index' and name=?1 collate nocase and "
                    "tbl_name=?2 collate nocase",
                {n, t}, &count);
      break;
    case SchemaObject::kPrimaryKey:
      // pk is 0 for a column outside the key and its position from 1 within it. This also finds an
      // INTEGER PRIMARY KEY, which has no index in sqlite_master.
      s = Count("select count(*) from pragma_table_info(?1, ?2) where pk>0", {t, schema}, &count);
      break;
  }
  *exists = s.ok() && count > 0;
  return s;
}

// SQLite has no functions or operators in a database file; its triggers
// are all someone else's (korrbuch creates none on SQLite).
Status SqliteEngine::ForeignCode(std::vector<std::string>* found) {
  found->clear();
  if (lost_) return NotConnected();
  // Not connected, or no schema chosen, counts as nothing found, not as an error.
  if (db_ == nullptr || schema_.empty()) return Status::Ok();
  static const std::string kSql =
      "select 'trigger ' || name || ' on ' || tbl_name from main.sqlite_master "
      "where type='trigger' order by 1";
  sqlite3_stmt* s = nullptr;
  Status st = PrepareRaw(kSql, kSql, &s);
  if (!st.ok()) return st;
  ResetGuard guard(s);
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    found->emplace_back(text == nullptr ? "" : text);
  }
  // When a step fails, found keeps the rows read so far; only the status tells that the list is
  // incomplete.
  Ran(s, {}, rc == SQLITE_DONE, static_cast<std::int64_t>(found->size()));
  if (rc != SQLITE_DONE) return Fail(db_.get(), rc);
  return Status::Ok();
}

}  // namespace sqlite

using sqlite::IsDirectory;
using sqlite::IsFile;
using sqlite::kSharedFile;
using sqlite::SqliteEngine;

// Works in two transactions, one for each file: the shared file if it is missing, then the
// planning schema. A failure in the second leaves a new shared file in place.
Status CreateSqliteSchema(std::string_view directory, std::string_view schema,
                          bool optional_columns, std::string* error) {
  sqlite::ConfigureLibraryOnce();
  // The name becomes a file name below; by the rule in the message it holds no slash or dot, so
  // the file lies directly in dir.
  if (!util::IsPlainIdentifier(schema)) {
    *error = "SCHEMA must be a plain identifier (a letter, then letters, digits, _, $, #)";
    return Status(code::kSchemaInvalid);
  }
  std::string dir(SqliteDirectory(directory));
  // The upper-case copy serves the comparison only; the file is named in the case the caller gave.
  std::string upper(schema);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "RZBSHARE") {
    *error = "RZBSHARE is the shared schema, not a planning schema";
    return Status(code::kSchemaInvalid);
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !IsDirectory(dir)) {
    *error = "cannot create directory " + util::MaskedNet8(dir);
    return Status(code::kDatabaseNotFound);
  }
  // Each call has an engine of its own, which is gone when the lambda returns: an unfinished
  // transaction is rolled back and the file closed before the callers below remove it. The error
  // text must therefore be fetched inside.
  auto run = [&](const std::string& file, const std::vector<const char*>& ddls) -> Status {
    Options options;
    SqliteEngine e(dir, options);
    Status s = e.OpenMain(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    // IMMEDIATE takes the write lock at once, so a competing writer shows here and not halfway
    // through the DDL.
    if (s.ok()) s = e.Exec("BEGIN IMMEDIATE");
    for (const char* ddl : ddls) {
      for (const std::string& stmt : SplitDdl(ddl)) {
        // Leaves the inner loop only; the remaining texts are still split, but s stays failed, so
        // none of their statements run and COMMIT is skipped.
        if (!s.ok()) break;
        s = e.Exec(stmt);
      }
    }
    if (s.ok()) s = e.Exec("COMMIT");
    if (!s.ok()) *error = file + ": " + e.last_error();
    return s;
  };
  std::string shared = dir + "/" + kSharedFile;
  if (!IsFile(shared)) {
    Status s = run(shared, {k_sqlite_shared_sql});
    if (!s.ok()) {
      // A file left behind would pass the IsFile test of the next run and be taken for a finished
      // shared schema.
      std::filesystem::remove(shared, ec);
      return s;
    }
  }
  std::string file = dir + "/" + std::string(schema) + ".db";
  // Must be asked before run, which creates the file: after a failure only a file made by this
  // call may be deleted, never a schema that was there before.
  const bool existed = IsFile(file);
  std::vector<const char*> ddls{k_sqlite_planning_sql, k_sqlite_additions_sql};
  if (optional_columns) ddls.push_back(k_sqlite_optional_sql);
  Status s = run(file, ddls);
  if (!s.ok() && !existed) {
    std::filesystem::remove(file, ec);
    std::filesystem::remove(file + "-wal", ec);
    std::filesystem::remove(file + "-shm", ec);
  }
  return s;
}

// Adds what the schema lacks, in one transaction, so it gains all the missing objects or none. A
// second run finds them present and adds nothing.
Status UpgradeSqliteSchema(std::string_view directory, std::string_view schema,
                           std::vector<std::string>* added, std::string* error) {
  added->clear();
  if (!util::IsPlainIdentifier(schema)) {
    *error = "SCHEMA must be a plain identifier (a letter, then letters, digits, _, $, #)";
    return Status(code::kSchemaInvalid);
  }
  const std::string dir(SqliteDirectory(directory));
  if (dir.empty() || !IsDirectory(dir)) {
    *error = "no database directory " + util::MaskedNet8(dir);
    return Status(code::kDatabaseNotFound);
  }
  const std::string file = dir + "/" + std::string(schema) + ".db";
  if (!IsFile(file)) {
    *error = "schema " + std::string(schema) + " does not exist in " + util::MaskedNet8(dir);
    return Status(code::kSchemaInvalid);
  }
  SqliteEngine e(dir, Options{});
  // Without SQLITE_OPEN_CREATE a file that vanishes after the check above is an error, not a new
  // empty database.
  Status s = e.OpenMain(file, SQLITE_OPEN_READWRITE);
  if (s.ok()) s = e.Exec("BEGIN IMMEDIATE");
  const std::vector<UpgradeStep> steps =
      UpgradeSteps(k_sqlite_planning_sql, k_sqlite_additions_sql, error);
  if (steps.empty()) return Status(code::kBadStatement);
  // Kept apart from *added, which is filled after the COMMIT only, so a failed upgrade reports no
  // objects.
  std::vector<std::string> created;
  // Whether the schema holds an object of the name (any kind).
  auto there = [&e](const std::string& name, bool* found) {
    Rows rows;
    const Param params[] = {Param(name)};
    Status st = e.Run("select count(*)  from sqlite_master where lower(name)=lower(:b0)", params,
                      1, &rows, nullptr);
    *found = st.ok() && !rows.empty() && !rows.front().empty() && rows.front().front().i > 0;
    return st;
  };
  for (const UpgradeStep& step : steps) {
    if (!s.ok()) break;
    bool found = false;
    s = there(step.name, &found);
    // A failed lookup also leaves found false; without this test it would pass for a missing
    // object.
    if (!s.ok()) break;
    if (found) continue;
    // A step that names a table is passed over without error when that table is absent. A table
    // created by an earlier step counts, since the connection sees its own uncommitted changes;
    // the order of the steps matters.
    if (!step.table.empty()) {
      s = there(step.table, &found);
      if (!s.ok()) break;
      if (!found) continue;
    }
    s = e.Exec(step.ddl);
    if (s.ok()) created.push_back(step.name);
  }
  // A failure leaves the transaction open; closing the engine rolls it back.
  if (s.ok()) s = e.Exec("COMMIT");
  if (!s.ok()) {
    *error = file + ": " + e.last_error();
    return s;
  }
  *added = std::move(created);
  return s;
}

}  // namespace korrbuch::db::engine
