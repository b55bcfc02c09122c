// ServiceRun: runs the built service binary as an operator would, in a
// working directory of its own with the log directory beside it
// (../ostravine_php/log), with an encrypted configuration file.
#ifndef KORRBUCH_TESTS_SUPPORT_SERVICE_RUN_H_
#define KORRBUCH_TESTS_SUPPORT_SERVICE_RUN_H_

#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "support/temp_dir.h"

namespace korrbuch::testing {

// The configuration key the runs use unless told otherwise.
inline constexpr const char* kServiceCfgKey = "Abc1234";

// The environment setting that hands the service the key above.
inline std::string ServiceKeyEnv() { return std::string("KORRBUCH_CFG_KEY=") + kServiceCfgKey; }

// Why a test that needs korrbuch-test-hooks cannot run (UseTestHooks).
inline constexpr const char* kTestHooksMissing =
    "this test runs korrbuch-test-hooks, the service with the test hooks, which this build "
    "does not have: configure with -DKORRBUCH_TEST_HOOKS=ON";

class ServiceRun {
 public:
  ServiceRun();
  ~ServiceRun();  // a service still running from Start is killed
  ServiceRun(const ServiceRun&) = delete;
  ServiceRun& operator=(const ServiceRun&) = delete;

  // Writes the configuration file korrbuch.cfg. A libpq keyword string's
  // user and password become LOGIN and PASS, as an operator would write
  // them.
  void WriteConfig(const std::string& conninfo, const std::string& schema_value,
                   const std::string& cfg_key = kServiceCfgKey);

  // Runs the service in the working directory with `args` (which may go on
  // with further shell commands, e.g. to signal it) and the environment
  // settings `env` ("NAME=value NAME=value"; the configuration key settings
  // are cleared first). Returns the exit status of the last command; a
  // process ended by a signal gives 128 plus the signal's number.
  int Run(const std::string& args, const std::string& env = ServiceKeyEnv());

  // Starts the service in the background with `args`, the configuration
  // key and the further environment settings `env` ("NAME=value ...");
  // Signal sends it `sig`, waits for it and returns its exit status (-1
  // when it did not exit normally, or none was started).
  void Start(const std::string& args, const std::string& env = "");
  int Signal(int sig);
  // The process Start started (-1: none running).
  int pid() const { return pid_; }

  std::string Log(const std::string& schema) const;
  std::string Trace() const;
  std::string Stderr() const;
  std::string Stdout() const;
  // Removes the log folder (the operator has not created it yet).
  void RemoveLogDir();
  // Writes korrbuch.cfg with exactly `content`.
  void WriteRawConfig(const std::string& content);
  // Every file below the root, relative to it.
  std::set<std::string> Files() const;
  const std::filesystem::path& work() const { return work_; }
  const std::string& root() const { return root_.path(); }
  // A command put before the service's (e.g. one that changes the user).
  void set_runner(const std::string& runner) { runner_ = runner.empty() ? "" : runner + " "; }
  // Runs korrbuch-test-hooks instead of korrbuch from now on: the service
  // with the test hooks (src/frame/test_hooks_main.cc), which obeys
  // KORRBUCH_TEST_ABORT_AFTER and the like. False (and nothing changes)
  // when this build has no such program; kTestHooksMissing says why.
  [[nodiscard]] bool UseTestHooks();

 private:
  std::string runner_;
  std::string binary_;  // the service's program
  int pid_ = -1;
  TempDir root_;
  std::filesystem::path work_;
  std::filesystem::path log_dir_;
};

// True once `done` holds, looking every 50 ms; false when it still does not
// after `seconds` (a bound for a service that went wrong, not a timing).
bool WaitFor(const std::function<bool()>& done, double seconds = 60);

// How often `part` occurs in `text`.
int Occurrences(const std::string& text, const std::string& part);

}  // namespace korrbuch::testing

#endif  // KORRBUCH_TESTS_SUPPORT_SERVICE_RUN_H_
