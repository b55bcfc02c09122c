// The rights of the service's database user: the preflight names each one
// that is missing with what mends it, korrbuch-admin upgrade checks the
// service's role after it added tables, and a statement refused for want of
// a right is logged with its cause. On PostgreSQL with roles of the test's
// own; on SQLite with the folder's and files' modes, as the user nobody.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "db/service_rights.h"
#include "support/db_fixture.h"
#include "support/golden.h"
#include "support/service_run.h"
#include "tools/admin_runner.h"

namespace korrbuch::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRolePassword = "Rights-Test-7";

// A login role of the test's own, with no rights but what the test grants;
// every right on the test's schemas is taken back and the role dropped at
// the end.
class ServiceRole {
 public:
  ServiceRole(db::Connection& admin, std::string schema)
      : admin_(admin), schema_(std::move(schema)),
        name_("korrbuch_svc_" + std::to_string(::getpid())) {
    Drop();
    Run("create role " + name_ + " login password '" + kRolePassword + "'");
  }
  ~ServiceRole() { Drop(); }
  ServiceRole(const ServiceRole&) = delete;
  ServiceRole& operator=(const ServiceRole&) = delete;

  const std::string& name() const { return name_; }
  void Run(const std::string& sql) {
    EXPECT_EQ(admin_.Execute(sql, {}).code() % 1403, 0) << sql << ": " << admin_.last_error();
    admin_.Control("commit").Ignore();
  }
  // The test server's connection string with this role's login.
  std::string Conninfo(const std::string& conninfo) const {
    std::string out;
    std::istringstream words(conninfo);
    for (std::string w; words >> w;) {
      if (w.rfind("user=", 0) == 0 || w.rfind("password=", 0) == 0) continue;
      out += w + " ";
    }
    return out + "user=" + name_ + " password=" + kRolePassword;
  }

 private:
  void Drop() {
    for (const std::string& sql :
         {"revoke all on all tables in schema " + schema_ + " from " + name_,
          "revoke all on schema " + schema_ + " from " + name_,
          "revoke all on all tables in schema rzbshare from " + name_,
          "revoke all on schema rzbshare from " + name_, "drop role if exists " + name_}) {
      admin_.Execute(sql, {}).Ignore();  // a role not there yet: nothing to take back
      admin_.Control("commit").Ignore();
    }
  }
  db::Connection& admin_;
  std::string schema_;
  std::string name_;
};

class RightsTest : public DbTest {
 protected:
  void FillDemo() {
    FillWithDemoPlan(net8(), schema());
  }
};

// The mending lines of a failed rights check (each after the indent).
std::vector<std::string> MendLines(const std::string& out) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(std::string(16, ' '), 0) == 0) lines.push_back(line.substr(16));
  }
  return lines;
}

// Against PostgreSQL, after an upgrade that added a table the service's
// role has no grant on: upgrade names the GRANT it still needs, the
// preflight fails and names the table, the privilege and the GRANT, and
// the service logs the permission error with its cause; the GRANT mends it
// while the service runs.
TEST_P(RightsTest, AnUpgradeWithoutTheGrantIsNamedEverywhere) {
  if (!is_postgres()) GTEST_SKIP() << "roles and grants are PostgreSQL's";
  ServiceRole role(db(), schema());
  // A schema from before Kbr900Ver, its role granted as the docs said then.
  Exec("drop table Kbr900Ver");
  role.Run("grant usage on schema " + schema() + ", rzbshare to " + role.name());
  role.Run("grant select, insert, update, delete on all tables in schema " + schema() + " to " +
           role.name());
  role.Run("grant select on all tables in schema rzbshare to " + role.name());
  Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values ('K1',999,0,sysdate)");

  const std::string grant = "GRANT SELECT, INSERT, UPDATE, DELETE ON " + schema() +
                            ".Kbr900Ver TO " + role.name() + ";";
  AdminRunner admin;
  EXPECT_EQ(admin.Run("upgrade " + ShellQuoted(net8()) + " " + schema() + " --role " +
                      role.name()),
            1)
      << admin.out() << admin.err();
  EXPECT_NE(admin.out().find("added Kbr900Ver\n"), std::string::npos) << admin.out();
  EXPECT_NE(admin.out().find("role " + role.name() + " lacks SELECT, INSERT, UPDATE, DELETE on "
                             "table " + schema() + ".Kbr900Ver; mend with:\n  " + grant + "\n"),
            std::string::npos)
      << admin.out();

  ServiceRun run;
  run.WriteConfig(role.Conninfo(net8()), schema() + "X");
  EXPECT_EQ(run.Run("--check korrbuch.cfg"), 1) << run.Stdout();
  EXPECT_NE(run.Stdout().find("rights          FAILED: role " + role.name() +
                              " lacks SELECT, INSERT, UPDATE, DELETE on table " + schema() +
                              ".Kbr900Ver; mend with:\n                " + grant + "\n"),
            std::string::npos)
      << run.Stdout();
  EXPECT_NE(run.Stdout().find("result          the service would not start as intended (1 "
                              "check failed)"),
            std::string::npos)
      << run.Stdout();

  // The service: the routine's line as always, then the cause.
  run.Start("korrbuch.cfg");
  const std::string cause =
      "-Fehler: Main() Fehlende Berechtigung: permission denied for table kbr900ver (SQLSTATE "
      "42501) (korrbuch --check nennt das fehlende Recht)! RC: -1031";
  EXPECT_TRUE(WaitFor([&] { return run.Log(schema()).find(cause) != std::string::npos; }))
      << run.Log(schema());
  const std::string log = run.Log(schema());
  EXPECT_NE(log.find("-Fehler: Main()->Ver_Begin() RC: -1031! ParmKey: K1.\n"), std::string::npos)
      << log;
  EXPECT_LT(log.find("Main()->Ver_Begin()"), log.find(cause)) << log;
  EXPECT_EQ(log.find("-29999"), std::string::npos) << log;

  role.Run(grant);
  EXPECT_TRUE(WaitFor([&] { return QueryInt("select count(*) from Rzb735Bdk where BdkKey='K1' "
                                            "and BdkLfd=999 and BdkSta=1") == 1; }));
  EXPECT_EQ(run.Signal(SIGTERM), 0) << run.Stderr();
  EXPECT_EQ(run.Run("--check korrbuch.cfg"), 0) << run.Stdout();
  EXPECT_EQ(admin.Run("upgrade " + ShellQuoted(net8()) + " " + schema() + " --role " +
                      role.name()),
            0)
      << admin.out() << admin.err();
  EXPECT_EQ(admin.out(), "planning schema " + schema() + " is up to date\nrole " + role.name() +
                             " holds every right the service needs\n");
}

// The rights the preflight asks for are all the service needs: a role that
// holds exactly what the GRANTs it printed give books the whole
// demonstration (booked, put back, proposal and preview batches) as the
// schema's owner does.
TEST_P(RightsTest, TheGrantsThePreflightNamesAreEnoughForTheDemonstration) {
  if (!is_postgres()) GTEST_SKIP() << "roles and grants are PostgreSQL's";
  FillDemo();
  ServiceRole role(db(), schema());
  ServiceRun run;
  run.WriteConfig(role.Conninfo(net8()), schema() + "X");
  EXPECT_EQ(run.Run("--check korrbuch.cfg"), 1) << run.Stdout();
  const std::vector<std::string> grants = MendLines(run.Stdout());
  // USAGE on both schemas and one GRANT per table, each with what it needs.
  ASSERT_EQ(grants.size(), 2 + db::ServiceTableRights().size()) << run.Stdout();
  for (const std::string& grant : grants) {
    ASSERT_EQ(grant.rfind("GRANT ", 0), 0u) << grant;
    role.Run(grant);
  }
  EXPECT_EQ(run.Run("--check korrbuch.cfg"), 0) << run.Stdout();
  ASSERT_EQ(run.Run("--drain korrbuch.cfg KORRBUCH 0 0 0 20261215"), 0) << run.Stderr();
  ExpectGolden("demo.tables.txt", TablesText(db(), false));
  ExpectGolden("demo.log.txt", LogWithoutTimes(run.Log(schema())));
}

// SQLite: the user's access to the folder and the files. Run as nobody
// (root may do anything), the preflight names the file it may not write
// and the command that lets it, and the service's log names the refusal.
TEST_P(RightsTest, SqliteNamesTheFileAndTheCommand) {
  if (is_postgres()) GTEST_SKIP() << "the files are SQLite's";
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to run the service as nobody";
  const std::string runner = "setpriv --reuid=65534 --regid=65534 --clear-groups";
  if (std::system((runner + " " KORRBUCH_BINARY_DIR "/korrbuch --version >/dev/null 2>&1")
                      .c_str()) != 0) {
    GTEST_SKIP() << "the service cannot be run as nobody here";
  }
  Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values ('K1',999,0,sysdate)");
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  run.set_runner(runner);
  for (const std::string& dir :
       {run.root(), run.work().string(), run.root() + "/ostravine_php/log"}) {
    fs::permissions(dir, fs::perms::all);
  }
  fs::permissions(run.work() / "korrbuch.cfg", fs::perms::all);
  const std::string folder = fs::absolute(net8()).lexically_normal().string();
  // The folder and the shared file open to all, the schema's file not
  // writable for others.
  fs::permissions(folder, fs::perms::all);
  for (fs::path up = fs::path(folder).parent_path(); up.has_relative_path(); up = up.parent_path()) {
    fs::permissions(up, fs::perms::others_exec, fs::perm_options::add);
  }
  fs::permissions(folder + "/RZBSHARE.db", fs::perms::all);
  const std::string file = folder + "/" + schema() + ".db";
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
  for (const std::string& open : {file + "-wal", file + "-shm", folder + "/RZBSHARE.db-wal",
                                   folder + "/RZBSHARE.db-shm"}) {
    if (fs::exists(open)) fs::permissions(open, fs::perms::all);
  }
  EXPECT_EQ(run.Run("--check korrbuch.cfg"), 1) << run.Stdout() << run.Stderr();
  EXPECT_NE(run.Stdout().find("rights          FAILED: user nobody lacks write on file " + file +
                              "; mend with:\n                chgrp nogroup " + file +
                              " && chmod g+w " + file + "\n"),
            std::string::npos)
      << run.Stdout();

  // As nobody (Start knows no runner): stopped once the cause is logged.
  const std::string cause = "-Fehler: Main() Fehlende Berechtigung: attempt to write a readonly "
                            "database (" + file + ")";
  EXPECT_EQ(run.Run("korrbuch.cfg & for i in $(seq 600); do grep -q 'Fehlende Berechtigung' "
                    "../ostravine_php/log/velquadra_" + schema() + ".log 2>/dev/null && break; "
                    "sleep 0.1; done; kill -TERM $!; wait $!"),
            0)
      << run.Stderr();
  const std::string log = run.Log(schema());
  EXPECT_NE(log.find(cause), std::string::npos) << log;
  EXPECT_NE(log.find("RC: -1031! ParmKey: K1."), std::string::npos) << log;
  fs::permissions(file, fs::perms::all);
  EXPECT_EQ(run.Run("--check korrbuch.cfg"), 0) << run.Stdout();
}

KORRBUCH_ENGINE_TESTS(RightsTest);

}  // namespace
}  // namespace korrbuch::testing
