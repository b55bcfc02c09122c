// Creating the schemas of a database, for the operator's tool and the tests.
#ifndef KORRBUCH_DB_SCHEMA_ADMIN_H_
#define KORRBUCH_DB_SCHEMA_ADMIN_H_

#include <string>
#include <string_view>

#include "db/status.h"

namespace korrbuch::db {

// Creates the shared schema (when missing) and the planning schema `schema`
// with every table and index, on the engine the net service name selects.
// `optional_columns` false gives the older table shapes. An existing table
// is an error; a failure leaves no half-built schema. *error receives a
// message for the operator.
Status CreateSchema(std::string_view net8, std::string_view login, std::string_view password,
                    std::string_view schema, bool optional_columns, std::string* error);

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_SCHEMA_ADMIN_H_
