// The wake-up of a PostgreSQL session. The trigger of the additions DDL
// notifies the channel "korrbuch_<schema>" when a control record is opened;
// the session LISTENs on it (once per session: a new session after a
// reconnect listens anew) and waits on the connection's socket between
// polls, instead of sleeping.
#ifndef KORRBUCH_DB_ENGINE_POSTGRES_POSTGRES_WAKE_H_
#define KORRBUCH_DB_ENGINE_POSTGRES_POSTGRES_WAKE_H_

#include <string>
#include <string_view>

#include "db/session_stats.h"
#include "db/wait_end.h"

struct pg_conn;

namespace korrbuch::db::engine {

// The channel of a planning schema (its folded name).
std::string WakeChannel(std::string_view schema);

class PostgresWake {
 public:
  // Waits at most `max_millis` milliseconds on `conn` for a notification
  // of the schema's channel; listens first when the session does not yet.
  // Outside a transaction only (inside one nothing is delivered, and the
  // wait is a plain sleep). When the LISTEN fails, or the session fails
  // while waiting, the rest of the time is slept out: the next poll meets
  // the failure, as it would without the wake-up. The LISTEN counts in
  // *stats.
  WaitEnd Wait(pg_conn* conn, std::string_view schema, long max_millis, SessionStats* stats);

 private:
  bool Listen(pg_conn* conn, std::string_view schema, SessionStats* stats);

  std::string channel_;  // the channel listened on, once listening
};

}  // namespace korrbuch::db::engine

#endif  // KORRBUCH_DB_ENGINE_POSTGRES_POSTGRES_WAKE_H_
