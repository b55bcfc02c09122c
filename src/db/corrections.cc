/*
 * Reads a batch's correction rows through one cursor of the connection and writes, marks, counts
 * or deletes such rows with single statements. A read goes Open, then Read until it reports no
 * row, then Close; the changes need no open cursor. Values and outputs are matched to the
 * statement texts by position alone, so a list here and its text must be altered together.
 */
#include "db/corrections.h"

namespace korrbuch::db {

Status Bdk_KeyKor_Open(Connection& db, std::string_view key) {
  // The cursor belongs to the connection, so a second Open on it replaces the rows of the first,
  // whatever its key. The rows may come from Bdk_PrefetchClaim when that was called for the same
  // key.
  return db.Open(db.cursor(kBdkKeyKorCursor), kBdkKeyKor, {key});
}

Status Bdk_KeyKor_Read(Connection& db, BdkSatz* satz) {
  BdkSatz& s = *satz;
  // The select has to deliver exactly these 48 columns in this order; another count gives
  // kBadStatement. NULL in BdkKey or BdkLfd gives kNullFetched, and since all columns are checked
  // before the first is stored, satz is then unchanged. The cursor has moved on all the same: the
  // next call delivers the following row. If Open failed, its status comes back here.
  return db.cursor(kBdkKeyKorCursor)
      .Fetch({Out::Str(s.BdkKey, Ind::kNone),
              Out::Int(s.BdkLfd, Ind::kNone),
              Out::Str(s.BdkPnr),
              Out::Str(s.BdkBdt),
              Out::Str(s.BdkEso),
              Out::Str(s.BdkEsa),
              Out::Str(s.BdkBsz),
              Out::Int(s.BdkSzv),
              Out::Int(s.BdkSzb),
              Out::Int(s.BdkJhr),
              Out::Int(s.BdkMon),
              Out::Int(s.BdkWoc),
              Out::Int(s.BdkJwc),
              Out::Int(s.BdkTag),
              Out::Str(s.BdkTtp),
              Out::Int(s.BdkZtv),
              Out::Int(s.BdkZtb),
              Out::Str(s.BdkKst),
              Out::Str(s.BdkFc1),
              Out::Str(s.BdkFc2),
              Out::Str(s.BdkFc3),
              Out::Str(s.BdkOso),
              Out::Str(s.BdkOsa),
              Out::Int(s.BdkOsv),
              Out::Int(s.BdkOsb),
              Out::Str(s.BdkOsz),
              Out::Str(s.BdkPlg),
              Out::Int(s.BdkAsw),
              Out::Str(s.BdkSts),
              Out::Int(s.BdkFnr),
              Out::Int(s.BdkSta),
              Out::Str(s.BdkDat),
              Out::Str(s.BdkTxt),
              Out::Str(s.BdkErf),
              Out::Int(s.BdkAzt),
              Out::Int(s.BdkId1),
              Out::Int(s.BdkId2),
              Out::Int(s.BdkId3),
              Out::Int(s.BdkId4),
              Out::Int(s.BdkId5),
              Out::Int(s.BdkId6),
              Out::Int(s.BdkId7),
              Out::Int(s.BdkId8),
              Out::Int(s.BdkAkt),
              Out::Int(s.BdkRnd),
              Out::Int(s.BdkOsw),
              Out::Str(s.BdkZvo),
              Out::Str(s.BdkZbi)});
}

Status Bdk_KeyKor_Close(Connection& db) { return db.cursor(kBdkKeyKorCursor).Close(); }

Status Bdk_PKeyUpd(Connection& db, const BdkSatz& s) {
  // 43 new values, then 9 for the condition. Values used in both places are bound twice: BdkEso is
  // third in the list and again first of the condition. Both sets come from the same record, so
  // the row as it was before is not known here. BdkDat, BdkZvo and BdkZbi are not passed, unlike
  // in Bdk_Insert.
  return db.Change(
      kBdkPKeyUpd,
      {s.BdkPnr, s.BdkBdt, s.BdkEso, s.BdkEsa, s.BdkBsz, s.BdkSzv, s.BdkSzb, s.BdkJhr, s.BdkMon,
       s.BdkWoc, s.BdkJwc, s.BdkTag, s.BdkTtp, s.BdkZtv, s.BdkZtb, s.BdkKst, s.BdkFc1, s.BdkFc2,
       s.BdkFc3, s.BdkOso, s.BdkOsa, s.BdkOsv, s.BdkOsb, s.BdkOsz, s.BdkPlg, s.BdkAsw, s.BdkSts,
       s.BdkFnr, s.BdkSta, s.BdkTxt, s.BdkErf, s.BdkAzt, s.BdkId1, s.BdkId2, s.BdkId3, s.BdkId4,
       s.BdkId5, s.BdkId6, s.BdkId7, s.BdkId8, s.BdkAkt, s.BdkRnd, s.BdkOsw,
       // the condition: :b2, :b3, :b0, :b1, :b5, :b25, :b40, :b43, :b44
       s.BdkEso, s.BdkEsa, s.BdkPnr, s.BdkBdt, s.BdkSzv, s.BdkAsw, s.BdkAkt, s.BdkKey, s.BdkLfd});
}

Status Bdk_Insert(Connection& db, const BdkSatz& s) {
  // The same 48 fields in the same order as the outputs of Bdk_KeyKor_Read.
  return db.Change(
      kBdkInsert,
      {s.BdkKey, s.BdkLfd, s.BdkPnr, s.BdkBdt, s.BdkEso, s.BdkEsa, s.BdkBsz, s.BdkSzv, s.BdkSzb,
       s.BdkJhr, s.BdkMon, s.BdkWoc, s.BdkJwc, s.BdkTag, s.BdkTtp, s.BdkZtv, s.BdkZtb, s.BdkKst,
       s.BdkFc1, s.BdkFc2, s.BdkFc3, s.BdkOso, s.BdkOsa, s.BdkOsv, s.BdkOsb, s.BdkOsz, s.BdkPlg,
       s.BdkAsw, s.BdkSts, s.BdkFnr, s.BdkSta, s.BdkDat, s.BdkTxt, s.BdkErf, s.BdkAzt, s.BdkId1,
       s.BdkId2, s.BdkId3, s.BdkId4, s.BdkId5, s.BdkId6, s.BdkId7, s.BdkId8, s.BdkAkt, s.BdkRnd,
       s.BdkOsw, s.BdkZvo, s.BdkZbi});
}

Status Bdk_KeyFnrUpd(Connection& db, std::string_view key, std::int32_t fnr) {
  return db.Change(kBdkKeyFnrUpd, {fnr, key});
}

Status Bdk_KeyStand(Connection& db, std::string_view key, std::int32_t failed_fnr,
                    BdkStand* out) {
  BdkStand v;
  // The two numbers are bound ahead of the key.
  const Status s = db.QueryOne(kBdkKeyStand, {failed_fnr, std::int32_t{0}, key},
                               {Out::Int(v.corrections), Out::Int(v.failed_marked),
                                Out::Int(v.kind_zero)});
  // On any other status, no row included, *out keeps what the caller had in it.
  if (s.ok()) *out = v;
  return s;
}

Status Bdk_KeyFnrReset(Connection& db, std::string_view key) {
  return db.Change(kBdkKeyFnrReset, {key});
}

Status Bdk_LfdArtUpd(Connection& db, std::string_view key, std::int32_t lfd, std::int32_t art) {
  // art is bound first although it is the last argument. It has the same type as lfd, so a swap of
  // the two would still compile.
  return db.Change(kBdkLfdArtUpd, {art, key, lfd});
}

Status Bdk_BszDel(Connection& db, const BsmSatz& k) {
  // Ten values: BsmEso, BsmEsa, BsmSzv and BsmAsw fill places 3 to 6 and again 7 to 10. No batch
  // key is among them, so no bound value limits the delete to one batch.
  return db.Change(kBdkBszDel, {k.BsmPlg, k.BsmBdt, k.BsmEso, k.BsmEsa, k.BsmSzv, k.BsmAsw,
                                k.BsmEso, k.BsmEsa, k.BsmSzv, k.BsmAsw});
}

}  // namespace korrbuch::db
