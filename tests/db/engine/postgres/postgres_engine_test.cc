// What is particular to the PostgreSQL engine: connecting with separate
// credentials, the statuses of failed connects, a lost connection, prepared
// statements kept per text, statement-level atomicity against PostgreSQL's
// aborted transactions, and creating schemas. The TO_DATE cases run on
// every engine, since PostgreSQL's own to_date would accept texts that the
// planning database rejects.
#include <libpq-fe.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db/connection.h"
#include "db/engine/postgres/postgres_errors.h"
#include "db/schema_admin.h"
#include "db/status_codes.h"
#include "db/unit/unit_of_work.h"
#include "support/db_fixture.h"

namespace korrbuch::db {
namespace {

using korrbuch::testing::DbTest;
using korrbuch::testing::EngineKind;
using korrbuch::testing::PostgresTestConninfo;

constexpr std::string_view kInsertControl =
    "insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values "
    "(:b0,:b1,:b2,TO_DATE(:b3,'yyyymmddHH24MISS'))";
constexpr ChangeStatement kInsertChange = {"savepoint Test_Insert_Sp", kInsertControl,
                                           "rollback  to Test_Insert_Sp"};

constexpr const char* kNoTestServer =
    "KORRBUCH_TEST_PG is not set: run the tests with "
    "KORRBUCH_TEST_PG=\"$(scripts/pg-test-server)\" (as root)";

// The test server's connection string with one keyword set to `value`.
std::string WithKeyword(const std::string& conninfo, const char* keyword,
                        const std::string& value) {
  char* err = nullptr;
  PQconninfoOption* options = PQconninfoParse(conninfo.c_str(), &err);
  PQfreemem(err);
  std::string out;
  auto add = [&out](const char* k, const std::string& v) {
    out += out.empty() ? "" : " ";
    out += k;
    out += "='";
    for (char c : v) {
      if (c == '\'' || c == '\\') out += '\\';
      out += c;
    }
    out += "'";
  };
  for (PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o) {
    if (std::strcmp(o->keyword, keyword) == 0) continue;
    if (o->val != nullptr && *o->val != '\0') add(o->keyword, o->val);
  }
  PQconninfoFree(options);
  add(keyword, value);
  return out;
}

struct ConnCloser {
  void operator()(PGconn* c) const { PQfinish(c); }
};
struct ResultClearer {
  void operator()(PGresult* r) const { PQclear(r); }
};

// A plain libpq session of the test role, for what the layer does not do
// (roles, dropping schemas).
class Admin {
 public:
  Admin() : conn_(PQconnectdb(PostgresTestConninfo().c_str())) {
    EXPECT_EQ(PQstatus(conn_.get()), CONNECTION_OK) << PQerrorMessage(conn_.get());
    PQsetNoticeProcessor(conn_.get(), [](void*, const char*) {}, nullptr);
  }
  void Run(const std::string& sql) {
    std::unique_ptr<PGresult, ResultClearer> r(PQexec(conn_.get(), sql.c_str()));
    EXPECT_EQ(PQresultStatus(r.get()), PGRES_COMMAND_OK)
        << PQresultErrorMessage(r.get()) << "\n  in: " << sql;
  }
  std::string Literal(const std::string& s) { return Escaped(PQescapeLiteral, s); }
  std::string Ident(const std::string& s) { return Escaped(PQescapeIdentifier, s); }

 private:
  std::string Escaped(char* (*escape)(PGconn*, const char*, size_t), const std::string& s) {
    char* e = escape(conn_.get(), s.c_str(), s.size());
    std::string out = e == nullptr ? std::string() : std::string(e);
    PQfreemem(e);
    return out;
  }
  std::unique_ptr<PGconn, ConnCloser> conn_;
};

// A role that exists for the scope of one test.
class TestRole {
 public:
  TestRole(Admin& admin, const std::string& password)
      : admin_(admin), name_("korrbuch_role_" + std::to_string(::getpid())) {
    admin_.Run("drop role if exists " + admin_.Ident(name_));
    admin_.Run("create role " + admin_.Ident(name_) + " login password " +
               admin_.Literal(password));
  }
  ~TestRole() { admin_.Run("drop role if exists " + admin_.Ident(name_)); }
  TestRole(const TestRole&) = delete;
  TestRole& operator=(const TestRole&) = delete;
  const std::string& name() const { return name_; }

 private:
  Admin& admin_;
  std::string name_;
};

TEST(PostgresConnectTest, CredentialsTravelAsParametersAndNeverShowInErrors) {
  const std::string conninfo = PostgresTestConninfo();
  ASSERT_FALSE(conninfo.empty()) << kNoTestServer;
  Admin admin;
  // Blanks, both quotes, '=', a backslash and a placeholder-like text.
  const std::string password = "a b 'c' \"d\" =e\\f :b0 x";
  TestRole role(admin, password);

  Connection c;
  ASSERT_EQ(c.Connect(role.name(), password, conninfo, "public").code(), 0) << c.last_error();
  Text<64> user;
  ASSERT_EQ(c.QueryOne("select current_user", {}, {Out::Str(user)}).code(), 0) << c.last_error();
  EXPECT_EQ(user.str(), role.name());

  const std::string wrong = "Wr0ng 'pass' =word";
  struct Case {
    const char* what;
    std::string login, password, net8, schema;
    std::int32_t expected;
  };
  const Case cases[] = {
      {"wrong password", role.name(), wrong, conninfo, "public", code::kLoginRefused},
      {"unknown login", "korrbuch_nobody", wrong, conninfo, "public", code::kLoginRefused},
      {"missing database", role.name(), password,
       WithKeyword(conninfo, "dbname", "korrbuch_no_such_db"), "public", code::kDatabaseNotFound},
      {"missing socket directory", role.name(), password,
       WithKeyword(conninfo, "host", "/nonexistent/korrbuch"), "public", code::kDatabaseNotFound},
      {"malformed connection string", role.name(), password, "host=127.0.0.1 port", "public",
       code::kDatabaseNotFound},
      {"missing schema", role.name(), password, conninfo, "Korrbuch_No_Such_Schema",
       code::kSchemaInvalid},
      {"schema that is no plain identifier", role.name(), password, conninfo, "public;drop",
       code::kSchemaInvalid},
  };
  for (const Case& k : cases) {
    Connection f;
    EXPECT_EQ(f.Connect(k.login, k.password, k.net8, k.schema).code(), k.expected)
        << k.what << ": " << f.last_error();
    EXPECT_FALSE(f.last_error().empty()) << k.what;
    EXPECT_EQ(f.last_error().find(k.password), std::string::npos)
        << k.what << ": " << f.last_error();
    EXPECT_EQ(f.connected(), k.expected == code::kSchemaInvalid) << k.what;
  }
}

// Tests on one planning schema of the PostgreSQL server only.
class PostgresTest : public DbTest {
 protected:
  int PreparedCount() { return QueryInt("select count(*)  from pg_prepared_statements"); }
  int BackendPid(Connection& c) {
    std::int32_t pid = 0;
    EXPECT_EQ(c.QueryOne("select pg_backend_pid()", {}, {Out::Int(pid)}).code(), 0);
    return pid;
  }
  // The state of a session as the server shows it to another session.
  std::string ServerState(int pid) {
    auto other = Connect();
    Text<64> state;
    EXPECT_EQ(other->QueryOne("select state  from pg_stat_activity where pid=:b0", {pid},
                              {Out::Str(state)})
                  .code(),
              0)
        << other->last_error();
    return state.str();
  }
};

TEST_P(PostgresTest, EachStatementTextIsPreparedOnceAndKept) {
  const int before = PreparedCount();  // the count's own statement is among them
  for (int i = 1; i <= 3; ++i) {
    ASSERT_EQ(db().Change(kInsertChange, {"P", i, 0, "20170101120000"}).code(), 0)
        << db().last_error();
  }
  // A failed execution keeps its statement; a text the server cannot
  // prepare leaves nothing behind.
  EXPECT_EQ(db().Change(kInsertChange, {"P", 1, 0, "20170101120000"}).code(),
            code::kUniqueViolated);
  std::int32_t n = 0;
  EXPECT_EQ(db().QueryOne("select BdkNix  from Rzb735Bdk", {}, {Out::Int(n)}).code(),
            code::kUnknownColumn);
  EXPECT_EQ(PreparedCount(), before + 1);
}

// A table the statistics call small (korrbuch's own while young, a small
// reference table) is searched by its index in a session that asks for index
// searches, as the service's does: the plan a statement gets at its first
// preparation stays while the table grows. Without it the server reads the
// table whole.
TEST_P(PostgresTest, ASmallTableIsSearchedByItsIndexWhereTheSessionAsks) {
  Exec("analyze Kbr901Erl");  // empty: the statistics call it nothing
  const auto plan = [](Connection& conn) {
    std::string lines;
    Cursor& c = conn.cursor("plan");
    EXPECT_TRUE(conn.Open(c, "explain delete  from Kbr901Erl  where (ErlKey=:b0 and ErlArt=:b1)",
                          {"K1", "B"})
                    .ok())
        << conn.last_error();
    Text<2048> line;
    while (c.Fetch({Out::Str(line)}).ok()) lines += line.str() + "\n";
    c.Close().Ignore();
    return lines;
  };
  ConnectOptions options;
  options.index_searches = true;
  Connection service;
  ASSERT_TRUE(service.Connect("", "", net8(), schema(), options).ok()) << service.last_error();
  const std::string searched = plan(service);
  EXPECT_NE(searched.find("Index"), std::string::npos) << searched;
  EXPECT_EQ(searched.find("Seq Scan"), std::string::npos) << searched;
  const std::string read_whole = plan(db());
  EXPECT_NE(read_whole.find("Seq Scan"), std::string::npos) << read_whole;
}

TEST_P(PostgresTest, AFailedStatementInsideAUnitNeverLeavesTheTransactionAborted) {
  const int pid = BackendPid(db());
  UnitOfWork unit(db());
  ASSERT_TRUE(unit.begin_status().ok());
  ASSERT_EQ(db().Change(kInsertChange, {"U1", 999, 0, "20170101120000"}).code(), 0);
  std::int32_t n = 0;
  // Fails when the server prepares it.
  EXPECT_EQ(db().QueryOne("select BdkNix  from Rzb735Bdk", {}, {Out::Int(n)}).code(),
            code::kUnknownColumn);
  EXPECT_EQ(ServerState(pid), "idle in transaction");
  // Fails when it runs, outside the statement convention and within it.
  EXPECT_EQ(db().Execute(kInsertControl, {"U1", 999, 0, "20170101120000"}).code(),
            code::kUniqueViolated);
  EXPECT_EQ(ServerState(pid), "idle in transaction");
  EXPECT_EQ(db().Change(kInsertChange, {"U1", 999, 0, "20170101120000"}).code(),
            code::kUniqueViolated);
  EXPECT_EQ(ServerState(pid), "idle in transaction");
  // A timestamp plus a number of days: the first attempt fails on the server,
  // the adapter repairs the text and the unit goes on.
  Text<9> day;
  ASSERT_EQ(db().QueryOne("select TO_CHAR(BdkDat+:b0,'yyyymmdd')  from Rzb735Bdk where BdkKey=:b1",
                          {2, "U1"}, {Out::Str(day)})
                .code(),
            0)
      << db().last_error();
  EXPECT_EQ(day, "20170103");
  ASSERT_EQ(db().Change(kInsertChange, {"U2", 999, 0, "20170101120000"}).code(), 0);
  ASSERT_TRUE(unit.Commit().ok()) << db().last_error();
  EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk"), 2);
}

TEST_P(PostgresTest, LostConnectionGivesNotConnectedFromThenOn) {
  auto second = Connect();
  ASSERT_NE(second, nullptr);
  UnitOfWork unit(*second);
  ASSERT_TRUE(unit.begin_status().ok());
  ASSERT_EQ(second->Change(kInsertChange, {"L", 1, 0, "20170101120000"}).code(), 0);

  for (Connection* victim : {&db(), second.get()}) {
    const int pid = BackendPid(*victim);
    auto killer = Connect();
    Text<8> done;
    ASSERT_EQ(killer->QueryOne("select pg_terminate_backend(:b0,5000)", {pid}, {Out::Str(done)})
                  .code(),
              0)
        << killer->last_error();
    ASSERT_EQ(done, "t");
  }
  std::int32_t n = 0;
  for (Connection* victim : {&db(), second.get()}) {
    EXPECT_EQ(victim->QueryOne("select count(*)  from Rzb735Bdk", {}, {Out::Int(n)}).code(),
              code::kNotConnected)
        << victim->last_error();
    EXPECT_EQ(victim->Change(kInsertChange, {"L", 2, 0, "20170101120000"}).code(),
              code::kNotConnected);
  }
  EXPECT_EQ(unit.Commit().code(), code::kNotConnected);
  // Nothing of the unit arrived.
  auto fresh = Connect();
  ASSERT_TRUE(fresh->QueryOne("select count(*)  from Rzb735Bdk", {}, {Out::Int(n)}).ok());
  EXPECT_EQ(n, 0);
}

TEST_P(PostgresTest, SchemaNamesFoldAndAnExistingTableIsNeverReplaced) {
  Admin admin;
  const std::string name = "Kb_Mixed_" + std::to_string(::getpid());
  std::string error;
  ASSERT_EQ(CreateSchema(net8(), "", "", name, false, &error).code(), 0) << error;
  struct DropAfter {
    Admin& a;
    std::string schema;
    ~DropAfter() { a.Run("drop schema if exists " + schema + " cascade"); }
  } drop{admin, name};

  Connection c;
  ASSERT_EQ(c.Connect("", "", net8(), "KB_MIXED_" + std::to_string(::getpid())).code(), 0)
      << c.last_error();
  ASSERT_EQ(c.Change(kInsertChange, {"S", 1, 0, "20170101120000"}).code(), 0) << c.last_error();

  // Again: the tables exist, so nothing is done, and the row stays.
  EXPECT_NE(CreateSchema(net8(), "", "", name, true, &error).code(), 0);
  EXPECT_NE(error.find("already exists"), std::string::npos) << error;
  std::int32_t n = 0;
  ASSERT_EQ(c.QueryOne("select count(*)  from Rzb735Bdk", {}, {Out::Int(n)}).code(), 0);
  EXPECT_EQ(n, 1);
  // The short shapes were kept as well: no optional column came in.
  EXPECT_EQ(c.QueryOne("select BsmOva  from Rzb725Bsm", {}, {Out::Int(n)}).code(),
            code::kUnknownColumn);

  for (const char* bad : {"rzbshare", "a;b", "1abc", ""}) {
    EXPECT_EQ(CreateSchema(net8(), "", "", bad, true, &error).code(), code::kSchemaInvalid) << bad;
  }
}

INSTANTIATE_TEST_SUITE_P(Postgres, PostgresTest, ::testing::Values(EngineKind::kPostgres),
                         ::korrbuch::testing::EngineParamName);

// TO_DATE accepts exactly the texts of its format, on every engine.
class ToDateTest : public DbTest {};

TEST_P(ToDateTest, TextsThatDoNotMatchTheFormatAreDateErrors) {
  Exec(kInsertControl, {"D", 1, 0, "20170101120000"});
  struct Case {
    const char* text;
    const char* format;
    const char* expected;  // the date read back, nullptr for a date error
  };
  const Case cases[] = {
      {"20160229", "yyyymmdd", "20160229000000"},
      {"20171231235959", "yyyymmddHH24MISS", "20171231235959"},
      {"00010101", "yyyymmdd", "00010101000000"},
      {"201701011", "yyyymmdd", nullptr},
      {"20170101 ", "yyyymmdd", nullptr},
      {" 20170101", "yyyymmdd", nullptr},
      {"2017011", "yyyymmdd", nullptr},
      {"2017-1-01", "yyyymmdd", nullptr},
      {"20170229", "yyyymmdd", nullptr},
      {"20170101", "yyyymmddHH24MISS", nullptr},
      {"20170101240000", "yyyymmddHH24MISS", nullptr},
      {"20170101126000", "yyyymmddHH24MISS", nullptr},
  };
  for (const Case& c : cases) {
    const std::string text = std::string("select TO_CHAR(TO_DATE(:b0,'") + c.format +
                             "'),'yyyymmddHH24MISS')  from Rzb735Bdk where BdkKey=:b1";
    Text<15> read;
    Status s = db().QueryOne(text, {c.text, "D"}, {Out::Str(read)});
    if (c.expected != nullptr) {
      EXPECT_EQ(s.code(), 0) << c.text << ": " << db().last_error();
      EXPECT_EQ(read, c.expected) << c.text;
    } else {
      EXPECT_LE(s.code(), -1841) << c.text << " " << c.format << ": " << db().last_error();
      EXPECT_GE(s.code(), -1861) << c.text << " " << c.format << ": " << db().last_error();
    }
  }
  // An empty text is NULL, and TO_DATE of NULL is NULL.
  Exec("update Rzb735Bdk  set BdkBdt=TO_DATE(:b0,'yyyymmdd') where BdkKey=:b1", {"", "D"});
  EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk where BdkBdt is null"), 1);
}

KORRBUCH_ENGINE_TESTS(ToDateTest);

// The statuses of the one SQLSTATE mapping that need more than the SQLSTATE,
// and the lock conflicts a unit is run again for.
TEST(PostgresErrorMapTest, LockConflictsChecksAndDateFaults) {
  struct Case {
    const char* sqlstate;
    const char* message;
    const char* constraint;
    std::int32_t status;
  };
  const Case cases[] = {
      {"55P03", "canceling statement due to lock timeout", "", code::kLockTimeout},
      {"40P01", "deadlock detected", "", code::kDeadlock},
      {"40001", "could not serialize access due to concurrent update", "", code::kSerialization},
      {"23514", "new row for relation \"rzb730bdp\" violates check constraint \"len_bdptxt\"",
       "len_bdptxt", code::kValueTooLarge},
      {"23514", "new row for relation \"rzb730bdp\" violates check constraint",
       "nonempty_bdptxt", code::kCheckViolated},
      {"22007",
       "invalid input syntax for type date: \"not a date: ORA-01847: day of month must be "
       "between 1 and last day of month: 20170231\"",
       "", code::kDateDay},
      {"22007", "invalid input syntax for type timestamp: \"not a date: ORA-01852: x\"", "",
       code::kDateSecond},
      {"22007", "invalid input syntax for type date: \"2017\"", "", code::kDateFormat},
      {"22008", "date/time field value out of range: \"ORA-00904\"", "", code::kDateFormat},
      // A right the role lacks: a status of its own, not the catch-all.
      {"42501", "permission denied for table kbr900ver", "", code::kNoPrivilege},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(engine::MapPostgresError(c.sqlstate, false, c.message, c.constraint).code(),
              c.status)
        << c.sqlstate << " " << c.message;
  }
  // At the connect too: a role without CONNECT on the database is refused
  // for that, not taken for an outage to wait out.
  EXPECT_EQ(engine::MapPostgresConnectError(
                "connection to server at \"127.0.0.1\", port 5432 failed: FATAL:  42501: "
                "permission denied for database \"plan\"")
                .code(),
            code::kNoPrivilege);
  for (Status s : {Status(code::kLockTimeout), Status(code::kDeadlock),
                   Status(code::kSerialization)}) {
    EXPECT_TRUE(IsLockConflict(s)) << s.code();
  }
  EXPECT_FALSE(IsLockConflict(Status(code::kUniqueViolated)));
  EXPECT_FALSE(IsLockConflict(Status(code::kNotConnected)));
}

}  // namespace
}  // namespace korrbuch::db
