// korrbuch --check CONFIG: the preflight check. Reads the key and the
// configuration, connects, switches to the schema, names the server reached
// (host and port), whether it takes writes and whether the server session
// stays the service's own (a pooler may hand it out per transaction), looks
// up every table, index and primary key the service uses and the table
// shape, warns about code in the schema that korrbuch did not create, the log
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
  // A warning does not fail the preflight.
  enum class Result { kOk, kFailed, kNotChecked, kWarning };
  Result result = Result::kOk;
  std::string text;  // "ok ...", "FAILED: ...", "not checked (...)", "WARNING: ..."
};

// Runs every check for the configuration file `config_path` and prints
// "<check>  <result>" lines to `out`, then a result line. Returns 0 when
// every check passed (the service would start as intended), 1 otherwise.
int RunPreflight(const std::string& config_path, std::FILE* out);

// What a user lacks of the rights the service needs, as the preflight and
// korrbuch-admin upgrade say it: "role korrbuch lacks INSERT on table
// plan1.Kbr900Ver; mend with:", then each mending statement or command on a
// line of its own after `indent`.
std::string RightsLackedText(const db::RightsReport& report, const std::string& indent);

// The check that no other service holds the schema. The instance lock does
// not exist yet; the issue that adds it fills this in. Reports "not checked"
// until then, which does not fail the preflight.
CheckLine CheckInstanceLock(db::Connection& db, std::string_view schema);

}  // namespace korrbuch::frame

#endif  // KORRBUCH_FRAME_PREFLIGHT_H_
