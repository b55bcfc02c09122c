// The session: the connect (credentials as separate parameters, verbose
// errors from the start, the timeouts that notice an unreachable server),
// and what a failure message may show of it.
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/postgres/postgres_errors.h"
#include "db/engine/postgres/postgres_internal.h"
#include "db/status_codes.h"
#include "util/net8_text.h"

namespace korrbuch::db::engine::pg {

void Scrub(std::string* text, std::string_view secret) {
  if (secret.empty()) return;
  std::size_t pos = 0;
  while ((pos = text->find(secret, pos)) != std::string::npos) {
    text->replace(pos, secret.size(), "***");
    pos += 3;
  }
}
namespace {

int ConnectTimeoutSeconds(PGconn* conn) {
  int seconds = 0;
  PQconninfoOption* options = PQconninfo(conn);
  if (options == nullptr) return 0;
  for (PQconninfoOption* o = options; o->keyword != nullptr; ++o) {
    if (std::strcmp(o->keyword, "connect_timeout") == 0 && o->val != nullptr) {
      seconds = std::atoi(o->val);
    }
  }
  PQconninfoFree(options);
  if (seconds > 0 && seconds < 2) seconds = 2;  // as libpq itself treats it
  return seconds;
}

// The password that the net service name itself carries, if any: as
// libpq reads it and, for a URI, as written (libpq's error about a URI it
// cannot parse may quote it).
std::vector<std::string> PasswordsInConninfo(const std::string& conninfo) {
  std::vector<std::string> passwords;
  const std::size_t scheme = conninfo.find("://");
  if (scheme != std::string::npos) {
    const std::size_t at = conninfo.find('@', scheme + 3);
    const std::size_t colon = conninfo.find(':', scheme + 3);
    if (at != std::string::npos && colon < at) {
      passwords.push_back(conninfo.substr(colon + 1, at - colon - 1));
    }
  }
  char* parse_error = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &parse_error);
  PQfreemem(parse_error);
  for (PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o) {
    if (std::strcmp(o->keyword, "password") == 0 && o->val != nullptr) passwords.push_back(o->val);
  }
  PQconninfoFree(options);
  return passwords;
}

}  // namespace

Status Connect(std::string_view conninfo, std::string_view login, std::string_view password,
               ConnHandle* out, std::string* error, const ServerPin* pin) {
  const std::string dbname(conninfo);
  const std::string user(login);
  const std::string pass(password);
  // Defaults before the net service name, which may override them (as may
  // PGCONNECT_TIMEOUT the connect timeout); the credentials after it, so
  // that they are always the ones given.
  std::vector<const char*> keys{"tcp_user_timeout"};
  std::vector<const char*> values{"30000"};
  if (std::getenv("PGCONNECT_TIMEOUT") == nullptr) {
    keys.push_back("connect_timeout");
    values.push_back("10");
  }
  keys.push_back("dbname");
  values.push_back(dbname.c_str());
  if (pin != nullptr) {
    for (const auto& [key, value] : {std::pair{"host", &pin->host},
                                     std::pair{"hostaddr", &pin->hostaddr},
                                     std::pair{"port", &pin->port}}) {
      if (value->empty()) continue;
      keys.push_back(key);
      values.push_back(value->c_str());
    }
  }
  if (!user.empty()) {
    keys.push_back("user");
    values.push_back(user.c_str());
  }
  if (!pass.empty()) {
    keys.push_back("password");
    values.push_back(pass.c_str());
  }
  keys.push_back("fallback_application_name");
  values.push_back("korrbuch");
  // The layer's texts are UTF-8 whatever the server's encoding; placed after
  // the net service name, this overrides a client_encoding given there.
  keys.push_back("client_encoding");
  values.push_back("UTF8");
  keys.push_back(nullptr);
  values.push_back(nullptr);
  ConnHandle conn(PQconnectStartParams(keys.data(), values.data(), 1));
  if (conn == nullptr) {
    *error = "cannot connect: out of memory";
    return Status(code::kNotConnected);
  }
  PQsetErrorVerbosity(conn.get(), PQERRORS_VERBOSE);
  bool timed_out = false;
  if (PQstatus(conn.get()) != CONNECTION_BAD) {
    const int timeout_s = ConnectTimeoutSeconds(conn.get());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    PostgresPollingStatusType st = PGRES_POLLING_WRITING;
    while (st != PGRES_POLLING_OK && st != PGRES_POLLING_FAILED) {
      const int fd = PQsocket(conn.get());
      if (fd < 0) break;
      pollfd pfd{};
      pfd.fd = fd;
      pfd.events = st == PGRES_POLLING_READING ? POLLIN : POLLOUT;
      int wait_ms = -1;
      if (timeout_s > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
      }
      const int rc = ::poll(&pfd, 1, wait_ms);
      if (rc < 0 && errno == EINTR) continue;
      if (rc == 0) {
        timed_out = true;
        break;
      }
      st = PQconnectPoll(conn.get());
    }
  }
  if (timed_out || PQstatus(conn.get()) != CONNECTION_OK) {
    const std::string raw = timed_out ? "timeout expired" : PQerrorMessage(conn.get());
    const Status s = timed_out ? Status(code::kNotConnected) : MapPostgresConnectError(raw);
    std::string message = Tidy(raw);
    const std::size_t location = message.find(" LOCATION: ");
    if (location != std::string::npos) message.erase(location);
    Scrub(&message, pass);
    for (const std::string& p : PasswordsInConninfo(dbname)) Scrub(&message, p);
    // Also the passwords as korrbuch reads them, which a string that libpq
    // could not parse leaves to find; and any "password=" the message
    // quotes.
    for (const std::string& p : util::Net8Passwords(dbname)) Scrub(&message, p);
    *error = "cannot connect to PostgreSQL: " + util::MaskedNet8(message);
    return s;
  }
  PQsetErrorVerbosity(conn.get(), PQERRORS_DEFAULT);
  // Notices (such as the tables a cascading drop takes along) are not
  // errors; nothing of them goes to standard error.
  PQsetNoticeProcessor(conn.get(), [](void*, const char*) {}, nullptr);
  if (PQenterPipelineMode(conn.get()) == 0) {
    *error = "cannot connect to PostgreSQL: " + Tidy(PQerrorMessage(conn.get()));
    return Status(code::kNotConnected);
  }
  *out = std::move(conn);
  return Status::Ok();
}

std::int64_t BackendPidWithin(PGconn* conn, int timeout_ms) {
  if (PQpipelineStatus(conn) != PQ_PIPELINE_OFF && PQexitPipelineMode(conn) == 0) return 0;
  if (PQsendQuery(conn, "select pg_backend_pid()") == 0) return 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  std::int64_t pid = 0;
  for (;;) {
    while (PQisBusy(conn) != 0) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return 0;
      pollfd pfd{};
      pfd.fd = PQsocket(conn);
      pfd.events = POLLIN;
      if (pfd.fd < 0) return 0;
      const int rc = ::poll(&pfd, 1, static_cast<int>(left.count()));
      if (rc < 0 && errno != EINTR) return 0;
      if (rc > 0 && PQconsumeInput(conn) == 0) return 0;
    }
    ResultHandle r(PQgetResult(conn));
    if (r == nullptr) return pid;
    if (PQresultStatus(r.get()) == PGRES_TUPLES_OK && PQntuples(r.get()) == 1) {
      pid = std::strtoll(PQgetvalue(r.get(), 0, 0), nullptr, 10);
    }
  }
}

}  // namespace korrbuch::db::engine::pg
