// The PostgreSQL adapter and the schema: the objects of the catalogue
// looked up and the code of others in a schema (postgres_engine.h), and
// creating and upgrading a planning schema (korrbuch-admin init and
// upgrade), each in one transaction under a lock that concurrent runs share.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/engine.h"
#include "db/engine/postgres/postgres_engine.h"
#include "db/engine/postgres/postgres_errors.h"
#include "db/engine/postgres/postgres_internal.h"
#include "db/engine/schema_texts.h"
#include "db/status_codes.h"
#include "util/identifier.h"

namespace korrbuch::db::engine {
namespace pg {

// Picks a counting query over the system catalogue by kind and reports whether the count is above
// zero. *exists is false from the start, so it stays false on a lost session, a failed query or an
// unset schema.
Status PostgresEngine::HasObject(SchemaObject kind, std::string_view table, std::string_view name,
                                 bool* exists) {
  *exists = false;
  if (Lost()) return NotConnected();
  std::string schema = schema_;
  constexpr std::string_view kShared = "RZBSHARE.";
  // A name with the shared prefix, in any case, is looked up in rzbshare instead of the planning
  // schema. The prefix alone is left as a table name.
  if (table.size() > kShared.size() && Lower(table.substr(0, kShared.size())) == "rzbshare.") {
    table.remove_prefix(kShared.size());
    schema = "rzbshare";
  }
  if (schema.empty()) return Status::Ok();  // no schema switched to yet
  const std::string t = Lower(table);
  const std::string n = Lower(name);
  // The common tail of three of the queries; it binds the schema as $1 and the relation as $2, and
  // further conditions are appended to it.
  static constexpr const char* kRelation =
      "from pg_class c join pg_namespace ns on ns.oid=c.relnamespace "
      "where ns.nspname=$1 and c.relname=$2";
  std::string sql;
  int params = 2;
  switch (kind) {
    case SchemaObject::kTable:
      sql = std::string("select count(*)::int4 ") + kRelation + " and c.relkind in ('r','p')";
      break;
    // A dropped column keeps its row in pg_attribute, and system columns have numbers below 1, so
    // both are left out.
    case SchemaObject::kColumn:
      sql = std::string("select count(*)::int4 ") + kRelation +
            " and exists(select 1 from pg_attribute a where a.attrelid=c.oid and a.attname=$3 "
            "and a.attnum>0 and not a.attisdropped)";
      params = 3;
      break;
    // The index must belong to the given table; one of the same name on another table does not
    // count.
    case SchemaObject::kIndex:
      sql = "select count(*)::int4 from pg_indexes where schemaname=$1 and tablename=$2 and "
            "indexname=$3";
      params = 3;
      break;
    // Any primary key of the table will do: the name is not used, and params stays 2.
    case SchemaObject::kPrimaryKey:
      sql = std::string("select count(*)::int4 ") + kRelation +
            " and exists(select 1 from pg_constraint k where k.conrelid=c.oid and "
            "k.contype='p')";
      break;
  }
  // Three entries are always laid out, but only the first `params` are bound. That number must
  // equal the highest $n in the chosen text.
  const Oid types[] = {kTextOid, kTextOid, kTextOid};
  const char* values[] = {schema.c_str(), t.c_str(), n.c_str()};
  Rows rows;
  Status s = RunRaw(sql, params, types, values, &rows);
  if (!s.ok()) return s;
  *exists = !rows.empty() && !rows[0].empty() && rows[0][0].i > 0;
  return s;
}

// Lists, sorted, the functions, operators and triggers in the planning schema that the additions
// DDL does not account for. The names it does account for are taken from that DDL itself, so a
// function or trigger added there is recognised without a change here.
Status PostgresEngine::ForeignCode(std::vector<std::string>* found) {
  found->clear();
  if (Lost()) return NotConnected();
  if (schema_.empty()) return Status::Ok();
  // korrbuch's own: the functions (without arguments, returning trigger)
  // and triggers of the additions DDL, a trigger only with one of those
  // functions. Operators and functions are named qualified, so that the
  // lookup is not itself taken in by what it looks for.
  std::string functions = "{";
  std::string triggers = "{";
  // Builds two array literals in PostgreSQL's text form, for example "{a,b}". The names go in
  // unquoted, so they must hold no comma, brace or quote.
  for (const std::string& statement : SplitDdl(k_postgres_additions_sql)) {
    const DdlObject object = DdlObjectOf(statement);
    std::string* list = object.kind == DdlObject::Kind::kFunction  ? &functions
                        : object.kind == DdlObject::Kind::kTrigger ? &triggers
                                                                   : nullptr;
    if (list == nullptr || object.name.empty()) continue;
    // The list starts as "{", so a size above 1 means a name is already in it.
    if (list->size() > 1) list->push_back(',');
    list->append(Lower(object.name));
  }
  // With no names the literal is "{}", which matches nothing, and everything found in the schema
  // is then listed.
  functions += '}';
  triggers += '}';
  // A function of a known name that takes arguments or does not return trigger is still listed, as
  // is a known trigger name bound to another function. All operators are listed, since no
  // exception is made for them. Internal triggers, such as those behind foreign keys, are left
  // out.
  static constexpr const char* kSql =
      "with ns as (select oid from pg_catalog.pg_namespace "
      "            where nspname OPERATOR(pg_catalog.=) $1::pg_catalog.name), "
      "own as (select p.oid from pg_catalog.pg_proc p, ns "
      "        where p.pronamespace OPERATOR(pg_catalog.=) ns.oid "
      "        and p.proname OPERATOR(pg_catalog.=) any($2::pg_catalog.name[]) "
      "        and p.pronargs OPERATOR(pg_catalog.=) 0 "
      "        and p.prorettype OPERATOR(pg_catalog.=) 'pg_catalog.trigger'::pg_catalog.regtype) "
      "select 'function ' OPERATOR(pg_catalog.||) "
      "       p.oid::pg_catalog.regprocedure::pg_catalog.text "
      "from pg_catalog.pg_proc p, ns where p.pronamespace OPERATOR(pg_catalog.=) ns.oid "
      "and not p.oid OPERATOR(pg_catalog.=) any(array(select oid from own)) "
      "union all "
      "select 'operator ' OPERATOR(pg_catalog.||) o.oid::pg_catalog.regoperator::pg_catalog.text "
      "from pg_catalog.pg_operator o, ns where o.oprnamespace OPERATOR(pg_catalog.=) ns.oid "
      "union all "
      "select 'trigger ' OPERATOR(pg_catalog.||) t.tgname::pg_catalog.text "
      "       OPERATOR(pg_catalog.||) ' on ' OPERATOR(pg_catalog.||) c.relname::pg_catalog.text "
      "from pg_catalog.pg_trigger t join pg_catalog.pg_class c "
      "     on c.oid OPERATOR(pg_catalog.=) t.tgrelid, ns "
      "where c.relnamespace OPERATOR(pg_catalog.=) ns.oid and not t.tgisinternal "
      "and not (t.tgname OPERATOR(pg_catalog.=) any($3::pg_catalog.name[]) "
      "         and t.tgfoid OPERATOR(pg_catalog.=) any(array(select oid from own))) "
      "order by 1";
  const Oid types[] = {kTextOid, kTextOid, kTextOid};
  const char* values[] = {schema_.c_str(), functions.c_str(), triggers.c_str()};
  Rows rows;
  Status s = RunRaw(kSql, 3, types, values, &rows);
  if (!s.ok()) return s;
  for (const Row& row : rows) {
    if (!row.empty()) found->push_back(row[0].s);
  }
  return s;
}

}  // namespace pg

using namespace pg;  // NOLINT: the adapter's own helpers

// Works in two round trips on one connection. The first opens the transaction, takes the lock and
// asks what exists; the second sends the DDL that is needed and the COMMIT. The transaction stays
// open between them, so the lock covers both the look and the change.
Status CreatePostgresSchema(std::string_view conninfo, std::string_view login,
                            std::string_view password, std::string_view schema,
                            bool optional_columns, std::string* error) {
  if (!util::IsPlainIdentifier(schema)) {
    *error = "SCHEMA must be a plain identifier (a letter, then letters, digits, _, $, #)";
    return Status(code::kSchemaInvalid);
  }
  const std::string name = Lower(schema);
  // Compared after folding, so "RzbShare" is refused as well.
  if (name == "rzbshare") {
    *error = "RZBSHARE is the shared schema, not a planning schema";
    return Status(code::kSchemaInvalid);
  }
  // Owns the connection: every return closes it, and the server then drops a transaction still
  // open.
  ConnHandle conn;
  Status s = Connect(conninfo, login, password, &conn, error);
  if (!s.ok()) return s;

  // Everything in one transaction; concurrent inits of the same database
  // wait for each other.
  const Oid types[] = {kTextOid};
  const char* values[] = {name.c_str()};
  Pipeline check(conn.get());
  check.Command("BEGIN");
  // The lock lasts until the transaction ends. UpgradePostgresSchema takes the same number, and
  // the two must stay equal or an init and an upgrade could run side by side.
  check.Command("select pg_advisory_xact_lock(7305731313)");
  // Asked after the lock, so that, at the default isolation level, a run that had to wait sees
  // what the one before it committed.
  const std::size_t state = check.Params(
      "select exists(select 1 from pg_namespace where nspname='rzbshare'), "
      "to_regclass('rzbshare.rzb133bak') is not null, "
      "exists(select 1 from pg_namespace where nspname=$1)",
      1, types, values);
  check.Finish();
  if (check.FirstFailure() != kNone) {
    const PGresult* r = check.result(check.FirstFailure());
    // An empty SQLSTATE means that the server sent no error for this command, as when the
    // connection broke; the pipeline's own text is used then.
    const std::string sqlstate = ErrorField(r, PG_DIAG_SQLSTATE);
    *error = sqlstate.empty() ? check.error() : ErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
    return MapPostgresError(sqlstate, PQstatus(conn.get()) == CONNECTION_BAD);
  }
  const PGresult* r = check.result(state);
  // A boolean arrives as the text "t" or "f". The result belongs to `check`.
  const bool shared_schema = std::strcmp(PQgetvalue(r, 0, 0), "t") == 0;
  const bool shared_table = std::strcmp(PQgetvalue(r, 0, 1), "t") == 0;
  const bool planning_schema = std::strcmp(PQgetvalue(r, 0, 2), "t") == 0;

  // The texts of the commands, in order, each with the search path it needs.
  struct Step {
    std::string sql;
    std::string path;  // "" for none
  };
  // The order matters: each schema comes before the objects in it, and the additions and the
  // optional columns follow the planning tables.
  std::vector<Step> steps;
  if (!shared_schema) steps.push_back({"CREATE SCHEMA rzbshare", ""});
  // This one table stands for the whole shared DDL: when it exists, none of that DDL is sent.
  if (!shared_table) {
    for (std::string& ddl : SplitDdl(k_postgres_shared_sql)) steps.push_back({ddl, "rzbshare"});
  }
  if (!planning_schema) steps.push_back({"CREATE SCHEMA " + QuoteIdent(name), ""});
  // Quoted because the identifier rule admits "#", which PostgreSQL takes only in a quoted name.
  const std::string path = QuoteIdent(name);
  // Sent even when the planning schema already exists; a statement that fails there undoes the
  // whole run.
  for (std::string& ddl : SplitDdl(k_postgres_planning_sql)) steps.push_back({ddl, path});
  for (std::string& ddl : SplitDdl(k_postgres_additions_sql)) steps.push_back({ddl, path});
  if (optional_columns) {
    for (std::string& ddl : SplitDdl(k_postgres_optional_sql)) steps.push_back({ddl, path});
  }

  Pipeline p(conn.get());
  // The position of each step in the pipeline, which differs from its place in `steps` because
  // path changes are commands too. If only the planning schema is missing, command 0 creates it, 1
  // sets the path and 2 is the first DDL, so index begins 0, 2.
  std::vector<std::size_t> index;
  std::string current_path;
  for (const Step& step : steps) {
    // The path is sent only when it changes, and a step without one leaves the current path alone.
    if (!step.path.empty() && step.path != current_path) {
      const char* path_value[] = {step.path.c_str()};
      // The last argument, true, limits the setting to this transaction.
      p.Params("select set_config('search_path', $1, true)", 1, types, path_value);
      current_path = step.path;
    }
    index.push_back(p.Command(step.sql));
  }
  // After a failure the server skips all commands up to the sync, this one included, so a
  // half-built schema is never committed.
  p.Command("COMMIT");
  p.Finish();
  const std::size_t failed = p.FirstFailure();
  if (failed == kNone) return Status::Ok();
  // Name the step that failed (a later one only did not run).
  const PGresult* fr = p.result(failed);
  // Stays empty when a path change or the COMMIT failed, since no step has that position; the
  // error then names only the schema.
  std::string what;
  for (std::size_t i = 0; i < index.size(); ++i) {
    // The first line of the DDL is enough to recognise it; a text without a line break is taken
    // whole.
    if (index[i] == failed) what = steps[i].sql.substr(0, steps[i].sql.find('\n'));
  }
  const std::string sqlstate = ErrorField(fr, PG_DIAG_SQLSTATE);
  const std::string message =
      sqlstate.empty() ? p.error() : ErrorField(fr, PG_DIAG_MESSAGE_PRIMARY);
  *error = "schema " + name + ": " + (what.empty() ? message : what + ": " + message);
  // Read before the rollback, so that a connection lost only during the rollback does not change
  // the status.
  const bool lost = PQstatus(conn.get()) == CONNECTION_BAD;
  RollbackOpenTransaction(conn.get());
  return MapPostgresError(sqlstate, lost);
}

// Creates only what is missing, so it can be run again on a schema that is up to date. All lookups
// travel in one round trip and the DDL in a second, with the transaction and its lock held across
// both.
Status UpgradePostgresSchema(std::string_view conninfo, std::string_view login,
                             std::string_view password, std::string_view schema,
                             std::vector<std::string>* added, std::string* error) {
  // Cleared first and filled only after the COMMIT has succeeded, so on any failure it is empty.
  added->clear();
  if (!util::IsPlainIdentifier(schema)) {
    *error = "SCHEMA must be a plain identifier (a letter, then letters, digits, _, $, #)";
    return Status(code::kSchemaInvalid);
  }
  const std::string name = Lower(schema);
  const std::vector<UpgradeStep> steps =
      UpgradeSteps(k_postgres_planning_sql, k_postgres_additions_sql, error);
  // No steps counts as a failure, for which UpgradeSteps was handed `error`; nothing has been
  // connected yet.
  if (steps.empty()) return Status(code::kBadStatement);
  ConnHandle conn;
  Status s = Connect(conninfo, login, password, &conn, error);
  if (!s.ok()) return s;

  // One transaction: the schema is checked, and every object looked up,
  // under the lock that init takes too; then what is missing is created.
  auto fail = [&](const Pipeline& p, std::size_t failed) {
    // Serves both pipelines: takes the error text from the failed command's result, or from the
    // pipeline if the server sent none, then ends the transaction.
    const PGresult* r = p.result(failed);
    const std::string sqlstate = ErrorField(r, PG_DIAG_SQLSTATE);
    *error = "schema " + name + ": " +
             (sqlstate.empty() ? p.error() : ErrorField(r, PG_DIAG_MESSAGE_PRIMARY));
    const bool gone = PQstatus(conn.get()) == CONNECTION_BAD;
    RollbackOpenTransaction(conn.get());
    return MapPostgresError(sqlstate, gone);
  };
  const Oid types[] = {kTextOid};
  Pipeline check(conn.get());
  check.Command("BEGIN");
  check.Command("select pg_advisory_xact_lock(7305731313)");
  const char* schema_value[] = {name.c_str()};
  // Gives one row or none rather than a boolean, which is why the rows are counted below.
  const std::size_t schema_exists =
      check.Params("select 1 from pg_namespace where nspname=$1", 1, types, schema_value);
  // An object of the additions is there when the schema holds a relation
  // (table, index), a function or a trigger of its name ($2, folded).
  static constexpr const char* kObjectLookup =
      "select exists(select 1 from pg_class c join pg_namespace n on n.oid=c.relnamespace "
      "where n.nspname=$1 and c.relname=$2) "
      "or exists(select 1 from pg_proc p join pg_namespace n on n.oid=p.pronamespace "
      "where n.nspname=$1 and p.proname=$2) "
      "or exists(select 1 from pg_trigger t join pg_class c on c.oid=t.tgrelid "
      "join pg_namespace n on n.oid=c.relnamespace where n.nspname=$1 and t.tgname=$2)";
  // An index of the planning DDL needs its table (a relation of the name).
  static constexpr const char* kTableLookup =
      "select exists(select 1 from pg_class c join pg_namespace n on n.oid=c.relnamespace "
      "where n.nspname=$1 and c.relname=$2)";
  // Both lists run parallel to `steps`, so one index finds a step, its folded name and its folded
  // table.
  std::vector<std::string> folded;
  std::vector<std::string> folded_tables;
  for (const UpgradeStep& step : steps) {
    folded.push_back(Lower(step.name));
    folded_tables.push_back(Lower(step.table));
  }
  std::vector<std::size_t> lookups;
  std::vector<std::size_t> table_lookups;
  const Oid lookup_types[] = {kTextOid, kTextOid};
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const char* values[] = {name.c_str(), folded[i].c_str()};
    lookups.push_back(check.Params(kObjectLookup, 2, lookup_types, values));
    if (steps[i].table.empty()) {
      // A placeholder that keeps the list in line with `steps` when a step depends on no table.
      table_lookups.push_back(kNone);
      continue;
    }
    const char* table_values[] = {name.c_str(), folded_tables[i].c_str()};
    table_lookups.push_back(check.Params(kTableLookup, 2, lookup_types, table_values));
  }
  check.Finish();
  if (check.FirstFailure() != kNone) return fail(check, check.FirstFailure());
  if (PQntuples(check.result(schema_exists)) == 0) {
    // BEGIN has already run, so the transaction is ended here before reporting.
    RollbackOpenTransaction(conn.get());
    *error = "schema " + name + " does not exist";
    return Status(code::kSchemaInvalid);
  }

  // A second pipeline on the same connection; the results held by `check` are still read in the
  // loop below.
  Pipeline p(conn.get());
  const std::string path = QuoteIdent(name);
  const char* path_value[] = {path.c_str()};
  p.Params("select set_config('search_path', $1, true)", 1, types, path_value);
  std::vector<std::string> created;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // The object exists already under that name, so it is left as it is and not reported as added.
    if (std::strcmp(PQgetvalue(check.result(lookups[i]), 0, 0), "t") == 0) continue;
    // A step whose table is absent is passed over without an error: its DDL would fail and undo
    // all the others.
    if (table_lookups[i] != kNone &&
        std::strcmp(PQgetvalue(check.result(table_lookups[i]), 0, 0), "t") != 0) {
      continue;
    }
    p.Command(steps[i].ddl);
    // Keeps the name as the DDL spells it, not the folded one used for the lookup.
    created.push_back(steps[i].name);
  }
  // Sent even when nothing was missing; it ends the transaction and releases the lock.
  p.Command("COMMIT");
  p.Finish();
  if (p.FirstFailure() != kNone) return fail(p, p.FirstFailure());
  *added = std::move(created);
  return Status::Ok();
}

}  // namespace korrbuch::db::engine
