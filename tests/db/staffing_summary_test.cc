// The staffing summary table: read and write in both table shapes, the
// counts over the assignments of a slot, the open optimisation proposals.
#include "db/staffing_summary.h"

#include <gtest/gtest.h>

#include <string>

#include "support/db_fixture.h"

namespace korrbuch::db {
namespace {

// Runs the staffing summary layer against a real database: rows go in by raw SQL, the layer's
// functions read, update or count them, and the results are compared field by field. The summary
// row is tested on a table with the columns BsmOva and BsmOve and on one without them, where the
// layer has to fall back by itself. The counts over a slot's assignments and over open proposals
// use rows chosen so that a wrong filter changes the expected number. Outputs are filled with
// marker values before many calls, which shows whether a failed or empty read wrote to them.
constexpr const char* kDay = "20240115";

// A summary record in which every field holds its own value.
BsmSatz DistinctRecord(int seed) {
  BsmSatz b;
  b.BsmBdt = kDay;
  b.BsmEso = "E1";
  b.BsmEsa = "A1";
  b.BsmSzv = 480;
  b.BsmSzb = 960 + seed;
  b.BsmBsz = seed == 0 ? "BS0" : "BS1";
  b.BsmJhr = 2024 + seed;
  b.BsmMon = 1 + seed;
  b.BsmWoc = 3 + seed;
  b.BsmJwc = 2023 + seed;
  b.BsmTag = 5 + seed;
  b.BsmTtp = seed == 0 ? "WT" : "FT";
  b.BsmSol = 6 + seed;
  b.BsmMin = 7 + seed;
  b.BsmMax = 8 + seed;
  b.BsmIst = 9 + seed;
  b.BsmPlg = "P1";
  b.BsmHtg = 10 + seed;
  b.BsmHtv = 11 + seed;
  b.BsmHtn = 12 + seed;
  b.BsmKng = 13 + seed;
  b.BsmFkt = -14 - seed;
  b.BsmAsw = 1;
  b.BsmSta = 15 + seed;
  b.BsmErf = seed == 0 ? "PLANER" : "KORREKTUR";
  b.BsmId1 = 21 + seed;
  b.BsmId2 = 22 + seed;
  b.BsmId3 = 23 + seed;
  b.BsmId4 = 24 + seed;
  b.BsmId5 = 25 + seed;
  b.BsmId6 = 26 + seed;
  b.BsmId7 = 27 + seed;
  b.BsmId8 = 28 + seed;
  b.BsmKor = 29 + seed;
  // Quarters and halves are exact in binary, so these amounts lose nothing on the way through a
  // double.
  b.BsmKos = 30.25 + seed;
  b.BsmKo2 = 31.5 + seed;
  b.BsmOva = 32 + seed;
  b.BsmOve = 33 + seed;
  return b;
}

// Every field but BsmDat; BsmOva/BsmOve only when asked.
void ExpectSameRow(const BsmSatz& got, const BsmSatz& want, bool ova_ove = true) {
  EXPECT_EQ(got.BsmBdt.view(), want.BsmBdt.view());
  EXPECT_EQ(got.BsmEso.view(), want.BsmEso.view());
  EXPECT_EQ(got.BsmEsa.view(), want.BsmEsa.view());
  EXPECT_EQ(got.BsmSzv, want.BsmSzv);
  EXPECT_EQ(got.BsmSzb, want.BsmSzb);
  EXPECT_EQ(got.BsmBsz.view(), want.BsmBsz.view());
  EXPECT_EQ(got.BsmJhr, want.BsmJhr);
  EXPECT_EQ(got.BsmMon, want.BsmMon);
  EXPECT_EQ(got.BsmWoc, want.BsmWoc);
  EXPECT_EQ(got.BsmJwc, want.BsmJwc);
  EXPECT_EQ(got.BsmTag, want.BsmTag);
  EXPECT_EQ(got.BsmTtp.view(), want.BsmTtp.view());
  EXPECT_EQ(got.BsmSol, want.BsmSol);
  EXPECT_EQ(got.BsmMin, want.BsmMin);
  EXPECT_EQ(got.BsmMax, want.BsmMax);
  EXPECT_EQ(got.BsmIst, want.BsmIst);
  EXPECT_EQ(got.BsmPlg.view(), want.BsmPlg.view());
  EXPECT_EQ(got.BsmHtg, want.BsmHtg);
  EXPECT_EQ(got.BsmHtv, want.BsmHtv);
  EXPECT_EQ(got.BsmHtn, want.BsmHtn);
  EXPECT_EQ(got.BsmKng, want.BsmKng);
  EXPECT_EQ(got.BsmFkt, want.BsmFkt);
  EXPECT_EQ(got.BsmAsw, want.BsmAsw);
  EXPECT_EQ(got.BsmSta, want.BsmSta);
  EXPECT_EQ(got.BsmErf.view(), want.BsmErf.view());
  EXPECT_EQ(got.BsmId1, want.BsmId1);
  EXPECT_EQ(got.BsmId2, want.BsmId2);
  EXPECT_EQ(got.BsmId3, want.BsmId3);
  EXPECT_EQ(got.BsmId4, want.BsmId4);
  EXPECT_EQ(got.BsmId5, want.BsmId5);
  EXPECT_EQ(got.BsmId6, want.BsmId6);
  EXPECT_EQ(got.BsmId7, want.BsmId7);
  EXPECT_EQ(got.BsmId8, want.BsmId8);
  EXPECT_EQ(got.BsmKor, want.BsmKor);
  EXPECT_DOUBLE_EQ(got.BsmKos, want.BsmKos);
  EXPECT_DOUBLE_EQ(got.BsmKo2, want.BsmKo2);
  if (ova_ove) {
    EXPECT_EQ(got.BsmOva, want.BsmOva);
    EXPECT_EQ(got.BsmOve, want.BsmOve);
  }
}

// A record that carries only the key of `row`, every other field filled
// with rubbish that a read must replace.
BsmSatz KeyOf(const BsmSatz& row) {
  // Seed 50 gives values that no stored row has, such as BsmSol 56, so a field the read forgot
  // cannot pass by chance.
  BsmSatz k = DistinctRecord(50);
  k.BsmPlg = row.BsmPlg;
  k.BsmEso = row.BsmEso;
  k.BsmEsa = row.BsmEsa;
  k.BsmBdt = row.BsmBdt;
  k.BsmSzv = row.BsmSzv;
  k.BsmAsw = row.BsmAsw;
  k.BsmDat = "rubbish";
  return k;
}

// Holds the helpers for both table shapes and no tests itself; the two subclasses differ only in
// optional_columns().
class SummaryTableTest : public korrbuch::testing::DbTest {
 protected:
  // Inserts `b` with raw SQL, so that the mapping of the layer's statements
  // is checked against columns named one by one.
  void InsertBsm(const BsmSatz& b) {
    // The column list, the placeholders and the bound values must all follow this one flag, or the
    // statement no longer matches the table or its binds.
    const bool ext = optional_columns();
    std::string text =
        "insert into Rzb725Bsm (BsmBdt,BsmEso,BsmEsa,BsmSzv,BsmSzb,BsmBsz,BsmJhr,BsmMon,BsmWoc,"
        "BsmJwc,BsmTag,BsmTtp,BsmSol,BsmMin,BsmMax,BsmIst,BsmPlg,BsmHtg,BsmHtv,BsmHtn,BsmKng,"
        "BsmFkt,BsmAsw,BsmSta,BsmDat,BsmErf,BsmId1,BsmId2,BsmId3,BsmId4,BsmId5,BsmId6,BsmId7,"
        "BsmId8,BsmKor,BsmKos,BsmKo2";
    text += ext ? ",BsmOva,BsmOve)" : ")";
    // BsmDat gets a fixed literal and has no placeholder, so the numbering runs past it: :b23 is
    // BsmSta and :b24 is already BsmErf. The value lists below leave BsmDat out for the same
    // reason; a column added in the middle shifts every later number.
    text +=
        " values (TO_DATE(:b0,'yyyymmdd'),:b1,:b2,:b3,:b4,:b5,:b6,:b7,:b8,:b9,:b10,:b11,:b12,"
        ":b13,:b14,:b15,:b16,:b17,:b18,:b19,:b20,:b21,:b22,:b23,"
        "TO_DATE('20200102030405','yyyymmddHH24MISS'),:b24,:b25,:b26,:b27,:b28,:b29,:b30,:b31,"
        ":b32,:b33,:b34,:b35";
    text += ext ? ",:b36,:b37)" : ")";
    if (ext) {
      Exec(text, {b.BsmBdt, b.BsmEso, b.BsmEsa, b.BsmSzv, b.BsmSzb, b.BsmBsz, b.BsmJhr,
                  b.BsmMon, b.BsmWoc, b.BsmJwc, b.BsmTag, b.BsmTtp, b.BsmSol, b.BsmMin,
                  b.BsmMax, b.BsmIst, b.BsmPlg, b.BsmHtg, b.BsmHtv, b.BsmHtn, b.BsmKng,
                  b.BsmFkt, b.BsmAsw, b.BsmSta, b.BsmErf, b.BsmId1, b.BsmId2, b.BsmId3,
                  b.BsmId4, b.BsmId5, b.BsmId6, b.BsmId7, b.BsmId8, b.BsmKor, b.BsmKos,
                  b.BsmKo2, b.BsmOva, b.BsmOve});
    } else {
      Exec(text, {b.BsmBdt, b.BsmEso, b.BsmEsa, b.BsmSzv, b.BsmSzb, b.BsmBsz, b.BsmJhr,
                  b.BsmMon, b.BsmWoc, b.BsmJwc, b.BsmTag, b.BsmTtp, b.BsmSol, b.BsmMin,
                  b.BsmMax, b.BsmIst, b.BsmPlg, b.BsmHtg, b.BsmHtv, b.BsmHtn, b.BsmKng,
                  b.BsmFkt, b.BsmAsw, b.BsmSta, b.BsmErf, b.BsmId1, b.BsmId2, b.BsmId3,
                  b.BsmId4, b.BsmId5, b.BsmId6, b.BsmId7, b.BsmId8, b.BsmKor, b.BsmKos,
                  b.BsmKo2});
    }
  }

  // The database's clock as "yyyymmddHH24MISS".
  std::string DbNow() {
    Text<15> now;
    Status s = db().QueryOne(
        "select TO_CHAR(sysdate,'yyyymmddHH24MISS')  from Rzb725Bsm where (BsmPlg=:b0 and "
        "BsmAsw=:b1)",
        {"P1", 1}, {Out::Str(now)});
    EXPECT_EQ(s.code(), 0) << db().last_error();
    return now.str();
  }

  // True once the layer has given up the statements that name BsmOva and BsmOve. It stays false on
  // the full table, even after a read has failed for another reason.
  bool Switched() { return !db().column_set(kBsmColumnSet).active(); }
};

class SummaryTableExtTest : public SummaryTableTest {};

class SummaryTableShortTest : public SummaryTableTest {
 protected:
  // Also makes InsertBsm leave both columns out, so the raw insert fits the short table.
  bool optional_columns() const override { return false; }
};

TEST_P(SummaryTableExtTest, ReadsAndWritesEveryColumnAndStampsTheChange) {
  const BsmSatz stored = DistinctRecord(0);
  InsertBsm(stored);
  BsmSatz other = DistinctRecord(0);  // a neighbour that must stay as it is
  // The variant is the only key field that differs, so an update whose condition left out BsmAsw
  // would overwrite this row too.
  other.BsmAsw = 2;
  InsertBsm(other);

  BsmSatz rec = KeyOf(stored);
  ASSERT_EQ(Bsm_PKeyRead(db(), &rec).code(), 0) << db().last_error();
  ExpectSameRow(rec, stored);
  EXPECT_EQ(rec.BsmDat.view(), "20200102030405");
  EXPECT_FALSE(Switched());

  // Write every non-key field anew; BsmDat's text is ignored.
  BsmSatz changed = DistinctRecord(1);
  // If this text were written, BsmDat would fall before `before` and the lower bound below would
  // fail.
  changed.BsmDat = "19990101000000";
  const std::string before = DbNow();
  ASSERT_EQ(Bsm_PKeyUpd(db(), changed).code(), 0) << db().last_error();
  const std::string after = DbNow();

  BsmSatz back = KeyOf(stored);
  ASSERT_EQ(Bsm_PKeyRead(db(), &back).code(), 0);
  ExpectSameRow(back, changed);
  // The stamp is taken between the two clock readings, all from the database, so a differing clock
  // on the test machine does no harm. Year-first text of fixed width sorts by time, which lets
  // plain string comparison do. The bounds are inclusive since all three may fall in the same
  // second.
  EXPECT_GE(back.BsmDat.str(), before);
  EXPECT_LE(back.BsmDat.str(), after);
  EXPECT_EQ(back.BsmDat.size(), 14u);

  BsmSatz neighbour = KeyOf(other);
  ASSERT_EQ(Bsm_PKeyRead(db(), &neighbour).code(), 0);
  ExpectSameRow(neighbour, other);
  EXPECT_FALSE(Switched());
}

TEST_P(SummaryTableExtTest, NullReadsAsZeroOrEmptyAndMissingKeyIsNoRow) {
  const BsmSatz stored = DistinctRecord(0);
  InsertBsm(stored);
  // Has no condition because the table holds just this one row. The columns cover integers, a
  // text, an amount and the date.
  Exec("update Rzb725Bsm  set BsmOva=NULL,BsmOve=NULL,BsmSol=NULL,BsmTtp=NULL,BsmKos=NULL,"
       "BsmDat=NULL");
  BsmSatz rec = KeyOf(stored);
  ASSERT_EQ(Bsm_PKeyRead(db(), &rec).code(), 0) << db().last_error();
  EXPECT_EQ(rec.BsmOva, 0);
  EXPECT_EQ(rec.BsmOve, 0);
  EXPECT_EQ(rec.BsmSol, 0);
  EXPECT_EQ(rec.BsmTtp.view(), "");
  EXPECT_EQ(rec.BsmKos, 0.0);
  EXPECT_EQ(rec.BsmDat.view(), "");
  // A column that was not set to NULL keeps its value, so the zeros above come from the NULLs and
  // not from a cleared record.
  EXPECT_EQ(rec.BsmMin, stored.BsmMin);

  // No row with the key: the read leaves the record alone, the update
  // changes nothing.
  BsmSatz missing = KeyOf(stored);
  // One off the stored start of 480, with the rest of the key unchanged.
  missing.BsmSzv = 481;
  const BsmSatz untouched = missing;
  EXPECT_EQ(Bsm_PKeyRead(db(), &missing).code(), 1403);
  ExpectSameRow(missing, untouched);
  // Checked separately because ExpectSameRow does not look at BsmDat.
  EXPECT_EQ(missing.BsmDat.view(), "rubbish");
  EXPECT_EQ(Bsm_PKeyUpd(db(), missing).code(), 1403);
  // `missing` still carries BsmSol 56 from KeyOf, so a row with 56 would mean the update had hit
  // something despite its 1403.
  EXPECT_EQ(QueryInt("select count(*)  from Rzb725Bsm where BsmSol=:b0", {missing.BsmSol}), 0);

  // A failed read (a day that is no date) leaves the record alone as well.
  BsmSatz bad = KeyOf(stored);
  // Month 13 and day 41 make the date conversion fail. That gives a negative code, unlike the
  // positive 1403 for a missing row.
  bad.BsmBdt = "20241341";
  const BsmSatz bad_before = bad;
  EXPECT_LT(Bsm_PKeyRead(db(), &bad).code(), 0);
  ExpectSameRow(bad, bad_before);
  // An ordinary error must not be taken for missing columns, or one bad date would stop BsmOva and
  // BsmOve from being used.
  EXPECT_FALSE(Switched());
}

TEST_P(SummaryTableShortTest, FirstReadSwitchesForGoodAndCallerNeverSeesIt) {
  const BsmSatz stored = DistinctRecord(0);
  InsertBsm(stored);

  BsmSatz rec = KeyOf(stored);
  // Nonzero on entry, so the zeros expected below must have been set by the read.
  rec.BsmOva = 5;
  rec.BsmOve = 6;
  ASSERT_EQ(Bsm_PKeyRead(db(), &rec).code(), 0) << db().last_error();
  EXPECT_TRUE(Switched());
  ExpectSameRow(rec, stored, /*ova_ove=*/false);
  EXPECT_EQ(rec.BsmOva, 0);
  EXPECT_EQ(rec.BsmOve, 0);

  // The update writes every other column.
  BsmSatz changed = DistinctRecord(1);
  ASSERT_EQ(Bsm_PKeyUpd(db(), changed).code(), 0) << db().last_error();
  BsmSatz back = KeyOf(stored);
  ASSERT_EQ(Bsm_PKeyRead(db(), &back).code(), 0);
  ExpectSameRow(back, changed, /*ova_ove=*/false);
  EXPECT_EQ(back.BsmOva, 0);
  EXPECT_EQ(back.BsmOve, 0);
  EXPECT_TRUE(Switched());
}

TEST_P(SummaryTableShortTest, FirstUpdateSwitchesForGoodAndCallerNeverSeesIt) {
  const BsmSatz stored = DistinctRecord(0);
  InsertBsm(stored);

  BsmSatz changed = DistinctRecord(1);
  // No read comes first, so the update itself has to run into the missing columns, switch and
  // still report 0 with the row changed.
  ASSERT_EQ(Bsm_PKeyUpd(db(), changed).code(), 0) << db().last_error();
  EXPECT_TRUE(Switched());
  // Reads the column by raw SQL, independent of Bsm_PKeyRead: 7 from seed 1, where the insert had
  // put 6.
  EXPECT_EQ(QueryInt("select BsmSol  from Rzb725Bsm where BsmAsw=1"), changed.BsmSol);

  BsmSatz back = KeyOf(stored);
  ASSERT_EQ(Bsm_PKeyRead(db(), &back).code(), 0);
  ExpectSameRow(back, changed, /*ova_ove=*/false);

  // A missing key after the switch is the short update's 1403.
  changed.BsmSzv = 481;
  EXPECT_EQ(Bsm_PKeyUpd(db(), changed).code(), 1403);
}

// --- counts over the assignments of a slot ----------------------------------

struct BdpRow {
  const char* pnr;
  const char* sts;
  int ztv;  // -1: NULL
  int ztb;  // -1: NULL
  const char* fc1;
  const char* fc2;
  const char* fc3;
  double kos;
  // Powers of two let a wrong sum be traced to its rows: if BdpId1 summed to 223 instead of 207,
  // the extra 16 would point to row E.
  int weight;  // BdpIdK = K * weight
};

class SlotCountTest : public korrbuch::testing::DbTest {
 protected:
  // One assignment of slot P1/E1/A1/480-960 variant `asw` on `day` (or of
  // the plan, unit, start given).
  void InsertBdp(const BdpRow& r, int asw = 1, const char* plg = "P1", const char* day = kDay,
                 int szv = 480) {
    Exec("insert into Rzb730Bdp (BdpPnr,BdpBdt,BdpEso,BdpEsa,BdpSzv,BdpSzb,BdpPlg,BdpAsw,BdpSts,"
         "BdpZtv,BdpZtb,BdpFc1,BdpFc2,BdpFc3,BdpKos,BdpId1,BdpId2,BdpId3,BdpId4,BdpId5,BdpId6,"
         "BdpId7,BdpId8,BdpAkt) values (:b0,TO_DATE(:b1,'yyyymmdd'),'E1','A1',:b2,960,:b3,:b4,"
         ":b5,:b6,:b7,:b8,:b9,:b10,:b11,:b12,:b13,:b14,:b15,:b16,:b17,:b18,:b19,1)",
         {r.pnr, day, szv, plg, asw, r.sts, r.ztv, r.ztb, r.fc1, r.fc2, r.fc3, r.kos,
          1 * r.weight, 2 * r.weight, 3 * r.weight, 4 * r.weight, 5 * r.weight, 6 * r.weight,
          7 * r.weight, 8 * r.weight});
    // The -1 is inserted first and then replaced by NULL. The update matches on BdpPnr alone, so a
    // test must give each row its own BdpPnr or it would clear the time of another row as well.
    if (r.ztv < 0) Exec("update Rzb730Bdp  set BdpZtv=NULL where BdpPnr=:b0", {r.pnr});
    if (r.ztb < 0) Exec("update Rzb730Bdp  set BdpZtb=NULL where BdpPnr=:b0", {r.pnr});
  }

  static BsmCountSatz Slot(int asw = 1) {
    BsmCountSatz c;
    c.BsmBdt = kDay;
    c.BsmPlg = "P1";
    c.BsmEso = "E1";
    c.BsmEsa = "A1";
    c.BsmAsw = asw;
    c.BsmSzv = 480;
    c.BsmSzb = 960;
    return c;
  }

  // Sets every output to 77, which none of the results expected in these tests equals, so 77
  // afterwards means the field was not written.
  static void FillSentinels(BsmCountSatz* c) {
    c->AnzGleich = c->AnzAbw = c->AnzIst = c->AnzFc1 = c->AnzFc2 = c->AnzFc3 = c->AnzKor = 77;
    c->SumId1 = c->SumId2 = c->SumId3 = c->SumId4 = 77;
    c->SumId5 = c->SumId6 = c->SumId7 = c->SumId8 = 77;
    c->SumKos = c->SumKo2 = 77.0;
  }
};

TEST_P(SlotCountTest, CountsAndSumsByStatusCodeAndWorkingTime) {
  constexpr const char* kBlank = "   ";
  const BdpRow rows[] = {
      {"A", " ", 480, 960, kBlank, kBlank, kBlank, 10.0, 1},   // equal, uncoded
      {"B", " ", 500, 960, "X  ", kBlank, kBlank, 20.0, 2},    // starts later, code 1
      {"C", "U", 480, 900, kBlank, "Y  ", kBlank, 40.0, 4},    // ends earlier, code 2, moved
      {"D", "M", 480, 960, kBlank, kBlank, kBlank, 80.0, 8},   // booked by correction
      {"E", "O", 480, 960, kBlank, kBlank, "Z  ", 160.0, 16},  // inactive origin row
      {"F", "D", 480, 960, "X  ", "Y  ", "Z  ", 320.0, 32},    // dummy
      {"G", " ", -1, 960, kBlank, kBlank, "Z  ", 640.0, 64},   // no start, code 3
      {"H", " ", 480, -1, kBlank, kBlank, kBlank, 1280.0, 128},  // no end
  };
  for (const BdpRow& r : rows) InsertBdp(r);
  // Rows of other slots: another variant, plan, day and start.
  const BdpRow stray = {"S", " ", 480, 960, "X  ", "Y  ", "Z  ", 5000.0, 1000};
  InsertBdp(stray, 2);
  InsertBdp({"T", "U", 480, 960, kBlank, kBlank, kBlank, 5000.0, 1000}, 1, "P2");
  InsertBdp({"V", "M", 480, 960, kBlank, kBlank, kBlank, 5000.0, 1000}, 1, "P1", "20240116");
  InsertBdp({"W", "U", 480, 960, kBlank, kBlank, kBlank, 5000.0, 1000}, 1, "P1", kDay, 481);

  BsmCountSatz c = Slot();
  ASSERT_EQ(Bdp_BsmCount_Read(db(), &c).code(), 0) << db().last_error();
  // G and H have a NULL time, so they count neither as equal nor as different and are missing from
  // AnzIst, which is 2 + 2. They still take part in the code counts and the sums: G is the one row
  // in AnzFc3.
  EXPECT_EQ(c.AnzGleich, 2);  // A, D
  EXPECT_EQ(c.AnzAbw, 2);     // B, C
  EXPECT_EQ(c.AnzIst, 4);
  EXPECT_EQ(c.AnzFc1, 1);  // B
  EXPECT_EQ(c.AnzFc2, 1);  // C
  EXPECT_EQ(c.AnzFc3, 1);  // G
  EXPECT_EQ(c.AnzKor, 2);  // C, D
  // Only active rows without any code count here. B, C and G drop out for their code, E and F for
  // their status, which leaves 1370.
  EXPECT_DOUBLE_EQ(c.SumKos, 10.0 + 80.0 + 1280.0);                         // A, D, H
  // Here the status decides and the codes do not matter; the inactive origin row E is included,
  // although SumKos leaves it out.
  EXPECT_DOUBLE_EQ(c.SumKo2, 10.0 + 20.0 + 40.0 + 160.0 + 640.0 + 1280.0);  // all but D, M
  // Comes to 207, so SumId1 must be 207 and SumId8 must be 1656. G and H count despite their NULL
  // times.
  const int active = 1 + 2 + 4 + 8 + 64 + 128;                              // not O, not D
  const std::int32_t sums[] = {c.SumId1, c.SumId2, c.SumId3, c.SumId4,
                               c.SumId5, c.SumId6, c.SumId7, c.SumId8};
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(sums[k - 1], k * active) << "SumId" << k;

  // The other variant holds only the stray row.
  BsmCountSatz v2 = Slot(2);
  ASSERT_EQ(Bdp_BsmCount_Read(db(), &v2).code(), 0);
  EXPECT_EQ(v2.AnzIst, 1);
  EXPECT_EQ(v2.AnzFc1 + v2.AnzFc2 + v2.AnzFc3, 3);
  // The stray row carries all three codes, so its 5000 stays out of SumKos although its times
  // match the slot.
  EXPECT_DOUBLE_EQ(v2.SumKos, 0.0);
  EXPECT_EQ(v2.SumId8, 8000);
}

TEST_P(SlotCountTest, EmptySlotGivesZerosAndAFailureStopsAtItsStep) {
  BsmCountSatz empty = Slot();
  FillSentinels(&empty);
  ASSERT_EQ(Bdp_BsmCount_Read(db(), &empty).code(), 0) << db().last_error();
  EXPECT_EQ(empty.AnzIst + empty.AnzGleich + empty.AnzAbw + empty.AnzKor, 0);
  EXPECT_EQ(empty.AnzFc1 + empty.AnzFc2 + empty.AnzFc3, 0);
  EXPECT_EQ(empty.SumId1 + empty.SumId8, 0);
  EXPECT_EQ(empty.SumKos + empty.SumKo2, 0.0);

  // The first step fails: nothing is written.
  BsmCountSatz bad = Slot();
  bad.BsmBdt = "20241341";
  FillSentinels(&bad);
  EXPECT_LT(Bdp_BsmCount_Read(db(), &bad).code(), 0);
  EXPECT_EQ(bad.AnzKor, 77);
  EXPECT_EQ(bad.AnzIst, 77);
  EXPECT_EQ(bad.SumId1, 77);
  EXPECT_EQ(bad.SumKo2, 77.0);

  // Only the last step fails (its column is gone): the eight sums become 0,
  // the earlier results stand.
  InsertBdp({"A", "U", 480, 960, "X  ", "   ", "   ", 10.0, 1});
  // Must stay the last part of this test: with the column gone, the final step of every later
  // count fails.
  Exec("alter table Rzb730Bdp drop column BdpId8");
  BsmCountSatz last = Slot();
  FillSentinels(&last);
  EXPECT_EQ(Bdp_BsmCount_Read(db(), &last).code(), -904);
  EXPECT_EQ(last.AnzKor, 1);
  EXPECT_EQ(last.AnzIst, 1);
  EXPECT_EQ(last.AnzFc1, 1);
  EXPECT_DOUBLE_EQ(last.SumKo2, 10.0);
  const std::int32_t sums[] = {last.SumId1, last.SumId2, last.SumId3, last.SumId4,
                               last.SumId5, last.SumId6, last.SumId7, last.SumId8};
  // The 77s are gone although the step failed, so the sums are cleared once that step is reached.
  // After a failure in the first step they keep their old values, as checked above.
  for (std::int32_t s : sums) EXPECT_EQ(s, 0);
}

// --- open optimisation proposals ----------------------------------------------

class ProposalCountTest : public korrbuch::testing::DbTest {
 protected:
  // A correction row that would move a person from slot (eso, szv) to slot
  // (oso, osv), both unit part "A1", variant 1.
  void InsertBdk(int lfd, int sta, const char* erf, const char* eso, int szv, const char* oso,
                 int osv, const char* plg = "P1", const char* day = kDay) {
    // The fixed BdkKey leaves `lfd` to tell the rows apart. The values are bound in column order,
    // with `sta` and `erf` last, which is not the order of the parameters.
    Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkPlg,BdkBdt,BdkEso,BdkEsa,BdkSzv,BdkAsw,BdkOso,"
         "BdkOsa,BdkOsv,BdkOsw,BdkSta,BdkErf) values ('OPTVS1',:b0,:b1,TO_DATE(:b2,'yyyymmdd'),"
         ":b3,'A1',:b4,1,:b5,'A1',:b6,1,:b7,:b8)",
         {lfd, plg, day, eso, szv, oso, osv, sta, erf});
  }

  // Fills the key fields alone; plan P1 is set, yet the count must also find proposals of other
  // plans.
  static BsmSatz SlotRow(const char* eso, int szv) {
    BsmSatz b;
    b.BsmPlg = "P1";
    b.BsmBdt = kDay;
    b.BsmEso = eso;
    b.BsmEsa = "A1";
    b.BsmSzv = szv;
    b.BsmAsw = 1;
    return b;
  }
};

TEST_P(ProposalCountTest, CountsOpenProposalsOutOfAndIntoTheSlot) {
  InsertBdk(1, 9, "OPTIMIERUNG", "E1", 480, "E2", 600);
  InsertBdk(2, 9, "OPTIMIERUNG", "E1", 480, "E3", 700, "P9");  // any plan counts
  InsertBdk(3, 9, "OPTIMIERUNG", "E2", 600, "E1", 480);
  InsertBdk(4, 0, "OPTIMIERUNG", "E1", 480, "E2", 600);  // not open
  InsertBdk(5, 1, "OPTIMIERUNG", "E2", 600, "E1", 480);  // not open
  InsertBdk(6, 9, "PLANER", "E1", 480, "E2", 600);       // not a proposal
  InsertBdk(7, 9, "OPTIMIERUNG", "E1", 480, "E2", 600, "P1", "20240116");  // other day
  InsertBdk(8, 9, "OPTIMIERUNG", "E1", 481, "E2", 601);  // other slot start

  struct Case {
    const char* eso;
    int szv;
    int aus;
    int ein;
  };
  // For E1 at 480, rows 1 and 2 lead out and row 3 leads in. For E2 at 600, row 3 leads out and
  // row 1 in; row 8 misses both slots by one in its start. E3 is reached only by row 2, of plan
  // P9. E4 shares the start 480 with E1, so matching on the start alone would give it counts.
  const Case cases[] = {{"E1", 480, 2, 1}, {"E2", 600, 1, 1}, {"E3", 700, 0, 1}, {"E4", 480, 0, 0}};
  for (const Case& c : cases) {
    // A count is never negative, so an expected 0 proves that the output was written.
    std::int32_t aus = -1;
    std::int32_t ein = -1;
    ASSERT_EQ(Count_OptVorschlaege(db(), SlotRow(c.eso, c.szv), &aus, &ein).code(), 0)
        << db().last_error();
    EXPECT_EQ(aus, c.aus) << c.eso;
    EXPECT_EQ(ein, c.ein) << c.eso;
  }

  // A failed count leaves its output alone.
  BsmSatz bad = SlotRow("E1", 480);
  bad.BsmBdt = "20241341";
  std::int32_t aus = -1;
  std::int32_t ein = -1;
  EXPECT_LT(Count_OptVorschlaege(db(), bad, &aus, &ein).code(), 0);
  EXPECT_EQ(aus, -1);
  EXPECT_EQ(ein, -1);
}

// A TEST_P body runs only when its suite is instantiated, so a new fixture with tests needs its
// own line here. SummaryTableTest has none because it defines no tests.
KORRBUCH_ENGINE_TESTS(SummaryTableExtTest);
KORRBUCH_ENGINE_TESTS(SummaryTableShortTest);
KORRBUCH_ENGINE_TESTS(SlotCountTest);
KORRBUCH_ENGINE_TESTS(ProposalCountTest);

}  // namespace
}  // namespace korrbuch::db
