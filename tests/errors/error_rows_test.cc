// Error rows: the context per correction, the running numbers, the location
// fields by error group, and a failed insert.
#include "errors/error_rows.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/db_fixture.h"
#include "support/log_dirs.h"
#include "util/log_file.h"

namespace korrbuch::errors {
namespace {

// Checks what an error row holds once it is stored. Err_Init fills a context with job, kind and
// first key field, and Err_Write adds error number, running number and location fields and inserts
// the row. The fixture keeps one context, err_, for a whole test, so the order of the writes
// decides the running numbers. Row() reads a row back by running number and error number, and
// LogText() shows whether an insert was reported.
util::ParmSatz Job() {
  util::ParmSatz parm;
  parm.ParmErf = "DISPO";
  parm.ParmJbd = "20240110123000";
  parm.ParmJbk = "BATCH-0001";
  parm.ParmArg3 = "ignored";
  return parm;
}

TEST(ErrInit, ClearsTheContextAndSetsJobAndKind) {
  const util::ParmSatz parm = Job();
  const struct {
    int kind;
    const char* kng;
  } kinds[] = {{1, "PLANG"}, {2, "PLANO"}, {3, "PLANK"}, {4, "PLANU"}, {0, ""}, {5, ""}};
  // The context is filled with leftovers first, so the empty and zero values expected below prove
  // clearing and not fresh defaults. Kinds 0 and 5 lie outside 1 to 4 and must leave ErrKng empty,
  // even over "XXXXX".
  for (const auto& k : kinds) {
    ErrSatz err;
    err.ErrKng = "XXXXX";
    err.ErrLfn = 17;
    err.ErrPnr = "P1";
    err.ErrZtv = 5;
    err.ErrFnr = 1588;
    Err_Init("PL1", err, parm, k.kind);
    EXPECT_EQ(err.ErrKng.view(), k.kng) << k.kind;
    EXPECT_EQ(err.ErrPlg.view(), "PL1");
    EXPECT_EQ(err.ErrErf.view(), "DISPO");
    EXPECT_EQ(err.ErrJbd.view(), "20240110123000");
    EXPECT_EQ(err.ErrJbk.view(), "BATCH-0001");
    EXPECT_EQ(err.ErrLfn, 0);
    EXPECT_EQ(err.ErrPnr.view(), "");
    EXPECT_EQ(err.ErrZtv, 0);
    EXPECT_EQ(err.ErrFnr, 0);
  }
}

// One stored error row; NULL shows as "<null>" (person, day), "<n>" or -1.
struct StoredErr {
  // Row() and the test cases fill this struct by position, strings first and then the three
  // numbers, so a reordered member would silently shift their values.
  std::string plg, kng, pnr, eso, esa, knz, bdt, erf, jbd, jbk;
  std::int32_t ztv = -1, ztb = -1, fnr = -1;
};

class ErrorRowsTest : public korrbuch::testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    korrbuch::testing::OpenLogs(logs_);
    // Leaves the running number at 0, so the first Err_Write of a test stores row 1.
    Err_Init("PL1", err_, Job(), kErrKngKorrektur);
  }

  // A log file that was never created reads as an empty string, so comparing with "" covers both
  // no file and an empty one.
  std::string LogText() {
    std::ifstream in(util::Log_FileName());
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }

  // The row with this running number and error number; its ErrDat must be
  // set.
  StoredErr Row(int lfn, int fnr) {
    Text<6> plg, kng, eso, esa, knz;
    // Person and day take eight characters, which leaves room for the longer marker "<null>"; the
    // shorter fields use "<n>".
    Text<9> pnr, bdt;
    Text<51> erf;
    Text<15> jbd;
    Text<33> jbk;
    std::int32_t ztv = -1, ztb = -1, got_fnr = -1;
    db::Status s = db().QueryOne(
        "select NVL(ErrPlg,'<n>') ,NVL(ErrKng,'<n>') ,NVL(ErrPnr,'<null>') ,NVL(ErrEso,'<n>') "
        ",NVL(ErrEsa,'<n>') ,NVL(ErrKnz,'<n>') ,NVL(TO_CHAR(ErrBdt,'yyyymmdd'),'<null>') "
        ",NVL(ErrZtv,-1) ,NVL(ErrZtb,-1) ,NVL(ErrFnr,-1) ,NVL(ErrErf,'<n>') ,NVL(ErrJbd,'<n>') "
        ",NVL(ErrJbk,'<n>')  from Rzb746Err where ((ErrLfn=:b0 and ErrFnr=:b1) and ErrDat is "
        "not null)",
        {lfn, fnr},
        {db::Out::Str(plg), db::Out::Str(kng), db::Out::Str(pnr), db::Out::Str(eso),
         db::Out::Str(esa), db::Out::Str(knz), db::Out::Str(bdt), db::Out::Int(ztv),
         db::Out::Int(ztb), db::Out::Int(got_fnr), db::Out::Str(erf), db::Out::Str(jbd),
         db::Out::Str(jbk)});
    // A missing row fails the test here without ending it. Calls that drop the result of Row()
    // therefore still check that the row exists.
    EXPECT_EQ(s.code(), 0) << "row " << lfn << "/" << fnr << ": " << db().last_error();
    // The numbers move behind the strings here: the select list has them in the middle, StoredErr
    // at the end.
    return {plg.str(), kng.str(), pnr.str(), eso.str(), esa.str(), knz.str(), bdt.str(),
            erf.str(), jbd.str(), jbk.str(), ztv, ztb, got_fnr};
  }

  int Rows() { return QueryInt("select count(*)  from Rzb746Err"); }

  korrbuch::testing::TempDir logs_;
  ErrSatz err_;
};

TEST_P(ErrorRowsTest, RunningNumbersPerCorrectionAndTheWrapAfter9999) {
  Err_Write(db(), 1250, err_);
  Err_Write(db(), 1251, err_);
  EXPECT_EQ(err_.ErrLfn, 2);
  Row(1, 1250);
  Row(2, 1251);

  // The next correction starts again at 1.
  Err_Init("PL2", err_, Job(), kErrKngKorrektur);
  // Running number 1 occurs three times in this test, with errors 1250, 1252 and 1254; the
  // differing error numbers let Row() tell them apart.
  Err_Write(db(), 1252, err_);
  EXPECT_EQ(Row(1, 1252).plg, "PL2");

  // Row 9999 is written as 9999, the one after it as 1.
  err_.ErrLfn = 9998;
  // The counter goes from 9998 to 9999 for this row and is then set back to 0, so the next write
  // gets 1.
  Err_Write(db(), 1253, err_);
  EXPECT_EQ(err_.ErrLfn, 0);
  Err_Write(db(), 1254, err_);
  Row(9999, 1253);
  Row(1, 1254);
  EXPECT_EQ(Rows(), 5);
  EXPECT_EQ(LogText(), "");
}

TEST_P(ErrorRowsTest, LocationFieldsFollowTheErrorGroup) {
  db::BssSatz bss;
  bss.BssPlg = "PL1";
  bss.BssEso = "SE1";
  bss.BssEsa = "SA1";
  // This value and the two times below must not reach the row: the case for 1101 expects "<n>" and
  // 0/0.
  bss.BssBsz = "RQ1";
  bss.BssVon = 360;
  bss.BssBis = 720;

  db::PnrSatz pnr;
  pnr.Pnr = "00004711";
  pnr.Eso = "PE1";
  pnr.Esa = "PA1";
  pnr.Azt = "M0815";
  pnr.Dat = "20240116";
  pnr.Kev = 420;
  pnr.Keb = 900;
  // The second pair ends at a lower number than it starts; 1320 and 360 are expected back in that
  // order, not swapped.
  pnr.Glv = 1320;
  pnr.Glb = 360;

  db::BdpSatz bdp;
  bdp.BdpPnr = "00000042";
  bdp.BdpEso = "BE1";
  bdp.BdpEsa = "BA1";
  bdp.BdpBsz = "FR";
  bdp.BdpBdt = "20240117";
  bdp.BdpSzv = 480;
  bdp.BdpSzb = 960;
  // Differs from BdpSzv and BdpSzb on purpose: the row for 1588 must show 480/960, not 500/900.
  bdp.BdpZtv = 500;
  bdp.BdpZtb = 900;

  db::BsmSatz bsm;
  bsm.BsmEso = "ME1";
  bsm.BsmEsa = "MA1";
  bsm.BsmBsz = "SP";
  bsm.BsmBdt = "20240118";
  bsm.BsmSzv = 1200;
  bsm.BsmSzb = 300;

  const std::string kNull = "<null>";
  const std::string kNo = "<n>";
  struct Case {
    const char* what;
    int fnr;
    StoredErr want;
  };
  std::vector<Case> cases;
  // Runs the writer at once and notes the case afterwards, so a case's place in the list equals
  // its running number. Changes to pnr between two calls therefore affect later rows alone.
  auto write = [&](const char* what, int fnr, auto writer, StoredErr want) {
    writer();
    cases.push_back({what, fnr, want});
  };
  write("assignment 1588", 1588, [&] { Err_Write(db(), &bdp, 1588, err_); },
        {"", "", "00000042", "BE1", "BA1", "FR", "20240117", "", "", "", 480, 960, 1588});
  write("requirement 1101", 1101, [&] { Err_Write(db(), &bss, 1101, err_); },
        {"", "", kNull, "SE1", "SA1", kNo, kNull, "", "", "", 0, 0, 1101});
  // Zrm picks the pair of times that is stored: 2 gives Glv/Glb (1320/360), 1 gives Kev/Keb
  // (420/900), and 0 gives 0/0 while the other person fields stay filled.
  pnr.Zrm = 2;
  write("person, second pair", 1401, [&] { Err_Write(db(), &pnr, 1401, err_); },
        {"", "", "00004711", "PE1", "PA1", "M0815", "20240116", "", "", "", 1320, 360, 1401});
  pnr.Zrm = 1;
  write("person, first pair", 1402, [&] { Err_Write(db(), &pnr, 1402, err_); },
        {"", "", "00004711", "PE1", "PA1", "M0815", "20240116", "", "", "", 420, 900, 1402});
  pnr.Zrm = 0;
  write("person, no pair", 1403, [&] { Err_Write(db(), &pnr, 1403, err_); },
        {"", "", "00004711", "PE1", "PA1", "M0815", "20240116", "", "", "", 0, 0, 1403});
  write("summary 1601", 1601, [&] { Err_Write(db(), &bsm, 1601, err_); },
        {"", "", kNull, "ME1", "MA1", "SP", "20240118", "", "", "", 1200, 300, 1601});
  // Without location data the texts are stored as NULL but the times as 0, not NULL, which would
  // read back as -1. The last 0 is not compared; the loop checks against the case's own error
  // number.
  const StoredErr bare = {"", "", kNull, kNo, kNo, kNo, kNull, "", "", "", 0, 0, 0};
  write("12xx without record", 1250, [&] { Err_Write(db(), 1250, err_); }, bare);
  // The error number decides, not the record passed: a filled bdp leaves no trace under 1099 or
  // 1499.
  write("below 1100", 1099, [&] { Err_Write(db(), &bdp, 1099, err_); }, bare);
  write("record of another group", 1499, [&] { Err_Write(db(), &bdp, 1499, err_); }, bare);
  // The cast selects the BsmSatz overload, which a plain nullptr could not do; a null record still
  // gives a row, just without location fields.
  write("16xx without a record", 1602,
        [&] { Err_Write(db(), static_cast<const db::BsmSatz*>(nullptr), 1602, err_); }, bare);

  ASSERT_EQ(Rows(), static_cast<int>(cases.size()));
  int lfn = 0;
  for (const Case& c : cases) {
    const StoredErr got = Row(++lfn, c.fnr);
    SCOPED_TRACE(c.what);
    EXPECT_EQ(got.plg, "PL1");
    EXPECT_EQ(got.kng, "PLANK");
    EXPECT_EQ(got.erf, "DISPO");
    EXPECT_EQ(got.jbd, "20240110123000");
    EXPECT_EQ(got.jbk, "BATCH-0001");
    EXPECT_EQ(got.fnr, c.fnr);
    EXPECT_EQ(got.pnr, c.want.pnr);
    EXPECT_EQ(got.eso, c.want.eso);
    EXPECT_EQ(got.esa, c.want.esa);
    EXPECT_EQ(got.knz, c.want.knz);
    EXPECT_EQ(got.bdt, c.want.bdt);
    EXPECT_EQ(got.ztv, c.want.ztv);
    EXPECT_EQ(got.ztb, c.want.ztb);
  }
  // Nothing of a row stays in the context for the next one.
  EXPECT_EQ(err_.ErrPnr.view(), "");
  EXPECT_EQ(err_.ErrBdt.view(), "");
  EXPECT_EQ(err_.ErrZtv, 0);
  EXPECT_EQ(err_.ErrFnr, 0);
  // What Err_Init set outlasts the writes, so one call serves all rows of a correction.
  EXPECT_EQ(err_.ErrPlg.view(), "PL1");
}

TEST_P(ErrorRowsTest, FailedInsertIsLoggedAndStillCounted) {
  db::BdpSatz bdp;
  bdp.BdpPnr = "00000042";
  bdp.BdpEso = "BE1";
  bdp.BdpEsa = "BA1";
  bdp.BdpBdt = "20240117";
  Err_Write(db(), &bdp, 1588, err_);

  // Another program takes the table away for a moment.
  auto other = Connect();
  ASSERT_NE(other, nullptr);
  ExecOn(*other, "alter table Rzb746Err rename to Rzb746Erx");
  Err_Write(db(), &bdp, 1589, err_);
  // The failed row has used up number 2, and its location fields are cleared as after a good
  // insert.
  EXPECT_EQ(err_.ErrLfn, 2);
  EXPECT_EQ(err_.ErrPnr.view(), "");
  EXPECT_NE(LogText().find("  -Fehler: Err_Write->Err_Insert() RC: -942!\n"), std::string::npos)
      << LogText();
  // The table must be back before the next write, or that one would fail for the wrong reason.
  ExecOn(*other, "alter table Rzb746Erx rename to Rzb746Err");

  // A day that is no date fails the insert as well; the session goes on.
  bdp.BdpBdt = "20241341";
  Err_Write(db(), &bdp, 1590, err_);
  bdp.BdpBdt = "20240117";
  Err_Write(db(), &bdp, 1591, err_);

  EXPECT_EQ(Rows(), 2);
  Row(1, 1588);
  // Numbers 2 and 3 went to the failed inserts, so the second stored row carries 4.
  Row(4, 1591);
  EXPECT_EQ(err_.ErrLfn, 4);
  EXPECT_NE(LogText().find("-Fehler: Err_Write->Err_Insert() RC: -1843!"), std::string::npos)
      << LogText();
}

// The job's user name goes into every error row: cut to its field before a
// character that does not fit whole, and stored as UTF-8 on every engine
// even when the command line gave it in another encoding.
TEST_P(ErrorRowsTest, UserNamesAreCutAtACharacterAndStoredAsUtf8) {
  std::string umlauts;
  for (int i = 0; i < 30; ++i) umlauts += "\xC3\xBC";
  // The limit is 50 bytes and each umlaut takes two. Thirty of them (60 bytes) are cut to 25; with
  // the leading "x", 24 fit (49 bytes), since one more would end at byte 51. The lone byte FC is
  // not valid UTF-8 and is stored as "?".
  const struct {
    std::string arg;
    std::string stored;
  } cases[] = {
      {umlauts, umlauts.substr(0, 50)},  // 25 of 30 characters
      {"x" + umlauts, "x" + umlauts.substr(0, 48)},
      {"M\xFCller", "M?ller"},  // Latin-1
  };
  int fnr = 1200;
  for (const auto& c : cases) {
    const char* argv[] = {"korrbuch", "korrbuch.cfg", c.arg.c_str()};
    util::ParmSatz parm;
    util::ParmSatz_Fill(3, argv, &parm);
    // Restarts the running number, so every case is row 1 and the rising error number identifies
    // it.
    Err_Init("PL1", err_, parm, kErrKngKorrektur);
    Err_Write(db(), ++fnr, err_);
    EXPECT_EQ(Row(1, fnr).erf, c.stored);
  }
  EXPECT_EQ(LogText(), "");
}

// GoogleTest runs TEST_P cases once their suite is instantiated; ErrInit is a plain TEST and does
// not depend on this.
KORRBUCH_ENGINE_TESTS(ErrorRowsTest);

}  // namespace
}  // namespace korrbuch::errors
