// The service's start-up before the polling loop: the command line, the
// configuration key and file, and what the operator is told on standard
// error when something is wrong. Used by Main and by the preflight check.
#ifndef KORRBUCH_FRAME_STARTUP_H_
#define KORRBUCH_FRAME_STARTUP_H_

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/status.h"

namespace korrbuch::frame {

// The command line with its options taken off.
struct CommandLine {
  bool drain = false;  // --drain
  bool check = false;  // --check
  std::string metrics;  // --metrics ADDRESS:PORT; empty: no metrics served
  // As the job parameters number them: program name, CONFIG, ARG2 .. ARG11.
  // Always holds at least the program name and CONFIG.
  std::vector<const char*> args;
};

// Keeps the process out of core dumps, which could hold the configuration
// key and the password: no core file (RLIMIT_CORE 0) and not dumpable
// (PR_SET_DUMPABLE 0, which also keeps other processes of the same user
// from attaching to it or reading its memory; /proc/PID then belongs to
// root, its stat and status files stay readable). Called first thing by
// the service and by korrbuch-admin.
void KeepOutOfCoreDumps();

// ParseCommandLine's answer when start-up goes on.
inline constexpr int kGoOn = -1;

// Takes the options before CONFIG ("--" ends them): --drain, --check,
// --metrics ADDRESS:PORT (or --metrics=ADDRESS:PORT),
// --help or -h (usage on standard output, 0), --version (standard output,
// 0). An unknown option or a missing CONFIG prints the usage on standard
// error and gives 2. Returns kGoOn, or the exit status Main ends with at once.
int ParseCommandLine(int argc, char** argv, CommandLine* cl);

void PrintUsage(std::FILE* out);

// The schema as the configuration gives it: the value without its last
// character, when it has 1 to 21 characters; empty when the result is not
// a plain identifier, so that nothing unchecked reaches SQL or a path.
std::string SchemaFromValue(const std::string& value);

// The connection values as start-up keeps them.
struct ConnectValues {
  std::string net8;
  std::string schema;  // already through SchemaFromValue
  std::string login;
  std::string password;
  ~ConnectValues();    // wipes the password
};

// Reads the four values through Cfg_Read, each by its name alone.
void ReadConnectValues(const std::string& config_path, const std::string& key,
                       ConnectValues* values);

// Cfg_Problems, and besides a SCHEMA value that gives no usable schema.
// Sentences without any value.
std::vector<std::string> ConfigProblems(const std::string& config_path, const std::string& key);

// Loads the configuration key; when there is none, says why on `err`
// ("korrbuch: ..."), never showing a key.
bool LoadKeyOrSay(std::string* key, std::FILE* err);

// "korrbuch: configuration file PATH: <problem>", one line each.
void ReportConfigProblems(const std::string& config_path,
                          const std::vector<std::string>& problems, std::FILE* err);

// One line on `err` naming why the connect (or the schema switch after it)
// failed: the status and the layer's text for it, which holds no password.
void ReportConnectFailure(const db::Connection& db, db::Status status, std::FILE* err);

// The text of a failed connect or schema switch, as ReportConnectFailure
// and the preflight show it.
std::string ConnectFailureText(const db::Connection& db, db::Status status);

// A path as the operator is shown it: absolute (from the working
// directory), so that it says where was looked.
std::string ShownPath(std::string_view path);

// Where the configuration key came from: "KORRBUCH_CFG_KEY", or "the file
// /etc/korrbuch/key (KORRBUCH_CFG_KEY_FILE)".
std::string KeySource();

// A key that does not decrypt the configuration file (`undecrypted` names
// the records, Cfg_Undecrypted): said on `err`, naming the file and where
// the key came from, and in the log file of the schema when the SCHEMA
// record still gives one (never in a log file named with an empty schema).
// The service then stops with exit status 2, which is not retried.
void SayWrongKey(const std::string& config_path, const std::vector<std::string>& undecrypted,
                 const std::string& schema, std::FILE* err);

}  // namespace korrbuch::frame

#endif  // KORRBUCH_FRAME_STARTUP_H_
