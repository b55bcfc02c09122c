// How a unit of work protects its statements (docs/units-of-work.md).
#ifndef KORRBUCH_DB_UNIT_UNIT_MODE_H_
#define KORRBUCH_DB_UNIT_UNIT_MODE_H_

namespace korrbuch::db {

enum class UnitMode {
  // The statement convention as it stands: every change between its own
  // savepoint and the release of it, every failed statement undone alone.
  kProtected,
  // No savepoint reaches the engine, except for the steps the unit is told
  // to guide. A failure only a savepoint could undo spoils the unit
  // (Connection::unit_spoiled): its owner rolls it back and runs the same
  // work again (db/unit/runs_again.h), so that what is committed is always
  // what a protected unit gives.
  kOptimistic,
};

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_UNIT_UNIT_MODE_H_
