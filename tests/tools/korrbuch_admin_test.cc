// The operator's tool, run as built: configuration files it writes read
// back through the service's reader; schemas it creates are usable.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "db/connection.h"
#include "frame/config_file.h"
#include "support/service_run.h"
#include "support/temp_dir.h"
#include "tools/admin_runner.h"

namespace korrbuch {
namespace {

constexpr const char* kKey = testing::kAdminKey;

class AdminTest : public ::testing::Test {
 protected:
  // Runs korrbuch-admin with `args`, `input` on standard input; returns the
  // exit status and keeps standard output and error.
  int Admin(const std::string& args, const std::string& input = "",
            const std::string& key = kKey) {
    int rc = runner_.Run(args, input, key);
    out_ = runner_.out();
    err_ = runner_.err();
    return rc;
  }

  testing::AdminRunner runner_;
  const testing::TempDir& dir_ = runner_.dir();
  std::string out_;
  std::string err_;
};

TEST_F(AdminTest, WrittenConfigurationReadsBackThroughTheServicesReader) {
  const std::string password = "a b 'c' \"d\" =e";
  ASSERT_EQ(Admin("write-config k.cfg --net8 /var/lib/korrbuch --schema PLAN1 --login planner",
                  password + "\n"),
            0)
      << err_;
  const std::string file = dir_.File("k.cfg");
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  frame::CfgRecord record;
  EXPECT_EQ(frame::Cfg_Read("", "NET8", 0, file, kKey, &record), "/var/lib/korrbuch");
  EXPECT_EQ(record.CfgNumber, 1);
  EXPECT_EQ(frame::Cfg_Read("", "SCHEMA", 0, file, kKey), "PLAN1.");  // the service drops the '.'
  EXPECT_EQ(frame::Cfg_Read("", "LOGIN", 0, file, kKey), "planner");
  EXPECT_EQ(frame::Cfg_Read("", "PASS", 0, file, kKey), password);
  EXPECT_EQ(testing::ReadFile(file).find("planner"), std::string::npos) << "values are encrypted";

  ASSERT_EQ(Admin("check-config k.cfg"), 0) << err_;
  EXPECT_NE(out_.find("SCHEMA: PLAN1\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("PASS:   ********"), std::string::npos) << out_;
  EXPECT_EQ(out_.find("'c'"), std::string::npos) << "the password is never shown";
  // With another key the values are garbage: the check says so, naming
  // each record, and shows none of them.
  EXPECT_EQ(Admin("check-config k.cfg", "", "Other12"), 1);
  for (const char* name : {"NET8", "SCHEMA", "LOGIN", "PASS"}) {
    EXPECT_NE(err_.find(std::string("korrbuch-admin: configuration file k.cfg: record ") + name +
                        " does not decrypt to printable text"),
              std::string::npos)
        << err_;
  }
  EXPECT_NE(out_.find("NET8:   (not readable with this key)\n"), std::string::npos) << out_;
  EXPECT_NE(out_.find("LOGIN:  (not readable with this key)\n"), std::string::npos) << out_;
  // A file that is not there.
  EXPECT_EQ(Admin("check-config none.cfg"), 1);
  EXPECT_NE(err_.find("configuration file none.cfg: cannot be opened: No such file or directory"),
            std::string::npos)
      << err_;
}

TEST_F(AdminTest, RefusesWhatTheServiceCouldNotTake) {
  EXPECT_NE(Admin("write-config k.cfg --net8 d --schema ../x --login u", "\n"), 0);
  EXPECT_NE(Admin("write-config k.cfg --net8 d --schema ABCDEFGHIJKLMNOPQRSTU --login u", "\n"),
            0);
  EXPECT_NE(Admin("write-config k.cfg --net8 " + std::string(97, 'n') + " --schema P --login u",
                  "\n"),
            0);
  EXPECT_EQ(Admin("write-config k.cfg --net8 d --schema P --login u", "\n", ""), 2);
  EXPECT_EQ(Admin("write-config k.cfg --net8 d --schema P --login u", "\n", "sixsix"), 2);
  EXPECT_EQ(Admin("bogus"), 2);
  EXPECT_NE(err_.find("korrbuch-admin: unknown command bogus\nusage: korrbuch-admin"),
            std::string::npos)
      << err_;
  EXPECT_EQ(out_, "");
  EXPECT_EQ(Admin("--bogus"), 2);
  EXPECT_NE(err_.find("korrbuch-admin: unknown option --bogus"), std::string::npos) << err_;
  EXPECT_EQ(Admin(""), 2);
  EXPECT_NE(err_.find("usage: korrbuch-admin"), std::string::npos) << err_;
  EXPECT_FALSE(std::ifstream(dir_.File("k.cfg")).good()) << "nothing written";
}

TEST_F(AdminTest, HelpGoesToStandardOutput) {
  for (const char* option : {"--help", "-h"}) {
    EXPECT_EQ(Admin(option, "", ""), 0) << option;
    EXPECT_EQ(out_.rfind("usage: korrbuch-admin COMMAND", 0), 0u) << option << ": " << out_;
    EXPECT_EQ(err_, "") << option;
  }
}

// rekey: the file's values under the new key are those it held under the
// old one, its other lines, owner and mode as they were; back to the old key
// gives the file as it was. A key that does not decrypt the file leaves it
// alone (exit 2), and so does a new key file that holds no key.
TEST_F(AdminTest, RekeyRoundTripsAConfigurationFile) {
  const std::string file = dir_.File("PLAN1.cfg");
  ASSERT_EQ(Admin("write-config PLAN1.cfg --net8 'host=db1 dbname=plan' --schema PLAN1 "
                  "--login korrbuch",
                  "s3cret pass=word\n"),
            0)
      << err_;
  // A record of another tool, and a line end of another system.
  {
    std::ofstream(file, std::ios::app) << ";other;EXTRA\r\n7;EXTRA;"
                                       << frame::Cfg_Encrypt("kept as it is", kKey) << "\r\n";
  }
  ::chmod(file.c_str(), 0640);
  const std::string original = testing::ReadFile(file);
  testing::WriteFile(dir_.File("new.key"), "New4567\n");
  testing::WriteFile(dir_.File("old.key"), std::string(kKey) + "\n");

  ASSERT_EQ(Admin("rekey --new-key-file new.key PLAN1.cfg"), 0) << err_;
  EXPECT_EQ(out_, "re-encrypted PLAN1.cfg\n");
  const std::string rekeyed = testing::ReadFile(file);
  EXPECT_NE(rekeyed, original);
  EXPECT_EQ(frame::Cfg_Read("", "SCHEMA", 0, file, "New4567"), "PLAN1.");
  EXPECT_EQ(frame::Cfg_Read("", "LOGIN", 0, file, "New4567"), "korrbuch");
  EXPECT_EQ(frame::Cfg_Read("", "PASS", 0, file, "New4567"), "s3cret pass=word");
  EXPECT_EQ(frame::Cfg_Read("", "NET8", 0, file, "New4567"), "host=db1 dbname=plan");
  EXPECT_EQ(frame::Cfg_Read("", "EXTRA", 0, file, "New4567"), "kept as it is");
  EXPECT_NE(rekeyed.find(";other;EXTRA\r\n7;EXTRA;"), std::string::npos) << rekeyed;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  // The service's reader with the new key, through check-config.
  EXPECT_EQ(Admin("check-config PLAN1.cfg", "", "New4567"), 0) << err_;
  EXPECT_NE(out_.find("NET8:   host=db1 dbname=plan\n"), std::string::npos) << out_;

  // The old key no longer fits: refused, the file left alone, exit 2.
  EXPECT_EQ(Admin("rekey --new-key-file new.key PLAN1.cfg"), 2);
  EXPECT_NE(err_.find("configuration file PLAN1.cfg: record NET8 (line 2) does not decrypt to "
                      "printable text with the old key"),
            std::string::npos)
      << err_;
  EXPECT_EQ(testing::ReadFile(file), rekeyed);
  // And back: the file as it was, byte for byte.
  ASSERT_EQ(Admin("rekey --new-key-file old.key PLAN1.cfg", "", "New4567"), 0) << err_;
  EXPECT_EQ(testing::ReadFile(file), original);

  testing::WriteFile(dir_.File("bad.key"), "short\n");
  EXPECT_EQ(Admin("rekey --new-key-file bad.key PLAN1.cfg"), 2);
  EXPECT_NE(err_.find("must hold exactly 7 characters"), std::string::npos) << err_;
  EXPECT_EQ(Admin("rekey PLAN1.cfg"), 2) << "no new key file: the usage";
  EXPECT_EQ(testing::ReadFile(file), original);
}

TEST_F(AdminTest, EncryptGivesTheFileFormOfAValue) {
  ASSERT_EQ(Admin("encrypt", "PLAN1X\n"), 0) << err_;
  ASSERT_FALSE(out_.empty());
  std::string hex = out_.substr(0, out_.find('\n'));
  EXPECT_EQ(hex.size(), 16u);
  EXPECT_EQ(frame::Cfg_Decrypt(hex, kKey), "PLAN1X");
}

TEST_F(AdminTest, InitCreatesASchemaOnceAndNeverReplacesIt) {
  ASSERT_EQ(Admin("init db PLAN1"), 0) << err_;
  ASSERT_EQ(Admin("init db OLD1 --without-optional-columns"), 0) << err_;
  EXPECT_NE(Admin("init db PLAN1"), 0);
  // A second init names the table that is there and the command that is
  // meant.
  EXPECT_NE(err_.find("table Rzb735Bdk already exists"), std::string::npos) << err_;
  EXPECT_NE(err_.find("run korrbuch-admin upgrade db PLAN1\n"), std::string::npos) << err_;
  EXPECT_NE(Admin("init db '../x'"), 0);
  db::Connection conn;
  ASSERT_TRUE(conn.Connect("", "", dir_.File("db"), "PLAN1").ok()) << conn.last_error();
  std::int32_t n = -1;
  EXPECT_TRUE(conn.QueryOne("select count(*)  from Rzb725Bsm where BsmOva=0", {}, {db::Out::Int(n)})
                  .ok());
  ASSERT_TRUE(conn.Connect("", "", dir_.File("db"), "OLD1").ok()) << conn.last_error();
  EXPECT_EQ(conn.QueryOne("select count(*)  from Rzb725Bsm where BsmOva=0", {}, {db::Out::Int(n)})
                .code(),
            -904);
}

// write-config never writes through what stands at FILE: a new file of the
// caller's, mode 0600, is renamed into place. A symbolic link there (also
// one to nothing) is replaced, its target untouched; another owner's file is
// replaced, not written into (its old inode, kept by a second link, keeps
// its text, owner and mode). Nothing else is left in the folder.
TEST_F(AdminTest, WriteConfigReplacesALinkOrAnotherOwnersFileAndWritesIntoNeither) {
  const auto write = [&](const std::string& file) {
    return Admin("write-config " + file + " --net8 /var/lib/korrbuch --schema PLAN1 --login u",
                 "pw\n");
  };
  const auto expect_new_file = [&](const std::string& name) {
    SCOPED_TRACE(name);
    struct stat st {};
    ASSERT_EQ(::lstat(dir_.File(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(frame::Cfg_Read("", "NET8", 0, dir_.File(name), kKey), "/var/lib/korrbuch");
    EXPECT_EQ(frame::Cfg_Read("", "PASS", 0, dir_.File(name), kKey), "pw");
  };
  // A link to someone's file.
  const std::string target = dir_.File("target.txt");
  testing::WriteFile(target, "someone else's\n");
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  ASSERT_EQ(::symlink(target.c_str(), dir_.File("link.cfg").c_str()), 0);
  ASSERT_EQ(write("link.cfg"), 0) << err_;
  expect_new_file("link.cfg");
  EXPECT_EQ(testing::ReadFile(target), "someone else's\n");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u) << "the target keeps its mode";

  // A link to nothing: nothing is created where it points.
  ASSERT_EQ(::symlink(dir_.File("made-through-link").c_str(), dir_.File("dangling.cfg").c_str()),
            0);
  ASSERT_EQ(write("dangling.cfg"), 0) << err_;
  expect_new_file("dangling.cfg");
  EXPECT_NE(::lstat(dir_.File("made-through-link").c_str(), &st), 0);

  // Another owner's file (the tests run as root in CI; as another user the
  // file is the caller's, and it is still replaced, not written into).
  const std::string theirs = dir_.File("theirs.cfg");
  testing::WriteFile(theirs, "theirs\n");
  ASSERT_EQ(::chmod(theirs.c_str(), 0644), 0);
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_EQ(::chown(theirs.c_str(), 4242, 4242), 0);
  }
  ASSERT_EQ(::link(theirs.c_str(), dir_.File("theirs.old").c_str()), 0);
  ASSERT_EQ(write("theirs.cfg"), 0) << err_;
  expect_new_file("theirs.cfg");
  EXPECT_EQ(testing::ReadFile(dir_.File("theirs.old")), "theirs\n");
  ASSERT_EQ(::stat(dir_.File("theirs.old").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_EQ(st.st_nlink, 1u) << "theirs.cfg is a new file";
  if (root) {
    EXPECT_EQ(st.st_uid, 4242u);
  }

  // Written again over its own file: the same.
  ASSERT_EQ(write("theirs.cfg"), 0) << err_;
  expect_new_file("theirs.cfg");

  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
    names.insert(entry.path().filename().string());
  }
  EXPECT_EQ(names, (std::set<std::string>{"dangling.cfg", "link.cfg", "stderr", "stdin",
                                          "stdout", "target.txt", "theirs.cfg", "theirs.old"}));

  // A folder that is not there: nothing written, the reason said.
  EXPECT_EQ(write("none/k.cfg"), 1);
  EXPECT_NE(err_.find("korrbuch-admin: cannot create a new file in none: No such file or "
                      "directory"),
            std::string::npos)
      << err_;
}

// A password in NET8 is never shown, however it is written: not by the
// service at start-up (standard error, log), not by its preflight, not by
// korrbuch-admin. A keyword string selects PostgreSQL whatever its first
// keyword; the servers named here do not exist, so every connect fails and
// says why.
TEST_F(AdminTest, APasswordInNet8IsNeverShown) {
  struct Case {
    std::string net8;
    bool postgres;
    std::string shown;
  };
  const Case cases[] = {
      {"postgresql://planner:Zq7Geheim@/plan?host=/nonexistent", true,
       "postgresql://planner:********@/plan?host=/nonexistent"},
      {"postgresql://planner:Zq7Geheim@[::1/plan", true, "postgresql://planner:********@[::1/plan"},
      {"postgresql:///plan?host=/nonexistent&password=Zq7Geheim", true,
       "postgresql:///plan?host=/nonexistent&password=********"},
      {"sslmode=disable password=Zq7Geheim host=/nonexistent", true,
       "sslmode=disable password=******** host=/nonexistent"},
      {R"(host=/nonexistent password='Zq7\'Ge\\heim x' dbname=plan)", true,
       "host=/nonexistent password=******** dbname=plan"},
      {"host=/nonexistent password=Zq7Geheim x", true, "host=/nonexistent password=******** x"},
      {"/nonexistent/korrbuch password=Zq7Geheim", false,
       "/nonexistent/korrbuch password=********"},
  };
  const auto expect_hidden = [](const std::string& text, const std::string& where) {
    EXPECT_EQ(text.find("Zq7"), std::string::npos) << where << ": " << text;
    EXPECT_EQ(text.find("heim"), std::string::npos) << where << ": " << text;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.net8);
    ASSERT_EQ(Admin("write-config k.cfg --net8 " + testing::ShellQuoted(c.net8) +
                        " --schema PLAN1 --login planner",
                    "\n", testing::kServiceCfgKey),
              0)
        << err_;
    ASSERT_EQ(Admin("check-config k.cfg", "", testing::kServiceCfgKey), 0) << err_;
    EXPECT_NE(out_.find("NET8:   " + c.shown + "\n"), std::string::npos) << out_;
    expect_hidden(out_ + err_, "check-config");
    for (const std::string& command : {std::string("status"), std::string("preview")}) {
      EXPECT_EQ(Admin(command + " " + testing::ShellQuoted(c.net8) + " PLAN1" +
                      (command == "preview" ? " K1" : "")),
                1);
      EXPECT_NE(err_.find(c.postgres ? "cannot connect to PostgreSQL" : "database directory"),
                std::string::npos)
          << err_;
      expect_hidden(out_ + err_, command);
    }

    testing::ServiceRun run;
    run.WriteRawConfig(testing::ReadFile(dir_.File("k.cfg")));
    EXPECT_EQ(run.Run("--drain korrbuch.cfg"), 1);
    EXPECT_NE(run.Stderr().find(c.postgres ? std::string("korrbuch: the connect failed (status -")
                                           : "korrbuch: the connect failed (status -12154): "
                                             "database directory " + c.shown + " does not exist"),
              std::string::npos)
        << run.Stderr();
    EXPECT_EQ(run.Stderr().find("cannot connect to PostgreSQL") != std::string::npos, c.postgres)
        << run.Stderr();
    expect_hidden(run.Stderr() + run.Stdout(), "the service");
    for (const std::string& name : run.Files()) {
      if (name == "work/korrbuch.cfg") continue;
      expect_hidden(testing::ReadFile(
                        (std::filesystem::path(run.work()).parent_path() / name).string()),
                    name);
    }
    EXPECT_EQ(run.Run("--check korrbuch.cfg"), 1);
    EXPECT_NE(run.Stdout().find("connect         FAILED: the connect failed (status -"),
              std::string::npos)
        << run.Stdout();
    expect_hidden(run.Stdout() + run.Stderr(), "--check");
  }
}

}  // namespace
}  // namespace korrbuch
