// Values that travel between the table modules and the database:
// Param (a bound input value), Out (where one selected column goes) and
// Value (one fetched column, engine-neutral).
#ifndef KORRBUCH_DB_VALUES_H_
#define KORRBUCH_DB_VALUES_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "util/text.h"

namespace korrbuch::db {

// A value fetched exactly as the engine stored it (Out::Exact): its bytes,
// not cut to any field and not repaired, and whether the engine stores
// them as bytes rather than as a text (a BLOB on SQLite, which a writer
// stores for a byte string). Bound again (Param::Exact), it matches the very
// value it was read from. A NULL reads as no bytes.
struct ExactValue {
  std::string bytes;
  bool blob = false;
};

// A bound input value. Placeholders :b0, :b1, ... are bound once per
// occurrence, in the order they occur in the text. An empty text is bound
// as NULL, as the planning database has always treated empty texts.
class Param {
 public:
  enum class Kind { kText, kInt, kReal };

  Param(std::string_view s) : kind_(Kind::kText), text_(s) {}                 // NOLINT
  Param(const char* s) : Param(std::string_view(s == nullptr ? "" : s)) {}  // NOLINT
  Param(const std::string& s) : Param(std::string_view(s)) {}               // NOLINT
  template <std::size_t N>
  Param(const Text<N>& t) : Param(t.view()) {}  // NOLINT
  Param(std::int32_t i) : kind_(Kind::kInt), int_(i) {}  // NOLINT
  Param(double d) : kind_(Kind::kReal), real_(d) {}      // NOLINT
  // A NULL text.
  static Param Null() { return Param(std::string_view()); }
  // A value as it was fetched (Out::Exact), bound as the engine stored it:
  // its bytes unchanged (a text that is not well-formed UTF-8 is not
  // repaired; an empty one is not NULL), as bytes where the engine tells
  // bytes from texts (SQLite: a BLOB). It is kind kText all the same.
  static Param Exact(const ExactValue& v) {
    Param p{std::string_view(v.bytes)};
    p.exact_ = true;
    p.blob_ = v.blob;
    return p;
  }

  Kind kind() const { return kind_; }
  // True for a text that is bound as NULL (an empty text, not an exact one).
  bool is_null() const { return kind_ == Kind::kText && text_.empty() && !exact_; }
  // A value bound exactly as given (Exact): never repaired, never NULL.
  bool exact() const { return exact_; }
  // Bound as bytes where the engine tells them from texts (Exact of a BLOB).
  bool blob() const { return blob_; }
  std::string_view text() const { return text_; }
  std::int32_t int_value() const { return int_; }
  double real_value() const { return real_; }

 private:
  Kind kind_;
  std::string_view text_;
  std::int32_t int_ = 0;
  double real_ = 0.0;
  bool exact_ = false;
  bool blob_ = false;
};

// One fetched column. kBlob: bytes the engine stores as such (a BLOB on
// SQLite); every output but Out::Exact takes them as it takes a text.
struct Value {
  enum class Type { kNull, kInt, kReal, kText, kBlob };
  Type type = Type::kNull;
  std::int64_t i = 0;
  double d = 0.0;
  std::string s;

  static Value Null() { return Value{}; }
  static Value Int(std::int64_t v) { return Value{Type::kInt, v, 0.0, {}}; }
  static Value Real(double v) { return Value{Type::kReal, 0, v, {}}; }
  static Value Str(std::string v) { return Value{Type::kText, 0, 0.0, std::move(v)}; }
};

using Row = std::vector<Value>;
using Rows = std::vector<Row>;

// A statement to prepare before its first run, with values of the kinds it
// is run with (the values themselves are not used).
struct AheadStatement {
  std::string_view text;
  std::vector<Param> params;
};

// What a NULL in a selected column does to its output.
enum class Ind {
  kNone,       // no indicator: the fetch fails with -1405
  kNullEmpty,  // indicator: the output reads as 0 or an empty text
  kNullKeeps,  // indicator: the output keeps the value it had
};

// Where one selected column goes: a text field (cut to its width), a
// 32-bit integer, a 64-bit amount, or the value exactly as stored.
class Out {
 public:
  template <std::size_t N>
  static Out Str(Text<N>& t, Ind ind = Ind::kNullEmpty) {
    return Out(Kind::kText, t.data(), N, ind);
  }
  // The value as the engine stored it, nothing cut or repaired (a number
  // in its text form); a NULL with indicator reads as no bytes.
  static Out Exact(ExactValue& v, Ind ind = Ind::kNullEmpty) {
    return Out(Kind::kExact, &v, 0, ind);
  }
  static Out Int(std::int32_t& v, Ind ind = Ind::kNullEmpty) {
    return Out(Kind::kInt, &v, sizeof v, ind);
  }
  static Out Real(double& v, Ind ind = Ind::kNullEmpty) {
    return Out(Kind::kReal, &v, sizeof v, ind);
  }

  Ind ind() const { return ind_; }
  // Stores v; a NULL is handled by the caller according to ind().
  void Store(const Value& v) const;
  // Stores what a NULL with indicator reads as (0 or an empty text).
  void StoreNull() const;

 private:
  enum class Kind { kText, kInt, kReal, kExact };
  Out(Kind k, void* target, std::size_t width, Ind ind)
      : kind_(k), target_(target), width_(width), ind_(ind) {}

  Kind kind_;
  void* target_;
  std::size_t width_;
  Ind ind_;
};

// The values or outputs of one statement, held in place up to `Capacity`
// of them, so that building them allocates nothing. A list asked to hold
// more holds none from then on, and the statement it is given to fails as
// one given too few values or outputs does (a programming error that shows
// at once).
template <typename T, std::size_t Capacity>
class InPlaceList {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

 public:
  InPlaceList() = default;
  InPlaceList(std::initializer_list<T> items) {  // NOLINT
    for (const T& t : items) push_back(t);
  }
  InPlaceList(const InPlaceList& other) { *this = other; }
  InPlaceList& operator=(const InPlaceList& other) {
    if (this != &other) {
      size_ = other.size_;
      overflowed_ = other.overflowed_;
      if (size_ > 0) std::memcpy(storage_, other.storage_, size_ * sizeof(T));
    }
    return *this;
  }

  void push_back(const T& t) {
    if (size_ == Capacity) {
      overflowed_ = true;
      return;
    }
    std::memcpy(storage_ + size_ * sizeof(T), &t, sizeof(T));
    ++size_;
  }
  std::size_t size() const { return overflowed_ ? 0 : size_; }
  std::span<const T> span() const {
    return {std::launder(reinterpret_cast<const T*>(storage_)), size()};
  }
  operator std::span<const T>() const { return span(); }  // NOLINT

 private:
  alignas(T) unsigned char storage_[Capacity * sizeof(T)];
  std::size_t size_ = 0;
  bool overflowed_ = false;
};

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_VALUES_H_
