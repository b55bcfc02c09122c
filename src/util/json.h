// A small writer of JSON text: objects, arrays, texts, whole numbers,
// amounts and truth values, written in order. Texts are escaped as JSON
// requires; bytes that are not UTF-8 are written as '?'.
#ifndef KORRBUCH_UTIL_JSON_H_
#define KORRBUCH_UTIL_JSON_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korrbuch::util {

class Json {
 public:
  Json& BeginObject();
  Json& EndObject();
  Json& BeginArray();
  Json& EndArray();
  // The key of the next value inside an object.
  Json& Key(std::string_view key);
  Json& Str(std::string_view v);
  Json& Int(std::int64_t v);
  // An amount with at most the digits a double holds, "%.15g".
  Json& Real(double v);
  Json& Bool(bool v);
  Json& Null();
  // A value that is already JSON text.
  Json& Raw(std::string_view json);

  // Key and value in one.
  Json& Field(std::string_view key, std::string_view v) { return Key(key).Str(v); }
  Json& Field(std::string_view key, const char* v) { return Key(key).Str(v); }
  Json& Field(std::string_view key, std::int32_t v) { return Key(key).Int(v); }
  Json& Field(std::string_view key, std::int64_t v) { return Key(key).Int(v); }
  Json& Field(std::string_view key, bool v) { return Key(key).Bool(v); }
  Json& Field(std::string_view key, double v) { return Key(key).Real(v); }

  const std::string& text() const { return out_; }
  std::string Take() { return std::move(out_); }

 private:
  void BeforeValue();
  std::string out_;
  std::vector<bool> first_;  // per open object/array: no element written yet
  bool after_key_ = false;
};

// True when the text can be written between quotes as it is (nothing to
// escape, plain ASCII).
bool JsonPlain(std::string_view v);
// The text as a JSON string literal, quotes included.
std::string JsonQuoted(std::string_view v);
// The same, appended to `out` (a text with nothing to escape is copied as
// it is).
void AppendJsonQuoted(std::string& out, std::string_view v);

}  // namespace korrbuch::util

#endif  // KORRBUCH_UTIL_JSON_H_
