// Translation of the layer's Oracle-dialect statement texts, shared by the
// engine adapters. Runs once per statement text (adapters cache the result).
#ifndef KORRBUCH_DB_ENGINE_ORACLE_TEXT_H_
#define KORRBUCH_DB_ENGINE_ORACLE_TEXT_H_

#include <string>
#include <string_view>

namespace korrbuch::db::engine {

struct Dialect {
  // Placeholder for the n-th occurrence (counted from 1): "?" or "$n".
  bool numbered_placeholders = false;
  // Replacement of the word sysdate.
  std::string sysdate;
  // Replacement of the function name NVL.
  std::string nvl;
  // Whether the engine locks the rows a query reads with a trailing
  // "for update". Without row locks the words are dropped: such an engine
  // keeps every other writer out for the whole write transaction anyway.
  bool row_locks = false;
};

struct Translation {
  bool ok = false;
  std::string text;
  int param_count = 0;  // placeholder occurrences
};

// A character of an identifier or keyword: a letter, a digit, '_', '$', '#'.
bool IsWordChar(char c);
// Equality of two words, letter case ignored.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Rewrites `text`: every :bN becomes the dialect's placeholder, sysdate and
// NVL their replacements, and a trailing "where ROWNUM=1" (around a query in
// parentheses, which is then named) "LIMIT 1"; a trailing "for update" is
// kept or dropped as the dialect's row locks say. Quoted literals are copied
// unchanged. A ROWNUM anywhere else, or an unterminated literal, gives
// ok == false.
Translation TranslateOracleText(std::string_view text, const Dialect& dialect);


}  // namespace korrbuch::db::engine

#endif  // KORRBUCH_DB_ENGINE_ORACLE_TEXT_H_
