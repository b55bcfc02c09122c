// What korrbuch-admin's commands share (admin.h).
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

void PrintUsage(std::FILE* out) {
  std::fputs(
      "usage: korrbuch-admin COMMAND ...\n"
      "  init NET8 SCHEMA [--without-optional-columns]\n"
      "      create the shared schema (when missing) and the planning schema SCHEMA\n"
      "  upgrade NET8 SCHEMA [--role NAME]\n"
      "      add to an existing planning schema the tables and indexes it lacks, then check\n"
      "      that the service's role (--role, or the LOGIN of FILE) holds every right the\n"
      "      service needs and print the GRANTs it still needs (status 1 then)\n"
      "  status NET8 SCHEMA [--json]\n"
      "      show the queue, recent closes, the last batches closed as failed or put back\n"
      "      with their first reason, error rows and backup rows\n"
      "  explain NET8 SCHEMA KEY [--json]\n"
      "      print the explanations of batch KEY's booking: why it was booked or put back\n"
      "  preview NET8 SCHEMA KEY [--json] [--user NAME]\n"
      "      run batch KEY as the service would book it, roll it back, report what it would do\n"
      "  reopen NET8 SCHEMA KEY [--kind LFD=KIND ...] [--workdir DIR]\n"
      "      open batch KEY, closed as failed or put back, again; logged in the service's log\n"
      "Each command that takes NET8 SCHEMA takes --config FILE instead: the service's\n"
      "configuration file, read with the key as the service reads it.\n"
      "  encrypt\n"
      "      read a plain value on standard input, print its configuration-file form\n"
      "  write-config FILE --net8 NET8 --schema SCHEMA --login LOGIN\n"
      "      write a configuration file (mode 0600); the password is read on standard input\n"
      "  check-config FILE\n"
      "      decrypt and show the four values of a configuration file, the password masked\n"
      "  rekey --new-key-file KEYFILE FILE...\n"
      "      re-encrypt configuration files from the current key to the one in KEYFILE\n"
      "  --help, -h\n"
      "      show this text\n"
      "The key comes from KORRBUCH_CFG_KEY or the file named by KORRBUCH_CFG_KEY_FILE.\n"
      "Exit status: 0 done, 1 failed, 2 usage error, no usable key, or a key that does not\n"
      "decrypt the configuration file.\n",
      out);
}

// A usage error: the usage on standard error, status 2.
int Usage() {
  PrintUsage(stderr);
  return kUsage;
}

// A net service name as it may be shown: every password in it masked.
std::string MaskNet8(const std::string& net8) { return korrbuch::util::MaskedNet8(net8); }

bool ReadLine(std::string* line) {
  if (!std::getline(std::cin, *line)) return false;
  if (!line->empty() && line->back() == '\r') line->pop_back();
  return true;
}

bool LoadKey(std::string* key) {
  std::string error;
  if (frame::LoadCfgKey(key, &error)) return true;
  std::fprintf(stderr, "korrbuch-admin: %s\n", error.c_str());
  return false;
}

// Takes "--config FILE" (or "--config=FILE") out of `args` and reads the
// file. kGoOn, or the exit status: 2 for a usage error, no usable key, or a
// file that gives no connection values (what is wrong is said, never a value).
int TakeConfig(std::vector<std::string>* args, Target* t) {
  std::size_t i = 0;
  while (i < args->size()) {
    const std::string& a = (*args)[i];
    std::string file;
    if (a == "--config") {
      if (i + 1 >= args->size()) return Usage();
      file = (*args)[i + 1];
      args->erase(args->begin() + static_cast<std::ptrdiff_t>(i),
                  args->begin() + static_cast<std::ptrdiff_t>(i + 2));
    } else if (a.rfind("--config=", 0) == 0) {
      file = a.substr(9);
      args->erase(args->begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
      continue;
    }
    if (file.empty() || !t->config.empty()) return Usage();
    t->config = file;
    std::string key;
    if (!LoadKey(&key)) return kUsage;
    const std::vector<std::string> problems = frame::ConfigProblems(file, key);
    for (const std::string& p : problems) {
      std::fprintf(stderr, "korrbuch-admin: configuration file %s: %s\n", file.c_str(), p.c_str());
    }
    if (!problems.empty()) return kUsage;
    frame::ReadConnectValues(file, key, &t->values);
  }
  return kGoOn;
}

// Without --config, the first two of `plain` are NET8 and SCHEMA (taken
// out). False when they are missing.
bool TakeNet8Schema(std::vector<std::string>* plain, Target* t) {
  if (!t->config.empty()) return true;
  if (plain->size() < 2) return false;
  t->values.net8 = (*plain)[0];
  t->values.schema = (*plain)[1];
  plain->erase(plain->begin(), plain->begin() + 2);
  return true;
}

bool TakeFlag(std::vector<std::string>* args, std::string_view flag) {
  const std::size_t before = args->size();
  std::erase(*args, flag);
  return args->size() != before;
}

// Connects as the command's target says; false (said on standard error)
// when the connect or the schema switch failed.
bool ConnectTo(const Target& t, korrbuch::db::Connection& conn) {
  const korrbuch::db::Status s = korrbuch::db::dbConnect(
      conn, t.values.login, t.values.password, t.values.net8, t.values.schema);
  if (s.ok()) return true;
  std::fprintf(stderr, "korrbuch-admin: connect to %s, schema %s failed (status %ld): %s\n",
               MaskNet8(t.values.net8).c_str(), t.values.schema.c_str(),
               static_cast<long>(s.code()), conn.last_error().c_str());
  return false;
}

// "yyyymmddHH24MISS" as "yyyy-mm-dd HH:MI:SS".
std::string ShownTime(std::string_view t) {
  if (t.size() != 14) return std::string(t);
  return std::string(t.substr(0, 4)) + "-" + std::string(t.substr(4, 2)) + "-" +
         std::string(t.substr(6, 2)) + " " + std::string(t.substr(8, 2)) + ":" +
         std::string(t.substr(10, 2)) + ":" + std::string(t.substr(12, 2));
}

// A JSON string (the values shown are plain texts; quotes, backslashes and
// control characters are escaped all the same).
std::string JsonString(std::string_view v) {
  std::string out = "\"";
  for (char c : v) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The reason in one line: "correction 2, error 1401: <sentence>".
std::string ShownReason(const frame::BatchReason& r) {
  std::string out;
  if (r.lfd > 0) out = "correction " + std::to_string(r.lfd) + ", ";
  if (r.fnr != 0) out += "error " + std::to_string(r.fnr) + ": ";
  return out + r.text;
}

std::string ReasonJson(const frame::BatchReason& r) {
  return "{\"correction\":" + (r.lfd > 0 ? std::to_string(r.lfd) : std::string("null")) +
         ",\"error_number\":" + std::to_string(r.fnr) + ",\"check\":" +
         (r.check.empty() ? std::string("null") : JsonString(r.check)) +
         ",\"text\":" + JsonString(r.text) + "}";
}

// Why a value cannot go into the configuration file (never the value
// itself): too long for a record, with its length and the way out, or
// holding a zero byte. Nothing is ever cut.
void SayValueRefused(const std::string& name, const std::string& value) {
  if (value.find('\0') != std::string::npos) {
    std::fprintf(stderr, "korrbuch-admin: %s holds a zero byte, which a value cannot carry\n",
                 name.c_str());
    return;
  }
  std::fprintf(stderr,
               "korrbuch-admin: %s is %zu characters long; a value of the configuration file "
               "holds at most %zu, and nothing is cut\n",
               name.c_str(), value.size(), frame::kCfgPlainMax);
  if (name == "NET8") {
    std::fputs(
        "korrbuch-admin: put the hosts and options into a libpq service file instead: a "
        "section [NAME] in the file named by PGSERVICEFILE (set it in the service's "
        "environment), and --net8 \"service=NAME\"\n",
        stderr);
  } else if (name == "LOGIN" || name == "PASS") {
    std::fputs(
        "korrbuch-admin: leave it empty and let libpq take it from the service file (user=) "
        "or the password file (PGPASSFILE)\n",
        stderr);
  }
}

}  // namespace korrbuch::admin
