// The whole outputs of the demonstration's job, pinned byte for byte in
// golden files (tests/golden): the demonstration plan (tools/demo_plan)
// booked by the service as built, and the same batches all asked for as
// previews. Every row the service writes, the explanations (sentences and
// JSON) and preview reports among them, its log lines and its trace lines.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/db_fixture.h"
#include "support/golden.h"
#include "support/service_run.h"
#include "tools/admin_runner.h"

namespace korrbuch::testing {
namespace {

class DemoGoldenTest : public DbTest {
 protected:
  void FillDemo() {
    FillWithDemoPlan(net8(), schema());
  }

  // Runs the service over the queue until it is empty and pins what it
  // left: the tables, the log and the trace.
  void DrainAndCompare(const std::string& name) {
    ServiceRun run;
    run.WriteConfig(net8(), schema() + "X");
    ASSERT_EQ(run.Run("--drain korrbuch.cfg KORRBUCH 0 0 0 20261215"), 0) << run.Stderr();
    ExpectGolden(name + ".tables.txt", TablesText(db(), false));
    ExpectGolden(name + ".log.txt", LogWithoutTimes(run.Log(schema())));
    ExpectGolden(name + ".trace.txt", TraceWithoutTimes(run.Trace()));
  }
};

// A move, a delete with a create, a batch put back, a proposal batch and a
// preview request, booked in queue order.
TEST_P(DemoGoldenTest, TheDemonstrationsJob) {
  FillDemo();
  DrainAndCompare("demo");
}

// The same batches, each asked for as a preview: the reports, and nothing
// booked.
TEST_P(DemoGoldenTest, TheDemonstrationsBatchesPreviewed) {
  FillDemo();
  Exec("update Rzb735Bdk  set BdkSta=5 where BdkLfd=999 and BdkSta=0");
  DrainAndCompare("demo_previews");
}

KORRBUCH_ENGINE_TESTS(DemoGoldenTest);

}  // namespace
}  // namespace korrbuch::testing
