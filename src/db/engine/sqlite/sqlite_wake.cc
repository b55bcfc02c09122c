// The SQLite adapter's wake-up between polls: an inotify watch on the
// database directory, and the data version that tells another session's
// commit from the service's own writes (sqlite_engine.h).
#include <sqlite3.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "db/engine/sqlite/sqlite_engine.h"
#include "db/engine/wait.h"

namespace korrbuch::db::engine::sqlite {

WaitEnd SqliteEngine::WaitForWork(long max_millis) {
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

// The watch of the wake-up. When it cannot be set up (no inotify
// instance left, say), the waits are plain sleeps.
void SqliteEngine::StartWatch() {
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
bool SqliteEngine::DrainWatch() {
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
WaitEnd SqliteEngine::CommitShows(const WaitDeadline& deadline) {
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
bool SqliteEngine::ReadDataVersion(std::int64_t* version) {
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

}  // namespace korrbuch::db::engine::sqlite
