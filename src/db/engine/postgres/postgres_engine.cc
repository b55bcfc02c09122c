// The PostgreSQL adapter's session: its settings, the schema switch, the
// instance lock, where the session runs and whether it stays its own, and
// the wait between polls (postgres_engine.h).
#include "db/engine/postgres/postgres_engine.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "db/engine/engine.h"
#include "db/engine/postgres/postgres_internal.h"
#include "db/engine/wait.h"
#include "db/status_codes.h"

namespace korrbuch::db::engine {
namespace pg {

// Session settings made once after the connect: the lock timeout and,
// when asked, plans that search by index wherever an index serves (a
// statement keeps the plan of its first preparation, so a scan chosen
// while a table was small would stay while it grows).
Status PostgresEngine::Init(const Options& options) {
  const int ms = options.lock_timeout_ms > 0 ? options.lock_timeout_ms : 1;
  const std::string timeout = std::to_string(ms) + "ms";
  const Oid types[] = {kTextOid};
  const char* values[] = {timeout.c_str()};
  return RunRaw(options.index_searches
                    ? "select set_config('lock_timeout', $1, false), "
                      "set_config('enable_seqscan', 'off', false)"
                    : "select set_config('lock_timeout', $1, false)",
                1, types, values, nullptr);
}

Status PostgresEngine::SwitchSchema(std::string_view schema) {
  // Unquoted names fold to lower case; the search path names the folded
  // name quoted, as a value, never as SQL text.
  const std::string name = Lower(schema);
  schema_.clear();
  const std::string path = QuoteIdent(name);
  const Oid types[] = {kTextOid, kTextOid};
  const char* values[] = {name.c_str(), path.c_str()};
  Rows rows;
  Status s = RunRaw(
      "select set_config('search_path', $2, false) from pg_namespace where nspname=$1", 2,
      types, values, &rows);
  if (!s.ok()) return s;
  if (rows.empty()) {
    error_ = "schema " + std::string(schema) + " does not exist";
    return Status(code::kSchemaInvalid);
  }
  schema_ = name;
  return s;
}

WaitEnd PostgresEngine::WaitForWork(long max_millis) {
  if (lost() || in_tx_) return SleepFor(max_millis);
  const WaitEnd end = wake_.Wait(conn_.get(), schema_, max_millis, &stats_);
  // A loss that the wait noticed shows first to the next statement, as
  // it would without the wake-up (the poll fails with -3114).
  if (PQstatus(conn_.get()) == CONNECTION_BAD) loss_seen_by_wait_ = true;
  return end;
}

Status PostgresEngine::LockInstance() {
  if (Lost()) return NotConnected();
  if (instance_locked_) return Status::Ok();
  Rows rows;
  Status s = InstanceQuery(
      std::string("select pg_try_advisory_lock(") + kInstanceLockClass +
          ", oid::int4) from pg_namespace where nspname=$1",
      &rows);
  if (!s.ok()) return s;
  if (rows.empty() || rows[0].empty()) {
    error_ = "schema " + schema_ + " does not exist";
    return Status(code::kSchemaInvalid);
  }
  if (rows[0][0].s != "t") {
    error_ = "another session holds the instance lock of schema " + schema_;
    return Status(code::kInstanceLocked);
  }
  instance_locked_ = true;
  return Status::Ok();
}

Status PostgresEngine::InstanceLockHeld(bool* held) {
  if (Lost()) return NotConnected();
  Rows rows;
  Status s = InstanceQuery(
      std::string("select exists(select 1 from pg_locks l join pg_namespace n on l.objid=n.oid "
                  "where l.locktype='advisory' and l.granted and l.classid=") +
          kInstanceLockClass +
          " and l.objsubid=2 and n.nspname=$1 and l.database=(select oid from pg_database "
          "where datname=current_database()))",
      &rows);
  if (!s.ok()) return s;
  *held = !rows.empty() && !rows[0].empty() && rows[0][0].s == "t";
  return Status::Ok();
}

Status PostgresEngine::Place(SessionPlace* place) {
  if (Lost()) return NotConnected();
  Rows rows;
  Status s = RunRaw(
      "select pg_is_in_recovery(), current_setting('transaction_read_only')", 0, nullptr,
      nullptr, &rows);
  if (!s.ok()) return s;
  *place = SessionPlace{};
  place->engine = "PostgreSQL";
  const char* host = PQhost(conn_.get());
  const char* port = PQport(conn_.get());
  place->host = host != nullptr ? host : "";
  place->port = port != nullptr ? port : "";
  if (!rows.empty() && rows[0].size() == 2) {
    place->in_recovery = rows[0][0].s == "t";
    place->read_write = !place->in_recovery && rows[0][1].s == "off";
  }
  return Status::Ok();
}

// The server process of each session, compared: this session's in one
// transaction, a second session's (opened for a moment, to the server
// this one reached), this session's again in another transaction. Behind
// a pooler that hands server sessions out per transaction, the second
// session gets the server session this one used last when the pooler
// reuses the one freed last (PgBouncer's default), and this one's next
// transaction runs elsewhere when it hands them out in turn. A second
// session that cannot be opened leaves the comparison of this one's
// alone. A direct connection is known without any of it: libpq's process
// id (from the server's key data) is the server's own; a pooler makes up
// its own key.
Status PostgresEngine::CheckSessionKept(const SameConnect& again, bool always_probe,
                                        SessionKeeping* keeping) {
  *keeping = SessionKeeping::kDirect;
  if (Lost()) return NotConnected();
  if (in_tx_) {
    error_ = "the session is looked at outside a transaction only";
    return Status(code::kBadStatement);
  }
  std::int64_t first = 0;
  Status s = BackendPid(&first);
  if (!s.ok()) return s;
  if (!always_probe && first == PQbackendPID(conn_.get())) return s;
  const std::int64_t other = ProbeBackendPid(again);
  std::int64_t second = 0;
  s = BackendPid(&second);
  if (!s.ok()) return s;
  *keeping = other == first || second != first ? SessionKeeping::kPerTransaction
                                               : SessionKeeping::kKept;
  return s;
}

// A query about the instance lock of the current schema ($1: its name).
Status PostgresEngine::InstanceQuery(const std::string& sql, Rows* rows) {
  if (schema_.empty()) {
    error_ = "no schema to lock";
    return Status(code::kSchemaInvalid);
  }
  const Oid types[] = {kTextOid};
  const char* values[] = {schema_.c_str()};
  return RunRaw(sql, 1, types, values, rows);
}

// The server process of the session, in a transaction of its own.
Status PostgresEngine::BackendPid(std::int64_t* pid) {
  Rows rows;
  Status s = RunRaw("select pg_backend_pid()", 0, nullptr, nullptr, &rows);
  if (!s.ok()) return s;
  if (rows.empty() || rows[0].empty()) {
    error_ = "the server did not name its process";
    return Status(code::kServerOther);
  }
  *pid = rows[0][0].i;
  return s;
}

// The server process of a second session with the same values, to the
// server this one reached, closed again at once; 0 when there is none.
// A pooler whose every server session is taken (in session pooling, the
// one this session holds) lets the question wait: it is given up after
// kProbeMillis, and only this session's own comparison counts.
std::int64_t PostgresEngine::ProbeBackendPid(const SameConnect& again) {
  ServerPin pin;
  const char* host = PQhost(conn_.get());
  const char* hostaddr = PQhostaddr(conn_.get());
  const char* port = PQport(conn_.get());
  pin.host = host != nullptr ? host : "";
  pin.hostaddr = hostaddr != nullptr ? hostaddr : "";
  pin.port = port != nullptr ? port : "";
  ConnHandle probe;
  std::string ignored;
  if (!Connect(again.conninfo, again.login, again.password, &probe, &ignored, &pin).ok()) {
    return 0;
  }
  return BackendPidWithin(probe.get(), kProbeMillis);
}

Status PostgresEngine::NotConnected() {
  error_ = "not connected: the connection to the PostgreSQL server was lost";
  return Status(code::kNotConnected);
}

}  // namespace pg

Status OpenPostgres(std::string_view conninfo, std::string_view login, std::string_view password,
                    const Options& options, std::unique_ptr<Engine>* engine, std::string* error) {
  engine->reset();
  pg::ConnHandle conn;
  Status s = pg::Connect(conninfo, login, password, &conn, error);
  if (!s.ok()) return s;
  auto e = std::make_unique<pg::PostgresEngine>(std::move(conn));
  s = e->Init(options);
  if (!s.ok()) {
    *error = e->last_error();
    return s;
  }
  *engine = std::move(e);
  return Status::Ok();
}

}  // namespace korrbuch::db::engine
