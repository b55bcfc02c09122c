/*
 * Maps the assignment record to and from the table's statements. Everything is matched by
 * position: BdpSatzOutputs lists the fields in select order, BdpSatzValues in the order of the
 * numbered binds, and the key conditions add their fields after that. Adding or moving a column
 * therefore means changing these lists and the statements together. The status of each statement
 * goes back to the caller unchanged, and nothing is logged here.
 */
#include "db/assignments.h"

namespace korrbuch::db {

// Yields 48 outputs, or 49 when BdpDat or the repeated day is included. The outputs point into s
// and day_again, so both must outlive the fetch.
BdpOutputs BdpSatzOutputs(BdpSatz& s, BdpColumns columns, Text<33>* day_again) {
  BdpOutputs outs{
      Out::Str(s.BdpPnr, Ind::kNone), Out::Str(s.BdpBdt, Ind::kNone), Out::Str(s.BdpEso, Ind::kNone),
      Out::Str(s.BdpEsa, Ind::kNone), Out::Str(s.BdpBsz), Out::Int(s.BdpSzv, Ind::kNone),
      Out::Int(s.BdpSzb), Out::Int(s.BdpJhr), Out::Int(s.BdpMon), Out::Int(s.BdpWoc),
      Out::Int(s.BdpJwc), Out::Int(s.BdpTag), Out::Str(s.BdpTtp), Out::Int(s.BdpZtv),
      Out::Int(s.BdpZtb), Out::Str(s.BdpKst), Out::Str(s.BdpFc1), Out::Str(s.BdpFc2),
      Out::Str(s.BdpFc3), Out::Str(s.BdpOso), Out::Str(s.BdpOsa), Out::Int(s.BdpOsv),
      Out::Int(s.BdpOsb), Out::Str(s.BdpOsz), Out::Str(s.BdpPlg), Out::Int(s.BdpAsw),
      Out::Str(s.BdpSts), Out::Int(s.BdpFnr), Out::Int(s.BdpSta)};
  // BdpDat belongs between BdpSta and BdpTxt; this is why the list is built in pieces.
  if (columns == BdpColumns::kWithDat) outs.push_back(Out::Str(s.BdpDat));
  for (Out o : {Out::Str(s.BdpTxt), Out::Str(s.BdpErf), Out::Int(s.BdpAzt), Out::Int(s.BdpId1),
                Out::Int(s.BdpId2), Out::Int(s.BdpId3), Out::Int(s.BdpId4), Out::Int(s.BdpId5),
                Out::Int(s.BdpId6), Out::Int(s.BdpId7), Out::Int(s.BdpId8), Out::Int(s.BdpRnd)}) {
    outs.push_back(o);
  }
  // A caller that asks for this form must pass day_again, otherwise the list is one short of the
  // select.
  if (columns == BdpColumns::kWithoutDatDayAgain && day_again != nullptr) {
    outs.push_back(Out::Str(*day_again));
  }
  for (Out o : {Out::Int(s.BdpAkt), Out::Int(s.BdpBnr), Out::Int(s.BdpAwp), Out::Int(s.BdpPau),
                Out::Int(s.BdpBzt), Out::Int(s.BdpOsw), Out::Real(s.BdpKos)}) {
    outs.push_back(o);
  }
  return outs;
}

// BdpDat is not among these 48 values, so a value read into it is not written back through them.
// The position is the bind number counted from 0: BdpPlg is :b24 and BdpAkt is :b41.
BdpValues BdpSatzValues(const BdpSatz& s) {
  return {s.BdpPnr, s.BdpBdt, s.BdpEso, s.BdpEsa, s.BdpBsz, s.BdpSzv, s.BdpSzb, s.BdpJhr,
          s.BdpMon, s.BdpWoc, s.BdpJwc, s.BdpTag, s.BdpTtp, s.BdpZtv, s.BdpZtb, s.BdpKst,
          s.BdpFc1, s.BdpFc2, s.BdpFc3, s.BdpOso, s.BdpOsa, s.BdpOsv, s.BdpOsb, s.BdpOsz,
          s.BdpPlg, s.BdpAsw, s.BdpSts, s.BdpFnr, s.BdpSta, s.BdpTxt, s.BdpErf, s.BdpAzt,
          s.BdpId1, s.BdpId2, s.BdpId3, s.BdpId4, s.BdpId5, s.BdpId6, s.BdpId7, s.BdpId8,
          s.BdpRnd, s.BdpAkt, s.BdpBnr, s.BdpAwp, s.BdpPau, s.BdpBzt, s.BdpOsw, s.BdpKos};
}

Status Bdp_Insert(Connection& db, const BdpSatz& s) {
  return db.Change(kBdpInsert, BdpSatzValues(s));
}

Status Bdp_PKeyUpd(Connection& db, const BdpSatz& s) {
  // The 48 values are followed by the eight key fields of the same record, 56 in all. New value
  // and condition are thus equal for the key, so this update cannot move a row to another key;
  // activity changes go through Bdp_SetAktiv and Bdp_SetInaktiv.
  BdpValues values = BdpSatzValues(s);
  // The condition: :b24, :b2, :b3, :b0, :b1, :b5, :b25, :b41.
  for (Param p : {Param(s.BdpPlg), Param(s.BdpEso), Param(s.BdpEsa), Param(s.BdpPnr),
                  Param(s.BdpBdt), Param(s.BdpSzv), Param(s.BdpAsw), Param(s.BdpAkt)}) {
    values.push_back(p);
  }
  return db.Change(kBdpPKeyUpd, values);
}

// The record is both input and output: its eight key fields must be set before the call, and the
// other fields may be empty.
Status Bdp_PKeyRead(Connection& db, BdpSatz* satz) {
  BdpSatz& s = *satz;
  // The outputs are written only on status 0, so a failed read leaves the
  // record as it was.
  return db.QueryOne(kBdpPKeyRead,
                     Span<Param>({s.BdpPlg, s.BdpEso, s.BdpEsa, s.BdpPnr, s.BdpBdt, s.BdpSzv,
                                  s.BdpAsw, s.BdpAkt}),
                     BdpSatzOutputs(s, BdpColumns::kWithDat));
}

Status Bdp_PKeyDel(Connection& db, const BdpSatz& s) {
  return db.Change(kBdpPKeyDel, {s.BdpPlg, s.BdpEso, s.BdpEsa, s.BdpPnr, s.BdpBdt, s.BdpSzv,
                                 s.BdpAsw, s.BdpAkt});
}

Status Bdp_PnrDatDmy_Del(Connection& db, std::string_view pnr, std::string_view bdt) {
  return db.Change(kBdpPnrDatDmyDel, {pnr, bdt});
}

namespace {

// BdpAkt comes first and is not bound a second time, so the row is addressed by the other seven
// key fields alone.
std::vector<Param> SetAktivValues(const BdpSatz& s) {
  return {s.BdpAkt, s.BdpPlg, s.BdpEso, s.BdpEsa, s.BdpPnr, s.BdpBdt, s.BdpSzv, s.BdpAsw};
}

}  // namespace

Status Bdp_SetAktiv(Connection& db, const BdpSatz& s) {
  return db.Change(kBdpSetAktiv, SetAktivValues(s));
}

void Bdp_PrepareAhead(Connection& db) {
  db.PrepareAhead("Rzb730Bdp", [](std::vector<AheadStatement>* statements) {
    static const BdpSatz kSample;  // its texts outlive the preparation
    // Taking the values from the same function as Bdp_SetAktiv keeps their number and types equal
    // to those of the later call; the contents of the sample do not matter.
    statements->push_back({kBdpSetAktiv.statement, SetAktivValues(kSample)});
  });
}

// Here the record's BdpAkt is the key still in the table, and the constant in front is the new
// one. The record itself keeps the old key, so a caller that goes on to update the row must set
// BdpAkt to kBdpAktInaktiv first.
Status Bdp_SetInaktiv(Connection& db, const BdpSatz& s) {
  return db.Change(kBdpSetInaktiv, {kBdpAktInaktiv, s.BdpPlg, s.BdpEso, s.BdpEsa, s.BdpPnr,
                                    s.BdpBdt, s.BdpSzv, s.BdpAsw, s.BdpAkt});
}

Status Bdp_PnrBsz_Open(Connection& db, std::string_view pnr, std::string_view bdt) {
  return db.Open(db.cursor(kBdpPnrBszCursor), kBdpPnrBsz, {pnr, bdt});
}

// This cursor delivers no BdpDat, so that field of the record keeps whatever it held before the
// read.
Status Bdp_PnrBsz_Read(Connection& db, BdpSatz* satz) {
  return db.cursor(kBdpPnrBszCursor).Fetch(BdpSatzOutputs(*satz, BdpColumns::kWithoutDat));
}

Status Bdp_PnrBsz_Close(Connection& db) { return db.cursor(kBdpPnrBszCursor).Close(); }

}  // namespace korrbuch::db
