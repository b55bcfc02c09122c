// The log's writes gathered per transaction: another session sees every
// commit whole the moment it returns (a planners' tool reads the database
// while the service books), a transaction larger than the page cache reads
// its own spilled frames back, and a process that ends at once after a
// commit, or in the middle of a transaction, leaves the database as SQLite
// would leave it.
#include "db/engine/sqlite_wal_writes.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "support/sqlite_handles.h"
#include "support/temp_dir.h"

namespace korrbuch::db::engine {
namespace {

using DbHandle = korrbuch::testing::SqliteDb;

DbHandle Open(const std::string& file, const char* vfs) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                 vfs);
  DbHandle db(raw);
  EXPECT_EQ(rc, SQLITE_OK) << (raw ? sqlite3_errmsg(raw) : "");
  EXPECT_EQ(sqlite3_exec(db.get(), "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL", nullptr,
                         nullptr, nullptr),
            SQLITE_OK);
  return db;
}

int Exec(sqlite3* db, const std::string& sql) {
  return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
}

// The first column of every row of `sql`, run in `db`, one after another.
std::string Query(sqlite3* db, const char* sql) {
  std::string out;
  sqlite3_exec(
      db, sql,
      [](void* o, int, char** v, char**) {
        *static_cast<std::string*>(o) += v[0] ? v[0] : "";
        return 0;
      },
      &out, nullptr);
  return out;
}

// "count|sum" of the table, as `db` sees it.
std::string Seen(sqlite3* db) {
  return Query(db, "select count(*) || '|' || coalesce(sum(n), 0) from t");
}
std::string IntegrityOf(sqlite3* db) { return Query(db, "PRAGMA integrity_check"); }

// Inserts rows first..last-1, each with a 600-byte text (about six rows to
// a page).
std::string Insert(int first, int last) {
  return "with recursive c(x) as (values(" + std::to_string(first) +
         ") union all select x + 1 from c where x < " + std::to_string(last - 1) +
         ") insert into t (n, s) select x, printf('%600d', x) from c";
}

std::string Expect(int rows) {
  const std::int64_t n = rows;
  return std::to_string(rows) + "|" + std::to_string(n * (n - 1) / 2);
}

class SqliteWalWritesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(RegisterSqliteWalWrites(), SQLITE_OK);
    ASSERT_TRUE(dir_.ok());
    file_ = dir_.File("W.db");
    writer_ = Open(file_, kSqliteWalWritesVfs);
    ASSERT_EQ(Exec(writer_.get(), "create table t (n integer primary key, s text)"), SQLITE_OK);
    reader_ = Open(file_, nullptr);  // the default VFS, as another program's
  }

  testing::TempDir dir_;
  std::string file_;
  DbHandle writer_;
  DbHandle reader_;
};

TEST_F(SqliteWalWritesTest, AnotherSessionSeesEachCommitWholeAtOnce) {
  // Transactions of 1 row, of a few pages, of more than the page cache holds
  // (its frames spill into the log before the commit and are read back), and
  // of more than is gathered at most (1 MiB), each with a part rolled back.
  ASSERT_EQ(Exec(writer_.get(), "PRAGMA cache_size=20"), SQLITE_OK);
  int rows = 0;
  for (int n : {1, 30, 400, 3000, 1, 30}) {
    const std::uint64_t writes = SqliteWalFileWrites();
    ASSERT_EQ(Exec(writer_.get(), "begin"), SQLITE_OK);
    ASSERT_EQ(Exec(writer_.get(), Insert(rows, rows + n)), SQLITE_OK);
    ASSERT_EQ(Exec(writer_.get(), "savepoint p"), SQLITE_OK);
    ASSERT_EQ(Exec(writer_.get(), Insert(rows + n, rows + 2 * n)), SQLITE_OK);
    ASSERT_EQ(Exec(writer_.get(), "update t set s = upper(s) where n % 7 = 0"), SQLITE_OK);
    ASSERT_EQ(Exec(writer_.get(), "rollback to p"), SQLITE_OK);
    ASSERT_EQ(Exec(writer_.get(), "commit"), SQLITE_OK);
    rows += n;
    EXPECT_EQ(Seen(reader_.get()), Expect(rows)) << "after a transaction of " << n;
    if (n == 30) {
      // About 5 pages and their index pages: one write, where each frame
      // alone would take two.
      EXPECT_LE(SqliteWalFileWrites() - writes, 2U);
    }
  }
  EXPECT_EQ(IntegrityOf(reader_.get()), "ok");
  // The writer checkpoints and goes on at the start of the log.
  ASSERT_EQ(Exec(writer_.get(), "PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK);
  ASSERT_EQ(Exec(writer_.get(), Insert(rows, rows + 50)), SQLITE_OK);
  rows += 50;
  EXPECT_EQ(Seen(reader_.get()), Expect(rows));
  writer_.reset();
  EXPECT_EQ(Seen(reader_.get()), Expect(rows));
  EXPECT_EQ(IntegrityOf(reader_.get()), "ok");
}

TEST_F(SqliteWalWritesTest, FramesOfATransactionRolledBackNeverLandOnAnotherSessionsCommit) {
  // The writer's transaction spills pages into the log and is rolled back;
  // then another session commits frames at the same place in the log, and
  // the writer reads and writes on.
  ASSERT_EQ(Exec(writer_.get(), Insert(0, 100)), SQLITE_OK);
  ASSERT_EQ(Exec(writer_.get(), "PRAGMA cache_size=10"), SQLITE_OK);
  for (int round = 0; round < 3; ++round) {
    // Rows enough that the spilled frames are still gathered when the
    // insert ends.
    bool gathered = false;
    for (int n = 20; n < 400 && !gathered; ++n) {
      ASSERT_EQ(Exec(writer_.get(), "begin"), SQLITE_OK);
      ASSERT_EQ(Exec(writer_.get(), Insert(100000, 100000 + n)), SQLITE_OK);
      gathered = SqliteWalGatheredBytes() > 0;
      ASSERT_EQ(Exec(writer_.get(), "rollback"), SQLITE_OK);
    }
    ASSERT_TRUE(gathered);
    const int first = 100 + round * 50;
    ASSERT_EQ(Exec(reader_.get(), Insert(first, first + 50)), SQLITE_OK);
    EXPECT_EQ(Seen(writer_.get()), Expect(first + 50)) << "round " << round;
    ASSERT_EQ(Exec(writer_.get(), "update t set s = upper(s) where n % 3 = 0"), SQLITE_OK);
    EXPECT_EQ(Seen(reader_.get()), Expect(first + 50)) << "round " << round;
    EXPECT_EQ(IntegrityOf(reader_.get()), "ok") << "round " << round;
  }
}

TEST_F(SqliteWalWritesTest, ACheckpointCopiesEveryFrameAsCommittedReadingAhead) {
  // Long runs of new pages (frames one after another in the log) and pages
  // changed again and again; a checkpoint while another session still reads
  // an older state copies part of the log, the next one the rest. The
  // database file alone then holds what was committed.
  // About 300 new pages in one transaction: frames one after another.
  ASSERT_EQ(Exec(writer_.get(), Insert(0, 2000)), SQLITE_OK);
  const std::uint64_t reads = SqliteWalFileReads();
  ASSERT_EQ(Exec(writer_.get(), "PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK);
  // Read 16 frames at a time (page by page: some 300 reads).
  EXPECT_LT(SqliteWalFileReads() - reads, 60U);
  EXPECT_EQ(Seen(reader_.get()), Expect(2000));

  int rows = 2000;
  for (int t = 0; t < 6; ++t) {
    ASSERT_EQ(Exec(writer_.get(), Insert(rows, rows + 400)), SQLITE_OK);
    rows += 400;
    ASSERT_EQ(Exec(writer_.get(), "update t set s = printf('%600d', n + " + std::to_string(t) +
                                      ") where n % 11 = 0"),
              SQLITE_OK);
    if (t == 2) {
      ASSERT_EQ(Exec(reader_.get(), "begin"), SQLITE_OK);
      EXPECT_EQ(Seen(reader_.get()), Expect(rows));  // holds this state
    }
  }
  const std::string expected = Query(writer_.get(), "select sum(length(s) * n) from t");
  ASSERT_EQ(Exec(writer_.get(), "PRAGMA wal_checkpoint(PASSIVE)"), SQLITE_OK);
  EXPECT_EQ(Seen(reader_.get()), Expect(3200));
  ASSERT_EQ(Exec(reader_.get(), "commit"), SQLITE_OK);
  ASSERT_EQ(Exec(writer_.get(), "PRAGMA wal_checkpoint(TRUNCATE)"), SQLITE_OK);
  writer_.reset();
  reader_.reset();
  std::error_code ec;  // the last session to close removes the log
  EXPECT_EQ(std::filesystem::exists(file_ + "-wal", ec) ? std::filesystem::file_size(file_ + "-wal", ec)
                                                        : 0U,
            0U);
  DbHandle again = Open(file_, nullptr);
  EXPECT_EQ(Seen(again.get()), Expect(rows));
  EXPECT_EQ(Query(again.get(), "select sum(length(s) * n) from t"), expected);
  EXPECT_EQ(IntegrityOf(again.get()), "ok");
}

// A child process writes through the VFS and ends with _exit, closing
// nothing.
void EndsAt(const std::string& file, bool commit) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    sqlite3* raw = nullptr;
    sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE, kSqliteWalWritesVfs);
    Exec(raw, "PRAGMA cache_size=20");
    Exec(raw, "begin");
    Exec(raw, Insert(1000, 1400));  // spills frames into the log
    const int rc = Exec(raw, commit ? "commit" : Insert(1400, 1410));
    _exit(rc == SQLITE_OK ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(SqliteWalWritesTest, AProcessEndingAfterACommitOrInATransactionLeavesWhatSqliteWould) {
  ASSERT_EQ(Exec(writer_.get(), Insert(0, 1000)), SQLITE_OK);
  writer_.reset();
  EndsAt(file_, /*commit=*/false);
  EXPECT_EQ(Seen(reader_.get()), Expect(1000));
  EndsAt(file_, /*commit=*/true);
  EXPECT_EQ(Seen(reader_.get()), Expect(1400));
  EXPECT_EQ(IntegrityOf(reader_.get()), "ok");
  // Opened afresh, with the log read from the file.
  reader_.reset();
  DbHandle again = Open(file_, nullptr);
  EXPECT_EQ(Seen(again.get()), Expect(1400));
  EXPECT_EQ(IntegrityOf(again.get()), "ok");
}

}  // namespace
}  // namespace korrbuch::db::engine
