// The correction-period run on a real plan.
#include "booking/correction_run.h"

#include <gtest/gtest.h>

#include "booking/booking_fixture.h"

namespace korrbuch::testing {
namespace {

class CorrectionRunTest : public BookingTest {};

TEST_P(CorrectionRunTest, MovesAnOrdinaryRowAndRecomputesBothSlots) {
  BuildDay();
  plan().Correction(Move("K1", 1, "P1", "A1", 480, "A2", 480)).ControlRecord("K1", "20170102080000");
  RunBatch("K1");

  db::BdpSatz o;
  ASSERT_EQ(ReadRow("P1", "A1", 480, 9999, &o).code(), 0) << LogText();
  EXPECT_EQ(o.BdpSts, "O");
  EXPECT_EQ(o.BdpOsa, "A2");
  db::BdpSatz m;
  ASSERT_EQ(ReadRow("P1", "A2", 480, 480, &m).code(), 0) << LogText();
  EXPECT_EQ(m.BdpSts, "M");
  EXPECT_EQ(m.BdpOsa, "A1");
  EXPECT_EQ(m.BdpErf, "TESTER");
  EXPECT_EQ(m.BdpAzt, 480);
  EXPECT_EQ(m.BdpPau, 30);
  EXPECT_DOUBLE_EQ(m.BdpKos, 240.0);
  EXPECT_EQ(Summary("A1", 480).BsmIst, 0);
  EXPECT_EQ(Summary("A2", 480).BsmIst, 1);
  EXPECT_EQ(Summary("A2", 480).BsmKor, 1);
  EXPECT_EQ(QueryInt("select count(*) from Rzb730Bdt"), 0);
  EXPECT_EQ(LogText(), "");
}

TEST_P(CorrectionRunTest, ASecondCorrectionThatFailsRestoresThePeriodAfterTheThird) {
  BuildDay();
  // 1 moves P1 to A2, 2 creates P1 in a slot without summary row (1401),
  // 3 creates P1 in A3: booked, then everything of P1 is put back.
  plan()
      .Correction(Move("K1", 1, "P1", "A1", 480, "A2", 480))
      .Correction(Corr("K1", 2, 2, "P1", "A9", 480))
      .Correction(Corr("K1", 3, 2, "P1", "A3", 600))
      .ControlRecord("K1", "20170102080000");
  RunBatch("K1");

  db::BdpSatz row;
  ASSERT_EQ(ReadRow("P1", "A1", 480, 480, &row).code(), 0) << LogText();
  EXPECT_EQ(row.BdpSts, " ");
  EXPECT_EQ(RowsOf("P1"), 1);
  EXPECT_EQ(Summary("A1", 480).BsmIst, 1);
  EXPECT_EQ(Summary("A2", 480).BsmIst, 0);
  EXPECT_EQ(Summary("A3", 600).BsmIst, 0);
  EXPECT_EQ(QueryInt("select count(*) from Rzb730Bdt"), 0);
  // The corrections are written back with state 0 and their error numbers.
  EXPECT_EQ(QueryInt("select BdkFnr from Rzb735Bdk where BdkKey='K1' and BdkLfd=2"), 1401);
  EXPECT_EQ(QueryInt("select count(*) from Rzb735Bdk where BdkKey='K1' and BdkLfd<999 and "
                     "BdkSta=0"),
            3);
  EXPECT_EQ(LogText().find("Bdk_PKeyUpd"), std::string::npos) << LogText();
}

KORRBUCH_ENGINE_TESTS(CorrectionRunTest);

}  // namespace
}  // namespace korrbuch::testing
