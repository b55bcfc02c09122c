// korrbuch-admin: the operator's tool. Creates and upgrades schemas, shows
// the status of a schema, encrypts values and writes and checks
// configuration files.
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

namespace {

namespace frame = korrbuch::frame;

constexpr int kOk = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;
constexpr std::size_t kMaxSchema = 20;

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

using korrbuch::util::IsPlainIdentifier;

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

// Where a command connects: NET8 and SCHEMA from the command line, or the
// four values of the service's configuration file (--config FILE), read
// with the key as the service reads them.
struct Target {
  std::string config;  // the file; empty: NET8 and SCHEMA given
  frame::ConnectValues values;
};

constexpr int kGoOn = -1;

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

int Init(const std::vector<std::string>& args_in) {
  std::vector<std::string> args = args_in;
  Target target;
  if (const int rc = TakeConfig(&args, &target); rc != kGoOn) return rc;
  bool optional_columns = true;
  std::vector<std::string> plain;
  for (const std::string& a : args) {
    if (a == "--without-optional-columns") {
      optional_columns = false;
    } else {
      plain.push_back(a);
    }
  }
  if (!TakeNet8Schema(&plain, &target) || !plain.empty()) return Usage();
  std::string error;
  korrbuch::db::Status s =
      korrbuch::db::CreateSchema(target.values.net8, target.values.login, target.values.password,
                                 target.values.schema, optional_columns, &error);
  if (!s.ok()) {
    std::fprintf(stderr, "korrbuch-admin: init failed (status %ld): %s\n",
                 static_cast<long>(s.code()), error.c_str());
    if (error.find("already exists") != std::string::npos) {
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
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--role") continue;
    if (i + 1 >= args.size()) return Usage();
    role = args[i + 1];
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i),
               args.begin() + static_cast<std::ptrdiff_t>(i + 2));
    break;
  }
  if (!TakeNet8Schema(&args, &target) || !args.empty()) return Usage();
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
    return kOk;
  }
  korrbuch::db::Connection conn;
  s = korrbuch::db::dbConnect(conn, target.values.login, target.values.password,
                              target.values.net8, target.values.schema);
  korrbuch::db::RightsReport report;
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
  return kFailed;
}

// Whether a service holds the schema's instance lock (looked at, never
// taken); "unknown" when the lock cannot be looked at.
enum class ServiceLock { kUnknown, kFree, kHeld };

ServiceLock ServiceLockState(korrbuch::db::Connection& conn) {
  bool held = false;
  if (!conn.InstanceLockHeld(&held).ok()) return ServiceLock::kUnknown;
  return held ? ServiceLock::kHeld : ServiceLock::kFree;
}

// "yyyymmddHH24MISS" as "yyyy-mm-dd HH:MI:SS".
std::string ShownTime(std::string_view t) {
  if (t.size() != 14) return std::string(t);
  return std::string(t.substr(0, 4)) + "-" + std::string(t.substr(4, 2)) + "-" +
         std::string(t.substr(6, 2)) + " " + std::string(t.substr(8, 2)) + ":" +
         std::string(t.substr(10, 2)) + ":" + std::string(t.substr(12, 2));
}

std::string ShownAge(std::int64_t seconds) {
  char buf[64];
  if (seconds >= 86400) {
    std::snprintf(buf, sizeof buf, "%" PRId64 "d %02" PRId64 "h %02" PRId64 "m", seconds / 86400,
                  seconds / 3600 % 24, seconds / 60 % 60);
  } else if (seconds >= 3600) {
    std::snprintf(buf, sizeof buf, "%" PRId64 "h %02" PRId64 "m %02" PRId64 "s", seconds / 3600,
                  seconds / 60 % 60, seconds % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%" PRId64 "m %02" PRId64 "s", seconds / 60, seconds % 60);
  }
  return buf;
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

// A batch closed as failed or put back, as status lists it.
struct Unbooked {
  std::string key;
  bool failed = false;
  std::string closed;  // "yyyymmddHH24MISS"; empty when not known
  frame::BatchReason reason;
};

// "yyyy-mm-dd HH:MI:SS", or `none` for an empty time.
std::string ShownTimeOr(std::string_view t, const char* none) {
  return t.empty() ? std::string(none) : ShownTime(t);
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

void PrintStatusJson(const std::string& schema, const korrbuch::db::SessionPlace* place,
                     const korrbuch::db::SchemaStatus& st, const std::vector<Unbooked>& unbooked,
                     ServiceLock lock) {
  const bool open = st.open_batches > 0 && st.oldest_open.size() > 0;
  const auto number = [](std::int64_t n) { return std::to_string(n); };
  const std::string unknown = "null";
  std::string j = "{";
  const auto field = [&j](const char* name, const std::string& value) {
    if (j.size() > 1) j += ',';
    j += JsonString(name);
    j += ':';
    j += value;
  };
  field("schema", JsonString(schema));
  if (place == nullptr) {
    field("server", unknown);
  } else {
    field("server", "{\"engine\":" + JsonString(place->engine) + ",\"host\":" +
                        JsonString(place->host) + ",\"port\":" +
                        (place->port.empty() ? unknown : JsonString(place->port)) +
                        ",\"read_write\":" + (place->read_write ? "true" : "false") +
                        ",\"in_recovery\":" + (place->in_recovery ? "true" : "false") + "}");
  }
  field("now", JsonString(ShownTime(st.now.view())));
  field("open_batches", number(st.open_batches));
  field("oldest_open_since", open ? JsonString(ShownTime(st.oldest_open.view())) : unknown);
  field("oldest_open_age_seconds", open ? number(st.oldest_open_age) : unknown);
  field("attempts_table", st.attempts_kept ? "true" : "false");
  field("closed_last_hour", st.attempts_kept ? number(st.closed_last_hour) : unknown);
  field("closed_last_day", st.attempts_kept ? number(st.closed_last_day) : unknown);
  field("failed_batches", number(st.failed_batches));
  field("failed_error_number", number(korrbuch::db::kBatchFailedFnr));
  field("put_back_batches", number(st.put_back_batches));
  std::string list = "[";
  for (const Unbooked& u : unbooked) {
    if (list.size() > 1) list += ',';
    list += "{\"key\":" + JsonString(u.key) + ",\"outcome\":" +
            (u.failed ? "\"failed\"" : "\"put_back\"") + ",\"closed\":" +
            (u.closed.empty() ? unknown : JsonString(ShownTime(u.closed))) +
            ",\"reason\":" + ReasonJson(u.reason) + "}";
  }
  list += ']';
  field("last_failed_or_put_back", list);
  std::string errors = "{";
  for (const korrbuch::db::ErrorCount& c : st.errors_last_day) {
    if (errors.size() > 1) errors += ',';
    errors += JsonString(number(c.ErrFnr));
    errors += ':';
    errors += number(c.rows);
  }
  errors += '}';
  field("errors_last_day", errors);
  field("backup_rows", number(st.backup_rows));
  field("backup_batches", number(st.backup_batches));
  // The figures the service also serves as metrics, under their names.
  field("metrics", "{\"korrbuch_queue_depth\":" + number(st.open_batches) +
                       ",\"korrbuch_oldest_open_batch_age_seconds\":" +
                       number(open ? st.oldest_open_age : 0) + "}");
  field("service_lock", lock == ServiceLock::kHeld   ? "true"
                        : lock == ServiceLock::kFree ? "false"
                                                     : unknown);
  j += '}';
  std::printf("%s\n", j.c_str());
}

void PrintStatusLines(const std::string& schema, const korrbuch::db::SessionPlace* place,
                      const korrbuch::db::SchemaStatus& st, const std::vector<Unbooked>& unbooked,
                      ServiceLock lock) {
  std::printf("schema:              %s (database time %s)\n", schema.c_str(),
              ShownTime(st.now.view()).c_str());
  if (place == nullptr) {
    std::printf("server:              unknown\n");
  } else if (place->port.empty()) {
    std::printf("server:              %s directory %s\n", place->engine.c_str(),
                place->host.c_str());
  } else {
    std::printf("server:              %s at %s, %s\n", place->engine.c_str(),
                place->Shown().c_str(), place->Access().c_str());
  }
  std::printf("open batches:        %d\n", static_cast<int>(st.open_batches));
  if (st.open_batches > 0 && st.oldest_open.size() > 0) {
    std::printf("oldest open batch:   %s old (since %s)\n", ShownAge(st.oldest_open_age).c_str(),
                ShownTime(st.oldest_open.view()).c_str());
  } else {
    std::printf("oldest open batch:   -\n");
  }
  if (st.attempts_kept) {
    std::printf("closed last hour:    %d\n", static_cast<int>(st.closed_last_hour));
    std::printf("closed last day:     %d\n", static_cast<int>(st.closed_last_day));
  } else {
    std::printf("closed last hour:    unknown (no table Kbr900Ver: run korrbuch-admin upgrade)\n");
    std::printf("closed last day:     unknown\n");
  }
  std::printf("closed as failed:    %d (corrections with error %d)\n",
              static_cast<int>(st.failed_batches), static_cast<int>(korrbuch::db::kBatchFailedFnr));
  std::printf("put back:            %d (closed, a correction not booked, the plan as before)\n",
              static_cast<int>(st.put_back_batches));
  if (!unbooked.empty()) {
    std::printf("last failed or put back (newest first, at most %zu; korrbuch-admin explain "
                "KEY tells why):\n",
                korrbuch::db::kStatusUnbookedListed);
    for (const Unbooked& u : unbooked) {
      std::printf("  %s  %s  closed %s  %s\n", u.key.c_str(),
                  u.failed ? "closed as failed" : "put back",
                  ShownTimeOr(u.closed, "(time not kept)").c_str(), ShownReason(u.reason).c_str());
    }
  }
  long total = 0;
  for (const korrbuch::db::ErrorCount& c : st.errors_last_day) total += c.rows;
  std::printf("error rows last day: %ld\n", total);
  for (const korrbuch::db::ErrorCount& c : st.errors_last_day) {
    std::printf("  error %-6d %d\n", static_cast<int>(c.ErrFnr), static_cast<int>(c.rows));
  }
  std::printf("backup rows:         %d (of %d batches)\n", static_cast<int>(st.backup_rows),
              static_cast<int>(st.backup_batches));
  std::printf("service lock:        %s\n", lock == ServiceLock::kHeld   ? "held"
                                            : lock == ServiceLock::kFree ? "free"
                                                                         : "unknown");
  // The figures the service also serves as metrics, under their names.
  std::printf("metrics:\n");
  std::printf("  korrbuch_queue_depth %d\n", static_cast<int>(st.open_batches));
  std::printf("  korrbuch_oldest_open_batch_age_seconds %lld\n",
              static_cast<long long>(st.open_batches > 0 && st.oldest_open.size() > 0
                                         ? st.oldest_open_age
                                         : 0));
}

int ShowStatus(const std::vector<std::string>& args_in) {
  std::vector<std::string> args = args_in;
  Target target;
  if (const int rc = TakeConfig(&args, &target); rc != kGoOn) return rc;
  bool json = false;
  std::vector<std::string> plain;
  for (const std::string& a : args) {
    if (a == "--json") {
      json = true;
    } else {
      plain.push_back(a);
    }
  }
  if (!TakeNet8Schema(&plain, &target) || !plain.empty()) return Usage();
  const std::string& schema = target.values.schema;
  korrbuch::db::Connection conn;
  if (!ConnectTo(target, conn)) return kFailed;
  korrbuch::db::SchemaStatus st;
  korrbuch::db::Status s = korrbuch::db::ReadSchemaStatus(conn, &st);
  std::vector<Unbooked> unbooked;
  for (const korrbuch::db::UnbookedBatch& b : st.last_unbooked) {
    if (!s.ok()) break;
    Unbooked u;
    u.key = std::string(b.key.view());
    u.failed = b.failed;
    korrbuch::Text<15> closed;
    s = frame::ReadUnbookedReason(conn, b, &closed, &u.reason);
    u.closed = std::string(closed.view());
    unbooked.push_back(std::move(u));
  }
  if (!s.ok()) {
    std::fprintf(stderr, "korrbuch-admin: status of schema %s failed (status %ld): %s\n",
                 schema.c_str(), static_cast<long>(s.code()), conn.last_error().c_str());
    return kFailed;
  }
  const ServiceLock lock = ServiceLockState(conn);
  korrbuch::db::SessionPlace place;
  const bool placed = conn.Place(&place).ok();
  if (json) {
    PrintStatusJson(schema, placed ? &place : nullptr, st, unbooked, lock);
  } else {
    PrintStatusLines(schema, placed ? &place : nullptr, st, unbooked, lock);
  }
  return kOk;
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

// "closed 2026-12-15 08:10:02" or "closed at a time no longer kept".
std::string ShownClose(const frame::BatchWhy& why) {
  return why.closed.empty() ? std::string("closed at a time no longer kept")
                            : "closed " + ShownTime(why.closed.view());
}

// What a batch closed before the command came is, in one line for
// standard error (after "batch KEY ").
std::string ClosedBatchLine(const frame::BatchWhy& why) {
  switch (why.end) {
    case frame::BatchEnd::kBooked:
      return "was booked already (" + ShownClose(why) + "): its corrections are in the plan";
    case frame::BatchEnd::kPutBack:
      return "was put back already (" + ShownClose(why) + "; " + ShownReason(why.reason) +
             "): the put-back wrote kind 0 over the kinds of its corrections";
    case frame::BatchEnd::kFailed:
      return "was closed as failed already (" + ShownClose(why) + "; " + why.reason.text + ")";
    default: return std::string("is ") + frame::BatchEndText(why.end);
  }
}

// Reads what is known of batch `key`; false (said) when that failed.
bool ReadWhy(korrbuch::db::Connection& conn, const std::string& key, frame::BatchWhy* why) {
  const korrbuch::db::Status s = frame::ReadBatchWhy(conn, key, why);
  if (s.ok()) return true;
  std::fprintf(stderr, "korrbuch-admin: reading batch %s failed (status %ld): %s\n", key.c_str(),
               static_cast<long>(s.code()), conn.last_error().c_str());
  return false;
}

// The preview of one batch: runs it in a unit of work that is rolled back
// and prints the report. Exit 0 when the preview ran, whatever it found; 1
// for a key without control record and a batch closed already, whose
// corrections no longer say what a booking would do.
int Preview(const std::vector<std::string>& args_in) {
  std::vector<std::string> args = args_in;
  Target target;
  if (const int rc = TakeConfig(&args, &target); rc != kGoOn) return rc;
  bool json = false;
  std::string user = "korrbuch-admin";
  std::vector<std::string> plain;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--json") {
      json = true;
    } else if (args[i] == "--user" && i + 1 < args.size()) {
      user = args[++i];
    } else {
      plain.push_back(args[i]);
    }
  }
  if (!TakeNet8Schema(&plain, &target) || plain.size() != 1) return Usage();
  const std::string& key = plain[0];
  korrbuch::db::Connection conn;
  if (!ConnectTo(target, conn)) return kFailed;
  frame::BatchWhy why;
  if (!ReadWhy(conn, key, &why)) return kFailed;
  if (why.end == frame::BatchEnd::kUnknown) {
    std::fprintf(stderr,
                 "korrbuch-admin: batch %s has no control record (BdkLfd 999) in schema %s: "
                 "there is no such batch to preview\n",
                 key.c_str(), target.values.schema.c_str());
    return kFailed;
  }
  if (why.end == frame::BatchEnd::kBooked || why.end == frame::BatchEnd::kPutBack ||
      why.end == frame::BatchEnd::kFailed) {
    std::fprintf(stderr,
                 "korrbuch-admin: batch %s %s; a preview shows what booking an open batch would "
                 "do, so none is run (korrbuch-admin explain tells why it ended so%s)\n",
                 key.c_str(), ClosedBatchLine(why).c_str(),
                 why.end == frame::BatchEnd::kBooked ? "" : ", korrbuch-admin reopen opens it again");
    return kFailed;
  }
  korrbuch::util::ParmSatz parm;
  parm.ParmErf = user;
  frame::Vorschau v;
  korrbuch::db::Status s = frame::VorschauLaufen(conn, parm, key, false, &v);
  if (!s.ok()) {
    std::fprintf(stderr, "korrbuch-admin: preview of batch %s failed (status %ld): %s\n",
                 key.c_str(), static_cast<long>(s.code()), conn.last_error().c_str());
    return kFailed;
  }
  if (json) {
    std::printf("%s\n", frame::VorschauJson(v).c_str());
  } else {
    std::fputs(frame::VorschauText(v).c_str(), stdout);
  }
  return kOk;
}

// The figures of an explanation as JSON: the object the service wrote, or
// the text as a JSON string when it is not one.
std::string FiguresJson(const std::string& figures) {
  if (figures.size() >= 2 && figures.front() == '{' && figures.back() == '}') return figures;
  return JsonString(figures);
}

// The explanations of a batch's booking (Kbr901Erl, ErlArt B) as
// sentences or JSON. Exit 1, with one line saying why, when there are none.
int Explain(const std::vector<std::string>& args_in) {
  std::vector<std::string> args = args_in;
  Target target;
  if (const int rc = TakeConfig(&args, &target); rc != kGoOn) return rc;
  bool json = false;
  std::vector<std::string> plain;
  for (const std::string& a : args) {
    if (a == "--json") {
      json = true;
    } else {
      plain.push_back(a);
    }
  }
  if (!TakeNet8Schema(&plain, &target) || plain.size() != 1) return Usage();
  const std::string& key = plain[0];
  const std::string& schema = target.values.schema;
  korrbuch::db::Connection conn;
  if (!ConnectTo(target, conn)) return kFailed;
  frame::BatchWhy why;
  if (!ReadWhy(conn, key, &why)) return kFailed;
  if (!why.explanations_table) {
    std::fprintf(stderr,
                 "korrbuch-admin: schema %s has no table Kbr901Erl, so no explanations are kept "
                 "(korrbuch-admin upgrade adds it)\n",
                 schema.c_str());
    return kFailed;
  }
  if (why.entries.empty()) {
    std::string line;
    switch (why.end) {
      case frame::BatchEnd::kUnknown:
        line = "is unknown in schema " + schema + ": no control record and no explanations";
        break;
      case frame::BatchEnd::kOpen:
      case frame::BatchEnd::kPreviewAsked:
      case frame::BatchEnd::kPreviewDone:
        line = std::string("has no explanations: it has not been booked (") +
               frame::BatchEndText(why.end) + ")";
        break;
      case frame::BatchEnd::kFailed:
        line = "has no explanations: it " + ClosedBatchLine(why) +
               " and no run of it came to its end (korrbuch-admin reopen opens it again)";
        break;
      default:
        line = "has no explanations: its booking wrote none, or they are older than "
               "KORRBUCH_EXPLANATION_DAYS days (it " + ClosedBatchLine(why) + ")";
        break;
    }
    std::fprintf(stderr, "korrbuch-admin: batch %s %s\n", key.c_str(), line.c_str());
    return kFailed;
  }
  const bool unbooked =
      why.end == frame::BatchEnd::kPutBack || why.end == frame::BatchEnd::kFailed;
  if (json) {
    std::string j = "{\"key\":" + JsonString(key) + ",\"state\":" +
                    JsonString(frame::BatchEndName(why.end)) + ",\"closed\":" +
                    (why.closed.empty() ? std::string("null")
                                        : JsonString(ShownTime(why.closed.view()))) +
                    ",\"reason\":" + (unbooked ? ReasonJson(why.reason) : std::string("null")) +
                    ",\"explanations\":[";
    bool first = true;
    for (const korrbuch::db::ErlSatz& e : why.entries) {
      if (!first) j += ',';
      first = false;
      j += "{\"nr\":" + std::to_string(e.ErlNr) + ",\"correction\":" +
           (e.ErlLfd == korrbuch::db::kErlLfdBatch ? std::string("null")
                                                   : std::to_string(e.ErlLfd)) +
           ",\"check\":" + JsonString(e.ErlPrf.view()) +
           ",\"error_number\":" + std::to_string(e.ErlFnr) +
           ",\"indicator\":" + std::to_string(e.ErlInd) + ",\"value\":" + std::to_string(e.ErlIwt) +
           ",\"error_row\":" + std::to_string(e.ErlErr) + ",\"pnr\":" + JsonString(e.ErlPnr.view()) +
           ",\"day\":" + JsonString(e.ErlBdt.view()) + ",\"eso\":" + JsonString(e.ErlEso.view()) +
           ",\"esa\":" + JsonString(e.ErlEsa.view()) + ",\"szv\":" + std::to_string(e.ErlSzv) +
           ",\"asw\":" + std::to_string(e.ErlAsw) +
           ",\"written\":" + JsonString(ShownTime(e.ErlDat.view())) +
           ",\"text\":" + JsonString(e.ErlTxt) + ",\"figures\":" + FiguresJson(e.ErlJsn) + "}";
    }
    j += "]}";
    std::printf("%s\n", j.c_str());
    return kOk;
  }
  std::printf("batch %s: %s, %s", key.c_str(), frame::BatchEndText(why.end),
              ShownClose(why).c_str());
  if (unbooked) std::printf("; first reason: %s", ShownReason(why.reason).c_str());
  std::printf("\n");
  std::int32_t lfd = -1;
  for (const korrbuch::db::ErlSatz& e : why.entries) {
    if (e.ErlLfd != lfd) {
      lfd = e.ErlLfd;
      if (lfd == korrbuch::db::kErlLfdBatch) {
        std::printf("the batch:\n");
      } else {
        std::printf("correction %d:\n", static_cast<int>(lfd));
      }
    }
    std::printf("  %s\n", e.ErlTxt.c_str());
  }
  return kOk;
}

// Who runs this command, for the log: the user (and whom sudo ran it for).
std::string WhoRuns() {
  std::string who;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_name != nullptr) {
    who = pw->pw_name;
  } else {
    who = "uid " + std::to_string(::getuid());
  }
  if (const char* sudo = std::getenv("SUDO_USER"); sudo != nullptr && *sudo != '\0') {
    who += std::string(" (sudo von ") + sudo + ")";
  }
  return who;
}

// While it lives, a process run by root acts as the owner of `dir` (its
// effective user and group), so that a log file it creates or rotates
// there belongs to the service's user as the service's own would.
class AsOwnerOf {
 public:
  explicit AsOwnerOf(const std::string& dir) {
    struct stat st {};
    if (::geteuid() != 0 || ::stat(dir.c_str(), &st) != 0 || st.st_uid == 0) return;
    if (::setegid(st.st_gid) != 0) return;
    if (::seteuid(st.st_uid) != 0) {
      if (::setegid(0) != 0) std::abort();
      return;
    }
    switched_ = true;
  }
  ~AsOwnerOf() {
    if (!switched_) return;
    if (::seteuid(0) != 0 || ::setegid(0) != 0) std::abort();
  }
  AsOwnerOf(const AsOwnerOf&) = delete;
  AsOwnerOf& operator=(const AsOwnerOf&) = delete;

 private:
  bool switched_ = false;
};

// Opens a batch closed as failed or put back again, so that the service
// books it anew: in one transaction the control record goes from closed
// (1) to open (0), the corrections lose the error numbers and indicators
// of the last run (so 1990 no longer marks the batch failed), the
// corrections of a batch put back get their kinds again (as the batch's
// explanation recorded them, or as --kind gives them), and the batch's
// run count is removed. One line in the service's log names who did it.
int Reopen(const std::vector<std::string>& args_in) {
  std::vector<std::string> args = args_in;
  Target target;
  if (const int rc = TakeConfig(&args, &target); rc != kGoOn) return rc;
  std::map<std::int32_t, std::int32_t> kinds_given;
  std::string workdir = ".";
  bool workdir_given = false;
  std::vector<std::string> plain;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--kind" && i + 1 < args.size()) {
      const std::string& v = args[++i];
      const std::size_t eq = v.find('=');
      int lfd = 0, kind = 0;
      char rest = 0;
      if (eq == std::string::npos ||
          std::sscanf(v.c_str(), "%d=%d%c", &lfd, &kind, &rest) != 2 || lfd <= 0 ||
          lfd >= 999 || kind < 2 || kind > 4) {
        std::fprintf(stderr,
                     "korrbuch-admin: --kind takes LFD=KIND: a correction's BdkLfd (1 to 998) "
                     "and its kind (2 create, 3 change, 4 delete)\n");
        return kUsage;
      }
      kinds_given[lfd] = kind;
    } else if (args[i] == "--workdir" && i + 1 < args.size()) {
      workdir = args[++i];
      workdir_given = true;
    } else {
      plain.push_back(args[i]);
    }
  }
  if (!TakeNet8Schema(&plain, &target) || plain.size() != 1) return Usage();
  const std::string& key = plain[0];
  const std::string& schema = target.values.schema;
  korrbuch::db::Connection conn;
  if (!ConnectTo(target, conn)) return kFailed;
  frame::BatchWhy why;
  if (!ReadWhy(conn, key, &why)) return kFailed;
  if (why.end != frame::BatchEnd::kFailed && why.end != frame::BatchEnd::kPutBack) {
    std::fprintf(stderr,
                 "korrbuch-admin: batch %s of schema %s %s: only a batch closed as failed or put "
                 "back is opened again\n",
                 key.c_str(), schema.c_str(), ClosedBatchLine(why).c_str());
    return kFailed;
  }

  // The kinds of the corrections a put-back wrote kind 0 over.
  std::map<std::int32_t, std::int32_t> kinds;
  if (why.end == frame::BatchEnd::kPutBack) {
    std::map<std::int32_t, std::int32_t> recorded;
    for (const frame::NichtGebucht& n : why.not_booked) recorded[n.lfd] = n.kind;
    std::vector<std::int32_t> zero;
    korrbuch::db::Status s = korrbuch::db::Bdk_KeyKor_Open(conn, key);
    while (s.ok()) {
      korrbuch::db::BdkSatz bdk;
      s = korrbuch::db::Bdk_KeyKor_Read(conn, &bdk);
      if (s.ok() && bdk.BdkSta == 0) zero.push_back(bdk.BdkLfd);
    }
    korrbuch::db::Bdk_KeyKor_Close(conn).Ignore();
    if (!s.no_row()) {
      std::fprintf(stderr, "korrbuch-admin: reading the corrections of batch %s failed (status "
                   "%ld): %s\n", key.c_str(), static_cast<long>(s.code()),
                   conn.last_error().c_str());
      return kFailed;
    }
    std::string missing;
    for (const std::int32_t lfd : zero) {
      const auto given = kinds_given.find(lfd);
      const auto known = recorded.find(lfd);
      const std::int32_t kind = given != kinds_given.end()   ? given->second
                                : known != recorded.end() ? known->second
                                                          : 0;
      if (kind >= 2 && kind <= 4) {
        kinds[lfd] = kind;
      } else {
        missing += (missing.empty() ? "" : ", ") + std::to_string(lfd);
      }
    }
    if (!missing.empty()) {
      std::fprintf(stderr,
                   "korrbuch-admin: batch %s was put back, which wrote kind 0 over the kinds of "
                   "its corrections; the kind of correction %s is not recorded (nor one the "
                   "service books): give it with --kind LFD=KIND (2 create, 3 change, 4 "
                   "delete); nothing was changed\n",
                   key.c_str(), missing.c_str());
      return kFailed;
    }
  }

  // The line for the service's log, checked before anything changes.
  // Without --workdir: the current directory when the service's log folder
  // is beside it, else the working directory the unit gives the schema's
  // service, when it is there.
  if (!workdir_given) {
    korrbuch::util::Log_Init(schema, workdir);
    struct stat st {};
    const std::string unit_workdir = "/var/lib/korrbuch/" + schema + "/work";
    if (::stat(korrbuch::util::Log_Directory().c_str(), &st) != 0 &&
        ::stat((unit_workdir + "/../ostravine_php/log").c_str(), &st) == 0) {
      workdir = unit_workdir;
    }
  }
  korrbuch::util::Log_Init(schema, workdir);
  {
    AsOwnerOf owner(korrbuch::util::Log_Directory());
    std::string reason;
    if (!korrbuch::util::Log_Writable(&reason)) {
      std::fprintf(stderr,
                   "korrbuch-admin: cannot write the service's log file %s (%s): run reopen in "
                   "the service's working directory or name it with --workdir DIR; nothing was "
                   "changed\n",
                   korrbuch::util::Log_FileName().c_str(), reason.c_str());
      return kFailed;
    }
  }

  korrbuch::db::Status s;
  {
    korrbuch::db::UnitOfWork unit(conn);
    s = unit.begin_status();
    if (s.ok()) s = korrbuch::db::Bdk_WiederOeffnen(conn, key);
    if (s.ok()) s = korrbuch::db::Bdk_KeyFnrReset(conn, key).NoRowAsOk();
    for (const auto& [lfd, kind] : kinds) {
      if (s.ok()) s = korrbuch::db::Bdk_LfdArtUpd(conn, key, lfd, kind);
    }
    if (s.ok()) {
      s = korrbuch::db::Ver_KeyDel(conn, key);
      if (s.code() == korrbuch::db::code::kUnknownTable) s = korrbuch::db::Status::Ok();
    }
    if (s.ok()) s = unit.Commit();
  }
  if (!s.ok()) {
    std::fprintf(stderr,
                 "korrbuch-admin: reopening batch %s failed (status %ld)%s%s; nothing was "
                 "changed\n",
                 key.c_str(), static_cast<long>(s.code()), s.no_row() ? ": it changed meanwhile" : "",
                 s.no_row() ? "" : (": " + conn.last_error()).c_str());
    return kFailed;
  }

  std::string set_kinds;
  for (const auto& [lfd, kind] : kinds) {
    set_kinds += (set_kinds.empty() ? "; Korrekturarten " : ", ") + std::to_string(lfd) + "=" +
                 std::to_string(kind);
  }
  std::string who = WhoRuns();
  if (!target.values.login.empty()) who += ", Login " + target.values.login;
  {
    AsOwnerOf owner(korrbuch::util::Log_Directory());
    korrbuch::util::Log_Printf(
        "-Info: korrbuch-admin reopen: Batch wieder geoeffnet (vorher %s%s) von Benutzer %s. "
        "ParmKey: %s.",
        why.end == frame::BatchEnd::kFailed ? "als fehlerhaft geschlossen" : "zurueckgesetzt",
        set_kinds.c_str(), who.c_str(), key.c_str());
  }
  std::printf("reopened batch %s (it was %s); the service books it in its turn%s\n", key.c_str(),
              frame::BatchEndText(why.end),
              why.end == frame::BatchEnd::kFailed
                  ? ": should its runs end the process again, it is closed as failed again"
                  : "");
  for (const auto& [lfd, kind] : kinds) {
    std::printf("correction %d: kind %d\n", static_cast<int>(lfd), static_cast<int>(kind));
  }
  return kOk;
}

int Encrypt() {
  std::string key;
  if (!LoadKey(&key)) return kUsage;
  std::string plain;
  if (!ReadLine(&plain)) plain.clear();
  std::string hex = frame::Cfg_Encrypt(plain, key);
  if (hex.empty()) {
    SayValueRefused("the value", plain);
    return kFailed;
  }
  std::printf("%s\n", hex.c_str());
  return kOk;
}

// A descriptor that is closed when it goes.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  // Closes it now; false (errno set) when the close failed.
  bool Close() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0;
  }

 private:
  int fd_;
};

// Writes `text` as the file `path` without ever opening what stands at
// `path`: a new file in the same folder, created exclusively (never through
// a symbolic link, never one that someone else created), mode 0600, owned by
// the caller, written and synced, then renamed over `path`. A symbolic link
// at `path` is replaced by the file, its target left untouched; another
// owner's file is replaced, not written into. On failure *why says what
// failed and nothing is left behind.
// With `like`, the new file gets the owner, group and mode of the file it
// replaces (rekey: the same access as before).
bool WriteNewFile(const std::string& path, const std::string& text, std::string* why,
                  const struct stat* like = nullptr) {
  const std::size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string(".")
                             : slash == 0                ? std::string("/")
                                                         : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty()) {
    *why = path + ": names a folder, not a file";
    return false;
  }
  std::string temp;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    unsigned char random[6] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
      *why = "cannot name a new file beside " + path + ": " + std::strerror(errno);
      return false;
    }
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%02x%02x%02x%02x%02x%02x", random[0], random[1],
                  random[2], random[3], random[4], random[5]);
    temp = (slash == std::string::npos ? std::string() : folder + "/") + "." + name + "." +
           suffix + ".new";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) {
    *why = "cannot create a new file in " + folder + ": " + std::strerror(errno);
    return false;
  }
  Fd file(fd);
  bool placed = false;
  struct Cleanup {
    const std::string& temp;
    const bool& placed;
    ~Cleanup() {
      if (!placed) ::unlink(temp.c_str());
    }
  } cleanup{temp, placed};
  const auto failed = [&](const std::string& what) {
    *why = what + ": " + std::strerror(errno);
    return false;
  };
  // The mode whatever the umask.
  if (::fchmod(file.get(), 0600) != 0) return failed(temp);
  if (like != nullptr) {
    if ((like->st_uid != ::geteuid() || like->st_gid != ::getegid()) &&
        ::fchown(file.get(), like->st_uid, like->st_gid) != 0) {
      return failed("cannot give the new file the owner and group of " + path);
    }
    if (::fchmod(file.get(), like->st_mode & 0777) != 0) return failed(temp);
  }
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(file.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failed(temp);
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(file.get()) != 0) return failed(temp);
  if (!file.Close()) return failed(temp);
  if (::rename(temp.c_str(), path.c_str()) != 0) return failed("cannot replace " + path);
  placed = true;
  // The rename itself lasts once the folder is synced.
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() < 0 || ::fsync(dir.get()) != 0) return failed("cannot sync folder " + folder);
  return true;
}

int WriteConfig(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  std::string file = args[0];
  std::string net8, schema, login;
  bool have_net8 = false, have_schema = false, have_login = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (i + 1 >= args.size()) return Usage();
    if (args[i] == "--net8") {
      net8 = args[++i];
      have_net8 = true;
    } else if (args[i] == "--schema") {
      schema = args[++i];
      have_schema = true;
    } else if (args[i] == "--login") {
      login = args[++i];
      have_login = true;
    } else {
      return Usage();
    }
  }
  if (!have_net8 || !have_schema || !have_login) return Usage();
  if (!IsPlainIdentifier(schema) || schema.size() > kMaxSchema) {
    std::fprintf(stderr,
                 "korrbuch-admin: SCHEMA must be a plain identifier of at most %zu characters\n",
                 kMaxSchema);
    return kFailed;
  }
  std::string key;
  if (!LoadKey(&key)) return kUsage;
  std::string password;
  if (!ReadLine(&password)) password.clear();

  // The service drops the last character of the SCHEMA value.
  const std::string values[4][2] = {
      {"NET8", net8}, {"SCHEMA", schema + "."}, {"LOGIN", login}, {"PASS", password}};
  std::string text;
  int number = 1;
  for (const auto& v : values) {
    std::string hex = frame::Cfg_Encrypt(v[1], key);
    if (hex.empty()) {
      SayValueRefused(v[0], v[1]);
      return kFailed;
    }
    text += ";korrbuch;" + v[0] + "\n";
    text += std::to_string(number++) + ";" + v[0] + ";" + hex + "\n";
  }
  std::string why;
  if (!WriteNewFile(file, text, &why)) {
    std::fprintf(stderr, "korrbuch-admin: %s\n", why.c_str());
    return kFailed;
  }
  std::printf("wrote %s\n", file.c_str());
  return kOk;
}

int CheckConfig(const std::vector<std::string>& args) {
  if (args.size() != 1) return Usage();
  std::string key;
  if (!LoadKey(&key)) return kUsage;
  const std::string& file = args[0];
  // What is wrong is said on standard error, never with a value; a value
  // that does not decrypt to text is not shown.
  const std::vector<std::string> problems = frame::Cfg_Problems(file, key);
  for (const std::string& p : problems) {
    std::fprintf(stderr, "korrbuch-admin: configuration file %s: %s\n", file.c_str(), p.c_str());
  }
  auto undecryptable = [&](std::string_view name) {
    const std::string record = "record " + std::string(name) + " ";
    for (const std::string& p : problems) {
      if (p.rfind(record, 0) == 0 && p != record + "is empty") return true;
    }
    return false;
  };
  auto shown = [&](std::string_view name, const std::string& value) {
    return undecryptable(name) ? std::string("(not readable with this key)") : value;
  };
  std::string net8 = frame::Cfg_Read("", "NET8", 0, file, key);
  std::string schema = frame::Cfg_Read("", "SCHEMA", 0, file, key);
  std::string login = frame::Cfg_Read("", "LOGIN", 0, file, key);
  std::string pass = frame::Cfg_Read("", "PASS", 0, file, key);
  std::string taken;
  if (!schema.empty() && schema.size() <= kMaxSchema + 1) taken = schema.substr(0, schema.size() - 1);
  const bool schema_ok = IsPlainIdentifier(taken);
  std::printf("NET8:   %s\n", shown("NET8", MaskNet8(net8)).c_str());
  std::printf("SCHEMA: %s%s\n", shown("SCHEMA", taken).c_str(),
              schema_ok ? "" : "  (not usable: the service takes an empty schema)");
  std::printf("LOGIN:  %s\n", shown("LOGIN", login).c_str());
  std::printf("PASS:   %s\n", pass.empty() ? "(empty)" : "********");
  return net8.empty() || !schema_ok || !problems.empty() ? kFailed : kOk;
}

// The first line of a key file, exactly 7 characters (as the service reads
// KORRBUCH_CFG_KEY_FILE).
bool ReadKeyFile(const std::string& path, std::string* key) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) {
    std::fprintf(stderr, "korrbuch-admin: cannot read the new key file %s\n", path.c_str());
    return false;
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  if (line.size() != frame::kCfgKeyLength) {
    std::fprintf(stderr,
                 "korrbuch-admin: the first line of the new key file %s must hold exactly 7 "
                 "characters\n",
                 path.c_str());
    return false;
  }
  *key = line;
  return true;
}

// rekey --new-key-file KEYFILE FILE...: each file re-encrypted from the
// current key to the new one, checked by a round trip before it replaces
// the old file (owner, group and mode kept). A file the current key does
// not decrypt is left as it is.
int Rekey(const std::vector<std::string>& args) {
  std::string new_key_file;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--new-key-file" && i + 1 < args.size()) {
      new_key_file = args[++i];
    } else {
      files.push_back(args[i]);
    }
  }
  if (new_key_file.empty() || files.empty()) return Usage();
  std::string old_key;
  if (!LoadKey(&old_key)) return kUsage;
  std::string new_key;
  if (!ReadKeyFile(new_key_file, &new_key)) return kUsage;
  if (new_key == old_key) {
    std::fprintf(stderr, "korrbuch-admin: the new key is the current one; nothing to do\n");
    return kUsage;
  }
  int rc = kOk;
  for (const std::string& file : files) {
    struct stat st {};
    std::ifstream in(file, std::ios::binary);
    if (!in || ::stat(file.c_str(), &st) != 0) {
      std::fprintf(stderr, "korrbuch-admin: configuration file %s: cannot be read: %s\n",
                   file.c_str(), std::strerror(errno));
      rc = kFailed;
      continue;
    }
    std::ostringstream read;
    read << in.rdbuf();
    const std::string text = read.str();
    std::string rekeyed;
    std::string why;
    if (!frame::Cfg_Rekey(text, old_key, new_key, &rekeyed, &why)) {
      std::fprintf(stderr, "korrbuch-admin: configuration file %s: %s; left as it was\n",
                   file.c_str(), why.c_str());
      rc = rc == kOk ? kUsage : rc;
      continue;
    }
    // The round trip: back to the current key, the same as the file
    // re-encrypted with it.
    std::string back;
    std::string same;
    if (!frame::Cfg_Rekey(rekeyed, new_key, old_key, &back, &why) ||
        !frame::Cfg_Rekey(text, old_key, old_key, &same, &why) || back != same) {
      std::fprintf(stderr, "korrbuch-admin: configuration file %s: the round trip failed; "
                   "left as it was\n", file.c_str());
      rc = kFailed;
      continue;
    }
    if (!WriteNewFile(file, rekeyed, &why, &st)) {
      std::fprintf(stderr, "korrbuch-admin: %s\n", why.c_str());
      rc = kFailed;
      continue;
    }
    std::printf("re-encrypted %s\n", file.c_str());
  }
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  frame::KeepOutOfCoreDumps();
  if (argc < 2) return Usage();
  std::string command = argv[1];
  if (command == "--help" || command == "-h") {
    PrintUsage(stdout);
    return kOk;
  }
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
  std::fprintf(stderr, "korrbuch-admin: unknown %s %s\n",
               command.rfind('-', 0) == 0 ? "option" : "command", command.c_str());
  return Usage();
}
