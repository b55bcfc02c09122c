// The schema check: the objects of the DDL, looked up in the catalogue of
// both engines, reading only.
#include "db/schema_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "db/engine/schema_texts.h"
#include "support/db_fixture.h"

namespace korrbuch::db {
namespace {

using korrbuch::testing::DbTest;

// Ties three lists together: the SQLite DDL parsed, the PostgreSQL DDL parsed and the list the
// service itself uses. As both comparisons go through the SQLite result, one expected list can
// serve the tests below on either engine.
TEST(SchemaObjectsTest, BothEnginesDdlNameTheSameObjects) {
  const SchemaObjects sqlite =
      ParseSchemaDdl(engine::k_sqlite_shared_sql, engine::k_sqlite_planning_sql,
                     engine::k_sqlite_optional_sql);
  const SchemaObjects postgres =
      ParseSchemaDdl(engine::k_postgres_shared_sql, engine::k_postgres_planning_sql,
                     engine::k_postgres_optional_sql);
  EXPECT_TRUE(sqlite == postgres);
  EXPECT_TRUE(ServiceSchemaObjects() == sqlite);
}

TEST(SchemaObjectsTest, WhatTheDdlHolds) {
  const SchemaObjects& o = ServiceSchemaObjects();
  // Looks for name and key flag as one value, so a table listed with the wrong key flag counts as
  // not found.
  auto has_table = [&](const std::string& name, bool key) {
    return std::find(o.tables.begin(), o.tables.end(), SchemaObjects::Table{name, key}) !=
           o.tables.end();
  };
  EXPECT_EQ(o.tables.size(), 19u);  // 18 planning tables and the base calendar
  EXPECT_TRUE(has_table("RZBSHARE.Rzb133Bak", true));
  EXPECT_TRUE(has_table("Rzb735Bdk", true));
  EXPECT_TRUE(has_table("Rzb746Err", false));  // insert only, no key
  EXPECT_NE(std::find(o.indexes.begin(), o.indexes.end(),
                      SchemaObjects::Index{"Rzb735Bdk_Poll", "Rzb735Bdk"}),
            o.indexes.end());
  EXPECT_NE(std::find(o.indexes.begin(), o.indexes.end(),
                      SchemaObjects::Index{"Rzb730Bdp_PnrBdt", "Rzb730Bdp"}),
            o.indexes.end());
  // Vectors compare element by element, so the order counts too: the two Rzb725Bsm columns come
  // before those of Rzb701Plg.
  const std::vector<SchemaObjects::Column> optional{{"Rzb725Bsm", "BsmOva"},
                                                    {"Rzb725Bsm", "BsmOve"},
                                                    {"Rzb701Plg", "PlgOpt"},
                                                    {"Rzb701Plg", "PlgOpl"}};
  EXPECT_TRUE(o.optional_columns == optional);
}

TEST(SchemaObjectsTest, ParserTakesTheFormsOfTheDdl) {
  // The three arguments are the shared, the planning and the optional DDL, and the position
  // decides the result: Abc from the first text gets the prefix RZBSHARE, Def from the second
  // stays bare, and the third yields only columns. Keywords appear in both cases. The unique index
  // Def_D does not make Def a table with a key, and of Def_E (E, F) only index and table name are
  // kept.
  const SchemaObjects o = ParseSchemaDdl(
      "-- shared\nCREATE TABLE Abc (\n  A integer,\n  PRIMARY KEY (A)\n);\n",
      "create table Def (\n  D integer\n);\ncreate unique index Def_D on Def (D);\n"
      "CREATE INDEX Def_E ON Def (E, F);\n",
      "ALTER TABLE Def ADD COLUMN Opt integer;\n");
  EXPECT_TRUE((o.tables == std::vector<SchemaObjects::Table>{{"RZBSHARE.Abc", true}, {"Def", false}}));
  EXPECT_TRUE((o.indexes == std::vector<SchemaObjects::Index>{{"Def_D", "Def"}, {"Def_E", "Def"}}));
  EXPECT_TRUE((o.optional_columns == std::vector<SchemaObjects::Column>{{"Def", "Opt"}}));
}

class SchemaCheckTest : public DbTest {
 protected:
  SchemaReport Check() {
    SchemaReport report;
    // The status tells only whether the check could run; missing objects are in the report and
    // leave it 0. EXPECT is used because ASSERT cannot stand in a function that returns a value.
    Status s = CheckSchema(db(), &report);
    EXPECT_EQ(s.code(), 0) << db().last_error();
    return report;
  }
};

TEST_P(SchemaCheckTest, AFreshSchemaIsCompleteInTheCurrentShape) {
  const SchemaReport r = Check();
  EXPECT_TRUE(r.complete());
  EXPECT_EQ(r.tables, 19u);
  EXPECT_EQ(r.indexes, ServiceSchemaObjects().indexes.size());
  // One less than the 19 tables, since Rzb746Err has no key.
  EXPECT_EQ(r.primary_keys, 18u);
  EXPECT_EQ(r.shape, TableShape::kCurrent);
  EXPECT_EQ(r.optional_present.size(), 4u);
  EXPECT_TRUE(r.optional_missing.empty());
}

TEST_P(SchemaCheckTest, NamesWhatIsMissing) {
  Exec("drop index Rzb735Bdk_Poll");
  Exec("drop table Rzb730Bdt");
  Exec("alter table Rzb701Plg drop column PlgOpl");
  if (is_postgres()) {
    // PostgreSQL's default name for a key, the table name in lower case plus _pkey; a key named in
    // the DDL would need its own name here.
    Exec("alter table Rzb712Pgz drop constraint rzb712pgz_pkey");
  } else {
    // SQLite cannot drop a key: the table is made anew without one.
    Exec("drop table Rzb712Pgz");
    Exec("create table Rzb712Pgz (PgzPlg TEXT, PgzEso TEXT, PgzEsa TEXT, PgzAzk INTEGER, "
         "PgzRzk INTEGER)");
  }
  const SchemaReport r = Check();
  EXPECT_FALSE(r.complete());
  EXPECT_EQ(r.missing_tables, std::vector<std::string>{"Rzb730Bdt"});
  EXPECT_TRUE((r.missing_indexes ==
               std::vector<SchemaObjects::Index>{{"Rzb735Bdk_Poll", "Rzb735Bdk"}}));
  // Rzb730Bdt has a key in the DDL as well, but a table that is gone is reported once, as a table,
  // and not again for its key.
  EXPECT_EQ(r.missing_primary_keys, std::vector<std::string>{"Rzb712Pgz"});
  // Three of the four optional columns are left. All four give kCurrent, none gives kOlder.
  EXPECT_EQ(r.shape, TableShape::kMixed);
  EXPECT_EQ(r.optional_missing, std::vector<std::string>{"Rzb701Plg.PlgOpl"});
}

TEST_P(SchemaCheckTest, TheSharedTableIsLookedForInTheSharedSchema) {
  bool there = false;
  // HasObject returns 0 whether or not the object exists; the answer is in the flag. The third
  // argument names the index or column and stays empty for a table or a primary key.
  ASSERT_EQ(db().HasObject(SchemaObject::kTable, "RZBSHARE.Rzb133Bak", "", &there).code(), 0);
  EXPECT_TRUE(there);
  ASSERT_EQ(db().HasObject(SchemaObject::kPrimaryKey, "rzbshare.RZB133BAK", "", &there).code(), 0);
  EXPECT_TRUE(there);
  ASSERT_EQ(db().HasObject(SchemaObject::kTable, "Rzb133Bak", "", &there).code(), 0);
  EXPECT_FALSE(there) << "not a table of the planning schema";
  ASSERT_EQ(db().HasObject(SchemaObject::kTable, "RZBSHARE.Rzb735Bdk", "", &there).code(), 0);
  EXPECT_FALSE(there);
  // Names compare whatever their case.
  ASSERT_EQ(db().HasObject(SchemaObject::kIndex, "RZB735BDK", "rzb735bdk_poll", &there).code(), 0);
  EXPECT_TRUE(there);
  ASSERT_EQ(db().HasObject(SchemaObject::kIndex, "Rzb730Bdp", "Rzb735Bdk_Poll", &there).code(), 0);
  EXPECT_FALSE(there) << "an index of another table";
  ASSERT_EQ(db().HasObject(SchemaObject::kColumn, "Rzb725Bsm", "BSMOVA", &there).code(), 0);
  EXPECT_TRUE(there);
  if (!is_postgres()) {
    // On SQLite the shared file belongs to this test alone.
    Exec("drop table RZBSHARE.Rzb133Bak");
    EXPECT_EQ(Check().missing_tables, std::vector<std::string>{"RZBSHARE.Rzb133Bak"});
  }
}

KORRBUCH_ENGINE_TESTS(SchemaCheckTest);

class OlderShapeTest : public DbTest {
 protected:
  // Makes the fixture build its schema without the four optional columns.
  bool optional_columns() const override { return false; }
};

TEST_P(OlderShapeTest, TheOlderShapeIsRecognised) {
  SchemaReport r;
  ASSERT_EQ(CheckSchema(db(), &r).code(), 0) << db().last_error();
  // Optional columns do not count towards completeness: all four are missing and the schema is
  // still complete.
  EXPECT_TRUE(r.complete());
  EXPECT_EQ(r.shape, TableShape::kOlder);
  EXPECT_TRUE(r.optional_present.empty());
  EXPECT_EQ(r.optional_missing.size(), 4u);
}

// A parameterised fixture needs its own instantiation, or its TEST_P bodies do not run.
KORRBUCH_ENGINE_TESTS(OlderShapeTest);

}  // namespace
}  // namespace korrbuch::db
