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

} // namespace korrbuch::db

#endif // KORRBUCH_DB_SESSION_PLACE_H_
