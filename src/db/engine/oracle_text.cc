/*
 * Translates a statement text in one pass from left to right, appending to the output as it goes.
 * A quoted literal, a bind variable and a whole word are each consumed in one step; other
 * characters are copied singly. Decisions that need context look ahead from a word without moving
 * the main index, so a failed match resumes right after that word. Early returns leave ok false
 * with the text only partly built, so the caller must check ok before using it.
 */
#include "db/engine/oracle_text.h"

#include <cctype>
#include <string>

namespace korrbuch::db::engine {
namespace {

void SkipBlanks(std::string_view s, std::size_t* i) {
  while (*i < s.size() && std::isspace(static_cast<unsigned char>(s[*i])) != 0) ++*i;
}

}  // namespace

bool IsWordChar(char c) {
  // The cast matters: isalnum is undefined for negative values, which a plain char above 127 can
  // have.
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '$' || c == '#';
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // ASCII letters fold (the service runs in the C locale, where tolower
  // folds nothing else).
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i] != b[i] && lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

Translation TranslateOracleText(std::string_view text, const Dialect& dialect) {
  Translation t;
  std::string& out = t.text;
  out.reserve(text.size() + 16);
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\'') {  // literal, with '' as an escaped quote
      std::size_t j = i + 1;
      for (;;) {
        if (j >= text.size()) return t;  // unterminated
        if (text[j] == '\'') {
          if (j + 1 < text.size() && text[j + 1] == '\'') {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      out.append(text.substr(i, j + 1 - i));
      i = j + 1;
      continue;
    }
    // The digits of the bind name are dropped and occurrences are counted instead: ":b2, :b1, :b2"
    // becomes "$1, $2, $3" with param_count 3, so a repeated name needs its value once per
    // occurrence.
    if (c == ':' && i + 2 < text.size() && (text[i + 1] == 'b' || text[i + 1] == 'B') &&
        std::isdigit(static_cast<unsigned char>(text[i + 2])) != 0) {
      std::size_t j = i + 2;
      while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j])) != 0) ++j;
      ++t.param_count;
      if (dialect.numbered_placeholders) {
        out += '$';
        out += std::to_string(t.param_count);
      } else {
        out += '?';
      }
      i = j;
      continue;
    }
    // Words match only from their first character. In ":b1nvl" the scan resumes at "n" after a
    // digit, so the rest is copied as it stands.
    if (IsWordChar(c) && (i == 0 || !IsWordChar(text[i - 1]))) {
      std::size_t j = i;
      while (j < text.size() && IsWordChar(text[j])) ++j;
      std::string_view word = text.substr(i, j - i);
      if (EqualsIgnoreCase(word, "sysdate")) {
        out += dialect.sysdate;
      } else if (EqualsIgnoreCase(word, "NVL")) {
        out += dialect.nvl;
      } else if (EqualsIgnoreCase(word, "where")) {
        // "where ROWNUM=1" must end the statement.
        std::size_t k = j;
        SkipBlanks(text, &k);
        std::size_t w = k;
        while (w < text.size() && IsWordChar(text[w])) ++w;
        if (EqualsIgnoreCase(text.substr(k, w - k), "ROWNUM")) {
          SkipBlanks(text, &w);
          if (w >= text.size() || text[w] != '=') return t;
          ++w;
          SkipBlanks(text, &w);
          if (w >= text.size() || text[w] != '1') return t;
          ++w;
          SkipBlanks(text, &w);
          // Only blanks may follow the 1. "ROWNUM=10" stops here at the 0 and is refused instead
          // of becoming LIMIT 1.
          if (w != text.size()) return t;
          // A query in parentheses gets a name, which some engines require.
          std::size_t last = out.find_last_not_of(' ');
          if (last != std::string::npos && out[last] == ')') out += "rownum_query ";
          out += "LIMIT 1";
          // The index is now at the end of the text, so the loop ends and ok is set.
          i = w;
          continue;
        }
        out.append(word);
      } else if (EqualsIgnoreCase(word, "ROWNUM")) {
        return t;  // only the trailing "where ROWNUM=1" is understood
      } else if (EqualsIgnoreCase(word, "for") && !dialect.row_locks) {
        // A trailing "for update" goes where rows are not locked one by one.
        std::size_t k = j;
        SkipBlanks(text, &k);
        std::size_t w = k;
        while (w < text.size() && IsWordChar(text[w])) ++w;
        std::size_t end = w;
        SkipBlanks(text, &end);
        // Text after "update", as in "for update nowait", keeps the whole clause.
        if (w > k && EqualsIgnoreCase(text.substr(k, w - k), "update") && end == text.size()) {
          while (!out.empty() && out.back() == ' ') out.pop_back();
          i = end;
          continue;
        }
        out.append(word);
      } else {
        out.append(word);
      }
      i = j;
      continue;
    }
    out += c;
    ++i;
  }
  t.ok = true;
  return t;
}

}  // namespace korrbuch::db::engine
