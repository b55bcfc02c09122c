#include "db/engine/postgres/postgres_wake.h"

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
// socket has, when `read_socket`). True when one is for `channel`; *failed
// when the session failed.
bool TakeNotifications(PGconn* conn, const std::string& channel, bool read_socket,
                       bool* failed) {
  *failed = read_socket && PQconsumeInput(conn) == 0;
  bool ours = false;
  for (;;) {
    std::unique_ptr<PGnotify, PgFree> n(PQnotifies(conn));
    if (n == nullptr) break;
    if (channel == n->relname) ours = true;
  }
  return ours;
}

}  // namespace

std::string WakeChannel(std::string_view schema) { return "korrbuch_" + std::string(schema); }

bool PostgresWake::Listen(PGconn* conn, std::string_view schema, SessionStats* stats) {
  const std::string channel = WakeChannel(schema);
  // LISTEN takes no parameter: the channel is quoted as an identifier.
  std::unique_ptr<char, PgFree> quoted(PQescapeIdentifier(conn, channel.data(), channel.size()));
  if (quoted == nullptr) return false;
  // The session runs in pipeline mode: the command and a sync, then its
  // results up to the sync.
  const std::string listen = std::string("LISTEN ") + quoted.get();
  if (PQsendQueryParams(conn, listen.c_str(), 0, nullptr, nullptr, nullptr, nullptr, 0) == 0 ||
      PQpipelineSync(conn) == 0) {
    return false;
  }
  ++stats->executed;
  ++stats->round_trips;
  bool listening = false;
  bool synced = false;
  // The command's result, the end of its results (null), the sync.
  for (int ends = 0; !synced && ends < 2;) {
    ResultHandle r(PQgetResult(conn));
    if (r == nullptr) {
      if (PQstatus(conn) == CONNECTION_BAD) return false;
      ++ends;
      continue;
    }
    const ExecStatusType status = PQresultStatus(r.get());
    synced = status == PGRES_PIPELINE_SYNC;
    if (status == PGRES_COMMAND_OK) listening = true;
  }
  if (!synced) return false;
  if (listening) channel_ = channel;
  return listening;
}

WaitEnd PostgresWake::Wait(PGconn* conn, std::string_view schema, long max_millis,
                           SessionStats* stats) {
  if (conn == nullptr || schema.empty() || PQstatus(conn) != CONNECTION_OK ||
      PQtransactionStatus(conn) != PQTRANS_IDLE) {
    return SleepFor(max_millis);
  }
  if (channel_.empty() && !Listen(conn, schema, stats)) return SleepFor(max_millis);
  const WaitDeadline deadline(max_millis);
  // First what libpq read with the last answers (PQnotifies parses what it
  // holds); the socket is read once the wait finds it readable, and not
  // before (a read of an empty socket at every pause).
  bool read_socket = false;
  for (;;) {
    bool failed = false;
    if (TakeNotifications(conn, channel_, read_socket, &failed)) return WaitEnd::kWoken;
    if (failed || PQsocket(conn) < 0) return SleepFor(deadline.left());
    const WaitEnd end = WaitReadable(PQsocket(conn), deadline);
    if (end != WaitEnd::kWoken) return end;
    read_socket = true;
  }
}

}  // namespace korrbuch::db::engine
