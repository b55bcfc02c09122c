/*
 * Wraps the statements by which a batch's run finds a key, claims it and closes or deletes its
 * rows, and hands back the connection's status each time. No state is kept here between calls;
 * what carries over is the unit of work and the reads sent ahead in it.
 */
#include "db/control_queue.h"

#include <cstdint>

#include "db/corrections.h"
#include "util/utf8.h"

namespace korrbuch::db {

KeyFault CheckParmKey(const ExactValue& key) {
  if (key.blob) return KeyFault::kNotText;
  if (key.bytes.find('\0') != std::string::npos) return KeyFault::kZeroByte;
  if (!util::IsUtf8(key.bytes)) return KeyFault::kNotUtf8;
  if (key.bytes.size() > ParmKey::kMaxLength) return KeyFault::kTooLong;
  return KeyFault::kNone;
}

Status getNextParmKey(Connection& db, ParmKey* key) {
  return db.QueryOne(kGetNextParmKey, {}, {Out::Str(*key)});
}

Status Bdk_LockSteuersatz(Connection& db, std::string_view key) {
  std::int32_t sta = 0;
  // BdkSta is dropped: the row lock and the status are what the caller needs.
  return db.QueryOne(kBdkLockSteuersatz, {key}, {Out::Int(sta)});
}

void Bdk_PrefetchClaim(Connection& db, std::string_view key) {
  // Texts and parameters must equal those of the later reads, or the answers are not taken up. The
  // true plans a cursor read without a row limit, as Open asks for; the claim is planned with
  // QueryOne's limit of 2.
  db.Prefetch({{kBdkLockSteuersatz, {key}}, {kBdkKeyKor, {key}, true}});
}

Status Bdk_UpdSteuersatz(Connection& db, std::string_view key) {
  return db.Change(kBdkUpdSteuersatz, {key});
}

Status Bdk_SteuersatzRead(Connection& db, std::string_view key, std::int32_t* sta) {
  std::int32_t v = 0;
  const Status s = db.QueryOne(kBdkSteuersatzRead, {key}, {Out::Int(v)});
  if (s.ok()) *sta = v;
  return s;
}

Status Bdk_WiederOeffnen(Connection& db, std::string_view key) {
  return db.Change(kBdkWiederOeffnen, {key});
}

Status Bdk_KeyDelAll(Connection& db, std::string_view key) {
  return db.Change(kBdkKeyDelAll, {key});
}

}  // namespace korrbuch::db
