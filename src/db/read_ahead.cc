#include "db/read_ahead.h"

#include <cstdint>
#include <utility>

namespace korrbuch::db {
namespace {

// The values of a read, each with its kind, and how many rows are asked
// for, appended to *key.
void AppendValuesKey(std::span<const Param> params, std::size_t max_rows, std::string* key) {
  for (const Param& p : params) {
    switch (p.kind()) {
      case Param::Kind::kText:
        *key += p.is_null() ? '\x01' : p.blob() ? '\x05' : '\x02';
        *key += p.text();
        *key += '\0';
        break;
      case Param::Kind::kInt: {
        *key += '\x03';
        const std::int32_t v = p.int_value();
        key->append(reinterpret_cast<const char*>(&v), sizeof v);
        break;
      }
      case Param::Kind::kReal: {
        *key += '\x04';
        const double v = p.real_value();
        key->append(reinterpret_cast<const char*>(&v), sizeof v);
        break;
      }
    }
  }
  *key += static_cast<char>(max_rows > 2 ? 'n' : '1');
}

// The key of a read sent ahead: the text, then the values.
std::string ReadKey(std::string_view text, std::span<const Param> params, std::size_t max_rows) {
  std::string key(text);
  AppendValuesKey(params, max_rows, &key);
  return key;
}

// The key of a reference read kept for the unit: where the text lies and
// its length (the texts are named constants; a hit is confirmed against the
// text kept with the answer), then the values. Built into *key, whose
// buffer is reused.
void KeptReadKey(std::string_view text, std::span<const Param> params, std::size_t max_rows,
                 std::string* key) {
  key->clear();
  const auto at = reinterpret_cast<std::uintptr_t>(text.data());
  const std::size_t size = text.size();
  key->append(reinterpret_cast<const char*>(&at), sizeof at);
  key->append(reinterpret_cast<const char*>(&size), sizeof size);
  AppendValuesKey(params, max_rows, key);
}

}  // namespace

void ReadAhead::Add(std::string_view text, std::span<const Param> params, std::size_t max_rows,
                    Status status, Rows rows) {
  fetched_.push_back(Fetched{ReadKey(text, params, max_rows), status, std::move(rows)});
}

bool ReadAhead::TakeNext(std::string_view text, std::span<const Param> params,
                         std::size_t max_rows, Rows* rows, Status* status) {
  Fetched& f = fetched_[next_];
  if (f.key != ReadKey(text, params, max_rows)) {
    Drop();
    return false;
  }
  ++next_;
  *rows = std::move(f.rows);
  *status = f.status;
  if (next_ == fetched_.size()) Drop();
  return true;
}

const KeptReads::Answer* KeptReads::Find(std::string_view text, std::span<const Param> params,
                                         std::size_t max_rows) {
  KeptReadKey(text, params, max_rows, &key_);
  auto it = kept_.find(key_);
  if (it != kept_.end() && it->second.text == text) return &it->second;
  return nullptr;
}

void KeptReads::Keep(std::string_view text, Status status, const Rows& rows) {
  kept_.insert_or_assign(key_, Answer{status, std::string(text), rows});
}

}  // namespace korrbuch::db
