// Runs korrbuch-admin as built, in a directory of the test's own, with a
// given standard input and configuration key; keeps what it printed.
#ifndef KORRBUCH_TESTS_TOOLS_ADMIN_RUNNER_H_
#define KORRBUCH_TESTS_TOOLS_ADMIN_RUNNER_H_

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace korrbuch::testing {

inline constexpr const char* kAdminKey = "Tool123";

// A text as one word for the shell.
inline std::string ShellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Fills the planning schema with the demonstration's plan and batches
// (tools/demo_plan, as built); the test fails when that does not succeed.
inline void FillWithDemoPlan(const std::string& net8, const std::string& schema) {
  const std::string cmd = std::string(KORRBUCH_BINARY_DIR "/tools/demo_plan ") +
                          ShellQuoted(net8) + " " + ShellQuoted(schema) + " >/dev/null";
  const int rc = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << cmd;
}

class AdminRunner {
 public:
  // Runs korrbuch-admin with `args` (shell words), `input` on standard
  // input; returns the exit status.
  int Run(const std::string& args, const std::string& input = "",
          const std::string& key = kAdminKey) {
    WriteFile(dir_.File("stdin"), input);
    std::string cmd = "cd " + ShellQuoted(dir_.path()) +
                      " && ( unset KORRBUCH_CFG_KEY KORRBUCH_CFG_KEY_FILE; " +
                      (key.empty() ? std::string() : "export KORRBUCH_CFG_KEY=" + key + "; ") +
                      KORRBUCH_BINARY_DIR "/korrbuch-admin " + args +
                      " ) <stdin >stdout 2>stderr";
    int rc = std::system(cmd.c_str());
    out_ = ReadFile(dir_.File("stdout"));
    err_ = ReadFile(dir_.File("stderr"));
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }

  const TempDir& dir() const { return dir_; }
  const std::string& out() const { return out_; }
  const std::string& err() const { return err_; }

 private:
  TempDir dir_;
  std::string out_;
  std::string err_;
};

}  // namespace korrbuch::testing

#endif  // KORRBUCH_TESTS_TOOLS_ADMIN_RUNNER_H_
