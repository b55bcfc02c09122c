// Creating and upgrading the schemas of a database, for the operator's tool
// and the tests.
#ifndef KORRBUCH_DB_SCHEMA_ADMIN_H_
#define KORRBUCH_DB_SCHEMA_ADMIN_H_

#include <string>
#include <string_view>
#include <vector>

#include "db/status.h"

namespace korrbuch::db {

// Creates the shared schema (when missing) and the planning schema `schema`
// with every table and index, korrbuch's own included, on the engine the
// net service name selects. `optional_columns` false gives the older table
// shapes. An existing table is an error; a failure leaves no half-built
// schema. *error receives a message for the operator.
Status CreateSchema(std::string_view net8, std::string_view login, std::string_view password,
                    std::string_view schema, bool optional_columns, std::string* error);

// Adds to an existing planning schema whatever of korrbuch's own tables and
// indexes it lacks (schemas created before them), and changes nothing else;
// running it again adds nothing. *added receives the names of the objects
// created. -1435 when the schema does not exist.
Status UpgradeSchema(std::string_view net8, std::string_view login, std::string_view password,
                     std::string_view schema, std::vector<std::string>* added,
                     std::string* error);

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_SCHEMA_ADMIN_H_
