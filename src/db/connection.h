// Connection: the database-client layer that every table module uses.
//
// One Connection is one session on one engine (SQLite or PostgreSQL; the
// choice follows the net service name and is invisible above this layer).
// Statement texts are the Oracle-dialect texts of the table modules,
// without their "into" lists; placeholders :b0, :b1, ... are bound once per
// occurrence, in order of occurrence.
//
// Statement convention for a change (ChangeStatement / Change()):
//   "savepoint X"; statement; "commit" on status 0, otherwise
//   "rollback  to X". The status returned is that of the statement; the
//   status of the savepoint, commit and rollback is not examined.
// Outside a unit of work every change commits at once and no transaction
// stays open between operations (the layer ends the transaction that a
// "rollback  to" leaves empty). Inside a unit of work (db/unit/
// unit_of_work.h) the commit of each change becomes the release of its
// savepoint, and only the end of the unit commits; the protocol of units
// of work is written down in docs/units-of-work.md.
//
// Failure rules every operation keeps: a failed statement has changed
// nothing and leaves the session usable; outputs are written only when the
// status is 0 (cursor reads: only for the row delivered).
//
// Texts are UTF-8 on every engine. A bound text that is not well-formed
// UTF-8 (a job parameter in another encoding, a byte cut off a character by
// another writer) travels with each such byte replaced by '?', so that no
// engine refuses it and every engine stores the same. A value bound
// exactly as it was fetched (Param::Exact) is not repaired, so that it
// addresses the row it came from.
//
// The exception to these rules is
// a lost session (lost()): the server ended it or cannot be reached, the
// database went away, an I/O error struck. Every operation then fails with
// -3114 (the one that met the loss possibly with its own status), what the
// open transaction held is gone, and only Reconnect brings the connection
// back.
#ifndef KORRBUCH_DB_CONNECTION_H_
#define KORRBUCH_DB_CONNECTION_H_

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/read_ahead.h"
#include "db/schema_object.h"
#include "db/session_place.h"
#include "db/service_rights.h"
#include "db/session_stats.h"
#include "db/status.h"
#include "db/unit/held_savepoints.h"
#include "db/unit/step_guide.h"
#include "db/unit/unit_mode.h"
#include "db/values.h"
#include "db/wait_end.h"

namespace korrbuch::db {

namespace engine {
class Engine;
}

struct ConnectOptions {
  // How long a statement waits for a lock held by another session (then -54).
  int lock_timeout_ms = 5000;
  // The session must be able to write: right after the connect (before the
  // schema switch) the layer looks where it landed, and a session on a
  // standby or a read-only server fails the connect (and every Reconnect)
  // with -16000. The service asks for it; readers need not.
  bool require_read_write = false;
  // Plans search by index wherever an index serves, also where the
  // server's statistics call a table small (PostgreSQL: enable_seqscan off
  // for the session). Every statement of the table modules has such a plan
  // (the tests explain each one so), but a young table of korrbuch's own or
  // a small reference table would otherwise be read whole, by a plan that
  // its prepared statement keeps while the table grows. What a statement
  // reads and writes is the same either way; a statement with no index to
  // use still reads its table whole. The service asks for it; reads of
  // whole tables in an order (snapshots, reports) are better off without.
  bool index_searches = false;
};

// Whether a change may wait to travel with the next statement that needs an
// answer (in an optimistic unit, on an engine with round trips). It is then
// reported as status 0 at once; should it fail, or touch no row where
// kRowExpected says one, the unit is spoiled and its work runs again, so
// that its callers see what it really gave.
enum class Deferral {
  kNever,
  kRowExpected,   // it touches a row as a rule (an insert of values; a row read just before)
  kRowsOptional,  // its callers treat "no row" (1403) as they treat 0
};

// Whether a unique-key violation (-1) of an insert of values is an answer
// its callers take (the row is there already) or a failure like any other.
// As an answer, an engine that can tell it without failing the statement
// does so, and the transaction goes on as if the insert had not been sent:
// no savepoint is needed to undo it, and an optimistic unit is not spoiled.
enum class OnDuplicate {
  kFailure,
  kAnswer,
};

// The three texts of one data-changing operation.
struct ChangeStatement {
  std::string_view savepoint;  // "savepoint Xyz_Sp"
  std::string_view statement;  // the insert, update or delete
  std::string_view rollback;   // "rollback  to Xyz_Sp"
  Deferral deferral = Deferral::kNever;
  OnDuplicate on_duplicate = OnDuplicate::kFailure;
};

// The values of an initializer list as a span (lists and vectors of
// values are both taken).
template <typename T>
std::span<const T> Span(std::initializer_list<T> list) {
  return std::span<const T>(list.begin(), list.size());
}

// A cursor: Open runs the query and keeps every row as it stood at that
// moment, whatever the same connection changes and commits afterwards.
class Cursor {
 public:
  // Reads the next row into the outputs. A failed open shows here.
  Status Fetch(std::span<const Out> outs);
  Status Fetch(std::initializer_list<Out> outs) { return Fetch(Span(outs)); }
  Status Close();
  bool is_open() const { return open_; }

 private:
  friend class Connection;
  // Rows of a closed cursor kept as the buffer of its next open.
  static constexpr std::size_t kKeptRows = 64;
  bool open_ = false;
  Status open_status_;
  Rows rows_;
  std::size_t next_ = 0;
};

// The process-wide choice between a statement with optional columns and
// the same statement without them: the first -904 from the long form
// switches to the short form for good, and the call that met it repeats its
// work with the short form at once.
class ColumnSetSwitch {
 public:
  bool active() const { return active_; }

  template <typename LongForm, typename ShortForm>
  Status Run(LongForm long_form, ShortForm short_form) {
    if (active_) {
      Status s = long_form();
      if (s.code() != kUnknownColumn) return s;
      active_ = false;
    }
    return short_form();
  }

 private:
  static constexpr std::int32_t kUnknownColumn = -904;
  bool active_ = true;
};

class Connection {
 public:
  Connection();
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Connects and makes `schema` the current schema. Returns the status of
  // the connect, or of the read-write check (options.require_read_write) or
  // the schema switch when the connect succeeded (the connection then stays
  // open without a schema). A schema that is not a
  // plain identifier is never sent anywhere: the switch fails with -1435.
  Status Connect(std::string_view login, std::string_view password, std::string_view net8,
                 std::string_view schema, const ConnectOptions& options = {});
  bool connected() const { return engine_ != nullptr; }

  // True when the session is lost: from the failure that ended it until a
  // Connect or Reconnect succeeds.
  bool lost() const;

  // Connects again with the values of the last Connect (kept in memory
  // only, never shown): the old session goes with its transaction, its
  // prepared statements and the rows of every cursor; the schema is switched
  // again and, when the old session held the instance lock, the lock is
  // taken again. Returns the status of the first step that failed; the
  // connection then stays lost. The column-set switches are kept.
  Status Reconnect();

  // The instance lock of the schema: one session at a time holds it, and
  // the engine or the operating system releases it when the session or the
  // process ends, however it ends (no marker is left behind). 0 when taken
  // (or already held by this connection); code::kInstanceLocked (-29997)
  // when another session holds it. Held until the session ends; Reconnect
  // takes it again. Before it is taken, the layer makes sure that the
  // session stays the connection's own (CheckSessionKept): behind a pooler
  // that hands the server session out per transaction the lock would stay
  // with a server session other clients get, so it is not taken, and
  // LockInstance (and such a Reconnect) fails with code::kSessionPooled
  // (-29995).
  Status LockInstance();
  // Whether the server session stays this connection's own from one
  // transaction to the next (db/session_place.h), outside a unit of work;
  // reads only and takes no lock. On PostgreSQL a connection whose server
  // process is the one libpq reached is kDirect at once; otherwise (or with
  // `always_probe`, which the tests use to compare the two ways) the layer
  // opens a second session with the same values for a moment and compares
  // the server processes: the second one's, and this one's in two
  // transactions.
  Status CheckSessionKept(SessionKeeping* keeping, bool always_probe = false);
  // Where the session is connected (host and port, or the SQLite
  // directory) and whether it can write, looked up now (reading only).
  Status Place(SessionPlace* place);
  // The place the last connect or reconnect with require_read_write found,
  // kept also when that session was refused or is gone; empty before.
  const SessionPlace& checked_place() const { return checked_place_; }

  // Whether a session (this one included) holds the schema's instance lock.
  // Only looks: never takes the lock, not even for a moment.
  Status InstanceLockHeld(bool* held);

  // An insert, update or delete, or another statement without rows. An
  // insert, update or delete that touches no row gives 1403.
  Status Execute(std::string_view text, std::span<const Param> params);
  Status Execute(std::string_view text, std::initializer_list<Param> params) {
    return Execute(text, Span(params));
  }
  // The same, for a change that may wait (see Deferral); the caller sets the
  // change's savepoint and ends it as for any change.
  Status Execute(std::string_view text, std::span<const Param> params, Deferral deferral);

  // Statements a booking meets only now and then (a rare step, one size of
  // a multi-row insert), prepared before a batch needs them, so that none
  // is prepared while batches are booked. Once per session and `group`,
  // outside a unit of work: `fill` lists the statements, with values of the
  // kinds they are run with, and each one not prepared yet is prepared (on
  // an engine with round trips, all in one). Nothing runs and nothing is
  // reported: a statement that cannot be prepared now is prepared at its
  // first run, as any other. Inside a unit of work, or with no session, it
  // does nothing, and the group stays due.
  void PrepareAhead(std::string_view group,
                    const std::function<void(std::vector<AheadStatement>*)>& fill);

  // Sends what waits (deferred changes) now; a change that did not give
  // what it was reported as spoils the unit. Nothing to send: no round trip.
  void Flush();

  // A query that must deliver exactly one row: 1403 for none, -1422 for
  // more than one, -1405 for a NULL into an output without indicator. The
  // outputs are written only on status 0.
  Status QueryOne(std::string_view text, std::span<const Param> params,
                  std::span<const Out> outs);
  Status QueryOne(std::string_view text, std::initializer_list<Param> params,
                  std::initializer_list<Out> outs) {
    return QueryOne(text, Span(params), Span(outs));
  }

  // Reads of reference tables: calendars, plans, people, working-time
  // models, breaks, cost rates, requirements, qualifications (tables the
  // service never writes). Outside a unit of work they are QueryOne and
  // Open. Inside a unit the first answer to a text with its values (status
  // 0 or 1403, with its rows; a failure is not kept) is kept and given again
  // for the rest of the unit without asking the database, so that a batch
  // sees the reference rows as they stood when it first read them.
  Status QueryOneReference(std::string_view text, std::span<const Param> params,
                           std::span<const Out> outs);
  Status QueryOneReference(std::string_view text, std::initializer_list<Param> params,
                           std::initializer_list<Out> outs) {
    return QueryOneReference(text, Span(params), Span(outs));
  }
  Status OpenReference(Cursor& cursor, std::string_view text, std::span<const Param> params);
  Status OpenReference(Cursor& cursor, std::string_view text,
                       std::initializer_list<Param> params) {
    return OpenReference(cursor, text, Span(params));
  }

  // Reads the caller makes next, in this order, one after the other, with
  // no change in between. In an optimistic unit on an engine with round trips
  // they travel to the database together now, and each of the caller's
  // QueryOne (or Open) that follows in this order (same text, same values)
  // takes its answer from there; the first statement that does not is run
  // as always and drops what is left. Anywhere else nothing happens. Outputs
  // and statuses are those the reads would give one by one (a read that
  // failed gives its own status, those after it run as always).
  // A read planned with `cursor` is the open of a cursor (Open, all its
  // rows) rather than a QueryOne.
  struct PlannedRead {
    std::string_view text;
    std::initializer_list<Param> params;
    bool cursor = false;
  };
  void Prefetch(std::initializer_list<PlannedRead> reads);

  // Opens a cursor (closing it first if it is still open). The open status
  // is returned and shown again by the first Fetch when it failed.
  Status Open(Cursor& cursor, std::string_view text, std::span<const Param> params);
  Status Open(Cursor& cursor, std::string_view text, std::initializer_list<Param> params) {
    return Open(cursor, text, Span(params));
  }

  // "savepoint X", "commit", "rollback  to X" (and "rollback").
  Status Control(std::string_view text);

  // Keeps the changes made since "savepoint `name`" and forgets the
  // savepoint, so that several changes stand as one: inside a unit of work
  // a "rollback  to `name`" before this undoes all of them. Outside a unit
  // every change has committed on its own and this does nothing.
  Status ReleaseSavepoint(std::string_view name);

  // The whole statement convention for one change.
  Status Change(const ChangeStatement& change, std::span<const Param> params);
  Status Change(const ChangeStatement& change, std::initializer_list<Param> params) {
    return Change(change, Span(params));
  }

  // Whether the catalogue holds the object (reading only, changing
  // nothing): `table` a table of the current schema, or "RZBSHARE.<table>"
  // of the shared schema; `name` the column or index (empty for kTable and
  // kPrimaryKey). Names compare whatever their case.
  Status HasObject(SchemaObject kind, std::string_view table, std::string_view name,
                   bool* exists);

  // The functions, operators and triggers of the schema that korrbuch did
  // not create (engine::Engine::ForeignCode), reading only.
  Status ForeignCode(std::vector<std::string>* found);

  // Which of the rights the service needs (db/service_rights.h) the
  // database user `who` lacks (empty: this session's own), each with what
  // mends it (engine::Engine::CheckRights); reading only.
  Status CheckRights(std::string_view who, RightsReport* report);

  // The first failure for want of a right (code::kNoPrivilege) since the
  // last call, as the engine worded it ("permission denied for table
  // kbr900ver (SQLSTATE 42501)"); empty when there was none. Taking it
  // clears it.
  std::string TakeRightsFailure();

  // Units of work (callers hold them with db::UnitOfWork, db/unit/
  // unit_of_work.h; the protocol: docs/units-of-work.md). Begin starts a
  // write transaction; Commit ends it (a failed commit rolls back; a spoiled
  // unit is rolled back and gives code::kUnitSpoiled); Rollback undoes it.
  // Units do not nest. `guided_steps` and `protect_from` guide a run again
  // of an optimistic unit's work (db/unit/guided_runs.h).
  Status BeginUnit(UnitMode mode = UnitMode::kProtected,
                   std::vector<std::int64_t> guided_steps = {}, std::int64_t protect_from = 0);
  Status CommitUnit();
  Status RollbackUnit();
  bool in_unit() const { return in_unit_; }

  // True once an optimistic unit met what it cannot undo without savepoints.
  // From then on every statement of the unit fails with code::kUnitSpoiled
  // without reaching the engine, and control statements do nothing; the
  // owner rolls the unit back and runs its work again. BeginUnit clears it.
  bool unit_spoiled() const { return steps_.spoiled(); }
  // The first statement of the current (or last) unit that failed because
  // another session held a lock (-54, -60 or -8177, see IsLockConflict), or
  // 0 when none did. BeginUnit clears it. The unit's work is then incomplete
  // for a reason outside it: its owner rolls it back and runs it again.
  Status unit_lock_conflict() const { return unit_lock_conflict_; }
  // Whether a statement that fails now costs only itself: always outside an
  // optimistic unit, and inside one where the engine undoes a failed
  // statement alone (SQLite). A caller may then try first the change that
  // is usually enough and fall back to a larger one when it fails.
  bool failure_costs_only_itself() const;
  // The steps of the current (or last) unit and what it met
  // (db/unit/step_guide.h): the step that spoiled it (-1: none, or not
  // known), where its protected stretch ended, the guided steps whose
  // protection mattered.
  const unit::StepGuide& unit_steps() const { return steps_; }
  std::int64_t unit_spoil_step() const { return steps_.spoil_step(); }
  std::int64_t unit_stretch_end() const { return steps_.stretch_end(); }
  const std::vector<std::int64_t>& unit_needed_steps() const { return steps_.needed_steps(); }

  // Whether a table of the current schema is there, asked of the catalogue
  // once per connection and kept (also across Reconnect): a table added
  // while the connection is open is seen by the next connection. A failed
  // lookup is returned and not kept.
  Status HasTableCached(std::string_view table, bool* exists);

  // The column-set switch of one table, by name, owned by this connection.
  ColumnSetSwitch& column_set(std::string_view table);

  // The cursor of one name, owned by this connection (each cursor exists
  // once per connection).
  Cursor& cursor(std::string_view name);

  // The pause between two polls of the queue: waits at most `max_millis`
  // milliseconds and ends early when another session opens a batch in the
  // schema (kWoken) or a signal arrives (kInterrupted). The wake-up is the
  // engine's (a notification on the session, a change of the database
  // files); without one, and while the session is lost, it is a plain
  // sleep.
  [[nodiscard]] WaitEnd WaitForWork(long max_millis);
  // Off, WaitForWork is a plain sleep always; on by default, kept across
  // reconnects. A hook of the tests' build of the service, for the
  // benchmark that measures the wake-up (bench/wake_bench).
  void set_wake_up(bool on) { wake_up_ = on; }

  // The engine's text for the last failure (no password in it).
  const std::string& last_error() const;

  // Fault injection, a hook for crash-safety tests and nothing else: once
  // `n` statements have been handed to the engine inside units of work
  // (counting each unit's begin and its commit or rollback, and every
  // savepoint, release and statement in between), the process ends with
  // `signal` instead of handing over the next one: std::abort() for
  // SIGABRT, raise() for another signal (SIGKILL, say). n = 0 ends it at
  // the begin of the next unit; a negative n turns the hook off (the
  // default). Statements outside units (the polls of the queue) are not
  // counted, so the count of a batch run does not depend on timing.
  void AbortAfterStatements(std::int64_t n, int signal = SIGABRT);

  // What the current session has cost so far (db/session_stats.h): all
  // zeros while not connected; a Connect or Reconnect starts again at zero.
  const SessionStats& stats() const;

  // The observer of every statement the engine runs, kept across
  // reconnects; null (the default) for none. The observer must outlive the
  // connection or be unset first.
  void set_observer(StatementObserver* observer);

 private:
  // Every statement reaches the engine through here (and the test hook).
  engine::Engine& Send();
  Status OpenSession();
  // The session check, then the engine's instance lock (LockInstance).
  Status TakeInstanceLock();
  Status EnsureTransaction();
  // Keeps the first lock conflict of the current unit.
  Status Noted(Status s);
  // `guided`: the statement's step is guided (statement protection on).
  // `duplicate_answer`: an insert whose duplicate key is an answer.
  Status RunStatement(std::string_view text, std::span<const Param> params,
                      std::size_t max_rows, Rows* rows, std::int64_t* changed, bool guided,
                      bool duplicate_answer = false);
  // A change of the current step, run at once.
  Status ExecuteNow(std::string_view text, std::span<const Param> params, bool guided,
                    bool duplicate_answer);
  // After a round trip: a change that waited and did not give what it was
  // reported as spoils the unit at its step (connection_deferred.cc).
  void CheckWaited();
  bool optimistic() const { return in_unit_ && unit_mode_ == UnitMode::kOptimistic; }
  // The rows of a query, from the reads sent ahead or (`reference`) the
  // reference reads kept for the unit when there: copied to *rows, or, when
  // `kept` is given, left where they are kept and *kept pointed at them
  // (until the next statement).
  Status Rows_(std::string_view text, std::span<const Param> params, std::size_t max_rows,
               Rows* rows, bool reference, const Rows** kept = nullptr);
  Status QueryOneRows(std::string_view text, std::span<const Param> params,
                      std::span<const Out> outs, bool reference);
  Status Spoil();
  void EndUnit();
  // A savepoint, a commit or (neither) a "rollback  to" `name`, in an
  // optimistic unit: held in the layer (db/unit/held_savepoints.h), set in
  // the engine only for a guided step.
  Status ControlOptimistic(bool savepoint, bool commit, std::string_view name);

  std::unique_ptr<engine::Engine> engine_;
  // The values of the last Connect, for Reconnect.
  std::string login_;
  std::string password_;
  std::string net8_;
  std::string schema_;
  ConnectOptions options_;
  SessionPlace checked_place_;
  bool lost_ = false;             // a Reconnect failed: no session
  bool instance_locked_ = false;  // the session took the instance lock
  std::string error_;
  std::string rights_failure_;  // TakeRightsFailure
  bool in_tx_ = false;
  // The current unit: its mode, its steps and what they met, the savepoints
  // its work set (optimistic units), its first lock conflict.
  bool in_unit_ = false;
  UnitMode unit_mode_ = UnitMode::kProtected;
  unit::StepGuide steps_;
  unit::HeldSavepoints held_savepoints_;
  Status unit_lock_conflict_;
  // Reads of the current unit answered without the engine.
  KeptReads kept_reads_;
  ReadAhead read_ahead_;
  // The rows of the single-row query at hand (its buffer reused).
  Rows query_rows_;
  std::string last_savepoint_;
  bool wake_up_ = true;
  std::int64_t abort_after_ = -1;
  int abort_signal_ = SIGABRT;
  StatementObserver* observer_ = nullptr;
  std::map<std::string, ColumnSetSwitch, std::less<>> column_sets_;
  std::map<std::string, bool, std::less<>> tables_present_;
  std::set<std::string, std::less<>> prepared_ahead_;  // groups, this session
  std::map<std::string, Cursor, std::less<>> cursors_;
};

// The connect of the service: login, password, net service name, schema.
Status dbConnect(Connection& conn, std::string_view login, std::string_view password,
                 std::string_view net8, std::string_view schema,
                 const ConnectOptions& options = {});

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_CONNECTION_H_
