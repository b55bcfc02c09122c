// What the layer reads in a statement text before it runs it: whether it is
// a data change, and for a control text ("savepoint X", "commit",
// "rollback", "rollback  to X") its verb and the savepoint it names.
#ifndef KORRBUCH_DB_CONTROL_TEXT_H_
#define KORRBUCH_DB_CONTROL_TEXT_H_

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace korrbuch::db {

// True for an insert, update or delete (its first word, any case).
bool IsDataChange(std::string_view text);

// A control text, read once: its verb and the savepoint it names. Words
// after those are not looked at.
struct ControlText {
  enum class Verb { kOther, kSavepoint, kCommit, kRollback, kRollbackTo };
  Verb verb = Verb::kOther;
  std::string_view name;  // of kSavepoint and kRollbackTo
  bool bad_to = false;    // "rollback" followed by a word other than "to"
};

ControlText ReadControl(std::string_view text);

// What the control texts said, kept by where each lies (confirmed by its
// bytes): a run uses a handful of constant ones again and again, and a
// text seen before is not read word by word again.
class KeptControls {
 public:
  ControlText Read(std::string_view text);

 private:
  struct Entry {
    const char* data = nullptr;
    std::string text;
    ControlText::Verb verb = ControlText::Verb::kOther;
    bool bad_to = false;
    std::size_t name_at = 0;
    std::size_t name_size = 0;
  };
  static constexpr std::size_t kSlots = 32;
  std::array<Entry, kSlots> entries_;
};

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_CONTROL_TEXT_H_
