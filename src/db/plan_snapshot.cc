/*
 * Collects whole result sets into the caller's vector: each read empties it, opens a named cursor,
 * fetches through outputs bound to one local record and closes. The end of the rows comes back as
 * 0; another failure is returned as it is, with the rows fetched before it still in the vector.
 */
#include "db/plan_snapshot.h"

namespace korrbuch::db {

Status Bdp_PnrZeitraum_Read(Connection& db, std::string_view pnr, std::string_view from,
                            std::string_view to, std::vector<BdpSatz>* rows) {
  rows->clear();
  Cursor& c = db.cursor(kBdpPnrZeitraumCursor);
  db.Open(c, kBdpPnrZeitraum, {pnr, from, to}).Ignore();  // a failed open shows in the fetch
  BdpSatz row;
  const BdpOutputs outs = BdpSatzOutputs(row, BdpColumns::kWithDat);
  Status s;
  while ((s = c.Fetch(outs)).ok()) {
    rows->push_back(row);
    // The outputs stay bound to this record, so it is reset in place and nothing of the stored row
    // can show through in the next.
    row = BdpSatz{};
  }
  c.Close().Ignore();
  return s.NoRowAsOk();
}

Status Err_Jbk_Read(Connection& db, std::string_view key, std::vector<ErrZeile>* rows) {
  rows->clear();
  Cursor& c = db.cursor(kErrJbkCursor);
  db.Open(c, kErrJbk, {key}).Ignore();  // a failed open shows in the fetch
  ErrZeile e;
  Status s;
  while ((s = c.Fetch({Out::Str(e.ErrPlg), Out::Str(e.ErrKng), Out::Str(e.ErrDat),
                       Out::Int(e.ErrLfn), Out::Str(e.ErrPnr), Out::Str(e.ErrEso),
                       Out::Str(e.ErrEsa), Out::Str(e.ErrKnz), Out::Str(e.ErrBdt),
                       Out::Int(e.ErrZtv), Out::Int(e.ErrZtb), Out::Int(e.ErrFnr),
                       Out::Str(e.ErrErf), Out::Str(e.ErrJbd), Out::Str(e.ErrJbk)}))
             .ok()) {
    rows->push_back(e);
    e = ErrZeile{};
  }
  c.Close().Ignore();
  return s.NoRowAsOk();
}

}  // namespace korrbuch::db
