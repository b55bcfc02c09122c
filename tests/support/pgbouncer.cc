/*
 * Runs pgbouncer as a child process and steers it through its admin console. Start takes the
 * server's connection values apart, writes the user file and the configuration, forks, and polls
 * the console until it answers; Conninfo, SetPoolMode and DropClients then work with the port and
 * names that Start stored. The field pid_ holds the state: above zero there is a child that must
 * still be waited for, otherwise there is none. Errors travel as text, and an empty string means
 * success.
 */
#include "support/pgbouncer.h"

#include "support/free_port.h"

#include <fcntl.h>
#include <libpq-fe.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace korrbuch::testing {
namespace {

// The user it runs as when the tests run as root.
constexpr const char* kRunAs = "nobody";

// The value libpq reads for `keyword` in `conninfo` ("" when none).
std::string Keyword(const std::string& conninfo, const char* keyword) {
  // PQconninfoParse gives null for a string it can't parse; the loop then does not run and the
  // answer is "", the same as for a keyword without a value.
  char* err = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &err);
  PQfreemem(err);
  std::string value;
  for (PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o) {
    if (std::strcmp(o->keyword, keyword) == 0 && o->val != nullptr) value = o->val;
  }
  PQconninfoFree(options);
  return value;
}

// A value of pgbouncer's user file, in its double quotes.
std::string UserFileQuoted(const std::string& s) {
  // A quote inside the value is doubled: a"b is written as "a""b".
  std::string q = "\"";
  for (char c : s) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

struct ConnCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultClearer {
  void operator()(PGresult* r) const { PQclear(r); }
};

}  // namespace

// The process has to be gone before dir_ removes its files, and members are destroyed only after
// this body.
PgBouncer::~PgBouncer() { Stop(); }

std::string PgBouncer::Start(const std::string& server, const std::string& pool_mode,
                             int pool_size) {
  pool_size_ = pool_size;
  if (::access(kPgBouncerBinary, X_OK) != 0) {
    return std::string("pgbouncer is not installed (") + kPgBouncerBinary +
           "): the PostgreSQL tests need it; scripts/setup-deps installs it "
           "(apt-get install pgbouncer)";
  }
  if (!dir_.ok()) return "no temporary directory";
  host_ = Keyword(server, "host");
  server_port_ = Keyword(server, "port");
  dbname_ = Keyword(server, "dbname");
  user_ = Keyword(server, "user");
  password_ = Keyword(server, "password");
  if (host_.empty() || dbname_.empty() || user_.empty()) {
    return "KORRBUCH_TEST_PG must name host, dbname and user";
  }
  if (server_port_.empty()) server_port_ = "5432";

  WriteFile(dir_.File("users.txt"), UserFileQuoted(user_) + " " + UserFileQuoted(password_) + "\n");
  const bool root = ::geteuid() == 0;
  if (root) {
    // It reads its files again as that user at a RELOAD.
    const passwd* pw = ::getpwnam(kRunAs);
    if (pw == nullptr) return std::string("no user ") + kRunAs + " to run pgbouncer as";
    for (const std::string& path : {dir_.path(), dir_.File("users.txt")}) {
      if (::chown(path.c_str(), pw->pw_uid, pw->pw_gid) != 0) return "cannot chown " + path;
    }
  }

  std::string failure;
  for (int attempt = 0; attempt < 5; ++attempt) {
    port_ = FreePort();
    if (port_ == 0) return "no free port";
    failure = WriteConfig(pool_mode);
    if (!failure.empty()) return failure;
    const std::string ini = dir_.File("pgbouncer.ini");
    const std::string log = dir_.File("pgbouncer.log");
    // The strings and the argument array are built before the fork, so the child need not
    // allocate: another thread may have held the allocator's lock at that moment.
    std::vector<const char*> argv{kPgBouncerBinary};
    if (root) {
      argv.push_back("-u");
      argv.push_back(kRunAs);
    }
    argv.push_back(ini.c_str());
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) return "fork failed";
    if (pid_ == 0) {
      // O_APPEND keeps the output of earlier attempts, so Log() shows those too.
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
      const int null = ::open("/dev/null", O_RDONLY);
      // _exit skips the exit handlers and stdio buffers inherited from the test process.
      if (fd < 0 || null < 0) ::_exit(126);
      ::dup2(null, 0);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      ::execv(argv[0], const_cast<char* const*>(argv.data()));
      ::_exit(127);
    }
    // Ready once its console answers; a process that ended (its port taken
    // meanwhile, say) is started again on another port.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool ended = false;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // WNOHANG gives 0 while the child runs. Once it is reaped, pid_ is cleared so that Stop
      // can't signal a number the system has given to another process.
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        ended = true;
        break;
      }
      if (Console("SHOW VERSION").empty()) return "";
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    failure = (ended ? "pgbouncer ended at its start" : "pgbouncer takes no connections") +
              std::string(":\n") + Log();
    // Only a process that ended gets another attempt. One still running after its 60 seconds is
    // stopped and its failure returned at once.
    if (!ended) {
      Stop();
      return failure;
    }
  }
  return failure;
}

std::string PgBouncer::WriteConfig(const std::string& pool_mode) const {
  if (pool_mode != "session" && pool_mode != "transaction") return "unknown pool mode " + pool_mode;
  // Needs port_, pool_size_ and the names from Start. The admin_users entry is what lets Console
  // run RELOAD and KILL as the test's own user.
  WriteFile(dir_.File("pgbouncer.ini"),
            "[databases]\n" + dbname_ + " = host=" + host_ + " port=" + server_port_ +
                " dbname=" + dbname_ +
                "\n[pgbouncer]\n"
                "listen_addr = 127.0.0.1\n"
                "listen_port = " + std::to_string(port_) + "\n"
                "unix_socket_dir =\n"
                "auth_type = plain\n"
                "auth_file = " + dir_.File("users.txt") + "\n"
                "admin_users = " + user_ + "\n"
                "pool_mode = " + pool_mode + "\n" +
                (pool_size_ > 0 ? "default_pool_size = " + std::to_string(pool_size_) + "\n"
                                : std::string()));
  return "";
}

std::string PgBouncer::Conninfo() const {
  return "host=127.0.0.1 port=" + std::to_string(port_) + " dbname=" + dbname_ + " user=" + user_ +
         " password=" + password_;
}

std::string PgBouncer::Console(const std::string& command) const {
  // The database name pgbouncer reaches the admin console. The timeout bounds a single try, so the
  // loop in Start gets back to its own deadline.
  const std::string conninfo = "host=127.0.0.1 port=" + std::to_string(port_) +
                               " dbname=pgbouncer connect_timeout=5 user=" + user_ +
                               " password=" + password_;
  std::unique_ptr<PGconn, ConnCloser> conn(PQconnectdb(conninfo.c_str()));
  if (PQstatus(conn.get()) != CONNECTION_OK) return PQerrorMessage(conn.get());
  std::unique_ptr<PGresult, ResultClearer> r(PQexec(conn.get(), command.c_str()));
  const ExecStatusType st = PQresultStatus(r.get());
  // SHOW returns rows, RELOAD a plain completion, so both states count as success. A null result
  // from PQexec reads as PGRES_FATAL_ERROR and takes this path.
  if (st != PGRES_TUPLES_OK && st != PGRES_COMMAND_OK) {
    return command + ": " + PQresultErrorMessage(r.get());
  }
  return "";
}

std::string PgBouncer::SetPoolMode(const std::string& pool_mode) {
  if (pid_ <= 0) return "pgbouncer is not running";
  const std::string failure = WriteConfig(pool_mode);
  return failure.empty() ? Console("RELOAD") : failure;
}

std::string PgBouncer::DropClients() {
  if (pid_ <= 0) return "pgbouncer is not running";
  const std::string failure = Console("KILL " + dbname_);
  return failure.empty() ? Console("RESUME " + dbname_) : failure;
}

std::string PgBouncer::Log() const { return ReadFile(dir_.File("pgbouncer.log")); }

void PgBouncer::Stop() {
  // A second call does nothing, as when the destructor follows a Stop made by Start.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);  // its immediate shutdown
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
}

}  // namespace korrbuch::testing
