// Working-time, break and cost-rate lookups: the person-day record PnrSatz
// that carries one correction's person, day, working time, error number and
// indicators, and the read-only operations that fill it from the person
// assignments Rzb710Pbv, unit caps Rzb712Pgz, working-time entries
// Rzb329Ztg, models Rzb140Azv, substitute models Rzb162Ers, break periods
// Rzb143Pse and cost rates Rzb708Pss. Nothing here changes data or logs.
//
// A record field changes only when the statement that delivers it
// succeeds. NULLs: PbvAwp, PseVon and PseBis fail the statement (-1405);
// any other column read here reads a NULL as 0 or an empty text.
#ifndef KORRBUCH_DB_WORKING_TIME_H_
#define KORRBUCH_DB_WORKING_TIME_H_

#include <cstdint>
#include <string_view>

#include "db/connection.h"
#include "db/status.h"
#include "util/text.h"

namespace korrbuch::db {

// The person-day record of one correction. Times are minutes since
// midnight, dates "yyyymmdd".
struct PnrSatz {
  Text<9> Pnr;              // personnel number
  Text<6> Eso;              // home unit, first part
  Text<6> Esa;              // home unit, second part
  Text<11> Kst;             // cost centre of the day
  Text<9> Dat;              // the day
  Text<4> Ttp;              // calendar day type
  Text<6> Azt;              // working-time model number
  std::int32_t Azk = 0;     // daily working-time cap of the unit, hours
  std::int32_t Rzk = 0;     // minimum rest time of the unit, hours
  std::int32_t Zrm = 0;     // time pair of the model that applies: 1 first, 2 second
  std::int32_t Kev = 0;     // first time pair, from
  std::int32_t Keb = 0;     // first time pair, to
  std::int32_t Glv = 0;     // second time pair, from
  std::int32_t Glb = 0;     // second time pair, to
  std::int32_t Ztv = 0;     // working time of the day, from
  std::int32_t Ztb = 0;     // working time of the day, to
  std::int32_t AltVon = 0;  // working time bound to the slot (planning kind 3), from
  std::int32_t AltBis = 0;  // working time bound to the slot, to
  Text<4> Fc1;              // codes; three blanks throughout
  Text<4> Fc2;
  Text<4> Fc3;
  Text<6> Plg;              // plan key
  std::int32_t Fnr = 0;     // error number of the correction, 0 none
  std::int32_t Awp = 0;     // planning kind; 3: the working time follows the slot
  Text<4> Ptp;              // planning day type
  Text<15> VorEnde;         // end of the preceding assignment, "yyyymmddHHMM00"
  Text<15> NchBeginn;       // start of the following assignment, same form
  Text<61> Txt;             // text handed to the assignment row
  Text<11> Sst;             // cost-rate key
  double Wrt = 0.0;         // cost rate per hour
  std::int32_t ArbMin = 0;  // working minutes of the person on the day
  std::int32_t Id1 = 0;     // indicator results: 0 passed, 1 violated
  std::int32_t Id2 = 0;
  std::int32_t Id3 = 0;
  std::int32_t Id4 = 0;
  std::int32_t Id5 = 0;
  std::int32_t Id6 = 0;
  std::int32_t Id7 = 0;
  std::int32_t Id8 = 0;
  std::int32_t Ueberschneidung = 0;  // 1 when the slot overlaps another assignment
  std::int32_t Akt = 9999;           // BdpAkt of the assignment row last inserted

  friend bool operator==(const PnrSatz&, const PnrSatz&) = default;
};

inline constexpr std::string_view kKomplettPnrSatzPbv =
    "select PbvZrm ,PbvEso ,PbvEsa ,PbvAwp ,PbvSst  from Rzb710Pbv where ((PbvPnr=:b9 and "
    "PbvGvo<=TO_DATE(:b10,'yyyymmdd')) and (PbvGbi is null  or "
    "PbvGbi>=TO_DATE(:b10,'yyyymmdd')))";

inline constexpr std::string_view kKomplettPnrSatzPgz =
    "select PGZAZK ,PGZRZK  from Rzb712Pgz where ((PgzPlg=:b4 and PgzEso=:b5) and PgzEsa=:b6)";

inline constexpr std::string_view kZtgAbzTagRead =
    "select ZtgAzt ,ZtgKst ,Ka2Ttp ,Ka2Ptp ,Ka2Gwt ,AzvKev ,AzvKeb ,AzvGlv ,AzvGlb  from "
    "Rzb329Ztg ,Rzb140Azv ,Rzb133Ka2 ,Rzb701Plg where (((((((ZtgPnr=:b18 and "
    "ZtgVon=To_Date(:b19,'yyyymmdd')) and ZtgAzt=AzvNum) and ZtgVon>=AzvGvo) and "
    "(ZtgVon<=AzvGbi or AzvGbi is null )) and PlgPlg=:b20) and PlgKal=Ka2Num) and "
    "Ka2Dtm=ZtgVon)";

inline constexpr std::string_view kErsPnrDatCursor =
    "select ErsAze ,AzvKev ,AzvKeb ,AzvGlv ,AzvGlb  from Rzb329Ztg ,Rzb140Azv ,Rzb162Ers where "
    "(((((((ZtgPnr=:b0 and ZtgVon=To_Date(:b1,'yyyymmdd')) and ZtgAgr=ErsAgr) and "
    "ZtgAzt=ErsAzt) and ErsAze=AzvNum) and AzvSol<>0) and ZtgVon>=AzvGvo) and (ZtgVon<=AzvGbi "
    "or AzvGbi is null ))";

// The break periods of the scheme named by the model row valid on the day
// (bound twice), so that a model with several validity rows counts each
// break once.
inline constexpr std::string_view kPsePsmCursor =
    "select PseVon ,PseBis  from Rzb140Azv ,Rzb143Pse where ((((AzvNum=:b0 and AzvPsm=PseNum) "
    "and AzvGvo<=TO_DATE(:b1,'yyyymmdd')) and (AzvGbi>=TO_DATE(:b1,'yyyymmdd') or AzvGbi is "
    "null )))";

inline constexpr std::string_view kPssKssDatRead =
    "select coalesce (PssWrt,0.0)  from Rzb708Pss where ((PssKss=:b2 and "
    "PssGvo<=TO_DATE(:b3,'yyyymmdd')) and (PssGbi>=TO_DATE(:b3,'yyyymmdd') or PssGbi is null "
    "))";

// Clears the record: numbers 0, texts empty, Fc1 to Fc3 three blanks each,
// Akt 9999.
void PnrSatz_Init(PnrSatz* pnr);

// The person's assignment valid on Dat and the caps of the person's home
// unit in plan Plg. Fills Eso, Esa, Sst, Zrm, Azk, Rzk and Awp, all or none:
// a person without a valid assignment, or a unit without a cap row, gives
// 1403 and leaves the record unchanged.
Status Komplett_PnrSatz(Connection& db, PnrSatz* pnr);

// The person's working-time entry for Dat with its model (valid on the
// day) and the day's row of plan Plg's calendar: fills Azt, Ttp, Kst, Ptp,
// Kev, Keb, Glv, Glb, Fnr (0) and Ztv/Ztb (0 for planning kind 3, else the
// pair Zrm names; unchanged for another Zrm). The plan's own entry for the
// day then replaces Ptp; its absence is no failure.
Status Ztg_AbzTag_Read(Connection& db, PnrSatz* pnr);

// The substitute models allowed in place of the person's model of the day
// (same group and model, AzvSol not 0, valid on the day). No fixed order.
Status Ers_PnrDat_Open(Connection& db, std::string_view pnr, std::string_view dat);
// The next substitute model into Azt, Kev, Keb, Glv, Glb, Ztv/Ztb by Zrm
// (whatever the planning kind), Fnr 0. Unchanged on any other status.
Status Ers_PnrDat_Read(Connection& db, PnrSatz* pnr);
Status Ers_PnrDat_Close(Connection& db);

// The break periods of the break scheme that model `azt`, in its row valid
// on day `dat` ("yyyymmdd"), names.
Status Pse_PsmCur_Open(Connection& db, std::string_view azt, std::string_view dat);
// The next break period, in minutes; outputs unchanged on any other status.
Status Pse_PsmCur_Read(Connection& db, std::int32_t* von, std::int32_t* bis);
Status Pse_PsmCur_Close(Connection& db);

// The cost rate of key Sst valid on Dat into Wrt (a NULL rate reads 0.0).
Status Pss_KssDat_Read(Connection& db, PnrSatz* pnr);

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_WORKING_TIME_H_
