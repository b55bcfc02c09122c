// The PostgreSQL adapter, over libpq.
//
// The net service name is a libpq URI or keyword string; LOGIN and PASS go
// to libpq as separate connection parameters. The planning schema and the
// shared schema rzbshare are PostgreSQL schemas; the schema switch sets the
// search path to the planning schema alone.
//
// Round trips. The connection stays in libpq's pipeline mode, and each call
// of the layer sends everything it needs in one pipeline: a statement text
// is prepared (with explicit parameter types) in the same round trip as its
// first execution and reused afterwards; BEGIN, SAVEPOINT and RELEASE are
// sent with the next statement, since none of them can fail once the
// adapter has checked the savepoint names itself.
//
// Statement-level atomicity. PostgreSQL aborts the whole transaction when a
// statement in it fails. Inside a transaction each statement is therefore
// protected by a savepoint that marks the state just before it: the
// savepoint the layer set immediately before the statement, or else the
// adapter's own, set and released around the statement in the same
// pipeline. When the statement fails the adapter rolls back to that
// savepoint at once, so the session never stays in the aborted state.
//
// A lost session. When the server ends the session (a restart, an
// administrator's terminate) or the connection breaks, every call fails
// with -3114 from then on; the layer opens a new engine. Unless the net
// service name says otherwise, a connect gives up after 10 s and a
// connection whose sent data stays unacknowledged for 30 s counts as
// broken, so that an unreachable server is noticed instead of waited for.
//
// The instance lock of a schema is a session advisory lock keyed by the
// schema's object id (classid 735, objid the oid of the schema); the server
// releases it when the session ends. Before it is taken, the layer asks
// whether the server session stays this connection's own from one
// transaction to the next (CheckSessionKept): behind a pooler that hands
// server sessions out per transaction it would not.
//
// The adapter's files: postgres_engine.cc (the session: its settings, the
// schema switch, the instance lock, where the session runs and whether it
// stays its own, the wait between polls), postgres_statements.cc (a layer
// text translated, prepared, bound and run in one round trip, and a failed
// statement undone alone), postgres_transactions.cc (transactions,
// savepoints and the changes that wait for the next round trip),
// postgres_schema.cc (the catalogue, korrbuch-admin init and upgrade),
// postgres_translate.cc (the dialect), postgres_pipeline.cc (sending and
// receiving), postgres_session.cc (the connect), postgres_errors.cc (the
// one SQLSTATE mapping) and postgres_wake.cc (the wake-up). What they share
// besides the engine is in postgres_internal.h; nothing outside
// src/db/engine/postgres includes either header.
#ifndef KORRBUCH_DB_ENGINE_POSTGRES_POSTGRES_ENGINE_H_
#define KORRBUCH_DB_ENGINE_POSTGRES_POSTGRES_ENGINE_H_

#include <libpq-fe.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/engine/engine.h"
#include "db/engine/postgres/postgres_internal.h"
#include "db/engine/postgres/postgres_wake.h"

namespace korrbuch::db::engine::pg {

class PostgresEngine final : public Engine {
 private:
  struct Prepared {
    std::string signature;  // one letter per parameter: t, i, r
    std::string name;
  };
  struct Statement {
    std::string sql;  // the text as the server takes it
    int param_count = 0;
    std::vector<Prepared> prepared;  // by parameter types
    // Parameters read by TO_DATE that the adapter turns into dates itself;
    // for a value that is no date, the strict form of the text runs
    // (`strict`, made at its first use from `translated`).
    std::vector<DateParam> dates;
    std::string translated;
    bool ignore_duplicates = false;
    std::unique_ptr<Statement> strict;
    const std::string* key = nullptr;  // its key in statements_
  };

 public:
  explicit PostgresEngine(ConnHandle conn)
      : conn_(std::move(conn)),
        utf8_(std::strcmp(pg_encoding_to_char(PQclientEncoding(conn_.get())), "UTF8") == 0) {}

  // postgres_engine.cc
  Status Init(const Options& options);
  Status SwitchSchema(std::string_view schema) override;
  const std::string& last_error() const override { return error_; }
  bool lost() const override {
    return lost_ || (PQstatus(conn_.get()) == CONNECTION_BAD && !loss_seen_by_wait_);
  }
  WaitEnd WaitForWork(long max_millis) override;
  Status LockInstance() override;
  Status InstanceLockHeld(bool* held) override;
  Status Place(SessionPlace* place) override;
  Status CheckSessionKept(const SameConnect& again, bool always_probe,
                          SessionKeeping* keeping) override;

  // postgres_statements.cc
  Status Run(std::string_view text, std::span<const Param> params, std::size_t max_rows,
             Rows* rows, std::int64_t* changed) override;
  Status RunInsertOrDuplicate(std::string_view text, std::span<const Param> params,
                              std::int64_t* changed) override;
  Status RunTranslated(Statement& st, std::span<const Param> params, std::size_t max_rows,
                       Rows* rows, std::int64_t* changed);
  void PrepareAhead(std::span<const AheadStatement> statements) override;
  void RunReads(std::span<Read> reads) override;
  Status RunRaw(const std::string& sql, int n, const Oid* types, const char* const* values,
                Rows* rows);
  void SetStatementProtection(bool on) override { protect_ = on; }
  bool FailureWillBeUndone() const override { return protect_ || !in_tx_; }
  bool FailureUndone() const override { return !aborted_; }

  // postgres_transactions.cc
  Status Begin() override;
  Status Commit() override;
  Status Rollback() override;
  Status Savepoint(std::string_view name) override;
  Status Release(std::string_view name) override;
  Status RollbackTo(std::string_view name) override;
  bool defers_changes() const override { return true; }
  bool RunCommitted(std::string_view text, std::span<const Param> params, bool duplicate_answer,
                    std::int64_t* changed, Status* status) override;
  bool Defer(std::string_view text, std::span<const Param> params, bool rows_optional) override;
  Status FlushDeferred() override;
  bool TakeDeferredMismatch(std::size_t* first, Status* failure) override;

  // postgres_schema.cc
  Status HasObject(SchemaObject kind, std::string_view table, std::string_view name,
                   bool* exists) override;
  Status ForeignCode(std::vector<std::string>* found) override;
  Status CheckRights(std::string_view who, std::span<const TableRights> needed,
                     RightsReport* report) override;

 private:
  // The values of a statement as libpq takes them, with the signature of
  // their types (one letter per value: t, i, r).
  struct Bound {
    std::string signature;
    std::vector<Oid> types;
    std::vector<std::string> texts;
    std::vector<const char*> values;
    bool strict = false;  // a value is no date of its format: run st.strict
  };

  // A change that waits for the next round trip (Defer).
  struct DeferredChange {
    std::string name;
    const std::string* sql = nullptr;
    Bound bound;
    bool rows_optional = false;
    std::size_t seq = 0;  // the number of the Defer in the transaction
  };

  struct Call {
    const std::string& sql;
    const std::string& name;  // empty: run unnamed, not kept
    bool prepare;             // prepare `name` first
    int n;
    const Oid* types;
    const char* const* values;
  };
  struct Outcome {
    Status status;
    std::string sqlstate;
    int position = 0;         // error position (characters, from 1), 0 for none
    bool in_prepare = false;  // the failure came from preparing the statement
  };

  bool Lost() {
    if (!lost_ && PQstatus(conn_.get()) == CONNECTION_BAD) lost_ = true;
    return lost_;
  }

  // postgres_engine.cc
  Status InstanceQuery(const std::string& sql, Rows* rows);
  Status BackendPid(std::int64_t* pid);
  // How long ProbeBackendPid waits for the second session's answer.
  static constexpr int kProbeMillis = 5000;
  std::int64_t ProbeBackendPid(const SameConnect& again);
  Status NotConnected();

  // postgres_statements.cc
  static void Bind(const Statement& st, std::span<const Param> params, Bound* b);
  static const Prepared* FindPrepared(const Statement& st, const std::string& signature);
  Statement* Translated(std::string_view text, bool ignore_duplicates);
  static std::string KeyOf(std::string_view text, bool ignore_duplicates);
  Statement* Find(std::string_view text, bool ignore_duplicates);
  static Statement& StrictForm(Statement& st);
  Status Check(const Pipeline& p);
  Status Failure(const Pipeline& p, std::size_t failed, Outcome* o);
  Outcome Perform(const Call& call, std::size_t max_rows, Rows* rows, std::int64_t* changed,
                  bool* prepared_now);

  // postgres_transactions.cc
  std::vector<std::size_t> SendDeferred(Pipeline& p);
  void CheckDeferred(const Pipeline& p, const std::vector<std::size_t>& index);
  Status UnknownSavepoint(std::string_view name);
  std::size_t FindSavepoint(const std::string& lower) const;
  void EndTransaction();

  ConnHandle conn_;
  const bool utf8_;
  std::string error_;
  std::string schema_;  // the schema switched to (folded), empty before
  bool lost_ = false;
  bool instance_locked_ = false;
  // The transaction as the layer sees it; BEGIN, SAVEPOINT, RELEASE and
  // ROLLBACK TO wait in pending_ until the next round trip.
  bool in_tx_ = false;
  bool begin_pending_ = false;
  // Statement-level atomicity (SetStatementProtection), and whether a
  // failed statement left the transaction failed without it.
  bool protect_ = true;
  bool aborted_ = false;
  // Changes waiting for the next round trip, and whether one that was sent
  // did not give what it was reported as (until TakeDeferredMismatch).
  std::vector<DeferredChange> deferred_;
  struct Waited {
    std::size_t seq;
    bool rows_optional;
  };
  std::vector<Waited> waited_;  // the changes of the round trip under way
  bool deferred_mismatch_ = false;
  std::size_t first_mismatch_ = 0;  // its number, while deferred_mismatch_
  Status first_mismatch_failure_;   // and its failure
  std::size_t deferred_seq_ = 0;    // changes kept so far in the transaction
  std::vector<std::string> pending_;
  std::vector<std::string> savepoints_;  // folded names, oldest first
  // The savepoint set last, when no statement ran after it: the state of
  // the session is exactly the one it marks.
  std::string clean_savepoint_;
  std::map<std::string, Statement, std::less<>> statements_;
  struct AddressHash {
    std::size_t operator()(const std::pair<const char*, bool>& k) const {
      return std::hash<const char*>()(k.first) ^ static_cast<std::size_t>(k.second);
    }
  };
  // Statements by the address of their layer text (and the duplicate form).
  std::unordered_map<std::pair<const char*, bool>, Statement*, AddressHash> by_address_;
  Bound bound_;                   // the values of the statement under way
  std::vector<Bound> read_bound_;  // those of reads sent together
  int statement_count_ = 0;
  PostgresWake wake_;               // the wake-up between polls
  bool loss_seen_by_wait_ = false;  // noticed while waiting, not yet by a statement
};

}  // namespace korrbuch::db::engine::pg

#endif  // KORRBUCH_DB_ENGINE_POSTGRES_POSTGRES_ENGINE_H_
