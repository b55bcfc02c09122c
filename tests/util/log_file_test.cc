#include "util/log_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/temp_dir.h"

namespace korrbuch::util {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;
namespace fs = std::filesystem;

const char kStamp[] = R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2})";

TEST(LogFileNames, ProductionPathsAreRelativeToTheWorkingDirectory) {
  Log_Init("PLAN01");
  EXPECT_EQ(Log_FileName(), "../ostravine_php/log/velquadra_PLAN01.log");
  EXPECT_EQ(Log_BakName(), "../ostravine_php/log/velquadra_PLAN01.bak");
  Log_Init("");
  EXPECT_EQ(Log_FileName(), "../ostravine_php/log/velquadra_.log");
  EXPECT_EQ(Log_BakName(), "../ostravine_php/log/velquadra_.bak");
  Trace_Init();
  EXPECT_EQ(Trace_FileName(), "vellaufzeit.txt");
}

// The working directory stands in as <tmp>/work, so the log directory is
// <tmp>/ostravine_php/log.
class LogFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.ok());
    work_ = dir_.File("work");
    log_dir_ = dir_.File("ostravine_php/log");
    fs::create_directories(work_);
    fs::create_directories(log_dir_);
    Log_Init("PLAN01", work_);
    Trace_Init(work_);
    log_ = log_dir_ + "/velquadra_PLAN01.log";
    bak_ = log_dir_ + "/velquadra_PLAN01.bak";
  }
  void TearDown() override {
    Log_Init("");
    Trace_Init();
  }

  TempDir dir_;
  std::string work_;
  std::string log_dir_;
  std::string log_;
  std::string bak_;
};

TEST_F(LogFileTest, LinesCarryTimeTwoBlanksAndTheTextUnchanged) {
  Log_Write("-Fehler: Main()->getNextParmKey() RC: 1403! ParmKey: %s %n %%.");
  Log_Write("");
  Log_Printf("-Fehler: Main()->getNextParmKey() RC: %ld! ParmKey: %s.", static_cast<long>(-3114),
             "K7");
  Log_Printf("%s", std::string(3000, 'x').c_str());  // longer than any small buffer: not cut
  const std::string expected =
      std::string("^") + kStamp +
      R"(  -Fehler: Main\(\)->getNextParmKey\(\) RC: 1403! ParmKey: %s %n %%\.\n)" + kStamp +
      "  \n" + kStamp + R"(  -Fehler: Main\(\)->getNextParmKey\(\) RC: -3114! ParmKey: K7\.\n)" +
      kStamp + "  x{3000}\n$";
  const std::string content = ReadFile(log_);
  EXPECT_TRUE(std::regex_match(content, std::regex(expected))) << content.substr(0, 300);
}

// Lines of work that may be undone are held: dropped with the work, or
// written in order with the times they were written at.
TEST_F(LogFileTest, HeldLinesAreDroppedOrWrittenInOrder) {
  Log_Write("before");
  Log_Hold();
  Log_Write("undone");
  EXPECT_EQ(ReadFile(log_).find("undone"), std::string::npos);
  Log_Release(false);
  Log_Hold();
  Log_Write("kept 1");
  Log_Printf("kept %d", 2);
  Log_Release(true);
  Log_Write("after");
  const std::string stamp(kStamp);
  EXPECT_TRUE(std::regex_match(ReadFile(log_),
                               std::regex("^" + stamp + "  before\n" + stamp + "  kept 1\n" +
                                          stamp + "  kept 2\n" + stamp + "  after\n$")))
      << ReadFile(log_);
}

// Trace lines are held with the log lines: a run done again leaves no trace
// of phases that never stood; the lines of a run that stands are written in
// order, each with the time it was written at.
TEST_F(LogFileTest, HeldTraceLinesGoWithTheLogLines) {
  const std::string trace = work_ + "/vellaufzeit.txt";
  Trace_Write("before: %02d:%02d:%02d\n");
  Log_Hold();
  Trace_Write("undone: %02d:%02d:%02d\n");
  Log_Write("undone");
  Log_Release(false);
  Log_Hold();
  Trace_Write("kept 1: %02d:%02d:%02d\n");
  Trace_Write("kept 2: %02d:%02d:%02d\n");
  EXPECT_EQ(ReadFile(trace).find("kept"), std::string::npos) << ReadFile(trace);
  Log_Release(true);
  Trace_Write("after: %02d:%02d:%02d\n");
  const std::string time = R"(\d{2}:\d{2}:\d{2}\n)";
  EXPECT_TRUE(std::regex_match(ReadFile(trace),
                               std::regex("^before: " + time + "kept 1: " + time + "kept 2: " +
                                          time + "after: " + time + "$")))
      << ReadFile(trace);
  EXPECT_FALSE(fs::exists(log_)) << ReadFile(log_);
}

TEST_F(LogFileTest, ExactlyFiveMillionBytesIsNotRotated) {
  WriteFile(log_, std::string(5000000, 'a'));
  Log_Write("next");
  EXPECT_FALSE(fs::exists(bak_));
  const std::string content = ReadFile(log_);
  ASSERT_EQ(content.size(), 5000000u + 19 + 2 + 4 + 1);
  EXPECT_TRUE(
      std::regex_match(content.substr(5000000), std::regex(std::string(kStamp) + "  next\n")));

  // Now larger than 5,000,000 bytes: the next line rotates.
  Log_Write("after");
  EXPECT_EQ(fs::file_size(bak_), content.size());
  EXPECT_TRUE(std::regex_match(ReadFile(log_), std::regex(std::string(kStamp) + "  after\n")));
}

TEST_F(LogFileTest, OneByteMoreRotatesAndReplacesTheOldBak) {
  WriteFile(bak_, "older backup\n");
  WriteFile(log_, std::string(5000001, 'b'));
  Log_Write("first of the new file");
  EXPECT_EQ(fs::file_size(bak_), 5000001u);
  EXPECT_EQ(ReadFile(bak_).substr(0, 3), "bbb");
  EXPECT_TRUE(std::regex_match(ReadFile(log_),
                               std::regex(std::string(kStamp) + "  first of the new file\n")));
}

TEST_F(LogFileTest, DeletedLogIsCreatedAnew) {
  Log_Write("one");
  fs::remove(log_);
  Log_Write("two");
  EXPECT_TRUE(std::regex_match(ReadFile(log_), std::regex(std::string(kStamp) + "  two\n")));
}

TEST_F(LogFileTest, UnopenableLogGoesToStandardErrorUntilItCanBeOpenedAgain) {
  fs::remove_all(dir_.File("ostravine_php"));  // the service does not create the directory
  ::testing::internal::CaptureStderr();
  Log_Write("first on stderr");
  Log_Write("second on stderr");
  Log_Printf("third %d", 3);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(fs::exists(dir_.File("ostravine_php")));
  // One line names the file and the reason, then the lines as the file would
  // hold them.
  const std::string expected =
      "^korrbuch: cannot open log file [^\n]*/ostravine_php/log/velquadra_PLAN01\\.log: No such "
      "file or directory; log lines go to standard error until it can be opened\n" +
      std::string(kStamp) + "  first on stderr\n" + kStamp + "  second on stderr\n" + kStamp +
      "  third 3\n$";
  EXPECT_TRUE(std::regex_match(err, std::regex(expected))) << err;

  // The folder is created later: lines go to the file again, and standard
  // error says so once.
  fs::create_directories(log_dir_);
  ::testing::internal::CaptureStderr();
  Log_Write("back in the file");
  Log_Write("and again");
  const std::string back = ::testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::regex_match(
      back, std::regex("^korrbuch: log file [^\n]*velquadra_PLAN01\\.log can be opened again; log "
                       "lines go there\n$")))
      << back;
  EXPECT_TRUE(std::regex_match(ReadFile(log_), std::regex(std::string(kStamp) +
                                                          "  back in the file\n" + kStamp +
                                                          "  and again\n")))
      << ReadFile(log_);

  // Unusable once more: said once more.
  fs::remove_all(dir_.File("ostravine_php"));
  ::testing::internal::CaptureStderr();
  Log_Write("lost again");
  const std::string again = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(again.find("cannot open log file"), std::string::npos) << again;
  EXPECT_NE(again.find("  lost again\n"), std::string::npos) << again;
}

TEST_F(LogFileTest, ProbeSaysSoBeforeTheFirstLineAndCreatesNothing) {
  std::string reason;
  EXPECT_TRUE(Log_Writable(&reason));
  EXPECT_EQ(fs::weakly_canonical(Log_Directory()), fs::weakly_canonical(log_dir_));
  ::testing::internal::CaptureStderr();
  Log_Probe();  // writable: silent
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(fs::exists(log_)) << "the probe creates no file";

  fs::remove_all(dir_.File("ostravine_php"));
  EXPECT_FALSE(Log_Writable(&reason));
  EXPECT_EQ(reason, "No such file or directory");
  ::testing::internal::CaptureStderr();
  Log_Probe();
  Log_Write("a line");
  const std::string err = ::testing::internal::GetCapturedStderr();
  const std::size_t said = err.find("cannot open log file");
  ASSERT_NE(said, std::string::npos) << err;
  EXPECT_EQ(err.find("cannot open log file", said + 1), std::string::npos) << "said once: " << err;
  EXPECT_NE(err.find("  a line\n"), std::string::npos) << err;
  EXPECT_FALSE(fs::exists(dir_.File("ostravine_php")));
}

TEST_F(LogFileTest, TraceLinesCarryHourMinuteSecond) {
  Trace_Write("Programmstart: %02d:%02d:%02d\n");
  Trace_Write("Start Korrekturverbuchung: %02d:%02d:%02d\n");
  const std::string content = ReadFile(work_ + "/vellaufzeit.txt");
  EXPECT_TRUE(std::regex_match(
      content,
      std::regex(
          R"(Programmstart: \d{2}:\d{2}:\d{2}\nStart Korrekturverbuchung: \d{2}:\d{2}:\d{2}\n)")))
      << content;

  Trace_Init(dir_.File("missing"));
  Trace_Write("Programmstart: %02d:%02d:%02d\n");  // skipped
  EXPECT_FALSE(fs::exists(dir_.File("missing")));
}

}  // namespace
}  // namespace korrbuch::util
