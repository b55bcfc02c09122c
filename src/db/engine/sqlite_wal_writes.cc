#include "db/engine/sqlite_wal_writes.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <vector>

namespace korrbuch::db::engine {
namespace {

// Size of a frame header in the log; bytes 4 to 7 hold the database's size
// in pages after a commit, 0 in every other frame.
constexpr int kFrameHeader = 24;
// What is gathered before it is written out without a commit.
constexpr std::size_t kMaxGathered = std::size_t{1} << 20;
// The most one write or read hands to the default VFS: it takes the length
// modulo 128 KiB (SQLite itself never asks for more than a page at once).
constexpr std::size_t kMaxWrite = 124 * 1024;
// Frames a checkpoint reads at once once it reads frames one after another
// (16 frames of 4 KiB pages: 66 KB; fewer of larger pages, within
// kMaxWrite).
constexpr int kReadAheadFrames = 16;

std::atomic<std::uint64_t> g_file_writes{0};
std::atomic<std::uint64_t> g_file_reads{0};
std::atomic<std::uint64_t> g_gathered{0};  // bytes gathered and not yet written out
sqlite3_vfs* g_default = nullptr;  // set once, before the VFS is registered
sqlite3_vfs g_vfs{};

struct WalFile;

// A file of the default VFS with a record of ours in front: the default
// VFS's file follows the record in the memory SQLite gives to a file
// (szOsFile covers both).
struct Wrapped {
  sqlite3_file base{};  // first: SQLite sees this
  sqlite3_file* real = nullptr;
};

// A database file, linked to the log file its connection opened for it.
struct DbFile : Wrapped {
  const char* name = nullptr;  // its key in DbFiles()
  WalFile* wal = nullptr;
};

// A log file and what is gathered of it. It gathers only while linked to
// its database file, which tells it when a lock changes.
struct WalFile : Wrapped {
  DbFile* db = nullptr;
  std::vector<unsigned char> gathered;
  sqlite3_int64 gathered_at = 0;  // file offset of gathered[0]
  bool header_last = false;       // the last write gathered was a frame header
  bool commit_frame = false;      // ... of a commit frame
  // A checkpoint of this connection is copying frames into the database
  // file: what it reads of the log is kept in `ahead` (from `ahead_at`).
  bool in_checkpoint = false;
  std::vector<unsigned char> ahead;
  sqlite3_int64 ahead_at = 0;
  sqlite3_int64 last_read_end = -1;

  sqlite3_int64 gathered_end() const {
    return gathered_at + static_cast<sqlite3_int64>(gathered.size());
  }
};

constexpr std::size_t RealOffset(std::size_t record) { return (record + 15) & ~std::size_t{15}; }
constexpr std::size_t kRealOffset = RealOffset(std::max(sizeof(DbFile), sizeof(WalFile)));

// Database files by the name SQLite opened them with: the log file's name
// leads back to that very pointer (sqlite3_filename_database), which is the
// connection's own, so a log file finds its database file among several
// connections to the same database.
std::mutex g_db_files_mutex;
std::map<const char*, DbFile*>& DbFiles() {
  static std::map<const char*, DbFile*> files;
  return files;
}

Wrapped* Of(sqlite3_file* f) { return reinterpret_cast<Wrapped*>(f); }
WalFile* Wal(sqlite3_file* f) { return reinterpret_cast<WalFile*>(f); }
DbFile* Db(sqlite3_file* f) { return reinterpret_cast<DbFile*>(f); }
const sqlite3_io_methods* Real(const Wrapped* w) { return w->real->pMethods; }

// The end of a checkpoint, or anything that may change the log: nothing
// read ahead is used again.
void EndReadAhead(WalFile* w) {
  w->in_checkpoint = false;
  w->ahead.clear();
  w->last_read_end = -1;
}

int ReadThrough(WalFile* w, void* data, int n, sqlite3_int64 offset) {
  g_file_reads.fetch_add(1, std::memory_order_relaxed);
  return Real(w)->xRead(w->real, data, n, offset);
}

// A checkpoint reads the frames it copies page by page (a frame's page
// never adjoins the next one: its header lies between). Once it reads the
// page of the frame that follows the last one it read, the next frames are
// read at once, and what it asks for of them is taken from there. The
// frames a checkpoint copies do not change while it runs: a writer starts
// the log anew only once every frame has been copied, which the checkpoint
// records after its last read.
int CheckpointRead(WalFile* w, void* data, int n, sqlite3_int64 offset) {
  const auto size = static_cast<sqlite3_int64>(w->ahead.size());
  if (offset >= w->ahead_at && offset + n <= w->ahead_at + size) {
    std::memcpy(data, w->ahead.data() + (offset - w->ahead_at), static_cast<std::size_t>(n));
    w->last_read_end = offset + n;
    return SQLITE_OK;
  }
  w->ahead.clear();
  const int frames = std::min<int>(kReadAheadFrames,
                                   static_cast<int>(kMaxWrite) / (n + kFrameHeader));
  if (offset == w->last_read_end + kFrameHeader && frames > 1) {
    // Up to the end of the page of the last of those frames.
    const int span = frames * (n + kFrameHeader) - kFrameHeader;
    w->ahead.resize(static_cast<std::size_t>(span));
    if (ReadThrough(w, w->ahead.data(), span, offset) == SQLITE_OK) {
      w->ahead_at = offset;
      std::memcpy(data, w->ahead.data(), static_cast<std::size_t>(n));
      w->last_read_end = offset + n;
      return SQLITE_OK;
    }
    // Past the end of the log, or failed: read as asked.
    w->ahead.clear();
  }
  w->last_read_end = offset + n;
  return ReadThrough(w, data, n, offset);
}

int WriteThrough(WalFile* w, const void* data, int n, sqlite3_int64 offset) {
  g_file_writes.fetch_add(1, std::memory_order_relaxed);
  return Real(w)->xWrite(w->real, data, n, offset);
}

// What happens to what is gathered when writing it out fails.
enum class OnFailure {
  // Dropped, as SQLite's own write would have failed: for a commit (a
  // commit frame never reaches the file later, when SQLite has rolled the
  // transaction back) and when the file closes or its lock is given up.
  kDrop,
  // Kept for the next try, when SQLite is still in the transaction and may
  // read the frames back (a read, a sync, ...): a frame it found in the
  // log's index is never read from where it was not written.
  kKeep,
};

// Writes out what is gathered, in pieces of at most kMaxWrite.
int Flush(WalFile* w, OnFailure on_failure) {
  int rc = SQLITE_OK;
  std::size_t at = 0;
  while (at < w->gathered.size() && rc == SQLITE_OK) {
    const std::size_t n = std::min(kMaxWrite, w->gathered.size() - at);
    rc = WriteThrough(w, w->gathered.data() + at, static_cast<int>(n),
                      w->gathered_at + static_cast<sqlite3_int64>(at));
    if (rc == SQLITE_OK) at += n;
  }
  if (rc != SQLITE_OK && on_failure == OnFailure::kKeep && !w->commit_frame) {
    // What was written is not written again.
    w->gathered.erase(w->gathered.begin(), w->gathered.begin() + static_cast<std::ptrdiff_t>(at));
    w->gathered_at += static_cast<sqlite3_int64>(at);
    g_gathered.fetch_sub(at, std::memory_order_relaxed);
    return rc;
  }
  g_gathered.fetch_sub(w->gathered.size(), std::memory_order_relaxed);
  w->gathered.clear();
  w->header_last = false;
  w->commit_frame = false;
  return rc;
}

void Gather(WalFile* w, const void* data, int n, sqlite3_int64 offset) {
  if (w->gathered.empty()) w->gathered_at = offset;
  const auto* bytes = static_cast<const unsigned char*>(data);
  w->gathered.insert(w->gathered.end(), bytes, bytes + n);
  g_gathered.fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
}

int WalWrite(sqlite3_file* f, const void* data, int n, sqlite3_int64 offset) {
  WalFile* w = Wal(f);
  if (w->in_checkpoint) EndReadAhead(w);
  if (w->db == nullptr) return WriteThrough(w, data, n, offset);
  const bool follows = !w->gathered.empty() && offset == w->gathered_end();
  if (w->header_last && follows && n > kFrameHeader) {
    // The page of the frame whose header came last.
    Gather(w, data, n, offset);
    w->header_last = false;
    if (w->commit_frame || w->gathered.size() >= kMaxGathered) {
      return Flush(w, OnFailure::kDrop);
    }
    return SQLITE_OK;
  }
  if (n == kFrameHeader && !w->header_last && (w->gathered.empty() || follows)) {
    Gather(w, data, n, offset);
    const auto* h = static_cast<const unsigned char*>(data);
    w->header_last = true;
    w->commit_frame = (h[4] | h[5] | h[6] | h[7]) != 0;
    return SQLITE_OK;
  }
  const int rc = Flush(w, OnFailure::kKeep);
  if (rc != SQLITE_OK) return rc;
  return WriteThrough(w, data, n, offset);
}

int WalClose(sqlite3_file* f) {
  WalFile* w = Wal(f);
  const int flushed = Flush(w, OnFailure::kDrop);
  const int closed = Real(w)->xClose(w->real);
  if (w->db != nullptr) w->db->wal = nullptr;
  w->~WalFile();
  return flushed != SQLITE_OK ? flushed : closed;
}

int WalRead(sqlite3_file* f, void* data, int n, sqlite3_int64 offset) {
  WalFile* w = Wal(f);
  const int rc = Flush(w, OnFailure::kKeep);
  if (rc != SQLITE_OK) return rc;
  if (w->in_checkpoint && n > kFrameHeader) return CheckpointRead(w, data, n, offset);
  return ReadThrough(w, data, n, offset);
}

int WalTruncate(sqlite3_file* f, sqlite3_int64 size) {
  WalFile* w = Wal(f);
  EndReadAhead(w);
  const int rc = Flush(w, OnFailure::kKeep);
  return rc != SQLITE_OK ? rc : Real(w)->xTruncate(w->real, size);
}

int WalSync(sqlite3_file* f, int flags) {
  WalFile* w = Wal(f);
  const int rc = Flush(w, OnFailure::kKeep);
  return rc != SQLITE_OK ? rc : Real(w)->xSync(w->real, flags);
}

int WalFileSize(sqlite3_file* f, sqlite3_int64* size) {
  WalFile* w = Wal(f);
  const int rc = Flush(w, OnFailure::kKeep);
  return rc != SQLITE_OK ? rc : Real(w)->xFileSize(w->real, size);
}

int WalFileControl(sqlite3_file* f, int op, void* arg) {
  WalFile* w = Wal(f);
  const int rc = Flush(w, OnFailure::kKeep);
  return rc != SQLITE_OK ? rc : Real(w)->xFileControl(w->real, op, arg);
}

int WalFetch(sqlite3_file* f, sqlite3_int64 offset, int n, void** out) {
  WalFile* w = Wal(f);
  *out = nullptr;
  if (Real(w)->iVersion < 3) return SQLITE_OK;
  const int rc = Flush(w, OnFailure::kKeep);
  return rc != SQLITE_OK ? rc : Real(w)->xFetch(w->real, offset, n, out);
}

// What both kinds of file pass on as they are.
int Lock(sqlite3_file* f, int level) { return Real(Of(f))->xLock(Of(f)->real, level); }
int Unlock(sqlite3_file* f, int level) { return Real(Of(f))->xUnlock(Of(f)->real, level); }
int CheckReservedLock(sqlite3_file* f, int* out) {
  return Real(Of(f))->xCheckReservedLock(Of(f)->real, out);
}
int SectorSize(sqlite3_file* f) { return Real(Of(f))->xSectorSize(Of(f)->real); }
int DeviceCharacteristics(sqlite3_file* f) {
  return Real(Of(f))->xDeviceCharacteristics(Of(f)->real);
}
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  if (Real(Of(f))->iVersion < 2) return SQLITE_IOERR_SHMMAP;
  return Real(Of(f))->xShmMap(Of(f)->real, region, size, extend, out);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  if (Real(Of(f))->iVersion < 2) return SQLITE_IOERR_SHMLOCK;
  return Real(Of(f))->xShmLock(Of(f)->real, offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) {
  if (Real(Of(f))->iVersion >= 2) Real(Of(f))->xShmBarrier(Of(f)->real);
}
int ShmUnmap(sqlite3_file* f, int delete_flag) {
  if (Real(Of(f))->iVersion < 2) return SQLITE_OK;
  return Real(Of(f))->xShmUnmap(Of(f)->real, delete_flag);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 offset, void* p) {
  if (Real(Of(f))->iVersion < 3) return SQLITE_OK;
  return Real(Of(f))->xUnfetch(Of(f)->real, offset, p);
}

const sqlite3_io_methods kWalMethods = {
    3,          WalClose,  WalRead,  WalWrite,   WalTruncate, WalSync,
    WalFileSize, Lock,     Unlock,   CheckReservedLock, WalFileControl, SectorSize,
    DeviceCharacteristics, ShmMap, ShmLock, ShmBarrier, ShmUnmap, WalFetch,
    Unfetch,
};

// The database file: everything as the default VFS does it, but its
// connection's log is written out before any lock of the log's index
// changes. Frames written for a transaction that is then rolled back (a
// page cache too small for it writes pages before the commit) stay
// gathered until then, and after its write lock is given up another
// session may write frames where they would have gone.
int DbShmLock(sqlite3_file* f, int offset, int n, int flags) {
  DbFile* d = Db(f);
  if (d->wal != nullptr) {
    static_cast<void>(Flush(d->wal, OnFailure::kDrop));
    EndReadAhead(d->wal);
  }
  return ShmLock(f, offset, n, flags);
}

int DbClose(sqlite3_file* f) {
  DbFile* d = Db(f);
  {
    std::lock_guard<std::mutex> lock(g_db_files_mutex);
    DbFiles().erase(d->name);
  }
  if (d->wal != nullptr) {
    static_cast<void>(Flush(d->wal, OnFailure::kDrop));
    d->wal->db = nullptr;
  }
  const int rc = Real(d)->xClose(d->real);
  d->~DbFile();
  return rc;
}

int DbRead(sqlite3_file* f, void* data, int n, sqlite3_int64 offset) {
  return Real(Of(f))->xRead(Of(f)->real, data, n, offset);
}
int DbWrite(sqlite3_file* f, const void* data, int n, sqlite3_int64 offset) {
  return Real(Of(f))->xWrite(Of(f)->real, data, n, offset);
}
int DbTruncate(sqlite3_file* f, sqlite3_int64 size) {
  return Real(Of(f))->xTruncate(Of(f)->real, size);
}
int DbSync(sqlite3_file* f, int flags) { return Real(Of(f))->xSync(Of(f)->real, flags); }
int DbFileSize(sqlite3_file* f, sqlite3_int64* size) {
  return Real(Of(f))->xFileSize(Of(f)->real, size);
}
// SQLite says when a checkpoint starts and ends copying frames into the
// database file; the log file reads ahead in between.
int DbFileControl(sqlite3_file* f, int op, void* arg) {
  DbFile* d = Db(f);
  if (d->wal != nullptr && (op == SQLITE_FCNTL_CKPT_START || op == SQLITE_FCNTL_CKPT_DONE)) {
    EndReadAhead(d->wal);
    d->wal->in_checkpoint = op == SQLITE_FCNTL_CKPT_START;
  }
  return Real(d)->xFileControl(d->real, op, arg);
}
int DbFetch(sqlite3_file* f, sqlite3_int64 offset, int n, void** out) {
  *out = nullptr;
  if (Real(Of(f))->iVersion < 3) return SQLITE_OK;
  return Real(Of(f))->xFetch(Of(f)->real, offset, n, out);
}

const sqlite3_io_methods kDbMethods = {
    3,          DbClose,  DbRead,   DbWrite,   DbTruncate, DbSync,
    DbFileSize, Lock,     Unlock,   CheckReservedLock, DbFileControl, SectorSize,
    DeviceCharacteristics, ShmMap, DbShmLock, ShmBarrier, ShmUnmap, DbFetch,
    Unfetch,
};

template <typename File>
int OpenWrapped(sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags,
                const sqlite3_io_methods* methods, File** out) {
  auto* w = new (file) File();  // placement: SQLite owns the memory
  w->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kRealOffset);
  std::memset(static_cast<void*>(w->real), 0, static_cast<std::size_t>(g_default->szOsFile));
  const int rc = g_default->xOpen(g_default, name, w->real, flags, out_flags);
  if (rc != SQLITE_OK) {
    // SQLite closes a file that failed to open only when it has methods.
    if (w->real->pMethods != nullptr) w->real->pMethods->xClose(w->real);
    w->~File();
    file->pMethods = nullptr;
    return rc;
  }
  w->base.pMethods = methods;
  *out = w;
  return SQLITE_OK;
}

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
  if ((flags & SQLITE_OPEN_MAIN_DB) != 0 && name != nullptr) {
    DbFile* d = nullptr;
    const int rc = OpenWrapped(name, file, flags, out_flags, &kDbMethods, &d);
    if (rc == SQLITE_OK) {
      d->name = name;
      std::lock_guard<std::mutex> lock(g_db_files_mutex);
      DbFiles()[name] = d;
    }
    return rc;
  }
  if ((flags & SQLITE_OPEN_WAL) != 0 && name != nullptr) {
    WalFile* w = nullptr;
    const int rc = OpenWrapped(name, file, flags, out_flags, &kWalMethods, &w);
    if (rc == SQLITE_OK) {
      std::lock_guard<std::mutex> lock(g_db_files_mutex);
      auto it = DbFiles().find(sqlite3_filename_database(name));
      if (it != DbFiles().end()) {
        w->db = it->second;
        it->second->wal = w;
      }
      // Else no database file tells it when a lock changes: it writes
      // everything as it comes.
    }
    return rc;
  }
  // Any other file is the default VFS's own.
  return g_default->xOpen(g_default, name, file, flags, out_flags);
}

int Register() {
  g_default = sqlite3_vfs_find(nullptr);
  if (g_default == nullptr) return SQLITE_ERROR;
  // Everything but opening is the default VFS's, with its own data.
  g_vfs = *g_default;
  g_vfs.pNext = nullptr;
  g_vfs.zName = kSqliteWalWritesVfs;
  g_vfs.szOsFile = static_cast<int>(kRealOffset) + g_default->szOsFile;
  g_vfs.xOpen = Open;
  return sqlite3_vfs_register(&g_vfs, 0);
}

}  // namespace

int RegisterSqliteWalWrites() {
  static std::once_flag once;
  static int rc = SQLITE_ERROR;
  std::call_once(once, [] { rc = Register(); });
  return rc;
}

std::uint64_t SqliteWalFileWrites() { return g_file_writes.load(std::memory_order_relaxed); }
std::uint64_t SqliteWalFileReads() { return g_file_reads.load(std::memory_order_relaxed); }
std::uint64_t SqliteWalGatheredBytes() { return g_gathered.load(std::memory_order_relaxed); }

}  // namespace korrbuch::db::engine
