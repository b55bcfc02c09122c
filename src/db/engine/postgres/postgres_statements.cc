// The PostgreSQL adapter's statements: a layer text translated at its first
// use and prepared with its parameter types in the same round trip as its
// first run, values bound as libpq takes them, and a failed statement
// undone alone (postgres_engine.h).
#include <libpq-fe.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/engine/date_format.h"
#include "db/engine/oracle_text.h"
#include "db/engine/postgres/postgres_engine.h"
#include "db/engine/postgres/postgres_errors.h"
#include "db/engine/postgres/postgres_internal.h"
#include "db/status_codes.h"

namespace korrbuch::db::engine::pg {
namespace {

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

}  // namespace

Status PostgresEngine::Run(std::string_view text, std::span<const Param> params,
                           std::size_t max_rows, Rows* rows, std::int64_t* changed) {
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
Status PostgresEngine::RunInsertOrDuplicate(std::string_view text, std::span<const Param> params,
                                            std::int64_t* changed) {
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
Status PostgresEngine::RunTranslated(Statement& st, std::span<const Param> params,
                                     std::size_t max_rows, Rows* rows, std::int64_t* changed) {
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

void PostgresEngine::PrepareAhead(std::span<const AheadStatement> statements) {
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

void PostgresEngine::RunReads(std::span<Read> reads) {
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

// A statement of the adapter's own: not translated, not kept prepared.
Status PostgresEngine::RunRaw(const std::string& sql, int n, const Oid* types,
                              const char* const* values, Rows* rows) {
  if (Lost()) return NotConnected();
  const std::string unnamed;
  Call call{sql, unnamed, false, n, types, values};
  bool prepared = false;
  return Perform(call, SIZE_MAX, rows, nullptr, &prepared).status;
}

// Fills *b in place: a Bound used again allocates nothing once it has
// held values of these sizes.
void PostgresEngine::Bind(const Statement& st, std::span<const Param> params, Bound* b) {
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

const PostgresEngine::Prepared* PostgresEngine::FindPrepared(const Statement& st,
                                                             const std::string& signature) {
  for (const Prepared& p : st.prepared) {
    if (p.signature == signature) return &p;
  }
  return nullptr;
}

// The statement of a layer text, translated at its first use; null when
// it cannot be translated (error_ says why). With `ignore_duplicates`
// (an insert of values only) it is kept apart, as
// "insert ... on conflict do nothing".
PostgresEngine::Statement* PostgresEngine::Translated(std::string_view text,
                                                      bool ignore_duplicates) {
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
std::string PostgresEngine::KeyOf(std::string_view text, bool ignore_duplicates) {
  std::string key(text);
  if (ignore_duplicates) key.append(kIgnoreDuplicatesKey);
  return key;
}

// The statement of a layer text translated before, or null. The layer's
// texts are constants: a text is found by its address, and confirmed by
// its length and bytes, before the texts are compared one by one.
PostgresEngine::Statement* PostgresEngine::Find(std::string_view text, bool ignore_duplicates) {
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
PostgresEngine::Statement& PostgresEngine::StrictForm(Statement& st) {
  if (st.strict == nullptr) {
    auto strict = std::make_unique<Statement>();
    strict->sql = RewriteToDate(st.translated);
    if (st.ignore_duplicates) strict->sql += " ON CONFLICT DO NOTHING";
    strict->param_count = st.param_count;
    st.strict = std::move(strict);
  }
  return *st.strict;
}

// The status of a pipeline of control commands.
Status PostgresEngine::Check(const Pipeline& p) {
  const std::size_t failed = p.FirstFailure();
  if (failed == kNone) return Status::Ok();
  return Failure(p, failed, nullptr);
}

// Records the failure of command `failed` and returns its status.
Status PostgresEngine::Failure(const Pipeline& p, std::size_t failed, Outcome* o) {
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
PostgresEngine::Outcome PostgresEngine::Perform(const Call& call, std::size_t max_rows, Rows* rows,
                                                std::int64_t* changed, bool* prepared_now) {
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

}  // namespace korrbuch::db::engine::pg
