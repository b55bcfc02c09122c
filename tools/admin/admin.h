// korrbuch-admin's commands and what they share: the target of a command
// (NET8 and SCHEMA, or --config FILE), the usage text, the key, and the
// texts the commands show. Each command returns the exit status.
#ifndef KORRBUCH_TOOLS_ADMIN_ADMIN_H_
#define KORRBUCH_TOOLS_ADMIN_ADMIN_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "frame/batch_why.h"
#include "frame/config_file.h"
#include "frame/startup.h"

namespace korrbuch::admin {

namespace frame = korrbuch::frame;

inline constexpr int kOk = 0;

inline constexpr int kFailed = 1;

inline constexpr int kUsage = 2;

inline constexpr std::size_t kMaxSchema = 20;

// Where a command connects: NET8 and SCHEMA from the command line, or the
// four values of the service's configuration file (--config FILE), read
// with the key as the service reads them.
struct Target {
  std::string config;  // the file; empty: NET8 and SCHEMA given
  frame::ConnectValues values;
};

inline constexpr int kGoOn = -1;

// Shared by the commands (admin_common.cc).
void PrintUsage(std::FILE* out);

// A usage error: the usage on standard error, status 2.
int Usage();

// A net service name as it may be shown: every password in it masked.
std::string MaskNet8(const std::string& net8);

bool ReadLine(std::string* line);

bool LoadKey(std::string* key);

// Takes "--config FILE" (or "--config=FILE") out of `args` and reads the
// file. kGoOn, or the exit status: 2 for a usage error, no usable key, or a
// file that gives no connection values (what is wrong is said, never a value).
int TakeConfig(std::vector<std::string>* args, Target* t);

// Without --config, the first two of `plain` are NET8 and SCHEMA (taken
// out). False when they are missing.
bool TakeNet8Schema(std::vector<std::string>* plain, Target* t);

// Takes every `flag` (a switch without a value) out of `args`; true when
// there was one.
bool TakeFlag(std::vector<std::string>* args, std::string_view flag);

// Connects as the command's target says; false (said on standard error)
// when the connect or the schema switch failed.
bool ConnectTo(const Target& t, korrbuch::db::Connection& conn);

// "yyyymmddHH24MISS" as "yyyy-mm-dd HH:MI:SS".
std::string ShownTime(std::string_view t);

// A JSON string (the values shown are plain texts; quotes, backslashes and
// control characters are escaped all the same).
std::string JsonString(std::string_view v);

// The reason in one line: "correction 2, error 1401: <sentence>".
std::string ShownReason(const frame::BatchReason& r);

std::string ReasonJson(const frame::BatchReason& r);

// Why a value cannot go into the configuration file (never the value
// itself): too long for a record, with its length and the way out, or
// holding a zero byte. Nothing is ever cut.
void SayValueRefused(const std::string& name, const std::string& value);

// The commands (admin_schema.cc, admin_status.cc, admin_batches.cc,
// admin_config.cc); `args` are the words after the command's name.
int Init(const std::vector<std::string>& args_in);
// upgrade NET8 SCHEMA [--role NAME], or upgrade --config FILE [--role NAME]:
// after the upgrade the rights of the service's role are checked, the role
// named by --role or else the LOGIN of FILE.
int Upgrade(const std::vector<std::string>& args_in);
int ShowStatus(const std::vector<std::string>& args_in);
// The preview of one batch: runs it in a unit of work that is rolled back
// and prints the report. Exit 0 when the preview ran, whatever it found; 1
// for a key without control record and a batch closed already, whose
// corrections no longer say what a booking would do.
int Preview(const std::vector<std::string>& args_in);
// The explanations of a batch's booking (Kbr901Erl, ErlArt B) as
// sentences or JSON. Exit 1, with one line saying why, when there are none.
int Explain(const std::vector<std::string>& args_in);
// Opens a batch closed as failed or put back again, so that the service
// books it anew: in one transaction the control record goes from closed
// (1) to open (0), the corrections lose the error numbers and indicators
// of the last run (so 1990 no longer marks the batch failed), the
// corrections of a batch put back get their kinds again (as the batch's
// explanation recorded them, or as --kind gives them), and the batch's
// run count is removed. One line in the service's log names who did it.
int Reopen(const std::vector<std::string>& args_in);
int Encrypt();
int WriteConfig(const std::vector<std::string>& args);
int CheckConfig(const std::vector<std::string>& args);
// rekey --new-key-file KEYFILE FILE...: each file re-encrypted from the
// current key to the new one, checked by a round trip before it replaces
// the old file (owner, group and mode kept). A file the current key does
// not decrypt is left as it is.
int Rekey(const std::vector<std::string>& args);

}  // namespace korrbuch::admin

#endif  // KORRBUCH_TOOLS_ADMIN_ADMIN_H_
