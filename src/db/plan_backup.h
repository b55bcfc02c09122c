// Backup of plan data for the run of one batch: a person's assignment rows
// of the batch's period are copied into Rzb730Bdt under the batch key
// before the corrections are booked, and copied back when the batch cannot
// be booked whole. Every operation is one statement under the statement
// convention of the layer.
#ifndef KORRBUCH_DB_PLAN_BACKUP_H_
#define KORRBUCH_DB_PLAN_BACKUP_H_

#include <string_view>

#include "db/connection.h"
#include "db/corrections.h"
#include "db/status.h"

namespace korrbuch::db {

// Copies the person's rows of the period (:b1 BdkPnr, :b2 BdkZvo, :b3
// BdkZbi) into the backup table under the batch key (:b0 BdkKey).
inline constexpr ChangeStatement kBdpSavePlandaten = {
    "savepoint Bdp_SavePlandaten_Sp",
    "insert into Rzb730Bdt (BDTPNR,BDTBDT,BDTESO,BDTESA,BDTSZV,BDTSZB,BDTBSZ,BDTJHR,BDTMON,"
    "BDTWOC,BDTJWC,BDTTAG,BDTTTP,BDTZTV,BDTZTB,BDTKST,BDTFC1,BDTFC2,BDTFC3,BDTOSO,BDTOSA,"
    "BDTOSV,BDTOSB,BDTOSZ,BDTPLG,BDTASW,BDTSTS,BDTFNR,BDTSTA,BDTTXT,BDTDAT,BDTERF,BDTAZT,"
    "BDTID1,BDTID2,BDTID3,BDTID4,BDTID5,BDTID6,BDTID7,BDTID8,BDTRND,BDTAKT,BDTBNR,BDTAWP,"
    "BDTPAU,BDTBZT,BDTOSW,BDTKEY,BDTKOS) select BDPPNR ,BDPBDT ,BDPESO ,BDPESA ,BDPSZV ,BDPSZB "
    ",BDPBSZ ,BDPJHR ,BDPMON ,BDPWOC ,BDPJWC ,BDPTAG ,BDPTTP ,BDPZTV ,BDPZTB ,BDPKST ,BDPFC1 ,"
    "BDPFC2 ,BDPFC3 ,BDPOSO ,BDPOSA ,BDPOSV ,BDPOSB ,BDPOSZ ,BDPPLG ,BDPASW ,BDPSTS ,BDPFNR ,"
    "BDPSTA ,BDPTXT ,BDPDAT ,BDPERF ,BDPAZT ,BDPID1 ,BDPID2 ,BDPID3 ,BDPID4 ,BDPID5 ,BDPID6 ,"
    "BDPID7 ,BDPID8 ,BDPRND ,BDPAKT ,BDPBNR ,BDPAWP ,BDPPAU ,BDPBZT ,BDPOSW ,:b0 ,BDPKOS  from "
    "Rzb730Bdp where ((BdpPnr=:b1 and BdpBdt>=TO_DATE(:b2,'yyyymmdd')) and BdpBdt<=TO_DATE(:b3,"
    "'yyyymmdd'))",
    "rollback  to Bdp_SavePlandaten_Sp",
    Deferral::kRowsOptional,
};

// Removes the person's rows of the period from the assignment table.
inline constexpr ChangeStatement kBdtDelPnrZeitraum = {
    "savepoint Bdt_DelPnrZeitraum_Sp",
    "delete  from Rzb730Bdp  where ((BdpPnr=:b0 and BdpBdt>=TO_DATE(:b1,'yyyymmdd')) and "
    "BdpBdt<=TO_DATE(:b2,'yyyymmdd'))",
    "rollback  to Bdt_DelPnrZeitraum_Sp",
};

// Copies every row saved under the batch key back into the assignment table.
inline constexpr ChangeStatement kBdpRestorePlandaten = {
    "savepoint Bdp_RestorePlandaten_Sp",
    "insert into Rzb730Bdp (BDPPNR,BDPBDT,BDPESO,BDPESA,BDPSZV,BDPSZB,BDPBSZ,BDPJHR,BDPMON,"
    "BDPWOC,BDPJWC,BDPTAG,BDPTTP,BDPZTV,BDPZTB,BDPKST,BDPFC1,BDPFC2,BDPFC3,BDPOSO,BDPOSA,"
    "BDPOSV,BDPOSB,BDPOSZ,BDPPLG,BDPASW,BDPSTS,BDPFNR,BDPSTA,BDPTXT,BDPDAT,BDPERF,BDPAZT,"
    "BDPID1,BDPID2,BDPID3,BDPID4,BDPID5,BDPID6,BDPID7,BDPID8,BDPRND,BDPAKT,BDPBNR,BDPAWP,"
    "BDPPAU,BDPBZT,BDPOSW,BDPKOS) select BDTPNR ,BDTBDT ,BDTESO ,BDTESA ,BDTSZV ,BDTSZB ,"
    "BDTBSZ ,BDTJHR ,BDTMON ,BDTWOC ,BDTJWC ,BDTTAG ,BDTTTP ,BDTZTV ,BDTZTB ,BDTKST ,BDTFC1 ,"
    "BDTFC2 ,BDTFC3 ,BDTOSO ,BDTOSA ,BDTOSV ,BDTOSB ,BDTOSZ ,BDTPLG ,BDTASW ,BDTSTS ,BDTFNR ,"
    "BDTSTA ,BDTTXT ,BDTDAT ,BDTERF ,BDTAZT ,BDTID1 ,BDTID2 ,BDTID3 ,BDTID4 ,BDTID5 ,BDTID6 ,"
    "BDTID7 ,BDTID8 ,BDTRND ,BDTAKT ,BDTBNR ,BDTAWP ,BDTPAU ,BDTBZT ,BDTOSW ,BDTKOS  from "
    "Rzb730Bdt where BdtKey=:b0",
    "rollback  to Bdp_RestorePlandaten_Sp",
};

inline constexpr ChangeStatement kBdtKeyDelAll = {
    "savepoint Bdt_KeyDelAll_Sp",
    "delete  from Rzb730Bdt  where BdtKey=:b0",
    "rollback  to Bdt_KeyDelAll_Sp",
    Deferral::kRowsOptional
};

// The restore of a person's period (delete the rows of the period, then copy
// the saved rows back) as one change: inside a unit of work a failure of
// either step rolls both back.
inline constexpr std::string_view kPlanRestoreSavepointName = "Plan_Restore_Sp";
inline constexpr std::string_view kPlanRestoreSavepoint = "savepoint Plan_Restore_Sp";
inline constexpr std::string_view kPlanRestoreRollback = "rollback  to Plan_Restore_Sp";

// Saves the assignment rows of BdkPnr from BdkZvo to BdkZbi (whatever their
// plan, slot or status) under BdkKey. 1403 when there are none.
Status Bdp_SavePlandaten(Connection& db, const BdkSatz& satz);

// Deletes the assignment rows of BdkPnr from BdkZvo to BdkZbi (not the
// saved ones). Nothing to delete is reported as 0.
Status Bdt_DelPnrZeitraum(Connection& db, const BdkSatz& satz);

// Puts every row saved under the batch key back into the assignment table.
// 1403 when nothing is saved under the key; a row that is already there
// again fails the whole copy (-1).
Status Bdp_RestorePlandaten(Connection& db, std::string_view key);

// Deletes the rows saved under the batch key. Nothing to delete is
// reported as 0.
Status Bdt_KeyDelAll(Connection& db, std::string_view key);

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_PLAN_BACKUP_H_
