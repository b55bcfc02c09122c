// The look-back queries on a person's assignments, on real engines.
#include "db/assignment_lookback.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "db/assignments.h"
#include "db/status_codes.h"
#include "db/working_time.h"
#include "support/db_fixture.h"

namespace korrbuch::db {
namespace {

using korrbuch::testing::DbTest;

// The defaults describe a row that both look-back cursors deliver: blank status, blank codes and
// an active key. A test names only the columns that decide whether or where its row appears.
// Designated initializers must follow the declaration order, so a new member belongs where the
// calls below still compile.
struct Row {
  const char* pnr = "P1";
  const char* bdt = "20170102";
  const char* eso = "E1";
  std::int32_t szv = 480;
  const char* sts = " ";
  std::int32_t akt = -1;  // the start minute
  std::int32_t osv = 0;
  const char* fc1 = "   ";
  const char* fc2 = "   ";
  std::int32_t azt = 60;
};

// "bdt/eso/szv/akt" of a record: what the ordering tests compare.
std::string Id(const BdpSatz& s) {
  return s.BdpBdt.str() + "/" + s.BdpEso.str() + "/" + std::to_string(s.BdpSzv) + "/" +
         std::to_string(s.BdpAkt);
}

class AssignmentLookbackTest : public DbTest {
 protected:
  void InsertBdp(const Row& r) {
    BdpSatz s;
    s.BdpPnr = r.pnr;
    s.BdpBdt = r.bdt;
    s.BdpEso = r.eso;
    s.BdpEsa = "A1";
    s.BdpSzv = r.szv;
    s.BdpSzb = r.szv + 480;
    s.BdpFc1 = r.fc1;
    s.BdpFc2 = r.fc2;
    s.BdpFc3 = "   ";
    s.BdpOsv = r.osv;
    s.BdpPlg = "PL1";
    s.BdpAsw = 1;
    s.BdpSts = r.sts;
    s.BdpAzt = r.azt;
    s.BdpRnd = 7;
    // A negative akt asks for an active row, whose key repeats the start minute: szv 300 gives
    // BdpAkt 300. A value of zero or more, such as kBdpAktInaktiv, is stored as given.
    s.BdpAkt = r.akt < 0 ? r.szv : r.akt;
    // The columns after the unconverted day of Bdp_PnrTag, each its own.
    s.BdpBnr = 3;
    s.BdpAwp = 2;
    s.BdpPau = 30;
    s.BdpBzt = 450;
    s.BdpOsw = 5;
    s.BdpKos = 99.5;
    // A fatal assertion leaves only this helper, so the calling test runs on after a failed
    // insert.
    ASSERT_EQ(Bdp_Insert(db(), s).code(), 0) << db().last_error();
  }
};

TEST_P(AssignmentLookbackTest, DayCursorTakesActiveRowsWithoutOriginsAndDummiesBySlot) {
  InsertBdp({.eso = "E1", .szv = 300});
  // E2 and E3 start at the same minute, and the later BdpOsv is inserted first. Only ordering by
  // BdpOsv after the start puts E3 (100) ahead of E2 (200); insertion order or BdpEso would give
  // the reverse.
  InsertBdp({.eso = "E2", .szv = 120, .osv = 200});
  InsertBdp({.eso = "E3", .szv = 120, .osv = 100});
  InsertBdp({.eso = "E4", .szv = 60, .sts = "O"});  // an active "O" row all the same
  InsertBdp({.eso = "E5", .szv = 30, .sts = "D"});
  InsertBdp({.eso = "E6", .szv = 90, .sts = "M", .akt = kBdpAktInaktiv});
  InsertBdp({.eso = "E7", .szv = 200, .sts = "M", .fc1 = "X  "});  // codes do not matter here
  InsertBdp({.bdt = "20170103", .eso = "E8", .szv = 10});
  InsertBdp({.pnr = "P2", .eso = "E9", .szv = 20});

  ASSERT_EQ(Bdp_PnrTag_Open(db(), "P1", "20170102").code(), 0) << db().last_error();
  BdpSatz s;
  // This cursor does not deliver BdpDat, so the marker has to survive each read.
  s.BdpDat = "untouched";
  std::vector<std::string> seen;
  Status st;
  while ((st = Bdp_PnrTag_Read(db(), &s)).ok()) {
    seen.push_back(Id(s));
    EXPECT_EQ(s.BdpDat, "untouched");
    // The expected values differ from one another, so a column fetched into its neighbour's field
    // shows up here.
    EXPECT_EQ(s.BdpRnd, 7);
    EXPECT_EQ(s.BdpBnr, 3);
    EXPECT_EQ(s.BdpAwp, 2);
    EXPECT_EQ(s.BdpPau, 30);
    EXPECT_EQ(s.BdpBzt, 450);
    EXPECT_EQ(s.BdpOsw, 5);
    EXPECT_EQ(s.BdpKos, 99.5);
  }
  EXPECT_EQ(st.code(), code::kNoRow) << db().last_error();
  EXPECT_EQ(seen, (std::vector<std::string>{"20170102/E3/120/120", "20170102/E2/120/120",
                                            "20170102/E7/200/200", "20170102/E1/300/300"}));
  // The read that reports the end does not clear the record; it still holds the last row
  // delivered.
  EXPECT_EQ(Id(s), "20170102/E1/300/300");
  EXPECT_EQ(Bdp_PnrTag_Close(db()).code(), 0);
}

TEST_P(AssignmentLookbackTest, NeighbourCursorTakesTheDayBeforeAndAfterInDateOrder) {
  // Around a year's end, so that the neighbour days are real date steps.
  InsertBdp({.bdt = "20161230", .eso = "E1"});  // two days before
  InsertBdp({.bdt = "20161231", .eso = "E2", .szv = 1200});
  InsertBdp({.bdt = "20170101", .eso = "E3", .szv = 900});
  InsertBdp({.bdt = "20170101", .eso = "E4", .szv = 480});
  // Start minute 0 on the later day tells the sort keys apart: ordered by minute alone, E5 would
  // come first, but by date and then minute it comes last.
  InsertBdp({.bdt = "20170102", .eso = "E5", .szv = 0});
  InsertBdp({.bdt = "20170103", .eso = "E6"});  // two days after
  InsertBdp({.bdt = "20170101", .eso = "E7", .fc1 = "X  "});
  InsertBdp({.bdt = "20170101", .eso = "E8", .fc2 = ""});  // a NULL code is no blank code
  InsertBdp({.bdt = "20170101", .eso = "E9", .sts = "D"});
  InsertBdp({.bdt = "20170101", .eso = "EA", .sts = "O"});
  InsertBdp({.bdt = "20170101", .eso = "EB", .akt = kBdpAktInaktiv});
  InsertBdp({.pnr = "P2", .bdt = "20170101", .eso = "EC"});

  PnrSatz pnr;
  pnr.Pnr = "P1";
  pnr.Dat = "20170101";
  ASSERT_EQ(Bdp_VorNchBsz_Open(db(), pnr).code(), 0) << db().last_error();
  BdpSatz s;
  std::vector<std::string> seen;
  Status st;
  while ((st = Bdp_VorNchBsz_Read(db(), &s)).ok()) {
    seen.push_back(Id(s));
    // Unlike the day cursor, this one fills BdpDat, as a 14-character yyyymmddHH24MISS text.
    EXPECT_EQ(s.BdpDat.size(), 14u) << s.BdpDat.view();
    EXPECT_EQ(s.BdpKos, 99.5);
  }
  EXPECT_EQ(st.code(), code::kNoRow) << db().last_error();
  EXPECT_EQ(seen, (std::vector<std::string>{"20161231/E2/1200/1200", "20170101/E4/480/480",
                                            "20170101/E3/900/900", "20170102/E5/0/0"}));
  EXPECT_EQ(Bdp_VorNchBsz_Close(db()).code(), 0);
}

TEST_P(AssignmentLookbackTest, FailedOpenShowsInTheFirstReadAndLeavesTheRecord) {
  InsertBdp({});
  struct Case {
    const char* what;
    Status (*open)(Connection&);
    Status (*read)(Connection&, BdpSatz*);
    Status (*close)(Connection&);
  };
  // Month 13 in "20171301" makes the date conversion fail, which gives a negative code rather than
  // kNoRow.
  const Case cases[] = {
      {"Bdp_PnrTag", [](Connection& c) { return Bdp_PnrTag_Open(c, "P1", "20171301"); },
       Bdp_PnrTag_Read, Bdp_PnrTag_Close},
      {"Bdp_VorNchBsz", [](Connection& c) { return Bdp_VorNchBsz_Open(c, "P1", "20171301"); },
       Bdp_VorNchBsz_Read, Bdp_VorNchBsz_Close},
  };
  for (const Case& c : cases) {
    Status opened = c.open(db());
    EXPECT_LT(opened.code(), 0) << c.what;
    BdpSatz s;
    // Markers that differ from a new record's values show that the failed read writes nothing.
    s.BdpPnr = "keep";
    s.BdpSzv = 17;
    // The read repeats the code of the failed open, so a caller that checks only its read loop
    // still learns of the error. Closing afterwards succeeds.
    EXPECT_EQ(c.read(db(), &s).code(), opened.code()) << c.what;
    EXPECT_EQ(s.BdpPnr, "keep") << c.what;
    EXPECT_EQ(s.BdpSzv, 17) << c.what;
    EXPECT_EQ(c.close(db()).code(), 0) << c.what;
  }
}

TEST_P(AssignmentLookbackTest, GrossMinutesCountEveryActiveRowOfTheDay) {
  InsertBdp({.eso = "E1", .azt = 100});
  InsertBdp({.eso = "E2", .sts = "O", .azt = 40});
  InsertBdp({.eso = "E3", .sts = "D", .azt = 7});
  InsertBdp({.eso = "E4", .fc1 = "X  ", .azt = 3});
  InsertBdp({.eso = "E5", .akt = kBdpAktInaktiv, .azt = 1000});
  InsertBdp({.bdt = "20170103", .eso = "E6", .azt = 500});
  InsertBdp({.pnr = "P2", .eso = "E7", .azt = 600});

  PnrSatz pnr;
  pnr.Pnr = "P1";
  pnr.Dat = "20170102";
  ASSERT_EQ(TagArbZt_Brutto(db(), &pnr).code(), 0) << db().last_error();
  // 100 + 40 + 7 + 3 = 150: origin, dummy and coded rows count here, though the cursors leave them
  // out. The inactive row, the other day and the other person would add 1000, 500 or 600.
  EXPECT_EQ(pnr.ArbMin, 150);

  // Starting from 99 separates a written 0 from an untouched output. A person without rows is a
  // success with 0 minutes, not kNoRow, while a failed call leaves the 99.
  std::int32_t minutes = 99;
  ASSERT_EQ(TagArbZt_Brutto(db(), "P3", "20170102", minutes).code(), 0) << db().last_error();
  EXPECT_EQ(minutes, 0);

  minutes = 99;
  EXPECT_LT(TagArbZt_Brutto(db(), "P1", "20171301", minutes).code(), 0);
  EXPECT_EQ(minutes, 99);
}

KORRBUCH_ENGINE_TESTS(AssignmentLookbackTest);

}  // namespace
}  // namespace korrbuch::db
