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
  if (std::isnan(d)) return 0;
  double r = std::trunc(d);
  if (r >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (r <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

// A fetched text cut to its field, as Text<N> cuts an assigned one.
void CopyText(char* target, std::size_t width, std::string_view s) {
  const std::size_t n = util::Utf8FitLength(s, width - 1);
  if (n > 0) std::memcpy(target, s.data(), n);
  std::memset(target + n, 0, width - n);
}

std::string FormatReal(double d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", d);
  return buf;
}

}  // namespace

void Out::Store(const Value& v) const {
  switch (kind_) {
    case Kind::kText: {
      char* t = static_cast<char*>(target_);
      switch (v.type) {
        case Value::Type::kText: CopyText(t, width_, v.s); break;
        case Value::Type::kInt: CopyText(t, width_, std::to_string(v.i)); break;
        case Value::Type::kReal: CopyText(t, width_, FormatReal(v.d)); break;
        case Value::Type::kNull: CopyText(t, width_, ""); break;
      }
      break;
    }
    case Kind::kInt: {
      std::int32_t& i = *static_cast<std::int32_t*>(target_);
      switch (v.type) {
        case Value::Type::kInt: i = ToInt32(v.i); break;
        case Value::Type::kReal: i = ToInt32(v.d); break;
        case Value::Type::kText: i = ToInt32(std::strtod(v.s.c_str(), nullptr)); break;
        case Value::Type::kNull: i = 0; break;
      }
      break;
    }
    case Kind::kReal: {
      double& d = *static_cast<double*>(target_);
      switch (v.type) {
        case Value::Type::kInt: d = static_cast<double>(v.i); break;
        case Value::Type::kReal: d = v.d; break;
        case Value::Type::kText: d = std::strtod(v.s.c_str(), nullptr); break;
        case Value::Type::kNull: d = 0.0; break;
      }
      break;
    }
  }
}

void Out::StoreNull() const { Store(Value::Null()); }

}  // namespace korrbuch::db
