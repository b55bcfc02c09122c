// The SQLite adapter: a net service name names a directory holding
// RZBSHARE.db (the shared schema) and one <SCHEMA>.db per planning schema.
//
// A lost session. A database file that is moved, renamed or deleted while
// open goes on working through its open handle, and no statement notices;
// so the adapter looks before each transaction, each statement outside one,
// each commit (and after any failure) whether the schema's file is still
// the one at its path. When it is not, or an I/O error struck, the session is lost:
// every call fails with -3114 until the layer opens a new engine.
//
// The wake-up. A planners' tool on the same machine that opens a batch
// writes the schema's write-ahead log (or, at a checkpoint, its database
// file); an inotify watch on the directory, filtered to "<SCHEMA>.db" and
// "<SCHEMA>.db-wal", ends the wait between polls. A change of the files is
// taken as a wake-up once the database shows a commit of another session
// (PRAGMA data_version): the service's own writes and checkpoints, and a
// commit whose log is written but not yet published, wake nobody. The watch
// is set up by the first wait, so only the service's session has one.
//
// The instance lock of a schema is an open-file-description lock on
// "<SCHEMA>.lock" beside the database file. The operating system releases
// it when the file is closed or the process ends, however it ends; the file
// itself means nothing and stays.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "db/engine/engine.h"
#include "db/engine/oracle_text.h"
#include "db/engine/schema_texts.h"
#include "db/engine/sqlite/sqlite_errors.h"
#include "db/engine/sqlite/sqlite_functions.h"
#include "db/engine/text_slot.h"
#include "db/engine/wait.h"
#include "db/status_codes.h"
#include "util/identifier.h"
#include "util/net8_text.h"

namespace korrbuch::db::engine {
namespace {

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;
using StmtHandle = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

constexpr const char* kSharedFile = "RZBSHARE.db";

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An open file descriptor, closed when it goes out of scope.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  bool valid() const { return fd_ >= 0; }
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

// A write lock on the whole file.
struct flock WholeFileWriteLock() {
  struct flock fl {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = 0;
  fl.l_len = 0;
  return fl;
}

// Resets a statement when it goes out of scope, so that no read stays open.
// The values bound stay until the next run binds every one of them anew
// (a run binds as many values as the statement takes, or none runs).
class ResetGuard {
 public:
  explicit ResetGuard(sqlite3_stmt* s) : s_(s) {}
  ~ResetGuard() { sqlite3_reset(s_); }
  ResetGuard(const ResetGuard&) = delete;
  ResetGuard& operator=(const ResetGuard&) = delete;

 private:
  sqlite3_stmt* s_;
};

// Reads column i of the current row into v, reusing what v holds (its
// text's buffer), so that a row buffer read again allocates nothing.
void ReadColumn(sqlite3_stmt* s, int i, Value* v) {
  switch (sqlite3_column_type(s, i)) {
    case SQLITE_INTEGER:
      v->type = Value::Type::kInt;
      v->i = sqlite3_column_int64(s, i);
      v->s.clear();
      return;
    case SQLITE_FLOAT:
      v->type = Value::Type::kReal;
      v->d = sqlite3_column_double(s, i);
      v->s.clear();
      return;
    case SQLITE_NULL:
      v->type = Value::Type::kNull;
      v->s.clear();
      return;
    case SQLITE_BLOB: {
      // Bytes a writer stored as such (a byte string): read as they stand,
      // and told apart from a text, so that they can be bound again as
      // bytes (Param::Exact).
      const void* b = sqlite3_column_blob(s, i);
      const int n = sqlite3_column_bytes(s, i);
      v->type = Value::Type::kBlob;
      if (b == nullptr) {
        v->s.clear();
      } else {
        v->s.assign(static_cast<const char*>(b), static_cast<std::size_t>(n));
      }
      return;
    }
    default: {
      const unsigned char* t = sqlite3_column_text(s, i);
      const int n = sqlite3_column_bytes(s, i);
      v->type = Value::Type::kText;
      if (t == nullptr) {
        v->s.clear();
      } else {
        v->s.assign(reinterpret_cast<const char*>(t), static_cast<std::size_t>(n));
      }
      return;
    }
  }
}

// The prepared statements of the texts run most recently, by the address
// and length of the caller's text: the layer's texts are named constants,
// so the same text comes again at the same address. A hit is confirmed by
// comparing the text itself (a text built anew may land where another one
// was), which costs less than looking the text up among all of them.
class RecentStatements {
 public:
  sqlite3_stmt* Find(std::string_view text) const {
    const Entry& e = entries_[Slot(text)];
    if (e.data != text.data() || e.text == nullptr || e.text->size() != text.size() ||
        std::memcmp(e.text->data(), text.data(), text.size()) != 0) {
      return nullptr;
    }
    return e.stmt;
  }
  // `kept` is the text as the statement cache keeps it (it outlives the
  // entry: both are cleared together).
  void Remember(std::string_view text, const std::string* kept, sqlite3_stmt* stmt) {
    entries_[Slot(text)] = Entry{text.data(), kept, stmt};
  }
  void Clear() { entries_.fill(Entry{}); }

 private:
  struct Entry {
    const char* data = nullptr;
    const std::string* text = nullptr;
    sqlite3_stmt* stmt = nullptr;
  };
  static constexpr std::size_t kSlots = 512;
  static std::size_t Slot(std::string_view text) { return TextSlot(text, 12, kSlots); }
  std::array<Entry, kSlots> entries_{};
};

class SqliteEngine final : public Engine {
 public:
  SqliteEngine(std::string directory, const Options& options)
      : directory_(std::move(directory)), options_(options) {}
  ~SqliteEngine() override {
    recent_.Clear();
    statements_.clear();  // finalize before the handle closes
    db_.reset();
  }

  // Opens `file` as the main database, with the shared file attached.
  Status OpenMain(const std::string& file, int flags) {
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

  Status SwitchSchema(std::string_view schema) override {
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

  void PrepareAhead(std::span<const AheadStatement> statements) override {
    if (db_ == nullptr || lost_) return;
    const std::string error = error_;
    for (const AheadStatement& a : statements) {
      sqlite3_stmt* s = nullptr;
      Prepare(a.text, &s).Ignore();  // not now: at its first run
    }
    error_ = error;
  }

  Status Run(std::string_view text, std::span<const Param> params, std::size_t max_rows,
             Rows* rows, std::int64_t* changed) override {
    if (db_ == nullptr) {
      if (rows != nullptr) rows->clear();
      error_ = "not connected";
      return Status(code::kNotConnected);
    }
    if (lost_) {
      if (rows != nullptr) rows->clear();
      return NotConnected();
    }
    if (sqlite3_get_autocommit(db_.get()) != 0) {
      Status present = CheckPresent();
      if (!present.ok()) {
        if (rows != nullptr) rows->clear();
        return present;
      }
    }
    sqlite3_stmt* s = recent_.Find(text);
    if (s == nullptr) {
      Status st = Prepare(text, &s);
      if (!st.ok()) {
        if (rows != nullptr) rows->clear();
        return st;
      }
    }
    if (static_cast<int>(params.size()) != sqlite3_bind_parameter_count(s)) {
      if (rows != nullptr) rows->clear();
      error_ = "statement takes " + std::to_string(sqlite3_bind_parameter_count(s)) +
               " values, " + std::to_string(params.size()) + " bound";
      return Status(code::kBadStatement);
    }
    ResetGuard guard(s);
    int i = 1;
    for (const Param& p : params) {
      int rc = SQLITE_OK;
      switch (p.kind()) {
        case Param::Kind::kInt: rc = sqlite3_bind_int(s, i, p.int_value()); break;
        case Param::Kind::kReal: rc = sqlite3_bind_double(s, i, p.real_value()); break;
        case Param::Kind::kText:
          if (p.is_null()) {
            rc = sqlite3_bind_null(s, i);
            break;
          }
          if (p.blob()) {
            // No bytes at all are still a BLOB (a null pointer would bind NULL).
            rc = p.text().empty() ? sqlite3_bind_zeroblob(s, i, 0)
                                  : sqlite3_bind_blob(s, i, p.text().data(),
                                                      static_cast<int>(p.text().size()),
                                                      SQLITE_STATIC);
            break;
          }
          rc = sqlite3_bind_text(s, i, p.text().empty() ? "" : p.text().data(),
                                 static_cast<int>(p.text().size()), SQLITE_STATIC);
          break;
      }
      if (rc != SQLITE_OK) {
        if (rows != nullptr) rows->clear();
        return Fail(db_.get(), rc);
      }
      ++i;
    }
    // The rows go into what *rows holds already, row by row and value by
    // value, so that a buffer the caller reads into again and again
    // allocates nothing once it has held rows of this size.
    const int columns = sqlite3_column_count(s);
    std::size_t filled = 0;
    std::int64_t delivered = 0;
    for (;;) {
      int rc = sqlite3_step(s);
      if (rc == SQLITE_ROW) {
        ++delivered;
        if (rows == nullptr) continue;
        if (filled >= max_rows) break;
        if (filled == rows->size()) rows->emplace_back();
        Row& row = (*rows)[filled++];
        row.resize(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) ReadColumn(s, c, &row[static_cast<std::size_t>(c)]);
        continue;
      }
      if (rc == SQLITE_DONE) break;
      if (rows != nullptr) rows->clear();
      Ran(s, params, false, 0);
      return Fail(db_.get(), rc);
    }
    if (rows != nullptr) rows->resize(filled);
    Ran(s, params, true, columns > 0 ? delivered : sqlite3_changes64(db_.get()));
    if (changed != nullptr) *changed = sqlite3_changes64(db_.get());
    return Status::Ok();
  }

  Status Begin() override {
    if (lost_) return NotConnected();
    Status present = CheckPresent();
    if (!present.ok()) return present;
    return Exec("BEGIN IMMEDIATE");
  }
  Status Commit() override {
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
  Status Rollback() override {
    if (db_ != nullptr && sqlite3_get_autocommit(db_.get()) != 0) return Status::Ok();
    return Exec("ROLLBACK");
  }
  Status Savepoint(std::string_view name) override {
    return Exec("SAVEPOINT " + std::string(name));
  }
  Status Release(std::string_view name) override {
    return Exec("RELEASE SAVEPOINT " + std::string(name));
  }
  Status RollbackTo(std::string_view name) override {
    return Exec("ROLLBACK TO SAVEPOINT " + std::string(name));
  }

  // SQLite undoes a failed statement by itself; only a failure that ended
  // the whole transaction (an I/O error, a full disk) leaves more behind.
  void SetStatementProtection(bool) override {}
  bool FailureUndone() const override {
    return db_ != nullptr && sqlite3_get_autocommit(db_.get()) == 0;
  }

  Status HasObject(SchemaObject kind, std::string_view table, std::string_view name,
                   bool* exists) override {
    *exists = false;
    if (db_ == nullptr) {
      error_ = "not connected";
      return Status(code::kNotConnected);
    }
    // The database the table lives in: the schema file ("main") or the
    // attached shared file.
    std::string schema = "main";
    constexpr std::string_view kShared = "RZBSHARE.";
    if (table.size() > kShared.size() && EqualsIgnoreCase(table.substr(0, kShared.size()), kShared)) {
      table.remove_prefix(kShared.size());
      std::int64_t attached = 0;
      Status s = Count("select count(*) from pragma_database_list where name=?1 collate nocase",
                       {"RZBSHARE"}, &attached);
      if (!s.ok() || attached == 0) return s;
      schema = "RZBSHARE";
    }
    const std::string t(table);
    const std::string n(name);
    std::int64_t count = 0;
    Status s;
    switch (kind) {
      case SchemaObject::kTable:
        s = Count("select count(*) from \"" + schema +
                      "\".sqlite_master where type='table' and name=?1 collate nocase",
                  {t}, &count);
        break;
      case SchemaObject::kColumn:
        s = Count("select count(*) from pragma_table_info(?1, ?2) where name=?3 collate nocase",
                  {t, schema, n}, &count);
        break;
      case SchemaObject::kIndex:
        s = Count("select count(*) from \"" + schema +
                      "\".sqlite_master where type='index' and name=?1 collate nocase and "
                      "tbl_name=?2 collate nocase",
                  {n, t}, &count);
        break;
      case SchemaObject::kPrimaryKey:
        s = Count("select count(*) from pragma_table_info(?1, ?2) where pk>0", {t, schema}, &count);
        break;
    }
    *exists = s.ok() && count > 0;
    return s;
  }

  const std::string& last_error() const override { return error_; }

  bool lost() const override { return lost_; }

  Status LockInstance() override {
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

  Status InstanceLockHeld(bool* held) override {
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

  // SQLite has no functions or operators in a database file; its triggers
  // are all someone else's (korrbuch creates none on SQLite).
  Status ForeignCode(std::vector<std::string>* found) override {
    found->clear();
    if (lost_) return NotConnected();
    if (db_ == nullptr || schema_.empty()) return Status::Ok();
    static const std::string kSql =
        "select 'trigger ' || name || ' on ' || tbl_name from main.sqlite_master "
        "where type='trigger' order by 1";
    sqlite3_stmt* s = nullptr;
    Status st = PrepareRaw(kSql, kSql, &s);
    if (!st.ok()) return st;
    ResetGuard guard(s);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
      found->emplace_back(text == nullptr ? "" : text);
    }
    Ran(s, {}, rc == SQLITE_DONE, static_cast<std::int64_t>(found->size()));
    if (rc != SQLITE_DONE) return Fail(db_.get(), rc);
    return Status::Ok();
  }

  Status Place(SessionPlace* place) override {
    if (lost_) return NotConnected();
    *place = SessionPlace{};
    place->engine = "SQLite";
    place->host = util::MaskedNet8(directory_);  // as shown, never with a password
    return Status::Ok();
  }

  WaitEnd WaitForWork(long max_millis) override {
    if (db_ == nullptr || lost_ || schema_.empty()) return SleepFor(max_millis);
    if (!watch_tried_) StartWatch();
    std::int64_t version = 0;
    if (!watch_.valid() || (seen_version_ < 0 && !ReadDataVersion(&version))) {
      return SleepFor(max_millis);
    }
    const WaitDeadline deadline(max_millis);
    for (;;) {
      WaitEnd end = WaitReadable(watch_.get(), deadline);
      if (end != WaitEnd::kWoken) return end;
      if (!DrainWatch()) continue;
      end = CommitShows(deadline);
      if (end != WaitEnd::kTimedOut) return end;
    }
  }

  // Runs a statement of the adapter's own (no translation, no rows).
  Status Exec(const std::string& sql) {
    if (db_ == nullptr) {
      error_ = "not connected";
      return Status(code::kNotConnected);
    }
    if (lost_) return NotConnected();
    sqlite3_stmt* s = nullptr;
    Status st = PrepareRaw(sql, sql, &s);
    if (!st.ok()) return st;
    ResetGuard guard(s);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    }
    Ran(s, {}, rc == SQLITE_DONE, 0);
    if (rc != SQLITE_DONE) return Fail(db_.get(), rc);
    return Status::Ok();
  }

 private:
  // Counts a statement that ran and shows it to the observer, if any.
  void Ran(sqlite3_stmt* s, std::span<const Param> params, bool ok, std::int64_t rows) {
    ++stats_.executed;
    if (observer_ != nullptr) observer_->Ran(sqlite3_sql(s), params, ok, ok ? rows : 0);
  }

  // A count of the adapter's own (no translation), with text parameters.
  Status Count(const std::string& sql, std::initializer_list<std::string> params,
               std::int64_t* count) {
    *count = 0;
    sqlite3_stmt* s = nullptr;
    Status st = PrepareRaw(sql, sql, &s);
    if (!st.ok()) return st;
    ResetGuard guard(s);
    int i = 1;
    for (const std::string& p : params) {
      int rc = sqlite3_bind_text(s, i++, p.data(), static_cast<int>(p.size()), SQLITE_TRANSIENT);
      if (rc != SQLITE_OK) return Fail(db_.get(), rc);
    }
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) {
      *count = sqlite3_column_int64(s, 0);
      rc = sqlite3_step(s);
    }
    if (observer_ != nullptr) {
      std::vector<Param> values(params.begin(), params.end());
      Ran(s, values, rc == SQLITE_DONE, rc == SQLITE_DONE ? 1 : 0);
    } else {
      ++stats_.executed;
    }
    if (rc != SQLITE_DONE) return Fail(db_.get(), rc);
    return Status::Ok();
  }

  static std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
      if (c == '\'') q += '\'';
      q += c;
    }
    return q + "'";
  }

  Status Fail(sqlite3* db, int rc) {
    error_ = sqlite3_errmsg(db);
    int ext = sqlite3_extended_errcode(db);
    if (ext == 0) ext = rc;
    const Status s = MapSqliteError(ext, error_);
    if (DatabaseGone()) {
      return Lose("database file " + file_ + " is gone (moved or deleted): " + error_);
    }
    if (IsSqliteConnectionLoss(ext)) Lose(error_).Ignore();
    return s;
  }

  // True when the main database file is no longer the file at its path (it
  // was moved, renamed or deleted, or its directory was).
  bool DatabaseGone() const {
    if (db_ == nullptr) return false;
    int moved = 0;
    return sqlite3_file_control(db_.get(), "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
           moved != 0;
  }

  Status CheckPresent() {
    if (!DatabaseGone()) return Status::Ok();
    return Lose("database file " + file_ + " is gone (moved or deleted)");
  }

  // Marks the session lost, for the reason given.
  Status Lose(const std::string& reason) {
    lost_ = true;
    lost_reason_ = reason;
    error_ = reason;
    return Status(code::kNotConnected);
  }

  Status NotConnected() {
    error_ = "not connected: the session was lost: " + lost_reason_;
    return Status(code::kNotConnected);
  }

  std::string LockPath() const { return directory_ + "/" + schema_ + ".lock"; }

  // The watch of the wake-up. When it cannot be set up (no inotify
  // instance left, say), the waits are plain sleeps.
  void StartWatch() {
    watch_tried_ = true;
    FileDescriptor fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!fd.valid()) return;
    if (::inotify_add_watch(fd.get(), directory_.c_str(),
                            IN_MODIFY | IN_CLOSE_WRITE | IN_CREATE | IN_MOVED_TO) < 0) {
      return;
    }
    watch_ = std::move(fd);
    seen_version_ = -1;
  }

  // Reads every event the watch holds. True when one of them concerns the
  // schema's database file or its write-ahead log.
  bool DrainWatch() {
    alignas(inotify_event) char buffer[4096];
    const std::string db_name = schema_ + ".db";
    const std::string wal_name = db_name + "-wal";
    bool ours = false;
    for (;;) {
      const ssize_t n = ::read(watch_.get(), buffer, sizeof buffer);
      if (n <= 0) return ours;
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0) {
          const std::string_view name(event->name);
          if (name == db_name || name == wal_name) ours = true;
        }
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

  // Whether the database shows a commit of another session since the last
  // wake-up (kWoken; kTimedOut when not). A commit's log is written before
  // the commit is published, so after a change of the files it is looked
  // for a few times, a millisecond apart.
  WaitEnd CommitShows(const WaitDeadline& deadline) {
    constexpr int kLooks = 20;
    for (int look = 0; look < kLooks; ++look) {
      std::int64_t version = 0;
      if (!ReadDataVersion(&version)) return WaitEnd::kTimedOut;
      if (version != seen_version_) {
        seen_version_ = version;
        return WaitEnd::kWoken;
      }
      if (deadline.left() <= 1) break;
      if (SleepFor(1) == WaitEnd::kInterrupted) return WaitEnd::kInterrupted;
    }
    return WaitEnd::kTimedOut;
  }

  // The data version of the schema's database: it changes with every
  // commit of another session. The first reading of a session is kept as
  // the one last seen.
  bool ReadDataVersion(std::int64_t* version) {
    if (sqlite3_get_autocommit(db_.get()) == 0) return false;  // inside a transaction
    sqlite3_stmt* s = nullptr;
    if (!PrepareRaw("PRAGMA main.data_version", "PRAGMA main.data_version", &s).ok()) return false;
    ResetGuard guard(s);
    const bool row = sqlite3_step(s) == SQLITE_ROW;
    Ran(s, {}, row, row ? 1 : 0);
    if (!row) return false;
    const std::int64_t v = sqlite3_column_int64(s, 0);
    if (seen_version_ < 0) seen_version_ = v;
    *version = v;
    return true;
  }

  Status Prepare(std::string_view text, sqlite3_stmt** out) {
    auto it = statements_.find(text);
    if (it != statements_.end()) {
      *out = it->second.get();
      recent_.Remember(text, &it->first, *out);
      return Status::Ok();
    }
    Dialect dialect;
    dialect.sysdate = kSqliteSysdate;
    dialect.nvl = "NVL";
    Translation t = TranslateOracleText(text, dialect);
    if (!t.ok) {
      error_ = "statement cannot be translated: " + std::string(text);
      return Status(code::kBadStatement);
    }
    Status s = PrepareRaw(std::string(text), t.text, out);
    if (s.ok()) {
      it = statements_.find(text);
      if (it != statements_.end()) recent_.Remember(text, &it->first, *out);
    }
    return s;
  }

  Status PrepareRaw(const std::string& key, const std::string& sql, sqlite3_stmt** out) {
    auto it = statements_.find(key);
    if (it != statements_.end()) {
      *out = it->second.get();
      return Status::Ok();
    }
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v3(db_.get(), sql.c_str(), static_cast<int>(sql.size()),
                                SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    StmtHandle stmt(raw);
    if (rc != SQLITE_OK) return Fail(db_.get(), rc);
    if (stmt == nullptr) {
      error_ = "empty statement";
      return Status(code::kBadStatement);
    }
    ++stats_.prepared;
    *out = stmt.get();
    statements_.emplace(key, std::move(stmt));
    return Status::Ok();
  }

  std::string directory_;
  Options options_;
  std::string error_;
  std::string file_;    // the main database file
  std::string schema_;  // the current schema, once switched
  bool lost_ = false;
  std::string lost_reason_;
  FileDescriptor lock_;  // the instance lock, while held
  FileDescriptor watch_;  // the wake-up's inotify instance, once set up
  bool watch_tried_ = false;
  std::int64_t seen_version_ = -1;  // data version at the last wake-up
  DbHandle db_;
  // One prepared statement per text, for the life of the connection.
  std::map<std::string, StmtHandle, std::less<>> statements_;
  // The way to them taken first.
  RecentStatements recent_;
};

}  // namespace

std::string_view SqliteDirectory(std::string_view net8) {
  if (net8.rfind("sqlite:", 0) == 0) net8.remove_prefix(7);
  return net8;
}

// The library's process-wide settings, made once before it is first used:
// no memory statistics, which would take a global mutex for every
// allocation the engine makes (the service never reads them). Too late
// (the library in use already), the setting is refused and nothing changes.
static void ConfigureLibraryOnce() {
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
}

Status OpenSqlite(std::string_view directory, const Options& options,
                  std::unique_ptr<Engine>* engine) {
  ConfigureLibraryOnce();
  engine->reset();
  std::string dir(directory);
  if (dir.empty() || !IsDirectory(dir)) return Status(code::kDatabaseNotFound);
  auto e = std::make_unique<SqliteEngine>(dir, options);
  // Until the schema switch the session runs on an empty in-memory database
  // (with the shared schema attached).
  Status s = e->OpenMain(":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY);
  if (!s.ok()) return s;
  *engine = std::move(e);
  return Status::Ok();
}

Status CreateSqliteSchema(std::string_view directory, std::string_view schema,
                          bool optional_columns, std::string* error) {
  ConfigureLibraryOnce();
  if (!util::IsPlainIdentifier(schema)) {
    *error = "SCHEMA must be a plain identifier (a letter, then letters, digits, _, $, #)";
    return Status(code::kSchemaInvalid);
  }
  std::string dir(SqliteDirectory(directory));
  std::string upper(schema);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "RZBSHARE") {
    *error = "RZBSHARE is the shared schema, not a planning schema";
    return Status(code::kSchemaInvalid);
  }
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec || !IsDirectory(dir)) {
    *error = "cannot create directory " + util::MaskedNet8(dir);
    return Status(code::kDatabaseNotFound);
  }
  auto run = [&](const std::string& file, const std::vector<const char*>& ddls) -> Status {
    Options options;
    SqliteEngine e(dir, options);
    Status s = e.OpenMain(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (s.ok()) s = e.Exec("BEGIN IMMEDIATE");
    for (const char* ddl : ddls) {
      for (const std::string& stmt : SplitDdl(ddl)) {
        if (!s.ok()) break;
        s = e.Exec(stmt);
      }
    }
    if (s.ok()) s = e.Exec("COMMIT");
    if (!s.ok()) *error = file + ": " + e.last_error();
    return s;
  };
  std::string shared = dir + "/" + kSharedFile;
  if (!IsFile(shared)) {
    Status s = run(shared, {k_sqlite_shared_sql});
    if (!s.ok()) {
      std::filesystem::remove(shared, ec);
      return s;
    }
  }
  std::string file = dir + "/" + std::string(schema) + ".db";
  const bool existed = IsFile(file);
  std::vector<const char*> ddls{k_sqlite_planning_sql, k_sqlite_additions_sql};
  if (optional_columns) ddls.push_back(k_sqlite_optional_sql);
  Status s = run(file, ddls);
  if (!s.ok() && !existed) {
    std::filesystem::remove(file, ec);
    std::filesystem::remove(file + "-wal", ec);
    std::filesystem::remove(file + "-shm", ec);
  }
  return s;
}

Status UpgradeSqliteSchema(std::string_view directory, std::string_view schema,
                           std::vector<std::string>* added, std::string* error) {
  added->clear();
  if (!util::IsPlainIdentifier(schema)) {
    *error = "SCHEMA must be a plain identifier (a letter, then letters, digits, _, $, #)";
    return Status(code::kSchemaInvalid);
  }
  const std::string dir(SqliteDirectory(directory));
  if (dir.empty() || !IsDirectory(dir)) {
    *error = "no database directory " + util::MaskedNet8(dir);
    return Status(code::kDatabaseNotFound);
  }
  const std::string file = dir + "/" + std::string(schema) + ".db";
  if (!IsFile(file)) {
    *error = "schema " + std::string(schema) + " does not exist in " + util::MaskedNet8(dir);
    return Status(code::kSchemaInvalid);
  }
  SqliteEngine e(dir, Options{});
  Status s = e.OpenMain(file, SQLITE_OPEN_READWRITE);
  if (s.ok()) s = e.Exec("BEGIN IMMEDIATE");
  const std::vector<UpgradeStep> steps =
      UpgradeSteps(k_sqlite_planning_sql, k_sqlite_additions_sql, error);
  if (steps.empty()) return Status(code::kBadStatement);
  std::vector<std::string> created;
  // Whether the schema holds an object of the name (any kind).
  auto there = [&e](const std::string& name, bool* found) {
    Rows rows;
    const Param params[] = {Param(name)};
    Status st = e.Run("select count(*)  from sqlite_master where lower(name)=lower(:b0)", params,
                      1, &rows, nullptr);
    *found = st.ok() && !rows.empty() && !rows.front().empty() && rows.front().front().i > 0;
    return st;
  };
  for (const UpgradeStep& step : steps) {
    if (!s.ok()) break;
    bool found = false;
    s = there(step.name, &found);
    if (!s.ok()) break;
    if (found) continue;
    if (!step.table.empty()) {
      s = there(step.table, &found);
      if (!s.ok()) break;
      if (!found) continue;
    }
    s = e.Exec(step.ddl);
    if (s.ok()) created.push_back(step.name);
  }
  // A failure leaves the transaction open; closing the engine rolls it back.
  if (s.ok()) s = e.Exec("COMMIT");
  if (!s.ok()) {
    *error = file + ": " + e.last_error();
    return s;
  }
  *added = std::move(created);
  return s;
}

}  // namespace korrbuch::db::engine
