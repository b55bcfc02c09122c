#include "db/control_queue.h"

#include <cstdint>

#include "db/corrections.h"

namespace korrbuch::db {

Status getNextParmKey(Connection& db, ParmKey* key) {
  return db.QueryOne(kGetNextParmKey, {}, {Out::Str(*key)});
}

Status Bdk_LockSteuersatz(Connection& db, std::string_view key) {
  std::int32_t sta = 0;
  return db.QueryOne(kBdkLockSteuersatz, {key}, {Out::Int(sta)});
}

void Bdk_PrefetchClaim(Connection& db, std::string_view key) {
  db.Prefetch({{kBdkLockSteuersatz, {key}}, {kBdkKeyKor, {key}, true}});
}

Status Bdk_UpdSteuersatz(Connection& db, std::string_view key) {
  return db.Change(kBdkUpdSteuersatz, {key});
}

Status Bdk_KeyDelAll(Connection& db, std::string_view key) {
  return db.Change(kBdkKeyDelAll, {key});
}

}  // namespace korrbuch::db
