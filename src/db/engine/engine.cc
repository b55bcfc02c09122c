/*
 * Holds engine-independent helpers: the default wait, the choice of engine from a net service
 * name, and the handling of DDL texts. SplitDdl cuts a text into statements, DdlObjectOf reads
 * from a statement's leading words what it creates, and UpgradeSteps uses both to build an ordered
 * list of statements for the caller to run. No SQL runs here; a bad additions text is reported
 * through *error.
 */
#include "db/engine/engine.h"

#include <cctype>
#include <string>
#include <vector>

#include "db/engine/oracle_text.h"
#include "db/engine/wait.h"

namespace korrbuch::db::engine {

WaitEnd Engine::WaitForWork(long max_millis) { return SleepFor(max_millis); }

bool IsPostgresName(std::string_view net8) {
  if (net8.rfind("postgresql://", 0) == 0 || net8.rfind("postgres://", 0) == 0) return true;
  // A libpq keyword string: "keyword=value ...", whatever its first keyword
  // (blanks allowed before the "="), so that no connection string, and no
  // password in one, is ever taken for a directory name.
  std::size_t i = 0;
  while (i < net8.size() && std::isspace(static_cast<unsigned char>(net8[i])) != 0) ++i;
  const std::size_t keyword = i;
  // A digit counts from the second character on. "host = db" reaches the "=" and gives true;
  // "/data/x" has no keyword and "data/x" stops at the slash, so both give false.
  const auto keyword_char = [&](std::size_t at) {
    const auto c = static_cast<unsigned char>(net8[at]);
    return std::isalpha(c) != 0 || c == '_' || (at > keyword && std::isdigit(c) != 0);
  };
  while (i < net8.size() && keyword_char(i)) ++i;
  if (i == keyword) return false;
  while (i < net8.size() && std::isspace(static_cast<unsigned char>(net8[i])) != 0) ++i;
  return i < net8.size() && net8[i] == '=';
}

// Works line by line: blank lines and lines starting with "--" are dropped, also inside a quoted
// body, and a statement ends only where a line ends in ";" outside a body. Two statements on one
// line stay together, and a comment behind the semicolon keeps the statement open.
std::vector<std::string> SplitDdl(std::string_view ddl) {
  std::vector<std::string> out;
  std::string current;
  bool in_body = false;
  std::size_t pos = 0;
  while (pos < ddl.size()) {
    std::size_t end = ddl.find('\n', pos);
    if (end == std::string_view::npos) end = ddl.size();
    std::string_view line = ddl.substr(pos, end - pos);
    pos = end + 1;
    std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || line.substr(first, 2) == "--") continue;
    std::size_t last = line.find_last_not_of(" \t\r");
    line = line.substr(0, last + 1);
    current.append(line);
    current.push_back('\n');
    // A "$$" opens or closes a quoted body, whose lines never end a
    // statement.
    for (std::size_t q = line.find("$$"); q != std::string_view::npos;
         q = line.find("$$", q + 2)) {
      // A line holding both an opening and a closing "$$" toggles twice and leaves the state as it
      // was.
      in_body = !in_body;
    }
    if (!in_body && line.back() == ';') {
      // Cuts the semicolon together with the newline added after it.
      current.erase(current.find_last_of(';'));
      out.push_back(current);
      current.clear();
    }
  }
  std::size_t first = current.find_first_not_of(" \t\r\n");
  if (first != std::string::npos) out.push_back(current);
  return out;
}

std::string DdlObjectName(std::string_view statement) {
  return DdlObjectOf(statement).name;
}

DdlObject DdlObjectOf(std::string_view statement) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  // Six words are enough: the longest form, CREATE TABLE IF NOT EXISTS name, has its name in the
  // sixth.
  while (words.size() < 6) {
    while (i < statement.size() && std::isspace(static_cast<unsigned char>(statement[i])) != 0) {
      ++i;
    }
    std::size_t j = i;
    while (j < statement.size() && IsWordChar(statement[j])) ++j;
    if (j == i) break;
    words.push_back(statement.substr(i, j - i));
    i = j;
  }
  auto is = [&](std::size_t n, std::string_view word) {
    return n < words.size() && EqualsIgnoreCase(words[n], word);
  };
  if (!is(0, "create")) return DdlObject{};
  // CREATE TABLE|INDEX IF NOT EXISTS name
  if ((is(1, "table") || is(1, "index")) && is(2, "if") && is(3, "not") && is(4, "exists") &&
      words.size() > 5) {
    return DdlObject{is(1, "table") ? DdlObject::Kind::kTable : DdlObject::Kind::kIndex,
                     std::string(words[5])};
  }
  // CREATE OR REPLACE FUNCTION name(...)
  if (is(1, "or") && is(2, "replace") && is(3, "function") && words.size() > 4) {
    return DdlObject{DdlObject::Kind::kFunction, std::string(words[4])};
  }
  // CREATE TRIGGER name ...
  if (is(1, "trigger") && words.size() > 2) {
    return DdlObject{DdlObject::Kind::kTrigger, std::string(words[2])};
  }
  return DdlObject{};
}

std::vector<UpgradeStep> UpgradeSteps(std::string_view planning, std::string_view additions,
                                      std::string* error) {
  std::vector<UpgradeStep> steps;
  // "CREATE INDEX name ON table (...)" of the planning DDL.
  for (const std::string& ddl : SplitDdl(planning)) {
    std::size_t pos = 0;
    std::vector<std::string_view> words;
    while (words.size() < 5) {
      while (pos < ddl.size() && std::isspace(static_cast<unsigned char>(ddl[pos])) != 0) ++pos;
      std::size_t end = pos;
      while (end < ddl.size() && IsWordChar(ddl[end])) ++end;
      if (end == pos) break;
      words.emplace_back(ddl.data() + pos, end - pos);
      pos = end;
    }
    // CREATE TABLE and CREATE UNIQUE INDEX fail the test on the second word and are passed over
    // without an error.
    if (words.size() < 5 || !EqualsIgnoreCase(words[0], "create") ||
        !EqualsIgnoreCase(words[1], "index") || !EqualsIgnoreCase(words[3], "on")) {
      continue;
    }
    // The words are views into ddl, so pointer distance gives an offset: in "CREATE INDEX I1 ON T1
    // (A)" the word INDEX begins at 7, at is 12, and the guard goes in before " I1".
    const std::size_t at = static_cast<std::size_t>(words[1].data() - ddl.data()) + words[1].size();
    std::string guarded = ddl.substr(0, at) + " IF NOT EXISTS" + ddl.substr(at);
    steps.push_back({std::move(guarded), std::string(words[2]), std::string(words[4])});
  }
  for (std::string& ddl : SplitDdl(additions)) {
    std::string name = DdlObjectName(ddl);
    // One unrecognised statement voids the whole list, index steps included, so the caller never
    // gets a partial upgrade.
    if (name.empty()) {
      *error = "not an additions statement: " + ddl.substr(0, ddl.find('\n'));
      return {};
    }
    steps.push_back({std::move(ddl), std::move(name), ""});
  }
  return steps;
}

}  // namespace korrbuch::db::engine
