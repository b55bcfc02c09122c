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
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <charconv>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "db/engine/engine.h"
#include "db/engine/oracle_text.h"
#include "db/engine/postgres/postgres_errors.h"
#include "db/engine/postgres/postgres_internal.h"
#include "db/engine/postgres/postgres_wake.h"
#include "db/engine/schema_texts.h"
#include "db/engine/wait.h"
#include "db/status_codes.h"

namespace korrbuch::db::engine {
namespace {

using namespace pg;  // NOLINT: the adapter's own helpers

// The key under which the "on conflict do nothing" form of an insert is
// kept: its layer text followed by this (no layer text holds the byte).
constexpr std::string_view kIgnoreDuplicatesKey = "\x01on conflict do nothing";

// A translated "insert into t (...) values (...)" of one row, with nothing
// after the values.
bool IsInsertOfValues(std::string_view sql) {
  const std::string t = Lower(sql);
  std::size_t at = 0;
  while (at < t.size() && IsBlank(t[at])) ++at;
  if (t.compare(at, 12, "insert into ") != 0) return false;
  if (t.find(" select ") != std::string::npos || t.find("returning") != std::string::npos ||
      t.find(" on conflict") != std::string::npos) {
    return false;
  }
  const std::size_t values = t.find(" values ");
  const std::size_t last = t.find_last_not_of(" \t\r\n");
  return values != std::string::npos && last != std::string::npos && t[last] == ')';
}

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

  // Session settings made once after the connect: the lock timeout and,
  // when asked, plans that search by index wherever an index serves (a
  // statement keeps the plan of its first preparation, so a scan chosen
  // while a table was small would stay while it grows).
  Status Init(const Options& options) {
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

  Status SwitchSchema(std::string_view schema) override {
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

  Status HasObject(SchemaObject kind, std::string_view table, std::string_view name,
                   bool* exists) override {
    *exists = false;
    if (Lost()) return NotConnected();
    std::string schema = schema_;
    constexpr std::string_view kShared = "RZBSHARE.";
    if (table.size() > kShared.size() && Lower(table.substr(0, kShared.size())) == "rzbshare.") {
      table.remove_prefix(kShared.size());
      schema = "rzbshare";
    }
    if (schema.empty()) return Status::Ok();  // no schema switched to yet
    const std::string t = Lower(table);
    const std::string n = Lower(name);
    static constexpr const char* kRelation =
        "from pg_class c join pg_namespace ns on ns.oid=c.relnamespace "
        "where ns.nspname=$1 and c.relname=$2";
    std::string sql;
    int params = 2;
    switch (kind) {
      case SchemaObject::kTable:
        sql = std::string("select count(*)::int4 ") + kRelation + " and c.relkind in ('r','p')";
        break;
      case SchemaObject::kColumn:
        sql = std::string("select count(*)::int4 ") + kRelation +
              " and exists(select 1 from pg_attribute a where a.attrelid=c.oid and a.attname=$3 "
              "and a.attnum>0 and not a.attisdropped)";
        params = 3;
        break;
      case SchemaObject::kIndex:
        sql = "select count(*)::int4 from pg_indexes where schemaname=$1 and tablename=$2 and "
              "indexname=$3";
        params = 3;
        break;
      case SchemaObject::kPrimaryKey:
        sql = std::string("select count(*)::int4 ") + kRelation +
              " and exists(select 1 from pg_constraint k where k.conrelid=c.oid and "
              "k.contype='p')";
        break;
    }
    const Oid types[] = {kTextOid, kTextOid, kTextOid};
    const char* values[] = {schema.c_str(), t.c_str(), n.c_str()};
    Rows rows;
    Status s = RunRaw(sql, params, types, values, &rows);
    if (!s.ok()) return s;
    *exists = !rows.empty() && !rows[0].empty() && rows[0][0].i > 0;
    return s;
  }

  Status ForeignCode(std::vector<std::string>* found) override {
    found->clear();
    if (Lost()) return NotConnected();
    if (schema_.empty()) return Status::Ok();
    // korrbuch's own: the functions (without arguments, returning trigger)
    // and triggers of the additions DDL, a trigger only with one of those
    // functions. Operators and functions are named qualified, so that the
    // lookup is not itself taken in by what it looks for.
    std::string functions = "{";
    std::string triggers = "{";
    for (const std::string& statement : SplitDdl(k_postgres_additions_sql)) {
      const DdlObject object = DdlObjectOf(statement);
      std::string* list = object.kind == DdlObject::Kind::kFunction  ? &functions
                          : object.kind == DdlObject::Kind::kTrigger ? &triggers
                                                                     : nullptr;
      if (list == nullptr || object.name.empty()) continue;
      if (list->size() > 1) list->push_back(',');
      list->append(Lower(object.name));
    }
    functions += '}';
    triggers += '}';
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

  Status Run(std::string_view text, std::span<const Param> params, std::size_t max_rows,
             Rows* rows, std::int64_t* changed) override {
    // *rows keeps what it holds until the result is there (StoreRows).
    if (changed != nullptr) *changed = 0;
    if (Lost()) {
      if (rows != nullptr) rows->clear();
      return NotConnected();
    }
    Statement* st = Translated(text, false);
    if (st == nullptr) {
      if (rows != nullptr) rows->clear();
      return Status(code::kBadStatement);
    }
    return RunTranslated(*st, params, max_rows, rows, changed);
  }

  // The insert goes as "insert ... on conflict do nothing": a duplicate
  // then inserts no row instead of failing the transaction.
  Status RunInsertOrDuplicate(std::string_view text, std::span<const Param> params,
                              std::int64_t* changed) override {
    if (changed != nullptr) *changed = 0;
    if (Lost()) return NotConnected();
    Statement* st = Translated(text, true);
    if (st == nullptr) return Status(code::kBadStatement);
    std::int64_t inserted = 0;
    const Status s = RunTranslated(*st, params, 0, nullptr, &inserted);
    if (changed != nullptr) *changed = inserted;
    if (s.ok() && inserted == 0) {
      error_ = "duplicate key value: a row with the same unique key is there, none inserted";
      return Status(code::kUniqueViolated);
    }
    return s;
  }

  // Runs a translated statement (kept prepared after its first run).
  Status RunTranslated(Statement& st, std::span<const Param> params, std::size_t max_rows,
                       Rows* rows, std::int64_t* changed) {
    if (params.size() != static_cast<std::size_t>(st.param_count)) {
      if (rows != nullptr) rows->clear();
      error_ = "statement takes " + std::to_string(st.param_count) + " values, " +
               std::to_string(params.size()) + " bound";
      return Status(code::kBadStatement);
    }

    Bound& b = bound_;
    Bind(st, params, &b);
    if (b.strict) return RunTranslated(StrictForm(st), params, max_rows, rows, changed);
    std::string& signature = b.signature;
    std::vector<Oid>& types = b.types;
    std::vector<const char*>& values = b.values;

    const Prepared* prepared = FindPrepared(st, signature);
    const std::string name =
        prepared != nullptr ? prepared->name : "korrbuch_" + std::to_string(++statement_count_);
    const int n = static_cast<int>(params.size());
    for (int attempt = 0;; ++attempt) {
      Call call{st.sql, name, prepared == nullptr, n, types.data(), values.data()};
      bool prepared_now = false;
      Outcome o = Perform(call, max_rows, rows, changed, &prepared_now);
      if (prepared_now) {
        st.prepared.push_back(Prepared{signature, name});
        prepared = &st.prepared.back();
      }
      if (o.status.ok() || !o.in_prepare || o.sqlstate != "42883" || attempt >= 8) return o.status;
      // undefined_function at an operator: perhaps a timestamp plus days.
      if (!RewriteDayArithmetic(&st.sql, ByteOffset(st.sql, o.position, utf8_), types)) {
        return o.status;
      }
    }
  }

  void PrepareAhead(std::span<const AheadStatement> statements) override {
    if (Lost() || in_tx_ || !pending_.empty() || !deferred_.empty()) return;
    const std::string error = error_;
    struct Ahead {
      Statement* statement;
      std::string signature;
      std::string name;
      std::size_t index;
    };
    std::vector<Ahead> sent;
    Pipeline p(conn_.get(), &stats_, observer_);
    Bound b;
    for (const AheadStatement& a : statements) {
      Statement* st = Translated(a.text, false);
      if (st == nullptr || a.params.size() != static_cast<std::size_t>(st->param_count)) continue;
      Bind(*st, a.params, &b);
      if (b.strict || FindPrepared(*st, b.signature) != nullptr) continue;
      std::string name = "korrbuch_" + std::to_string(++statement_count_);
      const std::size_t index = p.Prepare(name, st->sql, st->param_count, b.types.data());
      sent.push_back(Ahead{st, b.signature, std::move(name), index});
    }
    p.Finish();
    for (Ahead& a : sent) {
      if (p.ok(a.index)) a.statement->prepared.push_back(Prepared{a.signature, a.name});
    }
    error_ = error;
  }

  void RunReads(std::span<Read> reads) override {
    if (Lost() || !in_tx_ || protect_ || aborted_ || reads.empty()) return;
    // Only texts prepared before (with the same value types) travel
    // together: a first run may need the preparation's retries.
    if (read_bound_.size() < reads.size()) read_bound_.resize(reads.size());
    std::vector<Bound>& bound = read_bound_;
    std::vector<const Prepared*> prepared(reads.size());
    std::vector<const Statement*> statement(reads.size());
    for (std::size_t i = 0; i < reads.size(); ++i) {
      const Statement* st = Find(reads[i].text, false);
      if (st == nullptr) return;
      if (static_cast<int>(reads[i].params.size()) != st->param_count) return;
      Bind(*st, reads[i].params, &bound[i]);
      if (bound[i].strict) return;
      prepared[i] = FindPrepared(*st, bound[i].signature);
      if (prepared[i] == nullptr) return;
      statement[i] = st;
    }
    Pipeline p(conn_.get(), &stats_, observer_);
    for (const std::string& c : pending_) p.Command(c);
    pending_.clear();
    begin_pending_ = false;
    const std::vector<std::size_t> waited = SendDeferred(p);
    std::vector<std::size_t> index(reads.size());
    for (std::size_t i = 0; i < reads.size(); ++i) {
      index[i] = p.Prepared(prepared[i]->name, statement[i]->sql,
                            static_cast<int>(reads[i].params.size()), bound[i].types.data(),
                            bound[i].values.data());
    }
    p.Finish();
    CheckDeferred(p, waited);
    clean_savepoint_.clear();
    for (std::size_t i = 0; i < reads.size(); ++i) {
      Read& r = reads[i];
      r.done = true;
      if (p.ok(index[i])) {
        StoreRows(p.result(index[i]), r.max_rows, &r.rows);
        r.status = Status::Ok();
        continue;
      }
      // The first failure ends the reads: the transaction is failed now,
      // nothing marks the state before it.
      r.rows.clear();
      r.status = Failure(p, p.FirstFailure(), nullptr);
      if (!Lost() && PQtransactionStatus(conn_.get()) == PQTRANS_INERROR) aborted_ = true;
      for (std::size_t j = i + 1; j < reads.size(); ++j) reads[j].done = false;
      return;
    }
  }

  Status Begin() override {
    if (Lost()) return NotConnected();
    if (in_tx_) {
      error_ = "a transaction is already open";
      return Status(code::kBadStatement);
    }
    in_tx_ = true;
    begin_pending_ = true;
    deferred_seq_ = 0;
    pending_.assign(1, "BEGIN");
    savepoints_.clear();
    clean_savepoint_.clear();
    return Status::Ok();
  }

  Status Commit() override {
    if (Lost()) return NotConnected();
    if (!in_tx_) return Status::Ok();
    if (begin_pending_) {  // nothing reached the server
      EndTransaction();
      return Status::Ok();
    }
    if (!deferred_.empty()) {
      // What waits must have given what it was reported as before anything
      // is committed.
      const Status f = FlushDeferred();
      if (!f.ok() || deferred_mismatch_) {
        Rollback().Ignore();
        error_ = "a change that waited did not give what was reported; rolled back";
        return f.ok() ? Status(code::kServerOther) : f;
      }
    }
    Pipeline p(conn_.get(), &stats_, observer_);
    for (const std::string& c : pending_) p.Command(c);
    const std::size_t commit = p.Command("COMMIT");
    p.Finish();
    EndTransaction();
    Status s = Check(p);
    if (s.ok() && std::strcmp(PQcmdStatus(p.result(commit)), "COMMIT") != 0) {
      error_ = "commit failed: the transaction was rolled back";
      s = Status(code::kServerOther);
    }
    if (!s.ok() && !Lost() && PQtransactionStatus(conn_.get()) != PQTRANS_IDLE) {
      Pipeline r(conn_.get(), &stats_, observer_);
      r.Command("ROLLBACK");
      r.Finish();
    }
    return s;
  }

  Status Rollback() override {
    if (Lost()) return NotConnected();
    if (!in_tx_) return Status::Ok();
    const bool sent = !begin_pending_;
    EndTransaction();
    if (!sent) return Status::Ok();
    Pipeline p(conn_.get(), &stats_, observer_);
    p.Command("ROLLBACK");
    p.Finish();
    return Check(p);
  }

  Status Savepoint(std::string_view name) override {
    if (Lost()) return NotConnected();
    if (!in_tx_) {
      error_ = "savepoint outside a transaction";
      return Status(code::kBadStatement);
    }
    const std::string lower = Lower(name);
    pending_.push_back("SAVEPOINT " + QuoteIdent(lower));
    savepoints_.push_back(lower);
    clean_savepoint_ = lower;
    return Status::Ok();
  }

  Status Release(std::string_view name) override {
    if (Lost()) return NotConnected();
    const std::string lower = Lower(name);
    const std::size_t at = FindSavepoint(lower);
    if (at == kNone) return UnknownSavepoint(name);
    savepoints_.resize(at);
    if (clean_savepoint_ == lower ||
        std::find(savepoints_.begin(), savepoints_.end(), clean_savepoint_) == savepoints_.end()) {
      clean_savepoint_.clear();
    }
    pending_.push_back("RELEASE SAVEPOINT " + QuoteIdent(lower));
    return Status::Ok();
  }

  Status RollbackTo(std::string_view name) override {
    if (Lost()) return NotConnected();
    const std::string lower = Lower(name);
    const std::size_t at = FindSavepoint(lower);
    if (at == kNone) return UnknownSavepoint(name);
    savepoints_.resize(at + 1);
    // Nothing ran since the savepoint was set (or since the adapter rolled
    // back to it after a failed statement): the state is already that.
    if (clean_savepoint_ == lower) return Status::Ok();
    pending_.push_back("ROLLBACK TO SAVEPOINT " + QuoteIdent(lower));
    clean_savepoint_ = lower;
    return Status::Ok();
  }

  bool defers_changes() const override { return true; }
  bool RunCommitted(std::string_view text, std::span<const Param> params, bool duplicate_answer,
                    std::int64_t* changed, Status* status) override {
    if (Lost() || in_tx_) return false;
    Statement* st = Find(text, duplicate_answer);
    if (st == nullptr || static_cast<int>(params.size()) != st->param_count) return false;
    Bound& b = bound_;
    Bind(*st, params, &b);
    const Prepared* prepared = b.strict ? nullptr : FindPrepared(*st, b.signature);
    if (prepared == nullptr) return false;
    Pipeline p(conn_.get(), &stats_, observer_);
    p.Command("BEGIN");
    const std::size_t exec = p.Prepared(prepared->name, st->sql,
                                        static_cast<int>(params.size()), b.types.data(),
                                        b.values.data());
    const std::size_t commit = p.Command("COMMIT");
    p.Finish();
    *changed = 0;
    const std::size_t failed = p.FirstFailure();
    if (failed == kNone && std::strcmp(PQcmdStatus(p.result(commit)), "COMMIT") == 0) {
      *changed = std::strtoll(PQcmdTuples(p.result(exec)), nullptr, 10);
      *status = Status::Ok();
      if (duplicate_answer && *changed == 0) {
        error_ = "duplicate key value: a row with the same unique key is there, none inserted";
        *status = Status(code::kUniqueViolated);
      }
      return true;
    }
    if (failed == kNone) {
      error_ = "commit failed: the transaction was rolled back";
      *status = Status(code::kServerOther);
    } else {
      *status = Failure(p, failed, nullptr);
    }
    if (!Lost() && PQtransactionStatus(conn_.get()) != PQTRANS_IDLE) {
      Pipeline r(conn_.get(), &stats_, observer_);
      r.Command("ROLLBACK");
      r.Finish();
    }
    return true;
  }

  bool Defer(std::string_view text, std::span<const Param> params, bool rows_optional) override {
    if (Lost() || !in_tx_ || protect_ || aborted_) return false;
    Statement* st = Find(text, false);
    if (st == nullptr || static_cast<int>(params.size()) != st->param_count) return false;
    DeferredChange d;
    Bind(*st, params, &d.bound);
    const Prepared* prepared = d.bound.strict ? nullptr : FindPrepared(*st, d.bound.signature);
    if (prepared == nullptr) return false;
    d.name = prepared->name;
    d.sql = &st->sql;
    d.rows_optional = rows_optional;
    d.seq = deferred_seq_++;
    deferred_.push_back(std::move(d));
    return true;
  }

  Status FlushDeferred() override {
    if (deferred_.empty()) return Status::Ok();
    if (Lost()) return NotConnected();
    Pipeline p(conn_.get(), &stats_, observer_);
    for (const std::string& c : pending_) p.Command(c);
    pending_.clear();
    begin_pending_ = false;
    const std::vector<std::size_t> waited = SendDeferred(p);
    p.Finish();
    CheckDeferred(p, waited);
    clean_savepoint_.clear();
    const std::size_t failed = p.FirstFailure();
    if (failed == kNone) return Status::Ok();
    const Status s = Failure(p, failed, nullptr);
    if (!Lost() && PQtransactionStatus(conn_.get()) == PQTRANS_INERROR) aborted_ = true;
    return s;
  }

  bool TakeDeferredMismatch(std::size_t* first, Status* failure) override {
    if (first != nullptr) *first = first_mismatch_;
    if (failure != nullptr) *failure = first_mismatch_failure_;
    return std::exchange(deferred_mismatch_, false);
  }

  void SetStatementProtection(bool on) override { protect_ = on; }
  bool FailureWillBeUndone() const override { return protect_ || !in_tx_; }
  bool FailureUndone() const override { return !aborted_; }

  const std::string& last_error() const override { return error_; }

  bool lost() const override {
    return lost_ || (PQstatus(conn_.get()) == CONNECTION_BAD && !loss_seen_by_wait_);
  }

  WaitEnd WaitForWork(long max_millis) override {
    if (lost() || in_tx_) return SleepFor(max_millis);
    const WaitEnd end = wake_.Wait(conn_.get(), schema_, max_millis, &stats_);
    // A loss that the wait noticed shows first to the next statement, as
    // it would without the wake-up (the poll fails with -3114).
    if (PQstatus(conn_.get()) == CONNECTION_BAD) loss_seen_by_wait_ = true;
    return end;
  }

  Status LockInstance() override {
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

  Status InstanceLockHeld(bool* held) override {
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

  Status Place(SessionPlace* place) override {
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
  Status CheckSessionKept(const SameConnect& again, bool always_probe,
                          SessionKeeping* keeping) override {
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

  // A statement of the adapter's own: not translated, not kept prepared.
  Status RunRaw(const std::string& sql, int n, const Oid* types, const char* const* values,
                Rows* rows) {
    if (Lost()) return NotConnected();
    const std::string unnamed;
    Call call{sql, unnamed, false, n, types, values};
    bool prepared = false;
    return Perform(call, SIZE_MAX, rows, nullptr, &prepared).status;
  }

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

  // Fills *b in place: a Bound used again allocates nothing once it has
  // held values of these sizes.
  static void Bind(const Statement& st, std::span<const Param> params, Bound* b) {
    const std::size_t n = params.size();
    b->strict = false;
    b->signature.resize(n);
    b->types.resize(n);
    b->texts.resize(n);
    b->values.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      const Param& p = params[i];
      std::string& text = b->texts[i];
      switch (p.kind()) {
        case Param::Kind::kInt: {
          b->signature[i] = 'i';
          b->types[i] = kInt4Oid;
          char buf[16];
          const auto r = std::to_chars(buf, buf + sizeof buf, p.int_value());
          text.assign(buf, r.ptr);
          break;
        }
        case Param::Kind::kReal: {
          b->signature[i] = 'r';
          b->types[i] = kFloat8Oid;
          char buf[40];
          std::snprintf(buf, sizeof buf, "%.17g", p.real_value());
          text.assign(buf);
          break;
        }
        case Param::Kind::kText:
          // An exact value (Param::Exact) is a text as the server delivered
          // it; the server has no bytes in text columns, so a BLOB never
          // comes from it.
          b->signature[i] = 't';
          b->types[i] = kTextOid;
          text.assign(p.text());
          break;
      }
    }
    for (const DateParam& d : st.dates) {
      const auto i = static_cast<std::size_t>(d.index);
      if (i >= n) continue;
      b->types[i] = d.with_time ? kTimestampOid : kDateOid;
      if (params[i].is_null()) continue;
      DateTimeParts parts;
      if (params[i].kind() != Param::Kind::kText ||
          ParseOracleDate(params[i].text(), d.format, &parts) != 0) {
        b->strict = true;
        continue;
      }
      DateParamText(parts, d.with_time, &b->texts[i]);
    }
    for (std::size_t i = 0; i < n; ++i) {
      b->values[i] = params[i].is_null() ? nullptr : b->texts[i].c_str();
    }
  }

  static const Prepared* FindPrepared(const Statement& st, const std::string& signature) {
    for (const Prepared& p : st.prepared) {
      if (p.signature == signature) return &p;
    }
    return nullptr;
  }

  // The statement of a layer text, translated at its first use; null when
  // it cannot be translated (error_ says why). With `ignore_duplicates`
  // (an insert of values only) it is kept apart, as
  // "insert ... on conflict do nothing".
  Statement* Translated(std::string_view text, bool ignore_duplicates) {
    if (Statement* found = Find(text, ignore_duplicates)) return found;
    Dialect dialect;
    dialect.numbered_placeholders = true;
    dialect.sysdate = kSysdate;
    dialect.nvl = "COALESCE";
    dialect.row_locks = true;
    Translation t = TranslateOracleText(text, dialect);
    if (!t.ok || (ignore_duplicates && !IsInsertOfValues(t.text))) {
      error_ = "statement cannot be translated: " + std::string(text);
      return nullptr;
    }
    Statement st;
    st.sql = RewriteToDate(t.text, &st.dates);
    if (ignore_duplicates) st.sql += " ON CONFLICT DO NOTHING";
    st.param_count = t.param_count;
    if (!st.dates.empty()) {
      st.translated = std::move(t.text);
      st.ignore_duplicates = ignore_duplicates;
    }
    auto placed = statements_.emplace(KeyOf(text, ignore_duplicates), std::move(st)).first;
    placed->second.key = &placed->first;
    by_address_[{text.data(), ignore_duplicates}] = &placed->second;
    return &placed->second;
  }

  // The key of a layer text in statements_.
  static std::string KeyOf(std::string_view text, bool ignore_duplicates) {
    std::string key(text);
    if (ignore_duplicates) key.append(kIgnoreDuplicatesKey);
    return key;
  }

  // The statement of a layer text translated before, or null. The layer's
  // texts are constants: a text is found by its address, and confirmed by
  // its length and bytes, before the texts are compared one by one.
  Statement* Find(std::string_view text, bool ignore_duplicates) {
    const auto at = by_address_.find({text.data(), ignore_duplicates});
    if (at != by_address_.end()) {
      const std::string& key = *at->second->key;
      const std::size_t size =
          text.size() + (ignore_duplicates ? kIgnoreDuplicatesKey.size() : 0);
      if (key.size() == size && std::memcmp(key.data(), text.data(), text.size()) == 0) {
        return at->second;
      }
    }
    const auto it = ignore_duplicates ? statements_.find(KeyOf(text, true))
                                      : statements_.find(text);
    if (it == statements_.end()) return nullptr;
    by_address_[{text.data(), ignore_duplicates}] = &it->second;
    return &it->second;
  }

  // The form of a statement that leaves every TO_DATE to the server.
  static Statement& StrictForm(Statement& st) {
    if (st.strict == nullptr) {
      auto strict = std::make_unique<Statement>();
      strict->sql = RewriteToDate(st.translated);
      if (st.ignore_duplicates) strict->sql += " ON CONFLICT DO NOTHING";
      strict->param_count = st.param_count;
      st.strict = std::move(strict);
    }
    return *st.strict;
  }

  // A change that waits for the next round trip (Defer).
  struct DeferredChange {
    std::string name;
    const std::string* sql = nullptr;
    Bound bound;
    bool rows_optional = false;
    std::size_t seq = 0;  // the number of the Defer in the transaction
  };

  // Queues the waiting changes in the pipeline; their indexes.
  std::vector<std::size_t> SendDeferred(Pipeline& p) {
    std::vector<std::size_t> index;
    index.reserve(deferred_.size());
    for (DeferredChange& d : deferred_) {
      // The values point into the texts kept with them.
      for (std::size_t i = 0; i < d.bound.values.size(); ++i) {
        if (d.bound.values[i] != nullptr) d.bound.values[i] = d.bound.texts[i].c_str();
      }
      index.push_back(p.Prepared(d.name, *d.sql, static_cast<int>(d.bound.values.size()),
                                 d.bound.types.data(), d.bound.values.data()));
    }
    waited_.clear();
    for (const DeferredChange& d : deferred_) waited_.push_back({d.seq, d.rows_optional});
    deferred_.clear();
    return index;
  }

  // Whether each waiting change gave what it was reported as.
  void CheckDeferred(const Pipeline& p, const std::vector<std::size_t>& index) {
    for (std::size_t i = 0; i < index.size(); ++i) {
      const bool mismatch =
          !p.ok(index[i]) ||
          (!waited_[i].rows_optional &&
           std::strtoll(PQcmdTuples(p.result(index[i])), nullptr, 10) == 0);
      if (!mismatch) continue;
      if (!deferred_mismatch_ || waited_[i].seq < first_mismatch_) {
        first_mismatch_ = waited_[i].seq;
        first_mismatch_failure_ = p.ok(index[i]) ? Status::Ok() : Failure(p, index[i], nullptr);
      }
      deferred_mismatch_ = true;
    }
  }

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

  // A query about the instance lock of the current schema ($1: its name).
  Status InstanceQuery(const std::string& sql, Rows* rows) {
    if (schema_.empty()) {
      error_ = "no schema to lock";
      return Status(code::kSchemaInvalid);
    }
    const Oid types[] = {kTextOid};
    const char* values[] = {schema_.c_str()};
    return RunRaw(sql, 1, types, values, rows);
  }

  // The server process of the session, in a transaction of its own.
  Status BackendPid(std::int64_t* pid) {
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
  static constexpr int kProbeMillis = 5000;
  std::int64_t ProbeBackendPid(const SameConnect& again) {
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

  Status NotConnected() {
    error_ = "not connected: the connection to the PostgreSQL server was lost";
    return Status(code::kNotConnected);
  }

  Status UnknownSavepoint(std::string_view name) {
    error_ = "savepoint " + std::string(name) + " was never set in this transaction";
    return Status(kSavepointUnknown);
  }

  std::size_t FindSavepoint(const std::string& lower) const {
    for (std::size_t i = savepoints_.size(); i > 0; --i) {
      if (savepoints_[i - 1] == lower) return i - 1;
    }
    return kNone;
  }

  void EndTransaction() {
    in_tx_ = false;
    aborted_ = false;
    deferred_.clear();
    deferred_mismatch_ = false;
    deferred_seq_ = 0;
    begin_pending_ = false;
    pending_.clear();
    savepoints_.clear();
    clean_savepoint_.clear();
  }

  // The status of a pipeline of control commands.
  Status Check(const Pipeline& p) {
    const std::size_t failed = p.FirstFailure();
    if (failed == kNone) return Status::Ok();
    return Failure(p, failed, nullptr);
  }

  // Records the failure of command `failed` and returns its status.
  Status Failure(const Pipeline& p, std::size_t failed, Outcome* o) {
    const PGresult* r = p.result(failed);
    if (r != nullptr && PQresultStatus(r) == PGRES_PIPELINE_ABORTED) r = nullptr;
    const std::string sqlstate = ErrorField(r, PG_DIAG_SQLSTATE);
    const bool lost = Lost();
    if (r != nullptr) {
      error_ = ErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
      if (error_.empty()) error_ = Tidy(PQresultErrorMessage(r));
      if (!sqlstate.empty()) error_ += " (SQLSTATE " + sqlstate + ")";
    } else {
      error_ = p.error().empty() ? std::string("statement failed") : p.error();
    }
    Status s = MapPostgresError(sqlstate, lost, ErrorField(r, PG_DIAG_MESSAGE_PRIMARY),
                                ErrorField(r, PG_DIAG_CONSTRAINT_NAME));
    // A connection-class failure ends the session, whether or not libpq has
    // noticed yet.
    if (s.code() == code::kNotConnected) lost_ = true;
    // A write refused because the server takes no writes (a standby, or
    // one made read-only) cannot succeed on this session: it counts as
    // lost, so that the layer connects anew and looks where it lands.
    if (s.code() == code::kReadOnlySession) {
      lost_ = true;
      error_ = "the server takes no writes, the session is given up: " + error_;
    } else if (lost_) {
      error_ = "connection to the PostgreSQL server lost: " + error_;
    }
    if (o != nullptr) {
      o->sqlstate = sqlstate;
      const std::string pos = ErrorField(r, PG_DIAG_STATEMENT_POSITION);
      o->position = pos.empty() ? 0 : std::atoi(pos.c_str());
    }
    return s;
  }

  // Runs one statement in one round trip, with whatever control commands
  // are pending and, inside a transaction, the savepoint that protects it.
  Outcome Perform(const Call& call, std::size_t max_rows, Rows* rows, std::int64_t* changed,
                  bool* prepared_now) {
    Outcome o;
    Pipeline p(conn_.get(), &stats_, observer_);
    for (const std::string& c : pending_) p.Command(c);
    pending_.clear();
    begin_pending_ = false;
    const std::vector<std::size_t> waited = SendDeferred(p);
    const std::size_t pending = p.size();
    const bool own_savepoint = in_tx_ && protect_ && clean_savepoint_.empty();
    const std::size_t own =
        own_savepoint ? p.Command(std::string("SAVEPOINT ") + kStatementSavepoint) : kNone;
    const std::size_t prepare =
        call.prepare ? p.Prepare(call.name, call.sql, call.n, call.types) : kNone;
    const std::size_t exec = call.name.empty()
                                 ? p.Params(call.sql, call.n, call.types, call.values)
                                 : p.Prepared(call.name, call.sql, call.n, call.types,
                                              call.values);
    if (own_savepoint) p.Command(std::string("RELEASE SAVEPOINT ") + kStatementSavepoint);
    p.Finish();
    CheckDeferred(p, waited);
    if (prepare != kNone && p.ok(prepare)) *prepared_now = true;

    const std::size_t failed = p.FirstFailure();
    if (failed == kNone) {
      PGresult* r = p.result(exec);
      if (rows != nullptr) StoreRows(r, max_rows, rows);
      if (changed != nullptr) {
        *changed = std::strtoll(PQcmdTuples(r), nullptr, 10);
      }
      clean_savepoint_.clear();
      o.status = Status::Ok();
      return o;
    }
    if (rows != nullptr) rows->clear();
    o.status = Failure(p, failed, &o);
    o.in_prepare = failed == prepare;
    if (Lost() || !in_tx_ || PQtransactionStatus(conn_.get()) != PQTRANS_INERROR) return o;
    if (!protect_) {
      // Nothing marks the state before the statement: the transaction stays
      // failed until the layer rolls it back.
      aborted_ = true;
      return o;
    }

    // Undo the failed statement, and only it.
    std::vector<std::string> undo;
    if (failed >= pending && own_savepoint && failed != own) {
      undo = {std::string("ROLLBACK TO SAVEPOINT ") + kStatementSavepoint,
              std::string("RELEASE SAVEPOINT ") + kStatementSavepoint};
    } else if (failed >= pending && !own_savepoint) {
      undo = {"ROLLBACK TO SAVEPOINT " + QuoteIdent(clean_savepoint_)};
    }
    if (undo.empty()) {
      // A control command failed, which the adapter's own checks rule out:
      // nothing marks the state before it, so the transaction is lost.
      undo = {"ROLLBACK"};
      EndTransaction();
      Begin().Ignore();
      error_ += "; the transaction was rolled back";
    }
    Pipeline u(conn_.get(), &stats_, observer_);
    for (const std::string& c : undo) u.Command(c);
    u.Finish();
    if (u.FirstFailure() != kNone) {
      const std::string first = error_;
      Failure(u, u.FirstFailure(), nullptr).Ignore();
      error_ = first + "; undoing it failed: " + error_;
    }
    return o;
  }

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

}  // namespace

Status OpenPostgres(std::string_view conninfo, std::string_view login, std::string_view password,
                    const Options& options, std::unique_ptr<Engine>* engine, std::string* error) {
  engine->reset();
  ConnHandle conn;
  Status s = Connect(conninfo, login, password, &conn, error);
  if (!s.ok()) return s;
  auto e = std::make_unique<PostgresEngine>(std::move(conn));
  s = e->Init(options);
  if (!s.ok()) {
    *error = e->last_error();
    return s;
  }
  *engine = std::move(e);
  return Status::Ok();
}

}  // namespace korrbuch::db::engine
