// What the service needs in a database, and whether a database has it: the
// tables, indexes and primary keys of the DDL in schema/ (compiled in), and
// the optional columns that tell the two table shapes apart. For the
// preflight check; reads the catalogue only and changes nothing.
#ifndef KORRBUCH_DB_SCHEMA_CHECK_H_
#define KORRBUCH_DB_SCHEMA_CHECK_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/status.h"

namespace korrbuch::db {

// The objects of the DDL. Tables of the shared schema carry the prefix
// "RZBSHARE."; names are spelt as the DDL spells them.
struct SchemaObjects {
  struct Table {
    std::string name;
    bool primary_key = false;
    friend bool operator==(const Table&, const Table&) = default;
  };
  struct Index {
    std::string name;
    std::string table;
    friend bool operator==(const Index&, const Index&) = default;
  };
  struct Column {
    std::string table;
    std::string name;
    friend bool operator==(const Column&, const Column&) = default;
  };
  std::vector<Table> tables;
  std::vector<Index> indexes;
  std::vector<Column> optional_columns;  // present only in the current table shapes
  friend bool operator==(const SchemaObjects&, const SchemaObjects&) = default;
};

// Reads the objects out of DDL texts of one engine (shared schema, planning
// schema, optional columns): CREATE TABLE (with PRIMARY KEY inside it),
// CREATE [UNIQUE] INDEX ... ON ..., ALTER TABLE ... ADD COLUMN ....
SchemaObjects ParseSchemaDdl(std::string_view shared, std::string_view planning,
                             std::string_view optional);

// The objects the service uses, from the compiled-in DDL (the same on every
// engine; a test holds the engines' DDL to that).
const SchemaObjects& ServiceSchemaObjects();

enum class TableShape {
  kCurrent,  // every optional column is there
  kOlder,    // none is
  kMixed,    // some are (the service copes: each statement falls back on its own)
};

struct SchemaReport {
  std::size_t tables = 0;        // how many the service uses
  std::size_t indexes = 0;
  std::size_t primary_keys = 0;
  // What is missing. Indexes and primary keys of a missing table are not
  // listed again.
  std::vector<std::string> missing_tables;
  std::vector<SchemaObjects::Index> missing_indexes;
  std::vector<std::string> missing_primary_keys;  // the tables without theirs
  // The optional columns as "Table.Column".
  std::vector<std::string> optional_present;
  std::vector<std::string> optional_missing;
  TableShape shape = TableShape::kCurrent;

  bool complete() const {
    return missing_tables.empty() && missing_indexes.empty() && missing_primary_keys.empty();
  }
};

// Looks every object of ServiceSchemaObjects() up in the catalogue of the
// connection's schema (and the shared schema). Returns the first failed
// lookup's status (the report is then incomplete), else 0.
Status CheckSchema(Connection& db, SchemaReport* report);

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_SCHEMA_CHECK_H_
