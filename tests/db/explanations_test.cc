// Korrbuch's table of explanations (Kbr901Erl): entries of a batch's run
// replace those of its earlier run of the same kind, in as many rows per
// statement as fit; old entries go by age; a schema without the table says
// so.
#include "db/explanations.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db/schema_admin.h"
#include "db/status_codes.h"
#include "support/db_fixture.h"

namespace korrbuch::db {
namespace {

class ExplanationsTableTest : public korrbuch::testing::DbTest {
 protected:
  static std::vector<ErlSatz> Entries(int n, const std::string& text) {
    std::vector<ErlSatz> out(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      ErlSatz& e = out[static_cast<std::size_t>(i)];
      e.ErlLfd = 1 + i % 3;
      e.ErlNr = i + 1;
      e.ErlPnr = "P1";
      e.ErlBdt = "20170102";
      e.ErlEso = "E1";
      e.ErlEsa = "A1";
      e.ErlSzv = 480;
      e.ErlPrf = "Ruhezeit";
      e.ErlFnr = 1531;
      e.ErlInd = 3;
      e.ErlIwt = 1;
      e.ErlErr = i;
      e.ErlTxt = text + std::to_string(i);
      e.ErlJsn = "{\"n\":" + std::to_string(i) + "}";
    }
    return out;
  }
};

TEST_P(ExplanationsTableTest, ReplacesTheEntriesOfTheBatchAndKind) {
  bool present = false;
  ASSERT_TRUE(Erl_TablePresent(db(), &present).ok());
  EXPECT_TRUE(present);
  // 0 to 17 entries: every mix of the statements for 8, 4, 2 and 1 rows.
  for (int n : {0, 1, 2, 3, 7, 8, 15, 17}) {
    SCOPED_TRACE(n);
    ASSERT_TRUE(Erl_Replace(db(), "K1", kErlArtBuchung, Entries(n, "Satz ")).ok())
        << db().last_error();
    std::vector<ErlSatz> read;
    const Status s = Erl_Read(db(), "K1", kErlArtBuchung, &read);
    ASSERT_EQ(s.code(), n == 0 ? 1403 : 0);
    ASSERT_EQ(read.size(), static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      const ErlSatz& e = read[static_cast<std::size_t>(i)];
      EXPECT_EQ(e.ErlKey, "K1");
      EXPECT_EQ(e.ErlArt, "B");
      EXPECT_EQ(e.ErlNr, i + 1);
      EXPECT_EQ(e.ErlLfd, 1 + i % 3);
      EXPECT_EQ(e.ErlBdt, "20170102");
      EXPECT_EQ(e.ErlErr, i);
      EXPECT_EQ(e.ErlTxt, "Satz " + std::to_string(i));
      EXPECT_EQ(e.ErlJsn, "{\"n\":" + std::to_string(i) + "}");
      EXPECT_EQ(e.ErlDat.size(), 14u);
    }
  }
  // Another kind and another batch stay.
  ASSERT_TRUE(Erl_Replace(db(), "K1", kErlArtVorschau, Entries(2, "V ")).ok());
  ASSERT_TRUE(Erl_Replace(db(), "K2", kErlArtBuchung, Entries(1, "B ")).ok());
  ASSERT_TRUE(Erl_Replace(db(), "K1", kErlArtBuchung, Entries(3, "neu ")).ok());
  EXPECT_EQ(QueryInt("select count(*)  from Kbr901Erl where ErlKey='K1' and ErlArt='V'"), 2);
  EXPECT_EQ(QueryInt("select count(*)  from Kbr901Erl where ErlKey='K2'"), 1);
  EXPECT_EQ(QueryInt("select count(*)  from Kbr901Erl where ErlKey='K1' and ErlArt='B'"), 3);
}

TEST_P(ExplanationsTableTest, OldEntriesGoByAge) {
  ASSERT_TRUE(Erl_Replace(db(), "OLD", kErlArtBuchung, Entries(2, "a")).ok());
  ASSERT_TRUE(Erl_Replace(db(), "NEW", kErlArtBuchung, Entries(2, "b")).ok());
  Exec("update Kbr901Erl set ErlDat=TO_DATE('20170101235959','yyyymmddHH24MISS') "
       "where ErlKey='OLD'");
  Exec("update Kbr901Erl set ErlDat=TO_DATE('20170102000000','yyyymmddHH24MISS') "
       "where ErlKey='NEW'");
  ASSERT_TRUE(Erl_DelBefore(db(), "20170102").ok());
  EXPECT_EQ(QueryInt("select count(*)  from Kbr901Erl where ErlKey='OLD'"), 0);
  EXPECT_EQ(QueryInt("select count(*)  from Kbr901Erl where ErlKey='NEW'"), 2);
  EXPECT_TRUE(Erl_DelBefore(db(), "20170102").ok()) << "nothing to delete is no failure";
}

// Prepared ahead, the inserts of every size run without a preparation.
TEST_P(ExplanationsTableTest, TheInsertsOfEverySizeArePreparedAhead) {
  Erl_PrepareAhead(db());
  // The first replace prepares what every change outside a unit needs.
  ASSERT_TRUE(Erl_Replace(db(), "K0", kErlArtBuchung, Entries(1, "x")).ok());
  const std::int64_t prepared = db().stats().prepared;
  for (int n : {2, 3, 4, 5, 6, 7, 8, 16, 32, 63}) {
    ASSERT_TRUE(Erl_Replace(db(), "K" + std::to_string(n), kErlArtBuchung, Entries(n, "x")).ok())
        << db().last_error();
  }
  EXPECT_EQ(db().stats().prepared, prepared);
  EXPECT_EQ(QueryInt("select count(*)  from Kbr901Erl"),
            1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 16 + 32 + 63);
}

TEST_P(ExplanationsTableTest, ASchemaWithoutTheTable) {
  Exec("drop table Kbr901Erl");
  bool present = true;
  ASSERT_TRUE(Erl_TablePresent(db(), &present).ok());
  EXPECT_FALSE(present);
  const std::int64_t prepared = db().stats().prepared;
  Erl_PrepareAhead(db());
  EXPECT_EQ(db().stats().prepared, prepared);
  EXPECT_EQ(Erl_Replace(db(), "K1", kErlArtBuchung, Entries(1, "x")).code(), -942);
}

// The batch key and the kind are looked at before the insert: one too
// long for its column is refused as the engines refuse such a value, and
// nothing is written.
TEST_P(ExplanationsTableTest, AKeyOrKindTooLongForItsColumnIsRefused) {
  EXPECT_EQ(Erl_Replace(db(), std::string(33, 'K'), kErlArtBuchung, Entries(2, "x")).code(),
            code::kValueTooLarge);
  EXPECT_EQ(Erl_Replace(db(), "K1", "BV", Entries(2, "x")).code(), code::kValueTooLarge);
  EXPECT_EQ(QueryInt("select count(*)  from Kbr901Erl"), 0);
  ASSERT_TRUE(Erl_Replace(db(), std::string(32, 'K'), kErlArtBuchung, Entries(2, "x")).ok())
      << db().last_error();
  EXPECT_EQ(QueryInt("select count(*)  from Kbr901Erl"), 2);
}

// SQLite: init makes the table without length checks of its texts (they
// would cost every booking that writes entries); a table of the earlier
// form, with the checks, takes and gives the same entries, and an upgrade
// leaves it as it is.
TEST_P(ExplanationsTableTest, TheTableWithoutLengthChecksAndTheEarlierFormWithThem) {
  if (is_postgres()) GTEST_SKIP() << "the form of the SQLite table";
  const std::string checks =
      "select count(*)  from sqlite_master where type='table' and name='Kbr901Erl' and "
      "sql like '%CHECK%'";
  EXPECT_EQ(QueryInt(checks), 0);
  Exec("drop table Kbr901Erl");
  Exec(
      "CREATE TABLE Kbr901Erl ("
      " ErlKey TEXT NOT NULL CONSTRAINT len_ErlKey CHECK (length(CAST(ErlKey AS BLOB)) <= 32),"
      " ErlArt TEXT NOT NULL CONSTRAINT len_ErlArt CHECK (length(CAST(ErlArt AS BLOB)) <= 1),"
      " ErlLfd INTEGER NOT NULL, ErlNr INTEGER NOT NULL, ErlDat REAL,"
      " ErlPnr TEXT CONSTRAINT len_ErlPnr CHECK (length(CAST(ErlPnr AS BLOB)) <= 8),"
      " ErlBdt REAL,"
      " ErlEso TEXT CONSTRAINT len_ErlEso CHECK (length(CAST(ErlEso AS BLOB)) <= 5),"
      " ErlEsa TEXT CONSTRAINT len_ErlEsa CHECK (length(CAST(ErlEsa AS BLOB)) <= 5),"
      " ErlSzv INTEGER, ErlAsw INTEGER,"
      " ErlPrf TEXT CONSTRAINT len_ErlPrf CHECK (length(CAST(ErlPrf AS BLOB)) <= 20),"
      " ErlFnr INTEGER, ErlInd INTEGER, ErlIwt INTEGER, ErlErr INTEGER, ErlTxt TEXT, ErlJsn TEXT,"
      " PRIMARY KEY (ErlKey, ErlArt, ErlNr))");
  ASSERT_EQ(QueryInt(checks), 1);
  const auto replaced_and_read = [&](const std::string& key) {
    const std::vector<ErlSatz> entries = Entries(17, "Satz ");
    ASSERT_TRUE(Erl_Replace(db(), key, kErlArtBuchung, entries).ok()) << db().last_error();
    std::vector<ErlSatz> read;
    ASSERT_TRUE(Erl_Read(db(), key, kErlArtBuchung, &read).ok()) << db().last_error();
    ASSERT_EQ(read.size(), entries.size());
    for (std::size_t i = 0; i < read.size(); ++i) {
      EXPECT_EQ(read[i].ErlNr, entries[i].ErlNr);
      EXPECT_EQ(read[i].ErlPnr, entries[i].ErlPnr);
      EXPECT_EQ(read[i].ErlPrf, entries[i].ErlPrf);
      EXPECT_EQ(read[i].ErlTxt, entries[i].ErlTxt);
      EXPECT_EQ(read[i].ErlJsn, entries[i].ErlJsn);
    }
  };
  replaced_and_read("K1");
  std::vector<std::string> added;
  std::string error;
  ASSERT_EQ(UpgradeSchema(net8(), "", "", schema(), &added, &error).code(), 0) << error;
  EXPECT_TRUE(added.empty());
  EXPECT_EQ(QueryInt(checks), 1);
  replaced_and_read("K1");
  replaced_and_read("K2");
  EXPECT_EQ(QueryInt("select count(*)  from Kbr901Erl"), 34);
}

KORRBUCH_ENGINE_TESTS(ExplanationsTableTest);

}  // namespace
}  // namespace korrbuch::db
