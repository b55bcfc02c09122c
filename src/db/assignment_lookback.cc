/*
 * Runs the look-back queries through named cursors of the connection, or as a single-row query for
 * the minutes. A cursor is used as open, read until the status is not 0, close; its state lives in
 * the connection, so the reads need only the record to fill.
 */
#include "db/assignment_lookback.h"

#include "db/working_time.h"
#include "util/text.h"

namespace korrbuch::db {

Status Bdp_PnrTag_Open(Connection& db, std::string_view pnr, std::string_view dat) {
  return db.Open(db.cursor(kBdpPnrTagCursor), kBdpPnrTag, {pnr, dat});
}

Status Bdp_PnrTag_Read(Connection& db, BdpSatz* satz) {
  // The unconverted second BdpBdt: read and dropped (its text form differs
  // between engines and nothing uses it).
  Text<33> day_again;
  // The extra output sits between BdpRnd and BdpAkt, as in the select; without it every later
  // column would land one field off.
  return db.cursor(kBdpPnrTagCursor)
      .Fetch(BdpSatzOutputs(*satz, BdpColumns::kWithoutDatDayAgain, &day_again));
}

Status Bdp_PnrTag_Close(Connection& db) { return db.cursor(kBdpPnrTagCursor).Close(); }

Status Bdp_VorNchBsz_Open(Connection& db, std::string_view pnr, std::string_view dat) {
  return db.Open(db.cursor(kBdpVorNchBszCursor), kBdpVorNchBsz, {pnr, dat, dat});
}

Status Bdp_VorNchBsz_Read(Connection& db, BdpSatz* satz) {
  return db.cursor(kBdpVorNchBszCursor).Fetch(BdpSatzOutputs(*satz, BdpColumns::kWithDat));
}

Status Bdp_VorNchBsz_Close(Connection& db) { return db.cursor(kBdpVorNchBszCursor).Close(); }

Status Bdp_VorNchBsz_Open(Connection& db, const PnrSatz& pnr) {
  return Bdp_VorNchBsz_Open(db, pnr.Pnr, pnr.Dat);
}

Status TagArbZt_Brutto(Connection& db, std::string_view pnr, std::string_view dat,
                       std::int32_t& arb_min) {
  // No indicator is needed: NVL turns the sum over no rows into 0, so NULL cannot arrive.
  return db.QueryOne(kTagArbZtBrutto, {pnr, dat}, {Out::Int(arb_min, Ind::kNone)});
}

Status TagArbZt_Brutto(Connection& db, PnrSatz* pnr) {
  return TagArbZt_Brutto(db, pnr->Pnr, pnr->Dat, pnr->ArbMin);
}

}  // namespace korrbuch::db
