// Texts on both engines: cut to their fields at a character boundary,
// written and read back as UTF-8, and the table checks that keep other
// writers within the records' limits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/assignments.h"
#include "db/corrections.h"
#include "db/plan_backup.h"
#include "db/staffing_summary.h"
#include "db/status_codes.h"
#include "support/db_fixture.h"
#include "util/utf8.h"

namespace korrbuch::db {
namespace {

using korrbuch::testing::DbTest;

std::string X(std::size_t n) { return std::string(n, 'x'); }
std::string Times(std::string_view s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

const std::string kAe = "\xC3\xA4";               // two bytes
const std::string kEuro = "\xE2\x82\xAC";         // three bytes
const std::string kSmile = "\xF0\x9F\x98\x80";    // four bytes
// Characters of every length, for fields of every width.
const std::string kMixed = Times(kAe + kEuro + kSmile + "o" + "\xC3\xB6" + kEuro, 20);

class TextsTest : public DbTest {
 protected:
  // An assignment row of its own for each case (BdpSzv tells them apart).
  static BdpSatz Row(std::int32_t szv) {
    BdpSatz s;
    s.BdpPnr = "P1";
    s.BdpBdt = "20170102";
    s.BdpEso = "E1";
    s.BdpEsa = "A1";
    s.BdpPlg = "PL1";
    s.BdpSzv = szv;
    s.BdpAkt = szv;
    return s;
  }
};

// The free text (60 bytes) and the user name (50 bytes) of an assignment,
// through the record, the insert and the read.
TEST_P(TextsTest, CutTextsAreWrittenAndReadBackAsUtf8) {
  struct Case {
    const char* what;
    std::string in;
    std::string stored;  // BdpTxt as read back
  };
  const Case cases[] = {
      {"ASCII", X(70), X(60)},
      {"two bytes across the end", X(59) + kAe + "b", X(59)},
      {"two bytes that end the field", X(58) + kAe + "b", X(58) + kAe},
      {"umlauts only", Times(kAe, 60), Times(kAe, 30)},
      {"three bytes, one in", X(59) + kEuro, X(59)},
      {"three bytes, two in", X(58) + kEuro, X(58)},
      {"three bytes that end the field", X(57) + kEuro + "b", X(57) + kEuro},
      {"four bytes, one in", X(59) + kSmile, X(59)},
      {"four bytes, three in", X(57) + kSmile, X(57)},
      {"four bytes that end the field", X(56) + kSmile + "b", X(56) + kSmile},
      {"Latin-1 byte at the end", X(59) + "\xFCller", X(59) + "?"},
      {"not UTF-8, cut inside a character", "\xFF" + X(58) + kAe, "?" + X(58) + "?"},
      {"Latin-1 text that fits", "M\xFCller", "M?ller"},
  };
  std::int32_t szv = 0;
  for (const Case& c : cases) {
    BdpSatz row = Row(++szv);
    row.BdpTxt = c.in;
    row.BdpErf = c.in;
    ASSERT_EQ(Bdp_Insert(db(), row).code(), 0) << c.what << ": " << db().last_error();
    BdpSatz back = Row(szv);
    ASSERT_EQ(Bdp_PKeyRead(db(), &back).code(), 0) << c.what << ": " << db().last_error();
    EXPECT_EQ(back.BdpTxt.view(), c.stored) << c.what;
    EXPECT_EQ(back.BdpErf.view(), util::Utf8Repaired(row.BdpErf.view())) << c.what;
    EXPECT_TRUE(util::IsUtf8(back.BdpErf.view())) << c.what;
    // And written back unchanged.
    ASSERT_EQ(Bdp_PKeyUpd(db(), back).code(), 0) << c.what << ": " << db().last_error();
  }
}

// A fetch into a narrower field cuts as an assignment does, and what it
// leaves is written back anywhere without error.
TEST_P(TextsTest, FetchedTextsAreCutAtACharacterBoundary) {
  struct Case {
    std::string stored;
    std::string fetched;  // into 7 bytes
  };
  const Case cases[] = {
      {X(10), X(7)},
      {"abcde" + kAe, "abcde" + kAe},
      {"abcdef" + kAe, "abcdef"},
      {"abcde" + kEuro, "abcde"},
      {"ab" + kEuro + kEuro, "ab" + kEuro},
      {"abcd" + kSmile, "abcd"},
      {"abc" + kSmile + "d", "abc" + kSmile},
      {Times(kAe, 30), Times(kAe, 3)},
  };
  std::int32_t lfd = 0;
  for (const Case& c : cases) {
    ++lfd;
    Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkTxt) values ('K',:b0,:b1)", {lfd, c.stored});
    Text<8> field;
    ASSERT_EQ(db().QueryOne("select BdkTxt  from Rzb735Bdk where (BdkKey='K' and BdkLfd=:b0)",
                            {lfd}, {Out::Str(field)})
                  .code(),
              0);
    EXPECT_EQ(field.view(), c.fetched) << c.stored;
    Exec("update Rzb735Bdk  set BdkErf=:b0 where (BdkKey='K' and BdkLfd=:b1)", {field, lfd});
    EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk where BdkErf=:b0", {c.fetched}), 1);
  }
}

// Another writer cannot store a text longer in bytes than the record field
// that carries it, nor an empty text; NULL and a text that fills the field
// exactly are taken.
TEST_P(TextsTest, TablesRefuseTooLongAndEmptyTextsOfOtherWriters) {
  auto other = Connect();
  ASSERT_NE(other, nullptr);
  const std::string fits_txt = Times(kAe, 30);   // 60 bytes, 30 characters
  const std::string long_txt = Times(kAe, 31);   // 62 bytes, 31 characters
  const std::string fits_erf = Times(kEuro, 16) + "ab";  // 50 bytes
  const std::string long_erf = Times(kEuro, 17);         // 51 bytes
  struct Case {
    const char* what;
    std::string statement;
    std::int32_t status;
  };
  const std::string bdp =
      "insert into Rzb730Bdp (BdpPnr,BdpBdt,BdpEso,BdpEsa,BdpSzv,BdpPlg,BdpAsw,BdpAkt,BdpErf) "
      "values ('P1',TO_DATE('20170102','yyyymmdd'),'E1','A1',480,'PL1',0,";
  const std::string bsm =
      "insert into Rzb725Bsm (BsmBdt,BsmEso,BsmEsa,BsmSzv,BsmPlg,BsmAsw,BsmErf) values "
      "(TO_DATE('20170102','yyyymmdd'),'E1','A1',";
  const Case cases[] = {
      {"correction text too long",
       "insert into Rzb735Bdk (BdkKey,BdkLfd,BdkTxt) values ('K',1,'" + long_txt + "')",
       code::kValueTooLarge},
      {"correction text empty", "insert into Rzb735Bdk (BdkKey,BdkLfd,BdkTxt) values ('K',2,'')",
       code::kCheckViolated},
      {"empty batch key", "insert into Rzb735Bdk (BdkKey,BdkLfd) values ('',999)",
       code::kCheckViolated},
      {"correction text that fills the field",
       "insert into Rzb735Bdk (BdkKey,BdkLfd,BdkTxt) values ('K',3,'" + fits_txt + "')", 0},
      {"correction text NULL", "insert into Rzb735Bdk (BdkKey,BdkLfd,BdkTxt) values ('K',4,NULL)",
       0},
      {"user name too long", bdp + "1,'" + long_erf + "')", code::kValueTooLarge},
      {"user name empty", bdp + "2,'')", code::kCheckViolated},
      {"status empty",
       "insert into Rzb730Bdp (BdpPnr,BdpBdt,BdpEso,BdpEsa,BdpSzv,BdpPlg,BdpAsw,BdpAkt,BdpSts) "
       "values ('P1',TO_DATE('20170102','yyyymmdd'),'E1','A1',480,'PL1',0,3,'')",
       code::kCheckViolated},
      {"status of two bytes",
       "insert into Rzb730Bdp (BdpPnr,BdpBdt,BdpEso,BdpEsa,BdpSzv,BdpPlg,BdpAsw,BdpAkt,BdpSts) "
       "values ('P1',TO_DATE('20170102','yyyymmdd'),'E1','A1',480,'PL1',0,4,'" + kAe + "')",
       code::kValueTooLarge},
      {"user name that fills the field", bdp + "5,'" + fits_erf + "')", 0},
      {"summary user name too long", bsm + "480,'PL1',0,'" + long_erf + "')",
       code::kValueTooLarge},
      {"summary user name empty", bsm + "481,'PL1',0,'')", code::kCheckViolated},
      {"error user name too long",
       "insert into Rzb746Err (ErrLfn,ErrErf) values (1,'" + long_erf + "')", code::kValueTooLarge},
      {"error person empty", "insert into Rzb746Err (ErrLfn,ErrPnr) values (2,'')",
       code::kCheckViolated},
      {"plan text too long",
       "insert into Rzb701Plg (PlgPlg,PlgTxt) values ('PL1','" + Times(kAe, 26) + "')",
       code::kValueTooLarge},
  };
  for (const Case& c : cases) {
    Status s = other->Execute(c.statement, {});
    EXPECT_EQ(s.code(), c.status) << c.what << ": " << other->last_error();
    other->Control("commit").Ignore();
  }
  EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk"), 2);
  EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdp"), 1);
  EXPECT_EQ(QueryInt("select count(*)  from Rzb725Bsm"), 0);
  EXPECT_EQ(QueryInt("select count(*)  from Rzb746Err"), 0);
}

// The service's own writes fill every text field of its records to the
// last byte that holds a whole character, and never meet the checks.
TEST_P(TextsTest, TheServicesOwnWritesNeverMeetTheChecks) {
  BdpSatz bdp = Row(480);
  bdp.BdpPnr = kMixed;
  for (Text<6>* t : {&bdp.BdpEso, &bdp.BdpEsa, &bdp.BdpOso, &bdp.BdpOsa, &bdp.BdpPlg}) *t = kMixed;
  for (Text<4>* t : {&bdp.BdpBsz, &bdp.BdpTtp, &bdp.BdpFc1, &bdp.BdpFc2, &bdp.BdpFc3, &bdp.BdpOsz})
    *t = kMixed;
  bdp.BdpKst = kMixed;
  bdp.BdpSts = kMixed;  // no whole character fits: empty, stored as NULL
  bdp.BdpTxt = kMixed;
  bdp.BdpErf = kMixed;
  ASSERT_EQ(Bdp_Insert(db(), bdp).code(), 0) << db().last_error();
  bdp.BdpTxt = "x" + kMixed;
  ASSERT_EQ(Bdp_PKeyUpd(db(), bdp).code(), 0) << db().last_error();
  BdpSatz back = bdp;
  back.BdpTxt.Clear();
  ASSERT_EQ(Bdp_PKeyRead(db(), &back).code(), 0) << db().last_error();
  EXPECT_EQ(back.BdpTxt.view(), bdp.BdpTxt.view());
  EXPECT_EQ(back.BdpKst.view(), bdp.BdpKst.view());
  EXPECT_EQ(back.BdpSts.view(), "");

  // The correction of that person, written back, and the backup of the
  // person's rows under a batch key of the same kind.
  BdkSatz bdk;
  bdk.BdkKey = kMixed;
  bdk.BdkLfd = 1;
  bdk.BdkPnr = bdp.BdpPnr.view();
  bdk.BdkBdt = "20170102";
  bdk.BdkEso = bdp.BdpEso.view();
  bdk.BdkEsa = bdp.BdpEsa.view();
  bdk.BdkSzv = 480;
  bdk.BdkZvo = "20170102";
  bdk.BdkZbi = "20170102";
  Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkPnr,BdkBdt,BdkEso,BdkEsa,BdkSzv,BdkAsw,BdkAkt) "
       "values (:b0,:b1,:b2,TO_DATE(:b3,'yyyymmdd'),:b4,:b5,:b6,:b7,:b8)",
       {bdk.BdkKey, bdk.BdkLfd, bdk.BdkPnr, bdk.BdkBdt, bdk.BdkEso, bdk.BdkEsa, bdk.BdkSzv,
        bdk.BdkAsw, bdk.BdkAkt});
  for (Text<4>* t : {&bdk.BdkBsz, &bdk.BdkTtp, &bdk.BdkFc1, &bdk.BdkFc2, &bdk.BdkFc3, &bdk.BdkOsz})
    *t = kMixed;
  for (Text<6>* t : {&bdk.BdkOso, &bdk.BdkOsa, &bdk.BdkPlg}) *t = kMixed;
  bdk.BdkKst = kMixed;
  bdk.BdkTxt = kMixed;
  bdk.BdkErf = kMixed;
  EXPECT_EQ(Bdk_PKeyUpd(db(), bdk).code(), 0) << db().last_error();
  EXPECT_EQ(Bdp_SavePlandaten(db(), bdk).code(), 0) << db().last_error();
  EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdt where BdtKey=:b0", {bdk.BdkKey}), 1);

  // The summary row of a slot.
  BsmSatz bsm;
  bsm.BsmBdt = "20170102";
  bsm.BsmEso = kMixed;
  bsm.BsmEsa = kMixed;
  bsm.BsmPlg = kMixed;
  bsm.BsmSzv = 480;
  Exec("insert into Rzb725Bsm (BsmBdt,BsmEso,BsmEsa,BsmSzv,BsmPlg,BsmAsw) values "
       "(TO_DATE(:b0,'yyyymmdd'),:b1,:b2,:b3,:b4,:b5)",
       {bsm.BsmBdt, bsm.BsmEso, bsm.BsmEsa, bsm.BsmSzv, bsm.BsmPlg, bsm.BsmAsw});
  bsm.BsmBsz = kMixed;
  bsm.BsmTtp = kMixed;
  bsm.BsmErf = kMixed;
  ASSERT_EQ(Bsm_PKeyUpd(db(), bsm).code(), 0) << db().last_error();
  BsmSatz read = bsm;
  read.BsmErf.Clear();
  ASSERT_EQ(Bsm_PKeyRead(db(), &read).code(), 0) << db().last_error();
  EXPECT_EQ(read.BsmErf.view(), bsm.BsmErf.view());
}

// A value fetched exactly (Out::Exact) keeps what the engine stored: bytes
// (a BLOB, as Python's sqlite3 stores `bytes`) apart from a text of the
// same bytes, a text that is not UTF-8 or holds a zero byte unrepaired and
// uncut. Bound again (Param::Exact) it finds its own row and no other, also
// where a repaired or cut copy of it stands in the table. Into a field
// (Out::Str) the same values read as they always did: their bytes, cut.
TEST_P(TextsTest, ExactValuesAreReadAndBoundAsStored) {
  struct Case {
    const char* what;
    ExactValue value;
    std::string look_alike;  // a plain text of a repaired or cut copy
    std::string in_field;    // read into a field of 7 bytes
    bool sqlite_only;        // PostgreSQL holds no such value
  };
  const std::string long_text = Times(kAe, 20);  // 40 bytes, 20 characters
  const Case cases[] = {
      {"text", {"K1", false}, "", "K1", false},
      {"text longer than the field", {long_text, false}, Times(kAe, 3), Times(kAe, 3), false},
      {"bytes", {"K1", true}, "K1", "K1", true},
      {"bytes of no text", {std::string("\xFF\0\x01", 3), true}, "", "\xFF", true},
      {"not UTF-8", {"K\xFF", false}, "K?", "K\xFF", true},
      {"zero byte", {std::string("K\0" "1", 3), false}, "K", "K", true},
  };
  std::int32_t lfd = 0;
  for (const Case& c : cases) {
    if (c.sqlite_only && is_postgres()) continue;
    SCOPED_TRACE(c.what);
    ++lfd;
    Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkTxt) values ('E',:b0,:b1)",
         {lfd, Param::Exact(c.value)});
    if (!c.look_alike.empty()) {
      Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkTxt) values ('E',:b0,:b1)",
           {lfd + 100, c.look_alike});
    }
    ExactValue exact{"untouched", false};
    Text<8> field;
    ASSERT_EQ(db().QueryOne("select BdkTxt ,BdkTxt  from Rzb735Bdk where (BdkKey='E' and "
                            "BdkLfd=:b0)",
                            {lfd}, {Out::Exact(exact), Out::Str(field)})
                  .code(),
              0)
        << db().last_error();
    EXPECT_EQ(exact.bytes, c.value.bytes);
    EXPECT_EQ(exact.blob, c.value.blob);
    EXPECT_EQ(field.view(), c.in_field);
    EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk where BdkTxt=:b0", {Param::Exact(exact)}),
              1);
    EXPECT_EQ(QueryInt("select BdkLfd  from Rzb735Bdk where BdkTxt=:b0", {Param::Exact(exact)}),
              lfd);
  }
  // A NULL read exactly with an indicator is no bytes.
  Exec("insert into Rzb735Bdk (BdkKey,BdkLfd) values ('E',99)");
  ExactValue null_value{"untouched", true};
  ASSERT_EQ(db().QueryOne("select BdkTxt  from Rzb735Bdk where (BdkKey='E' and BdkLfd=99)", {},
                          {Out::Exact(null_value)})
                .code(),
            0);
  EXPECT_EQ(null_value.bytes, "");
  EXPECT_FALSE(null_value.blob);
}

KORRBUCH_ENGINE_TESTS(TextsTest);

}  // namespace
}  // namespace korrbuch::db
