// The PostgreSQL adapter and the rights of the service's role: CONNECT on
// the database, USAGE on the planning schema and rzbshare, the table
// privileges the service's statements need (postgres_engine.h). Looked up
// with the has_*_privilege functions, which count what the role has by
// membership of other roles and through PUBLIC as well.
#include <cctype>
#include <string>

#include "db/engine/postgres/postgres_engine.h"
#include "db/engine/postgres/postgres_internal.h"
#include "db/status_codes.h"

namespace korrbuch::db::engine {
namespace pg {
namespace {

// A role as GRANT takes it: plain when folding would not change it.
std::string RoleWord(const std::string& role) {
  // "app_ro" stays as it is, while "App" and "1app" are quoted: unquoted, the first would fold to
  // another name and the second is no identifier.
  bool plain = !role.empty() && (std::islower(static_cast<unsigned char>(role[0])) != 0 ||
                                 role[0] == '_');
  for (char c : role) {
    plain = plain && (std::islower(static_cast<unsigned char>(c)) != 0 ||
                      std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$');
  }
  return plain ? role : QuoteIdent(role);
}

}  // namespace

// Goes from the database to the schemas to the tables, one query for each object. A missing right
// is not a failure: it becomes an entry in report->lacked with the object, the right and the GRANT
// that would give it, and the status stays Ok. A failed query ends the check at once, leaving the
// report with what was found up to then.
Status PostgresEngine::CheckRights(std::string_view who, std::span<const TableRights> needed,
                                   RightsReport* report) {
  *report = RightsReport();
  if (Lost()) return NotConnected();
  Rows rows;
  // A copy, because libpq needs a terminated string and a view need not be one.
  std::string role(who);
  if (role.empty()) {
    Status s = RunRaw("select current_user::text", 0, nullptr, nullptr, &rows);
    if (!s.ok()) return s;
    if (rows.empty() || rows[0].empty()) return Status(code::kServerOther);
    role = rows[0][0].s;
  } else {
    // A named role is looked up first, since the has_*_privilege functions raise an error for a
    // role that does not exist.
    const Oid types[] = {kTextOid};
    const char* values[] = {role.c_str()};
    Status s = RunRaw("select count(*)::int4 from pg_catalog.pg_roles where rolname=$1", 1,
                      types, values, &rows);
    if (!s.ok()) return s;
    if (rows.empty() || rows[0].empty() || rows[0][0].i == 0) {
      error_ = "role " + role + " does not exist";
      return Status(code::kLoginRefused);
    }
  }
  report->kind = "role";
  report->who = role;
  // Used only in the GRANT texts; the queries bind the role's name as it is.
  const std::string grantee = RoleWord(role);

  // The database.
  {
    const Oid types[] = {kTextOid};
    const char* values[] = {role.c_str()};
    rows.clear();
    Status s = RunRaw(
        "select pg_catalog.has_database_privilege($1, pg_catalog.current_database(), "
        "'CONNECT')::int4, pg_catalog.current_database()::text",
        1, types, values, &rows);
    if (!s.ok()) return s;
    // Counts every object examined, whether or not a right is lacking.
    ++report->objects;
    if (!rows.empty() && rows[0].size() == 2 && rows[0][0].i == 0) {
      report->lacked.push_back({"database " + rows[0][1].s, "CONNECT",
                                "GRANT CONNECT ON DATABASE " + QuoteIdent(rows[0][1].s) +
                                    " TO " + grantee + ";"});
    }
  }
  // The schemas.
  const std::string planning = schema_;
  for (const std::string& schema : {planning, std::string("rzbshare")}) {
    // The planning schema is empty when none is set; rzbshare is still checked.
    if (schema.empty()) continue;
    const Oid types[] = {kTextOid, kTextOid};
    const char* values[] = {role.c_str(), schema.c_str()};
    rows.clear();
    // Goes through pg_namespace so that a schema that is not there gives no row; asked by name,
    // the function would raise an error.
    Status s = RunRaw(
        "select pg_catalog.has_schema_privilege($1, n.oid, 'USAGE')::int4 "
        "from pg_catalog.pg_namespace n where n.nspname=$2",
        2, types, values, &rows);
    if (!s.ok()) return s;
    if (rows.empty()) continue;  // not there: the schema check says so
    ++report->objects;
    if (!rows[0].empty() && rows[0][0].i == 0) {
      report->lacked.push_back({"schema " + schema, "USAGE",
                                "GRANT USAGE ON SCHEMA " + schema + " TO " + grantee + ";"});
    }
  }
  // The tables that are there (a missing one is the table check's).
  constexpr std::string_view kShared = "RZBSHARE.";
  // The order must match the columns of the table query below, because one index reads both.
  static constexpr struct {
    unsigned bit;
    const char* name;
  } kPrivileges[] = {{kRightSelect, "SELECT"},
                     {kRightInsert, "INSERT"},
                     {kRightUpdate, "UPDATE"},
                     {kRightDelete, "DELETE"}};
  for (const TableRights& t : needed) {
    std::string_view table = t.table;
    std::string schema = planning;
    // The prefix counts in any case and only with something after it: "RZBSHARE.RZB133BAK" becomes
    // the table RZB133BAK in rzbshare.
    if (table.size() > kShared.size() && Lower(table.substr(0, kShared.size())) == "rzbshare.") {
      table.remove_prefix(kShared.size());
      schema = "rzbshare";
    }
    if (schema.empty()) continue;
    // PostgreSQL stores unquoted names in lower case, so the catalogue is asked for the folded
    // name.
    const std::string name = Lower(table);
    const Oid types[] = {kTextOid, kTextOid, kTextOid};
    const char* values[] = {role.c_str(), schema.c_str(), name.c_str()};
    rows.clear();
    Status s = RunRaw(
        "select pg_catalog.has_table_privilege($1, c.oid, 'SELECT')::int4, "
        "pg_catalog.has_table_privilege($1, c.oid, 'INSERT')::int4, "
        "pg_catalog.has_table_privilege($1, c.oid, 'UPDATE')::int4, "
        "pg_catalog.has_table_privilege($1, c.oid, 'DELETE')::int4 "
        "from pg_catalog.pg_class c join pg_catalog.pg_namespace ns on ns.oid=c.relnamespace "
        "where ns.nspname=$2 and c.relname=$3 and c.relkind in ('r','p')",
        3, types, values, &rows);
    if (!s.ok()) return s;
    if (rows.empty() || rows[0].size() != 4) continue;
    ++report->objects;
    unsigned lacked = 0;
    for (std::size_t i = 0; i < 4; ++i) {
      // Only rights that are both needed and absent are kept. If SELECT and INSERT are needed and
      // the row reads 1, 0, 0, 0, INSERT alone is lacked; UPDATE and DELETE do not count.
      if ((t.rights & kPrivileges[i].bit) != 0 && rows[0][i].i == 0) lacked |= kPrivileges[i].bit;
    }
    if (lacked == 0) continue;
    // Keeps the caller's spelling of the table; unquoted in the GRANT, it folds to the name looked
    // up above.
    const std::string qualified = schema + "." + std::string(table);
    report->lacked.push_back({"table " + qualified, RightsText(lacked),
                              "GRANT " + RightsText(lacked) + " ON " + qualified + " TO " +
                                  grantee + ";"});
  }
  return Status::Ok();
}

}  // namespace pg
}  // namespace korrbuch::db::engine
