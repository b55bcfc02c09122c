// The PostgreSQL adapter (not built yet).
#include "db/engine/engine.h"
#include "db/status_codes.h"

namespace korrbuch::db::engine {

Status OpenPostgres(std::string_view, std::string_view, std::string_view, const Options&,
                    std::unique_ptr<Engine>* engine, std::string* error) {
  engine->reset();
  *error = "the PostgreSQL engine is not available";
  return Status(code::kDatabaseNotFound);
}

Status CreatePostgresSchema(std::string_view, std::string_view, std::string_view,
                            std::string_view, bool, std::string* error) {
  *error = "the PostgreSQL engine is not available";
  return Status(code::kDatabaseNotFound);
}

}  // namespace korrbuch::db::engine
