// The kinds of object the catalogue of a schema can be asked about
// (Connection::HasObject), the same on every engine.
#ifndef KORRBUCH_DB_SCHEMA_OBJECT_H_
#define KORRBUCH_DB_SCHEMA_OBJECT_H_

namespace korrbuch::db {

enum class SchemaObject {
  kTable,       // the table itself
  kColumn,      // a column of the table
  kIndex,       // an index of that name on the table
  kPrimaryKey,  // the table has a primary key
};

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_SCHEMA_OBJECT_H_
