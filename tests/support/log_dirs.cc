/*
 * Points the log and the trace at folders made beforehand under a test's temporary directory, and
 * resets both by initialising them again without a folder.
 */
#include "support/log_dirs.h"

#include <filesystem>
#include <system_error>

#include "util/log_file.h"

namespace korrbuch::testing {

void OpenLogs(const TempDir& dir, std::string_view schema) {
  std::error_code ec;
  std::filesystem::create_directories(dir.File("ostravine_php/log"), ec);
  std::filesystem::create_directories(dir.File("work"), ec);
  util::Log_Init(schema, dir.File("work"));
  util::Trace_Init(dir.File("work"));
}

void CloseLogs() {
  util::Log_Init("");
  util::Trace_Init();
}

}  // namespace korrbuch::testing
