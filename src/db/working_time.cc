/*
 * Fills a person-day record step by step, each lookup keyed by fields that must already be there.
 * Pnr, Dat and Plg come from the caller; Komplett_PnrSatz then supplies Zrm and Awp, by which
 * Ztg_AbzTag_Read chooses the day's times, and Sst, by which Pss_KssDat_Read finds the rate. The
 * substitute models and the break periods are read through cursors that open, read and close reach
 * by a fixed name on the connection, so no handle is passed between them.
 */
#include "db/working_time.h"

#include "db/calendar.h"

namespace korrbuch::db {
namespace {

constexpr std::string_view kErsPnrDat = "Ers_PnrDat";
constexpr std::string_view kPsePsmCur = "Pse_PsmCur";

// The working time of the day from the model's time pair that Zrm names;
// unchanged for any other Zrm.
void TakeTimePair(PnrSatz* pnr) {
  if (pnr->Zrm == 2) {
    pnr->Ztv = pnr->Glv;
    pnr->Ztb = pnr->Glb;
  } else if (pnr->Zrm == 1) {
    pnr->Ztv = pnr->Kev;
    pnr->Ztb = pnr->Keb;
  }
}

}  // namespace

void PnrSatz_Init(PnrSatz* pnr) {
  *pnr = PnrSatz{};
  pnr->Fc1 = "   ";
  pnr->Fc2 = "   ";
  pnr->Fc3 = "   ";
  pnr->Akt = 9999;
}

Status Komplett_PnrSatz(Connection& db, PnrSatz* pnr) {
  // The results go to locals first, so that the record is still untouched when the second query
  // fails.
  std::int32_t zrm = 0;
  Text<6> eso;
  Text<6> esa;
  std::int32_t awp = 0;
  Text<11> sst;
  // Dat is passed twice because :b10 occurs twice in the text and each occurrence takes its own
  // value.
  Status s = db.QueryOneReference(
      kKomplettPnrSatzPbv, {pnr->Pnr, pnr->Dat, pnr->Dat},
      {Out::Int(zrm), Out::Str(eso), Out::Str(esa), Out::Int(awp, Ind::kNone), Out::Str(sst)});
  if (!s.ok()) return s;
  std::int32_t azk = 0;
  std::int32_t rzk = 0;
  // Looks up the unit just fetched, since the record still holds the old Eso and Esa here.
  s = db.QueryOneReference(kKomplettPnrSatzPgz, {pnr->Plg, eso, esa}, {Out::Int(azk), Out::Int(rzk)});
  if (!s.ok()) return s;
  pnr->Eso = eso.view();
  pnr->Esa = esa.view();
  pnr->Sst = sst.view();
  pnr->Zrm = zrm;
  pnr->Azk = azk;
  pnr->Rzk = rzk;
  pnr->Awp = awp;
  return s;
}

Status Ztg_AbzTag_Read(Connection& db, PnrSatz* pnr) {
  std::int32_t ka2_gwt = 0;  // read, not kept
  Status s = db.QueryOneReference(kZtgAbzTagRead, {pnr->Pnr, pnr->Dat, pnr->Plg},
                         {Out::Str(pnr->Azt), Out::Str(pnr->Kst), Out::Str(pnr->Ttp),
                          Out::Str(pnr->Ptp), Out::Int(ka2_gwt), Out::Int(pnr->Kev),
                          Out::Int(pnr->Keb), Out::Int(pnr->Glv), Out::Int(pnr->Glb)});
  if (!s.ok()) return s;
  pnr->Fnr = 0;
  // Awp and Zrm are used as they stand in the record, so Komplett_PnrSatz must have run before.
  // With Awp 1, Zrm 2 and Glv 480, Ztv becomes 480.
  if (pnr->Awp == 3) {
    pnr->Ztv = 0;
    pnr->Ztb = 0;
  } else {
    TakeTimePair(pnr);
  }
  std::int32_t pka_gwt = 0;  // not used
  return Pka_PlgDtm_Read(db, pnr->Plg, pnr->Dat, &pnr->Ptp, &pka_gwt).NoRowAsOk();
}

Status Ers_PnrDat_Open(Connection& db, std::string_view pnr, std::string_view dat) {
  return db.OpenReference(db.cursor(kErsPnrDat), kErsPnrDatCursor, {pnr, dat});
}

Status Ers_PnrDat_Read(Connection& db, PnrSatz* pnr) {
  Status s = db.cursor(kErsPnrDat)
                 .Fetch({Out::Str(pnr->Azt), Out::Int(pnr->Kev), Out::Int(pnr->Keb),
                         Out::Int(pnr->Glv), Out::Int(pnr->Glb)});
  if (!s.ok()) return s;
  // Relies on the Zrm already in the record; the cursor does not fetch it.
  TakeTimePair(pnr);
  pnr->Fnr = 0;
  return s;
}

Status Ers_PnrDat_Close(Connection& db) { return db.cursor(kErsPnrDat).Close(); }

Status Pse_PsmCur_Open(Connection& db, std::string_view azt, std::string_view dat) {
  return db.OpenReference(db.cursor(kPsePsmCur), kPsePsmCursor, {azt, dat, dat});
}

Status Pse_PsmCur_Read(Connection& db, std::int32_t* von, std::int32_t* bis) {
  return db.cursor(kPsePsmCur).Fetch({Out::Int(*von, Ind::kNone), Out::Int(*bis, Ind::kNone)});
}

Status Pse_PsmCur_Close(Connection& db) { return db.cursor(kPsePsmCur).Close(); }

Status Pss_KssDat_Read(Connection& db, PnrSatz* pnr) {
  return db.QueryOneReference(kPssKssDatRead, {pnr->Sst, pnr->Dat, pnr->Dat}, {Out::Real(pnr->Wrt)});
}

}  // namespace korrbuch::db
