// Where a session is connected, the same on every engine: what operators
// are shown by the preflight and the status, and what the service looks at
// before it books anything on a session.
#ifndef KORRBUCH_DB_SESSION_PLACE_H_
#define KORRBUCH_DB_SESSION_PLACE_H_

#include <string>

namespace korrbuch::db {

struct SessionPlace {
  std::string engine; // "PostgreSQL" or "SQLite"
  // PostgreSQL: the host (name, address or socket directory) and the port
  // the session reached, which of several a net service name names.
  // SQLite: the database directory in host, port empty.
  std::string host;
  std::string port;
  // The server is a standby in recovery (pg_is_in_recovery()).
  bool in_recovery = false;
  // The session can write: not in recovery, and the server does not make
  // every transaction read-only (default_transaction_read_only).
  bool read_write = true;

  // "127.0.0.1 port 5432", "/var/lib/korrbuch/db" (SQLite), or "" when
  // nothing is known.
  std::string Shown() const {
    if (port.empty())
      return host;
    return host + " port " + port;
  }
  // Why the session cannot write ("a standby (in recovery)", "read-only
  // (default_transaction_read_only)"), or "read-write".
  std::string Access() const {
    if (in_recovery)
      return "a standby (in recovery), read-only";
    if (!read_write)
      return "read-only (default_transaction_read_only)";
    return "read-write";
  }
};

// Whether the server session behind a connection stays the connection's
// own from one transaction to the next (Connection::CheckSessionKept). A
// pooler between the service and the server (PgBouncer, say) may hand the
// server session out per transaction: what the session holds beyond a
// transaction (the instance lock, the schema setting, the prepared
// statements) then stays with a server session that other clients get,
// while the connection's next transaction runs on another.
enum class SessionKeeping {
  // The server process is the one the connection reached: no pooler
  // between (also every SQLite database).
  kDirect,
  // Something between (a pooler in session mode, a proxy), and the server
  // session stayed the connection's own: the service can work there.
  kKept,
  // A pooler hands the server session out per transaction (transaction or
  // statement pooling): another client's session ran on the server session
  // the connection had just used, or the connection's next transaction ran
  // on another one.
  kPerTransaction,
};

// What an operator is told of kPerTransaction, with how to mend it.
inline constexpr const char* kPerTransactionText =
    "the connection goes through a pooler that hands the server session out per transaction "
    "(transaction pooling): the instance lock, the schema setting and the prepared statements "
    "would not stay with the service; set the pooler to session pooling (PgBouncer: "
    "pool_mode = session) or connect to the server directly";

} // namespace korrbuch::db

#endif // KORRBUCH_DB_SESSION_PLACE_H_
