/*
 * Holds the slower parts of the JSON writer: escaping a text byte by byte, for texts the inline
 * check finds not plain, and formatting a double.
 */
#include "util/json.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "util/utf8.h"

namespace korrbuch::util {

std::string JsonQuoted(std::string_view v) {
  // Repaired first, so that the loop can copy bytes from 0x80 up unchanged.
  const std::string text = IsUtf8(v) ? std::string(v) : Utf8Repaired(v);
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          out += buf;
        } else {
          out += ch;
        }
    }
  }
  out += '"';
  return out;
}

// Writes no comma itself: Str or Key has dealt with it before Text gets here.
Json& Json::Quoted(std::string_view v) {
  out_ += JsonQuoted(v);
  comma_ = true;
  return *this;
}

Json& Json::Real(double v) {
  Comma();
  char buf[40];
  const int n = std::snprintf(buf, sizeof buf, "%.15g", v);
  return Verbatim(std::string_view(buf, static_cast<std::size_t>(n)));
}

}  // namespace korrbuch::util
