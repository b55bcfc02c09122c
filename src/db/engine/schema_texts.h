// The DDL of schema/ as compiled-in texts (generated at build time).
// Each text is a sequence of statements, each ending in ";" at the end of a
// line; no statement contains ";" at the end of a line elsewhere, except
// inside a body quoted by "$$" (a function's).
#ifndef KORRBUCH_DB_ENGINE_SCHEMA_TEXTS_H_
#define KORRBUCH_DB_ENGINE_SCHEMA_TEXTS_H_

namespace korrbuch::db::engine {

// Shared schema: the base calendar.
extern const char* const k_sqlite_shared_sql;
extern const char* const k_postgres_shared_sql;
// Planning schema, every table in its older shape (no optional columns).
extern const char* const k_sqlite_planning_sql;
extern const char* const k_postgres_planning_sql;
// The optional columns that give the current table shapes.
extern const char* const k_sqlite_optional_sql;
extern const char* const k_postgres_optional_sql;
// korrbuch's own tables and indexes in a planning schema (on PostgreSQL
// also the wake-up's function and trigger); every statement creates one
// object (DdlObjectName), so that an upgrade adds to a schema created before
// them what it lacks.
extern const char* const k_sqlite_additions_sql;
extern const char* const k_postgres_additions_sql;

}  // namespace korrbuch::db::engine

#endif  // KORRBUCH_DB_ENGINE_SCHEMA_TEXTS_H_
