// The correction cursor, the write-back of a correction and the deletion
// of a slot's corrections and proposals, on real engines.
#include "db/corrections.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "db/status_codes.h"
#include "support/db_fixture.h"

namespace korrbuch::db {
namespace {

using korrbuch::testing::DbTest;

// Writes all 48 columns of the record into one line, so that a single string comparison checks a
// whole record and a mismatch prints both sides with field names. A new field must be added here
// too, or the comparisons in these tests will not notice it. BdkSts stands in brackets so that an
// empty or blank value stays visible.
std::string Show(const BdkSatz& s) {
  std::ostringstream o;
  o << "Key=" << s.BdkKey.view() << " Lfd=" << s.BdkLfd << " Pnr=" << s.BdkPnr.view()
    << " Bdt=" << s.BdkBdt.view() << " Eso=" << s.BdkEso.view() << " Esa=" << s.BdkEsa.view()
    << " Szv=" << s.BdkSzv << " Szb=" << s.BdkSzb << " Bsz=" << s.BdkBsz.view()
    << " Jhr=" << s.BdkJhr << " Mon=" << s.BdkMon << " Woc=" << s.BdkWoc << " Jwc=" << s.BdkJwc
    << " Ttp=" << s.BdkTtp.view() << " Tag=" << s.BdkTag << " Ztv=" << s.BdkZtv
    << " Ztb=" << s.BdkZtb << " Kst=" << s.BdkKst.view() << " Fc1=" << s.BdkFc1.view()
    << " Fc2=" << s.BdkFc2.view() << " Fc3=" << s.BdkFc3.view() << " Oso=" << s.BdkOso.view()
    << " Osa=" << s.BdkOsa.view() << " Osv=" << s.BdkOsv << " Osb=" << s.BdkOsb
    << " Osz=" << s.BdkOsz.view() << " Plg=" << s.BdkPlg.view() << " Asw=" << s.BdkAsw << " Sts=["
    << s.BdkSts.view() << "] Fnr=" << s.BdkFnr << " Sta=" << s.BdkSta << " Dat=" << s.BdkDat.view()
    << " Txt=" << s.BdkTxt.view() << " Erf=" << s.BdkErf.view() << " Azt=" << s.BdkAzt
    << " Id=" << s.BdkId1 << "," << s.BdkId2 << "," << s.BdkId3 << "," << s.BdkId4 << ","
    << s.BdkId5 << "," << s.BdkId6 << "," << s.BdkId7 << "," << s.BdkId8 << " Akt=" << s.BdkAkt
    << " Rnd=" << s.BdkRnd << " Osw=" << s.BdkOsw << " Zvo=" << s.BdkZvo.view()
    << " Zbi=" << s.BdkZbi.view();
  return o.str();
}

// A correction with a different value in every field (derived from lfd),
// texts as long as the table allows.
// "K1", "K2", ... Appended rather than "K" + std::to_string(n): GCC 12 at -O3
// reports a false -Wrestrict overlap inside operator+(const char*, string&&).
std::string BatchKey(std::int32_t n) {
  std::string key = "K";
  key += std::to_string(n);
  return key;
}

// Only BdkLfd, BdkTxt, BdkErf and BdkAzt follow lfd; apart from the key, all other values are
// fixed. Two corrections made here therefore name the same person, day and slots, which the
// write-back and delete tests rely on to tell rows apart by key and number alone.
BdkSatz Korrektur(std::string_view key, std::int32_t lfd) {
  BdkSatz s;
  s.BdkKey = key;
  s.BdkLfd = lfd;
  s.BdkPnr = "PNR45678";
  s.BdkBdt = "20170102";
  s.BdkEso = "ESO01";
  s.BdkEsa = "ESA01";
  s.BdkSzv = 480;
  s.BdkSzb = 960;
  s.BdkBsz = "BSZ";
  s.BdkJhr = 2017;
  s.BdkMon = 1;
  s.BdkWoc = 52;
  s.BdkJwc = 2016;
  s.BdkTtp = "TTP";
  s.BdkTag = 3;
  s.BdkZtv = 470;
  s.BdkZtb = 970;
  s.BdkKst = "KST4567890";
  // Texts of blanks only and with a trailing blank take part in the round trip from the insert to
  // the cursor.
  s.BdkFc1 = "   ";
  s.BdkFc2 = "F2 ";
  s.BdkFc3 = "F3x";
  s.BdkOso = "OSO01";
  s.BdkOsa = "OSA01";
  s.BdkOsv = 600;
  s.BdkOsb = 1080;
  s.BdkOsz = "OSZ";
  s.BdkPlg = "PLG01";
  s.BdkAsw = 1;
  s.BdkSts = "M";
  s.BdkFnr = 0;
  s.BdkSta = 3;
  s.BdkDat = "20170101120000";
  // The last digit keeps the length at 60 whatever the number: lfd 3 gives 59 times 't' and then
  // '3', and lfd 12 ends in '2'. BdkErf is built the same way with 50 characters.
  s.BdkTxt = std::string(59, 't') + std::to_string(lfd % 10);
  s.BdkErf = std::string(49, 'e') + std::to_string(lfd % 10);
  s.BdkAzt = 450 + lfd;
  // The eight ids differ from one another, so two columns swapped in a statement show up in the
  // comparison.
  s.BdkId1 = 11;
  s.BdkId2 = 12;
  s.BdkId3 = 13;
  s.BdkId4 = 14;
  s.BdkId5 = 15;
  s.BdkId6 = 16;
  s.BdkId7 = 17;
  s.BdkId8 = 18;
  s.BdkAkt = 480;
  s.BdkRnd = 42;
  s.BdkOsw = 2;
  s.BdkZvo = "20170101";
  s.BdkZbi = "20170107";
  return s;
}

// Column list, placeholders and the value list in InsertBdk() must keep one order, which is not
// the order Show() prints: BdkBsz comes before BdkSzv here. Only BdkBdt (:b3) and BdkDat (:b31) go
// through TO_DATE; the period BdkZvo and BdkZbi is bound as plain text.
constexpr std::string_view kInsertBdk =
    "insert into Rzb735Bdk (BdkKey,BdkLfd,BdkPnr,BdkBdt,BdkEso,BdkEsa,BdkBsz,BdkSzv,BdkSzb,"
    "BdkJhr,BdkMon,BdkWoc,BdkJwc,BdkTag,BdkTtp,BdkZtv,BdkZtb,BdkKst,BdkFc1,BdkFc2,BdkFc3,BdkOso,"
    "BdkOsa,BdkOsv,BdkOsb,BdkOsz,BdkPlg,BdkAsw,BdkSts,BdkFnr,BdkSta,BdkDat,BdkTxt,BdkErf,BdkAzt,"
    "BdkId1,BdkId2,BdkId3,BdkId4,BdkId5,BdkId6,BdkId7,BdkId8,BdkAkt,BdkRnd,BdkOsw,BdkZvo,BdkZbi)"
    " values (:b0,:b1,:b2,TO_DATE(:b3,'yyyymmdd'),:b4,:b5,:b6,:b7,:b8,:b9,:b10,:b11,:b12,:b13,"
    ":b14,:b15,:b16,:b17,:b18,:b19,:b20,:b21,:b22,:b23,:b24,:b25,:b26,:b27,:b28,:b29,:b30,"
    "TO_DATE(:b31,'yyyymmddHH24MISS'),:b32,:b33,:b34,:b35,:b36,:b37,:b38,:b39,:b40,:b41,:b42,"
    ":b43,:b44,:b45,:b46,:b47)";

class CorrectionsTest : public DbTest {
 protected:
  // The correction table has no insert operation: a raw insert of every
  // column of the record.
  void InsertBdk(const BdkSatz& s) {
    Exec(kInsertBdk,
         {s.BdkKey, s.BdkLfd, s.BdkPnr, s.BdkBdt, s.BdkEso, s.BdkEsa, s.BdkBsz, s.BdkSzv,
          s.BdkSzb, s.BdkJhr, s.BdkMon, s.BdkWoc, s.BdkJwc, s.BdkTag, s.BdkTtp, s.BdkZtv,
          s.BdkZtb, s.BdkKst, s.BdkFc1, s.BdkFc2, s.BdkFc3, s.BdkOso, s.BdkOsa, s.BdkOsv,
          s.BdkOsb, s.BdkOsz, s.BdkPlg, s.BdkAsw, s.BdkSts, s.BdkFnr, s.BdkSta, s.BdkDat,
          s.BdkTxt, s.BdkErf, s.BdkAzt, s.BdkId1, s.BdkId2, s.BdkId3, s.BdkId4, s.BdkId5,
          s.BdkId6, s.BdkId7, s.BdkId8, s.BdkAkt, s.BdkRnd, s.BdkOsw, s.BdkZvo, s.BdkZbi});
  }
  // Adds a row numbered 999 with status 0 and a date, leaving the other columns unset. The tests
  // expect the cursor to pass over it and the slot deletion to leave it in place.
  void InsertControl(std::string_view key) {
    Exec(
        "insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values "
        "(:b0,999,0,TO_DATE('20170101120000','yyyymmddHH24MISS'))",
        {key});
  }
  // Every correction of the batch as the cursor reads it.
  std::vector<BdkSatz> ReadBatch(std::string_view key) {
    std::vector<BdkSatz> batch;
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    EXPECT_EQ(Bdk_KeyKor_Open(db(), key).code(), 0) << db().last_error();
    BdkSatz s;
    Status st;
    while ((st = Bdk_KeyKor_Read(db(), &s)).ok()) batch.push_back(s);
    // The loop ends on any status that is not ok, so this tells the normal end of the batch from a
    // read error that would otherwise look like a short batch.
    EXPECT_EQ(st.code(), code::kNoRow) << db().last_error();
    EXPECT_EQ(Bdk_KeyKor_Close(db()).code(), 0);
    return batch;
  }
  // The one correction (key, lfd) as the cursor reads it.
  BdkSatz Stored(std::string_view key, std::int32_t lfd) {
    // ReadBatch() has closed the cursor before the search starts, so returning early leaves
    // nothing open.
    for (const BdkSatz& s : ReadBatch(key)) {
      if (s.BdkLfd == lfd) return s;
    }
    ADD_FAILURE() << "no correction " << key << "/" << lfd;
    return BdkSatz{};
  }
};

TEST_P(CorrectionsTest, CursorReadsTheBatchsCorrectionsByRunningNumber) {
  InsertControl("K1");
  // Inserted out of order, with the neighbouring keys K0 and K2 below, so that neither insertion
  // order nor a missing key condition can give the expected 1, 3, 5.
  for (std::int32_t lfd : {5, 1, 3}) InsertBdk(Korrektur("K1", lfd));
  InsertBdk(Korrektur("K2", 2));
  InsertBdk(Korrektur("K0", 4));

  ASSERT_EQ(Bdk_KeyKor_Open(db(), "K1").code(), 0) << db().last_error();
  BdkSatz s;
  for (std::int32_t expected : {1, 3, 5}) {
    ASSERT_EQ(Bdk_KeyKor_Read(db(), &s).code(), 0) << db().last_error();
    EXPECT_EQ(Show(s), Show(Korrektur("K1", expected)));
  }
  // The read past the end must leave the record as the last successful read filled it, here number
  // 5.
  const std::string last = Show(s);
  EXPECT_EQ(Bdk_KeyKor_Read(db(), &s).code(), code::kNoRow);
  EXPECT_EQ(Show(s), last);
  EXPECT_EQ(Bdk_KeyKor_Close(db()).code(), 0);
}

TEST_P(CorrectionsTest, BatchWithOnlyItsControlRecordGivesNoRow) {
  InsertControl("K1");
  ASSERT_EQ(Bdk_KeyKor_Open(db(), "K1").code(), 0) << db().last_error();
  // Filled beforehand with values no row of the batch has, so any write to the record on a read
  // without a row is noticed.
  BdkSatz s = Korrektur("X", 7);
  EXPECT_EQ(Bdk_KeyKor_Read(db(), &s).code(), code::kNoRow);
  EXPECT_EQ(Show(s), Show(Korrektur("X", 7)));
  EXPECT_EQ(Bdk_KeyKor_Close(db()).code(), 0);
}

TEST_P(CorrectionsTest, CursorReadsNullColumnsAsEmptyTextsAndZeros) {
  Exec("insert into Rzb735Bdk (BdkKey,BdkLfd) values ('K1',1)");
  // Starts full of other values: a NULL column that the read merely skipped would keep its old
  // content and differ from the default record expected below.
  BdkSatz s = Korrektur("X", 7);
  ASSERT_EQ(Bdk_KeyKor_Open(db(), "K1").code(), 0) << db().last_error();
  ASSERT_EQ(Bdk_KeyKor_Read(db(), &s).code(), 0) << db().last_error();
  BdkSatz expected;
  expected.BdkKey = "K1";
  expected.BdkLfd = 1;
  EXPECT_EQ(Show(s), Show(expected));
  EXPECT_EQ(Bdk_KeyKor_Close(db()).code(), 0);
}

TEST_P(CorrectionsTest, WriteBackChangesOnlyTheCorrectionsOwnRow) {
  // Two batches with a correction each on the same person, day and slot,
  // and a second correction of the same slot in the first batch.
  InsertBdk(Korrektur("K1", 1));
  InsertBdk(Korrektur("K1", 2));
  InsertBdk(Korrektur("K2", 1));

  // Starts from the row as stored, so that the final comparison also covers the fields that are
  // not changed here.
  BdkSatz booked = Stored("K1", 1);
  booked.BdkFnr = 77;
  booked.BdkSta = 0;
  booked.BdkId1 = 1;
  booked.BdkId8 = 0;
  booked.BdkTxt = "";  // stored as NULL, reads back empty
  booked.BdkSzb = 999;
  // Never written: the key, the running number, the change time and the
  // period.
  BdkSatz written = booked;
  // Set in the written copy only. The stored row is compared with booked, which still has the old
  // time and period, so the test fails if the update takes any of these three over.
  written.BdkDat = "20991231235959";
  written.BdkZvo = "20990101";
  written.BdkZbi = "20990102";
  ASSERT_EQ(Bdk_PKeyUpd(db(), written).code(), 0) << db().last_error();

  EXPECT_EQ(Show(Stored("K1", 1)), Show(booked));
  // Reading back cannot tell NULL from an empty text, so the column is checked directly; a count
  // of 1 also shows that no other row lost its text.
  EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk where BdkTxt is null"), 1);
  EXPECT_EQ(Show(Stored("K1", 2)), Show(Korrektur("K1", 2)));
  EXPECT_EQ(Show(Stored("K2", 1)), Show(Korrektur("K2", 1)));
}

TEST_P(CorrectionsTest, WriteBackOfADeletedCorrectionIs1403) {
  InsertBdk(Korrektur("K1", 1));
  InsertBdk(Korrektur("K2", 1));
  BdkSatz gone = Korrektur("K1", 1);
  Exec("delete from Rzb735Bdk where BdkKey='K1'");
  gone.BdkFnr = 77;
  // K2/1 has the same number and slot as the deleted row and differs in its key, so an update that
  // left out the key would hit it.
  EXPECT_EQ(Bdk_PKeyUpd(db(), gone).code(), code::kNoRow);
  EXPECT_EQ(Show(Stored("K2", 1)), Show(Korrektur("K2", 1)));

  // A correction whose slot no longer matches its row is not found either.
  BdkSatz moved = Korrektur("K2", 1);
  // The stored row starts at 480, so key and number match but the slot does not.
  moved.BdkSzv = 481;
  moved.BdkFnr = 77;
  EXPECT_EQ(Bdk_PKeyUpd(db(), moved).code(), code::kNoRow);
  EXPECT_EQ(Show(Stored("K2", 1)), Show(Korrektur("K2", 1)));
}

TEST_P(CorrectionsTest, SlotDeleteTakesFirstAndSecondSlotsOfEveryBatch) {
  struct Case {
    const char* what;
    bool deleted;
    void (*change)(BdkSatz&);
  };
  // The slot: plan PLG01, day 20170102, unit ESO01/ESA01, start 480,
  // variant 1. Korrektur() names it as the first slot and OSO01/OSA01 600
  // variant 2 as the second.
  const Case cases[] = {
      {"first slot", true, [](BdkSatz&) {}},
      {"proposal of another batch", true, [](BdkSatz& s) { s.BdkSta = 9; }},
      {"second slot of a change in another batch", true,
       [](BdkSatz& s) {
         // The first slot must be copied before it is overwritten below. The result names
         // ESO01/ESA01, 480, variant 1 as the second slot and ESO02/ESA01, 300 as the first, so
         // only the second can match.
         s.BdkOso = s.BdkEso;
         s.BdkOsa = s.BdkEsa;
         s.BdkOsv = s.BdkSzv;
         s.BdkOsw = s.BdkAsw;
         s.BdkEso = "ESO02";
         s.BdkSzv = 300;
       }},
      {"other plan", false, [](BdkSatz& s) { s.BdkPlg = "PLG02"; }},
      {"other day", false, [](BdkSatz& s) { s.BdkBdt = "20170103"; }},
      {"other start", false, [](BdkSatz& s) { s.BdkSzv = 481; }},
      {"other variant", false, [](BdkSatz& s) { s.BdkAsw = 3; }},
      {"second slot with another variant", false,
       [](BdkSatz& s) {
         s.BdkOso = s.BdkEso;
         s.BdkOsa = s.BdkEsa;
         s.BdkOsv = s.BdkSzv;
         // The second slot agrees in all but the variant, 3 instead of 1, and the first is moved
         // to ESO02, so neither matches.
         s.BdkOsw = 3;
         s.BdkEso = "ESO02";
       }},
  };
  std::int32_t n = 0;
  for (const Case& c : cases) {
    // Each case gets a batch of its own, K1 to K8, so the row left or gone under a key belongs to
    // exactly one case.
    BdkSatz s = Korrektur(BatchKey(++n), 1);
    c.change(s);
    InsertBdk(s);
    InsertControl(s.BdkKey);
  }
  // Two rows per case, less the three cases marked deleted: 8 * 2 - 3 = 13. The control records
  // are among those left. A further case with deleted set to true needs the 3 raised.
  const std::int32_t expected_left = static_cast<std::int32_t>(std::size(cases)) * 2 - 3;

  BsmSatz slot;
  slot.BsmPlg = "PLG01";
  slot.BsmBdt = "20170102";
  slot.BsmEso = "ESO01";
  slot.BsmEsa = "ESA01";
  slot.BsmSzv = 480;
  slot.BsmAsw = 1;
  ASSERT_EQ(Bdk_BszDel(db(), slot)
                .code(),
            0)
      << db().last_error();
  // Counts from the start again so that the keys match those given out while inserting.
  n = 0;
  for (const Case& c : cases) {
    std::string key = BatchKey(++n);
    EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk where BdkKey=:b0 and BdkLfd=1", {key}),
              c.deleted ? 0 : 1)
        << c.what;
  }
  EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk"), expected_left);

  // Nothing of that slot is left.
  EXPECT_EQ(Bdk_BszDel(db(), slot)
                .code(),
            code::kNoRow);
  EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk"), expected_left);
}

KORRBUCH_ENGINE_TESTS(CorrectionsTest);

}  // namespace
}  // namespace korrbuch::db
