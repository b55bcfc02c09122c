// The SQLite adapter's statements: a layer text translated and prepared
// once, kept for the life of the connection, bound, run and read
// (sqlite_engine.h).
#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/engine/oracle_text.h"
#include "db/engine/sqlite/sqlite_engine.h"
#include "db/engine/sqlite/sqlite_functions.h"
#include "db/status_codes.h"

namespace korrbuch::db::engine::sqlite {
namespace {

// Reads column i of the current row into v, reusing what v holds (its
// text's buffer), so that a row buffer read again allocates nothing.
void ReadColumn(sqlite3_stmt* s, int i, Value* v) {
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
      v->type = Value::Type::kInt;
      v->i = sqlite3_column_int64(s, i);
      v->s.clear();
      return;
    case SQLITE_FLOAT:
      v->type = Value::Type::kReal;
      v->d = sqlite3_column_double(s, i);
      v->s.clear();
      return;
    case SQLITE_NULL:
      v->type = Value::Type::kNull;
      v->s.clear();
      return;
    case SQLITE_BLOB: {
      // Bytes a writer stored as such (a byte string): read as they stand,
      // and told apart from a text, so that they can be bound again as
      // bytes (Param::Exact).
      const void* b = sqlite3_column_blob(s, i);
      const int n = sqlite3_column_bytes(s, i);
      v->type = Value::Type::kBlob;
      if (b == nullptr) {
        v->s.clear();
      } else {
        v->s.assign(static_cast<const char*>(b), static_cast<std::size_t>(n));
      }
      return;
    }
    default: {
      const unsigned char* t = sqlite3_column_text(s, i);
      const int n = sqlite3_column_bytes(s, i);
      v->type = Value::Type::kText;
      if (t == nullptr) {
        v->s.clear();
      } else {
        v->s.assign(reinterpret_cast<const char*>(t), static_cast<std::size_t>(n));
      }
      return;
    }
  }
}

}  // namespace

void SqliteEngine::PrepareAhead(std::span<const AheadStatement> statements) {
  if (db_ == nullptr || lost_) return;
  const std::string error = error_;
  for (const AheadStatement& a : statements) {
    sqlite3_stmt* s = nullptr;
    Prepare(a.text, &s).Ignore();  // not now: at its first run
  }
  error_ = error;
}

Status SqliteEngine::Run(std::string_view text, std::span<const Param> params, std::size_t max_rows,
                         Rows* rows, std::int64_t* changed) {
  if (db_ == nullptr) {
    if (rows != nullptr) rows->clear();
    error_ = "not connected";
    return Status(code::kNotConnected);
  }
  if (lost_) {
    if (rows != nullptr) rows->clear();
    return NotConnected();
  }
  if (sqlite3_get_autocommit(db_.get()) != 0) {
    Status present = CheckPresent();
    if (!present.ok()) {
      if (rows != nullptr) rows->clear();
      return present;
    }
  }
  sqlite3_stmt* s = recent_.Find(text);
  if (s == nullptr) {
    Status st = Prepare(text, &s);
    if (!st.ok()) {
      if (rows != nullptr) rows->clear();
      return st;
    }
  }
  if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(s)) {
    if (rows != nullptr) rows->clear();
    error_ = "statement takes " + std::to_string(sqlite3_bind_parameter_count(s)) +
             " values, " + std::to_string(params.size()) + " bound";
    return Status(code::kBadStatement);
  }
  ResetGuard guard(s);
  int i = 1;
  for (const Param& p : params) {
    int rc = SQLITE_OK;
    switch (p.kind()) {
      case Param::Kind::kInt: rc = sqlite3_bind_int(s, i, p.int_value()); break;
      case Param::Kind::kReal: rc = sqlite3_bind_double(s, i, p.real_value()); break;
      case Param::Kind::kText:
        if (p.is_null()) {
          rc = sqlite3_bind_null(s, i);
          break;
        }
        if (p.blob()) {
          // No bytes at all are still a BLOB (a null pointer would bind NULL).
          rc = p.text().empty() ? sqlite3_bind_zeroblob(s, i, 0)
                                : sqlite3_bind_blob(s, i, p.text().data(),
                                                    static_cast<int>(p.text().size()),
                                                    SQLITE_STATIC);
          break;
        }
        rc = sqlite3_bind_text(s, i, p.text().empty() ? "" : p.text().data(),
                               static_cast<int>(p.text().size()), SQLITE_STATIC);
        break;
    }
    if (rc != SQLITE_OK) {
      if (rows != nullptr) rows->clear();
      return Fail(db_.get(), rc);
    }
    ++i;
  }
  // The rows go into what *rows holds already, row by row and value by
  // value, so that a buffer the caller reads into again and again
  // allocates nothing once it has held rows of this size.
  const int columns = sqlite3_column_count(s);
  std::size_t filled = 0;
  std::int64_t delivered = 0;
  for (;;) {
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
      ++delivered;
      if (rows == nullptr) continue;
      if (filled >= max_rows) break;
      if (filled == rows->size()) rows->emplace_back();
      Row& row = (*rows)[filled++];
      row.resize(static_cast<std::size_t>(columns));
      for (int c = 0; c < columns; ++c) ReadColumn(s, c, &row[static_cast<std::size_t>(c)]);
      continue;
    }
    if (rc == SQLITE_DONE) break;
    if (rows != nullptr) rows->clear();
    Ran(s, params, false, 0);
    return Fail(db_.get(), rc);
  }
  if (rows != nullptr) rows->resize(filled);
  Ran(s, params, true, columns > 0 ? delivered : sqlite3_changes64(db_.get()));
  if (changed != nullptr) *changed = sqlite3_changes64(db_.get());
  return Status::Ok();
}

// Runs a statement of the adapter's own (no translation, no rows).
Status SqliteEngine::Exec(const std::string& sql) {
  if (db_ == nullptr) {
    error_ = "not connected";
    return Status(code::kNotConnected);
  }
  if (lost_) return NotConnected();
  sqlite3_stmt* s = nullptr;
  Status st = PrepareRaw(sql, sql, &s);
  if (!st.ok()) return st;
  ResetGuard guard(s);
  int rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
  }
  Ran(s, {}, rc == SQLITE_DONE, 0);
  if (rc != SQLITE_DONE) return Fail(db_.get(), rc);
  return Status::Ok();
}

// Counts a statement that ran and shows it to the observer, if any.
void SqliteEngine::Ran(sqlite3_stmt* s, std::span<const Param> params, bool ok, std::int64_t rows) {
  ++stats_.executed;
  if (observer_ != nullptr) observer_->Ran(sqlite3_sql(s), params, ok, ok ? rows : 0);
}

// A count of the adapter's own (no translation), with text parameters.
Status SqliteEngine::Count(const std::string& sql, std::initializer_list<std::string> params,
                           std::int64_t* count) {
  *count = 0;
  sqlite3_stmt* s = nullptr;
  Status st = PrepareRaw(sql, sql, &s);
  if (!st.ok()) return st;
  ResetGuard guard(s);
  int i = 1;
  for (const std::string& p : params) {
    int rc = sqlite3_bind_text(s, i++, p.data(), static_cast<int>(p.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK) return Fail(db_.get(), rc);
  }
  int rc = sqlite3_step(s);
  if (rc == SQLITE_ROW) {
    *count = sqlite3_column_int64(s, 0);
    rc = sqlite3_step(s);
  }
  if (observer_ != nullptr) {
    std::vector<Param> values(params.begin(), params.end());
    Ran(s, values, rc == SQLITE_DONE, rc == SQLITE_DONE ? 1 : 0);
  } else {
    ++stats_.executed;
  }
  if (rc != SQLITE_DONE) return Fail(db_.get(), rc);
  return Status::Ok();
}

Status SqliteEngine::Prepare(std::string_view text, sqlite3_stmt** out) {
  auto it = statements_.find(text);
  if (it != statements_.end()) {
    *out = it->second.get();
    recent_.Remember(text, &it->first, *out);
    return Status::Ok();
  }
  Dialect dialect;
  dialect.sysdate = kSqliteSysdate;
  dialect.nvl = "NVL";
  Translation t = TranslateOracleText(text, dialect);
  if (!t.ok) {
    error_ = "statement cannot be translated: " + std::string(text);
    return Status(code::kBadStatement);
  }
  Status s = PrepareRaw(std::string(text), t.text, out);
  if (s.ok()) {
    it = statements_.find(text);
    if (it != statements_.end()) recent_.Remember(text, &it->first, *out);
  }
  return s;
}

Status SqliteEngine::PrepareRaw(const std::string& key, const std::string& sql,
                                sqlite3_stmt** out) {
  auto it = statements_.find(key);
  if (it != statements_.end()) {
    *out = it->second.get();
    return Status::Ok();
  }
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v3(db_.get(), sql.c_str(), static_cast<int>(sql.size()),
                              SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
  StmtHandle stmt(raw);
  if (rc != SQLITE_OK) return Fail(db_.get(), rc);
  if (stmt == nullptr) {
    error_ = "empty statement";
    return Status(code::kBadStatement);
  }
  ++stats_.prepared;
  *out = stmt.get();
  statements_.emplace(key, std::move(stmt));
  return Status::Ok();
}

}  // namespace korrbuch::db::engine::sqlite
