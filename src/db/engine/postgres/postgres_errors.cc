/*
 * Turns PostgreSQL failures into the layer's statuses. A failed statement is judged by its
 * SQLSTATE, with the constraint name and the message consulted for the few states that need them.
 * A failed connect has only libpq's text, so the SQLSTATE is first searched for in it and sent
 * through the same mapping; the wording decides only when none is found. No state is kept between
 * calls, and the order of the tests matters, since the first that matches wins.
 */
#include "db/engine/postgres/postgres_errors.h"

#include <cctype>
#include <cstdint>
#include <string_view>

#include "db/status_codes.h"

namespace korrbuch::db::engine {
namespace {

bool Contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

bool IsSqlstateChar(char c) {
  // The cast keeps isdigit defined for bytes that are negative as a plain char.
  return std::isdigit(static_cast<unsigned char>(c)) != 0 || (c >= 'A' && c <= 'Z');
}

// The date status a message names ("... ORA-01847: ..."), or 0.
std::int32_t DateStatusInMessage(std::string_view message) {
  const std::size_t at = message.find("ORA-0");
  // Nine characters are needed from the match on: "ORA-" and five digits. A text cut short, such
  // as "ORA-018" at its end, gives 0 and is never read past.
  if (at == std::string_view::npos || at + 9 > message.size()) return 0;
  std::int32_t n = 0;
  // Starts at the zero that the search text already matched. "ORA-01847" reads 0, 1, 8, 4, 7,
  // making 1847, and the result is -1847.
  for (std::size_t i = at + 4; i < at + 9; ++i) {
    if (std::isdigit(static_cast<unsigned char>(message[i])) == 0) return 0;
    n = n * 10 + (message[i] - '0');
  }
  // The statuses are negative, so the bounds are negated for the comparison. A number outside the
  // date range gives 0, and the caller falls back to the table.
  if (n < -code::kDateYear || n > -code::kDateFormat) return 0;
  return -n;
}

}  // namespace

Status MapPostgresError(std::string_view sqlstate, bool connection_lost, std::string_view message,
                        std::string_view constraint) {
  // Tested first, since a lost session outweighs any SQLSTATE that came with it.
  if (connection_lost) return Status(code::kNotConnected);
  if (sqlstate == "23514") {  // check_violation
    // substr cuts at the end of a shorter name, so an empty constraint, the default, counts as an
    // ordinary check.
    return Status(constraint.substr(0, 4) == "len_" ? code::kValueTooLarge
                                                     : code::kCheckViolated);
  }
  // When the message names no date status, both states go on to their rows in the table and become
  // kDateFormat.
  if (sqlstate == "22007" || sqlstate == "22008") {
    if (const std::int32_t date = DateStatusInMessage(message); date != 0) return Status(date);
  }
  struct Entry {
    std::string_view sqlstate;
    std::int32_t status;
  };
  static constexpr Entry kTable[] = {
      {"23505", code::kUniqueViolated},    // unique_violation
      {"23502", code::kNullIntoNotNull},   // not_null_violation
      {"42703", code::kUnknownColumn},     // undefined_column
      {"42P01", code::kUnknownTable},      // undefined_table
      {"22001", code::kValueTooLarge},     // string_data_right_truncation
      {"22007", code::kDateFormat},        // invalid_datetime_format
      {"22008", code::kDateFormat},        // datetime_field_overflow
      {"22009", code::kDateFormat},        // invalid_time_zone_displacement_value
      {"55P03", code::kLockTimeout},       // lock_not_available (lock_timeout)
      {"40P01", code::kDeadlock},          // deadlock_detected
      {"40001", code::kSerialization},     // serialization_failure
      {"3F000", code::kSchemaInvalid},     // invalid_schema_name
      {"28P01", code::kLoginRefused},      // invalid_password
      {"28000", code::kLoginRefused},      // invalid_authorization_specification
      {"3D000", code::kDatabaseNotFound},  // invalid_catalog_name
      {"57P01", code::kNotConnected},      // admin_shutdown
      {"57P02", code::kNotConnected},      // crash_shutdown
      {"57P03", code::kNotConnected},      // cannot_connect_now
      {"25006", code::kReadOnlySession},   // read_only_sql_transaction
      {"42501", code::kNoPrivilege},       // insufficient_privilege
  };
  for (const Entry& e : kTable) {
    if (e.sqlstate == sqlstate) return Status(e.status);
  }
  // Comes after the exact rows and takes in the whole class, for example "08006". An empty
  // SQLSTATE passes this test too and ends as kServerOther.
  if (sqlstate.substr(0, 2) == "08") return Status(code::kNotConnected);  // connection_exception
  return Status(code::kServerOther);
}

std::string_view SqlstateInMessage(std::string_view message) {
  // Verbose messages read "<severity>:  <SQLSTATE>: <text>".
  std::size_t pos = 0;
  // Each round moves past the marker it found, so the search ends. In "FATAL:  28P01: ..." the
  // marker is at 5, the candidate starts at 8 and the closing colon is at 13.
  while ((pos = message.find(":  ", pos)) != std::string_view::npos) {
    pos += 3;
    if (pos + 6 <= message.size() && message[pos + 5] == ':') {
      std::string_view candidate = message.substr(pos, 5);
      bool all = true;
      for (char c : candidate) all = all && IsSqlstateChar(c);
      // The result is a view into the message and lives no longer than it does.
      if (all) return candidate;
    }
  }
  return {};
}

Status MapPostgresConnectError(std::string_view message) {
  std::string_view sqlstate = SqlstateInMessage(message);
  if (!sqlstate.empty()) {
    // Passes false for the lost connection, or a refusal such as 28P01 would come out as
    // kNotConnected.
    Status s = MapPostgresError(sqlstate, false);
    // A state without a row, such as 53300 (too many connections), still means that there is no
    // session.
    return s.code() == code::kServerOther ? Status(code::kNotConnected) : s;
  }
  // Failures libpq detects before the server answers.
  if (Contains(message, "could not translate host name") ||
      Contains(message, "No such file or directory") ||
      Contains(message, "could not parse network address") ||
      Contains(message, "definition of service") || Contains(message, "connection info string") ||
      Contains(message, "invalid connection option") || Contains(message, "URI") ||
      Contains(message, "percent-encoded") || Contains(message, "invalid port number") ||
      Contains(message, "invalid integer value"))
    return Status(code::kDatabaseNotFound);
  if (Contains(message, "password") || Contains(message, "authentication"))
    return Status(code::kLoginRefused);
  return Status(code::kNotConnected);
}

}  // namespace korrbuch::db::engine
