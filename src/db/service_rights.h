// The rights the service's database user needs, and whether a user holds
// them: on PostgreSQL the privileges of its role (USAGE on the planning
// schema and rzbshare, the table privileges below), on SQLite the access the
// operating system's user has to the database folder and its files. For the
// preflight check (korrbuch --check) and korrbuch-admin upgrade; reads only.
#ifndef KORRBUCH_DB_SERVICE_RIGHTS_H_
#define KORRBUCH_DB_SERVICE_RIGHTS_H_

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korrbuch::db {

// Table rights, as a set of bits.
enum TableRight : unsigned {
  kRightSelect = 1,
  kRightInsert = 2,
  kRightUpdate = 4,  // also what "select ... for update" needs
  kRightDelete = 8,
};

// What the service does to one table: `table` as the DDL spells it, with
// the prefix "RZBSHARE." for the shared schema.
struct TableRights {
  std::string_view table;
  unsigned rights = 0;
};

// Every table the service uses, with the rights its statements need: the
// reference tables it only reads, the tables it books into, korrbuch's own
// tables. A test runs the whole demonstration job as a role holding exactly
// these, so that a statement needing more cannot go unnoticed.
std::span<const TableRights> ServiceTableRights();

// "SELECT, INSERT" for a set of bits, in the order of TableRight.
std::string RightsText(unsigned rights);

// One object the user lacks rights on: `object` names it ("table
// PLAN1.Kbr900Ver", "schema rzbshare", "file /var/lib/korrbuch/db/PLAN1.db"),
// `lacked` the rights ("INSERT, UPDATE", "write"), `mend` the statement or
// command that gives them ("GRANT INSERT, UPDATE ON PLAN1.Kbr900Ver TO
// korrbuch;", "chmod g+rw /var/lib/korrbuch/db/PLAN1.db").
struct LackedRights {
  std::string object;
  std::string lacked;
  std::string mend;
};

struct RightsReport {
  std::string kind;         // "role" (PostgreSQL) or "user" (SQLite, the system's)
  std::string who;          // the role or user looked at
  std::size_t objects = 0;  // how many objects were looked at
  std::vector<LackedRights> lacked;
};

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_SERVICE_RIGHTS_H_
