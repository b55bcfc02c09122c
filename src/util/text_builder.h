// TextBuilder: a text written piece by piece into room that it keeps from
// text to text. Appending copies into room already there (grown only when a
// text needs more), and the appends are inlined, so that a fixed piece is
// copied as a constant: as fast as hand-written copying, for the sentences
// and JSON that are written on every booked correction.
//
//   util::TextBuilder t;
//   t.Add("Fehler ", 1501, '.');      // "Fehler 1501."
//
// Add takes texts, characters and whole numbers; any other type gets a form
// by an overload `void AppendTo(util::TextBuilder&, T)` in its own namespace
// (booking/explanations.h writes times and days that way). TextOf(parts...)
// is the same as a std::string.
#ifndef KORRBUCH_UTIL_TEXT_BUILDER_H_
#define KORRBUCH_UTIL_TEXT_BUILDER_H_

#include <algorithm>
#include <charconv>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace korrbuch::util {

class TextBuilder {
 public:
  template <typename... Parts>
  TextBuilder& Add(const Parts&... parts) {
    (AppendTo(*this, parts), ...);
    return *this;
  }

  [[gnu::always_inline]] TextBuilder& operator+=(std::string_view v) {
    Room(v.size());
    if (!v.empty()) std::memcpy(room_.data() + len_, v.data(), v.size());
    len_ += v.size();
    return *this;
  }
  [[gnu::always_inline]] TextBuilder& operator+=(char c) {
    Room(1);
    room_[len_++] = c;
    return *this;
  }
  // Room for `n` more bytes at the end of the text, counted in it: the
  // caller writes all n of them.
  [[gnu::always_inline]] char* Extend(std::size_t n) {
    Room(n);
    char* at = room_.data() + len_;
    len_ += n;
    return at;
  }
  // A whole number in decimal, as std::to_chars writes it.
  void Number(std::int64_t v) {
    Room(kDigits);
    char* at = room_.data() + len_;
    // Most figures are minutes of a day, numbers and indicators: below
    // 10,000, written digit by digit; the rest by to_chars.
    if (v >= 0 && v < 10000) {
      const auto u = static_cast<unsigned>(v);
      const std::size_t n = u < 10 ? 1 : u < 100 ? 2 : u < 1000 ? 3 : 4;
      unsigned rest = u;
      for (std::size_t i = n; i > 0; --i) {
        at[i - 1] = static_cast<char>('0' + rest % 10);
        rest /= 10;
      }
      len_ += n;
      return;
    }
    len_ = static_cast<std::size_t>(std::to_chars(at, at + kDigits, v).ptr - room_.data());
  }

  // Starts a new text; the room stays.
  void Clear() { len_ = 0; }
  std::size_t size() const { return len_; }
  std::string_view view() const { return std::string_view(room_.data(), len_); }
  // The text; the builder is empty afterwards (its room goes with the text).
  std::string Take() {
    room_.resize(len_);
    std::string text = std::move(room_);
    room_.clear();
    len_ = 0;
    return text;
  }

 private:
  static constexpr std::size_t kDigits = 20;  // any 64-bit number, its sign included
  static constexpr std::size_t kFirstRoom = 256;

  [[gnu::always_inline]] void Room(std::size_t n) {
    if (len_ + n > room_.size()) Grow(n);
  }
  [[gnu::noinline]] void Grow(std::size_t n) {
    room_.resize(std::max({room_.size() * 2, len_ + n, kFirstRoom}));
  }

  std::string room_;  // its size is the room; the text is its first len_ bytes
  std::size_t len_ = 0;
};

// The forms of the plain types.
[[gnu::always_inline]] inline void AppendTo(TextBuilder& t, std::string_view v) { t += v; }
[[gnu::always_inline]] inline void AppendTo(TextBuilder& t, const char* v) {
  t += std::string_view(v);
}
[[gnu::always_inline]] inline void AppendTo(TextBuilder& t, char c) { t += c; }
template <std::integral Int>
  requires(!std::same_as<Int, char> && !std::same_as<Int, bool> &&
           (std::signed_integral<Int> || sizeof(Int) < sizeof(std::int64_t)))
inline void AppendTo(TextBuilder& t, Int v) {
  t.Number(static_cast<std::int64_t>(v));
}

template <typename... Parts>
std::string TextOf(const Parts&... parts) {
  TextBuilder t;
  t.Add(parts...);
  return t.Take();
}

}  // namespace korrbuch::util

#endif  // KORRBUCH_UTIL_TEXT_BUILDER_H_
