/*
 * Derives the list of expected tables, indexes, primary keys and optional columns from DDL text
 * and compares it with a live database. Each DDL text is split into statements, each statement
 * into words, and the words' positions decide which object it declares. The check looks up tables
 * first, because the index and column steps depend on which tables were found missing. It ends by
 * deriving the table shape from the optional columns.
 */
#include "db/schema_check.h"

#include <cctype>

#include "db/engine/engine.h"
#include "db/engine/oracle_text.h"
#include "db/engine/schema_texts.h"

namespace korrbuch::db {
namespace {

// The words of a statement: runs of letters, digits, '_', '$', '#'; every
// other character separates them ("(" and "," included).
std::vector<std::string_view> Words(std::string_view text) {
  // The views point into the caller's text, so they hold only as long as it does; ParseInto copies
  // what it keeps.
  std::vector<std::string_view> words;
  auto word_char = [](char c) {
    // The cast is needed because isalnum is undefined for negative char values, which bytes above
    // 127 can be.
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' || c == '#';
  };
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !word_char(text[i])) ++i;
    std::size_t j = i;
    while (j < text.size() && word_char(text[j])) ++j;
    if (j > i) words.push_back(text.substr(i, j - i));
    i = j;
  }
  return words;
}

// An index past the end gives false, so callers can test positions of short statements without
// checking the size first.
bool Is(const std::vector<std::string_view>& w, std::size_t i, std::string_view word) {
  return i < w.size() && engine::EqualsIgnoreCase(w[i], word);
}

void ParseInto(std::string_view ddl, std::string_view prefix, SchemaObjects* out) {
  for (const std::string& statement : engine::SplitDdl(ddl)) {
    const std::vector<std::string_view> w = Words(statement);
    if (Is(w, 0, "CREATE") && Is(w, 1, "TABLE") && w.size() > 2) {
      // The name is taken by position, as the third word. A dot separates words, so the DDL has to
      // give a bare table name; the schema comes from prefix.
      SchemaObjects::Table table{std::string(prefix) + std::string(w[2]), false};
      for (std::size_t i = 3; i + 1 < w.size(); ++i) {
        // The two words may stand anywhere after the name, so a key declared on a column counts as
        // well as a separate key clause.
        if (Is(w, i, "PRIMARY") && Is(w, i + 1, "KEY")) table.primary_key = true;
      }
      out->tables.push_back(table);
      continue;
    }
    // i is the position of INDEX. For "CREATE UNIQUE INDEX X1 ON T1 (A)" it is 2, so the name is
    // word 3, ON word 4 and the table word 5; without UNIQUE each is one lower.
    std::size_t i = Is(w, 0, "CREATE") && Is(w, 1, "UNIQUE") ? 2 : 1;
    if (Is(w, 0, "CREATE") && Is(w, i, "INDEX") && Is(w, i + 2, "ON") && w.size() > i + 3) {
      out->indexes.push_back(
          {std::string(w[i + 1]), std::string(prefix) + std::string(w[i + 3])});
      continue;
    }
    if (Is(w, 0, "ALTER") && Is(w, 1, "TABLE") && Is(w, 3, "ADD") && Is(w, 4, "COLUMN") &&
        w.size() > 5) {
      out->optional_columns.push_back({std::string(prefix) + std::string(w[2]), std::string(w[5])});
    }
  }
}

}  // namespace

SchemaObjects ParseSchemaDdl(std::string_view shared, std::string_view planning,
                             std::string_view optional) {
  SchemaObjects out;
  ParseInto(shared, "RZBSHARE.", &out);
  ParseInto(planning, "", &out);
  ParseInto(optional, "", &out);
  return out;
}

const SchemaObjects& ServiceSchemaObjects() {
  // Parsed once, on the first call; the reference stays valid until the program ends.
  static const SchemaObjects objects = ParseSchemaDdl(
      engine::k_sqlite_shared_sql, engine::k_sqlite_planning_sql, engine::k_sqlite_optional_sql);
  return objects;
}

Status CheckSchema(Connection& db, SchemaReport* report) {
  *report = SchemaReport();
  const SchemaObjects& expected = ServiceSchemaObjects();
  report->tables = expected.tables.size();
  report->indexes = expected.indexes.size();
  std::vector<std::string> missing;
  for (const SchemaObjects::Table& t : expected.tables) {
    // Counted before the lookup, so the total is what is expected, including keys of tables that
    // turn out to be missing.
    if (t.primary_key) ++report->primary_keys;
    bool there = false;
    Status s = db.HasObject(SchemaObject::kTable, t.name, "", &there);
    if (!s.ok()) return s;
    if (!there) {
      report->missing_tables.push_back(t.name);
      continue;
    }
    if (t.primary_key) {
      s = db.HasObject(SchemaObject::kPrimaryKey, t.name, "", &there);
      if (!s.ok()) return s;
      if (!there) report->missing_primary_keys.push_back(t.name);
    }
  }
  // Ignores case, since an index or ALTER statement may spell a table differently from its CREATE
  // TABLE. Valid only once the loop above has filled missing_tables.
  auto table_missing = [&](const std::string& table) {
    for (const std::string& m : report->missing_tables) {
      if (engine::EqualsIgnoreCase(m, table)) return true;
    }
    return false;
  };
  for (const SchemaObjects::Index& index : expected.indexes) {
    if (table_missing(index.table)) continue;
    bool there = false;
    Status s = db.HasObject(SchemaObject::kIndex, index.table, index.name, &there);
    if (!s.ok()) return s;
    if (!there) report->missing_indexes.push_back(index);
  }
  for (const SchemaObjects::Column& column : expected.optional_columns) {
    bool there = false;
    // A column of a missing table is listed as missing without a lookup, so a missing table can
    // also move the shape away from kCurrent.
    if (!table_missing(column.table)) {
      Status s = db.HasObject(SchemaObject::kColumn, column.table, column.name, &there);
      if (!s.ok()) return s;
    }
    (there ? report->optional_present : report->optional_missing)
        .push_back(column.table + "." + column.name);
  }
  // Missing is tested first, so with no optional columns at all the shape is kCurrent. Three
  // present and one missing gives kMixed.
  report->shape = report->optional_missing.empty()   ? TableShape::kCurrent
                  : report->optional_present.empty() ? TableShape::kOlder
                                                     : TableShape::kMixed;
  return Status::Ok();
}

}  // namespace korrbuch::db
