// The one place where PostgreSQL errors become layer statuses.
#ifndef KORRBUCH_DB_ENGINE_POSTGRES_POSTGRES_ERRORS_H_
#define KORRBUCH_DB_ENGINE_POSTGRES_POSTGRES_ERRORS_H_

#include <string_view>

#include "db/status.h"

namespace korrbuch::db::engine {

// Maps the SQLSTATE of a failed statement to the layer's status.
// `connection_lost` is true when the session is gone after the failure; the
// status is then -3114 whatever the SQLSTATE says. A SQLSTATE no row of the
// table names gives code::kServerOther (the caller keeps the SQLSTATE in its
// error text). Two SQLSTATEs need more: a failed check constraint is a
// length limit (-12899) when the constraint's name begins with "len_", any
// other check -2290; a date error whose primary message names a date status
// ("ORA-01843", as the adapter's TO_DATE raises it) is that status.
Status MapPostgresError(std::string_view sqlstate, bool connection_lost,
                        std::string_view message = {}, std::string_view constraint = {});

// Maps a failed connect. `message` is libpq's text for it, produced with
// verbose errors, so that a refusal by the server carries its SQLSTATE
// ("FATAL:  28P01: ..."); failures that libpq detects itself (no such host
// or socket, a malformed connection string, no password to send) carry
// none and are told apart by their text.
Status MapPostgresConnectError(std::string_view message);

// The SQLSTATE within a verbose libpq message, or "" when it holds none.
std::string_view SqlstateInMessage(std::string_view message);

}  // namespace korrbuch::db::engine

#endif  // KORRBUCH_DB_ENGINE_POSTGRES_POSTGRES_ERRORS_H_
