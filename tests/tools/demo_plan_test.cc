// The demonstration of scripts/demo: the plan demo_plan builds, booked by
// the service as built.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/db_fixture.h"
#include "support/service_run.h"
#include "tools/admin_runner.h"

namespace korrbuch {
namespace {

class DemoPlanTest : public testing::DbTest {};

// The demo's proposal batch (OPTVS-0004: a proposal row of kind 9) is put
// back and deleted as intended, and says nothing in the log: no -Fehler
// line, in particular none about its kind.
TEST_P(DemoPlanTest, TheProposalBatchWritesNoErrorLine) {
  ASSERT_NO_FATAL_FAILURE(testing::FillWithDemoPlan(net8(), schema()));
  ASSERT_EQ(QueryInt("select count(*)  from Rzb735Bdk where BdkKey='OPTVS-0004' and BdkSta=9"),
            1);
  // The proposal batch alone is left open.
  Exec("update Rzb735Bdk  set BdkSta=1 where BdkLfd=999 and BdkKey<>'OPTVS-0004'");

  testing::ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  ASSERT_EQ(run.Run("--drain korrbuch.cfg KORRBUCH 0 0 0 20261215"), 0) << run.Stderr();
  EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk where BdkKey='OPTVS-0004'"), 0);
  EXPECT_EQ(run.Log(schema()), "");
  EXPECT_NE(run.Trace().find("Zustand vor Umbuchung herstellen"), std::string::npos)
      << run.Trace();
}

KORRBUCH_ENGINE_TESTS(DemoPlanTest);

}  // namespace
}  // namespace korrbuch
