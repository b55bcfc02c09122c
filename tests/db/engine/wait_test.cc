// The wait between two polls of the queue: another session that opens a
// batch ends it (the wake-up), a signal ends it, and otherwise it lasts its
// time. The waits assert why they ended, never how long they took.
#include "db/engine/wait.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "db/control_queue.h"
#include "db/preview_queue.h"
#include "db/unit/unit_of_work.h"
#include "support/db_fixture.h"

namespace korrbuch::db {
namespace {

// Long enough that a wait ending with kTimedOut would have missed a wake-up.
constexpr long kLong = 60000;
// A wait that no wake-up is expected to end.
constexpr long kQuiet = 300;

class WaitTest : public korrbuch::testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    other_ = Connect();
    ASSERT_NE(other_, nullptr);
  }

  // The service's side before a batch comes: the wake-ups of what came
  // before are taken, and the queue is polled empty.
  void Idle() {
    while (db().WaitForWork(50) == WaitEnd::kWoken) {
    }
    ParmKey key;
    std::int32_t state = 0;
    ASSERT_EQ(getNextParmKeyOderVorschau(db(), &key, &state).code(), 1403);
  }
  void Other(const std::string& text) { ExecOn(*other_, text); }

  std::unique_ptr<Connection> other_;
};

TEST_P(WaitTest, ABatchOpenedByAnotherSessionEndsTheWait) {
  Other("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta) values ('OLD',999,1)");
  struct Case {
    const char* what;
    const char* statement;
    const char* key;
  };
  const Case cases[] = {
      {"a new open control record",
       "insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values ('NEW',999,0,sysdate)", "NEW"},
      {"a closed control record opened again",
       "update Rzb735Bdk  set BdkSta=0 where BdkKey='OLD' and BdkLfd=999", "OLD"},
      {"a new control record asking for a preview",
       "insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values ('PRE',999,5,sysdate)", "PRE"},
      {"a preview asked for again",
       "update Rzb735Bdk  set BdkSta=5 where BdkKey='OLD' and BdkLfd=999", "OLD"},
  };
  for (const Case& c : cases) {
    Idle();
    Other(c.statement);
    EXPECT_EQ(db().WaitForWork(kLong), WaitEnd::kWoken) << c.what;
    ParmKey key;
    std::int32_t state = 0;
    ASSERT_TRUE(getNextParmKeyOderVorschau(db(), &key, &state).ok())
        << c.what << ": " << db().last_error();
    EXPECT_EQ(key, c.key) << c.what;
    ASSERT_TRUE(Bdk_UpdSteuersatz(db(), c.key).ok()) << db().last_error();
  }
}

// On PostgreSQL only an opened control record notifies. On SQLite every
// commit of another session changes the files and wakes the service, which
// then finds nothing to do.
TEST_P(WaitTest, WhatElseAnotherSessionWritesWakesOnlyOnSqlite) {
  Other("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta) values ('OPEN',999,0)");
  Other("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta) values ('DONE',999,1)");
  const char* statements[] = {
      "insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta) values ('OPEN',1,0)",  // a correction
      "insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta) values ('NEW',999,1)",  // inserted closed
      "update Rzb735Bdk  set BdkErf='PLANER' where BdkKey='OPEN' and BdkLfd=999",  // stays open
      "update Rzb735Bdk  set BdkSta=1 where BdkKey='OPEN' and BdkLfd=999",  // a close
      "delete  from Rzb735Bdk  where BdkKey='DONE'",
  };
  const WaitEnd expected = is_postgres() ? WaitEnd::kTimedOut : WaitEnd::kWoken;
  for (const char* statement : statements) {
    while (db().WaitForWork(50) == WaitEnd::kWoken) {
    }
    Other(statement);
    EXPECT_EQ(db().WaitForWork(is_postgres() ? kQuiet : kLong), expected) << statement;
  }
}

// The service's own writes wake nobody: after a batch an idle service
// sleeps out its waits.
TEST_P(WaitTest, TheSessionsOwnWritesWakeNobody) {
  Idle();
  Other("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta) values ('B1',999,0)");
  ASSERT_EQ(db().WaitForWork(kLong), WaitEnd::kWoken);
  Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta) values ('B1',1,0)");
  ASSERT_TRUE(Bdk_UpdSteuersatz(db(), "B1").ok()) << db().last_error();
  {
    UnitOfWork unit(db());
    ASSERT_TRUE(unit.begin_status().ok());
    Exec("update Rzb735Bdk  set BdkFnr=1 where BdkKey='B1' and BdkLfd=1");
    ASSERT_TRUE(unit.Commit().ok()) << db().last_error();
  }
  EXPECT_EQ(db().WaitForWork(kQuiet), WaitEnd::kTimedOut);
  EXPECT_EQ(db().WaitForWork(kQuiet), WaitEnd::kTimedOut);
}

// A batch opened while the session runs a statement of its own: on
// PostgreSQL its notification comes with that statement's answer at the
// latest (and is then in libpq's hands, the socket empty); the next wait
// still ends at once.
TEST_P(WaitTest, ABatchOpenedDuringAStatementEndsTheNextWait) {
  Idle();
  Other("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta) values ('B1',999,0)");
  ASSERT_EQ(QueryInt("select count(*)  from Rzb735Bdk where BdkKey='B1'"), 1);
  EXPECT_EQ(db().WaitForWork(kLong), WaitEnd::kWoken);
}

TEST_P(WaitTest, TheWakeUpComesBackWithAReconnect) {
  Idle();
  ASSERT_TRUE(db().Reconnect().ok()) << db().last_error();
  Idle();
  Other("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta) values ('B1',999,0)");
  EXPECT_EQ(db().WaitForWork(kLong), WaitEnd::kWoken);
}

extern "C" void IgnoreSignal(int) {}

TEST_P(WaitTest, ASignalEndsTheWait) {
  struct sigaction sa {};
  struct sigaction old {};
  sa.sa_handler = IgnoreSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART, as the service installs its handlers
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  Idle();
  const pthread_t waiting = pthread_self();
  std::thread signaller([waiting] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    pthread_kill(waiting, SIGUSR1);
  });
  const WaitEnd end = db().WaitForWork(kLong);
  signaller.join();
  sigaction(SIGUSR1, &old, nullptr);
  EXPECT_EQ(end, WaitEnd::kInterrupted);
}

// Without the trigger (a schema not upgraded yet) the wait lasts its time
// and the next poll finds the batch.
TEST_P(WaitTest, WithoutTheTriggerThePollFindsTheBatch) {
  if (!is_postgres()) GTEST_SKIP() << "the trigger is PostgreSQL's";
  Exec("drop trigger Kbr735Bdk_Offen on Rzb735Bdk");
  Idle();
  Other("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta) values ('B1',999,0)");
  EXPECT_EQ(db().WaitForWork(kQuiet), WaitEnd::kTimedOut);
  ParmKey key;
  ASSERT_TRUE(getNextParmKey(db(), &key).ok()) << db().last_error();
  EXPECT_EQ(key, "B1");
}

KORRBUCH_ENGINE_TESTS(WaitTest);

TEST(WaitDeadlineTest, SleepsOutItsTimeAndCountsDown) {
  EXPECT_EQ(engine::SleepFor(0), WaitEnd::kTimedOut);
  EXPECT_EQ(engine::SleepFor(5), WaitEnd::kTimedOut);
  const engine::WaitDeadline deadline(kLong);
  EXPECT_GT(deadline.left(), 0);
  EXPECT_LE(deadline.left(), kLong);
  EXPECT_EQ(engine::WaitDeadline(0).left(), 0);
}

}  // namespace
}  // namespace korrbuch::db
