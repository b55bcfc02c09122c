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
// releases it when the session ends.
//
// Dialect. Besides the shared translation (numbered parameters, sysdate,
// NVL, ROWNUM), TO_DATE(x,'format') becomes an expression that accepts
// exactly the texts of the format, as the planning database does, and fails
// with the same date status as on SQLite (db/engine/date_format.h);
// PostgreSQL's own to_date takes "201701" or "201701011" without complaint.
// A date plus or minus a number of days works on PostgreSQL's date type;
// where the server reports that a timestamp column has no such operator,
// the number is turned into an interval of days (found once per text).
#include <libpq-fe.h>
#include <poll.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/date_format.h"
#include "db/engine/engine.h"
#include "db/engine/oracle_text.h"
#include "db/engine/postgres_errors.h"
#include "db/engine/postgres_wake.h"
#include "db/engine/wait.h"
#include "db/engine/schema_texts.h"
#include "db/status_codes.h"
#include "util/identifier.h"

namespace korrbuch::db::engine {
namespace {

// Type OIDs of the built-in types the adapter binds and reads.
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kTextOid = 25;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kNumericOid = 1700;

constexpr std::int32_t kSavepointUnknown = -1086;

// The first key of the instance lock (the second is the schema's oid).
constexpr const char* kInstanceLockClass = "735";
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// sysdate: the local wall-clock time when the statement runs, cut (not
// rounded) to the second. LOCALTIMESTAMP(0) would round up to a second
// that has not yet come, and would give the start of the transaction.
constexpr const char* kSysdate = "date_trunc('second', statement_timestamp()::timestamp)";

// The adapter's own savepoint around a statement; quoted, so that it can
// never meet a savepoint name of the layer (always a plain identifier).
constexpr const char* kStatementSavepoint = "\"korrbuch statement\"";

struct ConnCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultClearer {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ConnHandle = std::unique_ptr<PGconn, ConnCloser>;
using ResultHandle = std::unique_ptr<PGresult, ResultClearer>;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string QuoteIdent(std::string_view name) {
  std::string q = "\"";
  for (char c : name) {
    if (c == '"') q += '"';
    q += c;
  }
  return q + "\"";
}

// One line of text from a libpq message: blanks for line breaks and tabs,
// no trailing blanks.
std::string Tidy(std::string_view message) {
  std::string out;
  for (char c : message) {
    if (c == '\n' || c == '\t' || c == '\r') c = ' ';
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

void Scrub(std::string* text, std::string_view secret) {
  if (secret.empty()) return;
  std::size_t pos = 0;
  while ((pos = text->find(secret, pos)) != std::string::npos) {
    text->replace(pos, secret.size(), "***");
    pos += 3;
  }
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end (one past) of the quoted text starting at s[i] (a ' or a ").
std::size_t SkipQuoted(std::string_view s, std::size_t i) {
  const char q = s[i];
  std::size_t j = i + 1;
  while (j < s.size()) {
    if (s[j] == q) {
      if (j + 1 < s.size() && s[j + 1] == q) {
        j += 2;
        continue;
      }
      return j + 1;
    }
    ++j;
  }
  return s.size();
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The arguments of the call whose "(" is at s[open]; *close receives the
// position of its ")". False when the parentheses do not close.
bool SplitCall(std::string_view s, std::size_t open, std::vector<std::string_view>* args,
               std::size_t* close) {
  int depth = 0;
  std::size_t start = open + 1;
  for (std::size_t i = open; i < s.size();) {
    const char c = s[i];
    if (c == '\'' || c == '"') {
      i = SkipQuoted(s, i);
      continue;
    }
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) {
        args->push_back(Trim(s.substr(start, i - start)));
        *close = i;
        return true;
      }
    } else if (c == ',' && depth == 1) {
      args->push_back(Trim(s.substr(start, i - start)));
      start = i + 1;
    }
    ++i;
  }
  return false;
}

std::string StrictToDate(const std::string& x, std::string_view format);

// Rewrites every TO_DATE(x,'format') of a translated text.
std::string RewriteToDate(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == '\'' || c == '"') {
      std::size_t j = SkipQuoted(s, i);
      out.append(s.substr(i, j - i));
      i = j;
      continue;
    }
    if (IsWordChar(c) && (i == 0 || !IsWordChar(s[i - 1]))) {
      std::size_t j = i;
      while (j < s.size() && IsWordChar(s[j])) ++j;
      std::string_view word = s.substr(i, j - i);
      std::size_t k = j;
      while (k < s.size() && IsBlank(s[k])) ++k;
      std::vector<std::string_view> args;
      std::size_t close = 0;
      if (EqualsIgnoreCase(word, "to_date") && k < s.size() && s[k] == '(' &&
          SplitCall(s, k, &args, &close) && args.size() == 2) {
        out += StrictToDate(RewriteToDate(args[0]), args[1]);
        i = close + 1;
        continue;
      }
      out.append(word);
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  return out;
}

// TO_DATE(x,format) of a format that is not a plain literal: x must read
// back as the same text, else the statement fails with -1861 (a text cast to
// a date with a prefix that no date has raises invalid_datetime_format).
std::string LenientToDate(const std::string& x, std::string_view format) {
  const std::string lower = Lower(format);
  const bool with_time = lower.find("hh") != std::string::npos ||
                         lower.find("mi") != std::string::npos ||
                         lower.find("ss") != std::string::npos;
  const std::string f(format);
  const std::string parse = with_time ? "to_timestamp(" + x + "," + f + ")"
                                      : "to_date(" + x + "," + f + ")";
  const std::string type = with_time ? "timestamp(0)" : "date";
  const std::string value = with_time ? "CAST(" + parse + " AS timestamp(0))" : parse;
  return "(CASE WHEN to_char(" + parse + "," + f + ")=" + x + " THEN " + value +
         " ELSE CAST('not a date of format '||" + f + "||': '||" + x + " AS " + type + ") END)";
}

// The text of a fault as the date check reports it: "ORA-01843: not a valid
// month", quoted as an SQL literal.
std::string FaultLiteral(int status) {
  char buf[128];
  std::snprintf(buf, sizeof buf, "'not a date: ORA-%05d: %s'", -status, DateFaultText(status));
  return buf;
}

// TO_DATE(x,'format') as the planning database has it, with the statuses of
// db/engine/date_format.h, as the SQLite adapter's TO_DATE gives them.
// PostgreSQL's own to_date is lenient ("201701" is a date to it) and knows
// only one error for every fault, so the text is checked here: a pattern for
// the shape, then each field in the order of the list. A fault is raised by
// casting a text that no date has and that names the fault ("not a date:
// ORA-01843: ..."); the SQLSTATE mapping reads the number from the message.
// The date is built from its fields (make_date, make_timestamp), which needs
// no time zone: the wall-clock time is the text's. A format with a time of
// day gives a timestamp, a date-only format a date, so that date + days
// keeps working.
std::string StrictToDate(const std::string& x, std::string_view format) {
  if (format.size() < 2 || format.front() != '\'' || format.back() != '\'') {
    return LenientToDate(x, format);
  }
  struct Place {
    int pos = 0;  // 1-based; 0: the format does not name the field
    int digits = 0;
  };
  Place year;
  Place month;
  Place day;
  Place hour;
  Place minute;
  Place second;
  std::string pattern = "^";
  int pos = 1;
  for (const DateFormatPart& part : SplitDateFormat(format.substr(1, format.size() - 2))) {
    if (part.field == DateField::kLiteral) {
      const auto c = static_cast<unsigned char>(part.literal);
      if (c >= 0x80 || c < 0x20 || std::strchr("'\\[]^", c) != nullptr) {
        return LenientToDate(x, format);
      }
      pattern += std::isalnum(c) != 0 ? std::string(1, part.literal)
                                      : "[" + std::string(1, part.literal) + "]";
      ++pos;
      continue;
    }
    const Place place{pos, part.digits};
    switch (part.field) {
      case DateField::kYear: year = place; break;
      case DateField::kMonth: month = place; break;
      case DateField::kDay: day = place; break;
      case DateField::kHour: hour = place; break;
      case DateField::kMinute: minute = place; break;
      case DateField::kSecond: second = place; break;
      case DateField::kLiteral: break;
    }
    pattern += "[0-9]{" + std::to_string(part.digits) + "}";
    pos += part.digits;
  }
  pattern += "$";
  const auto field = [&](const Place& p, const char* absent) {
    if (p.pos == 0) return std::string(absent);
    return "substr(" + x + "," + std::to_string(p.pos) + "," + std::to_string(p.digits) + ")::int";
  };
  const std::string y = field(year, "0");
  const std::string m = field(month, "1");
  const std::string d = field(day, "1");
  const std::string h = field(hour, "0");
  const std::string mi = field(minute, "0");
  const std::string sec = field(second, "0");

  // The first fault of the text, or NULL.
  std::string fault = "CASE WHEN " + x + " IS NULL THEN NULL";
  fault += " WHEN " + x + " !~ '" + pattern + "' THEN " + FaultLiteral(code::kDateFormat);
  if (year.pos == 0) {
    fault += " WHEN true THEN " + FaultLiteral(code::kDateFormat);
  } else {
    fault += " WHEN " + y + "=0 THEN " + FaultLiteral(code::kDateYear);
  }
  if (month.pos != 0) {
    fault += " WHEN " + m + " NOT BETWEEN 1 AND 12 THEN " + FaultLiteral(code::kDateMonth);
  }
  if (day.pos != 0) {
    fault += " WHEN " + d + " NOT BETWEEN 1 AND CAST(extract(day from make_date(" + y + "," + m +
             ",1)+interval '1 month -1 day') AS int) THEN " + FaultLiteral(code::kDateDay);
  }
  if (hour.pos != 0) fault += " WHEN " + h + ">23 THEN " + FaultLiteral(code::kDateHour);
  if (minute.pos != 0) fault += " WHEN " + mi + ">59 THEN " + FaultLiteral(code::kDateMinute);
  if (second.pos != 0) fault += " WHEN " + sec + ">59 THEN " + FaultLiteral(code::kDateSecond);
  fault += " END";

  const bool with_time = hour.pos != 0 || minute.pos != 0 || second.pos != 0;
  const std::string type = with_time ? "timestamp(0)" : "date";
  const std::string value =
      with_time ? "CAST(make_timestamp(" + y + "," + m + "," + d + "," + h + "," + mi + "," + sec +
                      ") AS timestamp(0))"
                : "make_date(" + y + "," + m + "," + d + ")";
  return "(CASE WHEN (" + fault + ") IS NULL THEN " + value + " ELSE CAST((" + fault + ")||': '||" +
         x + " AS " + type + ") END)";
}

// The byte offset of the 1-based character position `chars` in `s`.
std::size_t ByteOffset(std::string_view s, int chars, bool utf8) {
  if (chars <= 0) return kNone;
  std::size_t i = 0;
  for (int n = 1; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (utf8 && (b & 0xC0) == 0x80) continue;  // continuation byte
    if (n == chars) return i;
    ++n;
  }
  return kNone;
}

// Date arithmetic on a timestamp: PostgreSQL has date + integer but no
// timestamp + integer. Given the position of the operator the server named,
// turns the number of days after it (an integer parameter or literal) into
// an interval of days. False when the text there is not of that form.
bool RewriteDayArithmetic(std::string* sql, std::size_t at, const std::vector<Oid>& types) {
  if (at == kNone || at >= sql->size() || ((*sql)[at] != '+' && (*sql)[at] != '-')) return false;
  std::size_t b = at + 1;
  while (b < sql->size() && IsBlank((*sql)[b])) ++b;
  std::size_t e = b;
  if (e < sql->size() && (*sql)[e] == '$') {
    ++e;
    std::size_t digits = e;
    while (e < sql->size() && (*sql)[e] >= '0' && (*sql)[e] <= '9') ++e;
    if (e == digits) return false;
    const long n = std::strtol(sql->c_str() + digits, nullptr, 10);
    if (n < 1 || static_cast<std::size_t>(n) > types.size() ||
        types[static_cast<std::size_t>(n) - 1] != kInt4Oid)
      return false;
  } else {
    while (e < sql->size() && (*sql)[e] >= '0' && (*sql)[e] <= '9') ++e;
    if (e == b) return false;
  }
  if (e < sql->size() && (IsWordChar((*sql)[e]) || (*sql)[e] == '.')) return false;
  const std::string days = sql->substr(b, e - b);
  sql->replace(b, e - b, "make_interval(days => " + days + ")");
  return true;
}

Value ColumnValue(const PGresult* r, int row, int col) {
  if (PQgetisnull(r, row, col) != 0) return Value::Null();
  const char* v = PQgetvalue(r, row, col);
  switch (PQftype(r, col)) {
    case kInt2Oid:
    case kInt4Oid:
    case kInt8Oid: return Value::Int(std::strtoll(v, nullptr, 10));
    case kFloat4Oid:
    case kFloat8Oid:
    case kNumericOid: return Value::Real(std::strtod(v, nullptr));
    default:
      return Value::Str(std::string(v, static_cast<std::size_t>(PQgetlength(r, row, col))));
  }
}

std::string ErrorField(const PGresult* r, int field) {
  const char* v = r == nullptr ? nullptr : PQresultErrorField(r, field);
  return v == nullptr ? std::string() : std::string(v);
}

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
void RollbackOpenTransaction(PGconn* conn) {
  if (PQstatus(conn) == CONNECTION_BAD || PQtransactionStatus(conn) == PQTRANS_IDLE) return;
  Pipeline rollback(conn);
  rollback.Command("ROLLBACK");
  rollback.Finish();
}

int ConnectTimeoutSeconds(PGconn* conn) {
  int seconds = 0;
  PQconninfoOption* options = PQconninfo(conn);
  if (options == nullptr) return 0;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (std::strcmp(o->keyword, "connect_timeout") == 0 && o->val != nullptr) {
      seconds = std::atoi(o->val);
    }
  }
  PQconninfoFree(options);
  if (seconds > 0 && seconds < 2) seconds = 2;  // as libpq itself treats it
  return seconds;
}

// The password that the net service name itself carries, if any: as
// libpq reads it and, for a URI, as written (libpq's error about a URI it
// cannot parse may quote it).
std::vector<std::string> PasswordsInConninfo(const std::string& conninfo) {
  std::vector<std::string> passwords;
  const std::size_t scheme = conninfo.find("://");
  if (scheme != std::string::npos) {
    const std::size_t at = conninfo.find('@', scheme + 3);
    const std::size_t colon = conninfo.find(':', scheme + 3);
    if (at != std::string::npos && colon < at) {
      passwords.push_back(conninfo.substr(colon + 1, at - colon - 1));
    }
  }
  char* parse_error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &parse_error);
  PQfreemem(parse_error);
  for (PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o) {
    if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr) passwords.push_back(o->val);
  }
  PQconninfoFree(options);
  return passwords;
}

// Connects. The connection is made step by step so that errors are verbose
// from the start: a refusal by the server then names its SQLSTATE.
Status Connect(std::string_view conninfo, std::string_view login, std::string_view password,
               ConnHandle* out, std::string* error) {
  const std::string dbname(conninfo);
  const std::string user(login);
  const std::string pass(password);
  // Defaults before the net service name, which may override them (as may
  // PGCONNECT_TIMEOUT the connect timeout); the credentials after it, so
  // that they are always the ones given.
  std::vector<const char*> keys{"tcp_user_timeout"};
  std::vector<const char*> values{"30000"};
  if (std::getenv("PGCONNECT_TIMEOUT") == nullptr) {
    keys.push_back("connect_timeout");
    values.push_back("10");
  }
  keys.push_back("dbname");
  values.push_back(dbname.c_str());
  if (!user.empty()) {
    keys.push_back("user");
    values.push_back(user.c_str());
  }
  if (!pass.empty()) {
    keys.push_back("password");
    values.push_back(pass.c_str());
  }
  keys.push_back("fallback_application_name");
  values.push_back("korrbuch");
  // The layer's texts are UTF-8 whatever the server's encoding; placed after
  // the net service name, this overrides a client_encoding given there.
  keys.push_back("client_encoding");
  values.push_back("UTF8");
  keys.push_back(nullptr);
  values.push_back(nullptr);
  ConnHandle conn(PQconnectStartParams(keys.data(), values.data(), 1));
  if (conn == nullptr) {
    *error = "cannot connect: out of memory";
    return Status(code::kNotConnected);
  }
  PQsetErrorVerbosity(conn.get(), PQERRORS_VERBOSE);
  bool timed_out = false;
  if (PQstatus(conn.get()) != CONNECTION_BAD) {
    const int timeout_s = ConnectTimeoutSeconds(conn.get());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    PostgresPollingStatusType st = PGRES_POLLING_WRITING;
    while (st != PGRES_POLLING_OK && st != PGRES_POLLING_FAILED) {
      const int fd = PQsocket(conn.get());
      if (fd < 0) break;
      pollfd pfd{};
      pfd.fd = fd;
      pfd.events = st == PGRES_POLLING_READING ? POLLIN : POLLOUT;
      int wait_ms = -1;
      if (timeout_s > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
      }
      const int rc = ::poll(&pfd, 1, wait_ms);
      if (rc < 0 && errno == EINTR) continue;
      if (rc == 0) {
        timed_out = true;
        break;
      }
      st = PQconnectPoll(conn.get());
    }
  }
  if (timed_out || PQstatus(conn.get()) != CONNECTION_OK) {
    const std::string raw = timed_out ? "timeout expired" : PQerrorMessage(conn.get());
    const Status s = timed_out ? Status(code::kNotConnected) : MapPostgresConnectError(raw);
    std::string message = Tidy(raw);
    const std::size_t location = message.find(" LOCATION: ");
    if (location != std::string::npos) message.erase(location);
    Scrub(&message, pass);
    for (const std::string& p : PasswordsInConninfo(dbname)) Scrub(&message, p);
    *error = "cannot connect to PostgreSQL: " + message;
    return s;
  }
  PQsetErrorVerbosity(conn.get(), PQERRORS_DEFAULT);
  // Notices (such as the tables a cascading drop takes along) are not
  // errors; nothing of them goes to standard error.
  PQsetNoticeProcessor(conn.get(), [](void*, const char*) {}, nullptr);
  if (PQenterPipelineMode(conn.get()) == 0) {
    *error = "cannot connect to PostgreSQL: " + Tidy(PQerrorMessage(conn.get()));
    return Status(code::kNotConnected);
  }
  *out = std::move(conn);
  return Status::Ok();
}

class PostgresEngine final : public Engine {
 public:
  explicit PostgresEngine(ConnHandle conn)
      : conn_(std::move(conn)),
        utf8_(std::strcmp(pg_encoding_to_char(PQclientEncoding(conn_.get())), "UTF8") == 0) {}

  // Session settings made once after the connect.
  Status Init(const Options& options) {
    const int ms = options.lock_timeout_ms > 0 ? options.lock_timeout_ms : 1;
    const std::string timeout = std::to_string(ms) + "ms";
    const Oid types[] = {kTextOid};
    const char* values[] = {timeout.c_str()};
    return RunRaw("select set_config('lock_timeout', $1, false)", 1, types, values, nullptr);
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

  Status Run(std::string_view text, std::span<const Param> params, std::size_t max_rows,
             Rows* rows, std::int64_t* changed) override {
    if (rows != nullptr) rows->clear();
    if (changed != nullptr) *changed = 0;
    if (Lost()) return NotConnected();
    auto it = statements_.find(text);
    if (it == statements_.end()) {
      Dialect dialect;
      dialect.numbered_placeholders = true;
      dialect.sysdate = kSysdate;
      dialect.nvl = "COALESCE";
      dialect.row_locks = true;
      Translation t = TranslateOracleText(text, dialect);
      if (!t.ok) {
        error_ = "statement cannot be translated: " + std::string(text);
        return Status(code::kBadStatement);
      }
      Statement st;
      st.sql = RewriteToDate(t.text);
      st.param_count = t.param_count;
      it = statements_.emplace(std::string(text), std::move(st)).first;
    }
    Statement& st = it->second;
    if (params.size() != static_cast<std::size_t>(st.param_count)) {
      error_ = "statement takes " + std::to_string(st.param_count) + " values, " +
               std::to_string(params.size()) + " bound";
      return Status(code::kBadStatement);
    }

    std::string signature;
    std::vector<Oid> types;
    std::vector<std::string> texts;
    types.reserve(params.size());
    texts.reserve(params.size());
    for (const Param& p : params) {
      switch (p.kind()) {
        case Param::Kind::kInt:
          signature += 'i';
          types.push_back(kInt4Oid);
          texts.push_back(std::to_string(p.int_value()));
          break;
        case Param::Kind::kReal: {
          signature += 'r';
          types.push_back(kFloat8Oid);
          char buf[40];
          std::snprintf(buf, sizeof buf, "%.17g", p.real_value());
          texts.emplace_back(buf);
          break;
        }
        case Param::Kind::kText:
          signature += 't';
          types.push_back(kTextOid);
          texts.emplace_back(p.text());
          break;
      }
    }
    std::vector<const char*> values;
    values.reserve(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
      values.push_back(params[i].is_null() ? nullptr : texts[i].c_str());
    }

    const Prepared* prepared = nullptr;
    for (const Prepared& p : st.prepared) {
      if (p.signature == signature) prepared = &p;
    }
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

  Status Begin() override {
    if (Lost()) return NotConnected();
    if (in_tx_) {
      error_ = "a transaction is already open";
      return Status(code::kBadStatement);
    }
    in_tx_ = true;
    begin_pending_ = true;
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
  struct Prepared {
    std::string signature;  // one letter per parameter: t, i, r
    std::string name;
  };
  struct Statement {
    std::string sql;  // the text as the server takes it
    int param_count = 0;
    std::vector<Prepared> prepared;  // by parameter types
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
    const std::size_t pending = pending_.size();
    for (const std::string& c : pending_) p.Command(c);
    pending_.clear();
    begin_pending_ = false;
    const bool own_savepoint = in_tx_ && clean_savepoint_.empty();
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
    if (prepare != kNone && p.ok(prepare)) *prepared_now = true;

    const std::size_t failed = p.FirstFailure();
    if (failed == kNone) {
      PGresult* r = p.result(exec);
      if (rows != nullptr) {
        const int n_rows = PQntuples(r);
        const int n_cols = PQnfields(r);
        for (int i = 0; i < n_rows && rows->size() < max_rows; ++i) {
          Row row;
          row.reserve(static_cast<std::size_t>(n_cols));
          for (int c = 0; c < n_cols; ++c) row.push_back(ColumnValue(r, i, c));
          rows->push_back(std::move(row));
        }
      }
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
  PostgresWake wake_;   // the wake-up between polls
  bool loss_seen_by_wait_ = false;  // noticed while waiting, not yet by a statement
  bool lost_ = false;
  bool instance_locked_ = false;
  // The transaction as the layer sees it; BEGIN, SAVEPOINT, RELEASE and
  // ROLLBACK TO wait in pending_ until the next round trip.
  bool in_tx_ = false;
  bool begin_pending_ = false;
  std::vector<std::string> pending_;
  std::vector<std::string> savepoints_;  // folded names, oldest first
  // The savepoint set last, when no statement ran after it: the state of
  // the session is exactly the one it marks.
  std::string clean_savepoint_;
  std::map<std::string, Statement, std::less<>> statements_;
  int statement_count_ = 0;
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

Status CreatePostgresSchema(std::string_view conninfo, std::string_view login,
                            std::string_view password, std::string_view schema,
                            bool optional_columns, std::string* error) {
  if (!util::IsPlainIdentifier(schema)) {
    *error = "SCHEMA must be a plain identifier (a letter, then letters, digits, _, $, #)";
    return Status(code::kSchemaInvalid);
  }
  const std::string name = Lower(schema);
  if (name == "rzbshare") {
    *error = "RZBSHARE is the shared schema, not a planning schema";
    return Status(code::kSchemaInvalid);
  }
  ConnHandle conn;
  Status s = Connect(conninfo, login, password, &conn, error);
  if (!s.ok()) return s;

  // Everything in one transaction; concurrent inits of the same database
  // wait for each other.
  const Oid types[] = {kTextOid};
  const char* values[] = {name.c_str()};
  Pipeline check(conn.get());
  check.Command("BEGIN");
  check.Command("select pg_advisory_xact_lock(7305731313)");
  const std::size_t state = check.Params(
      "select exists(select 1 from pg_namespace where nspname='rzbshare'), "
      "to_regclass('rzbshare.rzb133bak') is not null, "
      "exists(select 1 from pg_namespace where nspname=$1)",
      1, types, values);
  check.Finish();
  if (check.FirstFailure() != kNone) {
    const PGresult* r = check.result(check.FirstFailure());
    const std::string sqlstate = ErrorField(r, PG_DIAG_SQLSTATE);
    *error = sqlstate.empty() ? check.error() : ErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
    return MapPostgresError(sqlstate, PQstatus(conn.get()) == CONNECTION_BAD);
  }
  const PGresult* r = check.result(state);
  const bool shared_schema = std::strcmp(PQgetvalue(r, 0, 0), "t") == 0;
  const bool shared_table = std::strcmp(PQgetvalue(r, 0, 1), "t") == 0;
  const bool planning_schema = std::strcmp(PQgetvalue(r, 0, 2), "t") == 0;

  // The texts of the commands, in order, each with the search path it needs.
  struct Step {
    std::string sql;
    std::string path;  // "" for none
  };
  std::vector<Step> steps;
  if (!shared_schema) steps.push_back({"CREATE SCHEMA rzbshare", ""});
  if (!shared_table) {
    for (std::string& ddl : SplitDdl(k_postgres_shared_sql)) steps.push_back({ddl, "rzbshare"});
  }
  if (!planning_schema) steps.push_back({"CREATE SCHEMA " + QuoteIdent(name), ""});
  const std::string path = QuoteIdent(name);
  for (std::string& ddl : SplitDdl(k_postgres_planning_sql)) steps.push_back({ddl, path});
  for (std::string& ddl : SplitDdl(k_postgres_additions_sql)) steps.push_back({ddl, path});
  if (optional_columns) {
    for (std::string& ddl : SplitDdl(k_postgres_optional_sql)) steps.push_back({ddl, path});
  }

  Pipeline p(conn.get());
  std::vector<std::size_t> index;
  std::string current_path;
  for (const Step& step : steps) {
    if (!step.path.empty() && step.path != current_path) {
      const char* path_value[] = {step.path.c_str()};
      p.Params("select set_config('search_path', $1, true)", 1, types, path_value);
      current_path = step.path;
    }
    index.push_back(p.Command(step.sql));
  }
  p.Command("COMMIT");
  p.Finish();
  const std::size_t failed = p.FirstFailure();
  if (failed == kNone) return Status::Ok();
  // Name the step that failed (a later one only did not run).
  const PGresult* fr = p.result(failed);
  std::string what;
  for (std::size_t i = 0; i < index.size(); ++i) {
    if (index[i] == failed) what = steps[i].sql.substr(0, steps[i].sql.find('\n'));
  }
  const std::string sqlstate = ErrorField(fr, PG_DIAG_SQLSTATE);
  const std::string message =
      sqlstate.empty() ? p.error() : ErrorField(fr, PG_DIAG_MESSAGE_PRIMARY);
  *error = "schema " + name + ": " + (what.empty() ? message : what + ": " + message);
  const bool lost = PQstatus(conn.get()) == CONNECTION_BAD;
  RollbackOpenTransaction(conn.get());
  return MapPostgresError(sqlstate, lost);
}

Status UpgradePostgresSchema(std::string_view conninfo, std::string_view login,
                             std::string_view password, std::string_view schema,
                             std::vector<std::string>* added, std::string* error) {
  added->clear();
  if (!util::IsPlainIdentifier(schema)) {
    *error = "SCHEMA must be a plain identifier (a letter, then letters, digits, _, $, #)";
    return Status(code::kSchemaInvalid);
  }
  const std::string name = Lower(schema);
  std::vector<std::string> ddls = SplitDdl(k_postgres_additions_sql);
  std::vector<std::string> objects;
  for (const std::string& ddl : ddls) {
    objects.push_back(DdlObjectName(ddl));
    if (objects.back().empty()) {
      *error = "not an additions statement: " + ddl.substr(0, ddl.find('\n'));
      return Status(code::kBadStatement);
    }
  }
  ConnHandle conn;
  Status s = Connect(conninfo, login, password, &conn, error);
  if (!s.ok()) return s;

  // One transaction: the schema is checked, and every object looked up,
  // under the lock that init takes too; then what is missing is created.
  auto fail = [&](const Pipeline& p, std::size_t failed) {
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
  std::vector<std::string> folded;
  for (const std::string& object : objects) folded.push_back(Lower(object));
  std::vector<std::size_t> lookups;
  const Oid lookup_types[] = {kTextOid, kTextOid};
  for (const std::string& f : folded) {
    const char* values[] = {name.c_str(), f.c_str()};
    lookups.push_back(check.Params(kObjectLookup, 2, lookup_types, values));
  }
  check.Finish();
  if (check.FirstFailure() != kNone) return fail(check, check.FirstFailure());
  if (PQntuples(check.result(schema_exists)) == 0) {
    RollbackOpenTransaction(conn.get());
    *error = "schema " + name + " does not exist";
    return Status(code::kSchemaInvalid);
  }

  Pipeline p(conn.get());
  const std::string path = QuoteIdent(name);
  const char* path_value[] = {path.c_str()};
  p.Params("select set_config('search_path', $1, true)", 1, types, path_value);
  std::vector<std::string> created;
  for (std::size_t i = 0; i < ddls.size(); ++i) {
    if (std::strcmp(PQgetvalue(check.result(lookups[i]), 0, 0), "t") == 0) continue;
    p.Command(ddls[i]);
    created.push_back(objects[i]);
  }
  p.Command("COMMIT");
  p.Finish();
  if (p.FirstFailure() != kNone) return fail(p, p.FirstFailure());
  *added = std::move(created);
  return Status::Ok();
}

}  // namespace korrbuch::db::engine
