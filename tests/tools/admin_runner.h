// Runs korrbuch-admin as built, in a directory of the test's own, with a
// given standard input and configuration key; keeps what it printed.
#ifndef KORRBUCH_TESTS_TOOLS_ADMIN_RUNNER_H_
#define KORRBUCH_TESTS_TOOLS_ADMIN_RUNNER_H_

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/temp_dir.h"

namespace korrbuch::testing {

inline constexpr const char* kAdminKey = "Tool123";

// A text as one word for the shell.
inline std::string ShellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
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
