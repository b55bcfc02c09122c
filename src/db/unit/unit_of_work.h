// Units of work: changes that commit together or not at all
// (docs/units-of-work.md).
//
// A unit is a write transaction on its connection. Inside it, each change
// of the statement convention still sets its savepoint and rolls back to it
// when its statement fails, but its "commit" becomes the release of that
// savepoint; only the end of the unit commits. Units do not nest.
//
// What a caller must know of an optimistic unit (UnitMode::kOptimistic):
// it may be spoiled (Connection::unit_spoiled), and a spoiled unit is never
// committed; its work must then be run again, going the same way as the run
// before it, which db/unit/runs_again.h does. Work run in an optimistic
// unit by any other means must stand a spoiled unit as a failure.
#ifndef KORRBUCH_DB_UNIT_UNIT_OF_WORK_H_
#define KORRBUCH_DB_UNIT_UNIT_OF_WORK_H_

#include <cstdint>
#include <utility>
#include <vector>

#include "db/connection.h"
#include "db/status.h"
#include "db/unit/unit_mode.h"

namespace korrbuch::db {

// A unit of work held by a scope: begun by the constructor (see
// begin_status), rolled back when the scope ends uncommitted.
// `guided_steps` and `protect_from`: the guidance of a run again
// (db/unit/guided_runs.h); a first run has none.
class UnitOfWork {
 public:
  explicit UnitOfWork(Connection& conn, UnitMode mode = UnitMode::kProtected,
                      std::vector<std::int64_t> guided_steps = {},
                      std::int64_t protect_from = 0)
      : conn_(conn), status_(conn.BeginUnit(mode, std::move(guided_steps), protect_from)) {}
  ~UnitOfWork() {
    if (status_.ok() && !done_) conn_.RollbackUnit().Ignore();
  }
  UnitOfWork(const UnitOfWork&) = delete;
  UnitOfWork& operator=(const UnitOfWork&) = delete;

  Status begin_status() const { return status_; }
  // A failed commit has rolled the unit back; a spoiled unit is rolled back
  // and gives code::kUnitSpoiled.
  Status Commit() {
    done_ = true;
    return status_.ok() ? conn_.CommitUnit() : status_;
  }
  Status Rollback() {
    done_ = true;
    return status_.ok() ? conn_.RollbackUnit() : status_;
  }

 private:
  Connection& conn_;
  Status status_;
  bool done_ = false;
};

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_UNIT_UNIT_OF_WORK_H_
