/*
 * Searches the held savepoints from the newest back, so a reused name finds its latest: with A, B,
 * A, C, taking A leaves A and B.
 */
#include "db/unit/held_savepoints.h"

#include <cstddef>

#include "db/engine/oracle_text.h"

namespace korrbuch::db::unit {

bool HeldSavepoints::Take(std::string_view name, Held* taken) {
  for (std::size_t i = held_.size(); i > 0; --i) {
    if (engine::EqualsIgnoreCase(held_[i - 1].name, name)) {
      *taken = held_[i - 1].held;
      held_.resize(i - 1);
      return true;
    }
  }
  return false;
}

}  // namespace korrbuch::db::unit
