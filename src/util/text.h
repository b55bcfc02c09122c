// Text<N>: a fixed-width, always terminated text field of N bytes (room for
// N - 1 bytes of text), as the records of the plan tables carry them.
// Assigning a longer text cuts it to the field (a UTF-8 text before the
// character that does not fit whole, see util/utf8.h); nothing ever writes
// past the field.
#ifndef KORRBUCH_UTIL_TEXT_H_
#define KORRBUCH_UTIL_TEXT_H_

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

#include "util/utf8.h"

namespace korrbuch {

template <std::size_t N>
class Text {
  static_assert(N >= 1, "a text field needs room for its terminator");

 public:
  static constexpr std::size_t kWidth = N;
  static constexpr std::size_t kMaxLength = N - 1;

  Text() { buf_.fill('\0'); }
  Text(std::string_view s) { Assign(s); }  // NOLINT: implicit by design
  Text(const char* s) { Assign(s == nullptr ? std::string_view() : std::string_view(s)); }

  Text& operator=(std::string_view s) {
    Assign(s);
    return *this;
  }
  Text& operator=(const char* s) {
    Assign(s == nullptr ? std::string_view() : std::string_view(s));
    return *this;
  }

  // Copies as much of s as fits into kMaxLength bytes (util::Utf8FitLength:
  // stops at an embedded terminator, never cuts a UTF-8 character), then
  // fills the rest of the field with terminators.
  void Assign(std::string_view s) {
    const std::size_t n = util::Utf8FitLength(s, kMaxLength);
    if (n > 0) std::memmove(buf_.data(), s.data(), n);  // s may be a view of this field
    std::fill(buf_.begin() + static_cast<std::ptrdiff_t>(n), buf_.end(), '\0');
  }
  void Clear() { buf_.fill('\0'); }

  // Cuts the text at the first occurrence of c, if any.
  void CutAt(char c) {
    char* p = static_cast<char*>(std::memchr(buf_.data(), c, size()));
    if (p != nullptr) std::fill(p, buf_.data() + N, '\0');
  }

  const char* c_str() const { return buf_.data(); }
  // Raw room of the field (kWidth bytes), for code that fills it in place
  // and keeps it terminated.
  char* data() { return buf_.data(); }
  std::size_t size() const { return std::strlen(buf_.data()); }
  bool empty() const { return buf_[0] == '\0'; }
  std::string_view view() const { return std::string_view(buf_.data(), size()); }
  std::string str() const { return std::string(view()); }
  operator std::string_view() const { return view(); }  // NOLINT: implicit by design

  // Texts compare by their characters. The overloads for a text of the same
  // width and for a C string are exact matches, so that C++20's reversed
  // candidates never make a comparison ambiguous (Clang warns about that).
  friend bool operator==(const Text& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }
  friend bool operator==(const Text& a, const char* b) {
    return a.view() == (b == nullptr ? std::string_view() : std::string_view(b));
  }

 private:
  std::array<char, N> buf_;
};

}  // namespace korrbuch

#endif  // KORRBUCH_UTIL_TEXT_H_
