// What one database session has cost so far, and an optional observer of
// every statement the engine runs: for benchmarks and for operators who
// want to see what a batch asks of the database. Neither changes what runs.
#ifndef KORRBUCH_DB_SESSION_STATS_H_
#define KORRBUCH_DB_SESSION_STATS_H_

#include <cstdint>
#include <span>
#include <string_view>

#include "db/values.h"

namespace korrbuch::db {

class Connection;

// Counters of one engine session, from its connect on (a reconnect starts
// them again).
struct SessionStats {
  // Statements the engine ran: every data statement and query, every BEGIN,
  // SAVEPOINT, RELEASE, ROLLBACK and COMMIT, and the engine adapter's own
  // statements (catalogue lookups, settings). A statement the server skipped
  // because an earlier one of the same round trip failed does not count.
  std::int64_t executed = 0;
  // Statements prepared (parsed and planned for reuse).
  std::int64_t prepared = 0;
  // Round trips to the server: each time the session sent work and waited
  // for its answer. Always 0 on SQLite, which runs in the process.
  std::int64_t round_trips = 0;
};

// Sees every statement the engine runs, in the order it runs them. Set on a
// Connection (Connection::set_observer); none is set by default, and then
// nothing is recorded and nothing costs anything.
class StatementObserver {
 public:
  virtual ~StatementObserver() = default;

  // One statement the engine ran: its text as the engine took it (after the
  // adapter's translation), the values bound to it in the order of its
  // placeholders (an empty text stands for NULL, as the layer binds it),
  // whether it succeeded, and the rows it delivered (a query) or changed
  // (an insert, update or delete; 0 for other statements and failures).
  virtual void Ran(std::string_view text, std::span<const Param> params, bool ok,
                   std::int64_t rows) = 0;

  // False for an observer that only wants the commit hook: the engine then
  // shows it no statement and spends nothing on it.
  virtual bool wants_statements() const { return true; }

  // Inside a unit of work, just before its commit is handed to the engine.
  // The observer may run statements of its own on `conn` here (they count
  // in the session's stats and are seen by Ran like any other).
  virtual void BeforeCommit(Connection& conn) { (void)conn; }
};

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_SESSION_STATS_H_
