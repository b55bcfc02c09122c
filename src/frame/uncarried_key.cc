/*
 * Takes a control record with an unusable key out of the poll's way and logs the outcome.
 * SetKeyAside uses PrintableKey for the log line only; the database call gets the stored key
 * unchanged, as a shortened or escaped one would match no row.
 */
#include "frame/uncarried_key.h"

#include <string_view>

#include "db/preview_queue.h"
#include "util/log_file.h"
#include "util/printable.h"

namespace korrbuch::frame {
namespace {

// Limits the key bytes taken, not the characters printed: 64 bytes of a BLOB become 128
// hexadecimal digits.
constexpr std::size_t kShownBytes = 64;

const char* Reason(db::KeyFault fault) {
  switch (fault) {
    case db::KeyFault::kNotText: return "kein Text, sondern Bytes (BLOB)";
    case db::KeyFault::kZeroByte: return "Null-Byte im Text";
    case db::KeyFault::kNotUtf8: return "kein gueltiges UTF-8";
    case db::KeyFault::kTooLong: return "laenger als 32 Bytes";
    case db::KeyFault::kNone: break;
  }
  return "verwendbar";
}

}  // namespace

std::string PrintableKey(const db::ExactValue& key) {
  const std::string_view bytes = key.bytes;
  const std::string_view shown = bytes.substr(0, kShownBytes);
  std::string text;
  if (key.blob) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    text = "X'";
    for (const char ch : shown) {
      // Plain char may be signed; without the cast a byte from 0x80 up could give a negative
      // index. 0x4B yields "4" and "B".
      const auto c = static_cast<unsigned char>(ch);
      text += kHex[c >> 4];
      text += kHex[c & 0x0Fu];
    }
    // The closing quote marks a complete value. A BLOB of 70 bytes ends in "... (70 Bytes)"
    // instead.
    text += bytes.size() > shown.size() ? "..." : "'";
  } else {
    text = util::EscapedBytes(shown);
    if (bytes.size() > shown.size()) text += "...";
  }
  if (bytes.size() > shown.size()) text += " (" + std::to_string(bytes.size()) + " Bytes)";
  return text;
}

bool SetKeyAside(db::Connection& db, const db::ExactValue& key, db::KeyFault fault,
                 std::int32_t state) {
  const std::string shown = PrintableKey(key);
  const db::Status s = db::Bdk_Zurueckstellen(db, key, state);
  if (!s.ok()) {
    util::Log_Printf("-Fehler: Main()->Bdk_Zurueckstellen() RC: %ld! ParmKey: %s.",
                     static_cast<long>(s.code()), shown.c_str());
    return false;
  }
  util::Log_Printf(
      "-Fehler: Main()->getNextParmKey() Schluessel nicht verwendbar (%s), Steuersatz "
      "zurueckgestellt (BdkSta %ld -> %ld)! ParmKey: %s.",
      Reason(fault), static_cast<long>(state), static_cast<long>(db::kSteuersatzZurueckgestellt),
      shown.c_str());
  return true;
}

}  // namespace korrbuch::frame
