// End to end: the built service against a real database.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "db/connection.h"
#include "support/db_fixture.h"
#include "support/service_run.h"
#include "util/printable.h"

namespace korrbuch::frame {
namespace {

namespace fs = std::filesystem;
using korrbuch::testing::ReadFile;
using korrbuch::testing::ServiceRun;

constexpr const char* kKey = korrbuch::testing::kServiceCfgKey;

// Shell words that wait (10 s at most) until the service started in the
// background has begun to poll, so that its stop signals are handled: a
// signal before that ends the process as the default action does.
constexpr const char* kUntilPolling =
    "for i in $(seq 100); do grep -q 'Start Korrekturverbuchung' vellaufzeit.txt 2>/dev/null "
    "&& break; sleep 0.1; done; ";

class ServiceTest : public korrbuch::testing::DbTest {
 protected:
  void AddRow(const char* key, int lfd, int sta) {
    Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values "
         "(:b0,:b1,:b2,TO_DATE('20170101090000','yyyymmddHH24MISS'))",
         {key, lfd, sta});
  }
  int Count(const char* condition) {
    return QueryInt(std::string("select count(*)  from Rzb735Bdk where ") + condition);
  }
};

TEST_P(ServiceTest, DrainClosesOpenBatchesAndDeletesProposalBatches) {
  AddRow("B1", 999, 0);
  AddRow("B1", 1, 2);
  AddRow("OPTVS7", 999, 0);
  AddRow("OPTVS7", 1, 9);
  AddRow("optvs8", 999, 0);  // lower case: an ordinary batch
  AddRow("DONE", 999, 1);
  AddRow("DONE", 1, 2);
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  ASSERT_EQ(run.Run("--drain korrbuch.cfg planner 20170101"), 0) << run.Stderr();
  EXPECT_EQ(Count("BdkLfd=999 and BdkSta=0"), 0);
  EXPECT_EQ(Count("BdkKey='B1' and BdkLfd=999 and BdkSta=1"), 1);
  EXPECT_EQ(Count("BdkKey='B1' and BdkLfd=1 and BdkSta=2"), 1);  // corrections untouched
  EXPECT_EQ(Count("BdkKey='OPTVS7'"), 0);
  EXPECT_EQ(Count("BdkKey='optvs8' and BdkSta=1"), 1);
  EXPECT_EQ(Count("BdkKey='DONE'"), 2);
  std::string trace = run.Trace();
  EXPECT_NE(trace.find("Programmstart: "), std::string::npos) << trace;
  EXPECT_NE(trace.find("Start Korrekturverbuchung: "), std::string::npos) << trace;
  EXPECT_NE(trace.find("gesicherte Daten loeschen: "), std::string::npos) << trace;
  // B1's correction names no slot: the booking reports it, the loop has
  // nothing to report.
  const std::string log = run.Log(schema());
  EXPECT_NE(log.find("Besetzung_Anlegen()->Bsm_PKeyRead() RC: 1403!"), std::string::npos) << log;
  EXPECT_EQ(log.find("Main()"), std::string::npos) << log;
}

TEST_P(ServiceTest, EmptyKeyIsLoggedAndNeverProcessed) {
  // A control record with an empty key never ends the queue; the service
  // keeps logging it until it is stopped. Tables made by korrbuch-admin init
  // refuse an empty key; a schema made before they did lets another writer
  // store one.
  Exec(is_postgres() ? "alter table Rzb735Bdk drop constraint nonempty_BdkKey"
                     : "PRAGMA ignore_check_constraints=1");
  Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values ('',999,0,sysdate)");
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  EXPECT_EQ(
      run.Run(std::string("korrbuch.cfg & ") + kUntilPolling + "sleep 1; kill -TERM $!; wait $!"),
      0);
  std::string log = run.Log(schema());
  EXPECT_NE(log.find("-Fehler: Main()->getNextParmKey() RC: 0! ParmKey: "), std::string::npos)
      << log;
}

TEST_P(ServiceTest, BadStartsLogTheConnectErrorAndFail) {
  AddRow("B1", 999, 0);
  struct Case {
    const char* what;
    const char* schema_value;  // as written into the file
    const char* cfg_key;       // used to write the file
    bool write_file;
    const char* log_schema;    // the schema the log file is named after
    const char* cause;         // what standard error says
  };
  const std::string good = schema() + "X";
  const char* const unusable = "record SCHEMA gives no usable schema";
  const Case cases[] = {
      {"wrong key", good.c_str(), "Zzz9999", true, "",
       "record SCHEMA does not decrypt to printable text"},
      {"missing file", good.c_str(), kKey, false, "",
       "configuration file korrbuch.cfg: cannot be opened: No such file or directory"},
      {"path in schema", "../xX", kKey, true, "", unusable},
      {"statement in schema", "A;DROPX", kKey, true, "", unusable},
      {"22 characters", "ABCDEFGHIJKLMNOPQRSTUV", kKey, true, "", unusable},
      {"one character", "X", kKey, true, "", unusable},
      {"schema that does not exist", "NOSUCHX", kKey, true, "NOSUCH",
       "the schema switch failed (status -1435): schema NOSUCH does not exist"},
  };
  for (const Case& c : cases) {
    ServiceRun run;
    if (c.write_file) run.WriteConfig(net8(), c.schema_value, c.cfg_key);
    EXPECT_EQ(run.Run("--drain korrbuch.cfg planner"), 1) << c.what;
    std::string log = run.Log(c.log_schema);
    EXPECT_NE(log.find("-Fehler: Main()->dbConnect() Fehlerhafter Connect mit der DB! RC: -"),
              std::string::npos)
        << c.what << ": " << log;
    EXPECT_NE(run.Stderr().find(c.cause), std::string::npos) << c.what << ": " << run.Stderr();
    // Nothing but the trace, the log and what the test wrote.
    std::set<std::string> expected{"work/vellaufzeit.txt", "work/stdout.txt", "work/stderr.txt",
                                   "ostravine_php/log/velquadra_" + std::string(c.log_schema) +
                                       ".log"};
    if (c.write_file) expected.insert("work/korrbuch.cfg");
    EXPECT_EQ(run.Files(), expected) << c.what;
  }
  EXPECT_EQ(Count("BdkLfd=999 and BdkSta=0"), 1);
}

TEST_P(ServiceTest, StopsCleanlyOnSigterm) {
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(run.Run(std::string("korrbuch.cfg & ") + kUntilPolling +
                    "sleep 0.5; kill -TERM $!; wait $!"),
            0)
      << run.Stderr();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_EQ(run.Log(schema()), "");
}

TEST_P(ServiceTest, ABatchBlockedByAnotherWriterIsTakenAgainLater) {
  AddRow("B1", 999, 0);
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  // Another session holds the batch's control record (and on SQLite the
  // write lock) for longer than the service waits for a lock.
  auto other = Connect();
  ASSERT_NE(other, nullptr);
  db::UnitOfWork unit(*other);
  ASSERT_TRUE(unit.begin_status().ok());
  ASSERT_EQ(other->Execute("update Rzb735Bdk  set BdkErf='PLANER' where BdkKey='B1'", {}).code(),
            0);
  int rc = -1;
  std::thread service([&] { rc = run.Run("korrbuch.cfg & sleep 8; kill -TERM $!; wait $!"); });
  std::this_thread::sleep_for(std::chrono::milliseconds(6500));
  ASSERT_TRUE(unit.Commit().ok());
  service.join();
  EXPECT_EQ(rc, 0) << run.Stderr();
  EXPECT_EQ(Count("BdkKey='B1' and BdkSta=1 and BdkErf='PLANER'"), 1);
  EXPECT_NE(run.Log(schema()).find("RC: -54! ParmKey: B1."), std::string::npos)
      << run.Log(schema());
}

KORRBUCH_ENGINE_TESTS(ServiceTest);

TEST(ServiceStartTest, MissingOrBadKeyStopsBeforeAnythingConnects) {
  ServiceRun run;
  run.WriteConfig("/nonexistent", "PLAN1X");
  EXPECT_EQ(run.Run("--drain korrbuch.cfg", ""), 2);
  EXPECT_NE(run.Stderr().find("KORRBUCH_CFG_KEY"), std::string::npos) << run.Stderr();
  EXPECT_EQ(run.Run("--drain korrbuch.cfg", "KORRBUCH_CFG_KEY=short"), 2);
  EXPECT_EQ(run.Stderr().find("short"), std::string::npos) << "the key must not be shown";
  EXPECT_EQ(run.Run("--bogus korrbuch.cfg"), 2);
  EXPECT_EQ(run.Log(""), "");
}

// A password that must never show: not on standard error or output, not in
// the log, the trace or anything else the service writes.
constexpr const char* kSecret = "Secret-Pw-4711";

void ExpectNoSecret(const ServiceRun& run, const std::string& what) {
  for (const std::string& name : run.Files()) {
    if (name == "work/korrbuch.cfg") continue;
    const std::string text = ReadFile((fs::path(run.work()).parent_path() / name).string());
    EXPECT_EQ(text.find(kSecret), std::string::npos) << what << ": the password shows in " << name;
  }
  EXPECT_EQ(run.Stderr().find(kSecret), std::string::npos) << what;
  EXPECT_EQ(run.Stdout().find(kSecret), std::string::npos) << what;
}

// Bad starts that need no database: the exit status, and standard error
// names the cause.
TEST(ServiceStartTest, BadStartsSayTheirCause) {
  const std::string net8 = "/nonexistent/korrbuch user=planner password=" + std::string(kSecret);
  const std::string key_env = std::string("KORRBUCH_CFG_KEY=") + kKey;
  struct Case {
    const char* what;
    std::function<void(ServiceRun&)> setup;
    std::string args;
    std::string env;
    int status;
    std::vector<std::string> causes;  // each found on standard error
  };
  auto good_file = [&](ServiceRun& run) { run.WriteConfig(net8, "PLAN1X"); };
  const std::vector<Case> cases = {
      {"no arguments", good_file, "", "", 2,
       {"korrbuch: CONFIG, the configuration file, is missing", "usage: korrbuch"}},
      {"no CONFIG after the options", good_file, "--drain --", key_env, 2, {"usage: korrbuch"}},
      {"unknown option", good_file, "--bogus korrbuch.cfg", key_env, 2,
       {"korrbuch: unknown option --bogus", "usage: korrbuch"}},
      {"unknown short option", good_file, "-x korrbuch.cfg", key_env, 2,
       {"korrbuch: unknown option -x", "usage: korrbuch"}},
      {"missing key", good_file, "--drain korrbuch.cfg", "", 2,
       {"configuration key missing: set KORRBUCH_CFG_KEY or KORRBUCH_CFG_KEY_FILE"}},
      {"key of wrong length", good_file, "--drain korrbuch.cfg", "KORRBUCH_CFG_KEY=short", 2,
       {"KORRBUCH_CFG_KEY must have exactly 7 characters"}},
      {"key file missing", good_file, "--drain korrbuch.cfg", "KORRBUCH_CFG_KEY_FILE=no.key", 2,
       {"cannot read the file named by KORRBUCH_CFG_KEY_FILE (no.key): No such file or directory"}},
      {"missing configuration file", nullptr, "--drain korrbuch.cfg", key_env, 1,
       {"korrbuch: configuration file korrbuch.cfg: cannot be opened: No such file or directory",
        "the connect failed (status -12154)"}},
      {"unreadable configuration file (a directory)",
       [](ServiceRun& run) { fs::create_directory(run.work() / "korrbuch.cfg"); },
       "--drain korrbuch.cfg", key_env, 1,
       {"korrbuch: configuration file korrbuch.cfg: cannot be read: Is a directory"}},
      {"empty configuration file", [](ServiceRun& run) { run.WriteRawConfig(""); },
       "--drain korrbuch.cfg", key_env, 1,
       {"korrbuch: configuration file korrbuch.cfg: is empty"}},
      {"a file without the records",
       [](ServiceRun& run) { run.WriteRawConfig("[database]\nhost=db1\n"); },
       "--drain korrbuch.cfg", key_env, 1,
       {"korrbuch: configuration file korrbuch.cfg: holds none of the records NET8, SCHEMA, "
        "LOGIN, PASS"}},
      {"a file of another key", [&](ServiceRun& run) { run.WriteConfig(net8, "PLAN1X", "Zzz9999"); },
       "--drain korrbuch.cfg", key_env, 1,
       {"korrbuch: configuration file korrbuch.cfg: record NET8 does not decrypt to printable text",
        "record SCHEMA does not decrypt", "record LOGIN does not decrypt",
        "record PASS does not decrypt",
        "korrbuch: the connect failed (status -12154): the database directory named by NET8 does "
        "not exist (its name is not text)"}},
      {"a database directory that does not exist", good_file, "--drain korrbuch.cfg", key_env, 1,
       {"korrbuch: the connect failed (status -12154): database directory /nonexistent/korrbuch "
        "does not exist"}},
      {"missing log folder and missing configuration file",
       [](ServiceRun& run) { run.RemoveLogDir(); }, "--drain korrbuch.cfg", key_env, 1,
       {"korrbuch: configuration file korrbuch.cfg: cannot be opened: No such file or directory",
        "korrbuch: cannot open log file ../ostravine_php/log/velquadra_.log: No such file or "
        "directory; log lines go to standard error until it can be opened",
        "  -Fehler: Main()->dbConnect() Fehlerhafter Connect mit der DB! RC: -12154\n"}},
  };
  for (const Case& c : cases) {
    ServiceRun run;
    if (c.setup) c.setup(run);
    EXPECT_EQ(run.Run(c.args, c.env), c.status) << c.what << "\n" << run.Stderr();
    for (const std::string& cause : c.causes) {
      EXPECT_NE(run.Stderr().find(cause), std::string::npos)
          << c.what << ": standard error lacks \"" << cause << "\":\n" << run.Stderr();
    }
    EXPECT_EQ(run.Stdout(), "") << c.what;
    // Nothing but text reaches the operator's terminal.
    std::istringstream lines(run.Stderr());
    for (std::string line; std::getline(lines, line);) {
      EXPECT_TRUE(util::IsPrintableText(line)) << c.what << ": " << line;
    }
    EXPECT_EQ(run.Stderr().find("short"), std::string::npos) << "a key never shows";
    ExpectNoSecret(run, c.what);
    if (c.status == 2) {
      // Stopped before anything connects: no log line.
      EXPECT_EQ(run.Files().count("ostravine_php/log/velquadra_.log"), 0u) << c.what;
    }
    if (c.args.empty() || (c.args[0] == '-' && c.status == 2 && c.env == key_env)) {
      // A usage error stops before the key is looked for, and before the trace.
      EXPECT_EQ(run.Files().count("work/vellaufzeit.txt"), 0u) << c.what;
    }
  }
}

TEST(ServiceStartTest, AnUnreadableConfigurationFileIsNamed) {
  ServiceRun run;
  run.WriteConfig("/nonexistent", "PLAN1X");
  fs::permissions(run.work() / "korrbuch.cfg", fs::perms::none);
  if (::geteuid() == 0) {
    // Root reads a file of mode 000: the service runs as nobody instead.
    const std::string runner = "setpriv --reuid=65534 --regid=65534 --clear-groups";
    if (std::system((runner + " " KORRBUCH_BINARY_DIR "/korrbuch --version >/dev/null 2>&1").c_str()) !=
        0) {
      GTEST_SKIP() << "running as root, and the service cannot be run as nobody here; the "
                      "directory case of BadStartsSayTheirCause stands in";
    }
    run.set_runner(runner);
    for (const std::string& dir : {run.root(), run.work().string(),
                                   run.root() + "/ostravine_php/log"}) {
      fs::permissions(dir, fs::perms::all);
    }
  }
  EXPECT_EQ(run.Run("--drain korrbuch.cfg"), 1) << run.Stderr();
  EXPECT_NE(run.Stderr().find("korrbuch: configuration file korrbuch.cfg: cannot be opened: "
                              "Permission denied\n"),
            std::string::npos)
      << run.Stderr();
  EXPECT_NE(run.Log("").find("Fehlerhafter Connect mit der DB! RC: -12154"), std::string::npos);
}

TEST(ServiceStartTest, HelpAndVersionGoToStandardOutput) {
  for (const char* option : {"--help", "-h", "--help korrbuch.cfg", "--drain -h"}) {
    ServiceRun run;
    EXPECT_EQ(run.Run(option, ""), 0) << option;
    EXPECT_EQ(run.Stdout().rfind("usage: korrbuch [--drain] [--] CONFIG", 0), 0u) << option;
    EXPECT_NE(run.Stdout().find("--check"), std::string::npos) << option;
    EXPECT_EQ(run.Stderr(), "") << option;
  }
  ServiceRun run;
  EXPECT_EQ(run.Run("--version", ""), 0);
  EXPECT_EQ(run.Stdout(), "korrbuch 0.1.0\n");
  EXPECT_EQ(run.Files(), (std::set<std::string>{"work/stdout.txt", "work/stderr.txt"}))
      << "nothing written, not even the trace";
}

// Bad starts on a database, on both engines.
TEST_P(ServiceTest, AMissingLogFolderSendsTheLinesToStandardError) {
  // A good configuration: the service starts and runs; its log lines go to
  // standard error, said once at start-up. An open control record with an
  // empty key (stored past the checks) gives a log line every poll.
  Exec(is_postgres() ? "alter table Rzb735Bdk drop constraint nonempty_BdkKey"
                     : "PRAGMA ignore_check_constraints=1");
  Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values ('',999,0,sysdate)");
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  run.RemoveLogDir();
  EXPECT_EQ(run.Run("korrbuch.cfg & sleep 1; kill -TERM $!; wait $!"), 0);
  const std::string err = run.Stderr();
  const std::string said = "korrbuch: cannot open log file ../ostravine_php/log/velquadra_" +
                           schema() +
                           ".log: No such file or directory; log lines go to standard error "
                           "until it can be opened\n";
  EXPECT_EQ(err.rfind(said, 0), 0u) << "said first, at start-up: " << err;
  EXPECT_EQ(err.find(said, 1), std::string::npos) << "said once: " << err;
  EXPECT_NE(err.find("  -Fehler: Main()->getNextParmKey() RC: 0! ParmKey: ."), std::string::npos)
      << err;
}

TEST_P(ServiceTest, AWrongPasswordIsRefusedAndNeverShown) {
  if (!is_postgres()) {
    // SQLite takes no password: the service starts, and the password in the
    // file never shows.
    ServiceRun run;
    run.WriteConfig(net8() + " user=planner password=" + kSecret, schema() + "X");
    EXPECT_EQ(run.Run("--drain korrbuch.cfg"), 0) << run.Stderr();
    EXPECT_EQ(run.Stderr(), "");
    EXPECT_EQ(run.Run("--check korrbuch.cfg"), 0) << run.Stdout();
    ExpectNoSecret(run, "SQLite");
    return;
  }
  std::string conninfo;
  std::istringstream words(net8());
  for (std::string w; words >> w;) {
    if (w.rfind("password=", 0) == 0) w = "password=" + std::string(kSecret);
    conninfo += (conninfo.empty() ? "" : " ") + w;
  }
  ASSERT_NE(conninfo.find("user="), std::string::npos)
      << "KORRBUCH_TEST_PG must name the user, so that the password is asked for";
  ServiceRun run;
  run.WriteConfig(conninfo, schema() + "X");
  EXPECT_EQ(run.Run("--drain korrbuch.cfg"), 1);
  EXPECT_NE(run.Stderr().find("korrbuch: the connect failed (status -1017): cannot connect to "
                              "PostgreSQL: "),
            std::string::npos)
      << run.Stderr();
  EXPECT_NE(run.Stderr().find("password authentication failed"), std::string::npos)
      << run.Stderr();
  EXPECT_NE(run.Log(schema()).find("Fehlerhafter Connect mit der DB! RC: -1017"),
            std::string::npos);
  ExpectNoSecret(run, "wrong password");

  // The preflight says the same, on standard output.
  EXPECT_EQ(run.Run("--check korrbuch.cfg"), 1);
  EXPECT_NE(run.Stdout().find("connect         FAILED: the connect failed (status -1017)"),
            std::string::npos)
      << run.Stdout();
  ExpectNoSecret(run, "wrong password, --check");
}

// The preflight.
TEST_P(ServiceTest, CheckPassesOnAGoodConfigurationAndChangesNothing) {
  AddRow("B1", 999, 0);
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  EXPECT_EQ(run.Run("--check korrbuch.cfg planner"), 0) << run.Stdout() << run.Stderr();
  const std::string expected =
      "key             ok\n"
      "configuration   ok: korrbuch.cfg holds NET8, SCHEMA, LOGIN, PASS\n"
      "connect         ok\n"
      "schema          ok: " + schema() + "\n"
      "tables          ok: all 19 there\n"
      "indexes         ok: all 5 of the present tables there\n"
      "primary keys    ok: all 18 of the present tables there\n"
      "table shapes    current (with Rzb725Bsm.BsmOva, Rzb725Bsm.BsmOve, Rzb701Plg.PlgOpt, "
      "Rzb701Plg.PlgOpl)\n"
      "log folder      ok: ../ostravine_php/log is writable\n"
      "instance lock   not checked (no instance lock yet)\n"
      "result          the service would start\n";
  EXPECT_EQ(run.Stdout(), expected);
  EXPECT_EQ(run.Stderr(), "");
  EXPECT_EQ(Count("BdkKey='B1' and BdkSta=0"), 1) << "no batch taken";
  EXPECT_EQ(run.Files(), (std::set<std::string>{"work/korrbuch.cfg", "work/stdout.txt",
                                                "work/stderr.txt"}))
      << "no trace, no log";
}

TEST_P(ServiceTest, CheckNamesWhatIsMissing) {
  Exec("drop table Rzb746Err");
  Exec("drop index Rzb735Bdk_Slot");
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  run.RemoveLogDir();
  EXPECT_EQ(run.Run("--check korrbuch.cfg"), 1);
  const std::string out = run.Stdout();
  for (const std::string& line : {
           std::string("tables          FAILED: missing Rzb746Err\n"),
           std::string("indexes         FAILED: missing Rzb735Bdk_Slot on Rzb735Bdk\n"),
           std::string("primary keys    ok: all 18 of the present tables there\n"),
           "log folder      FAILED: cannot write ../ostravine_php/log/velquadra_" + schema() +
               ".log: No such file or directory",
           std::string("result          the service would not start as intended (3 checks "
                       "failed)\n")}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\nin:\n" << out;
  }
  EXPECT_EQ(run.Stderr(), "");
}

TEST_P(ServiceTest, CheckOnAnUnknownSchema) {
  ServiceRun run;
  run.WriteConfig(net8(), "NOSUCHX");
  EXPECT_EQ(run.Run("--check korrbuch.cfg"), 1);
  const std::string out = run.Stdout();
  EXPECT_NE(out.find("connect         ok\n"
                     "schema          FAILED: the schema switch failed (status -1435): schema "
                     "NOSUCH does not exist"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("tables          not checked (no schema)\n"), std::string::npos) << out;
}

class OlderShapeServiceTest : public ServiceTest {
 protected:
  bool optional_columns() const override { return false; }
};

TEST_P(OlderShapeServiceTest, CheckNamesTheOlderShape) {
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  EXPECT_EQ(run.Run("--check korrbuch.cfg"), 0) << run.Stdout();
  EXPECT_NE(run.Stdout().find("table shapes    older (without Rzb725Bsm.BsmOva, Rzb725Bsm.BsmOve, "
                              "Rzb701Plg.PlgOpt, Rzb701Plg.PlgOpl)\n"),
            std::string::npos)
      << run.Stdout();
}

KORRBUCH_ENGINE_TESTS(OlderShapeServiceTest);

TEST(ServiceStartTest, CheckWithoutKeyOrFile) {
  ServiceRun run;
  EXPECT_EQ(run.Run("--check korrbuch.cfg", ""), 1);
  EXPECT_NE(run.Stdout().find("key             FAILED: configuration key missing"),
            std::string::npos)
      << run.Stdout();
  EXPECT_NE(run.Stdout().find("connect         not checked (no configuration key)"),
            std::string::npos)
      << run.Stdout();
  EXPECT_EQ(run.Run("--check", ""), 2) << "without CONFIG: the usage";
  EXPECT_NE(run.Stderr().find("usage: korrbuch"), std::string::npos);
}

}  // namespace
}  // namespace korrbuch::frame
