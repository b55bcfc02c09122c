// The log and the trace of a test, in the folders the service expects.
#ifndef KORRBUCH_TESTS_SUPPORT_LOG_DIRS_H_
#define KORRBUCH_TESTS_SUPPORT_LOG_DIRS_H_

#include <string_view>

#include "support/temp_dir.h"

namespace korrbuch::testing {

// Opens the log of schema `schema` (velquadra_<schema>.log) and the trace as the service does when it runs
// in `dir`/work: the log in `dir`/ostravine_php/log, the trace in `dir`/work
// (both folders are made).
void OpenLogs(const TempDir& dir, std::string_view schema = "PLAN1");

// Closes both again (until the next OpenLogs, log lines go nowhere and
// trace lines to the working directory).
void CloseLogs();

}  // namespace korrbuch::testing

#endif  // KORRBUCH_TESTS_SUPPORT_LOG_DIRS_H_
