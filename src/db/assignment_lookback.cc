#include "db/assignment_lookback.h"

#include "db/working_time.h"
#include "util/text.h"

namespace korrbuch::db {

Status Bdp_PnrTag_Open(Connection& db, std::string_view pnr, std::string_view dat) {
  return db.Open(db.cursor(kBdpPnrTagCursor), kBdpPnrTag, {pnr, dat});
}

Status Bdp_PnrTag_Read(Connection& db, BdpSatz* satz) {
  BdpSatz& s = *satz;
  // The unconverted second BdpBdt: read and dropped (its text form differs
  // between engines and nothing uses it).
  Text<33> bdt_raw;
  return db.cursor(kBdpPnrTagCursor)
      .Fetch({Out::Str(s.BdpPnr, Ind::kNone),
              Out::Str(s.BdpBdt, Ind::kNone),
              Out::Str(s.BdpEso, Ind::kNone),
              Out::Str(s.BdpEsa, Ind::kNone),
              Out::Str(s.BdpBsz),
              Out::Int(s.BdpSzv, Ind::kNone),
              Out::Int(s.BdpSzb),
              Out::Int(s.BdpJhr),
              Out::Int(s.BdpMon),
              Out::Int(s.BdpWoc),
              Out::Int(s.BdpJwc),
              Out::Int(s.BdpTag),
              Out::Str(s.BdpTtp),
              Out::Int(s.BdpZtv),
              Out::Int(s.BdpZtb),
              Out::Str(s.BdpKst),
              Out::Str(s.BdpFc1),
              Out::Str(s.BdpFc2),
              Out::Str(s.BdpFc3),
              Out::Str(s.BdpOso),
              Out::Str(s.BdpOsa),
              Out::Int(s.BdpOsv),
              Out::Int(s.BdpOsb),
              Out::Str(s.BdpOsz),
              Out::Str(s.BdpPlg),
              Out::Int(s.BdpAsw),
              Out::Str(s.BdpSts),
              Out::Int(s.BdpFnr),
              Out::Int(s.BdpSta),
              Out::Str(s.BdpTxt),
              Out::Str(s.BdpErf),
              Out::Int(s.BdpAzt),
              Out::Int(s.BdpId1),
              Out::Int(s.BdpId2),
              Out::Int(s.BdpId3),
              Out::Int(s.BdpId4),
              Out::Int(s.BdpId5),
              Out::Int(s.BdpId6),
              Out::Int(s.BdpId7),
              Out::Int(s.BdpId8),
              Out::Int(s.BdpRnd),
              Out::Str(bdt_raw),
              Out::Int(s.BdpAkt),
              Out::Int(s.BdpBnr),
              Out::Int(s.BdpAwp),
              Out::Int(s.BdpPau),
              Out::Int(s.BdpBzt),
              Out::Int(s.BdpOsw),
              Out::Real(s.BdpKos)});
}

Status Bdp_PnrTag_Close(Connection& db) { return db.cursor(kBdpPnrTagCursor).Close(); }

Status Bdp_VorNchBsz_Open(Connection& db, std::string_view pnr, std::string_view dat) {
  return db.Open(db.cursor(kBdpVorNchBszCursor), kBdpVorNchBsz, {pnr, dat, dat});
}

Status Bdp_VorNchBsz_Read(Connection& db, BdpSatz* satz) {
  BdpSatz& s = *satz;
  return db.cursor(kBdpVorNchBszCursor)
      .Fetch({Out::Str(s.BdpPnr, Ind::kNone),
              Out::Str(s.BdpBdt, Ind::kNone),
              Out::Str(s.BdpEso, Ind::kNone),
              Out::Str(s.BdpEsa, Ind::kNone),
              Out::Str(s.BdpBsz),
              Out::Int(s.BdpSzv, Ind::kNone),
              Out::Int(s.BdpSzb),
              Out::Int(s.BdpJhr),
              Out::Int(s.BdpMon),
              Out::Int(s.BdpWoc),
              Out::Int(s.BdpJwc),
              Out::Int(s.BdpTag),
              Out::Str(s.BdpTtp),
              Out::Int(s.BdpZtv),
              Out::Int(s.BdpZtb),
              Out::Str(s.BdpKst),
              Out::Str(s.BdpFc1),
              Out::Str(s.BdpFc2),
              Out::Str(s.BdpFc3),
              Out::Str(s.BdpOso),
              Out::Str(s.BdpOsa),
              Out::Int(s.BdpOsv),
              Out::Int(s.BdpOsb),
              Out::Str(s.BdpOsz),
              Out::Str(s.BdpPlg),
              Out::Int(s.BdpAsw),
              Out::Str(s.BdpSts),
              Out::Int(s.BdpFnr),
              Out::Int(s.BdpSta),
              Out::Str(s.BdpDat),
              Out::Str(s.BdpTxt),
              Out::Str(s.BdpErf),
              Out::Int(s.BdpAzt),
              Out::Int(s.BdpId1),
              Out::Int(s.BdpId2),
              Out::Int(s.BdpId3),
              Out::Int(s.BdpId4),
              Out::Int(s.BdpId5),
              Out::Int(s.BdpId6),
              Out::Int(s.BdpId7),
              Out::Int(s.BdpId8),
              Out::Int(s.BdpRnd),
              Out::Int(s.BdpAkt),
              Out::Int(s.BdpBnr),
              Out::Int(s.BdpAwp),
              Out::Int(s.BdpPau),
              Out::Int(s.BdpBzt),
              Out::Int(s.BdpOsw),
              Out::Real(s.BdpKos)});
}

Status Bdp_VorNchBsz_Close(Connection& db) { return db.cursor(kBdpVorNchBszCursor).Close(); }

Status Bdp_VorNchBsz_Open(Connection& db, const PnrSatz& pnr) {
  return Bdp_VorNchBsz_Open(db, pnr.Pnr, pnr.Dat);
}

Status TagArbZt_Brutto(Connection& db, std::string_view pnr, std::string_view dat,
                       std::int32_t& arb_min) {
  return db.QueryOne(kTagArbZtBrutto, {pnr, dat}, {Out::Int(arb_min, Ind::kNone)});
}

Status TagArbZt_Brutto(Connection& db, PnrSatz* pnr) {
  return TagArbZt_Brutto(db, pnr->Pnr, pnr->Dat, pnr->ArbMin);
}

}  // namespace korrbuch::db
