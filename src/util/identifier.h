// Plain identifiers: the only names from outside (the configuration's
// schema) that may reach SQL text or a path.
#ifndef KORRBUCH_UTIL_IDENTIFIER_H_
#define KORRBUCH_UTIL_IDENTIFIER_H_

#include <string_view>

namespace korrbuch::util {

// A letter, then letters, digits, '_', '$' or '#'.
constexpr bool IsPlainIdentifier(std::string_view s) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  if (s.empty() || !letter(s[0])) return false;
  for (char c : s) {
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '$' && c != '#') return false;
  }
  return true;
}

}  // namespace korrbuch::util

#endif  // KORRBUCH_UTIL_IDENTIFIER_H_
