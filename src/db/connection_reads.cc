// Connection: reads. Single-row queries and cursors, and the two ways a
// read of a unit is answered without a statement of its own: the reads sent
// ahead together (Prefetch) and the reference reads kept for the unit
// (db/read_ahead.h).
#include "db/connection.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/engine.h"
#include "db/status_codes.h"

namespace korrbuch::db {
namespace {

constexpr std::int32_t kInvalidCursor = -1001;

// Checks a fetched row against its outputs; on success stores it.
Status StoreRow(const Row& row, std::span<const Out> outs, std::string* error) {
  if (row.size() != outs.size()) {
    *error = "statement delivers " + std::to_string(row.size()) + " columns for " +
             std::to_string(outs.size()) + " outputs";
    return Status(code::kBadStatement);
  }
  std::size_t i = 0;
  for (const Out& out : outs) {
    if (row[i].type == Value::Type::kNull && out.ind() == Ind::kNone) {
      *error = "NULL fetched into output " + std::to_string(i) + " without indicator";
      return Status(code::kNullFetched);
    }
    ++i;
  }
  i = 0;
  for (const Out& out : outs) {
    const Value& v = row[i++];
    if (v.type != Value::Type::kNull) {
      out.Store(v);
    } else if (out.ind() == Ind::kNullEmpty) {
      out.StoreNull();
    }
  }
  return Status::Ok();
}

}  // namespace

Status Cursor::Fetch(std::span<const Out> outs) {
  if (!open_) return Status(kInvalidCursor);
  if (!open_status_.ok()) return open_status_;
  if (next_ >= rows_.size()) return Status::NoRow();
  std::string ignored;
  return StoreRow(rows_[next_++], outs, &ignored);
}

Status Cursor::Close() {
  if (!open_) return Status(kInvalidCursor);
  open_ = false;
  // The rows of a small result stay as the buffer of the next open; a large
  // one gives its memory back.
  if (rows_.size() > kKeptRows) {
    rows_.clear();
    rows_.shrink_to_fit();
  }
  next_ = 0;
  return Status::Ok();
}

void Connection::Prefetch(std::initializer_list<PlannedRead> reads) {
  read_ahead_.Drop();
  const bool guided = steps_.Next();
  if (engine_ == nullptr || !optimistic() || steps_.spoiled() || !in_tx_ || guided) return;
  std::vector<engine::Read> items;
  items.reserve(reads.size());
  for (const PlannedRead& r : reads) {
    engine::Read item;
    item.text = r.text;
    item.params = Span(r.params);
    item.max_rows = r.cursor ? SIZE_MAX : 2;
    items.push_back(std::move(item));
  }
  engine_->RunReads(items);
  CheckWaited();
  if (steps_.spoiled()) return;
  for (engine::Read& item : items) {
    if (!item.done) break;
    Send();  // each read that reached the engine counts (test hook)
    Noted(item.status).Ignore();
    if (!item.status.ok()) {
      error_ = engine_->last_error();
      if (!item.status.no_row() && !engine_->lost() && !engine_->FailureUndone()) {
        // The read gives its own failure; what comes after it runs as always
        // (and finds the unit spoiled).
        steps_.Spoil(steps_.step());
        read_ahead_.Add(item.text, item.params, item.max_rows, item.status, Rows());
        return;
      }
    }
    read_ahead_.Add(item.text, item.params, item.max_rows, item.status, std::move(item.rows));
  }
}

Status Connection::Rows_(std::string_view text, std::span<const Param> params,
                         std::size_t max_rows, Rows* rows, bool reference, const Rows** kept) {
  const bool guided = steps_.Next();
  if (guided) read_ahead_.Drop();  // a guided read runs alone
  Status fetched;
  if (read_ahead_.Take(text, params, max_rows, rows, &fetched)) return fetched;
  if (!reference || !in_unit_) return RunStatement(text, params, max_rows, rows, nullptr, guided);
  if (const KeptReads::Answer* answer = kept_reads_.Find(text, params, max_rows)) {
    if (kept != nullptr) {
      *kept = &answer->rows;  // read where it is kept
    } else {
      *rows = answer->rows;
    }
    return answer->status;
  }
  Status s = RunStatement(text, params, max_rows, rows, nullptr, guided);
  if (s.ok() || s.no_row()) kept_reads_.Keep(text, s, *rows);
  return s;
}

Status Connection::QueryOne(std::string_view text, std::span<const Param> params,
                            std::span<const Out> outs) {
  return QueryOneRows(text, params, outs, false);
}

Status Connection::QueryOneReference(std::string_view text, std::span<const Param> params,
                                     std::span<const Out> outs) {
  return QueryOneRows(text, params, outs, true);
}

Status Connection::QueryOneRows(std::string_view text, std::span<const Param> params,
                                std::span<const Out> outs, bool reference) {
  // The rows go to the connection's own buffer, read into again by every
  // such query (nothing in between runs another one on this connection).
  const Rows* read = &query_rows_;
  Status s = Rows_(text, params, 2, &query_rows_, reference, &read);
  if (!s.ok()) return s;
  const Rows& rows = *read;
  if (rows.empty()) return Status::NoRow();
  if (rows.size() > 1) {
    error_ = "single-row query found more than one row";
    return Status(code::kTooManyRows);
  }
  return StoreRow(rows.front(), outs, &error_);
}

Status Connection::OpenReference(Cursor& cursor, std::string_view text,
                                 std::span<const Param> params) {
  // The rows replace what the cursor's buffer holds (reusing it).
  cursor.next_ = 0;
  cursor.open_ = true;
  cursor.open_status_ = Rows_(text, params, SIZE_MAX, &cursor.rows_, true);
  if (!cursor.open_status_.ok()) cursor.rows_.clear();
  return cursor.open_status_;
}

Status Connection::Open(Cursor& cursor, std::string_view text,
                        std::span<const Param> params) {
  // The rows replace what the cursor's buffer holds (reusing it).
  cursor.next_ = 0;
  cursor.open_ = true;
  const bool guided = steps_.Next();
  if (guided) read_ahead_.Drop();  // a guided read runs alone
  Status fetched;
  cursor.open_status_ =
      read_ahead_.Take(text, params, SIZE_MAX, &cursor.rows_, &fetched)
          ? fetched
          : RunStatement(text, params, SIZE_MAX, &cursor.rows_, nullptr, guided);
  if (!cursor.open_status_.ok()) cursor.rows_.clear();
  return cursor.open_status_;
}


}  // namespace korrbuch::db
