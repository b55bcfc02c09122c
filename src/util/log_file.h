// The log file (one time-stamped line per reported error, rotated past
// 5,000,000 bytes) and the trace file (coarse timing lines).
//
// Both files are opened and closed for every line. The log file lives at
// "../ostravine_php/log/velquadra_<schema>.log" with its predecessor ".bak",
// the trace file is "vellaufzeit.txt"; both relative to the working
// directory. The log file's directory is not created here.
//
// While the log file cannot be opened (its directory missing, say), every
// line goes to standard error instead, exactly as it would stand in the
// file; the first line of such a stretch is preceded by one message naming
// the file and the reason. As soon as the file can be opened again, lines go
// to it again (and standard error says so once).
#ifndef KORRBUCH_UTIL_LOG_FILE_H_
#define KORRBUCH_UTIL_LOG_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korrbuch::util {

// A log file larger than this many bytes is rotated before the next line.
inline constexpr std::int64_t kLogRotateSize = 5000000;

// Builds the two log file names from the schema (an empty schema gives
// "velquadra_.log"). `base_dir` stands for the working directory: "." keeps
// the names relative exactly as above; tests pass another directory.
void Log_Init(std::string_view schema, std::string_view base_dir = ".");

// The current log file names.
const std::string& Log_FileName();
const std::string& Log_BakName();

// The directory the log file lives in ("../ostravine_php/log" in production).
std::string Log_Directory();

// Whether a line could be written to the log file now, without writing or
// creating anything: the file, when it exists, is writable, or else its
// directory lets it be created. *reason (optional) receives the system's
// reason otherwise.
bool Log_Writable(std::string* reason);

// Says on standard error at once (instead of at the first line) that the log
// file cannot be written, when Log_Writable says so; lines then go to
// standard error as described above.
void Log_Probe();

// Appends "YYYY-MM-DD HH:MM:SS  <text>\n" to the log file, rotating it
// first when it is larger than kLogRotateSize. The text is written unchanged.
// When the file cannot be opened the line goes to standard error instead
// (see above).
void Log_Write(std::string_view text);

// Holding the lines of work that may be undone. After Log_Hold, Log_Write
// and Trace_Write keep their lines (each formatted with the time it was
// written) instead of appending them; Log_Release(true) appends them in
// order, the log lines to the log file and the trace lines to the trace
// file, Log_Release(false) drops them. Either ends the hold. The service
// holds the lines of a batch run that it may roll back and run again, so
// that lines about work that was undone never reach the operators: neither
// its log lines nor the trace lines of phases that never stood.
void Log_Hold();
void Log_Release(bool keep);

// Collecting the lines of one pass of the service's loop, so that the loop
// can judge them before they reach the operators (a failure that only
// repeats the one before is not written again). After Log_Collect, every
// line that would be appended to the log file (also the lines a
// Log_Release(true) appends) is kept instead, with the time it was written;
// Log_Collected gives their texts (without the time stamps);
// Log_EndCollect(true) appends them in order, Log_EndCollect(false) drops
// them. Either ends the collection. Holding works inside a collection.
void Log_Collect();
std::vector<std::string> Log_Collected();
void Log_EndCollect(bool keep);

// Formats like printf (pass statuses as static_cast<long>(...) for %ld) and
// hands the result to Log_Write. Nothing is cut.
void Log_Printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Sets the directory of the trace file ("." = the working directory).
void Trace_Init(std::string_view base_dir = ".");

// The current trace file name.
const std::string& Trace_FileName();

// Appends one line to the trace file: `label_format` is a fixed format that
// takes the local hour, minute and second as three ints (for example
// "Programmstart: %02d:%02d:%02d\n"). Skipped when the file cannot be opened.
// While lines are held (Log_Hold), the line is kept with the time of this
// call and written (or dropped) by Log_Release.
void Trace_Write(const char* label_format);

}  // namespace korrbuch::util

#endif  // KORRBUCH_UTIL_LOG_FILE_H_
