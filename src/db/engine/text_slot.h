// Small caches keyed by where a statement text lies. The layer's texts are
// named constants, so the same text comes again at the same address; a
// cache slot chosen by the address and length of the text finds it without
// looking at its bytes, and a hit is confirmed by comparing the text itself
// (a text built anew may land where another one was).
#ifndef KORRBUCH_DB_ENGINE_TEXT_SLOT_H_
#define KORRBUCH_DB_ENGINE_TEXT_SLOT_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korrbuch::db::engine {

// The slot of `text` in a cache of `slots` entries; `spread` is the shift
// that folds the higher bits of the address in (about log2 of the span the
// cache's texts are spread over).
inline std::size_t TextSlot(std::string_view text, unsigned spread, std::size_t slots) {
  const auto a = reinterpret_cast<std::uintptr_t>(text.data());
  return static_cast<std::size_t>((a >> 3) ^ (a >> spread) ^ text.size()) % slots;
}

}  // namespace korrbuch::db::engine

#endif  // KORRBUCH_DB_ENGINE_TEXT_SLOT_H_
