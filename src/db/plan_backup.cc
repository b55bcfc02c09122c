/*
 * Runs the four plan backup statements with their values bound by position; the two deletes turn
 * 1403 into 0, while save and restore pass it to the caller.
 */
#include "db/plan_backup.h"

namespace korrbuch::db {

Status Bdp_SavePlandaten(Connection& db, const BdkSatz& s) {
  return db.Change(kBdpSavePlandaten, {s.BdkKey, s.BdkPnr, s.BdkZvo, s.BdkZbi});
}

Status Bdt_DelPnrZeitraum(Connection& db, const BdkSatz& s) {
  return db.Change(kBdtDelPnrZeitraum, {s.BdkPnr, s.BdkZvo, s.BdkZbi}).NoRowAsOk();
}

Status Bdp_RestorePlandaten(Connection& db, std::string_view key) {
  return db.Change(kBdpRestorePlandaten, {key});
}

Status Bdt_KeyDelAll(Connection& db, std::string_view key) {
  return db.Change(kBdtKeyDelAll, {key}).NoRowAsOk();
}

}  // namespace korrbuch::db
