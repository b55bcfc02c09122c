// Crash safety of the service: a run ended at any statement of a batch
// (the test hook of the layer, KORRBUCH_TEST_ABORT_AFTER, obeyed by the
// service's build with the test hooks, korrbuch-test-hooks, ends the process
// instead of handing the engine its next statement) leaves the plan, the
// summaries, the corrections, the error rows and the backup table exactly
// as they were before the batch in hand, with that batch still open; a run
// started afterwards books what is left, and the tables end exactly as
// after one run without a fault.
#include <gtest/gtest.h>

#include <cctype>
#include <csignal>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "support/db_fixture.h"
#include "support/plan_fixture.h"
#include "support/service_run.h"

namespace korrbuch::frame {
namespace {

using korrbuch::testing::CorrectionRow;
using korrbuch::testing::PlanBuilder;
using korrbuch::testing::ServiceKeyEnv;
using korrbuch::testing::ServiceRun;

constexpr const char* kDay = "20170102";
constexpr const char* kArgs = "--drain korrbuch.cfg planner 20170101";
constexpr int kDiedOfAbort = 128 + SIGABRT;
constexpr int kDiedOfKill = 128 + SIGKILL;

// Which counts of statements a run is ended after: every one on SQLite;
// every fifth on PostgreSQL, where a run costs more and the server undoes
// whatever a lost session began. The build with the sanitizers, which look
// for faults of memory rather than of crash points, and which start each
// process far more slowly, takes every third and every tenth.
#if defined(__SANITIZE_ADDRESS__)
#define KORRBUCH_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORRBUCH_SANITIZED_BUILD 1
#endif
#endif
#ifdef KORRBUCH_SANITIZED_BUILD
constexpr int kSqliteStride = 3;
constexpr int kPostgresStride = 10;
#else
constexpr int kSqliteStride = 1;
constexpr int kPostgresStride = 5;
#endif

// The tables a batch run writes, and the columns left out of their
// comparison: those the database fills with the current time, the random
// number of an assignment (with their copies in the backup table), and the
// numbers of a person's assignments of a day (compared apart, see Dump).
constexpr const char* kWrittenTables[] = {"Rzb730Bdp", "Rzb725Bsm", "Rzb735Bdk", "Rzb746Err",
                                          "Rzb730Bdt"};
const std::set<std::string> kLeftOut = {"bdpdat", "bdprnd", "bdpbnr", "bsmdat",
                                        "errdat", "bdtdat", "bdtrnd"};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

CorrectionRow Corr(const char* key, std::int32_t lfd, std::int32_t sta, const char* pnr,
                   const char* esa, std::int32_t szv) {
  return CorrectionRow(key, lfd, sta, "PL1", pnr, kDay, "E1", esa, szv);
}

CorrectionRow Move(const char* key, std::int32_t lfd, const char* pnr, const char* from,
                   std::int32_t from_szv, const char* to, std::int32_t to_szv) {
  CorrectionRow c = Corr(key, lfd, 3, pnr, from, from_szv);
  c.oso = "E1";
  c.osa = to;
  c.osv = to_szv;
  return c;
}

class CrashSafetyTest : public korrbuch::testing::DbTest {
 protected:
  // One day of plan PL1: slots A1, A2 (08:00-16:00) and A3 (10:00-18:00) of
  // unit E1, people P1 to P3 with the working time 08:00-16:00. What a
  // batch run only reads.
  void BuildPlan() {
    PlanBuilder plan(db());
    plan.StaffingDay();
    ASSERT_EQ(plan.status().code(), 0);
  }

  // Empties the tables a batch run writes and fills them as before any
  // batch: nothing else is written by a run, so this gives the plan afresh.
  // The summaries of the three slots, P1 assigned to A1, and two open
  // batches:
  //   K1, booked whole: P2 is put into A3 (outside the working time:
  //   booked with an error row);
  //   K2, not booked: P1 moves from A1 to A2, then is put into a slot
  //   without summary row (not booked), so P1's saved row is put back, the
  //   summaries recomputed, the corrections of the slots cleared and K2's
  //   corrections written back.
  void PutBackWrittenTables() {
    for (const char* table : kWrittenTables) Exec(std::string("delete from ") + table);
    PlanBuilder plan(db());
    plan.Summary("PL1", "E1", "A1", kDay, 480, 960, 2, 1, 3)
        .Summary("PL1", "E1", "A2", kDay, 480, 960, 2, 1, 3)
        .Summary("PL1", "E1", "A3", kDay, 600, 1080, 2, 1, 3)
        .Assignment("PL1", "E1", "A1", "P1", kDay, 480, 960)
        .Correction(Corr("K1", 1, 2, "P2", "A3", 600))
        .ControlRecord("K1", "20170102080000")
        .Correction(Move("K2", 1, "P1", "A1", 480, "A2", 480))
        .Correction(Corr("K2", 2, 2, "P1", "A9", 480))
        .ControlRecord("K2", "20170102090000");
    ASSERT_EQ(plan.status().code(), 0);
  }

  // Every row of the written tables, each table in a stable order. The
  // numbers of a person's rows of a day (BdpBnr) follow the order in which
  // the database returns rows of the same start, which no statement fixes
  // and which may differ after a session was lost (on PostgreSQL the rows
  // it had begun to write leave their room behind): they are compared as
  // the set of numbers of each person, day and start.
  std::string Dump() {
    std::string out;
    for (const char* table : kWrittenTables) {
      const std::vector<std::string>& columns = Columns(table);
      EXPECT_FALSE(columns.empty()) << table;
      std::string select = "select ";
      std::string order;
      for (std::size_t i = 0; i < columns.size(); ++i) {
        select += (i == 0 ? "" : ",") + columns[i];
        order += (i == 0 ? "" : ",") + std::to_string(i + 1);
      }
      select += std::string(" from ") + table + " order by " + order;
      out += std::string(table) + ":\n" + Rows(select, columns.size());
    }
    out += "BdpBnr by person, day and start:\n" +
           Rows("select BdpPnr,BdpBdt,BdpSzv,BdpBnr from Rzb730Bdp order by 1,2,3,4", 4);
    return out;
  }

  // The rows of a query of `width` columns, one line each.
  std::string Rows(const std::string& select, std::size_t width) {
    std::string out;
    std::vector<Text<256>> values(width);
    std::vector<db::Out> outs;
    for (Text<256>& v : values) outs.push_back(db::Out::Str(v, db::Ind::kNullKeeps));
    db::Cursor cursor;
    EXPECT_EQ(db().Open(cursor, select, {}).code(), 0) << db().last_error() << "\n  in: " << select;
    for (;;) {
      for (Text<256>& v : values) v = "(null)";
      db::Status s = cursor.Fetch(outs);
      if (!s.ok()) {
        EXPECT_TRUE(s.no_row()) << s.code();
        break;
      }
      for (std::size_t i = 0; i < values.size(); ++i) {
        out += (i == 0 ? " " : "|") + std::string(values[i].c_str());
      }
      out += "\n";
    }
    cursor.Close().Ignore();
    return out;
  }

  // Runs the service with --drain; `env` adds settings to the key's.
  int RunService(const std::string& env = "") {
    return run_.Run(kArgs, ServiceKeyEnv() + (env.empty() ? "" : " " + env));
  }

  ServiceRun& run() { return run_; }

 private:
  // The table's columns in their order, without those left out.
  const std::vector<std::string>& Columns(const char* table) {
    std::vector<std::string>& columns = columns_[table];
    if (!columns.empty()) return columns;
    Text<64> column;
    db::Cursor cursor;
    if (is_postgres()) {
      EXPECT_EQ(db().Open(cursor,
                          "select cast(column_name as varchar(64)) from "
                          "information_schema.columns where table_schema=:b0 and "
                          "table_name=:b1 order by ordinal_position",
                          {Lower(schema()), Lower(table)})
                    .code(),
                0)
          << db().last_error();
    } else {
      EXPECT_EQ(
          db().Open(cursor, "select name from pragma_table_info(:b0) order by cid", {table}).code(),
          0)
          << db().last_error();
    }
    while (cursor.Fetch({db::Out::Str(column)}).ok()) {
      if (kLeftOut.count(Lower(column.c_str())) == 0) columns.emplace_back(column.c_str());
    }
    cursor.Close().Ignore();
    return columns;
  }

  ServiceRun run_;
  std::map<std::string, std::vector<std::string>> columns_;
};

TEST_P(CrashSafetyTest, ARunEndedAtAnyStatementLeavesTheBatchToBeBookedOnce) {
  ASSERT_TRUE(run().UseTestHooks()) << korrbuch::testing::kTestHooksMissing;
  BuildPlan();
  run().WriteConfig(net8(), schema() + "X");

  // The reference: the tables before the batches (s0), after K1 (s1) and
  // after both (s2), each batch run once without a fault. K2 is kept closed
  // while K1 runs, so that s1 can be taken between the two.
  PutBackWrittenTables();
  const std::string s0 = Dump();
  const char* k2_control = "update Rzb735Bdk set BdkSta=:b0 where BdkKey='K2' and BdkLfd=999";
  Exec(k2_control, {1});
  ASSERT_EQ(RunService(), 0) << run().Stderr();
  Exec(k2_control, {0});
  const std::string s1 = Dump();
  ASSERT_EQ(RunService(), 0) << run().Stderr();
  const std::string s2 = Dump();
  ASSERT_NE(s0, s1);
  ASSERT_NE(s1, s2);
  // Both batches left their marks: K1's error row, K2's corrections written
  // back (the one not booked with its error number).
  EXPECT_NE(s1.find("Rzb746Err:\n PL1|PLANK|"), std::string::npos) << s1;
  EXPECT_NE(s2.find(" K2|2|P1|"), std::string::npos) << s2;
  EXPECT_NE(s2.find("|1401|"), std::string::npos) << s2;

  // The run that ends after n statements, and a run started after it
  // without the fault, for n = 0, 1, 2, ... (or a stride of them, see
  // kSqliteStride) up to the first run that ends by itself.
  const int stride = is_postgres() ? kPostgresStride : kSqliteStride;
  int last_cut = -1;
  bool completed = false;
  for (int n = 0; n < 10000 && !completed; n += stride) {
    PutBackWrittenTables();
    const int rc = RunService("KORRBUCH_TEST_ABORT_AFTER=" + std::to_string(n));
    if (rc == 0) {
      completed = true;
      EXPECT_EQ(Dump(), s2);
      break;
    }
    ASSERT_EQ(rc, kDiedOfAbort) << "n=" << n << ": " << run().Stderr();
    last_cut = n;
    const std::string cut = Dump();
    ASSERT_TRUE(cut == s0 || cut == s1) << "ended after " << n << " statements:\n" << cut;
    ASSERT_EQ(RunService(), 0) << "n=" << n << ": " << run().Stderr();
    ASSERT_EQ(Dump(), s2) << "ended after " << n << " statements";
  }
  ASSERT_TRUE(completed);
  ASSERT_GT(last_cut, 10);

  // Killed (SIGKILL) as late in K2's run as the runs above were cut (with
  // every n: instead of its commit): K2 is left as it stood before its run.
  PutBackWrittenTables();
  EXPECT_EQ(RunService("KORRBUCH_TEST_ABORT_SIGNAL=KILL KORRBUCH_TEST_ABORT_AFTER=" +
                       std::to_string(last_cut)),
            kDiedOfKill)
      << run().Stderr();
  EXPECT_EQ(Dump(), s1);
  ASSERT_EQ(RunService(), 0) << run().Stderr();
  EXPECT_EQ(Dump(), s2);
}

// The service itself (korrbuch, the program that is installed and
// packaged) has no test hooks: started with their settings, it books both
// batches as a run without them does.
TEST_P(CrashSafetyTest, TheServiceItselfIgnoresTheTestHooksSettings) {
  BuildPlan();
  run().WriteConfig(net8(), schema() + "X");
  PutBackWrittenTables();
  ASSERT_EQ(RunService(), 0) << run().Stderr();
  const std::string booked = Dump();
  PutBackWrittenTables();
  ASSERT_NE(Dump(), booked);
  EXPECT_EQ(RunService("KORRBUCH_TEST_ABORT_SIGNAL=KILL KORRBUCH_TEST_ABORT_AFTER=0 "
                       "KORRBUCH_BENCH_POLL_ONLY=1"),
            0)
      << run().Stderr();
  EXPECT_EQ(Dump(), booked);
}

KORRBUCH_ENGINE_TESTS(CrashSafetyTest);

}  // namespace
}  // namespace korrbuch::frame
