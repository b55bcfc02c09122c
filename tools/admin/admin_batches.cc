// korrbuch-admin preview, explain and reopen: one batch, by its key.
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

namespace {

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

// The figures of an explanation as JSON: the object the service wrote, or
// the text as a JSON string when it is not one.
std::string FiguresJson(const std::string& figures) {
  if (figures.size() >= 2 && figures.front() == '{' && figures.back() == '}') return figures;
  return JsonString(figures);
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

}  // namespace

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

// The explanations of a batch's booking (Kbr901Erl, ErlArt B) as
// sentences or JSON. Exit 1, with one line saying why, when there are none.
int Explain(const std::vector<std::string>& args_in) {
  std::vector<std::string> args = args_in;
  Target target;
  if (const int rc = TakeConfig(&args, &target); rc != kGoOn) return rc;
  std::vector<std::string> plain = args;
  const bool json = TakeFlag(&plain, "--json");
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

}  // namespace korrbuch::admin
