// PgBouncer in front of the PostgreSQL test server: Debian's pgbouncer
// (scripts/setup-deps installs it), run as a process of the test's own on a
// free port of the loopback address, with its configuration and user file in
// a temporary directory. When the tests run as root it runs as the user
// nobody (it refuses root). It is stopped, and its directory removed, with
// the object, however the test ends.
#ifndef KORRBUCH_TESTS_SUPPORT_PGBOUNCER_H_
#define KORRBUCH_TESTS_SUPPORT_PGBOUNCER_H_

#include <sys/types.h>

#include <string>

#include "support/temp_dir.h"

namespace korrbuch::testing {

// Where Debian installs it.
inline constexpr const char* kPgBouncerBinary = "/usr/sbin/pgbouncer";

class PgBouncer {
 public:
  PgBouncer() = default;
  ~PgBouncer();
  PgBouncer(const PgBouncer&) = delete;
  PgBouncer& operator=(const PgBouncer&) = delete;

  // Starts it in front of the server that `server` names (a libpq keyword
  // string with host, port, dbname, user and password: KORRBUCH_TEST_PG),
  // with `pool_mode` ("session" or "transaction"), and waits until it takes
  // connections. Empty when it does; otherwise what went wrong (also when
  // pgbouncer is not installed). `pool_size`: server sessions per user and
  // database (0: pgbouncer's default, 20).
  std::string Start(const std::string& server, const std::string& pool_mode, int pool_size = 0);

  // The keyword string that reaches the test database through it, with
  // the server's user and password.
  std::string Conninfo() const;
  int port() const { return port_; }

  // Changes the pool mode (its configuration file, then RELOAD on its
  // console): sessions already connected are pooled the new way from their
  // next transaction on. Empty when done, else what went wrong.
  std::string SetPoolMode(const std::string& pool_mode);
  // Ends every client's session on the test database at once (KILL), then
  // lets new ones in again (RESUME), as a pooler's restart would.
  std::string DropClients();

  // What it wrote to its log (for failure messages).
  std::string Log() const;

 private:
  std::string WriteConfig(const std::string& pool_mode) const;
  // Runs `command` on its console; empty when it succeeded.
  std::string Console(const std::string& command) const;
  void Stop();

  TempDir dir_;
  pid_t pid_ = -1;
  int port_ = 0;
  int pool_size_ = 0;
  std::string host_;
  std::string server_port_;
  std::string dbname_;
  std::string user_;
  std::string password_;
};

}  // namespace korrbuch::testing

#endif  // KORRBUCH_TESTS_SUPPORT_PGBOUNCER_H_
