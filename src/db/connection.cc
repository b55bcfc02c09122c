/*
 * Runs one database session: it opens the PostgreSQL or SQLite engine, turns savepoint, commit and
 * rollback texts into engine calls and tracks the transaction. Outside a unit, Change commits its
 * statement by itself; inside one, "commit" only releases the savepoint, and CommitUnit ends the
 * transaction. An optimistic unit notes its savepoints in memory instead of sending them, except
 * at guided steps, which get real ones. A failure that can then not be undone spoils the unit:
 * further statements are refused and CommitUnit rolls it back.
 */
#include "db/connection.h"

#include <string.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "db/connection_internal.h"
#include "db/control_text.h"
#include "db/engine/engine.h"
#include "db/engine/wait.h"
#include "db/status_codes.h"
#include "util/identifier.h"
#include "util/net8_text.h"
#include "util/printable.h"
#include "util/utf8.h"

namespace korrbuch::db {
namespace {

// Status of a rollback to a name that no held savepoint has, or that comes while no transaction is
// open.
constexpr std::int32_t kSavepointUnknown = -1086;

// Ends the process at once, as a crash would: no destructor, no exit
// handler, nothing more sent to the database.
[[noreturn]] void EndProcess(int signal) {
  // raise returns when the signal is ignored or handled; the abort below then ends the process all
  // the same.
  if (signal != SIGABRT) std::raise(signal);
  std::abort();
}

// The observer the engine shows its statements to.
StatementObserver* StatementsFor(StatementObserver* observer) {
  // An observer that wants no statements is kept from the engine only; CommitUnit still calls its
  // BeforeCommit.
  return observer != nullptr && observer->wants_statements() ? observer : nullptr;
}

}  // namespace

Connection::Connection() = default;

Connection::~Connection() {
  // The password lives in memory only as long as the connection.
  if (!password_.empty()) explicit_bzero(password_.data(), password_.size());
}

Status Connection::Connect(std::string_view login, std::string_view password,
                           std::string_view net8, std::string_view schema,
                           const ConnectOptions& options) {
  engine_.reset();
  in_tx_ = false;
  // The engine is gone by now, so this resets the unit's state without a call to it.
  EndUnit();
  last_savepoint_.clear();
  cursors_.clear();
  column_sets_.clear();
  // Wiped before the new value is assigned, since the assignment may free the old buffer with its
  // contents.
  if (!password_.empty()) explicit_bzero(password_.data(), password_.size());
  login_ = login;
  password_ = password;
  net8_ = net8;
  schema_ = schema;
  options_ = options;
  lost_ = false;
  // A new Connect starts without the instance lock, whereas Reconnect leaves this flag alone and
  // takes the lock again.
  instance_locked_ = false;
  return OpenSession();
}

// Shared by Connect and Reconnect, working from the login data and options kept in the members.
// The order is open, read-write check, schema name check, schema switch, so a server that cannot
// be booked on is reported before any fault in the schema name.
Status Connection::OpenSession() {
  error_.clear();
  // Statements prepared ahead belonged to the old session; with the groups forgotten, the next
  // PrepareAhead call prepares them again.
  prepared_ahead_.clear();
  engine::Options eo;
  eo.lock_timeout_ms = options_.lock_timeout_ms;
  eo.index_searches = options_.index_searches;
  Status s = engine::IsPostgresName(net8_)
                 ? engine::OpenPostgres(net8_, login_, password_, eo, &engine_, &error_)
                 : engine::OpenSqlite(engine::SqliteDirectory(net8_), eo, &engine_);
  if (!s.ok()) {
    // The text is fetched before the reset below destroys the engine that holds it.
    if (engine_ != nullptr) error_ = engine_->last_error();
    engine_.reset();
    if (error_.empty() && s.code() == code::kDatabaseNotFound &&
        !engine::IsPostgresName(net8_)) {
      // A SQLite directory is named when it is text (a value decrypted with
      // a wrong key is not), a password in it masked.
      const std::string_view dir = engine::SqliteDirectory(net8_);
      if (dir.empty()) {
        error_ = "no database directory named (NET8 is empty)";
      } else if (!util::IsPrintableText(dir)) {
        error_ = "the database directory named by NET8 does not exist (its name is not text)";
      } else {
        error_ = "database directory " + util::MaskedNet8(dir) + " does not exist";
      }
    }
    if (error_.empty()) error_ = "connect failed";
    return s;
  }
  // Checked at every open, so a Reconnect that lands on a read-only server fails as well.
  if (options_.require_read_write) {
    checked_place_ = SessionPlace{};
    s = engine_->Place(&checked_place_);
    if (!s.ok()) {
      error_ = engine_->last_error();
      return s;
    }
    if (!checked_place_.read_write) {
      error_ = "the server reached, " + checked_place_.Shown() + ", is " +
               checked_place_.Access() + ": nothing can be booked there";
      return Status(code::kReadOnlySession);
    }
  }
  if (!util::IsPlainIdentifier(schema_)) {
    error_ = schema_.empty() ? "no schema (SCHEMA is empty or not usable)"
                            : "schema is not a plain identifier";
    return Status(code::kSchemaInvalid);
  }
  // Set after the place check and before the schema switch, so the switch is the first call this
  // engine gets with the observer in place.
  engine_->set_observer(StatementsFor(observer_));
  s = engine_->SwitchSchema(schema_);
  if (!s.ok()) error_ = engine_->last_error();
  return s;
}

// lost_ remembers a failed Reconnect, after which there is no engine left to ask.
bool Connection::lost() const { return lost_ || (engine_ != nullptr && engine_->lost()); }

// Opens a new session with the data of the last Connect. An open transaction or unit is forgotten,
// not resumed, so the caller must begin its work again. If LockInstance had succeeded before, the
// lock is part of the reconnect: failing to get it back counts as a lost connection, and the new
// engine is dropped too.
Status Connection::Reconnect() {
  engine_.reset();
  in_tx_ = false;
  EndUnit();
  last_savepoint_.clear();
  for (auto& [name, cursor] : cursors_) {
    // The session these cursors read from is gone, so the status of the close tells nothing.
    if (cursor.is_open()) cursor.Close().Ignore();
  }
  Status s = OpenSession();
  if (s.ok() && instance_locked_) s = TakeInstanceLock();
  lost_ = !s.ok();
  if (lost_) engine_.reset();
  return s;
}

// Looks first at how the session is kept. With pooling per transaction, consecutive transactions
// may run on different server sessions, so a lock bound to one session would not guard this
// connection's later work; it is refused with kSessionPooled instead.
Status Connection::TakeInstanceLock() {
  SessionKeeping keeping = SessionKeeping::kDirect;
  Status s = CheckSessionKept(&keeping);
  if (!s.ok()) return s;
  if (keeping == SessionKeeping::kPerTransaction) {
    error_ = kPerTransactionText;
    return Status(code::kSessionPooled);
  }
  s = engine_->LockInstance();
  if (!s.ok()) error_ = engine_->last_error();
  return s;
}

Status Connection::LockInstance() {
  if (engine_ == nullptr) {
    error_ = "not connected";
    return Status(code::kNotConnected);
  }
  const Status s = TakeInstanceLock();
  // Set only on success, so Reconnect asks again only for a lock that was once held.
  if (s.ok()) instance_locked_ = true;
  return s;
}

// Answers kBadStatement inside a transaction or unit, before the engine is asked. TakeInstanceLock
// passes through here, so the instance lock too can be taken only outside a transaction.
Status Connection::CheckSessionKept(SessionKeeping* keeping, bool always_probe) {
  *keeping = SessionKeeping::kDirect;
  if (engine_ == nullptr) {
    error_ = "not connected";
    return Status(code::kNotConnected);
  }
  if (in_tx_ || in_unit_) {
    error_ = "the session is looked at outside a transaction only";
    return Status(code::kBadStatement);
  }
  const engine::Engine::SameConnect again{net8_, login_, password_};
  const Status s = engine_->CheckSessionKept(again, always_probe, keeping);
  if (!s.ok()) error_ = engine_->last_error();
  return s;
}

Status Connection::Place(SessionPlace* place) {
  if (engine_ == nullptr) {
    error_ = "not connected";
    return Status(code::kNotConnected);
  }
  Status s = engine_->Place(place);
  if (!s.ok()) error_ = engine_->last_error();
  return s;
}

Status Connection::InstanceLockHeld(bool* held) {
  if (engine_ == nullptr) {
    error_ = "not connected";
    return Status(code::kNotConnected);
  }
  Status s = engine_->InstanceLockHeld(held);
  if (!s.ok()) error_ = engine_->last_error();
  return s;
}

Status dbConnect(Connection& conn, std::string_view login, std::string_view password,
                 std::string_view net8, std::string_view schema, const ConnectOptions& options) {
  return conn.Connect(login, password, net8, schema, options);
}

const std::string& Connection::last_error() const { return error_; }

WaitEnd Connection::WaitForWork(long max_millis) {
  // With no engine, a lost session or wake-ups switched off, the wait becomes a sleep bounded by
  // the same time, so a polling caller does not spin.
  if (engine_ == nullptr || lost() || !wake_up_) return engine::SleepFor(max_millis);
  return engine_->WaitForWork(max_millis);
}

// May be called before every change: it begins a transaction only when none is open. in_tx_ is set
// only after a successful begin, so a failed one is tried again by the next change.
Status Connection::EnsureTransaction() {
  if (in_tx_) return Status::Ok();
  Status s = Send().Begin();
  if (s.ok()) {
    in_tx_ = true;
  } else {
    error_ = engine_->last_error();
  }
  return s;
}

// True when a failing statement leaves the rest of the unit intact: outside optimistic mode, or
// when the engine will undo the failure by itself.
bool Connection::failure_costs_only_itself() const {
  return !optimistic() || (engine_ != nullptr && engine_->FailureWillBeUndone());
}

// Hands the status through unchanged and keeps two things from it: the unit's first lock conflict
// and the engine's text for the first missing privilege. Later ones do not overwrite them;
// BeginUnit clears the conflict and TakeRightsFailure the text.
Status Connection::Noted(Status s) {
  if (in_unit_ && unit_lock_conflict_.ok() && IsLockConflict(s)) unit_lock_conflict_ = s;
  if (s.code() == code::kNoPrivilege && rights_failure_.empty() && engine_ != nullptr) {
    rights_failure_ = engine_->last_error();
  }
  return s;
}

std::string Connection::TakeRightsFailure() {
  std::string taken;
  // The swap empties the member, so each text is handed out once and the next privilege failure is
  // kept again.
  taken.swap(rights_failure_);
  return taken;
}

Status Connection::CheckRights(std::string_view who, RightsReport* report) {
  *report = RightsReport();
  if (engine_ == nullptr) {
    error_ = "not connected";
    return Status(code::kNotConnected);
  }
  Status s = engine_->CheckRights(who, ServiceTableRights(), report);
  if (!s.ok()) error_ = engine_->last_error();
  return s;
}

// Supplies only the text and the status. The unit is marked by steps_.Spoil, which the caller must
// have called before.
Status Connection::Spoil() {
  error_ = "the unit met a failure it cannot undo without savepoints; it runs again protected";
  return Status(code::kUnitSpoiled);
}

// Sends one statement and judges its outcome for the unit. A spoiled unit sends nothing and
// answers kUnitSpoiled. changed may be null for a caller that does not count rows, and the error
// text is set on a status of 1403 as well.
Status Connection::RunStatement(std::string_view text, std::span<const Param> params,
                                std::size_t max_rows, Rows* rows, std::int64_t* changed,
                                bool guided, bool duplicate_answer) {
  if (engine_ == nullptr) {
    error_ = "not connected";
    return Status(code::kNotConnected);
  }
  if (in_unit_ && steps_.spoiled()) {
    error_ = "not run: the unit is spoiled and runs again protected";
    return Status(code::kUnitSpoiled);
  }
  // Texts that are not well-formed UTF-8 travel repaired (a rare case: the
  // usual one binds the caller's values as they are); an exact value
  // (Param::Exact) travels as it was fetched.
  std::vector<std::string> repaired;
  std::vector<Param> repaired_params;
  for (const Param& p : params) {
    // The first text in need of repair causes the whole list to be rebuilt, because params must
    // stay one contiguous span; the other values are copied over in their places.
    if (p.kind() == Param::Kind::kText && !p.exact() && internal::NeedsRepair(p.text())) {
      repaired.reserve(params.size());  // the views below must stay valid
      repaired_params.reserve(params.size());
      for (const Param& q : params) {
        if (q.kind() == Param::Kind::kText && !q.is_null() && !q.exact()) {
          repaired.push_back(util::Utf8Repaired(q.text()));
          repaired_params.emplace_back(repaired.back());
        } else {
          repaired_params.push_back(q);
        }
      }
      params = repaired_params;
      // The loop still walks the old list, so it must end once params points to the repaired one.
      break;
    }
  }
  // A guided step of an optimistic unit runs as in a protected unit.
  const bool protect = guided && optimistic();
  // Protection is switched on for this one statement and off again after it, whatever its status.
  if (protect) engine_->SetStatementProtection(true);
  Status s = Noted(duplicate_answer ? Send().RunInsertOrDuplicate(text, params, changed)
                                    : Send().Run(text, params, max_rows, rows, changed));
  if (protect) {
    engine_->SetStatementProtection(false);
    if (s.ok() && changed != nullptr && *changed > 0) steps_.Wrote();
    // A real failure shows that the step did need its protection. A missing row is an ordinary
    // answer, and a lost session says nothing about the step.
    if (!s.ok() && s.code() != code::kNoRow && !engine_->lost()) steps_.Needed(steps_.step());
  }
  CheckWaited();
  if (!s.ok()) {
    error_ = engine_->last_error();
    // Without savepoints, a failure the engine did not undo by itself
    // leaves the unit's work incomplete: it runs again protected.
    if (s.code() != code::kNoRow && optimistic() && in_tx_ && !engine_->lost() &&
        !engine_->FailureUndone()) {
      // From here on RunStatement refuses to send, and savepoint, commit and "rollback  to" are
      // answered with 0 without reaching the engine.
      steps_.Spoil(steps_.step());
    }
  }
  return s;
}

Status Connection::Execute(std::string_view text, std::span<const Param> params) {
  if (engine_ == nullptr) return Status(code::kNotConnected);
  // Steps are counted here, in Change for inserts that answer duplicates, and for savepoints of an
  // optimistic unit. Guided steps are matched by this count, so adding or reordering statements
  // moves them.
  const bool guided = steps_.Next();
  return ExecuteNow(text, params, guided, false);
}

Status Connection::ExecuteNow(std::string_view text, std::span<const Param> params, bool guided,
                              bool duplicate_answer) {
  // Dropped before the statement runs, so that no later read is served from rows fetched before a
  // change.
  read_ahead_.Drop();
  const bool dml = IsDataChange(text);
  if (dml) {
    // A change opens a transaction, which lasts until its commit.
    Status s = EnsureTransaction();
    if (!s.ok()) return s;
  }
  std::int64_t changed = 0;
  Status s = RunStatement(text, params, 0, nullptr, &changed, guided, duplicate_answer && dml);
  // An update or delete that matched nothing succeeds in the database; here it becomes 1403, which
  // the table operations pass to their callers.
  if (s.ok() && dml && changed == 0) return Status::NoRow();
  // Tells the held savepoints that there is now something to undo. A statement that changed no row
  // leaves them as they were, and a rollback to them then costs nothing.
  if (s.ok() && dml) held_savepoints_.RowsChanged();
  return s;
}

// Handles savepoint, commit and "rollback  to" for an optimistic unit. Example: savepoint A is
// noted, an insert fails and the engine undoes it, then the rollback to A finds no change and
// returns 0 without sending anything. Had a row been changed after A, the same rollback would
// spoil the unit, unless A was set in the engine at a guided step.
Status Connection::ControlOptimistic(bool savepoint, bool commit, std::string_view name) {
  unit::HeldSavepoints::Held held;
  if (savepoint) {
    // A guided savepoint is set in the engine, as a protected unit sets it.
    const bool real = steps_.Next();
    if (real) {
      const Status s = Send().Savepoint(name);
      if (!s.ok()) {
        error_ = engine_->last_error();
        return s;
      }
      steps_.Wrote();  // it writes when anything inside it does
    }
    held_savepoints_.Set(name, steps_.step(), real);
    last_savepoint_.assign(name);
    return Status::Ok();
  }
  if (commit) {
    // The change is kept: its savepoint is released.
    Status s;
    // Take fills held, so it must stand before the test of held.real. A savepoint only noted in
    // memory has nothing to release in the engine.
    if (!last_savepoint_.empty() && held_savepoints_.Take(last_savepoint_, &held) && held.real) {
      s = Send().Release(last_savepoint_);
    }
    last_savepoint_.clear();
    if (!s.ok()) error_ = engine_->last_error();
    return s;
  }
  // "rollback  to name": nothing to undo when no row changed since the
  // savepoint (a failed statement the engine undid changed none); otherwise
  // only a real savepoint could undo it.
  last_savepoint_.clear();
  if (!held_savepoints_.Take(name, &held)) return Status(kSavepointUnknown);
  if (held.real) {
    // Set in the engine: undone there, as in a protected unit.
    if (held.changed) steps_.Needed(held.step);
    Status s = Send().RollbackTo(name);
    // Rolling back to a savepoint leaves it standing, so it is released as well. The status of the
    // rollback wins over that of the release.
    Status r = Send().Release(name);
    if (s.ok()) s = r;
    if (!s.ok()) error_ = engine_->last_error();
    return Noted(s);
  }
  if (held.changed) {
    // Rows were changed and the engine has no savepoint to return to, so only a rollback of the
    // whole unit can remove them.
    steps_.Spoil(held.step);
    return Spoil();
  }
  return Status::Ok();
}

// Reads the control text into a verb and a name and acts on the transaction. Optimistic and
// spoiled units branch off to their own handling, except for a full rollback, which goes the
// common way because it ends the unit. A text with any other verb is answered with kBadStatement.
Status Connection::Control(std::string_view text) {
  if (engine_ == nullptr) return Status(code::kNotConnected);
  using Verb = ControlText::Verb;
  thread_local KeptControls kept;
  const ControlText c = kept.Read(text);
  Status s;
  if (in_unit_ && (steps_.spoiled() || optimistic()) && c.verb != Verb::kOther &&
      c.verb != Verb::kRollback) {
    // The form of the text is checked before the spoiled test, so a malformed one is reported even
    // when nothing would be sent.
    if (c.verb == Verb::kRollbackTo && c.bad_to) return Status(code::kBadStatement);
    if (c.verb != Verb::kCommit && !util::IsPlainIdentifier(c.name)) {
      return Status(code::kBadStatement);
    }
    if (steps_.spoiled()) return Status::Ok();  // nothing more reaches the engine
    return ControlOptimistic(c.verb == Verb::kSavepoint, c.verb == Verb::kCommit, c.name);
  }
  switch (c.verb) {
    case Verb::kSavepoint:
      if (!util::IsPlainIdentifier(c.name)) return Status(code::kBadStatement);
      // PostgreSQL accepts a savepoint only inside a transaction.
      s = EnsureTransaction();
      if (s.ok()) s = Send().Savepoint(c.name);
      if (s.ok()) last_savepoint_.assign(c.name);
      break;
    case Verb::kCommit:
      if (in_unit_) {
        // Inside a unit the change is kept; only the end of the unit commits.
        if (!last_savepoint_.empty()) s = Send().Release(last_savepoint_);
        last_savepoint_.clear();
      } else if (in_tx_) {
        // Cleared before the commit is sent, so that no transaction is taken to be open whatever
        // the commit answers.
        in_tx_ = false;
        last_savepoint_.clear();
        s = Send().Commit();
      }
      break;
    case Verb::kRollback:
      if (in_tx_) s = Send().Rollback();
      in_tx_ = false;
      // A full rollback takes the unit with it; a CommitUnit or RollbackUnit after it is answered
      // with kBadStatement.
      EndUnit();
      last_savepoint_.clear();
      break;
    case Verb::kRollbackTo: {
      if (c.bad_to || !util::IsPlainIdentifier(c.name)) return Status(code::kBadStatement);
      if (!in_tx_) return Status(kSavepointUnknown);
      s = Send().RollbackTo(c.name);
      if (in_unit_) {
        // Inside a unit the transaction goes on, so the savepoint, which outlives the rollback to
        // it, is removed by name.
        Status r = Send().Release(c.name);
        if (s.ok()) s = r;
      } else {
        // Everything before the savepoint was committed: end the now empty
        // transaction, so that no lock is held between operations.
        Status r = Send().Rollback();
        in_tx_ = false;
        if (s.ok()) s = r;
      }
      last_savepoint_.clear();
      break;
    }
    case Verb::kOther:
      return Status(code::kBadStatement);
  }
  if (!s.ok()) error_ = engine_->last_error();
  return Noted(s);
}

// Releases a savepoint by its name, where "commit" in Control can release only the last one set.
// Outside a unit, without a transaction or in a spoiled unit there is nothing to release, and the
// answer is 0.
Status Connection::ReleaseSavepoint(std::string_view name) {
  if (engine_ == nullptr) return Status(code::kNotConnected);
  if (!util::IsPlainIdentifier(name)) return Status(code::kBadStatement);
  if (!in_unit_ || !in_tx_) return Status::Ok();
  if (steps_.spoiled()) return Status::Ok();
  if (optimistic()) {
    Status s;
    unit::HeldSavepoints::Held held;
    if (held_savepoints_.Take(name, &held) && held.real) s = Send().Release(name);
    // Forgotten only when it is the one named, so a later "commit" neither releases it twice nor
    // misses another one.
    if (last_savepoint_ == name) last_savepoint_.clear();
    if (!s.ok()) error_ = engine_->last_error();
    return s;
  }
  Status s = Send().Release(name);
  if (!s.ok()) error_ = engine_->last_error();
  if (last_savepoint_ == name) last_savepoint_.clear();
  return s;
}

Status Connection::Change(const ChangeStatement& change, std::span<const Param> params) {
  // Outside a unit and a transaction the change commits at once: where the
  // engine can, the change and its commit travel together.
  if (engine_ != nullptr && !in_unit_ && !in_tx_ && !lost() && IsDataChange(change.statement) &&
      std::all_of(params.begin(), params.end(), [](const Param& p) {
        // Texts that are not UTF-8 take the longer way below, because the repair happens in
        // RunStatement.
        return p.kind() != Param::Kind::kText || util::IsUtf8(p.text());
      })) {
    std::int64_t changed = 0;
    Status s;
    // False means the engine did not take the change, which then runs in separate steps below. On
    // true, s is final and must not lead to a second run.
    if (engine_->RunCommitted(change.statement, params,
                              change.on_duplicate == OnDuplicate::kAnswer, &changed, &s)) {
      if (!s.ok()) {
        error_ = engine_->last_error();
        return s;
      }
      return changed == 0 ? Status::NoRow() : s;
    }
  }
  Control(change.savepoint).Ignore();
  Status s;
  // Here a duplicate key is an answer the caller branches on: Ver_Begin inserts first and, on
  // kUniqueViolated, counts on the existing row instead.
  if (change.on_duplicate == OnDuplicate::kAnswer) {
    if (engine_ == nullptr) return Status(code::kNotConnected);
    const bool guided = steps_.Next();
    s = ExecuteNow(change.statement, params, guided, true);
  } else {
    s = Execute(change.statement, params, change.deferral);
  }
  if (s.ok()) {
    Control("commit").Ignore();
  } else {
    // A status of 1403 comes here too. Outside a unit this ends the empty transaction, so a change
    // that matched no row leaves none open.
    Control(change.rollback).Ignore();
  }
  return s;
}

// Returns the members to the state outside a unit but sends no commit or rollback; that is left to
// the caller. The engine's statement protection is switched on again here, which depends on
// unit_mode_ still holding the unit's mode, so that member is reset last.
void Connection::EndUnit() {
  in_unit_ = false;
  kept_reads_.Clear();
  read_ahead_.Drop();
  steps_.End();
  held_savepoints_.Clear();
  if (unit_mode_ != UnitMode::kProtected && engine_ != nullptr) {
    engine_->SetStatementProtection(true);
  }
  unit_mode_ = UnitMode::kProtected;
}

// Opens a unit, whose changes are committed or rolled back together. Units do not nest: a second
// begin is answered with kBadStatement. If the begin fails, no unit is open and the mode stays
// kProtected.
Status Connection::BeginUnit(UnitMode mode, std::vector<std::int64_t> guided_steps,
                             std::int64_t protect_from) {
  if (engine_ == nullptr) return Status(code::kNotConnected);
  if (in_unit_) return Status(code::kBadStatement);
  if (in_tx_) {
    // Whatever is pending belongs to the caller's earlier work: keep it.
    Status s = Send().Commit();
    in_tx_ = false;
    if (!s.ok()) {
      error_ = engine_->last_error();
      return s;
    }
  }
  // The unit's own begin already counts among its statements (test hook).
  in_unit_ = true;
  held_savepoints_.Clear();
  kept_reads_.Clear();
  // protect_from counts for an optimistic unit only; every other mode passes 0.
  steps_.Begin(std::move(guided_steps), mode == UnitMode::kOptimistic ? protect_from : 0);
  Status s = EnsureTransaction();
  if (!s.ok()) {
    in_unit_ = false;
  } else if (mode != UnitMode::kProtected) {
    // Set only once the transaction is open. EndUnit compares this mode to decide whether
    // protection must be switched on again, so the two lines belong together.
    unit_mode_ = mode;
    engine_->SetStatementProtection(false);
  }
  unit_lock_conflict_ = Status::Ok();
  return s;
}

// Ends the unit with a commit, or with a rollback and kUnitSpoiled when it was spoiled. The unit
// is over even when the commit fails, so the caller must begin a new one to repeat the work.
Status Connection::CommitUnit() {
  if (engine_ == nullptr) return Status(code::kNotConnected);
  if (!in_unit_) return Status(code::kBadStatement);
  // Stands before the spoiled test, so that whatever it does to the unit still counts there.
  Flush();
  if (steps_.spoiled()) {
    // Never committed: what ran of it is incomplete.
    RollbackUnit().Ignore();
    error_ = "the unit was spoiled and is rolled back";
    return Status(code::kUnitSpoiled);
  }
  // Called while the transaction is still open.
  if (observer_ != nullptr) observer_->BeforeCommit(*this);
  // Tested again because the observer was handed the connection and may have changed it.
  if (engine_ == nullptr) return Status(code::kNotConnected);
  // Send must come before EndUnit: it counts only inside a unit, and the commit is to count among
  // the unit's statements.
  engine::Engine& e = Send();
  EndUnit();
  in_tx_ = false;
  last_savepoint_.clear();
  Status s = e.Commit();
  if (!s.ok()) error_ = engine_->last_error();
  return s;
}

Status Connection::RollbackUnit() {
  if (engine_ == nullptr) return Status(code::kNotConnected);
  if (!in_unit_) return Status(code::kBadStatement);
  // Taken before EndUnit for the same reason as in CommitUnit, so the rollback is counted too.
  engine::Engine& e = Send();
  EndUnit();
  in_tx_ = false;
  last_savepoint_.clear();
  Status s = e.Rollback();
  if (!s.ok()) error_ = engine_->last_error();
  return s;
}

Status Connection::HasObject(SchemaObject kind, std::string_view table, std::string_view name,
                             bool* exists) {
  *exists = false;
  if (engine_ == nullptr) {
    error_ = "not connected";
    return Status(code::kNotConnected);
  }
  Status s = engine_->HasObject(kind, table, name, exists);
  if (!s.ok()) error_ = engine_->last_error();
  return s;
}

Status Connection::ForeignCode(std::vector<std::string>* found) {
  found->clear();
  if (engine_ == nullptr) {
    error_ = "not connected";
    return Status(code::kNotConnected);
  }
  Status s = engine_->ForeignCode(found);
  if (!s.ok()) error_ = engine_->last_error();
  return s;
}

// Gives access to the engine and counts the calls of a unit. With AbortAfterStatements(2) two
// sends pass and the third ends the process before it goes out; a negative count switches this
// off. The caller must have checked that engine_ is set.
engine::Engine& Connection::Send() {
  if (in_unit_ && abort_after_ >= 0) {
    if (abort_after_ == 0) EndProcess(abort_signal_);
    --abort_after_;
  }
  return *engine_;
}

const SessionStats& Connection::stats() const {
  static const SessionStats kNone;
  return engine_ != nullptr ? engine_->stats() : kNone;
}

// May be called before Connect: the observer is kept, and OpenSession passes it to each engine it
// opens.
void Connection::set_observer(StatementObserver* observer) {
  observer_ = observer;
  if (engine_ != nullptr) engine_->set_observer(StatementsFor(observer));
}

// The count runs on from one unit to the next, as neither BeginUnit nor EndUnit resets it.
void Connection::AbortAfterStatements(std::int64_t n, int signal) {
  abort_after_ = n;
  abort_signal_ = signal;
}

void Connection::PrepareAhead(std::string_view group,
                              const std::function<void(std::vector<AheadStatement>*)>& fill) {
  // Inside a unit or transaction nothing happens and the group is not marked, so a later call
  // outside prepares it.
  if (engine_ == nullptr || lost() || in_unit_ || in_tx_) return;
  if (prepared_ahead_.contains(group)) return;
  prepared_ahead_.emplace(group);
  std::vector<AheadStatement> statements;
  // Runs once per group and session, so repeated calls do not build the list again.
  fill(&statements);
  engine_->PrepareAhead(statements);
}

Status Connection::HasTableCached(std::string_view table, bool* exists) {
  auto it = tables_present_.find(table);
  if (it != tables_present_.end()) {
    *exists = it->second;
    return Status::Ok();
  }
  Status s = HasObject(SchemaObject::kTable, table, "", exists);
  // Both answers are kept, present and absent. A failed lookup is not, so the next call asks
  // again.
  if (s.ok()) tables_present_.emplace(std::string(table), *exists);
  return s;
}

ColumnSetSwitch& Connection::column_set(std::string_view table) {
  auto it = column_sets_.find(table);
  // Made on first use. Connect empties this map, so a reference must not be held across it;
  // Reconnect leaves it alone.
  if (it == column_sets_.end()) it = column_sets_.emplace(std::string(table), ColumnSetSwitch{}).first;
  return it->second;
}

// Returns the cursor of that name, made unopened on first use. Reconnect closes the open ones but
// keeps their entries, whereas Connect removes them.
Cursor& Connection::cursor(std::string_view name) {
  auto it = cursors_.find(name);
  if (it == cursors_.end()) it = cursors_.emplace(std::string(name), Cursor{}).first;
  return it->second;
}

}  // namespace korrbuch::db
