// Preview requests in the control queue: taken in queue order with the open
// batches, claimed, and set to done.
#include "db/preview_queue.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "db/schema_status.h"
#include "support/db_fixture.h"
#include "support/plan_fixture.h"

namespace korrbuch::db {
namespace {

class PreviewQueueTest : public korrbuch::testing::DbTest {};

TEST_P(PreviewQueueTest, PreviewsAndOpenBatchesInQueueOrder) {
  korrbuch::testing::PlanBuilder plan(db());
  plan.ControlRecord("K1", "20170102080000", 1)
      .ControlRecord("K2", "20170102090000", kSteuersatzVorschau)
      .ControlRecord("K3", "20170102090000", kSteuersatzOffen)
      .ControlRecord("K4", "20170102070000", kSteuersatzVorschauFertig);
  ASSERT_EQ(plan.status().code(), 0);
  ParmKey key;
  std::int32_t sta = -1;
  ASSERT_TRUE(getNextParmKeyOderVorschau(db(), &key, &sta).ok()) << db().last_error();
  EXPECT_EQ(key, "K2");  // same time: by key
  EXPECT_EQ(sta, kSteuersatzVorschau);
  // The open batches' own poll does not see the request.
  ASSERT_TRUE(getNextParmKey(db(), &key).ok());
  EXPECT_EQ(key, "K3");

  EXPECT_EQ(Bdk_LockVorschau(db(), "K3").code(), 1403);
  ASSERT_TRUE(Bdk_LockVorschau(db(), "K2").ok());
  db().Control("commit").Ignore();
  ASSERT_TRUE(Bdk_VorschauFertig(db(), "K2").ok());
  EXPECT_EQ(Bdk_VorschauFertig(db(), "K2").code(), 1403);
  EXPECT_EQ(QueryInt("select BdkSta  from Rzb735Bdk where BdkKey='K2'"), kSteuersatzVorschauFertig);
  ASSERT_TRUE(getNextParmKeyOderVorschau(db(), &key, &sta).ok());
  EXPECT_EQ(key, "K3");
  EXPECT_EQ(sta, kSteuersatzOffen);
  Exec("update Rzb735Bdk set BdkSta=1 where BdkKey='K3'");
  key = "none";
  EXPECT_EQ(getNextParmKeyOderVorschau(db(), &key, &sta).code(), 1403);
  EXPECT_EQ(key, "none");
}

// Keys that no ParmKey carries, as a planners' tool can store them past
// the checks (SQLite: bytes, a zero byte, bad UTF-8; a long key with the
// checks off; PostgreSQL: a long key in a schema of an earlier init, whose
// varchar(32) counts characters). The poll reads each exactly and says
// why it cannot be carried; the set-aside moves exactly its control record
// to state 7, not the record of a cut or repaired copy of its key beside
// it, and only from the state the poll found.
TEST_P(PreviewQueueTest, AKeyNoParmKeyCarriesIsReadAsStoredAndSetAsideByItself) {
  Exec(is_postgres() ? "alter table Rzb735Bdk drop constraint len_BdkKey"
                     : "PRAGMA ignore_check_constraints=1");
  std::string umlauts;  // 20 characters, 40 bytes
  for (int i = 0; i < 20; ++i) umlauts += "\xC3\x9C";
  struct Case {
    const char* what;
    ExactValue key;
    KeyFault fault;
    std::string copy;  // the key cut or repaired, an open batch of its own
    bool sqlite_only;
  };
  const Case cases[] = {
      {"bytes", {"K1", true}, KeyFault::kNotText, "K1", true},
      {"no bytes", {"", true}, KeyFault::kNotText, "", true},
      {"zero byte", {std::string("K\0" "1", 3), false}, KeyFault::kZeroByte, "K", true},
      {"not UTF-8", {"K\xFF", false}, KeyFault::kNotUtf8, "K?", true},
      {"40 bytes", {umlauts, false}, KeyFault::kTooLong, umlauts.substr(0, 32), false},
      {"33 bytes", {std::string(31, 'K') + "\xC3\x9C", false}, KeyFault::kTooLong,
       std::string(31, 'K'), false},
  };
  const std::int32_t states[] = {kSteuersatzOffen, kSteuersatzVorschau};
  for (const Case& c : cases) {
    if (c.sqlite_only && is_postgres()) continue;
    for (const std::int32_t state : states) {
      SCOPED_TRACE(std::string(c.what) + " in state " + std::to_string(state));
      Exec("delete  from Rzb735Bdk");
      Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values "
           "(:b0,999,:b1,TO_DATE('20170101080000','yyyymmddHH24MISS'))",
           {Param::Exact(c.key), state});
      if (!c.copy.empty()) {
        Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values "
             "(:b0,999,:b1,TO_DATE('20170101090000','yyyymmddHH24MISS'))",
             {c.copy, state});
      }
      ExactValue key;
      std::int32_t sta = -1;
      ASSERT_EQ(getNextParmKeyOderVorschau(db(), &key, &sta).code(), 0) << db().last_error();
      EXPECT_EQ(key.bytes, c.key.bytes);
      EXPECT_EQ(key.blob, c.key.blob);
      EXPECT_EQ(sta, state);
      EXPECT_EQ(CheckParmKey(key), c.fault);
      // Not from a state the poll did not find.
      EXPECT_EQ(Bdk_Zurueckstellen(db(), key, state == 0 ? 5 : 0).code(), 1403);
      ASSERT_EQ(Bdk_Zurueckstellen(db(), key, state).code(), 0) << db().last_error();
      EXPECT_EQ(QueryInt("select BdkSta  from Rzb735Bdk where (BdkKey=:b0 and BdkLfd=999)",
                         {Param::Exact(key)}),
                kSteuersatzZurueckgestellt);
      EXPECT_EQ(Bdk_Zurueckstellen(db(), key, state).code(), 1403);
      // The copy is a batch of its own and comes next.
      if (!c.copy.empty()) {
        ExactValue next;
        ASSERT_EQ(getNextParmKeyOderVorschau(db(), &next, &sta).code(), 0);
        EXPECT_EQ(next.bytes, c.copy);
        EXPECT_EQ(CheckParmKey(next), KeyFault::kNone);
      } else {
        EXPECT_EQ(getNextParmKeyOderVorschau(db(), &key, &sta).code(), 1403);
      }
    }
  }
  // Keys that are carried: an empty one too (the loop reports it as ever).
  for (const ExactValue& good : {ExactValue{"K1", false}, ExactValue{std::string(32, 'K'), false},
                                 ExactValue{umlauts.substr(0, 32), false}, ExactValue{"", false}}) {
    EXPECT_EQ(CheckParmKey(good), KeyFault::kNone) << good.bytes;
  }
}

// The poll as one list of both states and one sort: the plain form of
// kGetNextParmKeyOderVorschau, which merges the two states' index orders.
constexpr std::string_view kPlainPoll =
    "select BDKKEY ,BDKSTA  from (select BDKKEY ,BDKSTA  from RZB735BDK where (BDKLFD=999 and "
    "BDKSTA in (0,5)) order by BDKDAT,BDKKEY ) where ROWNUM=1";

TEST_P(PreviewQueueTest, ThePollFindsWhatThePlainFormFinds) {
  struct Row {
    const char* key;
    std::int32_t lfd;
    std::int32_t sta;
    const char* dat;
  };
  // Queues of control records (999) and corrections; each is polled, the
  // batch found taken out of the queue (set to 1), until none is left.
  const std::vector<std::vector<Row>> queues = {
      {},
      {{"A", 999, 0, "20170102080000"}},
      {{"A", 999, 5, "20170102080000"}},
      // The same time: by key, across the two states either way.
      {{"B", 999, 0, "20170102080000"}, {"A", 999, 5, "20170102080000"},
       {"C", 999, 5, "20170102080000"}, {"D", 999, 0, "20170102080000"}},
      // Older ones of the other states and corrections do not count.
      {{"Z", 999, 5, "20170102090000"}, {"Y", 999, 0, "20170102100000"},
       {"A", 999, 1, "20160101000000"}, {"B", 999, 6, "20160101000000"},
       {"C", 1, 0, "20160101000000"}, {"D", 1, 5, "20160101000000"},
       {"X", 999, 0, "20170102085959"}, {"W", 999, 5, "20170102070000"}},
  };
  const std::string insert = "insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values "
                             "(:b0,:b1,:b2,TO_DATE(:b3,'yyyymmddHH24MISS'))";
  for (std::size_t q = 0; q < queues.size(); ++q) {
    SCOPED_TRACE("queue " + std::to_string(q));
    Exec("delete from Rzb735Bdk");
    for (const Row& r : queues[q]) Exec(insert, {r.key, r.lfd, r.sta, r.dat});
    for (int taken = 0;; ++taken) {
      ParmKey key("none"), plain_key("none");
      std::int32_t sta = -1, plain_sta = -1;
      const Status s = getNextParmKeyOderVorschau(db(), &key, &sta);
      const Status plain =
          db().QueryOne(kPlainPoll, {}, {Out::Str(plain_key), Out::Int(plain_sta)});
      ASSERT_EQ(s.code(), plain.code()) << db().last_error();
      EXPECT_EQ(key, plain_key);
      EXPECT_EQ(sta, plain_sta);
      if (!s.ok()) break;
      ASSERT_LT(taken, 10);
      Exec("update Rzb735Bdk set BdkSta=1 where BdkKey=:b0 and BdkLfd=999", {key.view()});
    }
    EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk where BdkLfd=999 and BdkSta in (0,5)"),
              0);
  }
}

// The statements of an idle pass (the poll, and the read of the queue's
// figures) read the poll's index and nothing else: on SQLite no temporary
// b-tree, which the engine would build, fill and free at every pass (with
// "BdkSta in (0,5)" and its sort, the poll built two).
TEST_P(PreviewQueueTest, TheIdlePassBuildsNoTemporaryTable) {
  if (is_postgres()) GTEST_SKIP() << "SQLite's programs only";
  for (const std::string_view text : {kGetNextParmKeyOderVorschau, kStatusQueue}) {
    SCOPED_TRACE(text);
    Cursor& c = db().cursor("program");
    ASSERT_TRUE(db().Open(c, "explain " + std::string(text), {}).ok()) << db().last_error();
    std::vector<std::string> built;
    int ops = 0;
    std::int32_t addr = 0, p1 = 0, p2 = 0, p3 = 0, p5 = 0;
    Text<64> opcode;
    Text<4096> p4, comment;
    Status s;
    while ((s = c.Fetch({Out::Int(addr), Out::Str(opcode), Out::Int(p1), Out::Int(p2),
                         Out::Int(p3), Out::Str(p4), Out::Int(p5), Out::Str(comment)}))
               .ok()) {
      ++ops;
      const std::string_view op = opcode.view();
      if (op == "OpenEphemeral" || op == "OpenAutoindex" || op == "SorterOpen") {
        built.emplace_back(op);
      }
    }
    c.Close().Ignore();
    EXPECT_TRUE(s.no_row()) << s.code();
    EXPECT_GT(ops, 5);
    EXPECT_EQ(built, std::vector<std::string>{});
  }
}

KORRBUCH_ENGINE_TESTS(PreviewQueueTest);

}  // namespace
}  // namespace korrbuch::db
