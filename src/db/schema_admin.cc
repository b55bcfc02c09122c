/*
 * Picks the engine for creating or upgrading a planning schema: a net service name that
 * IsPostgresName accepts goes to the PostgreSQL functions, any other to the SQLite ones. The
 * engine's status is returned unchanged.
 */
#include "db/schema_admin.h"

#include "db/engine/engine.h"

namespace korrbuch::db {

Status CreateSchema(std::string_view net8, std::string_view login, std::string_view password,
                    std::string_view schema, bool optional_columns, std::string* error) {
  if (engine::IsPostgresName(net8)) {
    return engine::CreatePostgresSchema(net8, login, password, schema, optional_columns, error);
  }
  // login and password are not used on this path; SQLite gets only the directory derived from
  // net8.
  return engine::CreateSqliteSchema(engine::SqliteDirectory(net8), schema, optional_columns, error);
}

Status UpgradeSchema(std::string_view net8, std::string_view login, std::string_view password,
                     std::string_view schema, std::vector<std::string>* added,
                     std::string* error) {
  if (engine::IsPostgresName(net8)) {
    return engine::UpgradePostgresSchema(net8, login, password, schema, added, error);
  }
  return engine::UpgradeSqliteSchema(engine::SqliteDirectory(net8), schema, added, error);
}

}  // namespace korrbuch::db
