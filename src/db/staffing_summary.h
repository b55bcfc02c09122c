// The staffing summary table Rzb725Bsm (one row per staffing slot and day)
// and the counts over the assignments of a slot in Rzb730Bdp and over the
// open optimisation proposals in Rzb735Bdk.
//
// A summary row is addressed by BsmPlg, BsmEso, BsmEsa, BsmBdt, BsmSzv and
// BsmAsw. The table exists in two shapes, with and without BsmOva/BsmOve:
// read and update first try the statement that names them; the first -904
// switches the connection (for the service: the process) to the statements
// without them for good, and the call that met it repeats its work at once,
// so that its caller never sees the -904.
//
// Reads and counts neither set a savepoint nor commit; the update follows
// the statement convention under "savepoint Bsm_Update_Sp". Nothing here
// writes to the log.
#ifndef KORRBUCH_DB_STAFFING_SUMMARY_H_
#define KORRBUCH_DB_STAFFING_SUMMARY_H_

#include <cstdint>
#include <string_view>

#include "db/connection.h"
#include "db/status.h"
#include "util/text.h"

namespace korrbuch::db {

// One row of Rzb725Bsm. Times of day are minutes since midnight.
struct BsmSatz {
  Text<10> BsmBdt;  // day, "yyyymmdd" (key)
  Text<6> BsmEso;   // unit code, first part (key)
  Text<6> BsmEsa;   // unit code, second part (key)
  std::int32_t BsmSzv = 0;  // slot start, "UHRVON" (key)
  std::int32_t BsmSzb = 0;  // slot end
  Text<4> BsmBsz;           // requirement code
  std::int32_t BsmJhr = 0;
  std::int32_t BsmMon = 0;
  std::int32_t BsmWoc = 0;
  std::int32_t BsmJwc = 0;
  std::int32_t BsmTag = 0;
  Text<4> BsmTtp;           // day type
  std::int32_t BsmSol = 0;  // target number of staff
  std::int32_t BsmMin = 0;  // minimum
  std::int32_t BsmMax = 0;  // maximum
  std::int32_t BsmIst = 0;  // active assignments with a working time
  Text<6> BsmPlg;           // plan key (key)
  std::int32_t BsmHtg = 0;  // active assignments with code 1 set
  std::int32_t BsmHtv = 0;  // ... code 2
  std::int32_t BsmHtn = 0;  // ... code 3
  std::int32_t BsmKng = 0;
  std::int32_t BsmFkt = 0;  // staffing factor in percent
  std::int32_t BsmAsw = 0;  // slot variant (key)
  std::int32_t BsmSta = 0;
  Text<15> BsmDat;          // last change "yyyymmddHH24MISS"; filled by Bsm_PKeyRead only
  Text<51> BsmErf;
  std::int32_t BsmId1 = 0;
  std::int32_t BsmId2 = 0;
  std::int32_t BsmId3 = 0;
  std::int32_t BsmId4 = 0;
  std::int32_t BsmId5 = 0;
  std::int32_t BsmId6 = 0;
  std::int32_t BsmId7 = 0;
  std::int32_t BsmId8 = 0;
  std::int32_t BsmKor = 0;  // assignments with status "U" or "M"
  double BsmKos = 0.0;      // cost of the active assignments without codes
  double BsmKo2 = 0.0;      // cost of the assignments other than "D" and "M"
  std::int32_t BsmOva = 0;  // open proposals out of the slot (0 without the column)
  std::int32_t BsmOve = 0;  // open proposals into the slot (0 without the column)
};

// The key of one slot in, its counts and sums over Rzb730Bdp out.
struct BsmCountSatz {
  Text<9> BsmBdt;  // input
  Text<6> BsmPlg;  // input
  Text<6> BsmEso;  // input
  Text<6> BsmEsa;  // input
  std::int32_t BsmAsw = 0;  // input
  std::int32_t BsmSzv = 0;  // input
  std::int32_t BsmSzb = 0;  // input
  std::int32_t AnzGleich = 0;  // active, working time equals the slot time
  std::int32_t AnzAbw = 0;     // active, working time differs from the slot time
  std::int32_t AnzIst = 0;     // AnzGleich + AnzAbw
  std::int32_t AnzFc1 = 0;
  std::int32_t AnzFc2 = 0;
  std::int32_t AnzFc3 = 0;
  std::int32_t AnzKor = 0;  // status "U" or "M"
  std::int32_t SumId1 = 0;
  std::int32_t SumId2 = 0;
  std::int32_t SumId3 = 0;
  std::int32_t SumId4 = 0;
  std::int32_t SumId5 = 0;
  std::int32_t SumId6 = 0;
  std::int32_t SumId7 = 0;
  std::int32_t SumId8 = 0;
  double SumKos = 0.0;  // active, all three codes blank
  double SumKo2 = 0.0;  // status other than "D" and "M"
};

// The name of the table's column-set switch (db.column_set(...)).
inline constexpr std::string_view kBsmColumnSet = "Rzb725Bsm";

// --- Bsm_PKeyRead ---------------------------------------------------------

inline constexpr std::string_view kBsmPKeyReadExt =
    "select TO_CHAR(BsmBdt,'yyyymmdd') ,BsmEso ,BsmEsa ,BsmBsz ,BsmSzv ,BsmSzb ,BsmJhr ,BsmMon "
    ",BsmWoc ,BsmJwc ,BsmTag ,BsmTtp ,BsmSol ,BsmMin ,BsmMax ,BsmIst ,BsmPlg ,BsmHtg ,BsmHtv "
    ",BsmHtn ,BsmKng ,BsmFkt ,BsmAsw ,BsmSta ,TO_CHAR(BsmDat,'yyyymmddHH24MISS') ,BsmErf "
    ",BsmId1 ,BsmId2 ,BsmId3 ,BsmId4 ,BsmId5 ,BsmId6 ,BsmId7 ,BsmId8 ,BsmKor ,BsmKos ,BsmKo2 "
    ",BsmOva ,BsmOve  from Rzb725Bsm where (((((BsmPlg=:b28 and BsmEso=:b1) and BsmEsa=:b2) "
    "and BsmBdt=TO_DATE(:b0,'yyyymmdd')) and BsmSzv=:b78) and BsmAsw=:b40)";

inline constexpr std::string_view kBsmPKeyReadShort =
    "select TO_CHAR(BsmBdt,'yyyymmdd') ,BsmEso ,BsmEsa ,BsmBsz ,BsmSzv ,BsmSzb ,BsmJhr ,BsmMon "
    ",BsmWoc ,BsmJwc ,BsmTag ,BsmTtp ,BsmSol ,BsmMin ,BsmMax ,BsmIst ,BsmPlg ,BsmHtg ,BsmHtv "
    ",BsmHtn ,BsmKng ,BsmFkt ,BsmAsw ,BsmSta ,TO_CHAR(BsmDat,'yyyymmddHH24MISS') ,BsmErf "
    ",BsmId1 ,BsmId2 ,BsmId3 ,BsmId4 ,BsmId5 ,BsmId6 ,BsmId7 ,BsmId8 ,BsmKor ,BsmKos ,BsmKo2  "
    "from Rzb725Bsm where (((((BsmPlg=:b28 and BsmEso=:b1) and BsmEsa=:b2) and "
    "BsmBdt=TO_DATE(:b0,'yyyymmdd')) and BsmSzv=:b74) and BsmAsw=:b40)";

// --- Bsm_PKeyUpd ----------------------------------------------------------

inline constexpr std::string_view kBsmUpdateSavepoint = "savepoint Bsm_Update_Sp";
inline constexpr std::string_view kBsmUpdateRollback = "rollback  to Bsm_Update_Sp";

inline constexpr std::string_view kBsmPKeyUpdExt =
    "update Rzb725Bsm  set BsmBsz=:b0,BsmSzb=:b1,BsmJhr=:b2,BsmMon=:b3,BsmWoc=:b4,BsmJwc=:b5,"
    "BsmTag=:b6,BsmTtp=:b7,BsmSol=:b8,BsmMin=:b9,BsmMax=:b10,BsmIst=:b11,BsmPlg=:b12,"
    "BsmHtg=:b13,BsmHtv=:b14,BsmHtn=:b15,BsmKng=:b16,BsmFkt=:b17,BsmAsw=:b18,BsmSta=:b19,"
    "BsmDat=sysdate,BsmErf=:b20,BsmId1=:b21,BsmId2=:b22,BsmId3=:b23,BsmId4=:b24,BsmId5=:b25,"
    "BsmId6=:b26,BsmId7=:b27,BsmId8=:b28,BsmKor=:b29,BsmKos=:b30,BsmKo2=:b31,BsmOva=:b32,"
    "BsmOve=:b33 where (((((BsmPlg=:b12 and BsmEso=:b35) and BsmEsa=:b36) and "
    "BsmBdt=TO_DATE(:b37,'yyyymmdd')) and BsmSzv=:b38) and BsmAsw=:b18)";

inline constexpr std::string_view kBsmPKeyUpdShort =
    "update Rzb725Bsm  set BsmBsz=:b0,BsmSzb=:b1,BsmJhr=:b2,BsmMon=:b3,BsmWoc=:b4,BsmJwc=:b5,"
    "BsmTag=:b6,BsmTtp=:b7,BsmSol=:b8,BsmMin=:b9,BsmMax=:b10,BsmIst=:b11,BsmPlg=:b12,"
    "BsmHtg=:b13,BsmHtv=:b14,BsmHtn=:b15,BsmKng=:b16,BsmFkt=:b17,BsmAsw=:b18,BsmSta=:b19,"
    "BsmDat=sysdate,BsmErf=:b20,BsmId1=:b21,BsmId2=:b22,BsmId3=:b23,BsmId4=:b24,BsmId5=:b25,"
    "BsmId6=:b26,BsmId7=:b27,BsmId8=:b28,BsmKor=:b29,BsmKos=:b30,BsmKo2=:b31 where "
    "(((((BsmPlg=:b12 and BsmEso=:b33) and BsmEsa=:b34) and BsmBdt=TO_DATE(:b35,'yyyymmdd')) "
    "and BsmSzv=:b36) and BsmAsw=:b18)";

// --- Bdp_BsmCount_Read, steps 1 to 9 ---------------------------------------

inline constexpr std::string_view kBdpBsmCountKor =
    "select count(*)   from Rzb730bdp where ((((((BdpPlg=:b1 and BdpEso=:b2) and BdpEsa=:b3) "
    "and BdpBdt=TO_DATE(:b4,'yyyymmdd')) and BdpSzv=:b5) and BdpAsw=:b6) and (BdpSts='U' or "
    "BdpSts='M'))";

inline constexpr std::string_view kBdpBsmCountGleich =
    "select count(*)   from Rzb730bdp where (((((((((BdpPlg=:b1 and BdpEso=:b2) and "
    "BdpEsa=:b3) and BdpBdt=TO_DATE(:b4,'yyyymmdd')) and BdpSzv=:b5) and BdpAsw=:b6) and "
    "BdpZtv=:b5) and BdpZtb=:b8) and BdpSts<>'O') and BdpSts<>'D')";

inline constexpr std::string_view kBdpBsmCountAbw =
    "select count(*)   from Rzb730bdp where ((((((((BdpPlg=:b1 and BdpEso=:b2) and BdpEsa=:b3) "
    "and BdpBdt=TO_DATE(:b4,'yyyymmdd')) and BdpSzv=:b5) and BdpAsw=:b6) and (BdpZtv<>:b5 or "
    "BdpZtb<>:b8)) and BdpSts<>'O') and BdpSts<>'D')";

inline constexpr std::string_view kBdpBsmCountFc1 =
    "select count(*)   from Rzb730bdp where ((((((((BdpPlg=:b1 and BdpEso=:b2) and BdpEsa=:b3) "
    "and BdpBdt=TO_DATE(:b4,'yyyymmdd')) and BdpSzv=:b5) and BdpAsw=:b6) and BdpFc1<>'   ') "
    "and BdpSts<>'O') and BdpSts<>'D')";

inline constexpr std::string_view kBdpBsmCountFc2 =
    "select count(*)   from Rzb730bdp where ((((((((BdpPlg=:b1 and BdpEso=:b2) and BdpEsa=:b3) "
    "and BdpBdt=TO_DATE(:b4,'yyyymmdd')) and BdpSzv=:b5) and BdpAsw=:b6) and BdpFc2<>'   ') "
    "and BdpSts<>'O') and BdpSts<>'D')";

inline constexpr std::string_view kBdpBsmCountFc3 =
    "select count(*)   from Rzb730bdp where ((((((((BdpPlg=:b1 and BdpEso=:b2) and BdpEsa=:b3) "
    "and BdpBdt=TO_DATE(:b4,'yyyymmdd')) and BdpSzv=:b5) and BdpAsw=:b6) and BdpFc3<>'   ') "
    "and BdpSts<>'O') and BdpSts<>'D')";

inline constexpr std::string_view kBdpBsmSumKos =
    "select NVL(sum(BdpKos),0.0)  from Rzb730bdp where ((((((((((BdpPlg=:b1 and BdpEso=:b2) "
    "and BdpEsa=:b3) and BdpBdt=TO_DATE(:b4,'yyyymmdd')) and BdpSzv=:b5) and BdpAsw=:b6) and "
    "BdpSts<>'D') and BdpSts<>'O') and BdpFc1='   ') and BdpFc2='   ') and BdpFc3='   ')";

inline constexpr std::string_view kBdpBsmSumKo2 =
    "select NVL(sum(BdpKos),0.0)  from Rzb730bdp where (((((((BdpPlg=:b1 and BdpEso=:b2) and "
    "BdpEsa=:b3) and BdpBdt=TO_DATE(:b4,'yyyymmdd')) and BdpSzv=:b5) and BdpAsw=:b6) and "
    "BdpSts<>'D') and BdpSts<>'M')";

inline constexpr std::string_view kBdpBsmSumIds =
    "select NVL(sum(BdpId1),0) ,NVL(sum(BdpId2),0) ,NVL(sum(BdpId3),0) ,NVL(sum(BdpId4),0) "
    ",NVL(sum(BdpId5),0) ,NVL(sum(BdpId6),0) ,NVL(sum(BdpId7),0) ,NVL(sum(BdpId8),0)  from "
    "Rzb730bdp where (((((((BdpPlg=:b8 and BdpEso=:b9) and BdpEsa=:b10) and "
    "BdpBdt=TO_DATE(:b11,'yyyymmdd')) and BdpSzv=:b12) and BdpAsw=:b13) and BdpSts<>'D') and "
    "BdpSts<>'O')";

// --- Count_OptVorschlaege ---------------------------------------------------

// The user name under which the optimiser enters its proposals.
inline constexpr std::string_view kOptimierungErf = "OPTIMIERUNG";

inline constexpr std::string_view kBdkCountOptAus =
    "select count(*)   from Rzb735Bdk where ((((((BdkSta=9 and BdkEso=:b2) and BdkEsa=:b3) and "
    "BdkBdt=TO_DATE(:b4,'yyyymmdd')) and BdkSzv=:b5) and BdkAsw=:b6) and BdkErf=:b7)";

inline constexpr std::string_view kBdkCountOptEin =
    "select count(*)   from Rzb735Bdk where ((((((BdkSta=9 and BdkOso=:b2) and BdkOsa=:b3) and "
    "BdkBdt=TO_DATE(:b4,'yyyymmdd')) and BdkOsv=:b5) and BdkOsw=:b6) and BdkErf=:b7)";

// Reads the summary row whose key *bsm holds. Status 0: every column but
// BsmBdt, BsmEso, BsmEsa and BsmSzv (which keep the caller's values)
// replaces its field; BsmOva/BsmOve read 0 for NULL and after the statement
// without them. Otherwise *bsm stays as it was (1403: no such row).
Status Bsm_PKeyRead(Connection& db, BsmSatz* bsm);

// Writes *bsm over the summary row with the same key; BsmDat becomes the
// database's current time. BsmBdt, BsmEso, BsmEsa and BsmSzv are not
// written. 1403 when no row has the key; a failure changes nothing.
Status Bsm_PKeyUpd(Connection& db, const BsmSatz& bsm);

// Counts and sums over the assignments of the slot in nine statements; the
// first status other than 0 ends the operation and is returned, leaving
// the results of the steps that did not run as the caller set them (a
// failure of the last step sets the eight indicator sums to 0).
Status Bdp_BsmCount_Read(Connection& db, BsmCountSatz* count);

// Open optimisation proposals (BdkSta 9, entered by "OPTIMIERUNG") of any
// plan that would take a person out of the slot (*aus) or bring one into it
// (*ein). Both counts run; an output is written only when its count
// succeeded. Returns the first count's status when it failed, else the
// second's.
Status Count_OptVorschlaege(Connection& db, const BsmSatz& bsm, std::int32_t* aus,
                            std::int32_t* ein);

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_STAFFING_SUMMARY_H_
