// The one loop of runs again on real engines: a spoiled optimistic run is
// done again at once, guided, as if it had never been.
#include "db/unit/runs_again.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/status_codes.h"
#include "support/db_fixture.h"
#include "support/log_dirs.h"
#include "util/log_file.h"
#include "util/random.h"

namespace korrbuch::db::unit {
namespace {

constexpr ChangeStatement kInsertControl = {
    "savepoint Test_Insert_Sp",
    "insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values "
    "(:b0,:b1,:b2,TO_DATE(:b3,'yyyymmddHH24MISS'))",
    "rollback  to Test_Insert_Sp"};

class RunsAgainTest : public korrbuch::testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    korrbuch::testing::OpenLogs(logs_);
  }
  void TearDown() override {
    korrbuch::testing::CloseLogs();
    DbTest::TearDown();
  }

  static std::vector<std::string> Lines(const std::string& file, std::size_t skip) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line.substr(skip));
    return lines;
  }

  korrbuch::testing::TempDir logs_;
};

// The work undoes a change with "rollback  to" a savepoint: in an optimistic
// unit only a savepoint of the engine can, so the first run is spoiled at
// the step that set it. The run again takes that step guided, and stands:
// it alone leaves its log and trace lines, it draws the random numbers the
// first run drew, and what it commits is what a protected run gives.
TEST_P(RunsAgainTest, ASpoiledRunIsDoneAgainAsIfItHadNeverBeen) {
  int runs = 0;
  std::vector<int> drawn;
  RunsAgain again(db(), UnitMode::kOptimistic);
  const Status begun = again.RunUntilItStands([&] {
    ++runs;
    util::Log_Printf("-Info: run %d", runs);
    util::Trace_Write("Lauf: %02d:%02d:%02d\n");
    drawn.push_back(util::Random_Percent());
    db().Control("savepoint Test_Undo_Sp").Ignore();
    EXPECT_EQ(db().Change(kInsertControl, {"K1", 999, 0, "20170101120000"}).code(), 0);
    db().Control("rollback  to Test_Undo_Sp").Ignore();
    const Status s = db().Change(kInsertControl, {"K2", 999, 0, "20170101120000"});
    EXPECT_EQ(s.code(), runs == 1 ? code::kUnitSpoiled : 0);
  });
  ASSERT_TRUE(begun.ok()) << db().last_error();
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(db().unit_steps().needed_steps(), std::vector<std::int64_t>{1});
  ASSERT_EQ(drawn.size(), 2u);
  EXPECT_EQ(drawn[0], drawn[1]);
  // The lines of the run that stands are held until the caller says.
  EXPECT_FALSE(std::filesystem::exists(util::Log_FileName()));
  util::Log_Release(true);
  EXPECT_EQ(again.unit().Commit().code(), 0) << db().last_error();
  EXPECT_EQ(Lines(util::Log_FileName(), 21), std::vector<std::string>{"-Info: run 2"});
  EXPECT_EQ(Lines(util::Trace_FileName(), 0).size(), 1u);
  EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk where BdkKey='K1'"), 0);
  EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk where BdkKey='K2'"), 1);
}

KORRBUCH_ENGINE_TESTS(RunsAgainTest);

}  // namespace
}  // namespace korrbuch::db::unit
