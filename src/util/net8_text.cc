#include "util/net8_text.h"

#include <algorithm>
#include <cctype>

namespace korrbuch::util {
namespace {

// One password in a text: the characters [begin, end) as written, and the
// value they stand for.
struct Secret {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string meant;
};

bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

bool IsWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A URI's percent-encoding decoded; a "%" without two hexadecimal digits
// is kept as it stands.
std::string PercentDecoded(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexDigit(s[i + 1]) >= 0 && HexDigit(s[i + 2]) >= 0) {
      out.push_back(static_cast<char>(HexDigit(s[i + 1]) * 16 + HexDigit(s[i + 2])));
      i += 2;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

// The passwords of every URI in the text ("...://..." up to a blank or a
// double quote): in the user information and in the query.
void UriSecrets(std::string_view text, std::vector<Secret>* out) {
  for (std::size_t scheme = text.find("://"); scheme != std::string_view::npos;
       scheme = text.find("://", scheme + 3)) {
    const std::size_t from = scheme + 3;
    std::size_t to = from;
    while (to < text.size() && !IsBlank(text[to]) && text[to] != '"') ++to;
    const std::string_view uri = text.substr(from, to - from);
    // The user information ends at the last "@": more is masked, never less.
    const std::size_t at = uri.rfind('@');
    if (at != std::string_view::npos) {
      const std::size_t colon = uri.substr(0, at).find(':');
      if (colon != std::string_view::npos && colon + 1 < at) {
        out->push_back({from + colon + 1, from + at,
                        PercentDecoded(uri.substr(colon + 1, at - colon - 1))});
      }
    }
    const std::size_t query = uri.find('?', at == std::string_view::npos ? 0 : at);
    if (query == std::string_view::npos) continue;
    std::size_t p = query + 1;
    while (p <= uri.size()) {
      std::size_t amp = uri.find('&', p);
      if (amp == std::string_view::npos) amp = uri.size();
      const std::string_view param = uri.substr(p, amp - p);
      const std::size_t eq = param.find('=');
      if (eq != std::string_view::npos && eq + 1 < param.size() &&
          EqualsIgnoreCase(PercentDecoded(param.substr(0, eq)), "password")) {
        out->push_back(
            {from + p + eq + 1, from + amp, PercentDecoded(param.substr(eq + 1))});
      }
      p = amp + 1;
    }
  }
}

// The values of every "password" keyword, as libpq reads a keyword string.
void KeywordSecrets(std::string_view text, std::vector<Secret>* out) {
  constexpr std::string_view kKeyword = "password";
  for (std::size_t i = 0; i + kKeyword.size() <= text.size(); ++i) {
    if (!EqualsIgnoreCase(text.substr(i, kKeyword.size()), kKeyword)) continue;
    if (i > 0 && IsWordChar(text[i - 1])) continue;
    std::size_t j = i + kKeyword.size();
    while (j < text.size() && IsBlank(text[j])) ++j;
    if (j >= text.size() || text[j] != '=') continue;
    ++j;
    while (j < text.size() && IsBlank(text[j])) ++j;
    // In a URI's query a value also ends at "&".
    const bool in_query = i > 0 && (text[i - 1] == '?' || text[i - 1] == '&');
    Secret secret{j, j, {}};
    std::size_t k = j;
    if (k < text.size() && text[k] == '\'') {
      ++k;
      while (k < text.size() && text[k] != '\'') {
        if (text[k] == '\\' && k + 1 < text.size()) ++k;
        secret.meant.push_back(text[k++]);
      }
      if (k < text.size()) ++k;  // the closing quote
    } else {
      while (k < text.size() && !IsBlank(text[k]) && !(in_query && text[k] == '&')) {
        if (text[k] == '\\' && k + 1 < text.size()) ++k;
        secret.meant.push_back(text[k++]);
      }
    }
    secret.end = k;
    if (secret.end > secret.begin) out->push_back(std::move(secret));
    i = k > i ? k - 1 : i;
  }
}

std::vector<Secret> Secrets(std::string_view text) {
  std::vector<Secret> secrets;
  UriSecrets(text, &secrets);
  KeywordSecrets(text, &secrets);
  std::sort(secrets.begin(), secrets.end(),
            [](const Secret& a, const Secret& b) { return a.begin < b.begin; });
  return secrets;
}

}  // namespace

std::string MaskedNet8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t copied = 0;  // the text before this is in `out`
  for (const Secret& s : Secrets(text)) {
    // Findings that overlap (a URI's query read as keywords too) are masked
    // as one.
    if (s.begin >= copied) {
      out.append(text.substr(copied, s.begin - copied));
      out.append(kMaskedPassword);
    }
    copied = std::max(copied, s.end);
  }
  out.append(text.substr(std::min(copied, text.size())));
  return out;
}

std::vector<std::string> Net8Passwords(std::string_view net8) {
  std::vector<std::string> passwords;
  for (const Secret& s : Secrets(net8)) {
    passwords.emplace_back(net8.substr(s.begin, s.end - s.begin));
    if (!s.meant.empty() && s.meant != passwords.back()) passwords.push_back(s.meant);
  }
  return passwords;
}

}  // namespace korrbuch::util
