// The assignment table operations on real engines.
#include "db/assignments.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "db/status_codes.h"
#include "support/db_fixture.h"

namespace korrbuch::db {
namespace {

using korrbuch::testing::DbTest;

// Every field, so that a failed comparison shows which one differs.
std::string Show(const BdpSatz& s) {
  // The tests compare whole records through this text, so a field missing here would go unchecked
  // in them.
  std::ostringstream o;
  // The status stands in brackets because a blank one and an empty one would otherwise look alike
  // in a failure message.
  o << "Pnr=" << s.BdpPnr.view() << " Bdt=" << s.BdpBdt.view() << " Eso=" << s.BdpEso.view()
    << " Esa=" << s.BdpEsa.view() << " Szv=" << s.BdpSzv << " Szb=" << s.BdpSzb
    << " Bsz=" << s.BdpBsz.view() << " Jhr=" << s.BdpJhr << " Mon=" << s.BdpMon
    << " Woc=" << s.BdpWoc << " Jwc=" << s.BdpJwc << " Ttp=" << s.BdpTtp.view()
    << " Tag=" << s.BdpTag << " Ztv=" << s.BdpZtv << " Ztb=" << s.BdpZtb
    << " Kst=" << s.BdpKst.view() << " Fc1=" << s.BdpFc1.view() << " Fc2=" << s.BdpFc2.view()
    << " Fc3=" << s.BdpFc3.view() << " Oso=" << s.BdpOso.view() << " Osa=" << s.BdpOsa.view()
    << " Osv=" << s.BdpOsv << " Osb=" << s.BdpOsb << " Osz=" << s.BdpOsz.view()
    << " Osw=" << s.BdpOsw << " Plg=" << s.BdpPlg.view() << " Asw=" << s.BdpAsw
    << " Awp=" << s.BdpAwp << " Sts=[" << s.BdpSts.view() << "] Fnr=" << s.BdpFnr
    << " Sta=" << s.BdpSta << " Dat=" << s.BdpDat.view() << " Txt=" << s.BdpTxt.view()
    << " Erf=" << s.BdpErf.view() << " Azt=" << s.BdpAzt << " Id=" << s.BdpId1 << "," << s.BdpId2
    << "," << s.BdpId3 << "," << s.BdpId4 << "," << s.BdpId5 << "," << s.BdpId6 << "," << s.BdpId7
    << "," << s.BdpId8 << " Rnd=" << s.BdpRnd << " Akt=" << s.BdpAkt << " Bnr=" << s.BdpBnr
    << " Pau=" << s.BdpPau << " Bzt=" << s.BdpBzt << " Kos=" << s.BdpKos;
  return o.str();
}

// A record with a distinct value in every field, derived from `base`, the
// texts as long as the table allows.
BdpSatz Filled(std::string_view pnr, std::string_view bdt, std::string_view eso, std::int32_t szv,
               std::string_view sts, std::int32_t base) {
  BdpSatz s;
  s.BdpPnr = pnr;
  s.BdpBdt = bdt;
  s.BdpEso = eso;
  s.BdpEsa = "ESA01";
  s.BdpSzv = szv;
  s.BdpSzb = szv + 60;
  s.BdpBsz = "BSZ";
  s.BdpJhr = 2017;
  // The numeric fields count up from base, so base 100 gives BdpMon 101 through BdpBzt 125. They
  // are markers for mixed-up columns, not plausible calendar values.
  s.BdpMon = base + 1;
  s.BdpWoc = base + 2;
  s.BdpJwc = base + 3;
  s.BdpTtp = "TTP";
  s.BdpTag = base + 4;
  s.BdpZtv = base + 5;
  s.BdpZtb = base + 6;
  s.BdpKst = "KST4567890";
  s.BdpFc1 = "   ";
  s.BdpFc2 = "F2 ";
  s.BdpFc3 = "F3x";
  s.BdpOso = "OSO01";
  s.BdpOsa = "OSA01";
  s.BdpOsv = base + 7;
  s.BdpOsb = base + 8;
  s.BdpOsz = "OSZ";
  s.BdpOsw = base + 9;
  s.BdpPlg = "PLG01";
  s.BdpAsw = 1;
  s.BdpAwp = base + 10;
  s.BdpSts = sts;
  s.BdpFnr = base + 11;
  s.BdpSta = base + 12;
  // An old fixed time that the table should never show, because insert and update store the
  // current time instead.
  s.BdpDat = "19990101000000";
  // 59 letters plus one digit make 60 characters; BdpErf gets 50 the same way. The modulo keeps
  // the length fixed for larger bases: 77 adds just "7".
  s.BdpTxt = std::string(59, 't') + std::to_string(base % 10);
  s.BdpErf = std::string(49, 'e') + std::to_string(base % 10);
  s.BdpAzt = base + 13;
  s.BdpId1 = base + 14;
  s.BdpId2 = base + 15;
  s.BdpId3 = base + 16;
  s.BdpId4 = base + 17;
  s.BdpId5 = base + 18;
  s.BdpId6 = base + 19;
  s.BdpId7 = base + 20;
  s.BdpId8 = base + 21;
  s.BdpRnd = base + 22;
  // Equal to the start minute, so the row is active. Tests that need an inactive one overwrite
  // this with kBdpAktInaktiv before inserting.
  s.BdpAkt = szv;
  s.BdpBnr = base + 23;
  s.BdpPau = base + 24;
  s.BdpBzt = base + 25;
  // A quarter has an exact binary form, so the value can make the trip through the engine and
  // still print the same.
  s.BdpKos = base + 0.25;
  return s;
}

// Only the eight key values of `s`.
BdpSatz KeyOf(const BdpSatz& s) {
  // The fields not copied keep their defaults, empty texts and zeros. After a read they therefore
  // show what the table delivered, and in an update they clear the columns.
  BdpSatz k;
  k.BdpPlg = s.BdpPlg;
  k.BdpEso = s.BdpEso;
  k.BdpEsa = s.BdpEsa;
  k.BdpPnr = s.BdpPnr;
  k.BdpBdt = s.BdpBdt;
  k.BdpSzv = s.BdpSzv;
  k.BdpAsw = s.BdpAsw;
  k.BdpAkt = s.BdpAkt;
  return k;
}

// Local wall-clock time as "yyyymmddHH24MISS".
std::string Now() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  // Fourteen digits and the terminating null fit into 16 bytes. With a fixed width and the year
  // first, comparing two such texts as strings compares the times. Checks against a stored BdpDat
  // also need this process and the engine to agree on clock and time zone.
  char buf[16];
  std::strftime(buf, sizeof buf, "%Y%m%d%H%M%S", &tm);
  return buf;
}

class AssignmentsTest : public DbTest {
 protected:
  void InsertBdp(const BdpSatz& s) {
    Status st = Bdp_Insert(db(), s);
    ASSERT_EQ(st.code(), 0) << db().last_error() << "\n  " << Show(s);
  }
  // The row with the key of `s`, as Bdp_PKeyRead gives it.
  BdpSatz Stored(const BdpSatz& s) {
    BdpSatz r = KeyOf(s);
    // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
    // returns a value. If the read fails, the caller gets the bare key back.
    EXPECT_EQ(Bdp_PKeyRead(db(), &r).code(), 0) << db().last_error() << "\n  " << Show(s);
    return r;
  }
  int CountRows() { return QueryInt("select count(*)  from Rzb730Bdp"); }
};

TEST_P(AssignmentsTest, InsertStoresEveryFieldAndTheCurrentTimeNotTheRecordsBdpDat) {
  BdpSatz s = Filled("PNR45678", "20170102", "ESO01", 480, "M", 100);
  // The stored time is not known in advance, so it is bracketed by readings before and after. Both
  // bounds are inclusive, since the three can fall into the same second.
  const std::string before = Now();
  InsertBdp(s);
  const std::string after = Now();

  BdpSatz r = Stored(s);
  EXPECT_GE(r.BdpDat.str(), before);
  EXPECT_LE(r.BdpDat.str(), after);
  BdpSatz expected = s;
  // The time was checked above, so it is taken over here and the comparison covers the remaining
  // fields.
  expected.BdpDat = r.BdpDat;
  EXPECT_EQ(Show(r), Show(expected));

  // Rejected inserts leave nothing behind.
  EXPECT_EQ(Bdp_Insert(db(), s).code(), code::kUniqueViolated);
  // Start 600 gives this record a key of its own, so only the empty person can cause the
  // rejection. An empty text is stored as NULL, which the key column refuses.
  BdpSatz no_pnr = Filled("", "20170102", "ESO01", 600, " ", 1);
  EXPECT_EQ(Bdp_Insert(db(), no_pnr).code(), code::kNullIntoNotNull);
  EXPECT_EQ(CountRows(), 1);
}

TEST_P(AssignmentsTest, KeyThatMatchesNoRowGives1403AndChangesNothing) {
  BdpSatz s = Filled("P1", "20170102", "E1", 480, " ", 10);
  InsertBdp(s);
  const std::string row_before = Show(Stored(s));

  struct Case {
    const char* what;
    void (*change)(BdpSatz&);
  };
  // Each case alters a single part of the key, so a statement that left that part out of its
  // condition would hit the stored row.
  const Case misses[] = {
      {"other plan", [](BdpSatz& k) { k.BdpPlg = "PLG02"; }},
      {"other unit", [](BdpSatz& k) { k.BdpEsa = "ESA02"; }},
      {"other person", [](BdpSatz& k) { k.BdpPnr = "P2"; }},
      {"other day", [](BdpSatz& k) { k.BdpBdt = "20170103"; }},
      {"other start", [](BdpSatz& k) { k.BdpSzv = 481; }},
      {"other variant", [](BdpSatz& k) { k.BdpAsw = 2; }},
      {"other activity key", [](BdpSatz& k) { k.BdpAkt = 481; }},
  };
  for (const Case& c : misses) {
    // Status "U" and base 77 differ from the stored row (blank, base 10). An update that hit by
    // mistake would show in the final comparison, and a read that wrote into the record would show
    // at once.
    BdpSatz k = Filled("P1", "20170102", "E1", 480, "U", 77);
    c.change(k);
    const std::string record_before = Show(k);
    EXPECT_EQ(Bdp_PKeyRead(db(), &k).code(), code::kNoRow) << c.what;
    EXPECT_EQ(Show(k), record_before) << c.what;
    EXPECT_EQ(Bdp_PKeyUpd(db(), k).code(), code::kNoRow) << c.what;
    EXPECT_EQ(Bdp_PKeyDel(db(), k).code(), code::kNoRow) << c.what;
    EXPECT_EQ(Bdp_SetInaktiv(db(), k).code(), code::kNoRow) << c.what;
  }
  EXPECT_EQ(Show(Stored(s)), row_before);

  // A read that fails with an error leaves the record as well.
  BdpSatz bad = KeyOf(s);
  // Month 13 is an error in the conversion, not a missing row, hence a negative code instead of
  // kNoRow.
  bad.BdpBdt = "20171301";
  const std::string bad_before = Show(bad);
  EXPECT_LT(Bdp_PKeyRead(db(), &bad).code(), 0);
  EXPECT_EQ(Show(bad), bad_before);
}

TEST_P(AssignmentsTest, NullColumnsReadAsEmptyTextsAndZeros) {
  // Plain SQL that names only the eight key columns, which leaves the others NULL.
  Exec(
      "insert into Rzb730Bdp (BdpPnr,BdpBdt,BdpEso,BdpEsa,BdpSzv,BdpPlg,BdpAsw,BdpAkt) values "
      "('P1',TO_DATE(:b0,'yyyymmdd'),'E1','A1',480,'PL1',1,480)",
      {"20170102"});
  // The record starts out full of other values, so each NULL has to overwrite something to pass.
  // The unit and plan are then set to match the inserted key.
  BdpSatz r = Filled("P1", "20170102", "E1", 480, "M", 5);
  r.BdpEsa = "A1";
  r.BdpPlg = "PL1";
  ASSERT_EQ(Bdp_PKeyRead(db(), &r).code(), 0) << db().last_error();
  EXPECT_EQ(Show(r), Show(KeyOf(r)));
}

TEST_P(AssignmentsTest, UpdateWritesEveryNonKeyColumnIncludingEmptyTextsAsNull) {
  BdpSatz s = Filled("P1", "20170102", "E1", 480, " ", 10);
  InsertBdp(s);
  // Moves the stored time far back. Otherwise an insert and an update within one second would look
  // the same, and an update that left BdpDat alone could pass.
  Exec("update Rzb730Bdp  set BdpDat=TO_DATE(:b0,'yyyymmddHH24MISS')", {"20000101120000"});

  // Other values in every non-key field.
  BdpSatz changed = Filled("P1", "20170102", "E1", 480, "M", 200);
  changed.BdpFc1 = "X  ";
  changed.BdpKst = "K2";
  const std::string before = Now();
  ASSERT_EQ(Bdp_PKeyUpd(db(), changed).code(), 0) << db().last_error();
  const std::string after = Now();
  BdpSatz r = Stored(s);
  EXPECT_GE(r.BdpDat.str(), before);
  EXPECT_LE(r.BdpDat.str(), after);
  changed.BdpDat = r.BdpDat;
  EXPECT_EQ(Show(r), Show(changed));

  // Empty texts and zeros: the texts are stored as NULL.
  BdpSatz cleared = KeyOf(s);
  // A future time in the record shows that the update ignores it: the stored value must not be
  // this one.
  cleared.BdpDat = "20991231235959";
  ASSERT_EQ(Bdp_PKeyUpd(db(), cleared).code(), 0) << db().last_error();
  r = Stored(s);
  EXPECT_NE(r.BdpDat, "20991231235959");
  cleared.BdpDat = r.BdpDat;
  EXPECT_EQ(Show(r), Show(cleared));
  // A read turns NULL into an empty text, so reading back cannot prove how the texts were stored;
  // the engine has to be asked directly.
  EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdp where BdpBsz is null and BdpTtp is null "
                     "and BdpKst is null and BdpFc1 is null and BdpFc2 is null and BdpFc3 is "
                     "null and BdpOso is null and BdpOsa is null and BdpOsz is null and BdpSts "
                     "is null and BdpTxt is null and BdpErf is null and BdpAzt=0 and BdpKos=0"),
            1);
}

TEST_P(AssignmentsTest, CursorGivesTheDaysRowsButDummiesBySlotStartAndTakesWriteBacks) {
  // Inserted out of order; the dummy row, the other day and the other
  // person are not delivered; the inactive "O" row is.
  std::vector<BdpSatz> rows = {
      Filled("P1", "20170102", "E1", 300, " ", 1), Filled("P1", "20170102", "E2", 60, "M", 2),
      Filled("P1", "20170102", "E3", 180, "U", 3), Filled("P1", "20170102", "E4", 120, "O", 4),
      Filled("P1", "20170102", "E5", 90, "D", 5),  Filled("P1", "20170103", "E6", 30, " ", 6),
      Filled("P2", "20170102", "E7", 30, " ", 7),
  };
  // Set before the insert, because BdpAkt is part of the key that Stored looks up later. Unlike
  // the look-back cursors, this one does not filter on it.
  rows[3].BdpAkt = kBdpAktInaktiv;
  for (const BdpSatz& s : rows) InsertBdp(s);
  // Taken before the cursor opens, so the rows it must skip can later be compared with their
  // original time included.
  std::vector<std::string> stored;
  for (const BdpSatz& s : rows) stored.push_back(Show(Stored(s)));

  ASSERT_EQ(Bdp_PnrBsz_Open(db(), "P1", "20170102").code(), 0) << db().last_error();
  BdpSatz r;
  r.BdpDat = "untouched";
  std::vector<int> order;
  Status st;
  while ((st = Bdp_PnrBsz_Read(db(), &r)).ok()) {
    order.push_back(r.BdpSzv);
    EXPECT_EQ(r.BdpDat, "untouched");
    // Renumber while the cursor is open, as the day's renumbering does.
    r.BdpBnr = static_cast<std::int32_t>(order.size());
    // The update writes the whole record, so it is only correct if the cursor delivered each
    // non-key column. A column it skipped would be stored with what the previous row left in r.
    ASSERT_EQ(Bdp_PKeyUpd(db(), r).code(), 0) << db().last_error();
  }
  EXPECT_EQ(st.code(), code::kNoRow);
  EXPECT_EQ(order, (std::vector<int>{60, 120, 180, 300}));
  EXPECT_EQ(r.BdpSzv, 300);  // the last row, not touched by the 1403
  EXPECT_EQ(Bdp_PnrBsz_Close(db()).code(), 0);

  // Every delivered row was written back as read, with its new number.
  const std::vector<std::pair<int, int>> numbered = {{1, 4}, {2, 1}, {3, 3}, {4, 2}};
  for (auto [index, bnr] : numbered) {
    BdpSatz expected = rows[static_cast<std::size_t>(index) - 1];
    BdpSatz now = Stored(expected);
    expected.BdpBnr = bnr;
    expected.BdpDat = now.BdpDat;
    EXPECT_EQ(Show(now), Show(expected));
  }
  // Indexes 4 to 6 are the dummy, the other day and the other person; their unchanged time shows
  // that no update reached them.
  for (std::size_t i = 4; i < rows.size(); ++i) EXPECT_EQ(Show(Stored(rows[i])), stored[i]);
}

TEST_P(AssignmentsTest, SetInaktivAndSetAktivRoundTrip) {
  BdpSatz s = Filled("P1", "20170102", "E1", 480, " ", 1);
  InsertBdp(s);
  ASSERT_EQ(Bdp_SetInaktiv(db(), s).code(), 0) << db().last_error();
  // Only the table changes. The record keeps its active key, and the later Bdp_SetAktiv needs that
  // value to know which start minute to restore.
  EXPECT_EQ(s.BdpAkt, 480);
  BdpSatz probe = KeyOf(s);
  EXPECT_EQ(Bdp_PKeyRead(db(), &probe).code(), code::kNoRow);
  // The failed read left the probe as it was, so changing this one key part is enough to find the
  // row again.
  probe.BdpAkt = kBdpAktInaktiv;
  ASSERT_EQ(Bdp_PKeyRead(db(), &probe).code(), 0);

  // Deactivating the inactive row again changes nothing.
  BdpSatz inactive = s;
  inactive.BdpAkt = kBdpAktInaktiv;
  // Code 0 rather than kNoRow: the key with 9999 matches the row, which is set to the value it
  // already has.
  EXPECT_EQ(Bdp_SetInaktiv(db(), inactive).code(), 0);
  EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdp where BdpAkt=9999"), 1);

  ASSERT_EQ(Bdp_SetAktiv(db(), s).code(), 0) << db().last_error();
  EXPECT_EQ(QueryInt("select BdpAkt  from Rzb730Bdp"), 480);
  // Already active: no inactive twin to turn.
  EXPECT_EQ(Bdp_SetAktiv(db(), s).code(), code::kNoRow);
  EXPECT_EQ(QueryInt("select BdpAkt  from Rzb730Bdp"), 480);
}

TEST_P(AssignmentsTest, TwinsThatDifferOnlyInBdpAktAreSeparateRows) {
  BdpSatz active = Filled("P1", "20170102", "E1", 480, "M", 1);
  BdpSatz inactive = Filled("P1", "20170102", "E1", 480, "O", 2);
  inactive.BdpAkt = kBdpAktInaktiv;
  InsertBdp(active);
  InsertBdp(inactive);
  // The differing statuses prove that each key reaches its own row.
  EXPECT_EQ(Stored(active).BdpSts, "M");
  EXPECT_EQ(Stored(inactive).BdpSts, "O");

  active.BdpTxt = "neu";
  ASSERT_EQ(Bdp_PKeyUpd(db(), active).code(), 0);
  EXPECT_EQ(Stored(inactive).BdpTxt, inactive.BdpTxt.view());
  EXPECT_EQ(Stored(active).BdpTxt, "neu");

  // Turning one into the other would duplicate the key: the statement fails
  // and both rows stay.
  EXPECT_EQ(Bdp_SetAktiv(db(), active).code(), code::kUniqueViolated);
  EXPECT_EQ(Bdp_SetInaktiv(db(), active).code(), code::kUniqueViolated);
  EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdp where BdpAkt=480"), 1);
  EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdp where BdpAkt=9999"), 1);

  ASSERT_EQ(Bdp_PKeyDel(db(), inactive).code(), 0);
  EXPECT_EQ(Bdp_PKeyDel(db(), inactive).code(), code::kNoRow);
  EXPECT_EQ(Stored(active).BdpTxt, "neu");
  EXPECT_EQ(CountRows(), 1);
}

TEST_P(AssignmentsTest, DummyDeleteTakesOnlyThatPersonsDummyRowsOfTheDay) {
  InsertBdp(Filled("P1", "20170102", "E1", 0, "D", 1));
  InsertBdp(Filled("P1", "20170102", "E2", 0, "D", 2));
  InsertBdp(Filled("P1", "20170102", "E3", 480, " ", 3));
  InsertBdp(Filled("P1", "20170103", "E1", 0, "D", 4));
  InsertBdp(Filled("P2", "20170102", "E1", 0, "D", 5));
  ASSERT_EQ(Bdp_PnrDatDmy_Del(db(), "P1", "20170102").code(), 0) << db().last_error();
  // Two of the four dummies go. Those of the other day and of P2 stay, and with the normal row E3
  // that leaves three rows.
  EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdp where BdpSts='D'"), 2);
  EXPECT_EQ(CountRows(), 3);
  // A delete that finds nothing answers kNoRow, so a caller for whom having no dummies is normal
  // must accept that code.
  EXPECT_EQ(Bdp_PnrDatDmy_Del(db(), "P1", "20170102").code(), code::kNoRow);
  EXPECT_EQ(CountRows(), 3);
}

KORRBUCH_ENGINE_TESTS(AssignmentsTest);

}  // namespace
}  // namespace korrbuch::db
