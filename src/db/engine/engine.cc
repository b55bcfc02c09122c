#include "db/engine/engine.h"

#include <cctype>
#include <string>
#include <vector>

#include "db/engine/oracle_text.h"

namespace korrbuch::db::engine {

bool IsPostgresName(std::string_view net8) {
  if (net8.rfind("postgresql://", 0) == 0 || net8.rfind("postgres://", 0) == 0) return true;
  // A libpq keyword string: "keyword=value ..." starting with a known keyword
  // (a pair of servers is often written with its options first).
  static const char* const kKeywords[] = {"host=",    "hostaddr=", "dbname=",
                                          "port=",    "service=",  "user=",
                                          "target_session_attrs=", "connect_timeout="};
  std::size_t i = 0;
  while (i < net8.size() && std::isspace(static_cast<unsigned char>(net8[i])) != 0) ++i;
  std::string_view rest = net8.substr(i);
  for (const char* k : kKeywords) {
    if (rest.rfind(k, 0) == 0) return true;
  }
  return false;
}

std::vector<std::string> SplitDdl(std::string_view ddl) {
  std::vector<std::string> out;
  std::string current;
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
    if (line.back() == ';') {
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
  std::vector<std::string_view> words;
  std::size_t i = 0;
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
  if (words.size() < 6 || !EqualsIgnoreCase(words[0], "create") ||
      !(EqualsIgnoreCase(words[1], "table") || EqualsIgnoreCase(words[1], "index")) ||
      !EqualsIgnoreCase(words[2], "if") || !EqualsIgnoreCase(words[3], "not") ||
      !EqualsIgnoreCase(words[4], "exists")) {
    return std::string();
  }
  return std::string(words[5]);
}

}  // namespace korrbuch::db::engine
