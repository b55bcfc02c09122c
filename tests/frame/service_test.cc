// End to end: the built service against a real database.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "db/connection.h"
#include "frame/config_file.h"
#include "support/db_fixture.h"

namespace korrbuch::frame {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "Abc1234";

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Single-quoted for the shell.
std::string Quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Lays out a working directory with the log directory beside it, as the
// service expects it, and runs the built service there.
class ServiceRun {
 public:
  ServiceRun() : work_(fs::path(root_.path()) / "work"), log_dir_(fs::path(root_.path()) / "ostravine_php" / "log") {
    fs::create_directories(work_);
    fs::create_directories(log_dir_);
  }

  // Writes the configuration file. A libpq keyword string's user and
  // password become LOGIN and PASS, as an operator would write them.
  void WriteConfig(const std::string& conninfo, const std::string& schema_value,
                   const std::string& cfg_key = kKey) {
    std::string net8;
    std::string login;
    std::string pass;
    std::istringstream words(conninfo);
    for (std::string w; words >> w;) {
      if (w.rfind("user=", 0) == 0) {
        login = w.substr(5);
      } else if (w.rfind("password=", 0) == 0) {
        pass = w.substr(9);
      } else {
        net8 += (net8.empty() ? "" : " ") + w;
      }
    }
    std::ofstream out(work_ / "korrbuch.cfg");
    const std::string values[4][2] = {
        {"NET8", net8}, {"SCHEMA", schema_value}, {"LOGIN", login}, {"PASS", pass}};
    int n = 1;
    for (const auto& v : values) {
      ASSERT_LE(v[1].size(), kCfgPlainMax) << v[0];
      out << ";korrbuch;\n" << n++ << ";" << v[0] << ";" << Cfg_Encrypt(v[1], cfg_key) << "\n";
    }
  }

  // Runs the service in the working directory with `args` (which may go on
  // with further shell commands, e.g. to signal it); returns the exit status
  // of the last command.
  int Run(const std::string& args,
          const std::string& env = std::string("KORRBUCH_CFG_KEY=") + kKey) {
    std::string cmd = "cd " + Quoted(work_.string()) +
                      " && ( unset KORRBUCH_CFG_KEY KORRBUCH_CFG_KEY_FILE; " +
                      (env.empty() ? std::string() : "export " + env + "; ") +
                      "timeout 60 " KORRBUCH_BINARY_DIR "/korrbuch " + args +
                      " ) >stdout.txt 2>stderr.txt";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  std::string Log(const std::string& schema) const {
    return ReadFile(log_dir_ / ("velquadra_" + schema + ".log"));
  }
  std::string Trace() const { return ReadFile(work_ / "vellaufzeit.txt"); }
  std::string Stderr() const { return ReadFile(work_ / "stderr.txt"); }
  // Every file below the root, relative to it.
  std::set<std::string> Files() const {
    std::set<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(root_.path())) {
      if (e.is_regular_file()) files.insert(fs::relative(e.path(), root_.path()).string());
    }
    return files;
  }
  const fs::path& work() const { return work_; }

 private:
  korrbuch::testing::TempDir root_;
  fs::path work_;
  fs::path log_dir_;
};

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
  // keeps logging it until it is stopped.
  Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values ('',999,0,sysdate)");
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  EXPECT_EQ(run.Run("korrbuch.cfg & sleep 1; kill -TERM $!; wait $!"), 0);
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
  };
  const std::string good = schema() + "X";
  const Case cases[] = {
      {"wrong key", good.c_str(), "Zzz9999", true, ""},
      {"missing file", good.c_str(), kKey, false, ""},
      {"path in schema", "../xX", kKey, true, ""},
      {"statement in schema", "A;DROPX", kKey, true, ""},
      {"22 characters", "ABCDEFGHIJKLMNOPQRSTUV", kKey, true, ""},
      {"one character", "X", kKey, true, ""},
      {"schema that does not exist", "NOSUCHX", kKey, true, "NOSUCH"},
  };
  for (const Case& c : cases) {
    ServiceRun run;
    if (c.write_file) run.WriteConfig(net8(), c.schema_value, c.cfg_key);
    EXPECT_NE(run.Run("--drain korrbuch.cfg planner"), 0) << c.what;
    std::string log = run.Log(c.log_schema);
    EXPECT_NE(log.find("-Fehler: Main()->dbConnect() Fehlerhafter Connect mit der DB! RC: -"),
              std::string::npos)
        << c.what << ": " << log;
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
  EXPECT_EQ(run.Run("korrbuch.cfg & sleep 0.5; kill -TERM $!; wait $!"), 0) << run.Stderr();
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

}  // namespace
}  // namespace korrbuch::frame
