// Look-back queries on the assignment table Rzb730Bdp for the checks and
// the working-time count of a booking: a person's active rows of a day, the
// person's active uncoded rows from the day before to the day after, and
// the gross working minutes of a day. A row is active when its BdpAkt is
// not kBdpAktInaktiv. Read-only: no savepoint, no commit.
//
// NULLs as in db/assignments.h: BdpPnr, BdpBdt, BdpEso, BdpEsa and BdpSzv
// without indicator (-1405 on NULL), every other column reads a NULL as an
// empty text or 0. Outputs are written only on status 0.
#ifndef KORRBUCH_DB_ASSIGNMENT_LOOKBACK_H_
#define KORRBUCH_DB_ASSIGNMENT_LOOKBACK_H_

#include <cstdint>
#include <string_view>

#include "db/assignments.h"
#include "db/connection.h"
#include "db/status.h"

namespace korrbuch::db {

struct PnrSatz;  // db/working_time.h

// The person's (:b0) active rows of a day (:b1) without status "O" or "D",
// by slot start and then by BdpOsv. BdpBdt is selected a second time,
// unconverted, after BdpRnd; that value is not used.
inline constexpr std::string_view kBdpPnrTagCursor = "Bdp_PnrTag";
inline constexpr std::string_view kBdpPnrTag =
    "select BdpPnr ,TO_CHAR(BdpBdt,'yyyymmdd') ,BdpEso ,BdpEsa ,BdpBsz ,BdpSzv ,BdpSzb ,BdpJhr "
    ",BdpMon ,BdpWoc ,BdpJwc ,BdpTag ,BdpTtp ,BdpZtv ,BdpZtb ,BdpKst ,BdpFc1 ,BdpFc2 ,BdpFc3 ,"
    "BdpOso ,BdpOsa ,BdpOsv ,BdpOsb ,BdpOsz ,BdpPlg ,BdpAsw ,BdpSts ,BdpFnr ,BdpSta ,BdpTxt ,"
    "BdpErf ,BdpAzt ,BdpId1 ,BdpId2 ,BdpId3 ,BdpId4 ,BdpId5 ,BdpId6 ,BdpId7 ,BdpId8 ,BdpRnd ,"
    "BdpBdt ,BdpAkt ,BdpBnr ,BdpAwp ,BdpPau ,BdpBzt ,BdpOsw ,BdpKos  from Rzb730Bdp where "
    "((((BdpPnr=:b0 and BdpBdt=TO_DATE(:b1,'yyyymmdd')) and BdpAkt<>9999) and BdpSts<>'O') and "
    "BdpSts<>'D') order by BdpPnr,BdpBdt,BdpSzv,BdpOsv";

// The person's active rows from the day before to the day after the day
// (bound twice) whose three codes are three blanks each, without status
// "D" or "O", by day and then by BdpAkt.
inline constexpr std::string_view kBdpVorNchBszCursor = "Bdp_VorNchBsz";
inline constexpr std::string_view kBdpVorNchBsz =
    "select BdpPnr ,TO_CHAR(BdpBdt,'yyyymmdd') ,BdpEso ,BdpEsa ,BdpBsz ,BdpSzv ,BdpSzb ,BdpJhr "
    ",BdpMon ,BdpWoc ,BdpJwc ,BdpTag ,BdpTtp ,BdpZtv ,BdpZtb ,BdpKst ,BdpFc1 ,BdpFc2 ,BdpFc3 ,"
    "BdpOso ,BdpOsa ,BdpOsv ,BdpOsb ,BdpOsz ,BdpPlg ,BdpAsw ,BdpSts ,BdpFnr ,BdpSta ,"
    "TO_CHAR(BdpDat,'yyyymmddHH24MISS') ,BdpTxt ,BdpErf ,BdpAzt ,BdpId1 ,BdpId2 ,BdpId3 ,"
    "BdpId4 ,BdpId5 ,BdpId6 ,BdpId7 ,BdpId8 ,BdpRnd ,BdpAkt ,BdpBnr ,BdpAwp ,BdpPau ,BdpBzt ,"
    "BdpOsw ,BdpKos  from Rzb730Bdp where ((((((((BdpPnr=:b0 and BdpBdt>=(TO_DATE(:b1,"
    "'yyyymmdd')-1)) and BdpBdt<=(TO_DATE(:b1,'yyyymmdd')+1)) and BdpAkt<>9999) and "
    "BdpFc1='   ') and BdpFc2='   ') and BdpFc3='   ') and BdpSts<>'D') and BdpSts<>'O') order "
    "by BDPPNR,BDPBDT,BDPAKT";

// Sum of BdpAzt of the person's active rows of a day, whatever their status
// or codes; 0 without rows.
inline constexpr std::string_view kTagArbZtBrutto =
    "select NVL(sum(BdpAzt),0)  from Rzb730Bdp where ((BDPPNR=:b1 and BDPBDT=TO_DATE(:b2,"
    "'yyyymmdd')) and BdpAkt<>9999)";

// Cursor Bdp_PnrTag: open with a personnel number and a day ("yyyymmdd");
// read fills every field of *satz but BdpDat on status 0 (1403 after the
// last row; a failed open shows in the first read); close also after a
// failed open.
Status Bdp_PnrTag_Open(Connection& db, std::string_view pnr, std::string_view dat);
Status Bdp_PnrTag_Read(Connection& db, BdpSatz* satz);
Status Bdp_PnrTag_Close(Connection& db);

// Cursor Bdp_VorNchBsz: open with a personnel number and a day; read fills
// every field of *satz, BdpDat included, on status 0.
Status Bdp_VorNchBsz_Open(Connection& db, std::string_view pnr, std::string_view dat);
Status Bdp_VorNchBsz_Read(Connection& db, BdpSatz* satz);
Status Bdp_VorNchBsz_Close(Connection& db);
// The same with the person-day record's Pnr and Dat.
Status Bdp_VorNchBsz_Open(Connection& db, const PnrSatz& pnr);

// The gross working minutes of the person's active rows of the day into
// arb_min; arb_min is written only on status 0.
Status TagArbZt_Brutto(Connection& db, std::string_view pnr, std::string_view dat,
                       std::int32_t& arb_min);
// The same with the person-day record's Pnr and Dat; the sum goes to ArbMin.
Status TagArbZt_Brutto(Connection& db, PnrSatz* pnr);

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_ASSIGNMENT_LOOKBACK_H_
