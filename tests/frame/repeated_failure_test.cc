#include "frame/repeated_failure.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/types.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "db/connection.h"
#include "db/schema_admin.h"
#include "support/log_dirs.h"
#include "support/notify_listener.h"
#include "support/plan_fixture.h"
#include "support/prometheus_text.h"
#include "support/service_run.h"
#include "support/temp_dir.h"
#include "util/log_file.h"

namespace korrbuch::frame {
namespace {

using korrbuch::testing::Occurrences;
using korrbuch::testing::ReadFile;
using korrbuch::testing::TempDir;
using korrbuch::testing::WaitFor;

class RepeatedFailuresTest : public ::testing::Test {
 protected:
  void SetUp() override {
    korrbuch::testing::OpenLogs(dir_, "RF");
  }
  void TearDown() override { util::Log_Init("RF"); }

  // The log's lines without their time stamps.
  std::vector<std::string> Lines() {
    std::vector<std::string> lines;
    const std::string text = ReadFile(util::Log_FileName());
    std::size_t from = 0;
    while (from < text.size()) {
      const std::size_t end = text.find('\n', from);
      lines.push_back(text.substr(from + 21, end - from - 21));
      from = end + 1;
    }
    return lines;
  }

  // One pass that writes `lines` and ends with `end`; returns the pause.
  long Pass(RepeatedFailures& r, const std::vector<std::string>& lines, PassEnd end) {
    r.BeginPass();
    for (const std::string& line : lines) util::Log_Write(line);
    return r.EndPass(end);
  }

  TempDir dir_;
};

const std::vector<std::string> kCommitFailed = {
    "-Fehler: Besetzung_Anlegen()->Bsm_PKeyRead() RC: 1403! ESO: E1 ESA: A9 DAT: 20170102 "
    "VON: 480.",
    "-Fehler: Main()->Commit() RC: -30013! ParmKey: K1."};

// A failure repeated at every pass: its lines once, then a count line at
// the 8th, 16th, ... repeat, pauses doubling from 200 ms to 30 s, and one
// line when the pass works again.
TEST_F(RepeatedFailuresTest, ARepeatedFailureIsLoggedOnceThenCountedAndBacksOff) {
  RepeatedFailures r;
  std::vector<long> pauses;
  for (int i = 0; i < 20; ++i) pauses.push_back(Pass(r, kCommitFailed, PassEnd::kFailed));
  EXPECT_EQ(r.repeats(), 19);
  EXPECT_EQ(pauses, (std::vector<long>{200, 400, 800, 1600, 3200, 6400, 12800, 25600, 30000,
                                       30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000,
                                       30000, 30000, 30000}));
  EXPECT_EQ(
      Pass(r, {"-Fehler: Einsatzplan_KorrekturZeitraum() a line of the run"}, PassEnd::kDone), 0);
  EXPECT_EQ(r.repeats(), 0);
  std::vector<std::string> lines = Lines();
  ASSERT_EQ(lines.size(), 6u) << ReadFile(util::Log_FileName());
  EXPECT_EQ(lines[0], kCommitFailed[0]);
  EXPECT_EQ(lines[1], kCommitFailed[1]);
  for (const auto& [line, count] : {std::pair{2, "8"}, std::pair{3, "16"}}) {
    EXPECT_EQ(lines[line].rfind(std::string("-Fehler: Main() Fehler wiederholt sich (") + count +
                                    " mal seit ",
                                0),
              0u)
        << lines[line];
    EXPECT_NE(lines[line].find("): Main()->Commit() RC: -30013! ParmKey: K1."),
              std::string::npos)
        << lines[line];
  }
  EXPECT_EQ(lines[4], "-Fehler: Einsatzplan_KorrekturZeitraum() a line of the run");
  EXPECT_EQ(lines[5],
            "-Info: Main() Fehler behoben nach 19 Wiederholungen: Main()->Commit() RC: -30013! "
            "ParmKey: K1.");
}

// Only the same lines are a repeat; a lost connection leaves the lines and
// the count to the outage; a failure without lines is no repeat.
TEST_F(RepeatedFailuresTest, OnlyTheSameLinesAreARepeat) {
  RepeatedFailures r;
  EXPECT_EQ(Pass(r, kCommitFailed, PassEnd::kFailed), 200);
  EXPECT_EQ(Pass(r, kCommitFailed, PassEnd::kFailed), 400);
  EXPECT_EQ(Pass(r, {"-Fehler: Main()->getNextParmKey() RC: -3114! ParmKey: ."}, PassEnd::kLost),
            0);
  EXPECT_EQ(r.repeats(), 1);
  EXPECT_EQ(Pass(r, {"-Fehler: Main()->Commit() RC: -30013! ParmKey: K2."}, PassEnd::kFailed),
            200);
  EXPECT_EQ(r.repeats(), 0);
  EXPECT_EQ(Pass(r, {}, PassEnd::kFailed), 200);
  EXPECT_EQ(Pass(r, {}, PassEnd::kFailed), 200);
  EXPECT_EQ(Pass(r, {}, PassEnd::kDone), 0);
  EXPECT_EQ(Lines(), (std::vector<std::string>{
                         kCommitFailed[0], kCommitFailed[1],
                         "-Fehler: Main()->getNextParmKey() RC: -3114! ParmKey: .",
                         "-Fehler: Main()->Commit() RC: -30013! ParmKey: K2."}));
}

// Lines held for a batch's unit and released inside the pass are collected
// with the pass's own.
TEST_F(RepeatedFailuresTest, LinesReleasedFromAHoldBelongToThePass) {
  RepeatedFailures r;
  for (int i = 0; i < 3; ++i) {
    r.BeginPass();
    util::Log_Hold();
    util::Log_Write("-Fehler: held line");
    util::Log_Release(true);
    util::Log_Write("-Fehler: Main()->Commit() RC: -30013! ParmKey: K1.");
    r.EndPass(PassEnd::kFailed);
  }
  const std::vector<std::string> once = {"-Fehler: held line",
                                         "-Fehler: Main()->Commit() RC: -30013! ParmKey: K1."};
  EXPECT_EQ(Lines(), once);
}

// A small file system of its own for a SQLite database, mounted for one
// test (root only) and unmounted with everything on it.
class SmallDisk {
 public:
  explicit SmallDisk(const char* size) {
    if (::mount("korrbuch-test", dir_.path().c_str(), "tmpfs", 0,
                (std::string("size=") + size).c_str()) == 0) {
      mounted_ = true;
    } else {
      why_ = std::strerror(errno);
    }
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }
  const std::string& path() const { return dir_.path(); }

  // Fills the file system up to the last byte with a file of its own.
  void Fill() {
    std::FILE* f = std::fopen((path() + "/filler").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::setvbuf(f, nullptr, _IONBF, 0);
    const std::vector<char> block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
    }
    while (std::fwrite(block.data(), 1, 1, f) == 1) {
    }
    std::fclose(f);
  }
  void Free() { std::filesystem::remove(path() + "/filler"); }

 private:
  korrbuch::testing::TempDir dir_;
  bool mounted_ = false;
  std::string why_;
};

// How long the disk stays full. The back-off doubles up to 30 s; 30 s shows
// its doubling pauses and keeps the test short.
constexpr auto kFullFor = std::chrono::seconds(30);

// The disk under a SQLite database full while batches wait: the commits the
// service tries are refused again and again (-30013); the log holds a few
// lines about it, the tries back off, and once space is back every batch is
// booked exactly once.
TEST(DiskFullTest, BatchesWaitOutAFullDiskWithAFewLogLinesAndAreBookedOnce) {
  SmallDisk disk("4m");
  if (!disk.mounted()) {
    GTEST_SKIP() << "mounting a tmpfs for the full disk is not permitted here (" << disk.why()
                 << "); the test needs root";
  }
  const std::string net8 = disk.path() + "/db";
  std::filesystem::create_directories(net8);
  std::string error;
  ASSERT_TRUE(db::CreateSchema(net8, "", "", "VOLL", true, &error).ok()) << error;
  auto conn = std::make_unique<db::Connection>();
  ASSERT_TRUE(conn->Connect("", "", net8, "VOLL").ok()) << conn->last_error();
  {
    korrbuch::testing::PlanBuilder plan(*conn);
    plan.StaffingDay()
        .Summary("PL1", "E1", "A1", "20170102", 480, 960, 2, 1, 3)
        .Summary("PL1", "E1", "A2", "20170102", 480, 960, 2, 1, 3);
    ASSERT_EQ(plan.status().code(), 0) << conn->last_error();
  }

  korrbuch::testing::ServiceRun run;
  run.WriteConfig(net8, "VOLLX");
  run.Start("--metrics 127.0.0.1:0 korrbuch.cfg planner");
  const std::regex served("metrics at (http://127\\.0\\.0\\.1:[0-9]+/metrics)");
  std::smatch url;
  std::string err;
  ASSERT_TRUE(WaitFor(
      [&] {
        err = run.Stderr();
        return std::regex_search(err, url, served);
      }, 30))
      << err;
  const std::string metrics_url = url[1].str();
  ASSERT_TRUE(WaitFor([&] { return run.Trace().find("Start Korrekturverbuchung") !=
                                     std::string::npos; }, 30));

  // The service stands still while the batches are entered and the disk is
  // filled, so that it meets the full disk with every batch waiting.
  const std::vector<std::string> keys = {"V1", "V2", "V3"};
  ASSERT_GT(run.pid(), 0);
  ASSERT_EQ(::kill(run.pid(), SIGSTOP), 0);
  {
    korrbuch::testing::PlanBuilder plan(*conn);
    int person = 1;
    for (const std::string& key : keys) {
      plan.Correction(korrbuch::testing::CorrectionRow(key, 1, 2, "PL1",
                                                       "P" + std::to_string(person++),
                                                       "20170102", "E1", "A2", 480))
          .ControlRecord(key, "20170102080000");
    }
    ASSERT_EQ(plan.status().code(), 0) << conn->last_error();
  }
  disk.Fill();
  const auto full_since = std::chrono::steady_clock::now();
  ASSERT_GT(run.pid(), 0);
  ASSERT_EQ(::kill(run.pid(), SIGCONT), 0);
  std::this_thread::sleep_for(kFullFor);
  const auto during = korrbuch::testing::ParsePrometheusText(metrics_url);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - full_since).count();
  disk.Free();

  auto open_batches = [&] {
    std::int32_t n = -1;
    conn->QueryOne("select count(*)  from Rzb735Bdk where BdkLfd=999 and BdkSta=0", {},
                   {db::Out::Int(n)})
        .Ignore();
    return n;
  };
  // Space is back: within the longest pause every batch is booked.
  EXPECT_TRUE(WaitFor([&] { return open_batches() == 0; }, 45))
      << run.Log("VOLL");
  EXPECT_EQ(run.Signal(SIGTERM), 0) << run.Stderr();

  const std::string log = run.Log("VOLL");
  // The failure itself, perhaps its count once, and the line that it is over.
  EXPECT_GE(Occurrences(log, "-30013"), 1) << log;
  EXPECT_LE(Occurrences(log, "\n"), 4) << log;
  EXPECT_EQ(Occurrences(log, "-Info: Main() Fehler behoben nach "), 1) << log;
  // The passes backed off: far fewer than one every 200 ms.
  ASSERT_TRUE(during.ok) << during.error;
  const double repeats = during.Value("korrbuch_repeated_failures_total{}");
  EXPECT_GE(repeats, 3);
  EXPECT_LE(repeats, 2 + std::log2(5 * seconds + 1)) << seconds << " s";

  // Every batch booked exactly once: its control record closed, its person
  // in A2 once, its run count ended.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    SCOPED_TRACE(keys[i]);
    std::int32_t closed = 0;
    std::int32_t rows = 0;
    ASSERT_TRUE(conn->QueryOne("select count(*)  from Rzb735Bdk where BdkKey=:b0 and BdkLfd=999 "
                               "and BdkSta=1",
                               {keys[i]}, {db::Out::Int(closed)})
                    .ok());
    ASSERT_TRUE(conn->QueryOne("select count(*)  from Rzb730Bdp where BdpPnr=:b0 and BdpEsa='A2'",
                               {"P" + std::to_string(i + 1)}, {db::Out::Int(rows)})
                    .ok());
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(rows, 1);
  }
  conn.reset();
}

}  // namespace
}  // namespace korrbuch::frame
