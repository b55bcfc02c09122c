/*
 * Splits statement texts at blanks to tell data changes and transaction control apart by their
 * first words, ignoring case. Control texts can go through a small table that remembers the last
 * reading per slot; on a miss the text is read afresh and replaces what the slot held.
 */
#include "db/control_text.h"

#include <cstring>

#include "db/engine/oracle_text.h"
#include "db/engine/text_slot.h"

namespace korrbuch::db {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string_view NextWord(std::string_view s, std::size_t* pos) {
  // At the end of the text the result is an empty word, which callers take as "no further word".
  std::size_t i = *pos;
  while (i < s.size() && IsBlank(s[i])) ++i;
  std::size_t j = i;
  while (j < s.size() && !IsBlank(s[j])) ++j;
  *pos = j;
  return s.substr(i, j - i);
}

}  // namespace

bool IsDataChange(std::string_view text) {
  std::size_t pos = 0;
  std::string_view w = NextWord(text, &pos);
  if (w.size() != 6) return false;
  return engine::EqualsIgnoreCase(w, "insert") || engine::EqualsIgnoreCase(w, "update") ||
         engine::EqualsIgnoreCase(w, "delete");
}

ControlText ReadControl(std::string_view text) {
  ControlText c;
  std::size_t pos = 0;
  const std::string_view verb = NextWord(text, &pos);
  // One verb can match: the one its first letter names.
  const char first = verb.empty() ? '\0' : static_cast<char>(verb[0] | 0x20);
  // Or-ing 0x20 turns 'S' into 's'; the full comparison still decides.
  if (first == 's' && engine::EqualsIgnoreCase(verb, "savepoint")) {
    c.verb = ControlText::Verb::kSavepoint;
    c.name = NextWord(text, &pos);
  } else if (first == 'c' && engine::EqualsIgnoreCase(verb, "commit")) {
    c.verb = ControlText::Verb::kCommit;
  } else if (first == 'r' && engine::EqualsIgnoreCase(verb, "rollback")) {
    const std::string_view to = NextWord(text, &pos);
    // Whatever follows "rollback" makes it kRollbackTo, with bad_to set unless that word is "to".
    if (to.empty()) {
      c.verb = ControlText::Verb::kRollback;
    } else {
      c.verb = ControlText::Verb::kRollbackTo;
      c.bad_to = !engine::EqualsIgnoreCase(to, "to");
      c.name = NextWord(text, &pos);
    }
  }
  return c;
}

ControlText KeptControls::Read(std::string_view text) {
  Entry& e = entries_[engine::TextSlot(text, 9, kSlots)];
  // The bytes are compared even at an equal address, since a buffer may have been refilled with
  // another text of the same length.
  if (e.data != text.data() || e.text.size() != text.size() ||
      std::memcmp(e.text.data(), text.data(), text.size()) != 0) {
    const ControlText c = ReadControl(text);
    e.data = text.data();
    e.text.assign(text);
    e.verb = c.verb;
    e.bad_to = c.bad_to;
    // Kept as an offset so that the name returned later points into the caller's text, not into
    // the entry, which may be overwritten. For "savepoint Bdk_PKeyDel_Sp" name_at is 10 and
    // name_size 14.
    e.name_at = c.name.empty() ? 0 : static_cast<std::size_t>(c.name.data() - text.data());
    e.name_size = c.name.size();
    return c;
  }
  ControlText c;
  c.verb = e.verb;
  c.bad_to = e.bad_to;
  c.name = text.substr(e.name_at, e.name_size);
  return c;
}

}  // namespace korrbuch::db
