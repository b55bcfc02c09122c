/*
 * Runs the start-up checks one after another and prints a line for each, ending in a verdict and
 * an exit status. RunPreflight goes from the key to the configuration, the connection, the
 * database and the log files; when a step fails, the checks that depend on it are printed as not
 * checked instead of being left out. Each check function builds a CheckLine, and Printer writes it
 * and counts the failures. Only failures decide the verdict: warnings and skipped checks leave it
 * alone.
 */
#include "frame/preflight.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "db/schema_check.h"
#include "db/status_codes.h"
#include "frame/config_file.h"
#include "frame/startup.h"
#include "util/log_file.h"

namespace korrbuch::frame {
namespace {

using Result = CheckLine::Result;

// Without a text the line is a bare "ok", as for a connection that worked.
CheckLine Ok(std::string text) { return {Result::kOk, "ok" + (text.empty() ? "" : ": " + text)}; }
CheckLine Failed(std::string text) { return {Result::kFailed, "FAILED: " + text}; }
CheckLine NotChecked(std::string why) { return {Result::kNotChecked, "not checked (" + why + ")"}; }
CheckLine Warning(std::string text) { return {Result::kWarning, "WARNING: " + text}; }

std::string Joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (const std::string& item : items) {
    if (!out.empty()) out.append(separator);
    out.append(item);
  }
  return out;
}

// Where the text of a check line begins.
constexpr std::size_t kIndent = 16;

class Printer {
 public:
  explicit Printer(std::FILE* out) : out_(out) {}
  void Line(std::string_view check, const CheckLine& line) {
    // The name is padded to 15 characters and followed by a blank, so the text starts at column
    // 16, the width kIndent stands for. Change the two together. The copy into a std::string is
    // there because a string_view need not end in a null character.
    std::fprintf(out_, "%-15s %s\n", std::string(check).c_str(), line.text.c_str());
    if (line.result == Result::kFailed) ++failed_;
  }
  int failed() const { return failed_; }

 private:
  std::FILE* out_;
  int failed_ = 0;
};

// The schema's tables, indexes, keys and shape: four lines.
void CheckObjects(db::Connection& db, Printer& print) {
  db::SchemaReport r;
  const db::Status s = db::CheckSchema(db, &r);
  if (!s.ok()) {
    // One unreadable catalogue is one cause, so the first line alone fails and the other three are
    // marked as not checked. Otherwise the verdict would count four failures.
    const CheckLine failed = Failed("the catalogue could not be read (status " +
                                    std::to_string(static_cast<long>(s.code())) +
                                    "): " + db.last_error());
    print.Line("tables", failed);
    print.Line("indexes", NotChecked("the catalogue could not be read"));
    print.Line("primary keys", NotChecked("the catalogue could not be read"));
    print.Line("table shapes", NotChecked("the catalogue could not be read"));
    return;
  }
  print.Line("tables", r.missing_tables.empty()
                           ? Ok("all " + std::to_string(r.tables) + " there")
                           : Failed("missing " + Joined(r.missing_tables, ", ")));
  std::vector<std::string> indexes;
  for (const auto& index : r.missing_indexes) indexes.push_back(index.name + " on " + index.table);
  print.Line("indexes", indexes.empty()
                            ? Ok("all " + std::to_string(r.indexes) + " of the present tables there")
                            : Failed("missing " + Joined(indexes, ", ")));
  print.Line("primary keys",
             r.missing_primary_keys.empty()
                 ? Ok("all " + std::to_string(r.primary_keys) + " of the present tables there")
                 : Failed("missing on " + Joined(r.missing_primary_keys, ", ")));
  CheckLine shape;
  switch (r.shape) {
    case db::TableShape::kCurrent:
      shape.text = "current (with " + Joined(r.optional_present, ", ") + ")";
      break;
    case db::TableShape::kOlder:
      shape.text = "older (without " + Joined(r.optional_missing, ", ") + ")";
      break;
    case db::TableShape::kMixed:
      shape.text = "mixed (with " + Joined(r.optional_present, ", ") + "; without " +
                   Joined(r.optional_missing, ", ") + "; each statement takes the form its table has)";
      break;
  }
  print.Line("table shapes", shape);
}

// Where the session landed and whether the service could book there: a
// standby or a read-only server fails the check (the service would wait
// there for a read-write server and book nothing), and so does a pooler
// that hands the server session out per transaction (the service would not
// start).
CheckLine CheckServer(db::Connection& db) {
  db::SessionPlace place;
  const db::Status s = db.Place(&place);
  if (!s.ok()) {
    return Failed("could not be looked up (status " + std::to_string(s.code()) +
                  "): " + db.last_error());
  }
  // An empty port marks a database that lives in a directory. The questions about read-write
  // access and poolers are not asked of it.
  if (place.port.empty()) return Ok(place.engine + " directory " + ShownPath(place.host));
  const std::string where = place.engine + " at " + place.Shown();
  // Access is settled before the pooler question, so a read-only server is reported as such
  // whatever stands in front of it.
  if (!place.read_write) {
    return Failed(where + " is " + place.Access() +
                  "; the service would book nothing there and wait for a read-write server "
                  "(name every server in NET8 with target_session_attrs=read-write)");
  }
  db::SessionKeeping keeping = db::SessionKeeping::kDirect;
  const db::Status k = db.CheckSessionKept(&keeping);
  if (!k.ok()) {
    return Failed(where + ", read-write; whether the session stays the service's own could not "
                  "be looked at (status " + std::to_string(k.code()) + "): " + db.last_error());
  }
  if (keeping == db::SessionKeeping::kPerTransaction) {
    return Failed(where + ": " + db::kPerTransactionText);
  }
  // Both remaining cases pass; a pooler that keeps the session is still named so that the reader
  // knows the connection is not direct.
  if (keeping == db::SessionKeeping::kKept) {
    return Ok(where + ", read-write, through a pooler or proxy that keeps the server session "
              "for the service (session pooling)");
  }
  return Ok(where + ", read-write");
}

// Functions, operators and triggers in the schema that korrbuch did not
// create: whoever may create them there can have code run with the
// service's rights (an operator picked for a comparison, a trigger on a
// table it writes). A warning, since the service would work all the same.
CheckLine CheckSchemaCode(db::Connection& db) {
  std::vector<std::string> found;
  const db::Status s = db.ForeignCode(&found);
  if (!s.ok()) {
    // A failed lookup does not count against the verdict, since even a finding here would be no
    // more than a warning.
    return NotChecked("the catalogue could not be read (status " +
                      std::to_string(static_cast<long>(s.code())) + "): " + db.last_error());
  }
  if (found.empty()) return Ok("no functions, operators or triggers but korrbuch's own");
  return Warning("not created by korrbuch: " + Joined(found, ", ") +
                 "; their code runs inside the service's statements, with its rights (see "
                 "least privilege in the README)");
}

// Where the log folder is, absolute, and from which working directory.
std::string FromWorkingDirectory() {
  return " (" + util::Log_Directory() + " from the working directory " + ShownPath(".") + ")";
}

CheckLine CheckLogFolder() {
  std::string reason;
  if (util::Log_Writable(&reason)) {
    return Ok(ShownPath(util::Log_Directory()) + " is writable" + FromWorkingDirectory());
  }
  return Failed("cannot write " + ShownPath(util::Log_FileName()) + ": " + reason +
                FromWorkingDirectory() +
                "; the service would start, but its log lines would go to standard error");
}

// The trace file: written when it can be, skipped otherwise (a warning).
CheckLine CheckTraceFile() {
  const std::string name = ShownPath(util::Trace_FileName());
  // An existing file is tested itself. A missing one is judged by the working directory, because
  // creating a file takes the right to write to its directory.
  const bool exists = ::access(name.c_str(), F_OK) == 0;
  if (::access(exists ? name.c_str() : ShownPath(".").c_str(), W_OK) == 0) {
    return Ok(name + (exists ? " is writable" : " can be created"));
  }
  return Warning("cannot write " + name + ": its trace lines would be skipped");
}

// Where the key came from; a key file that every user may read breaks the
// rule of configuration.md (readable by root alone, handed to the service
// as a credential), and is warned about.
CheckLine KeyLine() {
  const std::string source = KeySource();
  const char* env = std::getenv("KORRBUCH_CFG_KEY");
  // A key set directly in the environment ends the check here, so the mode of a key file named as
  // well plays no part.
  if (env != nullptr && env[0] != '\0') return Ok("from " + source);
  const char* file = std::getenv("KORRBUCH_CFG_KEY_FILE");
  struct stat st {};
  // The mask picks out the rights of users who are neither owner nor in the group: 0644 leaves 4
  // and warns, 0640 leaves 0 and passes. If the file cannot be looked at, the source is shown
  // without a warning.
  if (file != nullptr && ::stat(file, &st) == 0 && (st.st_mode & 0007) != 0) {
    return Warning("from " + source + ", which every user may read (keep it readable by its "
                   "owner alone, mode 0600)");
  }
  return Ok("from " + source);
}

// The rights of the session's own user: the privileges of its role
// (PostgreSQL), the access to the database folder and files (SQLite).
CheckLine CheckRightsLine(db::Connection& db) {
  db::RightsReport r;
  const db::Status s = db.CheckRights("", &r);
  if (!s.ok()) {
    return Failed("could not be looked up (status " + std::to_string(s.code()) + "): " +
                  db.last_error());
  }
  if (r.lacked.empty()) {
    return Ok(r.kind + " " + r.who + " holds every right the service needs (" +
              std::to_string(r.objects) + " objects looked at)");
  }
  // The indent puts the mending statements, each on its own line, under the text of the check
  // line.
  return Failed(RightsLackedText(r, std::string(kIndent, ' ')));
}

}  // namespace

// Builds one sentence of the missing rights, then one line for each entry's remedy. Two entries
// give "... lacks A on X; B on Y; mend with:" followed by two indented lines. An empty list would
// still print "lacks" and "mend with:", so callers test for that first, as CheckRightsLine does.
std::string RightsLackedText(const db::RightsReport& report, const std::string& indent) {
  std::string text = report.kind + " " + report.who + " lacks ";
  for (std::size_t i = 0; i < report.lacked.size(); ++i) {
    if (i > 0) text += "; ";
    text += report.lacked[i].lacked + " on " + report.lacked[i].object;
  }
  text += "; mend with:";
  for (const db::LackedRights& l : report.lacked) text += "\n" + indent + l.mend;
  return text;
}

// Asks whether the lock is held and does not try to take it. An unanswered question counts as a
// failure, not as a free lock.
CheckLine CheckInstanceLock(db::Connection& db, std::string_view schema) {
  bool held = false;
  const db::Status s = db.InstanceLockHeld(&held);
  if (!s.ok()) {
    return Failed("the lock could not be looked at (status " + std::to_string(s.code()) + "): " +
                  db.last_error());
  }
  if (held) {
    return Failed("another korrbuch service is working on schema " + std::string(schema));
  }
  return Ok("no other service holds the schema");
}

// Returns 0 when no check failed and 1 otherwise. The connection is local, so it lasts until the
// function returns and serves all database checks.
int RunPreflight(const std::string& config_path, std::FILE* out) {
  Printer print(out);

  std::string key;
  std::string key_error;
  if (!LoadCfgKey(&key, &key_error)) {
    print.Line("key", Failed(key_error));
    const CheckLine skipped = NotChecked("no configuration key");
    // These names repeat those of the other branch in the same order, so a report without a key
    // still lists each check. A check added below has to be added here too. The missing key counts
    // as the one failure.
    for (const char* check : {"configuration", "connect", "schema", "server", "tables",
                              "indexes", "primary keys", "table shapes", "rights",
                              "schema code", "log folder", "trace file", "instance lock"}) {
      print.Line(check, skipped);
    }
  } else {
    print.Line("key", KeyLine());
    // Problems found here do not end the run; the values are still read and, if the key fits, a
    // connection is tried with them.
    const std::vector<std::string> problems = ConfigProblems(config_path, key);
    const std::string shown = ShownPath(config_path);
    print.Line("configuration", problems.empty()
                                    ? Ok(shown + " holds NET8, SCHEMA, LOGIN, PASS")
                                    : Failed(shown + ": " + Joined(problems, "; ")));
    ConnectValues values;
    ReadConnectValues(config_path, key, &values);
    // A key that does not decrypt the file: nothing to connect with (the
    // service would stop with exit status 2).
    const bool key_fits = Cfg_Undecrypted(config_path, key).empty();

    db::Connection db;
    db::Status s;
    if (key_fits) {
      s = db::dbConnect(db, values.login, values.password, values.net8, values.schema);
    }
    if (!key_fits) {
      print.Line("connect", NotChecked("the configuration key does not decrypt the file"));
      print.Line("schema", NotChecked("no connection"));
      print.Line("server", NotChecked("no connection"));
      // No connection was tried, so s has to be set by hand: the later steps look at s alone to
      // decide whether there is a schema to work on.
      s = db::Status(db::code::kNotConnected);
    } else if (!db.connected()) {
      print.Line("connect", Failed(ConnectFailureText(db, s)));
      print.Line("schema", NotChecked("no connection"));
      print.Line("server", NotChecked("no connection"));
    } else {
      print.Line("connect", Ok(""));
      // A connection can stand while s reports an error. Connect is then ok and schema carries the
      // failure, and the server can still be examined since that needs no schema.
      print.Line("schema", s.ok() ? Ok(values.schema) : Failed(ConnectFailureText(db, s)));
      print.Line("server", CheckServer(db));
    }
    // These checks need both the connection and the schema, and s.ok() stands for the two
    // together.
    if (s.ok()) {
      CheckObjects(db, print);
      print.Line("rights", CheckRightsLine(db));
      print.Line("schema code", CheckSchemaCode(db));
    } else {
      for (const char* check : {"tables", "indexes", "primary keys", "table shapes", "rights",
                                "schema code"}) {
        print.Line(check, NotChecked("no schema"));
      }
    }
    // Comes before the log checks because they ask the log module for its folder and file names.
    // This part runs whether or not the database could be reached.
    util::Log_Init(values.schema);
    print.Line("log folder", CheckLogFolder());
    print.Line("trace file", CheckTraceFile());
    print.Line("instance lock", s.ok() ? CheckInstanceLock(db, values.schema)
                                       : NotChecked("no schema"));
  }
  const bool ok = print.failed() == 0;
  // The verdict is printed as kOk even when it is bad, so that it is not counted as a failed check
  // itself. With two failures it ends in "(2 checks failed)".
  print.Line("result", {Result::kOk, ok ? "the service would start"
                                        : "the service would not start as intended (" +
                                              std::to_string(print.failed()) + " " +
                                              (print.failed() == 1 ? "check" : "checks") +
                                              " failed)"});
  std::fflush(out);
  return ok ? 0 : 1;
}

}  // namespace korrbuch::frame
