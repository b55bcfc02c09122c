/*
 * Builds and inserts the error rows from one ErrSatz that the caller keeps from call to call.
 * Err_Init comes first, since it sets the plan, kind and job fields that the later rows carry
 * unchanged. An Err_Write that takes a record goes through WriteWith, where the FillFrom for that
 * record type copies the location if the error number fits; WriteRow then numbers, inserts and
 * resets. Rows that went in are counted in one map for the whole process.
 */
#include "errors/error_rows.h"

#include <map>

#include "util/log_file.h"

namespace korrbuch::errors {
namespace {

// The hundreds of an error number that name each source record.
constexpr std::int32_t kGroupBss = 11;
constexpr std::int32_t kGroupPnr = 14;
constexpr std::int32_t kGroupBdp = 15;
constexpr std::int32_t kGroupBsm = 16;
constexpr std::int32_t kLfnWrap = 9999;

// Integer division drops the last two digits: 1412 / 100 is 14, so 1400 to 1499 belong to the
// PnrSatz group.
bool InGroup(std::int32_t fnr, std::int32_t hundreds) { return fnr / 100 == hundreds; }

void FillFrom(const db::BssSatz& b, ErrSatz& err) {
  err.ErrPnr.Clear();
  err.ErrEso = b.BssEso;
  err.ErrEsa = b.BssEsa;
  err.ErrKnz.Clear();
  err.ErrBdt.Clear();
  err.ErrZtv = 0;
  err.ErrZtb = 0;
}

void FillFrom(const db::PnrSatz& p, ErrSatz& err) {
  err.ErrPnr = p.Pnr;
  err.ErrEso = p.Eso;
  err.ErrEsa = p.Esa;
  err.ErrKnz = p.Azt;
  err.ErrBdt = p.Dat;
  // The row holds a single pair of times, so Zrm decides which pair of the record is used; a value
  // other than 1 or 2 gives 0 and 0.
  if (p.Zrm == 2) {
    err.ErrZtv = p.Glv;
    err.ErrZtb = p.Glb;
  } else if (p.Zrm == 1) {
    err.ErrZtv = p.Kev;
    err.ErrZtb = p.Keb;
  } else {
    err.ErrZtv = 0;
    err.ErrZtb = 0;
  }
}

void FillFrom(const db::BdpSatz& b, ErrSatz& err) {
  err.ErrPnr = b.BdpPnr;
  err.ErrEso = b.BdpEso;
  err.ErrEsa = b.BdpEsa;
  err.ErrKnz = b.BdpBsz.view();
  err.ErrBdt = b.BdpBdt.view();
  err.ErrZtv = b.BdpSzv;
  err.ErrZtb = b.BdpSzb;
}

void FillFrom(const db::BsmSatz& b, ErrSatz& err) {
  err.ErrPnr.Clear();
  err.ErrEso = b.BsmEso;
  err.ErrEsa = b.BsmEsa;
  err.ErrKnz = b.BsmBsz.view();
  err.ErrBdt = b.BsmBdt.view();
  err.ErrZtv = b.BsmSzv;
  err.ErrZtb = b.BsmSzb;
}

std::map<std::int32_t, std::int64_t>& RowsInserted() {
  static std::map<std::int32_t, std::int64_t> rows;
  return rows;
}

// Steps after the location: count, insert, log a failure, reset.
void WriteRow(db::Connection& db, std::int32_t fnr, ErrSatz& err) {
  // Counted before the insert, so a failed insert leaves a gap: if row 5 fails, the next row is 6.
  err.ErrLfn += 1;
  err.ErrFnr = fnr;
  const db::Status s = Err_Insert(db, err);
  if (!s.ok()) {
    util::Log_Printf("-Fehler: Err_Write->Err_Insert() RC: %ld!", static_cast<long>(s.code()));
  } else {
    ++RowsInserted()[fnr];
  }
  // A missing or unfitting record skips FillFrom, so without this reset its row would show the
  // location of the error before it.
  err.ErrPnr.Clear();
  err.ErrEso.Clear();
  err.ErrEsa.Clear();
  err.ErrKnz.Clear();
  err.ErrBdt.Clear();
  err.ErrZtv = 0;
  err.ErrZtb = 0;
  err.ErrFnr = 0;
  if (err.ErrLfn == kLfnWrap) err.ErrLfn = 0;
}

template <typename Record>
void WriteWith(db::Connection& db, const Record* rec, std::int32_t group, std::int32_t fnr,
               ErrSatz& err) {
  if (rec != nullptr && InGroup(fnr, group)) FillFrom(*rec, err);
  WriteRow(db, fnr, err);
}

}  // namespace

void Err_Init(std::string_view plg, ErrSatz& err, const util::ParmSatz& parm, int kind) {
  // Has to precede the other assignments, because it wipes every field.
  err = ErrSatz{};
  err.ErrPlg = plg;
  err.ErrErf = parm.ParmErf;
  err.ErrJbd = parm.ParmJbd;
  err.ErrJbk = parm.ParmJbk;
  switch (kind) {
    case 1: err.ErrKng = "PLANG"; break;
    case 2: err.ErrKng = "PLANO"; break;
    case 3: err.ErrKng = "PLANK"; break;
    case 4: err.ErrKng = "PLANU"; break;
    default: break;
  }
}

void Err_Write(db::Connection& db, const db::BssSatz* bss, std::int32_t fnr, ErrSatz& err) {
  WriteWith(db, bss, kGroupBss, fnr, err);
}

void Err_Write(db::Connection& db, const db::PnrSatz* pnr, std::int32_t fnr, ErrSatz& err) {
  WriteWith(db, pnr, kGroupPnr, fnr, err);
}

void Err_Write(db::Connection& db, const db::BdpSatz* bdp, std::int32_t fnr, ErrSatz& err) {
  WriteWith(db, bdp, kGroupBdp, fnr, err);
}

void Err_Write(db::Connection& db, const db::BsmSatz* bsm, std::int32_t fnr, ErrSatz& err) {
  WriteWith(db, bsm, kGroupBsm, fnr, err);
}

void Err_Write(db::Connection& db, std::int32_t fnr, ErrSatz& err) { WriteRow(db, fnr, err); }

// This refers to the live map, so a caller that wants a difference must copy the counts before the
// work starts.
const std::map<std::int32_t, std::int64_t>& Err_RowsInserted() { return RowsInserted(); }

db::Status Err_Insert(db::Connection& db, const ErrSatz& err) {
  // The order must follow :b0 to :b13 in kErrInsert: ErrBdt is :b7, the one put through TO_DATE.
  // ErrDat has no value here because the statement uses sysdate.
  return db.Change(kErrInsert, {err.ErrPlg, err.ErrKng, err.ErrLfn, err.ErrPnr, err.ErrEso,
                                err.ErrEsa, err.ErrKnz, err.ErrBdt, err.ErrZtv, err.ErrZtb,
                                err.ErrFnr, err.ErrErf, err.ErrJbd, err.ErrJbk});
}

}  // namespace korrbuch::errors
