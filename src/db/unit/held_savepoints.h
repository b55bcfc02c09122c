// The savepoints an optimistic unit's work sets, held in the layer instead
// of the engine (docs/units-of-work.md, "Savepoints in an optimistic unit").
#ifndef KORRBUCH_DB_UNIT_HELD_SAVEPOINTS_H_
#define KORRBUCH_DB_UNIT_HELD_SAVEPOINTS_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korrbuch::db::unit {

class HeldSavepoints {
 public:
  struct Held {
    bool changed = false;    // rows changed since it was set
    std::int64_t step = -1;  // the step that set it
    bool real = false;       // set in the engine (a guided step)
  };

  void Clear() { held_.clear(); }
  void Set(std::string_view name, std::int64_t step, bool real) {
    held_.push_back(Entry{std::string(name), Held{false, step, real}});
  }
  // Rows changed: every savepoint held now has changes after it.
  void RowsChanged() {
    for (Entry& e : held_) e.held.changed = true;
  }
  // Takes the last savepoint named `name` (whatever the case) off, with
  // every one set after it, into *taken; false when none is so named. (A
  // changed row marks every savepoint held at the time, so the one named
  // tells for all set after it.)
  bool Take(std::string_view name, Held* taken);

 private:
  struct Entry {
    std::string name;
    Held held;
  };
  std::vector<Entry> held_;
};

}  // namespace korrbuch::db::unit

#endif  // KORRBUCH_DB_UNIT_HELD_SAVEPOINTS_H_
