#include "db/batch_attempts.h"

#include "db/status_codes.h"

namespace korrbuch::db {

Status Ver_Begin(Connection& db, std::string_view key) {
  // The first attempt makes the row (the usual case, and one change); a
  // row that is there already, also one another process made just now,
  // counts one attempt more.
  const Status s = Ver_Insert(db, key);
  if (s.code() != code::kUniqueViolated) return s;
  return Ver_Upd(db, key);
}

Status Ver_Insert(Connection& db, std::string_view key) { return db.Change(kVerInsert, {key}); }

Status Ver_Upd(Connection& db, std::string_view key) { return db.Change(kVerUpd, {key}); }

Status Ver_End(Connection& db, std::string_view key) { return db.Change(kVerEnd, {key}); }

Status Ver_PKeyRead(Connection& db, std::string_view key, VerSatz* satz) {
  return db.QueryOne(kVerPKeyRead, {key},
                     {Out::Str(satz->VerKey, Ind::kNone), Out::Int(satz->VerAnz, Ind::kNone),
                      Out::Str(satz->VerDat), Out::Str(satz->VerEnd)});
}

Status Ver_KeyDel(Connection& db, std::string_view key) {
  return db.Change(kVerKeyDel, {key}).NoRowAsOk();
}

Status Ver_DelEndedBefore(Connection& db, std::string_view day) {
  return db.Change(kVerDelEndedBefore, {day}).NoRowAsOk();
}

}  // namespace korrbuch::db
