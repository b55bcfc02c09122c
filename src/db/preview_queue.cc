/*
 * Polls for the next batch and moves its control record on; each update names the state it
 * expects, so a record changed meanwhile gives 1403 and is not overwritten.
 */
#include "db/preview_queue.h"

namespace korrbuch::db {

Status getNextParmKeyOderVorschau(Connection& db, ParmKey* key, std::int32_t* sta) {
  return db.QueryOne(kGetNextParmKeyOderVorschau, {}, {Out::Str(*key), Out::Int(*sta)});
}

Status getNextParmKeyOderVorschau(Connection& db, ExactValue* key, std::int32_t* sta) {
  return db.QueryOne(kGetNextParmKeyOderVorschau, {}, {Out::Exact(*key), Out::Int(*sta)});
}

Status Bdk_Zurueckstellen(Connection& db, const ExactValue& key, std::int32_t sta) {
  return db.Change(kBdkZurueckstellen, {Param::Exact(key), sta});
}

Status Bdk_LockVorschau(Connection& db, std::string_view key) {
  // Only the row lock and the status matter; the state read is dropped.
  std::int32_t sta = 0;
  return db.QueryOne(kBdkLockVorschau, {key}, {Out::Int(sta)});
}

Status Bdk_VorschauFertig(Connection& db, std::string_view key) {
  return db.Change(kBdkVorschauFertig, {key});
}

}  // namespace korrbuch::db
