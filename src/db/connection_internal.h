// What the connection's own source files share (connection.cc,
// connection_deferred.cc); no other caller includes it.
#ifndef KORRBUCH_DB_CONNECTION_INTERNAL_H_
#define KORRBUCH_DB_CONNECTION_INTERNAL_H_

#include <cstdint>
#include <cstring>
#include <string_view>

#include "util/utf8.h"

namespace korrbuch::db::internal {

// True when a bound text is not well-formed UTF-8 and travels repaired.
// Plain ASCII, the usual text, is seen as such here: its bytes are or-ed
// together eight, four, two and one at a time and looked at once.
inline bool NeedsRepair(std::string_view s) {
  const char* p = s.data();
  std::size_t n = s.size();
  std::uint64_t bits = 0;
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    bits |= w;
  }
  if ((n & 4) != 0) {
    std::uint32_t w;
    std::memcpy(&w, p, sizeof w);
    bits |= w;
    p += 4;
  }
  if ((n & 2) != 0) {
    std::uint16_t w;
    std::memcpy(&w, p, sizeof w);
    bits |= w;
    p += 2;
  }
  if ((n & 1) != 0) bits |= static_cast<unsigned char>(*p);
  if ((bits & 0x8080808080808080ULL) == 0) return false;
  return !util::IsUtf8(s);
}

}  // namespace korrbuch::db::internal

#endif  // KORRBUCH_DB_CONNECTION_INTERNAL_H_
