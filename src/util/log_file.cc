#include "util/log_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <utility>
#include <vector>

namespace korrbuch::util {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

constexpr std::string_view kLogStem = "../ostravine_php/log/velquadra_";
constexpr std::string_view kTraceName = "vellaufzeit.txt";

struct LogState {
  std::string log_name = std::string(kLogStem) + ".log";
  std::string bak_name = std::string(kLogStem) + ".bak";
  std::string trace_name = std::string(kTraceName);
  // The log file could not be opened last time: lines go to standard error.
  bool unusable = false;
  // Lines of work that may still be undone are held until Log_Release.
  bool holding = false;
  std::vector<std::string> held;  // complete lines, time stamp and line end included
  std::vector<std::string> held_trace;  // complete trace lines, as the file would get them
  // Lines of a pass of the service's loop, kept until Log_EndCollect.
  bool collecting = false;
  std::vector<std::string> collected;  // complete lines, as `held`
};

LogState& State() {
  static LogState state;
  return state;
}

// `name` inside `base_dir`; "." leaves the name relative to the working
// directory unchanged.
std::string InDirectory(std::string_view base_dir, std::string_view name) {
  if (base_dir.empty() || base_dir == ".") return std::string(name);
  std::string path(base_dir);
  if (path.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

std::tm LocalNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) local = std::tm{};
  return local;
}

void ReportUnusable(LogState& st, const char* reason) {
  if (st.unusable) return;
  st.unusable = true;
  std::fprintf(stderr,
               "korrbuch: cannot open log file %s: %s; log lines go to standard error until it "
               "can be opened\n",
               st.log_name.c_str(), reason);
  std::fflush(stderr);
}

File OpenLog(LogState& st) {
  File f(std::fopen(st.log_name.c_str(), "a"));
  if (!f) {
    const int err = errno;
    ReportUnusable(st, std::strerror(err));
  } else if (st.unusable) {
    st.unusable = false;
    std::fprintf(stderr, "korrbuch: log file %s can be opened again; log lines go there\n",
                 st.log_name.c_str());
    std::fflush(stderr);
  }
  return f;
}

// The directory of the log file ("." when its name has none).
std::string LogDirectory(const std::string& log_name) {
  const std::size_t slash = log_name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return log_name.substr(0, slash);
}

// The line as the log file receives it: time stamp, two blanks, the text.
std::string LogLine(std::string_view text) {
  const std::tm local = LocalNow();
  char stamp[32] = {};
  const std::size_t stamp_len = std::strftime(stamp, sizeof(stamp), "%Y-%m-%d %H:%M:%S", &local);
  std::string line;
  line.reserve(stamp_len + 2 + text.size() + 1);
  line.append(stamp, stamp_len);
  line.append("  ");
  line.append(text);
  line.push_back('\n');
  return line;
}

void WriteToStderr(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace

void Log_Init(std::string_view schema, std::string_view base_dir) {
  LogState& st = State();
  std::string stem = InDirectory(base_dir, kLogStem);
  stem.append(schema);
  st.log_name = stem + ".log";
  st.bak_name = stem + ".bak";
  st.unusable = false;
}

const std::string& Log_FileName() { return State().log_name; }

const std::string& Log_BakName() { return State().bak_name; }

std::string Log_Directory() { return LogDirectory(State().log_name); }

bool Log_Writable(std::string* reason) {
  const LogState& st = State();
  const std::string dir = LogDirectory(st.log_name);
  // An existing file must be writable; otherwise its directory must let a
  // file be created in it.
  const bool exists = ::access(st.log_name.c_str(), F_OK) == 0;
  const int rc = exists ? ::access(st.log_name.c_str(), W_OK)
                        : ::access(dir.c_str(), W_OK | X_OK);
  if (rc == 0) return true;
  if (reason != nullptr) *reason = std::strerror(errno);
  return false;
}

void Log_Probe() {
  std::string reason;
  if (!Log_Writable(&reason)) ReportUnusable(State(), reason.c_str());
}

namespace {

// Appends one complete line, rotating the file first when it is too large;
// to standard error while the file cannot be opened.
void AppendLine(LogState& st, const std::string& line) {
  if (st.collecting) {
    st.collected.push_back(line);
    return;
  }
  File f = OpenLog(st);
  if (!f) {
    WriteToStderr(line);
    return;
  }
  if (std::fseek(f.get(), 0, SEEK_END) == 0 && std::ftell(f.get()) > kLogRotateSize) {
    f.reset();
    std::remove(st.bak_name.c_str());  // a missing ".bak" is no error
    std::rename(st.log_name.c_str(), st.bak_name.c_str());
    f = OpenLog(st);  // a failed rename appends to the old file
    if (!f) {
      WriteToStderr(line);
      return;
    }
  }
  std::fwrite(line.data(), 1, line.size(), f.get());
}

// The trace line of `label_format` at the local time now.
std::string TraceLine(const char* label_format) {
  const std::tm local = LocalNow();
  char small[256];
  const int needed =
      std::snprintf(small, sizeof(small), label_format, local.tm_hour, local.tm_min, local.tm_sec);
  if (needed < 0) return std::string();
  const std::size_t len = static_cast<std::size_t>(needed);
  if (len < sizeof(small)) return std::string(small, len);
  std::vector<char> large(len + 1);
  std::snprintf(large.data(), large.size(), label_format, local.tm_hour, local.tm_min,
                local.tm_sec);
  return std::string(large.data(), len);
}

// Appends one complete trace line (the file opened and closed for it);
// skipped when the file cannot be opened.
void AppendTraceLine(const LogState& st, const std::string& line) {
  File f(std::fopen(st.trace_name.c_str(), "a"));
  if (!f) return;
  std::fwrite(line.data(), 1, line.size(), f.get());
}

}  // namespace

void Log_Write(std::string_view text) {
  LogState& st = State();
  std::string line = LogLine(text);
  if (st.holding) {
    st.held.push_back(std::move(line));
  } else {
    AppendLine(st, line);
  }
}

void Log_Hold() {
  LogState& st = State();
  st.held.clear();
  st.held_trace.clear();
  st.holding = true;
}

void Log_Release(bool keep) {
  LogState& st = State();
  st.holding = false;
  if (keep) {
    for (const std::string& line : st.held) AppendLine(st, line);
    for (const std::string& line : st.held_trace) AppendTraceLine(st, line);
  }
  st.held.clear();
  st.held.shrink_to_fit();
  st.held_trace.clear();
  st.held_trace.shrink_to_fit();
}

void Log_Collect() {
  LogState& st = State();
  st.collected.clear();
  st.collecting = true;
}

std::vector<std::string> Log_Collected() {
  const LogState& st = State();
  std::vector<std::string> texts;
  texts.reserve(st.collected.size());
  for (const std::string& line : st.collected) {
    // "<stamp>  <text>\n": the text between the first two blanks and the end.
    const std::size_t gap = line.find("  ");
    const std::size_t from = gap == std::string::npos ? 0 : gap + 2;
    const std::size_t to = line.empty() || line.back() != '\n' ? line.size() : line.size() - 1;
    texts.push_back(line.substr(from, to > from ? to - from : 0));
  }
  return texts;
}

void Log_EndCollect(bool keep) {
  LogState& st = State();
  st.collecting = false;
  std::vector<std::string> lines;
  lines.swap(st.collected);
  if (keep) {
    for (const std::string& line : lines) AppendLine(st, line);
  }
}

void Log_Printf(const char* fmt, ...) {
  char small[1024];
  va_list args;
  va_start(args, fmt);
  va_list again;
  va_copy(again, args);
  const int needed = std::vsnprintf(small, sizeof(small), fmt, args);
  va_end(args);
  if (needed < 0) {
    va_end(again);
    return;
  }
  const std::size_t len = static_cast<std::size_t>(needed);
  if (len < sizeof(small)) {
    va_end(again);
    Log_Write(std::string_view(small, len));
    return;
  }
  std::vector<char> large(len + 1);
  std::vsnprintf(large.data(), large.size(), fmt, again);
  va_end(again);
  Log_Write(std::string_view(large.data(), len));
}

void Trace_Init(std::string_view base_dir) {
  State().trace_name = InDirectory(base_dir, kTraceName);
}

const std::string& Trace_FileName() { return State().trace_name; }

void Trace_Write(const char* label_format) {
  if (label_format == nullptr) return;
  LogState& st = State();
  std::string line = TraceLine(label_format);
  if (st.holding) {
    st.held_trace.push_back(std::move(line));
  } else {
    AppendTraceLine(st, line);
  }
}

}  // namespace korrbuch::util
