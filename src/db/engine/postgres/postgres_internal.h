// What the PostgreSQL adapter's files share: the libpq handles, the type
// ids it binds and reads, the text helpers, the translation of the layer's
// texts, and the pipeline through which every round trip goes. Private to
// src/db/engine/postgres: nothing outside the adapter includes it.
#ifndef KORRBUCH_DB_ENGINE_POSTGRES_POSTGRES_INTERNAL_H_
#define KORRBUCH_DB_ENGINE_POSTGRES_POSTGRES_INTERNAL_H_

#include <libpq-fe.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "db/engine/date_format.h"
#include "db/session_stats.h"
#include "db/status.h"
#include "db/values.h"

namespace korrbuch::db::engine::pg {

// Type OIDs of the built-in types the adapter binds and reads.
inline constexpr Oid kInt8Oid = 20;
inline constexpr Oid kInt2Oid = 21;
inline constexpr Oid kInt4Oid = 23;
inline constexpr Oid kTextOid = 25;
inline constexpr Oid kFloat4Oid = 700;
inline constexpr Oid kFloat8Oid = 701;
inline constexpr Oid kNumericOid = 1700;
inline constexpr Oid kDateOid = 1082;
inline constexpr Oid kTimestampOid = 1114;

inline constexpr std::int32_t kSavepointUnknown = -1086;

// The first key of the instance lock (the second is the schema's oid).
inline constexpr const char* kInstanceLockClass = "735";
inline constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// sysdate: the local wall-clock time when the statement runs, cut (not
// rounded) to the second. LOCALTIMESTAMP(0) would round up to a second
// that has not yet come, and would give the start of the transaction.
inline constexpr const char* kSysdate = "date_trunc('second', statement_timestamp()::timestamp)";

// The adapter's own savepoint around a statement; quoted, so that it can
// never meet a savepoint name of the layer (always a plain identifier).
inline constexpr const char* kStatementSavepoint = "\"korrbuch statement\"";

struct ConnCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultClearer {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ConnHandle = std::unique_ptr<PGconn, ConnCloser>;
using ResultHandle = std::unique_ptr<PGresult, ResultClearer>;

// Text helpers (postgres_translate.cc).
std::string Lower(std::string_view s);
std::string QuoteIdent(std::string_view name);
bool IsBlank(char c);

// The translation of the layer's Oracle-dialect texts beyond the shared one
// (postgres_translate.cc): TO_DATE as the planning database has it, the
// position of an error in bytes, and day arithmetic on timestamps.
//
// TO_DATE of a parameter by a literal format can be checked by the adapter
// itself, before the statement is sent (date_format.h): with `dates`, such a
// call becomes "CAST($n AS date)" (or timestamp(0) for a format with a time
// of day), and *dates lists the parameters whose value the adapter must turn
// into a date text (DateParamText) or, when the value is no date of the
// format, run the strict form of the text instead (RewriteToDate without
// `dates`), so that the server reports the fault as it always does.
struct DateParam {
  int index = 0;       // of the parameter, from 0
  std::string format;  // unquoted
  bool with_time = false;
};
std::string RewriteToDate(std::string_view s, std::vector<DateParam>* dates = nullptr);
// "yyyy-mm-dd" or "yyyy-mm-dd hh:mi:ss", as the server reads a date or a
// timestamp under any DateStyle.
void DateParamText(const DateTimeParts& p, bool with_time, std::string* out);
std::size_t ByteOffset(std::string_view s, int chars, bool utf8);
bool RewriteDayArithmetic(std::string* sql, std::size_t at, const std::vector<Oid>& types);

// Sending and receiving (postgres_pipeline.cc).
// One line of text from a libpq message: blanks for line breaks and tabs,
// no trailing blanks.
std::string Tidy(std::string_view message);
// The rows of a query's result, up to max_rows, into *rows: into the rows
// and values it holds already, so that rows read again and again allocate
// nothing once they have held values of this size.
void StoreRows(const PGresult* r, std::size_t max_rows, Rows* rows);
std::string ErrorField(const PGresult* r, int field);

// The commands of one round trip. Each Send* queues a command and returns
// its index; Finish sends the sync and reads every result. A command that
// could not be sent stops the pipeline: nothing after it is sent.
//
// With `stats`, the pipeline counts what the server ran (db/session_stats.h)
// and, with `observer`, shows each statement it ran to the observer.
class Pipeline {
 public:
  explicit Pipeline(PGconn* conn, SessionStats* stats = nullptr,
                    StatementObserver* observer = nullptr)
      : conn_(conn), stats_(stats), observer_(observer) {}

  std::size_t Command(const std::string& sql) {
    Note(false, sql, 0, nullptr, nullptr);
    return Sent(!stopped_ && PQsendQueryParams(conn_, sql.c_str(), 0, nullptr, nullptr, nullptr,
                                               nullptr, 0) != 0);
  }
  std::size_t Params(const std::string& sql, int n, const Oid* types, const char* const* values) {
    Note(false, sql, n, types, values);
    return Sent(!stopped_ &&
                PQsendQueryParams(conn_, sql.c_str(), n, types, values, nullptr, nullptr, 0) != 0);
  }
  std::size_t Prepare(const std::string& name, const std::string& sql, int n, const Oid* types) {
    Note(true, sql, 0, nullptr, nullptr);
    return Sent(!stopped_ && PQsendPrepare(conn_, name.c_str(), sql.c_str(), n, types) != 0);
  }
  // `sql` and `types` are those the statement was prepared with.
  std::size_t Prepared(const std::string& name, const std::string& sql, int n, const Oid* types,
                       const char* const* values) {
    Note(false, sql, n, types, values);
    return Sent(!stopped_ &&
                PQsendQueryPrepared(conn_, name.c_str(), n, values, nullptr, nullptr, 0) != 0);
  }

  void Finish() {
    if (sent_ > 0) {
      if (stats_ != nullptr) ++stats_->round_trips;
      if (PQpipelineSync(conn_) == 0) {
        broken_ = true;
      } else {
        for (std::size_t i = 0; i < sent_ && !broken_; ++i) ReadResult(i);
        if (!broken_) {
          ResultHandle sync(PQgetResult(conn_));
          if (sync == nullptr || PQresultStatus(sync.get()) != PGRES_PIPELINE_SYNC) broken_ = true;
        }
      }
    }
    if ((broken_ || stopped_) && error_.empty()) error_ = Tidy(PQerrorMessage(conn_));
    if (stats_ != nullptr) Count();
  }

  // A sent command whose result arrived; such a result may still say that
  // it failed or did not run.
  PGresult* result(std::size_t i) const {
    return i < results_.size() ? results_[i].get() : nullptr;
  }
  bool ok(std::size_t i) const {
    if (i >= results_.size() || results_[i] == nullptr) return false;
    const ExecStatusType st = PQresultStatus(results_[i].get());
    return st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK;
  }
  // The number of commands queued so far.
  std::size_t size() const { return results_.size(); }
  std::size_t FirstFailure() const {
    for (std::size_t i = 0; i < results_.size(); ++i) {
      if (!ok(i)) return i;
    }
    return kNone;
  }
  // The failure behind the first failed command: the command itself or, when
  // it did not run because of an earlier failure, that earlier one.
  const std::string& error() const { return error_; }

 private:
  std::size_t Sent(bool sent) {
    if (sent) {
      ++sent_;
    } else {
      stopped_ = true;
    }
    results_.emplace_back();
    return results_.size() - 1;
  }

  void ReadResult(std::size_t i) {
    ResultHandle r(PQgetResult(conn_));
    if (r == nullptr) {
      broken_ = true;
      return;
    }
    results_[i] = std::move(r);
    // The results of one command end with a null result.
    for (int extra = 0;; ++extra) {
      ResultHandle more(PQgetResult(conn_));
      if (more == nullptr) break;
      if (extra > 4 || PQresultStatus(more.get()) == PGRES_PIPELINE_SYNC) {
        broken_ = true;
        break;
      }
    }
    if (PQstatus(conn_) == CONNECTION_BAD) broken_ = true;
  }

  // What the observer is shown of one command.
  struct Noted {
    std::string sql;
    std::vector<Oid> types;
    std::vector<std::string> values;
    std::vector<bool> nulls;
  };

  void Note(bool prepare, const std::string& sql, int n, const Oid* types,
            const char* const* values) {
    if (stats_ == nullptr) return;
    prepares_.push_back(prepare);
    if (observer_ == nullptr) return;
    Noted noted{sql, {}, {}, {}};
    for (int i = 0; i < n; ++i) {
      noted.types.push_back(types[i]);
      noted.nulls.push_back(values[i] == nullptr);
      noted.values.emplace_back(values[i] == nullptr ? "" : values[i]);
    }
    noted_.push_back(std::move(noted));
  }

  // Counts the commands the server ran (one that did not run because an
  // earlier one failed has the result PGRES_PIPELINE_ABORTED) and shows them
  // to the observer.
  void Count() {
    for (std::size_t i = 0; i < results_.size() && i < prepares_.size(); ++i) {
      PGresult* r = results_[i].get();
      if (r == nullptr || PQresultStatus(r) == PGRES_PIPELINE_ABORTED) continue;
      if (prepares_[i]) {
        if (ok(i)) ++stats_->prepared;
        continue;
      }
      ++stats_->executed;
      if (observer_ == nullptr || i >= noted_.size()) continue;
      const Noted& noted = noted_[i];
      std::vector<Param> params;
      for (std::size_t k = 0; k < noted.values.size(); ++k) {
        if (noted.nulls[k]) {
          params.push_back(Param::Null());
        } else if (noted.types[k] == kInt4Oid) {
          params.emplace_back(static_cast<std::int32_t>(std::strtol(noted.values[k].c_str(),
                                                                    nullptr, 10)));
        } else if (noted.types[k] == kFloat8Oid) {
          params.emplace_back(std::strtod(noted.values[k].c_str(), nullptr));
        } else {
          params.emplace_back(std::string_view(noted.values[k]));
        }
      }
      std::int64_t rows = 0;
      if (PQresultStatus(r) == PGRES_TUPLES_OK) {
        rows = PQntuples(r);
      } else if (ok(i)) {
        rows = std::strtoll(PQcmdTuples(r), nullptr, 10);
      }
      observer_->Ran(noted.sql, params, ok(i), rows);
    }
  }

  PGconn* conn_;
  SessionStats* stats_;
  StatementObserver* observer_;
  std::size_t sent_ = 0;
  bool stopped_ = false;
  bool broken_ = false;
  std::string error_;
  std::vector<ResultHandle> results_;
  std::vector<bool> prepares_;  // by command: a prepare (counted apart)
  std::vector<Noted> noted_;    // by command, while an observer looks on
};

// Ends the admin tool's transaction after a failure: rolled back unless
// the session is gone or holds no transaction.
void RollbackOpenTransaction(PGconn* conn);

// The session (postgres_session.cc).
// Replaces every occurrence of the secret in the text by "***".
void Scrub(std::string* text, std::string_view secret);
// The server a further session goes to: the host (name or socket
// directory), address and port an earlier one reached, in place of the
// servers the net service name lists. Empty parts are left as it says.
struct ServerPin {
  std::string host;
  std::string hostaddr;
  std::string port;
};
// Connects. The connection is made step by step so that errors are verbose
// from the start: a refusal by the server then names its SQLSTATE. With
// `pin`, to that server alone.
Status Connect(std::string_view conninfo, std::string_view login, std::string_view password,
               ConnHandle* out, std::string* error, const ServerPin* pin = nullptr);
// The server process of a session (pg_backend_pid()), asked in a
// transaction of its own outside the pipeline (which it leaves), waited for
// at most `timeout_ms`; 0 when the question failed or no answer came in
// time (a pooler with no server session free lets it wait).
std::int64_t BackendPidWithin(PGconn* conn, int timeout_ms);

}  // namespace korrbuch::db::engine::pg

#endif  // KORRBUCH_DB_ENGINE_POSTGRES_POSTGRES_INTERNAL_H_
