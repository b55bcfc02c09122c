// The configuration file: records of two text lines whose values are
// upper-case hexadecimal text of Blowfish-encrypted bytes, and the key that
// decrypts them.
//
// Record layout (a line ends with "\n" or "\r\n"; the line end belongs to no
// field):
//   line 1: anything ";" CfgSection ";" anything             (at most 198 characters)
//   line 2: CfgNumber ";" CfgName ";" CfgValue               (at most 398 characters)
//
// Malformed records are skipped as if they did not match, and reading goes
// on with the next two lines. A record is malformed when
//   - a line is longer than its limit (198 / 398 characters),
//   - a line has fewer than two ";",
//   - CfgName has more than 200 characters, the CfgNumber text more than 15,
//     CfgValue more than 192, or the number does not fit in 32 bits.
// A last line without a line end is a complete line. An empty section or
// name never equals a requested text (not even an empty one); an empty
// number field reads as 0. A value whose length is not a multiple of 16
// loses its incomplete last block; lower-case or other non-hexadecimal
// characters decode to wrong bytes but are read safely.
#ifndef KORRBUCH_FRAME_CONFIG_FILE_H_
#define KORRBUCH_FRAME_CONFIG_FILE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "util/text.h"

namespace korrbuch::frame {

// Limits of a record, in characters (line ends not counted).
inline constexpr std::size_t kCfgLine1Max = 198;
inline constexpr std::size_t kCfgLine2Max = 398;
inline constexpr std::size_t kCfgNameMax = 200;
inline constexpr std::size_t kCfgNumberMax = 15;
inline constexpr std::size_t kCfgValueMax = 192;
// The longest plain value a record can carry: 12 blocks of 8 bytes.
inline constexpr std::size_t kCfgPlainMax = kCfgValueMax / 2;
// Length of the configuration key.
inline constexpr std::size_t kCfgKeyLength = 7;

// The matched record of Cfg_Read (all empty and 0 when nothing matched).
struct CfgRecord {
  Text<kCfgLine1Max + 1> CfgSection;
  std::int32_t CfgNumber = 0;
  Text<kCfgNameMax + 1> CfgName;
};

// Turns each pair of the `count` characters into one byte (count / 2 bytes;
// an odd last character is ignored). "A" to "F" count 10 to 15, any other
// character its code minus 48; the byte is 16 * first + second, modulo 256.
void Hex_Decode(const char* chars, std::size_t count, unsigned char* bytes);

// Decrypts the hexadecimal text block by block (16 characters each, only
// whole blocks; half-blocks little-endian) and returns the plain text up to
// its first zero byte.
std::string Cfg_Decrypt(std::string_view hex, std::string_view key);

// The same algorithm run forwards: the plain text zero-filled to whole
// 8-byte blocks (an empty text gives one block of zeros), upper-case
// hexadecimal. Returns an empty string, meaning refused, for a plain text of
// more than 96 characters or one containing a zero byte.
std::string Cfg_Encrypt(std::string_view plain, std::string_view key);

// Returns the decrypted value of the first record whose section equals
// `section`, whose name equals `name`, or whose number equals `number`;
// `matched` (optional) receives that record's section, number and name. An
// empty result and an empty `matched` when the file cannot be read (or
// `path` is empty) or no record matches.
std::string Cfg_Read(std::string_view section, std::string_view name, std::int32_t number,
                     std::string_view path, std::string_view key, CfgRecord* matched = nullptr);

// The names of the four records the service reads, in its order.
inline constexpr std::string_view kCfgServiceNames[] = {"NET8", "SCHEMA", "LOGIN", "PASS"};

// What the value field of a record decrypts to with `key`.
enum class CfgValueCheck {
  kText,    // printable text (util::IsPrintableText), only zero bytes after it
  kEmpty,   // nothing but zero bytes (an empty value)
  kNotHex,  // not upper-case hexadecimal text of whole 16-character blocks
  kNotText, // anything else: the usual sign of a wrong key
};
CfgValueCheck Cfg_CheckValue(std::string_view hex, std::string_view key);

// What keeps the configuration file at `path` from giving the service its
// values, as sentences for the operator that never hold a value (empty when
// nothing is wrong): the file cannot be opened or read (with the system's
// reason), it is empty, it holds none of the four records, NET8 or SCHEMA is
// missing or empty, or a record's value is not hexadecimal text or does not
// decrypt with `key` to printable text followed only by zero bytes. LOGIN and
// PASS may be missing or empty. Records are found by the rules of Cfg_Read
// (by name, section text empty, number 0).
std::vector<std::string> Cfg_Problems(std::string_view path, std::string_view key);

// Re-encrypts the configuration file text `text` from `old_key` to
// `new_key`: every record (as Cfg_Read takes records: two lines each) gets
// the same plain value encrypted with the new key; everything else (the
// first lines, numbers, names, malformed records, a last odd line, the line
// ends) stays as it was. Refuses (false, *why naming the record and line,
// never a value) when a record's value is not hexadecimal text or does not
// decrypt with `old_key` to printable text: then the old key is not the
// file's, and nothing is changed. A value that would be longer than a
// record holds cannot occur (the plain value stays the same).
bool Cfg_Rekey(std::string_view text, std::string_view old_key, std::string_view new_key,
               std::string* out, std::string* why);

// The names of the service's records (kCfgServiceNames) in the file at
// `path` whose values are hexadecimal text but do not decrypt with `key` to
// printable text (CfgValueCheck::kNotText): the sign of a key other than the
// one the file was written with. Empty when every record there decrypts (or
// the file cannot be read).
std::vector<std::string> Cfg_Undecrypted(std::string_view path, std::string_view key);

// Loads the configuration key: the environment setting KORRBUCH_CFG_KEY when
// it is set and not empty, else the first line (without its line end) of the
// file named by KORRBUCH_CFG_KEY_FILE. Returns false with a message in
// `error` (which never contains the key) when neither is set, the file cannot
// be read, or the key is not exactly 7 characters.
bool LoadCfgKey(std::string* key, std::string* error);

}  // namespace korrbuch::frame

#endif  // KORRBUCH_FRAME_CONFIG_FILE_H_
