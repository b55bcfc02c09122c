// The SQLite adapter's session: opening a database file, the schema switch,
// transactions and savepoints, a lost session and the instance lock
// (sqlite_engine.h).
#include "db/engine/sqlite/sqlite_engine.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

#include "db/engine/engine.h"
#include "db/engine/sqlite/sqlite_errors.h"
#include "db/engine/sqlite/sqlite_functions.h"
#include "db/status_codes.h"
#include "util/net8_text.h"

namespace korrbuch::db::engine {
namespace sqlite {

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// A write lock on the whole file.
struct flock WholeFileWriteLock() {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  return fl;
}

}  // namespace

// Opens `file` as the main database, with the shared file attached.
Status SqliteEngine::OpenMain(const std::string& file, int flags) {
  recent_.Clear();
  statements_.clear();
  db_.reset();
  file_ = file;
  sqlite3* raw = nullptr;
  // SQLite's default VFS: how and when the files are written is SQLite's own.
  int rc = sqlite3_open_v2(file.c_str(), &raw, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  DbHandle db(raw);
  if (rc != SQLITE_OK) {
    error_ = std::string("cannot open ") + file + ": " + (raw ? sqlite3_errmsg(raw) : "out of memory");
    return MapSqliteError(rc, error_);
  }
  sqlite3_extended_result_codes(db.get(), 1);
  sqlite3_busy_timeout(db.get(), options_.lock_timeout_ms);
  rc = RegisterSqliteFunctions(db.get());
  if (rc != SQLITE_OK) return Fail(db.get(), rc);
  db_ = std::move(db);
  std::string shared = directory_ + "/" + kSharedFile;
  if (file != shared && IsFile(shared)) {
    Status s = Exec("ATTACH DATABASE " + Quote(shared) + " AS RZBSHARE");
    if (!s.ok()) return s;
  }
  Status s = Exec("PRAGMA journal_mode=WAL");
  if (s.ok()) s = Exec("PRAGMA synchronous=NORMAL");
  return s;
}

Status SqliteEngine::SwitchSchema(std::string_view schema) {
  std::string file = directory_ + "/" + std::string(schema) + ".db";
  if (!IsFile(file)) {
    error_ = "schema " + std::string(schema) + " does not exist in " +
             util::MaskedNet8(directory_);
    return Status(code::kSchemaInvalid);
  }
  Status s = OpenMain(file, SQLITE_OPEN_READWRITE);
  if (!s.ok()) {
    error_ = "schema " + std::string(schema) + ": " + error_;
    return Status(code::kSchemaInvalid);
  }
  schema_ = std::string(schema);
  return s;
}

Status SqliteEngine::Begin() {
  if (lost_) return NotConnected();
  Status present = CheckPresent();
  if (!present.ok()) return present;
  return Exec("BEGIN IMMEDIATE");
}

Status SqliteEngine::Commit() {
  if (db_ != nullptr && !lost_ && sqlite3_get_autocommit(db_.get()) == 0 && DatabaseGone()) {
    // Nothing is committed into a file that is no longer the schema's: the
    // transaction is undone, to run again once the database is back.
    Exec("ROLLBACK").Ignore();
    return Lose("database file " + file_ + " is gone (moved or deleted); rolled back");
  }
  Status s = Exec("COMMIT");
  if (!s.ok() && sqlite3_get_autocommit(db_.get()) == 0) Exec("ROLLBACK").Ignore();
  return s;
}

Status SqliteEngine::Rollback() {
  if (db_ != nullptr && sqlite3_get_autocommit(db_.get()) != 0) return Status::Ok();
  return Exec("ROLLBACK");
}

Status SqliteEngine::Savepoint(std::string_view name) {
  return Exec("SAVEPOINT " + std::string(name));
}

Status SqliteEngine::Release(std::string_view name) {
  return Exec("RELEASE SAVEPOINT " + std::string(name));
}

Status SqliteEngine::RollbackTo(std::string_view name) {
  return Exec("ROLLBACK TO SAVEPOINT " + std::string(name));
}

bool SqliteEngine::FailureUndone() const {
  return db_ != nullptr && sqlite3_get_autocommit(db_.get()) == 0;
}

Status SqliteEngine::LockInstance() {
  if (lost_) return NotConnected();
  if (lock_.valid()) return Status::Ok();
  if (schema_.empty()) {
    error_ = "no schema to lock";
    return Status(code::kSchemaInvalid);
  }
  const std::string path = LockPath();
  FileDescriptor fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd.valid()) {
    error_ = "cannot open " + path + ": " + std::strerror(errno);
    return Status(code::kSqliteOther - SQLITE_CANTOPEN);
  }
  struct flock fl = WholeFileWriteLock();
  if (::fcntl(fd.get(), F_OFD_SETLK, &fl) != 0) {
    if (errno == EAGAIN || errno == EACCES) {
      error_ = "another session holds the instance lock " + path;
      return Status(code::kInstanceLocked);
    }
    error_ = "cannot lock " + path + ": " + std::strerror(errno);
    return Status(code::kSqliteOther - SQLITE_IOERR_LOCK);
  }
  lock_ = std::move(fd);
  return Status::Ok();
}

Status SqliteEngine::InstanceLockHeld(bool* held) {
  if (lost_) return NotConnected();
  if (lock_.valid()) {
    *held = true;
    return Status::Ok();
  }
  if (schema_.empty()) {
    error_ = "no schema to look at";
    return Status(code::kSchemaInvalid);
  }
  const std::string path = LockPath();
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd.valid()) {
    if (errno == ENOENT) {  // never locked since the schema was created
      *held = false;
      return Status::Ok();
    }
    error_ = "cannot open " + path + ": " + std::strerror(errno);
    return Status(code::kSqliteOther - SQLITE_CANTOPEN);
  }
  struct flock fl = WholeFileWriteLock();
  if (::fcntl(fd.get(), F_OFD_GETLK, &fl) != 0) {
    error_ = "cannot look at the lock " + path + ": " + std::strerror(errno);
    return Status(code::kSqliteOther - SQLITE_IOERR_LOCK);
  }
  *held = fl.l_type != F_UNLCK;
  return Status::Ok();
}

Status SqliteEngine::Place(SessionPlace* place) {
  if (lost_) return NotConnected();
  *place = SessionPlace{};
  place->engine = "SQLite";
  place->host = util::MaskedNet8(directory_);  // as shown, never with a password
  return Status::Ok();
}

std::string SqliteEngine::Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += '\'';
    q += c;
  }
  return q + "'";
}

Status SqliteEngine::Fail(sqlite3* db, int rc) {
  error_ = sqlite3_errmsg(db);
  int ext = sqlite3_extended_errcode(db);
  if (ext == 0) ext = rc;
  const Status s = MapSqliteError(ext, error_);
  if (DatabaseGone()) {
    return Lose("database file " + file_ + " is gone (moved or deleted): " + error_);
  }
  if (IsSqliteConnectionLoss(ext)) Lose(error_).Ignore();
  // Which file the user may not write.
  if (s.code() == code::kNoPrivilege && !file_.empty()) error_ += " (" + file_ + ")";
  return s;
}

// True when the main database file is no longer the file at its path (it
// was moved, renamed or deleted, or its directory was).
bool SqliteEngine::DatabaseGone() const {
  if (db_ == nullptr) return false;
  int moved = 0;
  return sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
         moved != 0;
}

Status SqliteEngine::CheckPresent() {
  if (!DatabaseGone()) return Status::Ok();
  return Lose("database file " + file_ + " is gone (moved or deleted)");
}

// Marks the session lost, for the reason given.
Status SqliteEngine::Lose(const std::string& reason) {
  lost_ = true;
  lost_reason_ = reason;
  error_ = reason;
  return Status(code::kNotConnected);
}

Status SqliteEngine::NotConnected() {
  error_ = "not connected: the session was lost: " + lost_reason_;
  return Status(code::kNotConnected);
}

// The library's process-wide settings, made once before it is first used:
// no memory statistics, which would take a global mutex for every
// allocation the engine makes (the service never reads them). Too late
// (the library in use already), the setting is refused and nothing changes.
void ConfigureLibraryOnce() {
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
}

}  // namespace sqlite

std::string_view SqliteDirectory(std::string_view net8) {
  if (net8.rfind("sqlite:", 0) == 0) net8.remove_prefix(7);
  return net8;
}

Status OpenSqlite(std::string_view directory, const Options& options,
                  std::unique_ptr<Engine>* engine) {
  sqlite::ConfigureLibraryOnce();
  engine->reset();
  std::string dir(directory);
  if (dir.empty() || !sqlite::IsDirectory(dir)) return Status(code::kDatabaseNotFound);
  auto e = std::make_unique<sqlite::SqliteEngine>(dir, options);
  // Until the schema switch the session runs on an empty in-memory database
  // (with the shared schema attached).
  Status s = e->OpenMain(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY);
  if (!s.ok()) return s;
  *engine = std::move(e);
  return Status::Ok();
}

}  // namespace korrbuch::db::engine
