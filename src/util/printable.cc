#include "util/printable.h"

#include <cstdint>

namespace korrbuch::util {

namespace {

// The length in bytes of the printable character at text[i] (a character
// from blank to "~", or a well-formed UTF-8 sequence of a character from
// U+00A0 on: no control characters, no surrogates, nothing beyond
// U+10FFFF); 0 when none begins there.
std::size_t PrintableAt(std::string_view text, std::size_t i) {
  const auto c = static_cast<unsigned char>(text[i]);
  if (c >= 0x20 && c <= 0x7E) return 1;
  std::size_t len = 0;
  std::uint32_t cp = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07u;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto t = static_cast<unsigned char>(text[i + k]);
    if ((t & 0xC0u) != 0x80u) return 0;
    cp = (cp << 6) | (t & 0x3Fu);
  }
  const std::uint32_t min = len == 2 ? 0xA0u : len == 3 ? 0x800u : 0x10000u;
  if (cp < min || cp > 0x10FFFFu || (cp >= 0xD800u && cp <= 0xDFFFu)) return 0;
  return len;
}

}  // namespace

bool IsPrintableText(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t len = PrintableAt(text, i);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

std::string EscapedBytes(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::size_t len = PrintableAt(bytes, i);
    if (len == 1 && bytes[i] == '\\') {
      out += "\\\\";
    } else if (len > 0) {
      out.append(bytes.substr(i, len));
    } else {
      const auto c = static_cast<unsigned char>(bytes[i]);
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0x0Fu];
    }
    i += len > 0 ? len : 1;
  }
  return out;
}

}  // namespace korrbuch::util
