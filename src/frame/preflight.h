// korrbuch --check CONFIG: the preflight check. Reads the key and the
// configuration, connects, switches to the schema, names the server reached
// (host and port), whether it takes writes and whether the server session
// stays the service's own (a pooler may hand it out per transaction), looks
// up every table,
// index and primary key the service uses and the table shape, the log
// folder and the instance lock, and prints one line per check on standard
// output. Changes nothing (no trace line, no log line, no statement that
// writes) and takes no batch.
#ifndef KORRBUCH_FRAME_PREFLIGHT_H_
#define KORRBUCH_FRAME_PREFLIGHT_H_

#include <cstdio>
#include <string>
#include <string_view>

#include "db/connection.h"

namespace korrbuch::frame {

// The result of one check.
struct CheckLine {
  enum class Result { kOk, kFailed, kNotChecked };
  Result result = Result::kOk;
  std::string text;  // "ok ...", "FAILED: ...", "not checked (...)"
};

// Runs every check for the configuration file `config_path` and prints
// "<check>  <result>" lines to `out`, then a result line. Returns 0 when
// every check passed (the service would start as intended), 1 otherwise.
int RunPreflight(const std::string& config_path, std::FILE* out);

// The check that no other service holds the schema. The instance lock does
// not exist yet; the issue that adds it fills this in. Reports "not checked"
// until then, which does not fail the preflight.
CheckLine CheckInstanceLock(db::Connection& db, std::string_view schema);

}  // namespace korrbuch::frame

#endif  // KORRBUCH_FRAME_PREFLIGHT_H_
