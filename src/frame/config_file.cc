/*
 * Finds, checks, decrypts and re-encrypts values stored in a text file as pairs of lines, and
 * loads the key they need. Lookups go through FindRecord, which opens the file anew and reads pair
 * after pair until one matches; the hexadecimal value found then goes to Cfg_Decrypt or
 * Cfg_CheckValue, which share DecryptBlocks. Cfg_Rekey works on text in memory and repeats the
 * pairing and the field limits itself, so a changed record rule has to be changed in both places.
 * No state is kept between calls: the key is passed in as an argument, and LoadCfgKey is how it is
 * obtained from the environment.
 */
#include "frame/config_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

#include "util/blowfish.h"
#include "util/printable.h"

namespace korrbuch::frame {
namespace {

// unique_ptr calls its deleter for a non-null pointer only, so a failed fopen does not lead to
// fclose(NULL).
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Wipes a text before it is released (key and plain-value buffers).
void WipeString(std::string* s) {
  // The zeroing must come before clear(), because it covers size() bytes and clear() sets the size
  // to 0.
  if (!s->empty()) util::Secure_Zero(s->data(), s->size());
  s->clear();
}

// Reads one line without its line end ("\n" or "\r\n"). Keeps at most
// `limit` characters; `too_long` tells whether the line had more. Returns
// false when the end of the file is met before any character.
bool ReadLine(std::FILE* f, std::size_t limit, std::string* line, bool* too_long) {
  line->clear();
  *too_long = false;
  // Tells an empty line from the end of the file: a bare "\n" gives an empty line and true, while
  // EOF as the first character gives false.
  bool any = false;
  // An overlong line is still read to its "\n", so the next call starts at the next line and the
  // pairing of lines holds.
  for (;;) {
    const int c = std::getc(f);
    if (c == EOF) break;
    any = true;
    if (c == '\n') break;
    // One character beyond the limit is kept for a possible "\r" before "\n".
    if (line->size() <= limit) {
      line->push_back(static_cast<char>(c));
    } else {
      *too_long = true;
    }
  }
  // With a limit of 7, "ABCDEFG\r\n" is stored as 8 characters, loses its "\r" here and passes
  // with 7. "ABCDEFGH\n" also stores 8, has no "\r" to lose, and is cut and marked too long below.
  if (!line->empty() && line->back() == '\r') line->pop_back();
  if (line->size() > limit) {
    *too_long = true;
    line->resize(limit);
  }
  return any;
}

// Splits "a;b;rest" at its first two ";". False with fewer than two.
bool SplitTwo(std::string_view line, std::string_view* a, std::string_view* b,
              std::string_view* rest) {
  // Further ";" stay in `rest`: "1;NET8;AB;CD" gives "1", "NET8" and "AB;CD". The results are
  // views into `line` and live no longer than its text; on false they are left unset.
  const std::size_t first = line.find(';');
  if (first == std::string_view::npos) return false;
  const std::size_t second = line.find(';', first + 1);
  if (second == std::string_view::npos) return false;
  *a = line.substr(0, first);
  *b = line.substr(first + 1, second - first - 1);
  *rest = line.substr(second + 1);
  return true;
}

// Leading blanks, an optional sign, then digits up to the first non-digit;
// no leading digits read as 0. The text is at most 15 characters, so the
// value always fits in 64 bits.
std::int64_t ReadNumber(std::string_view text) {
  // " -12x" gives -12, and "" or "x" gives 0. Nothing here checks for overflow, so the caller must
  // limit the length first, as FindRecord does with kCfgNumberMax.
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                             text[i] == '\v' || text[i] == '\f' || text[i] == '\r')) {
    ++i;
  }
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::int64_t value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i] - '0');
    ++i;
  }
  return negative ? -value : value;
}

// Total over all characters: "7" gives 7 and "C" gives 12, but "a" gives 97 - 48 = 49. The result
// can be negative for characters below "0", which Hex_Decode's mask takes care of.
int HexCount(char c) {
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return static_cast<unsigned char>(c) - 48;
}

// Each byte is widened before it is shifted; otherwise b[3] << 24 would be computed in a signed
// int. The bytes 01 02 00 00 give 0x0201, that is 513.
std::uint32_t LoadLittleEndian(const unsigned char* b) {
  return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
         (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// The exact inverse of LoadLittleEndian. Encryption and decryption both use this pair, so changing
// the byte order would make existing files unreadable.
void StoreLittleEndian(std::uint32_t w, unsigned char* b) {
  b[0] = static_cast<unsigned char>(w & 0xFFu);
  b[1] = static_cast<unsigned char>((w >> 8) & 0xFFu);
  b[2] = static_cast<unsigned char>((w >> 16) & 0xFFu);
  b[3] = static_cast<unsigned char>((w >> 24) & 0xFFu);
}

// The key's characters are used as raw bytes, and their number is not checked here; LoadCfgKey
// enforces the 7 characters.
void InitFromKey(util::BfState* state, std::string_view key) {
  util::Bf_Init(state, reinterpret_cast<const unsigned char*>(key.data()), key.size());
}

}  // namespace

// `bytes` must have room for count / 2 bytes. "4F" gives 4 * 16 + 15 = 79; "a0" gives 49 * 16 + 0
// = 784, which the mask reduces to 16.
void Hex_Decode(const char* chars, std::size_t count, unsigned char* bytes) {
  for (std::size_t i = 0; i + 1 < count; i += 2) {
    const int value = 16 * HexCount(chars[i]) + HexCount(chars[i + 1]);
    bytes[i / 2] = static_cast<unsigned char>(static_cast<unsigned int>(value) & 0xFFu);
  }
}

namespace {

// Every decrypted byte of the whole blocks, zero bytes included.
std::string DecryptBlocks(std::string_view hex, std::string_view key) {
  util::BfState state;
  InitFromKey(&state, key);
  // The integer division drops an incomplete last block: 40 characters give 2 blocks, 16 bytes,
  // and the last 8 characters are ignored.
  const std::size_t blocks = hex.size() / 16;
  std::string plain;
  // Exactly the final size is reserved, so the appends below do not reallocate and leave copies of
  // plain bytes in released memory.
  plain.reserve(blocks * 8);
  unsigned char block[8];
  for (std::size_t n = 0; n < blocks; ++n) {
    Hex_Decode(hex.data() + n * 16, 16, block);
    std::uint32_t left = LoadLittleEndian(block);
    std::uint32_t right = LoadLittleEndian(block + 4);
    util::Bf_Decrypt(state, left, right);
    StoreLittleEndian(left, block);
    StoreLittleEndian(right, block + 4);
    plain.append(reinterpret_cast<const char*>(block), sizeof(block));
  }
  // `block` still holds the last decrypted bytes and `state` the schedule made from the key, so
  // both are wiped before the stack is given up.
  util::Secure_Zero(block, sizeof(block));
  util::Bf_Wipe(&state);
  return plain;
}

}  // namespace

std::string Cfg_Decrypt(std::string_view hex, std::string_view key) {
  std::string plain = DecryptBlocks(hex, key);
  const std::size_t end = plain.find('\0');
  // "abc" is stored as 3 characters and 5 zero bytes and comes back as "abc". A text that fills
  // its blocks, such as one of 8 characters, has no zero byte and is returned whole.
  if (end != std::string::npos) {
    util::Secure_Zero(plain.data() + end, plain.size() - end);
    plain.resize(end);
  }
  return plain;
}

std::string Cfg_Encrypt(std::string_view plain, std::string_view key) {
  // A zero byte is refused because Cfg_Decrypt would cut the text there. The length limit keeps
  // the result within the value field: 96 characters make 12 blocks, 192 hexadecimal characters.
  if (plain.size() > kCfgPlainMax || plain.find('\0') != std::string_view::npos) {
    return std::string();
  }
  static constexpr char kDigits[] = "0123456789ABCDEF";
  util::BfState state;
  InitFromKey(&state, key);
  // Rounds up: 8 characters need 1 block, 9 need 2. An empty text still gets a block, since a
  // value field without characters would count as kNotHex in Cfg_CheckValue.
  const std::size_t blocks = plain.empty() ? 1 : (plain.size() + 7) / 8;
  std::string hex;
  hex.reserve(blocks * 16);
  unsigned char block[8];
  for (std::size_t n = 0; n < blocks; ++n) {
    // Cleared in each round, so that a short last piece is followed by zeros and not by bytes of
    // the block before.
    std::memset(block, 0, sizeof(block));
    const std::size_t from = n * 8;
    if (from < plain.size()) {
      const std::size_t len = std::min<std::size_t>(8, plain.size() - from);
      std::memcpy(block, plain.data() + from, len);
    }
    std::uint32_t left = LoadLittleEndian(block);
    std::uint32_t right = LoadLittleEndian(block + 4);
    util::Bf_Encrypt(state, left, right);
    StoreLittleEndian(left, block);
    StoreLittleEndian(right, block + 4);
    for (unsigned char b : block) {
      hex.push_back(kDigits[b >> 4]);
      hex.push_back(kDigits[b & 0x0Fu]);
    }
  }
  util::Secure_Zero(block, sizeof(block));
  util::Bf_Wipe(&state);
  return hex;
}

namespace {

// The outcome of looking for one record.
struct Lookup {
  enum class Result { kFound, kNoMatch, kCannotOpen, kCannotRead };
  Result result = Result::kNoMatch;
  int error = 0;           // errno for kCannotOpen / kCannotRead
  bool any_line = false;   // the file held at least one line
  std::string hex;         // the matched record's value field
  CfgRecord record;        // the matched record
};

// Finds the first record matching by section, name or number, by the rules
// of Cfg_Read.
Lookup FindRecord(std::string_view section, std::string_view name, std::int32_t number,
                  std::string_view path) {
  Lookup out;
  // fopen needs a terminated string, which a string_view does not promise.
  const std::string path_text(path);
  File f(std::fopen(path_text.c_str(), "r"));
  if (!f) {
    out.result = Lookup::Result::kCannotOpen;
    out.error = errno;
    return out;
  }
  // getc returns EOF both at the end of the file and on an error; ferror tells them apart. On an
  // error this also fills in `out`, so callers need only return it.
  auto read_failed = [&] {
    if (std::ferror(f.get()) == 0) return false;
    out.result = Lookup::Result::kCannotRead;
    out.error = errno;
    return true;
  };

  std::string line1;
  std::string line2;
  for (;;) {
    bool long1 = false;
    bool long2 = false;
    // Reset for each pair, so that the number kept by read_failed does not stem from an earlier,
    // unrelated call.
    errno = 0;
    if (!ReadLine(f.get(), kCfgLine1Max, &line1, &long1)) {
      read_failed();
      return out;
    }
    out.any_line = true;
    // A last line without a partner ends the search as kNoMatch, with any_line already set.
    if (!ReadLine(f.get(), kCfgLine2Max, &line2, &long2)) {
      read_failed();
      return out;
    }
    // ReadLine returns true when an error strikes after some characters. Without this check a
    // value cut short could be taken as a match.
    if (read_failed()) return out;
    // Length is judged only after both lines are read; skipping after the first would pair its
    // second line with the next record.
    if (long1 || long2) continue;

    std::string_view ignored_before;
    std::string_view cfg_section;
    std::string_view ignored_after;
    if (!SplitTwo(line1, &ignored_before, &cfg_section, &ignored_after)) continue;
    std::string_view number_text;
    std::string_view cfg_name;
    std::string_view cfg_value;
    if (!SplitTwo(line2, &number_text, &cfg_name, &cfg_value)) continue;
    if (number_text.size() > kCfgNumberMax || cfg_name.size() > kCfgNameMax ||
        cfg_value.size() > kCfgValueMax) {
      continue;
    }
    const std::int64_t cfg_number = ReadNumber(number_text);
    // Up to 15 characters are allowed, so the number can exceed 32 bits; it is checked before the
    // cast below would change it.
    if (cfg_number < INT32_MIN || cfg_number > INT32_MAX) continue;

    // One equal field is enough, and the first such record in the file wins: a request for name
    // "NET8" and number 7 takes "7;LOGIN;..." if that comes earlier. The number has no guard for
    // an empty field, which counts as 0.
    const bool match = (!cfg_section.empty() && cfg_section == section) ||
                       (!cfg_name.empty() && cfg_name == name) ||
                       cfg_number == static_cast<std::int64_t>(number);
    if (!match) continue;

    out.result = Lookup::Result::kFound;
    out.record.CfgSection = cfg_section;
    out.record.CfgNumber = static_cast<std::int32_t>(cfg_number);
    out.record.CfgName = cfg_name;
    // Copied, because cfg_value points into line2, which ends with this function.
    out.hex = std::string(cfg_value);
    return out;
  }
}

// Empty text is refused too, so a value that passes has at least one whole block and DecryptBlocks
// drops nothing of it.
bool IsUpperHexBlocks(std::string_view hex) {
  if (hex.empty() || hex.size() % 16 != 0) return false;
  for (char c : hex) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

}  // namespace

std::string Cfg_Read(std::string_view section, std::string_view name, std::int32_t number,
                     std::string_view path, std::string_view key, CfgRecord* matched) {
  // Reset first, so that each early return leaves `matched` empty. The returned text alone cannot
  // tell a missing record from an empty value.
  if (matched != nullptr) *matched = CfgRecord();
  if (path.empty()) return std::string();
  Lookup found = FindRecord(section, name, number, path);
  if (found.result != Lookup::Result::kFound) return std::string();
  if (matched != nullptr) *matched = found.record;
  return Cfg_Decrypt(found.hex, key);
}

CfgValueCheck Cfg_CheckValue(std::string_view hex, std::string_view key) {
  if (!IsUpperHexBlocks(hex)) return CfgValueCheck::kNotHex;
  // DecryptBlocks is used instead of Cfg_Decrypt because the bytes after the first zero byte
  // matter here: "abc" followed by 5 zeros is text, but "abc", a zero and then "x" is not.
  std::string raw = DecryptBlocks(hex, key);
  // Without a zero byte find gives npos, the largest size_t, so the minimum is the full length.
  const std::size_t end = std::min(raw.find('\0'), raw.size());
  bool plausible = util::IsPrintableText(std::string_view(raw).substr(0, end));
  for (std::size_t i = end; plausible && i < raw.size(); ++i) {
    if (raw[i] != '\0') plausible = false;
  }
  const bool empty = end == 0;
  WipeString(&raw);
  if (!plausible) return CfgValueCheck::kNotText;
  return empty ? CfgValueCheck::kEmpty : CfgValueCheck::kText;
}

std::vector<std::string> Cfg_Problems(std::string_view path, std::string_view key) {
  std::vector<std::string> problems;
  if (path.empty()) {
    problems.push_back("no configuration file named");
    return problems;
  }
  std::vector<std::string_view> missing;
  for (std::string_view name : kCfgServiceNames) {
    // Each name is looked up with a fresh read of the file. An unopenable, unreadable or empty
    // file therefore returns at once below, instead of being reported again for the next name.
    Lookup found = FindRecord("", name, 0, path);
    switch (found.result) {
      case Lookup::Result::kCannotOpen:
        problems.push_back(std::string("cannot be opened: ") + std::strerror(found.error));
        return problems;
      case Lookup::Result::kCannotRead:
        problems.push_back(std::string("cannot be read: ") + std::strerror(found.error));
        return problems;
      case Lookup::Result::kNoMatch:
        if (!found.any_line) {
          problems.push_back("is empty");
          return problems;
        }
        missing.push_back(name);
        // Continues the loop over the names; the break under kFound leaves only the switch and
        // goes on to the value check.
        continue;
      case Lookup::Result::kFound:
        break;
    }
    const bool required = name == "NET8" || name == "SCHEMA";
    const std::string record = "record " + std::string(name);
    switch (Cfg_CheckValue(found.hex, key)) {
      case CfgValueCheck::kNotHex:
        problems.push_back(record +
                           " is not upper-case hexadecimal text of whole 16-character blocks");
        break;
      case CfgValueCheck::kNotText:
        problems.push_back(record +
                           " does not decrypt to printable text (the usual sign of a "
                           "configuration key other than the one the file was written with)");
        break;
      case CfgValueCheck::kEmpty:
        if (required) problems.push_back(record + " is empty");
        break;
      case CfgValueCheck::kText:
        break;
    }
    WipeString(&found.hex);
  }
  // With all records missing no value was checked, so this one sentence is the whole result in
  // place of one for NET8 and one for SCHEMA.
  if (missing.size() == std::size(kCfgServiceNames)) {
    problems.insert(problems.begin(), "holds none of the records NET8, SCHEMA, LOGIN, PASS");
  } else {
    // LOGIN and PASS may be left out (libpq's defaults; SQLite uses neither).
    for (std::string_view name : missing) {
      if (name == "NET8" || name == "SCHEMA") {
        problems.push_back("holds no record " + std::string(name));
      }
    }
  }
  return problems;
}

bool Cfg_Rekey(std::string_view text, std::string_view old_key, std::string_view new_key,
               std::string* out, std::string* why) {
  // `text` must not be a view of *out, which is emptied before the lines are read. After a refusal
  // *out stays empty; `why` is written only then.
  out->clear();
  // The lines with their ends.
  std::vector<std::string_view> lines;
  // Each piece keeps its "\n", so appending the pieces unchanged restores the text: "a\nb" becomes
  // "a\n" and "b".
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, next - at));
    at = next;
  }
  // Strips the line end as ReadLine does, so both judge the same length, and hands it back so that
  // it can be written again.
  auto body = [](std::string_view line, std::string_view* ending) {
    std::size_t n = line.size();
    if (n > 0 && line[n - 1] == '\n') --n;
    if (n > 0 && line[n - 1] == '\r') --n;
    *ending = line.substr(n);
    return line.substr(0, n);
  };
  std::string result;
  std::size_t i = 0;
  for (; i + 1 < lines.size(); i += 2) {
    result.append(lines[i]);
    std::string_view end1;
    std::string_view end2;
    const std::string_view line1 = body(lines[i], &end1);
    const std::string_view line2 = body(lines[i + 1], &end2);
    std::string_view a;
    std::string_view b;
    std::string_view rest;
    std::string_view number_text;
    std::string_view name;
    std::string_view value;
    // The order matters: the && chain reads the field sizes only after both splits have succeeded
    // and set the views.
    const bool record = line1.size() <= kCfgLine1Max && line2.size() <= kCfgLine2Max &&
                        SplitTwo(line1, &a, &b, &rest) &&
                        SplitTwo(line2, &number_text, &name, &value) &&
                        number_text.size() <= kCfgNumberMax && name.size() <= kCfgNameMax &&
                        value.size() <= kCfgValueMax;
    if (!record) {  // skipped by every reader: kept as it is
      result.append(lines[i + 1]);
      continue;
    }
    const std::string where =
        "record " + std::string(name) + " (line " + std::to_string(i + 2) + ")";
    switch (Cfg_CheckValue(value, old_key)) {
      case CfgValueCheck::kNotHex:
        *why = where + " is not upper-case hexadecimal text of whole 16-character blocks";
        WipeString(&result);
        return false;
      case CfgValueCheck::kNotText:
        *why = where + " does not decrypt to printable text with the old key (it is not the "
                       "key the file was written with)";
        WipeString(&result);
        return false;
      case CfgValueCheck::kEmpty:
      case CfgValueCheck::kText:
        break;
    }
    std::string plain = Cfg_Decrypt(value, old_key);
    // An empty result, meaning refused, cannot occur here: at most 192 characters decrypt to at
    // most 96, and Cfg_Decrypt leaves no zero byte. The new value can be shorter, since a
    // 3-character text stored in two blocks comes back as one.
    const std::string hex = Cfg_Encrypt(plain, new_key);
    WipeString(&plain);
    result.append(number_text);
    result.push_back(';');
    result.append(name);
    result.push_back(';');
    result.append(hex);
    result.append(end2);
  }
  // Copies the last line when their number is odd; it has no partner and is no record.
  for (; i < lines.size(); ++i) result.append(lines[i]);
  *out = std::move(result);
  return true;
}

std::vector<std::string> Cfg_Undecrypted(std::string_view path, std::string_view key) {
  std::vector<std::string> names;
  if (path.empty()) return names;
  for (std::string_view name : kCfgServiceNames) {
    Lookup found = FindRecord("", name, 0, path);
    if (found.result != Lookup::Result::kFound) continue;
    // kNotHex is left out because such a value is damaged whatever the key, so it says nothing
    // about the key.
    if (Cfg_CheckValue(found.hex, key) == CfgValueCheck::kNotText) names.emplace_back(name);
    WipeString(&found.hex);
  }
  return names;
}

bool LoadCfgKey(std::string* key, std::string* error) {
  WipeString(key);
  error->clear();

  const char* env = std::getenv("KORRBUCH_CFG_KEY");
  // A variable that is set but empty falls through to the key file. One of the wrong length is an
  // error, and the file is not tried.
  if (env != nullptr && env[0] != '\0') {
    if (std::strlen(env) != kCfgKeyLength) {
      *error = "configuration key: KORRBUCH_CFG_KEY must have exactly 7 characters";
      return false;
    }
    key->assign(env, kCfgKeyLength);
    return true;
  }

  const char* file_name = std::getenv("KORRBUCH_CFG_KEY_FILE");
  if (file_name == nullptr || file_name[0] == '\0') {
    *error = "configuration key missing: set KORRBUCH_CFG_KEY or KORRBUCH_CFG_KEY_FILE";
    return false;
  }
  File f(std::fopen(file_name, "r"));
  if (!f) {
    // Saved at once, because building the message may itself change errno.
    const int err = errno;
    *error =
        std::string("configuration key: cannot read the file named by KORRBUCH_CFG_KEY_FILE (") +
        file_name + "): " + std::strerror(err);
    return false;
  }
  std::string line;
  bool too_long = false;
  // The result can be ignored: an empty file leaves `line` empty, which fails the length check.
  ReadLine(f.get(), kCfgKeyLength, &line, &too_long);
  // Both tests are needed: ReadLine cuts an overlong line to 7 characters, so its size alone would
  // look right.
  if (too_long || line.size() != kCfgKeyLength) {
    WipeString(&line);
    *error = std::string(
                 "configuration key: the first line of the file named by "
                 "KORRBUCH_CFG_KEY_FILE (") +
             file_name + ") must hold exactly 7 characters";
    return false;
  }
  *key = line;
  // Leaves the caller's string as the copy to look after; the local one is zeroed before its
  // memory is released.
  WipeString(&line);
  return true;
}

}  // namespace korrbuch::frame
