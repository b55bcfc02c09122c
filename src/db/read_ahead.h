// Where a read of a unit of work may find its answer besides the engine:
// the answers of reads sent ahead (Connection::Prefetch), and the reference
// reads kept for the unit (Connection::QueryOneReference, OpenReference).
// Both belong to the connection and are emptied when a unit ends.
#ifndef KORRBUCH_DB_READ_AHEAD_H_
#define KORRBUCH_DB_READ_AHEAD_H_

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "db/status.h"
#include "db/values.h"

namespace korrbuch::db {

// The answers of reads sent ahead together, to be taken one by one in the
// order they were planned.
class ReadAhead {
 public:
  // Drops what is left (a change, or a read not planned, comes first).
  void Drop() {
    fetched_.clear();
    next_ = 0;
  }
  // The answer of the next read planned.
  void Add(std::string_view text, std::span<const Param> params, std::size_t max_rows,
           Status status, Rows rows);
  // The answer of the next read planned, when it is this read's (same text,
  // values and rows asked for): moved to *rows and *status. Otherwise what
  // was sent ahead is dropped and false returned.
  bool Take(std::string_view text, std::span<const Param> params, std::size_t max_rows,
            Rows* rows, Status* status) {
    if (next_ >= fetched_.size()) return false;
    return TakeNext(text, params, max_rows, rows, status);
  }

 private:
  struct Fetched {
    std::string key;
    Status status;
    Rows rows;
  };
  bool TakeNext(std::string_view text, std::span<const Param> params, std::size_t max_rows,
                Rows* rows, Status* status);
  std::vector<Fetched> fetched_;
  std::size_t next_ = 0;
};

// The reference reads of a unit: the first answer to a text with its
// values (status 0 or 1403, with its rows) is kept and given again for the
// rest of the unit.
class KeptReads {
 public:
  struct Answer {
    Status status;
    std::string text;
    Rows rows;
  };
  void Clear() { kept_.clear(); }
  // The answer kept for the read (same text, values and rows asked for), or
  // null. The read is remembered for Keep.
  const Answer* Find(std::string_view text, std::span<const Param> params, std::size_t max_rows);
  // Keeps the answer of the read last looked up with Find (a text that lies
  // where another one lay before replaces its answer).
  void Keep(std::string_view text, Status status, const Rows& rows);

 private:
  // By where the text lies and its values (Answer::text confirms the text).
  std::unordered_map<std::string, Answer> kept_;
  std::string key_;  // the key of the read at hand (its buffer reused)
};

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_READ_AHEAD_H_
