// Fewer system calls for SQLite's write-ahead log: a VFS over the system's
// default one that gathers the writes of a transaction's frames and hands
// them to the operating system as one write.
//
// SQLite appends each frame to the log as two writes (its 24-byte header,
// then the page), so a transaction of 100 pages costs 200 system calls. The
// VFS keeps those writes in memory while they follow one another in the
// file, and writes them out together:
//   - after the page of a commit frame (a frame header whose database size
//     is not 0): before SQLite publishes the commit in the log's index,
//     which it does only after the writes of the frames return, so no other
//     session can see a frame that is not yet in the file;
//   - before any other use of the log file (a read, a sync, a truncation,
//     its size, a write elsewhere, a file control, closing it);
//   - before any lock of the log's index changes (a call on the database
//     file): frames written ahead of the commit by a transaction that is
//     then rolled back go out while it still holds the write lock, never
//     after another session has written where they would go;
//   - when 1 MiB is gathered.
// It goes out in pieces of at most 124 KiB, the most the default VFS writes
// in one call.
// A write it cannot fit into that pattern goes to the file at once, after
// what is gathered. A process that ends between two writes leaves at most a
// transaction without its commit frame, which SQLite ignores as it ignores
// one cut off in the middle of its writes. A write out that fails is
// reported by the call that made it (the commit frame's write, for a
// commit); what it held is dropped where SQLite's own write would have
// lost it (a commit, the file closing, its lock given up) and kept for the
// next try while SQLite may still read it back.
//
// A checkpoint (between SQLite's notices SQLITE_FCNTL_CKPT_START and
// SQLITE_FCNTL_CKPT_DONE on the database file) copies frames page by page;
// where it reads frames one after another in the log, the log file reads
// the next 16 frames at once and serves the checkpoint's reads from them.
// Nothing read ahead outlives the checkpoint.
//
// Log files and database files are wrapped (a log file finds its
// connection's database file by the name SQLite opened both with); the
// database file does everything as the default VFS does but for telling
// its log of lock changes and checkpoints, and every other file is the
// default VFS's own. A log file whose database file it cannot
// find writes everything at once.
#ifndef KORRBUCH_DB_ENGINE_SQLITE_WAL_WRITES_H_
#define KORRBUCH_DB_ENGINE_SQLITE_WAL_WRITES_H_

#include <cstdint>

namespace korrbuch::db::engine {

// The VFS's name, for sqlite3_open_v2.
inline constexpr const char* kSqliteWalWritesVfs = "korrbuch-wal-writes";

// Registers the VFS (once per process; not as the default). Returns an
// SQLite result code: SQLITE_OK, or the registration's failure, in which
// case callers open with the default VFS.
int RegisterSqliteWalWrites();

// Writes and reads handed to the operating system for log files, over the
// process's life: what the gathering and the reading ahead save shows in
// the benchmarks and tests.
std::uint64_t SqliteWalFileWrites();
std::uint64_t SqliteWalFileReads();
// Bytes gathered in the process and not yet written out.
std::uint64_t SqliteWalGatheredBytes();

}  // namespace korrbuch::db::engine

#endif  // KORRBUCH_DB_ENGINE_SQLITE_WAL_WRITES_H_
