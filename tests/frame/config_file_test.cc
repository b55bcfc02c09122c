/*
 * Tests reading an encrypted configuration file, loading its key, reporting its problems and the
 * cipher underneath. The file-based tests build text from two-line records whose values are
 * encrypted with one fixed key, write it into a temporary directory and pass its path to Cfg_Read
 * or Cfg_Problems. The key tests work on the process environment instead, so their fixture clears
 * two variables before a test and puts them back afterwards. The cipher tests also compare against
 * fixed blocks, because a round trip alone would miss a byte order that is wrong in both
 * directions.
 */
#include "frame/config_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace korrbuch::frame {
namespace {

using testing::TempDir;
using testing::WriteFile;

// Seven characters, the one length that the LoadCfgKey tests below accept.
constexpr char kKey[] = "Schl7xY";

// One record of two lines, "\n" line ends unless given.
std::string Record(const std::string& section, const std::string& number, const std::string& name,
                   const std::string& plain, const std::string& eol = "\n") {
  return "KORRBUCH;" + section + ";x" + eol + number + ";" + name + ";" + Cfg_Encrypt(plain, kKey) +
         eol;
}

// Gives a test one configuration file in its own temporary directory. CfgProblemsTest derives from
// it to check the same file through Cfg_Problems.
class CfgReadTest : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test goes on without its
  // directory.
  void SetUp() override { ASSERT_TRUE(dir_.ok()); }

  // Writes `content` as the configuration file and reads one value.
  std::string Read(const std::string& content, const std::string& name, std::int32_t number = 0,
                   const std::string& section = "", CfgRecord* matched = nullptr) {
    // The file is written anew for every read, so one test can try many contents in a row under
    // the same path.
    WriteFile(path(), content);
    return Cfg_Read(section, name, number, path(), kKey, matched);
  }
  std::string path() const { return dir_.File("korrbuch.cfg"); }

  TempDir dir_;
};

TEST_F(CfgReadTest, EachNameGetsItsOwnRecord) {
  const std::string file = Record("DB", "1", "NET8", "/srv/plan") +
                           Record("DB", "2", "SCHEMA", "PLANX") +
                           Record("DB", "3", "LOGIN", "scott") + Record("DB", "4", "PASS", "tiger");
  // Passed to several reads in turn, so the later checks also show that a new result replaces the
  // fields of the one before.
  CfgRecord matched;
  EXPECT_EQ(Read(file, "NET8", 0, "", &matched), "/srv/plan");
  EXPECT_EQ(matched.CfgSection, "DB");
  EXPECT_EQ(matched.CfgNumber, 1);
  EXPECT_EQ(matched.CfgName, "NET8");
  EXPECT_EQ(Read(file, "SCHEMA"), "PLANX");
  EXPECT_EQ(Read(file, "LOGIN"), "scott");
  EXPECT_EQ(Read(file, "PASS", 0, "", &matched), "tiger");
  EXPECT_EQ(matched.CfgNumber, 4);

  // No match: everything empty, number 0.
  matched.CfgNumber = 9;
  // Number and name are set to junk and the section still holds "DB" from the read of PASS. The
  // checks below therefore prove that a miss clears the fields, not that they were empty from the
  // start.
  matched.CfgName = "junk";
  EXPECT_EQ(Read(file, "OTHER", 0, "", &matched), "");
  EXPECT_EQ(matched.CfgSection, "");
  EXPECT_EQ(matched.CfgNumber, 0);
  EXPECT_EQ(matched.CfgName, "");
}

// A record matches when its number equals the wanted one, or when its name or section equals a
// wanted text that is not empty. One of the three is enough, and the first matching record in file
// order wins. As callers looking for a name pass number 0, a record whose number reads 0 answers
// any such search that reaches it.
TEST_F(CfgReadTest, MatchingRules) {
  struct Case {
    const char* what;
    std::string file;
    std::string name;
    std::int32_t number;
    std::string section;
    std::string expected;
  };
  // Numbers 1 and 2 differ from 0 and 99, so in the cases with those numbers this pair can match
  // by name or section alone.
  const std::string two = Record("A", "1", "NET8", "one") + Record("B", "2", "SCHEMA", "two");
  const Case cases[] = {
      {"number 0 matches every name", Record("A", "0", "NET8", "zero") + two, "PASS", 0, "",
       "zero"},
      {"a number that is no number reads 0", Record("A", "abc", "NET8", "nan") + two, "LOGIN", 0,
       "", "nan"},
      {"number 0 later in the file", two + Record("C", "0", "X", "late"), "SCHEMA", 0, "", "two"},
      {"the first of two equal names",
       Record("A", "1", "PASS", "first") + Record("B", "2", "PASS", "second"), "PASS", 0, "",
       "first"},
      {"names are case-sensitive", two, "net8", 0, "", ""},
      {"match by number", two, "", 2, "", "two"},
      {"number with blanks and sign", Record("A", "  +7x", "N", "seven") + two, "", 7, "", "seven"},
      {"negative number", Record("A", "-3", "N", "minus") + two, "", -3, "", "minus"},
      {"match by section", two, "", 99, "B", "two"},
      {"an empty section never equals the empty section text",
       "K;;x\n5;N;" + Cfg_Encrypt("empty", kKey) + "\n" + two, "SCHEMA", 99, "", "two"},
      {"an empty name never equals the empty name",
       "K;S;x\n5;;" + Cfg_Encrypt("empty", kKey) + "\n" + two, "", 2, "", "two"},
      {"an empty number field reads 0", "K;S;x\n;N;" + Cfg_Encrypt("nonum", kKey) + "\n" + two,
       "NET8", 0, "", "nonum"},
      {"an empty value gives an empty text", "K;S;x\n1;NET8;\n" + two, "NET8", 0, "", ""},
      {"an odd last line is ignored", two + "K;C;x\n", "PASS", 0, "", ""},
      {"an odd last line that would match",
       Record("A", "1", "NET8", "one") + "3;PASS;" + Cfg_Encrypt("p", kKey), "PASS", 0, "", ""},
      {"CRLF line ends",
       Record("A", "1", "NET8", "one", "\r\n") + Record("B", "2", "PASS", "pw", "\r\n"), "PASS", 0,
       "", "pw"},
      {"a last line without line end",
       Record("A", "1", "NET8", "one") + "K;B;x\n2;PASS;" + Cfg_Encrypt("pw", kKey), "PASS", 0, "",
       "pw"},
      {"an empty file", "", "NET8", 0, "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.file, c.name, c.number, c.section), c.expected) << c.what;
  }
}

TEST_F(CfgReadTest, ValueLengthsFromTheRecord) {
  // 11 characters need two blocks of 8 bytes, and each byte is written as two hexadecimal
  // characters: 2 * 8 * 2 = 32.
  const std::string eleven = Cfg_Encrypt("elevenchars", kKey);
  ASSERT_EQ(eleven.size(), 32u);
  EXPECT_EQ(Read("K;S;x\n1;NET8;" + eleven + "\n", "NET8"), "elevenchars");
  // 8 characters fill their block exactly, so no zero byte marks the end and the text must end
  // with the decoded length.
  const std::string eight = Cfg_Encrypt("8 chars!", kKey);
  ASSERT_EQ(eight.size(), 16u);
  EXPECT_EQ(Read("K;S;x\n1;NET8;" + eight + "\n", "NET8"), "8 chars!");
  // A value whose length is not a multiple of 16 loses its incomplete block.
  EXPECT_EQ(Read("K;S;x\n1;NET8;" + eleven + "0A1B2\n", "NET8"), "elevenchars");
  // Of 20 characters 16 form a whole block and the other 4 are dropped, so the result equals
  // decrypting the first 16 alone.
  EXPECT_EQ(Read("K;S;x\n1;NET8;" + eleven.substr(0, 20) + "\n", "NET8"),
            Cfg_Decrypt(eleven.substr(0, 16), kKey));
}

// The longest lines and fields still accepted. The test of malformed records goes one character
// beyond these limits.
TEST_F(CfgReadTest, RecordsAtTheirLimitsAreRead) {
  const std::string section(196, 'S');  // line 1: ";" + 196 + ";" = 198
  const std::string name(200, 'N');
  const std::string plain(96, 'v');  // 192 hexadecimal characters
  const std::string line1 = ";" + section + ";";
  // 4 for the number, 1 for ';', 200 for the name, 1 for ';' and 192 for the value make 398.
  const std::string line2 = "0004;" + name + ";" + Cfg_Encrypt(plain, kKey);  // 398
  ASSERT_EQ(line1.size(), 198u);
  ASSERT_EQ(line2.size(), 398u);
  CfgRecord matched;
  EXPECT_EQ(Read(line1 + "\n" + line2 + "\n", name, 0, "", &matched), plain);
  EXPECT_EQ(matched.CfgSection, section);
  EXPECT_EQ(matched.CfgName, name);
  EXPECT_EQ(matched.CfgNumber, 4);
  EXPECT_EQ(Read(line1 + "\r\n" + line2 + "\r\n", "", 0, section), plain);
  // A number text of 15 characters is the longest allowed; its leading zeros leave the value 4,
  // which is what matches here.
  EXPECT_EQ(Read(line1 + "\n" + "000000000000004;N;" + Cfg_Encrypt("15", kKey) + "\n", "", 4),
            "15");
}

// A malformed record is skipped, and the next two lines are the next record:
// each malformed record below would match (name X or number 7) and is
// followed by a good record with the value "good".
TEST_F(CfgReadTest, MalformedRecordsAreSkipped) {
  const std::string hex = Cfg_Encrypt("bad", kKey);
  // Matches the search by name and by number, so it is found as soon as the reader has passed the
  // malformed record and is still in step with the line pairs.
  const std::string good = Record("G", "7", "X", "good");
  struct Case {
    const char* what;
    std::string record;
  };
  const Case cases[] = {
      {"line 1 with one ';'", "K;S\n7;X;" + hex + "\n"},
      {"line 1 without ';'", "KSX\n7;X;" + hex + "\n"},
      {"line 2 with one ';'", "K;S;x\n7;X" + hex + "\n"},
      {"empty lines", "\n\n"},
      {"line 1 of 199 characters", ";" + std::string(197, 'S') + ";\n7;X;" + hex + "\n"},
      {"line 1 of 199 characters, CRLF", ";" + std::string(197, 'S') + ";\r\n7;X;" + hex + "\r\n"},
      {"line 1 far too long", std::string(5000, ';') + "\n7;X;" + hex + "\n"},
      {"line 2 of 399 characters", "K;S;x\n000000000000007;" + std::string(190, 'N') + ";" +
                                       Cfg_Encrypt(std::string(96, 'b'), kKey) + "\n"},
      {"name of 201 characters", "K;S;x\n7;" + std::string(201, 'N') + ";" + hex + "\n"},
      {"number text of 16 characters", "K;S;x\n0000000000000007;X;" + hex + "\n"},
      {"number beyond 32 bits", "K;S;x\n4294967303;Y;" + hex + "\n"},
      {"value of 193 characters", "K;S;x\n7;X;" + Cfg_Encrypt(std::string(96, 'b'), kKey) + "A\n"},
  };
  for (const Case& c : cases) {
    CfgRecord matched;
    EXPECT_EQ(Read(c.record + good, "X", 7, "", &matched), "good") << c.what;
    // The section shows which record was taken: the malformed ones do not have "G" there.
    EXPECT_EQ(matched.CfgSection, "G") << c.what;
  }
}

// Lower-case letters and stray bytes are not rejected by Cfg_Read; they decode to some other text.
// Cfg_Problems is the function that reports such values.
TEST_F(CfgReadTest, BadValuesDecodeWithoutHarm) {
  const std::string hex = Cfg_Encrypt("Geheim", kKey);
  std::string lower = hex;
  for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  // Guards the next check: a hexadecimal text made of digits alone would not change in lower case
  // and would still decrypt correctly.
  ASSERT_NE(lower, hex);
  EXPECT_NE(Read("K;S;x\n1;NET8;" + lower + "\n", "NET8"), "Geheim");
  // No result is compared, as none is defined for such bytes; the call merely has to return.
  Read("K;S;x\n1;NET8;ZZZZZZZZ\xFF\xFF\x01\x02;;;;;;ghijklmnopq\n", "NET8");
  Read(std::string("K;S;x\n1;NET8;") + std::string(16, '\0') + "\n", "NET8");
}

// Cfg_Read gives the same empty result for a file that cannot be opened, an empty path and a
// directory. A caller who needs the reason has to ask Cfg_Problems.
TEST_F(CfgReadTest, MissingFileOrPathGivesEmptyResults) {
  CfgRecord matched;
  matched.CfgName = "junk";
  EXPECT_EQ(Cfg_Read("", "NET8", 0, dir_.File("missing.cfg"), kKey, &matched), "");
  EXPECT_EQ(matched.CfgName, "");
  EXPECT_EQ(Cfg_Read("", "NET8", 0, "", kKey, &matched), "");
  EXPECT_EQ(Cfg_Read("", "NET8", 0, dir_.path(), kKey, &matched), "");  // a directory
}

// Random lines of ';', hexadecimal digits, line ends and other bytes: the
// reader must neither crash nor read out of bounds (run under the sanitizers).
TEST_F(CfgReadTest, RandomFilesAreReadSafely) {
  // The seed is fixed and the standard defines the generator's sequence, so a failing round comes
  // back on the next run.
  std::mt19937 random(20170101);
  // ';' and '\n' are repeated to be drawn more often, so that some of the lines get the fields of
  // a record.
  const std::string alphabet = ";;;;0123456789ABCDEFabc \r\n\n\n\t-+";
  for (int round = 0; round < 300; ++round) {
    std::string file;
    const int lines = static_cast<int>(random() % 8);
    for (int l = 0; l < lines; ++l) {
      const std::size_t length = random() % (round % 10 == 0 ? 600 : 60);
      for (std::size_t i = 0; i < length; ++i) {
        // The 31 characters of the alphabet plus 4 extra picks give 35 outcomes; the extra 4 stand
        // for a random byte, NUL included.
        const std::size_t pick = random() % (alphabet.size() + 4);
        file.push_back(pick < alphabet.size() ? alphabet[pick] : static_cast<char>(random() % 256));
      }
      file.push_back('\n');
    }
    // About half of the files lose their last '\n', which covers a last line that ends with the
    // file.
    if (random() % 2 == 0 && !file.empty()) file.pop_back();
    CfgRecord matched;
    const std::string value =
        Read(file, "NET8", static_cast<std::int32_t>(random() % 3), "", &matched);
    EXPECT_LE(value.size(), kCfgPlainMax);
  }
}

// The environment belongs to the whole process, so a key set by the caller could change the
// results here, and values set here could reach later tests. Both variables are therefore saved
// and unset before each test and restored after it.
class CfgKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    Save("KORRBUCH_CFG_KEY", &saved_key_);
    Save("KORRBUCH_CFG_KEY_FILE", &saved_file_);
  }
  void TearDown() override {
    Restore("KORRBUCH_CFG_KEY", saved_key_);
    Restore("KORRBUCH_CFG_KEY_FILE", saved_file_);
  }
  // Leaves the optional empty when the variable is not set, which keeps "not set" apart from "set
  // to an empty text" for Restore.
  static void Save(const char* name, std::optional<std::string>* saved) {
    const char* value = getenv(name);
    // The copy has to come before unsetenv, as the pointer from getenv may no longer be valid
    // afterwards.
    if (value != nullptr) *saved = value;
    unsetenv(name);
  }
  static void Restore(const char* name, const std::optional<std::string>& saved) {
    if (saved) {
      setenv(name, saved->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }

  TempDir dir_;
  std::optional<std::string> saved_key_;
  std::optional<std::string> saved_file_;
};

// KORRBUCH_CFG_KEY goes first. If it is set with a wrong length, loading fails and the key file is
// not tried, even if its key is good; if it is empty, it counts as not set. From the file the
// first line is taken without its line end.
TEST_F(CfgKeyTest, KeySources) {
  struct Case {
    const char* what;
    // nullopt leaves the variable unset, while "" sets it to an empty text.
    std::optional<std::string> env;  // KORRBUCH_CFG_KEY
    std::optional<std::string>
        file_text;  // content of the key file, named by KORRBUCH_CFG_KEY_FILE
    // Kept apart from file_text so that a case can name a key file that does not exist.
    bool name_file;
    bool ok;
    std::string key;
  };
  const Case cases[] = {
      {"environment", "Abc 123", std::nullopt, false, true, "Abc 123"},
      {"environment wins over the file", "Abc 123", "Xyz7890\n", true, true, "Abc 123"},
      {"environment too short", "Abc123", std::nullopt, false, false, ""},
      {"environment too long", "Abc12345", "Xyz7890\n", true, false, ""},
      {"empty environment falls back to the file", "", "Xyz7890\n", true, true, "Xyz7890"},
      {"file, first line only", std::nullopt, "Xyz7890\nsecond line\n", true, true, "Xyz7890"},
      {"file with CRLF", std::nullopt, "Xyz7890\r\n", true, true, "Xyz7890"},
      {"file without line end", std::nullopt, "Xyz7890", true, true, "Xyz7890"},
      {"file line too long", std::nullopt, "Xyz78901\n", true, false, ""},
      {"file line too short", std::nullopt, "Xyz789\n", true, false, ""},
      {"empty file", std::nullopt, "", true, false, ""},
      {"file named but missing", std::nullopt, std::nullopt, true, false, ""},
      {"nothing set", std::nullopt, std::nullopt, false, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    unsetenv("KORRBUCH_CFG_KEY");
    unsetenv("KORRBUCH_CFG_KEY_FILE");
    const std::string key_file = dir_.File("cfg.key");
    // Removes the key file of the case before; otherwise "file named but missing" would find one.
    std::remove(key_file.c_str());
    if (c.env) setenv("KORRBUCH_CFG_KEY", c.env->c_str(), 1);
    if (c.file_text) WriteFile(key_file, *c.file_text);
    if (c.name_file) setenv("KORRBUCH_CFG_KEY_FILE", key_file.c_str(), 1);

    // Starts with a text that no case expects, so the check of the key shows that a failed load
    // empties it instead of leaving the old value.
    std::string key = "previous";
    std::string error;
    EXPECT_EQ(LoadCfgKey(&key, &error), c.ok);
    EXPECT_EQ(key, c.key);
    if (c.ok) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_NE(error, "");
      // The message never shows a key, right or wrong.
      for (const char* secret : {"Abc12", "Xyz789"}) {
        // The two fragments are the beginnings of the refused keys in the table, so a message that
        // quoted one of those keys in full would be caught.
        EXPECT_EQ(error.find(secret), std::string::npos) << error;
      }
    }
  }
}

// Each failure names what the operator has to look at: both variables when neither is set, the
// path when the key file is missing, and the required length when the key has the wrong one.
TEST_F(CfgKeyTest, MessagesNameTheSettings) {
  std::string key;
  std::string error;
  ASSERT_FALSE(LoadCfgKey(&key, &error));
  EXPECT_NE(error.find("KORRBUCH_CFG_KEY"), std::string::npos);
  EXPECT_NE(error.find("KORRBUCH_CFG_KEY_FILE"), std::string::npos);

  const std::string missing = dir_.File("no.key");
  setenv("KORRBUCH_CFG_KEY_FILE", missing.c_str(), 1);
  ASSERT_FALSE(LoadCfgKey(&key, &error));
  EXPECT_NE(error.find(missing), std::string::npos) << error;

  // The other variable still names the missing file, so a message about the length shows that the
  // environment is looked at first.
  setenv("KORRBUCH_CFG_KEY", "Abc123", 1);
  ASSERT_FALSE(LoadCfgKey(&key, &error));
  EXPECT_NE(error.find("7 characters"), std::string::npos) << error;
}

// Cfg_Problems: what keeps a configuration file from giving the service its
// values, in words and without any value.
class CfgProblemsTest : public CfgReadTest {
 protected:
  std::vector<std::string> Check(const std::string& content, const std::string& key = kKey) {
    WriteFile(path(), content);
    return Cfg_Problems(path(), key);
  }
  // The password contains a blank on purpose: a blank counts as printable text.
  static std::string Good() {
    return Record("DB", "1", "NET8", "/srv/plan") + Record("DB", "2", "SCHEMA", "PLANX") +
           Record("DB", "3", "LOGIN", "scott") + Record("DB", "4", "PASS", "tiger wood");
  }
};

using Problems = std::vector<std::string>;

TEST_F(CfgProblemsTest, AGoodFileHasNone) {
  EXPECT_EQ(Check(Good()), Problems{});
  // LOGIN and PASS may be missing or empty (libpq's defaults, SQLite).
  EXPECT_EQ(Check(Record("DB", "1", "NET8", "/srv/plan") + Record("DB", "2", "SCHEMA", "P1X")),
            Problems{});
  // The empty LOGIN and PASS still carry an encrypted block, which decrypts to an empty text. That
  // is accepted for these two, whereas an empty NET8 is reported below.
  EXPECT_EQ(Check(Record("DB", "1", "NET8", "/srv/plan") + Record("DB", "2", "SCHEMA", "P1X") +
                     Record("DB", "3", "LOGIN", "") + Record("DB", "4", "PASS", "")),
            Problems{});
  // Non-ASCII text is printable text too.
  EXPECT_EQ(Check(Good() + Record("DB", "5", "X", "")), Problems{});
  EXPECT_EQ(Check(Record("DB", "1", "NET8", "/srv/pl\xC3\xA4n") + Record("DB", "2", "SCHEMA", "PX")),
            Problems{});
}

TEST_F(CfgProblemsTest, TheFileItself) {
  // The part after the colon is the system's own error text, so the expected wording depends on
  // the C library and the locale.
  EXPECT_EQ(Cfg_Problems(dir_.File("missing.cfg"), kKey),
            Problems{"cannot be opened: No such file or directory"});
  EXPECT_EQ(Cfg_Problems(dir_.path(), kKey), Problems{"cannot be read: Is a directory"});
  EXPECT_EQ(Cfg_Problems("", kKey), Problems{"no configuration file named"});
  EXPECT_EQ(Check(""), Problems{"is empty"});
  // The two lines form one pair without any ';', so no record is found. The result is one message
  // for the whole file, not one for each missing name; a well-formed record with an unrelated name
  // gives the same.
  EXPECT_EQ(Check("just one line\nand another\n"),
            Problems{"holds none of the records NET8, SCHEMA, LOGIN, PASS"});
  EXPECT_EQ(Check(Record("DB", "1", "OTHER", "x")),
            Problems{"holds none of the records NET8, SCHEMA, LOGIN, PASS"});
}

TEST_F(CfgProblemsTest, MissingOrEmptyRecords) {
  // LOGIN is missing here as well and is not reported, since it is optional; only NET8 is named.
  EXPECT_EQ(Check(Record("DB", "2", "SCHEMA", "PLANX") + Record("DB", "4", "PASS", "p")),
            Problems{"holds no record NET8"});
  EXPECT_EQ(Check(Record("DB", "1", "NET8", "/srv") + Record("DB", "4", "PASS", "p")),
            Problems{"holds no record SCHEMA"});
  EXPECT_EQ(Check(Record("DB", "1", "NET8", "") + Record("DB", "2", "SCHEMA", "PLANX")),
            Problems{"record NET8 is empty"});
}

TEST_F(CfgProblemsTest, AFileOfAnotherKeyNamesEveryRecordAndNoValue) {
  // A wrong key affects the optional records too, so LOGIN and PASS are reported along with NET8
  // and SCHEMA.
  const Problems problems = Check(Good(), "Other12");
  ASSERT_EQ(problems.size(), 4u);
  const char* names[] = {"NET8", "SCHEMA", "LOGIN", "PASS"};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(problems[i], std::string("record ") + names[i] +
                               " does not decrypt to printable text (the usual sign of a "
                               "configuration key other than the one the file was written with)");
  }
}

TEST_F(CfgProblemsTest, ValuesThatAreNoHexadecimalText) {
  std::string pass = Cfg_Encrypt("tiger", kKey);
  for (char& c : pass) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // The last record is put together by hand because Record would encrypt the value itself and
  // write it in upper case.
  const std::string file = Record("DB", "1", "NET8", "/srv/plan") +
                           Record("DB", "2", "SCHEMA", "PLANX") + "x;DB;y\n4;PASS;" + pass + "\n";
  EXPECT_EQ(Check(file),
            Problems{"record PASS is not upper-case hexadecimal text of whole 16-character blocks"});
  // 0123 consists of valid digits but has 4 characters, not a multiple of 16.
  EXPECT_EQ(Check(Record("DB", "1", "NET8", "/srv/plan") + Record("DB", "2", "SCHEMA", "PX") +
                     "x;DB;y\n4;LOGIN;0123\n"),
            Problems{
                "record LOGIN is not upper-case hexadecimal text of whole 16-character blocks"});
}

TEST(CfgValueCheck, PrintableTextAndZeroFill) {
  EXPECT_EQ(Cfg_CheckValue(Cfg_Encrypt("tiger", kKey), kKey), CfgValueCheck::kText);
  // Exactly one full block: there is no zero fill to check, so printable characters alone decide.
  EXPECT_EQ(Cfg_CheckValue(Cfg_Encrypt("12345678", kKey), kKey), CfgValueCheck::kText);
  // An encrypted empty text is one block of zero bytes and counts as empty. A value field without
  // any characters holds no block at all and is reported as kNotHex below.
  EXPECT_EQ(Cfg_CheckValue(Cfg_Encrypt("", kKey), kKey), CfgValueCheck::kEmpty);
  EXPECT_EQ(Cfg_CheckValue(Cfg_Encrypt("a\tb", kKey), kKey), CfgValueCheck::kNotText);
  EXPECT_EQ(Cfg_CheckValue("", kKey), CfgValueCheck::kNotHex);
  EXPECT_EQ(Cfg_CheckValue("0123456789ABCDE", kKey), CfgValueCheck::kNotHex);
  // Another key: whatever the value, not taken for text (the zero fill
  // after the text gives a wrong key away even when the text looks fine).
  for (const char* plain : {"", "x", "/var/lib/korrbuch", "PLAN1.", "planner", "a b 'c' =e"}) {
    // Each text leaves at least one zero byte in its last block: "planner" leaves 1 and the
    // 17-character path leaves 7. With a wrong key even the empty text has to come out as kNotText
    // and not as kEmpty.
    for (const char* other : {"Other12", "Abc1235", "0000000", "zzzzzzz"}) {
      EXPECT_EQ(Cfg_CheckValue(Cfg_Encrypt(plain, kKey), other), CfgValueCheck::kNotText)
          << plain << " / " << other;
    }
  }
}

// The values' encryption: Blowfish (util/blowfish.h) over zero-filled
// blocks, written as upper-case hexadecimal text.

std::vector<unsigned char> Bytes(const std::string& hex) {
  // Two characters make one byte, so the text must have an even length; the 16 characters passed
  // below give 8 bytes.
  std::vector<unsigned char> out(hex.size() / 2);
  Hex_Decode(hex.data(), hex.size(), out.data());
  return out;
}

// The configuration values store each half-block least significant byte
// first: the published block 424C4F57 46495348 ("BLOWFISH") is the plain
// text "WOLBHSIF", and its cipher block 324ED0FE F413A203 is written
// FED04E32 03A213F4.
TEST(CfgCipher, ConfigValuesUseLittleEndianHalfBlocks) {
  // 26 characters: the rule of seven belongs to LoadCfgKey, and the cipher functions take other
  // lengths as well.
  const std::string key = "abcdefghijklmnopqrstuvwxyz";
  EXPECT_EQ(Cfg_Decrypt("FED04E3203A213F4", key), "WOLBHSIF");
  EXPECT_EQ(Cfg_Encrypt("WOLBHSIF", key), "FED04E3203A213F4");

  // Key 0123456789ABCDEF, plain 11..11, cipher 61F9C380 2281B096.
  const std::vector<unsigned char> raw = Bytes("0123456789ABCDEF");
  const std::string raw_key(raw.begin(), raw.end());
  // The plain bytes are all equal and look the same in either order, so the cipher text alone
  // carries the order: 61F9C380 is written 80C3F961, and 2281B096 is written 96B08122.
  EXPECT_EQ(Cfg_Decrypt("80C3F96196B08122", raw_key), std::string(8, '\x11'));
}

TEST(CfgCipher, CfgEncryptDecryptRoundTrip) {
  const std::string key = "Schl7xY";
  const std::string plains[] = {
      "",
      "x",
      "scott",
      "exactly8",
      "elevenchars",       // 11 characters: two blocks, the second zero-filled
      "sixteen chars!!!",  // two full blocks, no zero byte at all
      std::string(95, 'p'),
      std::string(96, 'q'),    // the longest value a record can carry
      "p\xC3\xA4ss w;rd\xFF",  // any non-zero bytes
  };
  for (const std::string& plain : plains) {
    SCOPED_TRACE(plain);
    const std::string hex = Cfg_Encrypt(plain, key);
    // Rounds up to whole blocks: 11 characters give (11 + 7) / 8 = 2, and 95 and 96 both give 12,
    // which is 192 hexadecimal characters. The empty text is the exception: the formula would give
    // 0, but one block is written.
    const std::size_t blocks = plain.empty() ? 1 : (plain.size() + 7) / 8;
    ASSERT_EQ(hex.size(), blocks * 16);
    EXPECT_TRUE(std::all_of(hex.begin(), hex.end(), [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
    }));
    EXPECT_EQ(Cfg_Decrypt(hex, key), plain);
    // A wrong key gives a different text.
    if (!plain.empty()) {
      // The other key differs in its last character alone, so this also shows that the seventh
      // character counts.
      EXPECT_NE(Cfg_Decrypt(hex, "Schl7xZ"), plain);
    }
  }
}

TEST(CfgCipher, CfgEncryptRefusesWhatNoRecordCanCarry) {
  // 97 characters would need 13 blocks, or 208 hexadecimal characters, more than the 192 a
  // record's value may have. The empty result signals the refusal and cannot be confused with an
  // encrypted empty text, which has 16 characters.
  EXPECT_EQ(Cfg_Encrypt(std::string(97, 'a'), "Schl7xY"), "");
  // The length 5 is given because the constructor would otherwise stop at the NUL. Such a byte
  // inside the text could not be told from the zero fill.
  EXPECT_EQ(Cfg_Encrypt(std::string("ab\0cd", 5), "Schl7xY"), "");
}

TEST(CfgCipher, CfgDecryptTakesOnlyWholeBlocks) {
  const std::string key = "Schl7xY";
  const std::string hex = Cfg_Encrypt("elevenchars", key);  // 32 characters
  // 32 + 10 characters: two whole blocks are decrypted and the last 10 characters are ignored.
  EXPECT_EQ(Cfg_Decrypt(hex + "ABCDEF0123", key), "elevenchars");
  EXPECT_EQ(Cfg_Decrypt(hex.substr(0, 31), key), Cfg_Decrypt(hex.substr(0, 16), key));
  EXPECT_EQ(Cfg_Decrypt(hex.substr(0, 15), key), "");
  EXPECT_EQ(Cfg_Decrypt("", key), "");
}

TEST(CfgCipher, HexDecodeCountsAsDocumented) {
  unsigned char out[5] = {};
  // The first character of a pair is the high half. 'A' to 'F' count 10 to 15, and other
  // characters count their code minus 48, with the byte keeping the result modulo 256. Ten
  // characters fill the five bytes of out.
  Hex_Decode("00FFa0G1 9", 10, out);
  EXPECT_EQ(out[0], 0x00);
  // 'F' counts 15: 16 * 15 + 15 = 255. By its code it would count 70 - 48 = 22 and give 118.
  EXPECT_EQ(out[1], 0xFF);
  // 'a' counts 97 - 48 = 49: 16 * 49 + 0 = 784, modulo 256 = 16.
  EXPECT_EQ(out[2], 16);
  // 'G' counts 71 - 48 = 23: 16 * 23 + 1 = 369, modulo 256 = 113.
  EXPECT_EQ(out[3], 113);
  // ' ' counts 32 - 48 = -16: 16 * -16 + 9 = -247, modulo 256 = 9.
  EXPECT_EQ(out[4], 9);
}

}  // namespace
}  // namespace korrbuch::frame
