// A net service name (NET8) as operators may be shown it: every password it
// carries masked. Whatever the engine takes the name for (a SQLite
// directory, a libpq URI or keyword string), and also inside a longer text
// that quotes it (an engine's error message).
#ifndef KORRBUCH_UTIL_NET8_TEXT_H_
#define KORRBUCH_UTIL_NET8_TEXT_H_

#include <string>
#include <string_view>
#include <vector>

namespace korrbuch::util {

// What stands in for a masked password.
inline constexpr std::string_view kMaskedPassword = "********";

// `text` with every password in it replaced by kMaskedPassword:
// - the password of a URI's user information ("scheme://user:PASSWORD@..."),
//   up to the last "@" of the URI, so that an "@" or "/" in the password
//   hides more rather than less;
// - the value of a URI query parameter "password" (its name also
//   percent-encoded), up to the next "&";
// - the value of every "password" keyword (a whole word, any case, blanks
//   allowed around "="): a quoted value '...' up to its closing quote, with
//   backslash escapes (\' and \\) inside it, to the end of the text when it
//   is never closed; an unquoted value up to the next blank, with backslash
//   escapes.
// Everything else is kept as it stands.
std::string MaskedNet8(std::string_view text);

// The passwords a net service name carries, as written (the raw text that
// MaskedNet8 masks) and as meant (quotes and escapes taken off, a URI's
// percent-encoding decoded); no empty ones. For taking them out of an
// engine's message, which may quote either.
std::vector<std::string> Net8Passwords(std::string_view net8);

}  // namespace korrbuch::util

#endif  // KORRBUCH_UTIL_NET8_TEXT_H_
