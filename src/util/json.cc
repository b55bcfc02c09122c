#include "util/json.h"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "util/utf8.h"

namespace korrbuch::util {

namespace {

constexpr bool PlainByte(unsigned char c) { return c >= 0x20 && c != '"' && c != '\\' && c < 0x80; }

}  // namespace

bool JsonPlain(std::string_view v) {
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
    if (!PlainByte(static_cast<unsigned char>(*p))) return false;
  }
  return true;
}

std::string JsonQuoted(std::string_view v) {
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

void AppendJsonQuoted(std::string& out, std::string_view v) {
  if (JsonPlain(v)) {
    out += '"';
    out += v;
    out += '"';
  } else {
    out += JsonQuoted(v);
  }
}

void Json::BeforeValue() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (!first_.empty()) {
    if (!first_.back()) out_ += ',';
    first_.back() = false;
  }
}

Json& Json::BeginObject() {
  BeforeValue();
  out_ += '{';
  first_.push_back(true);
  return *this;
}

Json& Json::EndObject() {
  out_ += '}';
  if (!first_.empty()) first_.pop_back();
  return *this;
}

Json& Json::BeginArray() {
  BeforeValue();
  out_ += '[';
  first_.push_back(true);
  return *this;
}

Json& Json::EndArray() {
  out_ += ']';
  if (!first_.empty()) first_.pop_back();
  return *this;
}

Json& Json::Key(std::string_view key) {
  BeforeValue();
  if (JsonPlain(key)) {
    out_ += '"';
    out_ += key;
    out_ += "\":";
  } else {
    out_ += JsonQuoted(key);
    out_ += ':';
  }
  after_key_ = true;
  return *this;
}

Json& Json::Str(std::string_view v) {
  BeforeValue();
  AppendJsonQuoted(out_, v);
  return *this;
}

Json& Json::Int(std::int64_t v) {
  BeforeValue();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, r.ptr);
  return *this;
}

Json& Json::Real(double v) {
  BeforeValue();
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  out_ += buf;
  return *this;
}

Json& Json::Bool(bool v) {
  BeforeValue();
  out_ += v ? "true" : "false";
  return *this;
}

Json& Json::Null() {
  BeforeValue();
  out_ += "null";
  return *this;
}

Json& Json::Raw(std::string_view json) {
  BeforeValue();
  out_ += json;
  return *this;
}

}  // namespace korrbuch::util
