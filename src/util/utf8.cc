#include "util/utf8.h"

#include <cstdint>
#include <cstring>

namespace korrbuch::util {
namespace {

bool InRange(unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; }

// The length of the well-formed character that starts at s[i], or 0 when the
// bytes there are not one.
std::size_t CharLength(std::string_view s, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char b = at(0);
  if (b < 0x80) return 1;
  std::size_t n = 0;
  unsigned char lo = 0x80;  // range of the second byte
  unsigned char hi = 0xBF;
  if (InRange(b, 0xC2, 0xDF)) {
    n = 2;
  } else if (InRange(b, 0xE0, 0xEF)) {
    n = 3;
    if (b == 0xE0) lo = 0xA0;  // no overlong forms
    if (b == 0xED) hi = 0x9F;  // no surrogate halves
  } else if (InRange(b, 0xF0, 0xF4)) {
    n = 4;
    if (b == 0xF0) lo = 0x90;  // no overlong forms
    if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  if (!InRange(at(1), lo, hi)) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if (!InRange(at(k), 0x80, 0xBF)) return 0;
  }
  return n;
}

}  // namespace

bool IsUtf8(std::string_view s) {
  // Most texts are plain ASCII: 32, then eight bytes at a time while no byte
  // has its high bit set, then byte by byte up to the next character that is
  // not ASCII, which is checked whole.
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  const std::size_t size = s.size();
  std::size_t i = 0;
  while (i < size) {
    while (size - i >= 32) {
      std::uint64_t words[4];
      std::memcpy(words, s.data() + i, 32);
      if (((words[0] | words[1] | words[2] | words[3]) & kHighBits) != 0) break;
      i += 32;
    }
    while (size - i >= 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, s.data() + i, 8);
      if ((word & kHighBits) != 0) break;
      i += 8;
    }
    while (i < size && static_cast<unsigned char>(s[i]) < 0x80) ++i;
    if (i == size) break;
    const std::size_t n = CharLength(s, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::size_t Utf8FitLength(std::string_view s, std::size_t max_bytes) {
  if (s.empty()) return 0;  // an empty view may have no data at all
  std::size_t length = s.size();
  if (const void* nul = std::memchr(s.data(), '\0', s.size()); nul != nullptr) {
    length = static_cast<std::size_t>(static_cast<const char*>(nul) - s.data());
  }
  if (length <= max_bytes) return length;
  if (!IsUtf8(s.substr(0, length))) return max_bytes;
  // s[cut] is the first byte left out; when it continues a character, that
  // character began within the field and goes as well.
  std::size_t cut = max_bytes;
  while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

std::string Utf8Repaired(std::string_view s) {
  std::string out(s);
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = CharLength(s, i);
    if (n == 0) {
      out[i] = '?';
      ++i;
    } else {
      i += n;
    }
  }
  return out;
}

}  // namespace korrbuch::util
