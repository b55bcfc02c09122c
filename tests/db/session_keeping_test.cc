// Whether the server session stays a connection's own from one transaction
// to the next: connected directly, and through PgBouncer
// (support/pgbouncer.h) in session and in transaction mode; and the
// instance lock, which is taken only where the session stays.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>

#include "db/connection.h"
#include "db/status_codes.h"
#include "db/unit/unit_of_work.h"
#include "support/db_fixture.h"
#include "support/pgbouncer.h"

namespace korrbuch::db {
namespace {

using korrbuch::testing::DbTest;
using korrbuch::testing::PgBouncer;

// True once `done` holds; false when it still does not after 30 s.
bool WaitUntil(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

const char* Name(SessionKeeping k) {
  switch (k) {
    case SessionKeeping::kDirect:
      return "direct";
    case SessionKeeping::kKept:
      return "kept";
    case SessionKeeping::kPerTransaction:
      return "per transaction";
  }
  return "?";
}

class SessionKeepingTest : public DbTest {
 protected:
  // What the connection's check answers, the short way and the plain way
  // (a second session and a second transaction always): "a/b".
  static std::string BothWays(Connection& conn) {
    std::string both;
    for (const bool always_probe : {false, true}) {
      SessionKeeping k = SessionKeeping::kDirect;
      const Status s = conn.CheckSessionKept(&k, always_probe);
      if (!s.ok()) return "status " + std::to_string(s.code()) + ": " + conn.last_error();
      both += both.empty() ? Name(k) : std::string("/") + Name(k);
    }
    return both;
  }

  bool LockHeld() {
    bool held = false;
    return db().InstanceLockHeld(&held).ok() && held;
  }
};

// Connected directly, the session is the connection's own: PostgreSQL
// knows it from the server's key data at once, and the plain way agrees.
TEST_P(SessionKeepingTest, ADirectSessionStaysTheConnectionsOwn) {
  EXPECT_EQ(BothWays(db()), is_postgres() ? "direct/kept" : "direct/direct");
  // Only outside a unit of work.
  {
    UnitOfWork unit(db());
    ASSERT_TRUE(unit.begin_status().ok());
    SessionKeeping k = SessionKeeping::kDirect;
    EXPECT_EQ(db().CheckSessionKept(&k).code(), code::kBadStatement);
  }
  ASSERT_EQ(db().LockInstance().code(), 0) << db().last_error();
  EXPECT_TRUE(LockHeld());
}

KORRBUCH_ENGINE_TESTS(SessionKeepingTest);

class PoolerTest : public SessionKeepingTest {};

// Transaction pooling: the second session gets the server session the
// connection had just used. The lock is not taken, neither at the first
// LockInstance nor at a reconnect, so none is left on a pooled server
// session for another client to find as its own.
TEST_P(PoolerTest, TransactionPoolingIsFoundAndNoLockIsTakenThere) {
  PgBouncer bouncer;
  ASSERT_EQ(bouncer.Start(net8(), "transaction"), "");
  Connection pooled;
  ASSERT_EQ(pooled.Connect("", "", bouncer.Conninfo(), schema()).code(), 0) << pooled.last_error();
  EXPECT_EQ(BothWays(pooled), "per transaction/per transaction");
  EXPECT_EQ(pooled.LockInstance().code(), code::kSessionPooled);
  EXPECT_NE(pooled.last_error().find("transaction pooling"), std::string::npos)
      << pooled.last_error();
  EXPECT_NE(pooled.last_error().find("pool_mode = session"), std::string::npos)
      << pooled.last_error();
  EXPECT_FALSE(LockHeld());
  // A second client is refused the same way (not let in by a lock that a
  // pooled server session holds).
  Connection second;
  ASSERT_EQ(second.Connect("", "", bouncer.Conninfo(), schema()).code(), 0);
  EXPECT_EQ(second.LockInstance().code(), code::kSessionPooled);
  EXPECT_FALSE(LockHeld());
}

// Session pooling keeps the server session for the client: the lock is
// taken and holds against a second client. When the pooler turns to
// transaction pooling, the reconnect after the session's loss finds it,
// takes no lock and leaves the connection lost.
TEST_P(PoolerTest, SessionPoolingKeepsTheSessionAndTheLockUntilTheModeChanges) {
  PgBouncer bouncer;
  ASSERT_EQ(bouncer.Start(net8(), "session"), "");
  Connection first;
  ASSERT_EQ(first.Connect("", "", bouncer.Conninfo(), schema()).code(), 0) << first.last_error();
  EXPECT_EQ(BothWays(first), "kept/kept");
  ASSERT_EQ(first.LockInstance().code(), 0) << first.last_error();
  EXPECT_TRUE(LockHeld());
  Connection second;
  ASSERT_EQ(second.Connect("", "", bouncer.Conninfo(), schema()).code(), 0);
  EXPECT_EQ(second.LockInstance().code(), code::kInstanceLocked) << second.last_error();

  // Every client's session ends: the lock with it; the reconnect takes it
  // again.
  ASSERT_EQ(bouncer.DropClients(), "");
  ASSERT_TRUE(WaitUntil([&] { return !LockHeld(); }));
  ASSERT_EQ(first.Reconnect().code(), 0) << first.last_error();
  EXPECT_TRUE(LockHeld());

  ASSERT_EQ(bouncer.SetPoolMode("transaction"), "");
  ASSERT_EQ(bouncer.DropClients(), "");
  ASSERT_TRUE(WaitUntil([&] { return !LockHeld(); }));
  EXPECT_EQ(first.Reconnect().code(), code::kSessionPooled) << first.last_error();
  EXPECT_TRUE(first.lost());
  EXPECT_FALSE(LockHeld());
}

// Session pooling with one server session for the service: the second
// session's question waits for a server session until it is given up (5 s),
// and the connection's own comparison says that its session stays.
TEST_P(PoolerTest, SessionPoolingWithNoServerSessionToSpareKeepsTheSession) {
  PgBouncer bouncer;
  ASSERT_EQ(bouncer.Start(net8(), "session", 1), "");
  Connection pooled;
  ASSERT_EQ(pooled.Connect("", "", bouncer.Conninfo(), schema()).code(), 0) << pooled.last_error();
  ASSERT_EQ(pooled.LockInstance().code(), 0) << pooled.last_error();
  EXPECT_TRUE(LockHeld());
}

INSTANTIATE_TEST_SUITE_P(Postgres, PoolerTest,
                         ::testing::Values(korrbuch::testing::EngineKind::kPostgres),
                         korrbuch::testing::EngineParamName);

}  // namespace
}  // namespace korrbuch::db
