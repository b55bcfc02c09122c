// Json: the writer of JSON text: objects, arrays, texts, whole numbers,
// amounts, truth values and null, written in order into a TextBuilder (the
// room is kept when the writer is used again after Clear). Commas come by
// themselves: a value or key after another one in the same object or array
// is preceded by one. Texts are escaped as JSON requires; bytes that are
// not UTF-8 are written as '?'. Keys are written in the program (a key is
// checked when the program is compiled to need no escaping).
//
//   util::Json j;
//   j.BeginObject().Field("check", "rest").Field("gap_minutes", 480).EndObject();
//   // {"check":"rest","gap_minutes":480}
#ifndef KORRBUCH_UTIL_JSON_H_
#define KORRBUCH_UTIL_JSON_H_

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "util/text_builder.h"

namespace korrbuch::util {

// True when the text can be written between quotes as it is (nothing to
// escape, plain ASCII).
constexpr bool JsonPlainByte(unsigned char c) {
  return c >= 0x20 && c != '"' && c != '\\' && c < 0x80;
}
// (Inline, so that a text known when the program is compiled is judged
// then.)
[[gnu::always_inline]] inline bool JsonPlain(std::string_view v) {
  // Eight bytes at a time: a byte with its high bit set (not ASCII), below
  // 0x20, or equal to '"' or '\\' marks the word (each test is exact for
  // "some byte of the word"), then the bytes left one by one.
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
  constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
  const char* p = v.data();
  std::size_t n = v.size();
  for (; n >= 8; p += 8, n -= 8) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    const std::uint64_t quote = w ^ (kOnes * '"');
    const std::uint64_t backslash = w ^ (kOnes * '\\');
    const std::uint64_t marks = w | ((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) |
                                ((backslash - kOnes) & ~backslash);
    if ((marks & kHigh) != 0) return false;
  }
  for (; n > 0; ++p, --n) {
    if (!JsonPlainByte(static_cast<unsigned char>(*p))) return false;
  }
  return true;
}
// The text as a JSON string literal, quotes included.
std::string JsonQuoted(std::string_view v);

// A key of a JSON object, as the program writes it.
class JsonKey {
 public:
  consteval JsonKey(const char* key) : text_(key) {  // NOLINT: implicit by design
    for (const char c : text_) {
      if (!JsonPlainByte(static_cast<unsigned char>(c))) throw "a key must need no escaping";
    }
  }
  constexpr std::string_view text() const { return text_; }

 private:
  std::string_view text_;
};

class Json {
 public:
  Json& BeginObject() { return Open('{'); }
  Json& EndObject() { return Close('}'); }
  Json& BeginArray() { return Open('['); }
  Json& EndArray() { return Close(']'); }
  // The key of the next value inside an object. (The writing is inlined, so
  // that a key is copied as a constant.)
  [[gnu::always_inline]] Json& Key(JsonKey key) {
    const std::string_view k = key.text();
    char* at = out_.Extend(k.size() + (comma_ ? 4 : 3));
    if (comma_) *at++ = ',';
    *at++ = '"';
    std::memcpy(at, k.data(), k.size());
    at += k.size();
    at[0] = '"';
    at[1] = ':';
    comma_ = false;
    return *this;
  }
  Json& Str(std::string_view v) {
    Comma();
    return Text(v);
  }
  Json& Int(std::int64_t v) {
    Comma();
    return Number(v);
  }
  // An amount with at most the digits a double holds, "%.15g".
  Json& Real(double v);
  Json& Bool(bool v) { return Raw(v ? "true" : "false"); }
  Json& Null() { return Raw("null"); }
  // A value that is already JSON text.
  Json& Raw(std::string_view json) {
    Comma();
    return Verbatim(json);
  }

  // Key and value in one.
  [[gnu::always_inline]] Json& Field(JsonKey key, std::string_view v) { return Key(key).Text(v); }
  [[gnu::always_inline]] Json& Field(JsonKey key, const char* v) { return Key(key).Text(v); }
  [[gnu::always_inline]] Json& Field(JsonKey key, std::int32_t v) { return Key(key).Number(v); }
  [[gnu::always_inline]] Json& Field(JsonKey key, std::int64_t v) { return Key(key).Number(v); }
  [[gnu::always_inline]] Json& Field(JsonKey key, bool v) {
    return Key(key).Verbatim(v ? "true" : "false");
  }
  Json& Field(JsonKey key, double v) { return Key(key).Real(v); }

  // Starts a new text; the room stays.
  void Clear() {
    out_.Clear();
    comma_ = false;
  }
  std::string_view text() const { return out_.view(); }
  std::string Take() {
    comma_ = false;
    return out_.Take();
  }

 private:
  // A comma when a value or key stands before this one at the same level.
  [[gnu::always_inline]] void Comma() {
    if (comma_) out_ += ',';
  }
  // The values themselves, after the comma (or the key).
  [[gnu::always_inline]] Json& Text(std::string_view v) {
    if (JsonPlain(v)) {
      char* at = out_.Extend(v.size() + 2);
      at[0] = '"';
      if (!v.empty()) std::memcpy(at + 1, v.data(), v.size());
      at[v.size() + 1] = '"';
      comma_ = true;
      return *this;
    }
    return Quoted(v);
  }
  Json& Quoted(std::string_view v);
  Json& Number(std::int64_t v) {
    out_.Number(v);
    comma_ = true;
    return *this;
  }
  [[gnu::always_inline]] Json& Verbatim(std::string_view v) {
    out_ += v;
    comma_ = true;
    return *this;
  }
  Json& Open(char bracket) {
    Comma();
    out_ += bracket;
    comma_ = false;
    return *this;
  }
  Json& Close(char bracket) {
    out_ += bracket;
    comma_ = true;
    return *this;
  }

  TextBuilder out_;
  bool comma_ = false;  // a value or key was written at this level
};

}  // namespace korrbuch::util

#endif  // KORRBUCH_UTIL_JSON_H_
