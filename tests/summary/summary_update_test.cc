// Recomputation of a staffing summary row: the factor cases, a real slot
// with every kind of assignment and open proposals, and the failures.
#include "summary/summary_update.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "db/staffing_summary.h"
#include "support/db_fixture.h"
#include "support/log_dirs.h"
#include "util/log_file.h"

namespace korrbuch::summary {
namespace {

using db::BsmSatz;

TEST(BsmFktBerechnen, FactorCases) {
  struct Case {
    int sol, min, max, ist, htg, htv, htn, ova, ove;
    int fkt;
  };
  const Case cases[] = {
      // target 2, minimum 1, maximum 3
      {2, 1, 3, 0, 0, 0, 0, 0, 0, -150},
      {2, 1, 3, 1, 0, 0, 0, 0, 0, -33},
      {2, 1, 3, 2, 0, 0, 0, 0, 0, 0},
      {2, 1, 3, 3, 0, 0, 0, 0, 0, 90},
      {2, 1, 3, 4, 0, 0, 0, 0, 0, 190},
      // target, minimum and maximum 0
      {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0, 0, 0, 1, 0, 0, 0, 0, 0, 190},
      // further below the minimum
      {5, 2, 8, 0, 0, 0, 0, 0, 0, -166},
      {10, 10, 10, 9, 0, 0, 0, 0, 0, -109},
      // code 1 does not count; codes 2 and 3 only in pairs
      {2, 1, 3, 2, 1, 0, 0, 0, 0, -33},
      {2, 1, 3, 2, 0, 1, 0, 0, 0, 0},
      {2, 1, 3, 2, 0, 1, 1, 0, 0, -33},
      // open proposals count as carried out
      {2, 1, 3, 2, 0, 0, 0, 1, 0, -33},
      {2, 1, 3, 2, 0, 0, 0, 0, 1, 90},
      // an excess of less than one percent is none (target 100: 101 is
      // on target, 102 above; maximum 200: 201 is within, 203 above)
      {100, 50, 300, 101, 0, 0, 0, 0, 0, 0},
      {100, 50, 300, 102, 0, 0, 0, 0, 0, 90},
      {10, 5, 200, 201, 0, 0, 0, 0, 0, 90},
      {10, 5, 200, 203, 0, 0, 0, 0, 0, 190},
      // figures outside the contract divide by nothing below 1 and do not
      // overflow: target, minimum and maximum -1, or the largest int
      {-1, -1, -1, 0, 0, 0, 0, 0, 0, 190},
      {-1, -1, -1, 0, 0, 0, 0, 0, 1, 190},
      {-1, -1, -1, 0, 1, 0, 0, 0, 0, 0},
      {-1, -1, -1, 0, 2, 0, 0, 0, 0, -200},
      {-5, -9, -1, 0, 9, 0, 0, 0, 0, -400},
      {2147483647, 2147483647, 2147483647, 0, 0, 0, 0, 0, 0, -199},
      {2147483647, 0, 2147483647, 0, 0, 0, 0, 0, 0, -99},
      {0, 0, 0, 2147483647, 0, 0, 0, 0, 0, 190},
  };
  for (const Case& c : cases) {
    BsmSatz b;
    b.BsmSol = c.sol;
    b.BsmMin = c.min;
    b.BsmMax = c.max;
    b.BsmIst = c.ist;
    b.BsmHtg = c.htg;
    b.BsmHtv = c.htv;
    b.BsmHtn = c.htn;
    b.BsmOva = c.ova;
    b.BsmOve = c.ove;
    b.BsmFkt = 12345;
    BsmFkt_Berechnen(&b);
    EXPECT_EQ(b.BsmFkt, c.fkt) << "sol " << c.sol << " min " << c.min << " max " << c.max
                               << " ist " << c.ist << " htg " << c.htg << " htv " << c.htv
                               << " htn " << c.htn << " ova " << c.ova << " ove " << c.ove;
  }
}

constexpr const char* kDay = "20240115";
constexpr const char* kBlank = "   ";

class SummaryUpdateTest : public korrbuch::testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    korrbuch::testing::OpenLogs(logs_);
  }

  std::string LogText() {
    std::ifstream in(util::Log_FileName());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // A summary row of slot P1/E1/A1/480-960 in variant `asw`.
  void InsertBsm(int asw, int sol, int min, int max, int fkt, int ova, int ove) {
    if (optional_columns()) {
      Exec("insert into Rzb725Bsm (BsmBdt,BsmEso,BsmEsa,BsmSzv,BsmSzb,BsmPlg,BsmAsw,BsmBsz,"
           "BsmSol,BsmMin,BsmMax,BsmIst,BsmHtg,BsmHtv,BsmHtn,BsmKor,BsmKos,BsmKo2,BsmId1,BsmId8,"
           "BsmFkt,BsmErf,BsmKng,BsmSta,BsmOva,BsmOve) values (TO_DATE(:b0,'yyyymmdd'),'E1','A1',"
           "480,960,'P1',:b1,'B01',:b2,:b3,:b4,99,99,99,99,99,99.0,99.0,99,99,:b5,'PLANER',3,4,"
           ":b6,:b7)",
           {kDay, asw, sol, min, max, fkt, ova, ove});
    } else {
      Exec("insert into Rzb725Bsm (BsmBdt,BsmEso,BsmEsa,BsmSzv,BsmSzb,BsmPlg,BsmAsw,BsmBsz,"
           "BsmSol,BsmMin,BsmMax,BsmIst,BsmHtg,BsmHtv,BsmHtn,BsmKor,BsmKos,BsmKo2,BsmId1,BsmId8,"
           "BsmFkt,BsmErf,BsmKng,BsmSta) values (TO_DATE(:b0,'yyyymmdd'),'E1','A1',480,960,'P1',"
           ":b1,'B01',:b2,:b3,:b4,99,99,99,99,99,99.0,99.0,99,99,:b5,'PLANER',3,4)",
           {kDay, asw, sol, min, max, fkt});
    }
  }

  void InsertBdp(int asw, const char* pnr, const char* sts, int ztb, const char* fc1,
                 const char* fc2, const char* fc3, double kos, int id) {
    Exec("insert into Rzb730Bdp (BdpPnr,BdpBdt,BdpEso,BdpEsa,BdpSzv,BdpSzb,BdpPlg,BdpAsw,BdpSts,"
         "BdpZtv,BdpZtb,BdpFc1,BdpFc2,BdpFc3,BdpKos,BdpId1,BdpId8,BdpAkt) values (:b0,"
         "TO_DATE(:b1,'yyyymmdd'),'E1','A1',480,960,'P1',:b2,:b3,480,:b4,:b5,:b6,:b7,:b8,:b9,:b10,"
         "1)",
         {pnr, kDay, asw, sts, ztb, fc1, fc2, fc3, kos, id, 2 * id});
  }

  // An open proposal of the optimiser: out of this slot or into it.
  void InsertProposal(int lfd, int asw, bool into) {
    const char* here = "E1";
    const char* there = "E9";
    Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkBdt,BdkEso,BdkEsa,BdkSzv,BdkAsw,BdkOso,BdkOsa,"
         "BdkOsv,BdkOsw,BdkSta,BdkErf) values ('OPTVS1',:b0,TO_DATE(:b1,'yyyymmdd'),:b2,'A1',480,"
         ":b3,:b4,'A1',480,:b5,9,'OPTIMIERUNG')",
         {lfd, kDay, into ? there : here, asw, into ? here : there, asw});
  }

  // The slot's assignments: ordinary, coded, "O", "M", "U" and "D" rows.
  void FillSlot(int asw) {
    InsertBdp(asw, "A", " ", 960, kBlank, kBlank, kBlank, 10.0, 1);    // ordinary
    InsertBdp(asw, "B", " ", 900, "X  ", kBlank, kBlank, 20.0, 2);     // code 1, other end
    InsertBdp(asw, "C", "U", 960, kBlank, "Y  ", kBlank, 40.0, 4);     // moved, code 2
    InsertBdp(asw, "D", "M", 960, kBlank, kBlank, kBlank, 80.0, 8);    // booked by correction
    InsertBdp(asw, "E", "O", 960, kBlank, kBlank, "Z  ", 160.0, 16);   // inactive origin
    InsertBdp(asw, "F", "D", 960, "X  ", "Y  ", "Z  ", 320.0, 32);     // dummy
  }

  BsmSatz Read(int asw) {
    BsmSatz b;
    b.BsmPlg = "P1";
    b.BsmEso = "E1";
    b.BsmEsa = "A1";
    b.BsmBdt = kDay;
    b.BsmSzv = 480;
    b.BsmAsw = asw;
    EXPECT_EQ(db::Bsm_PKeyRead(db(), &b).code(), 0) << db().last_error();
    return b;
  }

  // The figures FillSlot gives.
  static void ExpectCounts(const BsmSatz& b) {
    EXPECT_EQ(b.BsmIst, 4);  // A, B, C, D
    EXPECT_EQ(b.BsmHtg, 1);  // B
    EXPECT_EQ(b.BsmHtv, 1);  // C
    EXPECT_EQ(b.BsmHtn, 0);  // only the "O" and "D" rows carry code 3
    EXPECT_EQ(b.BsmKor, 2);  // C, D
    EXPECT_DOUBLE_EQ(b.BsmKos, 90.0);   // A, D
    EXPECT_DOUBLE_EQ(b.BsmKo2, 230.0);  // A, B, C, E
    EXPECT_EQ(b.BsmId1, 15);
    EXPECT_EQ(b.BsmId2, 0);
    EXPECT_EQ(b.BsmId8, 30);
  }

  korrbuch::testing::TempDir logs_;
};

class SummaryUpdateShortTest : public SummaryUpdateTest {
 protected:
  bool optional_columns() const override { return false; }
};

TEST_P(SummaryUpdateTest, RecomputesTheSlotWithItsOpenProposals) {
  InsertBsm(1, 5, 2, 8, 55, 9, 9);
  FillSlot(1);
  InsertProposal(1, 1, /*into=*/false);
  InsertProposal(2, 1, /*into=*/true);
  InsertProposal(3, 1, /*into=*/true);

  BsmSatz b = Read(1);
  ASSERT_EQ(Update_BsmSatz(db(), &b), 1);
  // i = 4 + 1 - 1 (code 1) - 0 + 2 (in) - 1 (out) = 5 against s = 6: -16.
  EXPECT_EQ(b.BsmFkt, -16);

  const BsmSatz stored = Read(1);
  ExpectCounts(stored);
  EXPECT_EQ(stored.BsmOva, 1);
  EXPECT_EQ(stored.BsmOve, 2);
  EXPECT_EQ(stored.BsmFkt, -16);
  // What does not derive from assignments passes through.
  EXPECT_EQ(stored.BsmSol, 5);
  EXPECT_EQ(stored.BsmMin, 2);
  EXPECT_EQ(stored.BsmMax, 8);
  EXPECT_EQ(stored.BsmSzb, 960);
  EXPECT_EQ(stored.BsmBsz.view(), "B01");
  EXPECT_EQ(stored.BsmErf.view(), "PLANER");
  EXPECT_EQ(stored.BsmKng, 3);
  EXPECT_EQ(stored.BsmSta, 4);
  EXPECT_EQ(LogText(), "");
}

TEST_P(SummaryUpdateTest, VariantsThreeAndFourKeepFactorAndProposalCounts) {
  for (int asw : {3, 4}) {
    InsertBsm(asw, 5, 2, 8, 55, 7, 8);
    FillSlot(asw);
    InsertProposal(10 * asw, asw, /*into=*/true);
    BsmSatz b = Read(asw);
    ASSERT_EQ(Update_BsmSatz(db(), &b), 1) << "variant " << asw;
    const BsmSatz stored = Read(asw);
    ExpectCounts(stored);
    EXPECT_EQ(stored.BsmFkt, 55) << "variant " << asw;
    EXPECT_EQ(stored.BsmOva, 7) << "variant " << asw;
    EXPECT_EQ(stored.BsmOve, 8) << "variant " << asw;
  }
}

TEST_P(SummaryUpdateTest, FailedWriteLogsItsLineAndAnswersZero) {
  FillSlot(1);
  // No summary row for the slot: the update finds none (1403).
  BsmSatz b;
  b.BsmPlg = "P1";
  b.BsmEso = "E1";
  b.BsmEsa = "A1";
  b.BsmBdt = kDay;
  b.BsmSzv = 480;
  b.BsmSzb = 960;
  b.BsmAsw = 1;
  EXPECT_EQ(Update_BsmSatz(db(), &b), 0);
  ExpectCounts(b);  // the record holds the recomputed values all the same
  EXPECT_NE(LogText().find("  -Fehler: Update_BsmSatz()->Bsm_PKeyUpd() RC: 1403! PLG: P1 ESO: E1 "
                           "ESA: A1 UHRVON: 480 DAT: 20240115\n"),
            std::string::npos)
      << LogText();
  EXPECT_EQ(QueryInt("select count(*)  from Rzb725Bsm"), 0);
}

TEST_P(SummaryUpdateTest, FailedCountWritesNothingOverTheRow) {
  InsertBsm(1, 5, 2, 8, 55, 7, 8);
  FillSlot(1);
  BsmSatz b = Read(1);
  Exec("alter table Rzb730Bdp rename to Rzb730Bdx");
  EXPECT_EQ(Update_BsmSatz(db(), &b), 0);
  EXPECT_NE(LogText().find("-Fehler: Update_BsmSatz()->Bdp_BsmCount_Read() RC: -942! PLG: P1 "
                           "ESO: E1 ESA: A1 UHRVON: 480 DAT: 20240115\n"),
            std::string::npos)
      << LogText();
  // The stored figures stay; no zeros were written.
  const BsmSatz stored = Read(1);
  EXPECT_EQ(stored.BsmIst, 99);
  EXPECT_EQ(stored.BsmId8, 99);
  EXPECT_EQ(stored.BsmFkt, 55);
}

TEST_P(SummaryUpdateTest, FailedProposalCountIsLoggedAndTheWriteGoesAhead) {
  InsertBsm(1, 5, 2, 8, 55, 1, 0);
  FillSlot(1);
  BsmSatz b = Read(1);
  Exec("alter table Rzb735Bdk rename to Rzb735Bdx");
  ASSERT_EQ(Update_BsmSatz(db(), &b), 1);
  EXPECT_NE(LogText().find("-Fehler: checkOptimierungsVorschlaege()->Count_OptVorschlaege() RC: "
                           "-942! PLG: P1 ESO: E1 ESA: A1 UHRVON: 480 DAT: 20240115\n"),
            std::string::npos)
      << LogText();
  const BsmSatz stored = Read(1);
  ExpectCounts(stored);
  // The counts as read (one out) enter the factor: i = 4 + 1 - 1 - 1 = 3.
  EXPECT_EQ(stored.BsmOva, 1);
  EXPECT_EQ(stored.BsmOve, 0);
  EXPECT_EQ(stored.BsmFkt, -50);
}

TEST_P(SummaryUpdateShortTest, ProposalsEnterTheFactorWithoutBeingStored) {
  InsertBsm(1, 5, 2, 8, 55, 0, 0);
  FillSlot(1);
  InsertProposal(1, 1, /*into=*/true);
  InsertProposal(2, 1, /*into=*/true);
  BsmSatz b = Read(1);
  ASSERT_EQ(Update_BsmSatz(db(), &b), 1);
  const BsmSatz stored = Read(1);
  ExpectCounts(stored);
  // i = 4 + 1 - 1 + 2 = 6 = s.
  EXPECT_EQ(stored.BsmFkt, 0);
  EXPECT_EQ(stored.BsmOve, 0);
  EXPECT_EQ(LogText(), "");
}

KORRBUCH_ENGINE_TESTS(SummaryUpdateTest);
KORRBUCH_ENGINE_TESTS(SummaryUpdateShortTest);

}  // namespace
}  // namespace korrbuch::summary
