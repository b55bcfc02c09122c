/*
 * Runs the service binary through a shell inside a temporary directory and reads back the files it
 * leaves there. Run blocks until its command line ends, while Start forks a child that Signal
 * later ends and reaps through pid_. Both redirect to the same stdout.txt and stderr.txt, so a
 * later run replaces what Stdout and Stderr return.
 */
#include "support/service_run.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "frame/config_file.h"

namespace korrbuch::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) { return ReadFile(p.string()); }

// Single-quoted for the shell.
std::string Quoted(const std::string& s) {
  std::string q = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds \' and reopens
  // it: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

}  // namespace

// root_ is declared before work_ and log_dir_, so its path exists when they are built from it.
ServiceRun::ServiceRun()
    : binary_(KORRBUCH_BINARY_DIR "/korrbuch"),
      work_(fs::path(root_.path()) / "work"),
      log_dir_(fs::path(root_.path()) / "ostravine_php" / "log") {
  fs::create_directories(work_);
  fs::create_directories(log_dir_);
}

ServiceRun::~ServiceRun() {
  if (pid_ > 0) Signal(SIGKILL);
}

void ServiceRun::Start(const std::string& args, const std::string& env) {
  // exec replaces the shell with the service, so pid_ is the service's own and Signal reaches it
  // directly.
  const std::string cmd = "cd " + Quoted(work_.string()) +
                          " && unset KORRBUCH_CFG_KEY_FILE && export " + ServiceKeyEnv() +
                          (env.empty() ? std::string() : " " + env) +
                          " && exec " + binary_ + " " + args +
                          " >stdout.txt 2>stderr.txt";
  pid_ = ::fork();
  if (pid_ == 0) {
    ::execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
}

int ServiceRun::Signal(int sig) {
  // Must come before kill, where -1 would address every process the user may signal and 0 the own
  // process group.
  if (pid_ <= 0) return -1;
  ::kill(pid_, sig);
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Once reaped, the number may be reused, so it is forgotten and a second call returns -1.
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ServiceRun::WriteConfig(const std::string& conninfo, const std::string& schema_value,
                             const std::string& cfg_key) {
  std::string net8;
  std::string login;
  std::string pass;
  std::istringstream words(conninfo);
  // "host=h user=u password=p dbname=d" gives NET8 "host=h dbname=d", LOGIN "u" and PASS "p".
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
    // A failed ASSERT returns from the function at once, leaving only the entries before it in the
    // file.
    ASSERT_LE(v[1].size(), frame::kCfgPlainMax) << v[0];
    out << ";korrbuch;\n" << n++ << ";" << v[0] << ";" << frame::Cfg_Encrypt(v[1], cfg_key) << "\n";
  }
}

int ServiceRun::Run(const std::string& args, const std::string& env) {
  // No core files from the runs that are meant to crash, and no word of
  // the shell about them.
  std::string cmd = "{ cd " + Quoted(work_.string()) +
                    " && ( ulimit -c 0; unset KORRBUCH_CFG_KEY KORRBUCH_CFG_KEY_FILE; " +
                    (env.empty() ? std::string() : "export " + env + "; ") +
                    runner_ + "timeout 60 " + binary_ + " " + args +
                    " ) >stdout.txt 2>stderr.txt; } 2>/dev/null";
  int rc = std::system(cmd.c_str());
  // The shell reports a signal death as an exit status, so SIGABRT (6) arrives here as 134.
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::string ServiceRun::Log(const std::string& schema) const {
  return ReadAll(log_dir_ / ("velquadra_" + schema + ".log"));
}

std::string ServiceRun::Trace() const { return ReadAll(work_ / "vellaufzeit.txt"); }

std::string ServiceRun::Stderr() const { return ReadAll(work_ / "stderr.txt"); }

std::string ServiceRun::Stdout() const { return ReadAll(work_ / "stdout.txt"); }

bool ServiceRun::UseTestHooks() {
#ifdef KORRBUCH_TEST_HOOKS_BUILT
  binary_ = KORRBUCH_BINARY_DIR "/korrbuch-test-hooks";
  return true;
#else
  return false;
#endif
}

// Removes the parent ostravine_php as well, not just log.
void ServiceRun::RemoveLogDir() { fs::remove_all(log_dir_.parent_path()); }

void ServiceRun::WriteRawConfig(const std::string& content) {
  std::ofstream(work_ / "korrbuch.cfg", std::ios::binary) << content;
}

std::set<std::string> ServiceRun::Files() const {
  std::set<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(root_.path())) {
    if (e.is_regular_file()) files.insert(fs::relative(e.path(), root_.path()).string());
  }
  return files;
}

bool WaitFor(const std::function<bool()>& done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(static_cast<long>(seconds * 1000));
  // The condition is tested before the deadline, so it is checked at least once even with zero
  // seconds.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  // Advancing by one counts overlaps: "aa" occurs twice in "aaa".
  for (std::size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
  return n;
}

}  // namespace korrbuch::testing
