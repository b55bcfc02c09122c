/*
 * Waits until a notification arrives on a schema's PostgreSQL channel or a time limit passes. The
 * first usable wait issues LISTEN and records the channel; the wait then alternates between
 * draining queued notifications and blocking on the socket. Where listening is not possible, it
 * falls back to a timed sleep.
 */
#include "db/engine/postgres_wake.h"

#include <libpq-fe.h>

#include <cstring>
#include <memory>

#include "db/engine/wait.h"

namespace korrbuch::db::engine {
namespace {

struct PgFree {
  void operator()(void* p) const { PQfreemem(p); }
};
struct ResultClear {
  void operator()(PGresult* r) const { PQclear(r); }
};
using ResultHandle = std::unique_ptr<PGresult, ResultClear>;

// Takes every notification the connection holds (after reading what the
// socket has). True when one is for `channel`; *failed when the session
// failed.
bool TakeNotifications(PGconn* conn, const std::string& channel, bool* failed) {
  *failed = PQconsumeInput(conn) == 0;
  bool ours = false;
  for (;;) {
    std::unique_ptr<PGnotify, PgFree> n(PQnotifies(conn));
    if (n == nullptr) break;
    // No early exit on a match: draining the queue lets several notifications cause one wake-up.
    if (channel == n->relname) ours = true;
  }
  return ours;
}

}  // namespace

std::string WakeChannel(std::string_view schema) { return "korrbuch_" + std::string(schema); }

bool PostgresWake::Listen(PGconn* conn, std::string_view schema) {
  const std::string channel = WakeChannel(schema);
  // LISTEN takes no parameter: the channel is quoted as an identifier.
  std::unique_ptr<char, PgFree> quoted(PQescapeIdentifier(conn, channel.data(), channel.size()));
  if (quoted == nullptr) return false;
  ResultHandle r(PQexec(conn, (std::string("LISTEN ") + quoted.get()).c_str()));
  if (r == nullptr || PQresultStatus(r.get()) != PGRES_COMMAND_OK) return false;
  // Set only once LISTEN succeeded, so a failed attempt is retried by the next Wait.
  channel_ = channel;
  return true;
}

WaitEnd PostgresWake::Wait(PGconn* conn, std::string_view schema, long max_millis) {
  if (conn == nullptr || schema.empty() || PQstatus(conn) != CONNECTION_OK ||
      PQtransactionStatus(conn) != PQTRANS_IDLE) {
    return SleepFor(max_millis);
  }
  if (channel_.empty() && !Listen(conn, schema)) return SleepFor(max_millis);
  const WaitDeadline deadline(max_millis);
  // Check before blocking: a notification libpq has already buffered would not make the socket
  // readable again.
  for (;;) {
    bool failed = false;
    if (TakeNotifications(conn, channel_, &failed)) return WaitEnd::kWoken;
    if (failed || PQsocket(conn) < 0) return SleepFor(deadline.left());
    const WaitEnd end = WaitReadable(PQsocket(conn), deadline);
    // Readable input may be something else, so kWoken only leads to another check.
    if (end != WaitEnd::kWoken) return end;
  }
}

}  // namespace korrbuch::db::engine
