// UTF-8 texts in fixed-width fields.
//
// The records carry texts in fields of a fixed number of bytes, while the
// texts themselves are UTF-8 (German free text, user names with umlauts).
// A text cut to its field must stay a text: it is cut before the character
// that would not fit whole, never inside it. These helpers are the one place
// that decides where a text is cut and what a writer may send.
#ifndef KORRBUCH_UTIL_UTF8_H_
#define KORRBUCH_UTIL_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace korrbuch::util {

// True when `s` is well-formed UTF-8: every character in its shortest form,
// no surrogate halves, nothing above U+10FFFF.
bool IsUtf8(std::string_view s);

// How many bytes of `s` go into a field of room for `max_bytes` bytes. The
// text ends at its first zero byte, if any. A text that fits is kept whole;
// a longer text that is well-formed UTF-8 is cut before the first character
// that does not fit whole; any other text is cut after `max_bytes` bytes.
std::size_t Utf8FitLength(std::string_view s, std::size_t max_bytes);

// `s` with every byte that is not part of a well-formed UTF-8 character
// replaced by '?'. The result has the same length in bytes, so it fits
// wherever `s` fitted.
std::string Utf8Repaired(std::string_view s);

}  // namespace korrbuch::util

#endif  // KORRBUCH_UTIL_UTF8_H_
