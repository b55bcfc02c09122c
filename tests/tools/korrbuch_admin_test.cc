// The operator's tool, run as built: configuration files it writes read
// back through the service's reader; schemas it creates are usable.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "db/connection.h"
#include "frame/config_file.h"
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

}  // namespace
}  // namespace korrbuch
