// Sending and receiving: the values of a result, the fields of an error,
// and the end of a failed transaction of the admin tool. The pipeline itself
// (postgres_internal.h) is the one way a round trip goes to the server.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "db/engine/postgres/postgres_internal.h"

namespace korrbuch::db::engine::pg {

// Leading blanks go too, and a run of blanks becomes one: "FATAL:  no\n" gives "FATAL: no".
// SqlstateInMessage looks for a colon and two blanks, so it needs the message before this step.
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

void StoreRows(const PGresult* r, std::size_t max_rows, Rows* rows) {
  const int n_rows = PQntuples(r);
  const int n_cols = PQnfields(r);
  const std::size_t n = std::min(static_cast<std::size_t>(n_rows), max_rows);
  // Only surplus rows are dropped; with 250 rows in the result and a max_rows of 100, n is 100.
  if (rows->size() > n) rows->resize(n);
  while (rows->size() < n) rows->emplace_back();
  for (std::size_t i = 0; i < n; ++i) {
    Row& row = (*rows)[i];
    row.resize(static_cast<std::size_t>(n_cols));
    for (int c = 0; c < n_cols; ++c) {
      Value& v = row[static_cast<std::size_t>(c)];
      const int at = static_cast<int>(i);
      // The value may still hold an earlier row's content, so both numbers are reset before its
      // type is known.
      v.i = 0;
      v.d = 0.0;
      if (PQgetisnull(r, at, c) != 0) {
        v.type = Value::Type::kNull;
        v.s.clear();
        continue;
      }
      const char* text = PQgetvalue(r, at, c);
      // The pipeline asks for results in text format, so numbers are parsed here. A numeric
      // becomes a double and may lose digits; a type not listed, such as a date, stays text.
      switch (PQftype(r, c)) {
        case kInt2Oid:
        case kInt4Oid:
        case kInt8Oid:
          v.type = Value::Type::kInt;
          v.i = std::strtoll(text, nullptr, 10);
          v.s.clear();
          break;
        case kFloat4Oid:
        case kFloat8Oid:
        case kNumericOid:
          v.type = Value::Type::kReal;
          v.d = std::strtod(text, nullptr);
          v.s.clear();
          break;
        default:
          v.type = Value::Type::kText;
          v.s.assign(text, static_cast<std::size_t>(PQgetlength(r, at, c)));
          break;
      }
    }
  }
}

std::string ErrorField(const PGresult* r, int field) {
  // A command whose result never arrived has a null result and gives "", as does a field the error
  // lacks.
  const char* v = r == nullptr ? nullptr : PQresultErrorField(r, field);
  return v == nullptr ? std::string() : std::string(v);
}

void RollbackOpenTransaction(PGconn* conn) {
  // A transaction that has already failed is not idle, so it is rolled back as well.
  if (PQstatus(conn) == CONNECTION_BAD || PQtransactionStatus(conn) == PQTRANS_IDLE) return;
  Pipeline rollback(conn);
  // The outcome is not looked at, so the caller's first error stands.
  rollback.Command("ROLLBACK");
  rollback.Finish();
}
}  // namespace korrbuch::db::engine::pg
