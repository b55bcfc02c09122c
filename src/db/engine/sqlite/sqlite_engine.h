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
//
// The adapter's files: sqlite_engine.cc (opening a database file, the
// schema switch, transactions and savepoints, a lost session, the instance
// lock), sqlite_statements.cc (preparing, binding and running statements),
// sqlite_wake.cc (the wake-up), sqlite_schema.cc (the catalogue: objects
// looked up, foreign code, korrbuch-admin init and upgrade),
// sqlite_errors.cc (the one mapping of result codes) and
// sqlite_functions.cc (the SQL functions of the Oracle dialect). This header
// holds what they share; nothing outside src/db/engine/sqlite includes it.
#ifndef KORRBUCH_DB_ENGINE_SQLITE_SQLITE_ENGINE_H_
#define KORRBUCH_DB_ENGINE_SQLITE_SQLITE_ENGINE_H_

#include <sqlite3.h>
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/engine/engine.h"
#include "db/engine/text_slot.h"
#include "db/engine/wait.h"

namespace korrbuch::db::engine::sqlite {

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StmtFinalizer {
  void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;
using StmtHandle = std::unique_ptr<sqlite3_stmt, StmtFinalizer>;

inline constexpr const char* kSharedFile = "RZBSHARE.db";

bool IsDirectory(const std::string& path);
bool IsFile(const std::string& path);

// The library's process-wide settings, made once before it is first used.
void ConfigureLibraryOnce();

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

  // sqlite_engine.cc
  Status OpenMain(const std::string& file, int flags);
  Status SwitchSchema(std::string_view schema) override;
  Status Begin() override;
  Status Commit() override;
  Status Rollback() override;
  Status Savepoint(std::string_view name) override;
  Status Release(std::string_view name) override;
  Status RollbackTo(std::string_view name) override;
  // SQLite undoes a failed statement by itself; only a failure that ended
  // the whole transaction (an I/O error, a full disk) leaves more behind.
  void SetStatementProtection(bool) override {}
  bool FailureUndone() const override;
  const std::string& last_error() const override { return error_; }
  bool lost() const override { return lost_; }
  Status LockInstance() override;
  Status InstanceLockHeld(bool* held) override;
  Status Place(SessionPlace* place) override;

  // sqlite_statements.cc
  void PrepareAhead(std::span<const AheadStatement> statements) override;
  Status Run(std::string_view text, std::span<const Param> params, std::size_t max_rows,
             Rows* rows, std::int64_t* changed) override;
  Status Exec(const std::string& sql);

  // sqlite_schema.cc
  Status HasObject(SchemaObject kind, std::string_view table, std::string_view name,
                   bool* exists) override;
  Status ForeignCode(std::vector<std::string>* found) override;
  Status CheckRights(std::string_view who, std::span<const TableRights> needed,
                     RightsReport* report) override;

  // sqlite_wake.cc
  WaitEnd WaitForWork(long max_millis) override;

 private:
  // sqlite_engine.cc
  static std::string Quote(const std::string& s);
  Status Fail(sqlite3* db, int rc);
  bool DatabaseGone() const;
  Status CheckPresent();
  Status Lose(const std::string& reason);
  Status NotConnected();
  std::string LockPath() const { return directory_ + "/" + schema_ + ".lock"; }

  // sqlite_statements.cc
  void Ran(sqlite3_stmt* s, std::span<const Param> params, bool ok, std::int64_t rows);
  Status Count(const std::string& sql, std::initializer_list<std::string> params,
               std::int64_t* count);
  Status Prepare(std::string_view text, sqlite3_stmt** out);
  Status PrepareRaw(const std::string& key, const std::string& sql, sqlite3_stmt** out);

  // sqlite_wake.cc
  void StartWatch();
  bool DrainWatch();
  WaitEnd CommitShows(const WaitDeadline& deadline);
  bool ReadDataVersion(std::int64_t* version);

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

}  // namespace korrbuch::db::engine::sqlite

#endif  // KORRBUCH_DB_ENGINE_SQLITE_SQLITE_ENGINE_H_
