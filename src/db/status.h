// Status: the result of every table operation.
//
// 0 is success, 1403 means "no (further) row" or "no row changed", and a
// negative value is the database error number of the failed statement (the
// same numbers on every engine; see db/status_codes.h). A Status must be
// looked at: dropping one on the floor is a compile error.
#ifndef KORRBUCH_DB_STATUS_H_
#define KORRBUCH_DB_STATUS_H_

#include <cstdint>

#include "db/status_codes.h"

namespace korrbuch::db {

class [[nodiscard]] Status {
 public:
  constexpr Status() = default;
  constexpr explicit Status(std::int32_t code) : code_(code) {}

  static constexpr Status Ok() { return Status(0); }
  static constexpr Status NoRow() { return Status(1403); }

  constexpr bool ok() const { return code_ == 0; }
  constexpr bool no_row() const { return code_ == 1403; }
  // Neither success nor "no row": a real failure.
  constexpr bool failed() const { return code_ != 0 && code_ != 1403; }
  constexpr std::int32_t code() const { return code_; }

  // Reports 1403 as success, for the operations whose callers take "nothing
  // to do" as done.
  constexpr Status NoRowAsOk() const { return no_row() ? Ok() : *this; }

  // Marks a status whose value the caller deliberately does not use (the
  // statement convention does not examine savepoint, commit and rollback).
  constexpr void Ignore() const {}

  friend constexpr bool operator==(Status a, Status b) { return a.code_ == b.code_; }

 private:
  std::int32_t code_ = 0;
};

// True for the statuses of a statement that failed because another session
// held a lock: the lock wait ran out (-54), a deadlock (-60), or a
// serialization failure (-8177). Nothing is wrong with the statement itself;
// it may succeed when run again.
constexpr bool IsLockConflict(Status s) {
  return s.code() == code::kLockTimeout || s.code() == code::kDeadlock ||
         s.code() == code::kSerialization;
}

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_STATUS_H_
