// Sending and receiving: the values of a result, the fields of an error,
// and the end of a failed transaction of the admin tool. The pipeline itself
// (postgres_internal.h) is the one way a round trip goes to the server.
#include <cstdlib>
#include <string>
#include <string_view>

#include "db/engine/postgres_internal.h"

namespace korrbuch::db::engine::pg {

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

void AppendRows(const PGresult* r, std::size_t max_rows, Rows* rows) {
  const int n_rows = PQntuples(r);
  const int n_cols = PQnfields(r);
  for (int i = 0; i < n_rows && rows->size() < max_rows; ++i) {
    Row row;
    row.reserve(static_cast<std::size_t>(n_cols));
    for (int c = 0; c < n_cols; ++c) row.push_back(ColumnValue(r, i, c));
    rows->push_back(std::move(row));
  }
}

std::string ErrorField(const PGresult* r, int field) {
  const char* v = r == nullptr ? nullptr : PQresultErrorField(r, field);
  return v == nullptr ? std::string() : std::string(v);
}

void RollbackOpenTransaction(PGconn* conn) {
  if (PQstatus(conn) == CONNECTION_BAD || PQtransactionStatus(conn) == PQTRANS_IDLE) return;
  Pipeline rollback(conn);
  rollback.Command("ROLLBACK");
  rollback.Finish();
}
}  // namespace korrbuch::db::engine::pg
