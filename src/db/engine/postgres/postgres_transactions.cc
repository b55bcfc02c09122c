// The PostgreSQL adapter's transactions: BEGIN, SAVEPOINT, RELEASE and
// ROLLBACK TO wait for the next round trip, and so do the changes the layer
// defers, each checked afterwards against what it was reported as
// (postgres_engine.h).
#include <libpq-fe.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/engine/postgres/postgres_engine.h"
#include "db/engine/postgres/postgres_internal.h"
#include "db/status_codes.h"

namespace korrbuch::db::engine::pg {

// Sends nothing: BEGIN goes into pending_ and leads the next pipeline, so a transaction that ends
// before anything was sent costs no round trip. begin_pending_ stays true until then and tells
// Rollback whether the server has a transaction to end.
Status PostgresEngine::Begin() {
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

Status PostgresEngine::Commit() {
  if (Lost()) return NotConnected();
  if (!in_tx_) return Status::Ok();
  if (begin_pending_) {  // nothing reached the server
    EndTransaction();
    return Status::Ok();
  }
  // FlushDeferred also sends and clears pending_, so after it the pipeline below carries COMMIT
  // alone.
  if (!deferred_.empty()) {
    // What waits must have given what it was reported as before anything
    // is committed.
    const Status f = FlushDeferred();
    // Both tests are needed: a change can run without error and still be a mismatch, such as an
    // update reported as changing a row that changed 0. FlushDeferred has cleared begin_pending_,
    // so Rollback really sends ROLLBACK.
    if (!f.ok() || deferred_mismatch_) {
      Rollback().Ignore();
      // Set after Rollback so that this text stands, whatever the rollback left in error_.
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
  // PostgreSQL answers COMMIT in a failed transaction without an error but with the command tag
  // ROLLBACK, so only the tag proves that the changes were kept.
  if (s.ok() && std::strcmp(PQcmdStatus(p.result(commit)), "COMMIT") != 0) {
    error_ = "commit failed: the transaction was rolled back";
    s = Status(code::kServerOther);
  }
  // When an earlier command in the pipeline fails, the server skips the COMMIT queued behind it
  // and the session stays in the failed transaction. ROLLBACK makes it idle again for the next
  // Begin.
  if (!s.ok() && !Lost() && PQtransactionStatus(conn_.get()) != PQTRANS_IDLE) {
    Pipeline r(conn_.get(), &stats_, observer_);
    r.Command("ROLLBACK");
    r.Finish();
  }
  return s;
}

Status PostgresEngine::Rollback() {
  if (Lost()) return NotConnected();
  if (!in_tx_) return Status::Ok();
  // Read before EndTransaction, which resets begin_pending_.
  const bool sent = !begin_pending_;
  EndTransaction();
  if (!sent) return Status::Ok();
  Pipeline p(conn_.get(), &stats_, observer_);
  p.Command("ROLLBACK");
  p.Finish();
  return Check(p);
}

Status PostgresEngine::Savepoint(std::string_view name) {
  if (Lost()) return NotConnected();
  if (!in_tx_) {
    error_ = "savepoint outside a transaction";
    return Status(code::kBadStatement);
  }
  // Names are kept and sent in lower case, so "SP1" and "sp1" are the same savepoint.
  const std::string lower = Lower(name);
  pending_.push_back("SAVEPOINT " + QuoteIdent(lower));
  savepoints_.push_back(lower);
  clean_savepoint_ = lower;
  return Status::Ok();
}

Status PostgresEngine::Release(std::string_view name) {
  if (Lost()) return NotConnected();
  const std::string lower = Lower(name);
  const std::size_t at = FindSavepoint(lower);
  if (at == kNone) return UnknownSavepoint(name);
  // Releasing a savepoint also ends those set after it: with a, b, c, releasing b leaves a.
  savepoints_.resize(at);
  // The name alone is not enough when it repeats: with a, b, a, releasing a leaves an outer a that
  // find would still match, though changes may have run since it was set.
  if (clean_savepoint_ == lower ||
      std::find(savepoints_.begin(), savepoints_.end(), clean_savepoint_) == savepoints_.end()) {
    clean_savepoint_.clear();
  }
  pending_.push_back("RELEASE SAVEPOINT " + QuoteIdent(lower));
  return Status::Ok();
}

Status PostgresEngine::RollbackTo(std::string_view name) {
  if (Lost()) return NotConnected();
  const std::string lower = Lower(name);
  const std::size_t at = FindSavepoint(lower);
  if (at == kNone) return UnknownSavepoint(name);
  // The named savepoint itself survives a rollback to it; only the later ones go.
  savepoints_.resize(at + 1);
  // Nothing ran since the savepoint was set (or since the adapter rolled
  // back to it after a failed statement): the state is already that.
  if (clean_savepoint_ == lower) return Status::Ok();
  pending_.push_back("ROLLBACK TO SAVEPOINT " + QuoteIdent(lower));
  clean_savepoint_ = lower;
  return Status::Ok();
}

// Sends BEGIN, the statement and COMMIT in one round trip. False means nothing was sent and the
// caller must run the statement another way; true means it was tried and *status holds the
// outcome.
bool PostgresEngine::RunCommitted(std::string_view text, std::span<const Param> params,
                                  bool duplicate_answer, std::int64_t* changed, Status* status) {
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
    // The commit succeeded, but with duplicate_answer zero rows means the key was already there,
    // so it is reported as a unique violation.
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

// Queues a change without running it. False means it was not queued and the caller still has to
// run it; only statements already prepared for these parameter types are taken.
bool PostgresEngine::Defer(std::string_view text, std::span<const Param> params,
                           bool rows_optional) {
  if (Lost() || !in_tx_ || protect_ || aborted_) return false;
  Statement* st = Find(text, false);
  if (st == nullptr || static_cast<int>(params.size()) != st->param_count) return false;
  DeferredChange d;
  Bind(*st, params, &d.bound);
  const Prepared* prepared = d.bound.strict ? nullptr : FindPrepared(*st, d.bound.signature);
  if (prepared == nullptr) return false;
  d.name = prepared->name;
  // A pointer, not a copy: the Statement must stay in place until the change is sent.
  d.sql = &st->sql;
  d.rows_optional = rows_optional;
  // Numbering runs on across flushes within a transaction: after changes 0 to 2 are flushed, the
  // next is 3.
  d.seq = deferred_seq_++;
  deferred_.push_back(std::move(d));
  return true;
}

Status PostgresEngine::FlushDeferred() {
  if (deferred_.empty()) return Status::Ok();
  if (Lost()) return NotConnected();
  Pipeline p(conn_.get(), &stats_, observer_);
  for (const std::string& c : pending_) p.Command(c);
  pending_.clear();
  begin_pending_ = false;
  const std::vector<std::size_t> waited = SendDeferred(p);
  p.Finish();
  CheckDeferred(p, waited);
  // Changes have now run, so RollbackTo may no longer skip its command.
  clean_savepoint_.clear();
  const std::size_t failed = p.FirstFailure();
  if (failed == kNone) return Status::Ok();
  const Status s = Failure(p, failed, nullptr);
  // From here Defer refuses further changes until EndTransaction resets the flag.
  if (!Lost() && PQtransactionStatus(conn_.get()) == PQTRANS_INERROR) aborted_ = true;
  return s;
}

// Reading clears the flag, so the next mismatch is recorded afresh. *first and *failure mean
// something only when this returns true.
bool PostgresEngine::TakeDeferredMismatch(std::size_t* first, Status* failure) {
  if (first != nullptr) *first = first_mismatch_;
  if (failure != nullptr) *failure = first_mismatch_failure_;
  return std::exchange(deferred_mismatch_, false);
}

// Queues the waiting changes in the pipeline; their indexes.
std::vector<std::size_t> PostgresEngine::SendDeferred(Pipeline& p) {
  std::vector<std::size_t> index;
  index.reserve(deferred_.size());
  for (DeferredChange& d : deferred_) {
    // The values point into the texts kept with them.
    for (std::size_t i = 0; i < d.bound.values.size(); ++i) {
      // Pointers set by Bind may not survive the move into deferred_, so they are taken again. A
      // null stays null, which libpq sends as SQL NULL.
      if (d.bound.values[i] != nullptr) d.bound.values[i] = d.bound.texts[i].c_str();
    }
    index.push_back(p.Prepared(d.name, *d.sql, static_cast<int>(d.bound.values.size()),
                               d.bound.types.data(), d.bound.values.data()));
  }
  // deferred_ is emptied before the results arrive, so what CheckDeferred needs is kept here, in
  // the same order as the returned indexes.
  waited_.clear();
  for (const DeferredChange& d : deferred_) waited_.push_back({d.seq, d.rows_optional});
  deferred_.clear();
  return index;
}

// Whether each waiting change gave what it was reported as.
void PostgresEngine::CheckDeferred(const Pipeline& p, const std::vector<std::size_t>& index) {
  for (std::size_t i = 0; i < index.size(); ++i) {
    const bool mismatch =
        !p.ok(index[i]) ||
        (!waited_[i].rows_optional &&
         std::strtoll(PQcmdTuples(p.result(index[i])), nullptr, 10) == 0);
    if (!mismatch) continue;
    // Keeps the earliest mismatch: if change 4 touched no row and change 6 failed, 4 is kept. Its
    // failure is then Ok, which marks a change that ran but changed nothing.
    if (!deferred_mismatch_ || waited_[i].seq < first_mismatch_) {
      first_mismatch_ = waited_[i].seq;
      first_mismatch_failure_ = p.ok(index[i]) ? Status::Ok() : Failure(p, index[i], nullptr);
    }
    deferred_mismatch_ = true;
  }
}

Status PostgresEngine::UnknownSavepoint(std::string_view name) {
  error_ = "savepoint " + std::string(name) + " was never set in this transaction";
  return Status(kSavepointUnknown);
}

std::size_t PostgresEngine::FindSavepoint(const std::string& lower) const {
  // Searches from the end because a name may be set twice, and PostgreSQL too acts on the latest
  // one.
  for (std::size_t i = savepoints_.size(); i > 0; --i) {
    if (savepoints_[i - 1] == lower) return i - 1;
  }
  return kNone;
}

// Resets the adapter's own state only and sends nothing; changes still waiting are dropped.
void PostgresEngine::EndTransaction() {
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

}  // namespace korrbuch::db::engine::pg
