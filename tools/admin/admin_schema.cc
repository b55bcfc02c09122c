// korrbuch-admin init and upgrade: creating and upgrading a schema.
#include "admin/admin.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>
#include "db/batch_attempts.h"
#include "db/connection.h"
#include "db/corrections.h"
#include "db/control_queue.h"
#include "db/explanations.h"
#include "db/schema_admin.h"
#include "db/schema_status.h"
#include "db/status_codes.h"
#include "db/unit/unit_of_work.h"
#include "frame/batch_why.h"
#include "frame/config_file.h"
#include "frame/preflight.h"
#include "frame/preview_report.h"
#include "frame/preview_run.h"
#include "frame/startup.h"
#include "util/identifier.h"
#include "util/log_file.h"
#include "util/net8_text.h"

namespace korrbuch::admin {

// Creates a planning schema or upgrades an existing one through the database layer and prints the
// outcome for the operator. Both commands work on a copy of their arguments: TakeConfig looks for
// a configuration file first, the command's own options are removed next, and TakeNet8Schema comes
// last, so anything still left over is a usage error. The upgrade then opens a connection of its
// own and checks the rights of the service's role, which can turn a finished upgrade into a failed
// exit code.
int Init(const std::vector<std::string>& args_in) {
  std::vector<std::string> args = args_in;
  Target target;
  if (const int rc = TakeConfig(&args, &target); rc != kGoOn) return rc;
  std::vector<std::string> plain = args;
  // The flag is inverted: given, it makes optional_columns false, which goes to CreateSchema and
  // adds "(older table shapes)" to the success message. It has to be removed before the check for
  // leftover arguments below.
  const bool optional_columns = !TakeFlag(&plain, "--without-optional-columns");
  if (!TakeNet8Schema(&plain, &target) || !plain.empty()) return Usage();
  std::string error;
  korrbuch::db::Status s =
      korrbuch::db::CreateSchema(target.values.net8, target.values.login, target.values.password,
                                 target.values.schema, optional_columns, &error);
  if (!s.ok()) {
    std::fprintf(stderr, "korrbuch-admin: init failed (status %ld): %s\n",
                 static_cast<long>(s.code()), error.c_str());
    // The hint depends on the wording of the error text, not on the status code. If CreateSchema
    // words it differently, only the hint is lost; the exit code stays kFailed.
    if (error.find("already exists") != std::string::npos) {
      // The suggested command names the target the way the caller did: by --config, or by NET8 and
      // schema, with the NET8 text masked because it goes to standard error.
      const std::string upgrade =
          target.config.empty()
              ? MaskNet8(target.values.net8) + " " + target.values.schema
              : "--config " + target.config;
      std::fprintf(stderr,
                   "korrbuch-admin: planning schema %s is there already; init never replaces a "
                   "table. To add what a schema from an older release lacks, run "
                   "korrbuch-admin upgrade %s\n",
                   target.values.schema.c_str(), upgrade.c_str());
    }
    return kFailed;
  }
  std::printf("created planning schema %s%s\n", target.values.schema.c_str(),
              optional_columns ? "" : " (older table shapes)");
  return kOk;
}

// upgrade NET8 SCHEMA [--role NAME], or upgrade --config FILE [--role NAME]:
// after the upgrade the rights of the service's role are checked, the role
// named by --role or else the LOGIN of FILE.
int Upgrade(const std::vector<std::string>& args_in) {
  std::vector<std::string> args = args_in;
  Target target;
  if (const int rc = TakeConfig(&args, &target); rc != kGoOn) return rc;
  std::string role;
  // Removes the option together with its value: {"--role", "R", "N", "S"} becomes {"N", "S"}. The
  // erase shifts the later arguments down, so the loop stops there and takes only the first
  // --role.
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--role") continue;
    if (i + 1 >= args.size()) return Usage();
    role = args[i + 1];
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i + 2));
    break;
  }
  if (!TakeNet8Schema(&args, &target) || !args.empty()) return Usage();
  // An explicit --role wins over the LOGIN of the file. Without either, the role stays empty and
  // the rights check is skipped.
  if (role.empty() && !target.config.empty()) role = target.values.login;
  std::string error;
  std::vector<std::string> added;
  korrbuch::db::Status s =
      korrbuch::db::UpgradeSchema(target.values.net8, target.values.login, target.values.password,
                                  target.values.schema, &added, &error);
  if (!s.ok()) {
    std::fprintf(stderr, "korrbuch-admin: upgrade failed (status %ld): %s\n",
                 static_cast<long>(s.code()), error.c_str());
    return kFailed;
  }
  if (added.empty()) {
    std::printf("planning schema %s is up to date\n", target.values.schema.c_str());
  } else {
    for (const std::string& name : added) std::printf("added %s\n", name.c_str());
  }
  // The service's rights, new tables included.
  if (role.empty()) {
    std::fprintf(stderr,
                 "korrbuch-admin: the service's rights were not checked: name its role with "
                 "--role NAME or --config FILE (korrbuch --check CONFIG, run as the service, "
                 "checks them too)\n");
    // The upgrade itself succeeded, so a skipped rights check is only a note on standard error and
    // does not change the exit code.
    return kOk;
  }
  korrbuch::db::Connection conn;
  // The session logs in as the target's login; the role to be examined is passed to CheckRights
  // separately, so the two may differ.
  s = korrbuch::db::dbConnect(conn, target.values.login, target.values.password,
                              target.values.net8, target.values.schema);
  korrbuch::db::RightsReport report;
  // A failed connect skips the check and leaves its status in s, so both failures end in the one
  // message below.
  if (s.ok()) s = conn.CheckRights(role, &report);
  if (!s.ok()) {
    std::fprintf(stderr, "korrbuch-admin: the rights of %s could not be checked (status %ld): %s\n",
                 role.c_str(), static_cast<long>(s.code()), conn.last_error().c_str());
    return kFailed;
  }
  if (report.lacked.empty()) {
    std::printf("%s %s holds every right the service needs\n", report.kind.c_str(),
                report.who.c_str());
    return kOk;
  }
  std::printf("%s\n", frame::RightsLackedText(report, "  ").c_str());
  std::printf("the service would fail on these (\"permission denied\", RC: -1031): mend them "
              "before it is restarted\n");
  // The schema is already upgraded at this point; kFailed tells a calling script that rights are
  // still lacking.
  return kFailed;
}

}  // namespace korrbuch::admin
