// korrbuch-admin: the operator's tool. Reads the command and runs it; the
// commands are in admin/ (admin.h lists them).
#include <cstdio>
#include <string>
#include <vector>

#include "admin/admin.h"

using namespace korrbuch::admin;  // the commands


// The chosen command's return value becomes the process exit status. Names must match exactly, so
// an abbreviation such as "stat" ends in the unknown-command message.
int main(int argc, char** argv) {
  // Runs before the arguments are read, so it precedes every command.
  frame::KeepOutOfCoreDumps();
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    PrintUsage(stdout);
    return kOk;
  }
  // argc is at least 2 here, so the range is valid; a bare "status" yields an empty vector.
  std::vector<std::string> args(argv + 2, argv + argc);
  if (command == "init") return Init(args);
  if (command == "upgrade") return Upgrade(args);
  if (command == "status") return ShowStatus(args);
  if (command == "preview") return Preview(args);
  if (command == "explain") return Explain(args);
  if (command == "reopen") return Reopen(args);
  if (command == "encrypt") return Encrypt();
  if (command == "write-config") return WriteConfig(args);
  if (command == "check-config") return CheckConfig(args);
  if (command == "rekey") return Rekey(args);
  // rfind with position 0 can match only at the start: "-x" is an option, "re-key" a command.
  std::fprintf(stderr, "korrbuch-admin: unknown %s %s\n",
               command.rfind('-', 0) == 0 ? "option" : "command", command.c_str());
  return Usage();
}
