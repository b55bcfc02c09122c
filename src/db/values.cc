/*
 * Turns a fetched value into what its output asks for: a text field, a 32-bit integer, a double or
 * the exact bytes. Out::Store chooses by the output's kind first, then by the value's type, and
 * the helpers convert between the two. Conversions report no failure: numbers are clamped to the
 * integer's range, texts are cut to the field, and a text without a number reads as 0.
 */
#include "db/values.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "util/utf8.h"

namespace korrbuch::db {
namespace {

std::int32_t ToInt32(std::int64_t v) {
  if (v > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (v < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(v);
}

std::int32_t ToInt32(double d) {
  // NaN is caught first because it would fail both comparisons below and reach the cast, which is
  // undefined for a value the integer cannot hold. 2147483650.7 truncates to 2147483650 and gives
  // 2147483647.
  if (std::isnan(d)) return 0;
  double r = std::trunc(d);
  if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

// A fetched text cut to its field, as Text<N> cuts an assigned one.
void CopyText(char* target, std::size_t width, std::string_view s) {
  std::size_t n = s.size();
  // The usual text fits and holds no zero byte: taken whole.
  if (n >= width || (n > 0 && std::memchr(s.data(), '\0', n) != nullptr)) {
    // One byte is kept for the closing zero, so a width of 4 takes "abc" whole but sends "abcd"
    // here. The width must be at least 1, or width - 1 wraps around.
    n = util::Utf8FitLength(s, width - 1);
  }
  if (n > 0) std::memcpy(target, s.data(), n);
  // Clears the whole tail, so nothing of a longer earlier value stays behind: "ab" in a field of 6
  // is followed by four zeros.
  std::memset(target + n, 0, width - n);
}

std::string FormatReal(double d) {
  char buf[64];
  // Fifteen significant digits: 0.1 gives "0.1" and 2.0 gives "2", while a double that needs more
  // digits is rounded.
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

// The conversions between kinds (a number into a text field, a text into a
// number), apart from the common stores so that these stay lean.
[[gnu::noinline]] void StoreIntoText(char* t, std::size_t width, const Value& v) {
  switch (v.type) {
    case Value::Type::kText:
    case Value::Type::kBlob: CopyText(t, width, v.s); break;
    case Value::Type::kInt: CopyText(t, width, std::to_string(v.i)); break;
    case Value::Type::kReal: CopyText(t, width, FormatReal(v.d)); break;
    case Value::Type::kNull: CopyText(t, width, ""); break;
  }
}

// strtod takes the leading number and ignores the rest: "12abc" gives 12, and a text with no
// number in front gives 0.
[[gnu::noinline]] double TextNumber(const Value& v) { return std::strtod(v.s.c_str(), nullptr); }

[[gnu::noinline]] void StoreExact(ExactValue* e, const Value& v) {
  e->blob = v.type == Value::Type::kBlob;
  switch (v.type) {
    case Value::Type::kText:
    case Value::Type::kBlob: e->bytes.assign(v.s); break;
    case Value::Type::kInt: e->bytes = std::to_string(v.i); break;
    case Value::Type::kReal: e->bytes = FormatReal(v.d); break;
    case Value::Type::kNull: e->bytes.clear(); break;
  }
}

}  // namespace

void Out::Store(const Value& v) const {
  switch (kind_) {
    case Kind::kText:
      if (v.type == Value::Type::kText) {
        CopyText(static_cast<char*>(target_), width_, v.s);
      } else {
        StoreIntoText(static_cast<char*>(target_), width_, v);
      }
      break;
    case Kind::kInt: {
      std::int32_t& i = *static_cast<std::int32_t*>(target_);
      switch (v.type) {
        case Value::Type::kInt: i = ToInt32(v.i); break;
        case Value::Type::kReal: i = ToInt32(v.d); break;
        case Value::Type::kText:
        case Value::Type::kBlob: i = ToInt32(TextNumber(v)); break;
        case Value::Type::kNull: i = 0; break;
      }
      break;
    }
    case Kind::kReal: {
      double& d = *static_cast<double*>(target_);
      switch (v.type) {
        case Value::Type::kInt: d = static_cast<double>(v.i); break;
        case Value::Type::kReal: d = v.d; break;
        case Value::Type::kText:
        case Value::Type::kBlob: d = TextNumber(v); break;
        case Value::Type::kNull: d = 0.0; break;
      }
      break;
    }
    case Kind::kExact: StoreExact(static_cast<ExactValue*>(target_), v); break;
  }
}

void Out::StoreNull() const {
  switch (kind_) {
    case Kind::kText: std::memset(target_, 0, width_); break;
    case Kind::kInt: *static_cast<std::int32_t*>(target_) = 0; break;
    case Kind::kReal: *static_cast<double*>(target_) = 0.0; break;
    case Kind::kExact: {
      ExactValue& e = *static_cast<ExactValue*>(target_);
      e.bytes.clear();
      e.blob = false;
      break;
    }
  }
}

}  // namespace korrbuch::db
