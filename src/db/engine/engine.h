// Engine: what an engine adapter offers the database-client layer.
//
// An adapter takes the layer's statement texts in the Oracle dialect (with
// positional placeholders :b0, :b1, ... bound once per occurrence),
// translates each text once for its engine and keeps the prepared statement
// for the life of the connection. It maps its own error codes onto the
// status numbers of db/status_codes.h. Transaction control is explicit: the
// layer (db/connection.h) decides when a transaction begins and ends; an
// adapter never commits on its own, and a failed statement undoes only
// itself and leaves the session usable.
//
// Nothing above src/db includes this header or knows which engine runs.
#ifndef KORRBUCH_DB_ENGINE_ENGINE_H_
#define KORRBUCH_DB_ENGINE_ENGINE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "db/schema_object.h"
#include "db/service_rights.h"
#include "db/session_place.h"
#include "db/session_stats.h"
#include "db/status.h"
#include "db/values.h"
#include "db/wait_end.h"

namespace korrbuch::db::engine {

struct Options {
  // How long a statement waits for a lock held by another session before it
  // fails with -54.
  int lock_timeout_ms = 5000;
  // Plans search by index wherever an index serves (ConnectOptions).
  bool index_searches = false;
};

// One of several reads sent together (Engine::RunReads).
struct Read {
  std::string_view text;
  std::span<const Param> params;
  std::size_t max_rows = 0;
  bool done = false;  // it ran: status and rows are its result
  Status status;
  Rows rows;
};

class Engine {
 public:
  virtual ~Engine() = default;

  // Makes `schema` the current schema; unqualified table names resolve in it
  // alone. The layer has checked that `schema` is a plain identifier.
  // Returns -1435 when the schema does not exist.
  virtual Status SwitchSchema(std::string_view schema) = 0;

  // Runs one statement. Rows of a query go to *rows (at most max_rows of
  // them; rows may be null for statements that return none). For an insert,
  // update or delete, *changed receives the number of rows it touched.
  // On failure *rows holds no rows and the statement has changed nothing.
  virtual Status Run(std::string_view text, std::span<const Param> params,
                     std::size_t max_rows, Rows* rows, std::int64_t* changed) = 0;

  // Runs several queries in one round trip, where the engine has round
  // trips to save and statement protection is off (the layer asks only then,
  // for reads that follow one another with no change in between). An engine
  // that saves nothing by it runs none: every `done` stays false, and the
  // layer runs each read on its own when it comes. A read whose text has not
  // run before may be left undone too. After a failed read, those after it
  // did not run or are failed as well.
  virtual void RunReads(std::span<Read> reads) { (void)reads; }

  // Prepares each statement not prepared yet for values of the kinds of its
  // `params`, outside a transaction only, on an engine with round trips in
  // one. Nothing runs, and nothing is reported: a statement that cannot be
  // prepared now (last_error is left as it was) is prepared at its first
  // run, as any other.
  virtual void PrepareAhead(std::span<const AheadStatement> statements) = 0;

  // Changes that wait to travel with the next round trip (statement
  // protection off, inside a transaction): Defer keeps one and answers
  // true, or answers false when the engine runs it at once instead (no
  // round trips to save, or a text that has not run before). A kept change
  // goes to the database ahead of the next statement, read or commit;
  // FlushDeferred sends what is kept now. A kept change that failed, or
  // touched no row although `rows_optional` was false, is a mismatch:
  // TakeDeferredMismatch says so once. Rollback drops what is kept.
  // Whether Defer can keep a change at all (an engine with round trips).
  virtual bool defers_changes() const { return false; }
  virtual bool Defer(std::string_view text, std::span<const Param> params, bool rows_optional) {
    (void)text;
    (void)params;
    (void)rows_optional;
    return false;
  }
  virtual Status FlushDeferred() { return Status::Ok(); }
  // With `first`: the number (0 for the first Defer of the transaction) of
  // the first kept change that did not give what it was reported as; with
  // `failure`: its failure (Ok when it touched no row).
  virtual bool TakeDeferredMismatch(std::size_t* first = nullptr, Status* failure = nullptr) {
    (void)first;
    (void)failure;
    return false;
  }

  // An insert of values whose only failure its callers expect is a
  // duplicate key, which they take as an answer: -1 (code::kUniqueViolated)
  // when a row with one of the table's unique keys is there already. An
  // engine that can tell so without failing the statement does: the
  // transaction then goes on as if the insert had not been sent, also with
  // statement protection off. Otherwise, and for any other failure, it is
  // Run.
  virtual Status RunInsertOrDuplicate(std::string_view text, std::span<const Param> params,
                                      std::int64_t* changed) {
    return Run(text, params, 0, nullptr, changed);
  }

  // A change outside any transaction, committed at once when it succeeds
  // (a change that touches no row commits nothing). Where the engine saves
  // round trips by it, it sends the change with its begin and commit
  // together, sets *status (as Run would, or as RunInsertOrDuplicate with
  // `duplicate_answer`) and *changed, and answers true; a failed change has
  // then left no transaction open. Otherwise (the default; also a text that
  // has not run before) nothing runs and the answer is false.
  virtual bool RunCommitted(std::string_view text, std::span<const Param> params,
                            bool duplicate_answer, std::int64_t* changed, Status* status) {
    (void)text;
    (void)params;
    (void)duplicate_answer;
    (void)changed;
    (void)status;
    return false;
  }

  // Transaction control. Begin starts a write transaction (it waits for
  // other writers up to the lock timeout). A failed Commit is followed by a
  // rollback inside the adapter.
  virtual Status Begin() = 0;
  virtual Status Commit() = 0;
  virtual Status Rollback() = 0;
  virtual Status Savepoint(std::string_view name) = 0;
  virtual Status Release(std::string_view name) = 0;
  virtual Status RollbackTo(std::string_view name) = 0;

  // Statement-level atomicity inside a transaction. On (the default), a
  // failed statement undoes only itself and the transaction goes on. Off,
  // the adapter spends nothing on it (no savepoint of its own around a
  // statement), and a failed statement may leave the transaction unusable:
  // FailureUndone() then says false, and only a rollback helps. The layer
  // turns it off for the length of an optimistic unit of work.
  virtual void SetStatementProtection(bool on) = 0;
  // After a failed statement inside a transaction: true when the failure
  // undid exactly the statement and the transaction goes on as before it.
  virtual bool FailureUndone() const = 0;
  // Before a statement: whether one that fails now will undo exactly itself
  // (statement protection on, or an engine that undoes a failure alone).
  virtual bool FailureWillBeUndone() const { return true; }

  // Looks in the catalogue, reading only, whether the object is there:
  // `table` names a table of the current schema, or with the prefix
  // "RZBSHARE." one of the shared schema; `name` is the column or index
  // (empty for kTable and kPrimaryKey). Names compare as unquoted names do,
  // whatever their case. Sets *exists; a failed lookup returns its status.
  virtual Status HasObject(SchemaObject kind, std::string_view table, std::string_view name,
                           bool* exists) = 0;

  // The functions, operators and triggers of the current schema that
  // korrbuch did not create (those of the additions DDL are its own):
  // whoever created them can have their code run inside the service's
  // statements. Each as "function NAME(ARGUMENT TYPES)", "operator
  // NAME(LEFT,RIGHT)" or "trigger NAME on TABLE", in order; none before a
  // schema is switched to. Reads the catalogue only.
  virtual Status ForeignCode(std::vector<std::string>* found) = 0;

  // Which of the rights `needed` (on the tables of the current schema and
  // the shared one that are there) the database user `who` lacks, with what
  // mends each (db/service_rights.h); `who` empty: the session's own user.
  // PostgreSQL: the role's CONNECT on the database, USAGE on both schemas
  // and the table privileges; SQLite: the operating system user's access to
  // the database folder and the files of the schema. Reads only.
  virtual Status CheckRights(std::string_view who, std::span<const TableRights> needed,
                             RightsReport* report) = 0;

  // The engine's own text for the last failure (for operators' messages;
  // never holds a password).
  virtual const std::string& last_error() const = 0;

  // True once the session is gone: a connection-class failure (the server
  // ended the session or cannot be reached; the database file or its
  // directory went away, an I/O error). Every call fails with -3114 from
  // then on; only a new engine helps.
  virtual bool lost() const = 0;

  // The instance lock of the current schema: one session at a time holds
  // it, and the engine or the operating system releases it when the session
  // or the process ends. 0 when taken (or already held by this session),
  // code::kInstanceLocked when another session holds it.
  virtual Status LockInstance() = 0;
  // Whether any session (this one included) holds the instance lock of the
  // current schema; looks without taking it.
  virtual Status InstanceLockHeld(bool* held) = 0;

  // Where the session is connected and whether it can write (reading
  // only). Sets *place; a failed lookup returns its status.
  virtual Status Place(SessionPlace* place) = 0;

  // Whether the server session stays this session's own from one
  // transaction to the next (db/session_place.h), outside a transaction
  // only; reads only. `again` holds the values the connection was opened
  // with, for a second session to the same server that the adapter may open
  // for a moment and close. Without `always_probe` an adapter may answer
  // kDirect from what it knows of the connection alone; with it, it looks
  // as it does when something stands between (the answer is then kKept for
  // a direct connection). An engine without a server: kDirect (the default).
  struct SameConnect {
    std::string_view conninfo;
    std::string_view login;
    std::string_view password;
  };
  virtual Status CheckSessionKept(const SameConnect& again, bool always_probe,
                                  SessionKeeping* keeping) {
    (void)again;
    (void)always_probe;
    *keeping = SessionKeeping::kDirect;
    return Status::Ok();
  }

  // Waits at most `max_millis` milliseconds for a sign that another session
  // opened a batch in the current schema, outside any transaction.
  // kWoken: such a sign came (the caller polls the queue at once; a sign may
  // come without a batch, never a batch without a sign once a wait has begun
  // on this session); kTimedOut: the time passed; kInterrupted: a signal
  // arrived. An adapter without a wake-up, or whose wake-up failed, sleeps
  // out the time (the default).
  virtual WaitEnd WaitForWork(long max_millis);

  // What the session has cost so far (db/session_stats.h); each adapter
  // keeps the counters up to date.
  const SessionStats& stats() const { return stats_; }
  // The observer of every statement run, or null (the default).
  void set_observer(StatementObserver* observer) { observer_ = observer; }

 protected:
  SessionStats stats_;
  StatementObserver* observer_ = nullptr;
};

// True when the net service name selects the PostgreSQL engine:
// "postgresql://...", "postgres://..." or a libpq keyword string, that is
// any name that starts with a keyword (a letter or "_", then letters,
// digits, "_") and "=", whatever the keyword. Anything else names a SQLite
// directory.
bool IsPostgresName(std::string_view net8);

// A SQLite net service name with its optional "sqlite:" prefix removed.
std::string_view SqliteDirectory(std::string_view net8);

// Opens an engine for the net service name. On failure *engine is left
// empty, except that a connection that succeeded is kept while a later step
// fails (never the case for Open itself). -12154: database not found,
// -1017: login refused.
Status OpenSqlite(std::string_view directory, const Options& options,
                  std::unique_ptr<Engine>* engine);
Status OpenPostgres(std::string_view conninfo, std::string_view login, std::string_view password,
                    const Options& options, std::unique_ptr<Engine>* engine, std::string* error);

// Creates the shared schema (when missing) and the planning schema `schema`
// with every table and index; `optional_columns` adds the optional columns
// of the summary and plan tables. An existing planning table is an error.
// *error receives a message for the operator.
Status CreateSqliteSchema(std::string_view directory, std::string_view schema,
                          bool optional_columns, std::string* error);
Status CreatePostgresSchema(std::string_view conninfo, std::string_view login,
                            std::string_view password, std::string_view schema,
                            bool optional_columns, std::string* error);

// Adds to the existing planning schema `schema` whatever of korrbuch's own
// tables and indexes (the additions DDL) is missing, in one transaction, and
// changes nothing else. *added receives the names of the objects created
// (none when the schema is up to date). -1435 when the schema does not
// exist. *error receives a message for the operator.
Status UpgradeSqliteSchema(std::string_view directory, std::string_view schema,
                           std::vector<std::string>* added, std::string* error);
Status UpgradePostgresSchema(std::string_view conninfo, std::string_view login,
                             std::string_view password, std::string_view schema,
                             std::vector<std::string>* added, std::string* error);

// Splits one of the compiled-in DDL texts into statements.
std::vector<std::string> SplitDdl(std::string_view ddl);

// The object one statement of the additions DDL creates: "CREATE TABLE IF
// NOT EXISTS name ...", "CREATE INDEX IF NOT EXISTS name ...", "CREATE OR
// REPLACE FUNCTION name(...) ..." or "CREATE TRIGGER name ...". The name is
// empty for any other statement.
struct DdlObject {
  enum class Kind { kTable, kIndex, kFunction, kTrigger };
  Kind kind = Kind::kTable;
  std::string name;
};
DdlObject DdlObjectOf(std::string_view statement);
std::string DdlObjectName(std::string_view statement);

// One statement of an upgrade and the object it creates. `table` names the
// planning table an index of the planning DDL is on (empty for the
// additions): such an index is created only where the table is there.
struct UpgradeStep {
  std::string ddl;
  std::string name;
  std::string table;
};
// What an upgrade creates where it is missing, in order: the indexes of the
// planning DDL (the access paths of the service, which planning tables
// created by other tools may lack), as "CREATE INDEX IF NOT EXISTS", then
// the statements of the additions DDL. Empty, with *error set, when an
// additions statement creates no named object.
std::vector<UpgradeStep> UpgradeSteps(std::string_view planning, std::string_view additions,
                                      std::string* error);

}  // namespace korrbuch::db::engine

#endif  // KORRBUCH_DB_ENGINE_ENGINE_H_
