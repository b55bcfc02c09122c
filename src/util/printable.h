// Printable text: what a value from outside (a decrypted configuration
// value, a name built from one) must be before it is shown to an operator.
#ifndef KORRBUCH_UTIL_PRINTABLE_H_
#define KORRBUCH_UTIL_PRINTABLE_H_

#include <string>
#include <string_view>

namespace korrbuch::util {

// Characters from blank to "~", and well-formed UTF-8 sequences of
// characters from U+00A0 on; no control characters (C0, DEL, C1), no
// surrogates, nothing beyond U+10FFFF. The empty text is printable.
bool IsPrintableText(std::string_view text);

// `bytes` as printable text that names them exactly: each character that
// IsPrintableText takes stays as it is, a backslash becomes "\\", and every
// other byte (a control character, a zero byte, a byte that is not part of
// a well-formed UTF-8 character) becomes "\xNN" (upper-case hexadecimal).
std::string EscapedBytes(std::string_view bytes);

}  // namespace korrbuch::util

#endif  // KORRBUCH_UTIL_PRINTABLE_H_
