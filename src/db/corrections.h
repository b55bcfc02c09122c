// Corrections of a batch in the correction table Rzb735Bdk: the cursor that
// reads a batch in running-number order, the write-back of a correction
// after its booking, and the deletion of the corrections and optimisation
// proposals of one staffing slot.
//
// The cursor reads BdkKey and BdkLfd without indicator; every other column
// carries one and a NULL reads as an empty text or 0. An empty text field
// is written as NULL.
#ifndef KORRBUCH_DB_CORRECTIONS_H_
#define KORRBUCH_DB_CORRECTIONS_H_

#include <cstdint>
#include <string_view>

#include "db/connection.h"
#include "db/staffing_summary.h"
#include "db/status.h"
#include "util/text.h"

namespace korrbuch::db {

// One row of Rzb735Bdk. Widths count the terminator.
struct BdkSatz {
  Text<33> BdkKey;          // batch key
  std::int32_t BdkLfd = 0;  // running number; 999 is the control record
  Text<9> BdkPnr;           // personnel number
  Text<10> BdkBdt;          // day, "yyyymmdd"
  Text<6> BdkEso;           // slot of the correction
  Text<6> BdkEsa;
  std::int32_t BdkSzv = 0;
  std::int32_t BdkSzb = 0;
  Text<4> BdkBsz;
  std::int32_t BdkJhr = 0;
  std::int32_t BdkMon = 0;
  std::int32_t BdkWoc = 0;
  std::int32_t BdkJwc = 0;
  Text<4> BdkTtp;
  std::int32_t BdkTag = 0;
  std::int32_t BdkZtv = 0;
  std::int32_t BdkZtb = 0;
  Text<11> BdkKst;
  Text<4> BdkFc1;
  Text<4> BdkFc2;
  Text<4> BdkFc3;
  Text<6> BdkOso;  // second slot; empty when the correction names none
  Text<6> BdkOsa;
  std::int32_t BdkOsv = 0;
  std::int32_t BdkOsb = 0;
  Text<4> BdkOsz;
  Text<6> BdkPlg;  // plan key
  std::int32_t BdkAsw = 0;
  Text<2> BdkSts;
  std::int32_t BdkFnr = 0;  // error number, written by the booking
  std::int32_t BdkSta = 0;  // kind: 2 create, 3 change, 4 delete; 9 proposal
  Text<15> BdkDat;          // last change, "yyyymmddHH24MISS"; read only
  Text<61> BdkTxt;
  Text<51> BdkErf;  // user who entered the correction
  std::int32_t BdkAzt = 0;
  std::int32_t BdkId1 = 0;  // indicator values 1 to 8
  std::int32_t BdkId2 = 0;
  std::int32_t BdkId3 = 0;
  std::int32_t BdkId4 = 0;
  std::int32_t BdkId5 = 0;
  std::int32_t BdkId6 = 0;
  std::int32_t BdkId7 = 0;
  std::int32_t BdkId8 = 0;
  std::int32_t BdkAkt = 0;  // activity key of the assignment concerned
  std::int32_t BdkRnd = 0;
  std::int32_t BdkOsw = 0;  // second slot variant
  Text<9> BdkZvo;           // first day of the batch's period, "yyyymmdd"
  Text<9> BdkZbi;           // last day of the batch's period
};

// The corrections of one batch (:b0), in running-number order.
inline constexpr std::string_view kBdkKeyKorCursor = "Bdk_KeyKor";
inline constexpr std::string_view kBdkKeyKor =
    "select BdkKey ,BdkLfd ,BdkPnr ,TO_CHAR(BdkBdt,'yyyymmdd') ,BdkEso ,BdkEsa ,BdkBsz ,BdkSzv "
    ",BdkSzb ,BdkJhr ,BdkMon ,BdkWoc ,BdkJwc ,BdkTag ,BdkTtp ,BdkZtv ,BdkZtb ,BdkKst ,BdkFc1 ,"
    "BdkFc2 ,BdkFc3 ,BdkOso ,BdkOsa ,BdkOsv ,BdkOsb ,BdkOsz ,BdkPlg ,BdkAsw ,BdkSts ,BdkFnr ,"
    "BdkSta ,TO_CHAR(BdkDat,'yyyymmddHH24MISS') ,BdkTxt ,BdkErf ,BdkAzt ,BdkId1 ,BdkId2 ,"
    "BdkId3 ,BdkId4 ,BdkId5 ,BdkId6 ,BdkId7 ,BdkId8 ,BdkAkt ,BdkRnd ,BdkOsw ,BdkZvo ,BdkZbi  "
    "from Rzb735Bdk where (BdkKey=:b0 and BdkLfd<999) order by BdkKey,BdkLfd";

// Writes a booked correction back into its own row. Bound: the 43 fields
// of the set list (:b0 to :b42), the repeated :b2, :b3, :b0, :b1, :b5,
// :b25, :b40 again, then BdkKey (:b43) and BdkLfd (:b44). The condition
// names the batch key and the running number, so that exactly the
// correction's row is written and no correction of another batch on the
// same person, day and slot.
inline constexpr ChangeStatement kBdkPKeyUpd = {
    "savepoint Bdk_PKeyUpd_Sp",
    "update Rzb735Bdk  set BdkPnr=:b0,BdkBdt=TO_DATE(:b1,'yyyymmdd'),BdkEso=:b2,BdkEsa=:b3,"
    "BdkBsz=:b4,BdkSzv=:b5,BdkSzb=:b6,BdkJhr=:b7,BdkMon=:b8,BdkWoc=:b9,BdkJwc=:b10,BdkTag=:b11,"
    "BdkTtp=:b12,BdkZtv=:b13,BdkZtb=:b14,BdkKst=:b15,BdkFc1=:b16,BdkFc2=:b17,BdkFc3=:b18,"
    "BdkOso=:b19,BdkOsa=:b20,BdkOsv=:b21,BdkOsb=:b22,BdkOsz=:b23,BdkPlg=:b24,BdkAsw=:b25,"
    "BdkSts=:b26,BdkFnr=:b27,BdkSta=:b28,BdkTxt=:b29,BdkErf=:b30,BdkAzt=:b31,BdkId1=:b32,"
    "BdkId2=:b33,BdkId3=:b34,BdkId4=:b35,BdkId5=:b36,BdkId6=:b37,BdkId7=:b38,BdkId8=:b39,"
    "BdkAkt=:b40,BdkRnd=:b41,BdkOsw=:b42 where ((((((((BdkEso=:b2 and BdkEsa=:b3) and "
    "BdkPnr=:b0) and BdkBdt=TO_DATE(:b1,'yyyymmdd')) and BdkSzv=:b5) and BdkAsw=:b25) and "
    "BdkAkt=:b40) and BdkKey=:b43) and BdkLfd=:b44)",
    "rollback  to Bdk_PKeyUpd_Sp",
};

// Every row of that plan and day, in any batch, whose first or second slot
// is the given slot.
inline constexpr ChangeStatement kBdkBszDel = {
    "savepoint Bdk_BszDel_Sp",
    "delete  from Rzb735Bdk  where ((BdkPlg=:b0 and BdkBdt=TO_DATE(:b1,'yyyymmdd')) and "
    "((((BdkEso=:b2 and BdkEsa=:b3) and BdkSzv=:b4) and BdkAsw=:b5) or (((BdkOso=:b2 and "
    "BdkOsa=:b3) and BdkOsv=:b4) and BdkOsw=:b5)))",
    "rollback  to Bdk_BszDel_Sp",
};

// Puts a correction row back as the record holds it (every column, BdkDat
// as read): the write-back of a correction whose row the clean-up of its
// slot has removed.
inline constexpr ChangeStatement kBdkInsert = {
    "savepoint Bdk_Insert_Sp",
    "insert into Rzb735Bdk (BdkKey,BdkLfd,BdkPnr,BdkBdt,BdkEso,BdkEsa,BdkBsz,BdkSzv,BdkSzb,"
    "BdkJhr,BdkMon,BdkWoc,BdkJwc,BdkTag,BdkTtp,BdkZtv,BdkZtb,BdkKst,BdkFc1,BdkFc2,BdkFc3,BdkOso,"
    "BdkOsa,BdkOsv,BdkOsb,BdkOsz,BdkPlg,BdkAsw,BdkSts,BdkFnr,BdkSta,BdkDat,BdkTxt,BdkErf,BdkAzt,"
    "BdkId1,BdkId2,BdkId3,BdkId4,BdkId5,BdkId6,BdkId7,BdkId8,BdkAkt,BdkRnd,BdkOsw,BdkZvo,BdkZbi) "
    "values (:b0,:b1,:b2,TO_DATE(:b3,'yyyymmdd'),:b4,:b5,:b6,:b7,:b8,:b9,:b10,:b11,:b12,:b13,"
    ":b14,:b15,:b16,:b17,:b18,:b19,:b20,:b21,:b22,:b23,:b24,:b25,:b26,:b27,:b28,:b29,:b30,"
    "TO_DATE(:b31,'yyyymmddHH24MISS'),:b32,:b33,:b34,:b35,:b36,:b37,:b38,:b39,:b40,:b41,:b42,"
    ":b43,:b44,:b45,:b46,:b47)",
    "rollback  to Bdk_Insert_Sp",
    Deferral::kNever,
    OnDuplicate::kAnswer,
};

// Marks every correction of a batch (:b1) with an error number (:b0): a
// batch closed as failed.
inline constexpr ChangeStatement kBdkKeyFnrUpd = {
    "savepoint Bdk_KeyFnrUpd_Sp",
    "update Rzb735Bdk  set BdkFnr=:b0 where (BdkKey=:b1 and BdkLfd<999)",
    "rollback  to Bdk_KeyFnrUpd_Sp",
};

// What the corrections of a batch (:b2) show of its end: their number,
// those marked with the error number of a batch closed as failed (:b0) and
// those written back with kind 0 (:b1 = 0), as a batch put back leaves them.
inline constexpr std::string_view kBdkKeyStand =
    "select count(*) ,sum(case when BdkFnr=:b0 then 1 else 0 end) ,sum(case when BdkSta=:b1 "
    "then 1 else 0 end)  from Rzb735Bdk where (BdkKey=:b2 and BdkLfd<999)";

// A batch opened again: its corrections lose the error numbers and
// indicators of its last run.
inline constexpr ChangeStatement kBdkKeyFnrReset = {
    "savepoint Bdk_KeyFnrReset_Sp",
    "update Rzb735Bdk  set BdkFnr=0,BdkId1=0,BdkId2=0,BdkId3=0,BdkId4=0,BdkId5=0,BdkId6=0,"
    "BdkId7=0,BdkId8=0 where (BdkKey=:b0 and BdkLfd<999)",
    "rollback  to Bdk_KeyFnrReset_Sp",
};

// Gives a correction (:b1, :b2) written back with kind 0 its kind (:b0)
// again.
inline constexpr ChangeStatement kBdkLfdArtUpd = {
    "savepoint Bdk_LfdArtUpd_Sp",
    "update Rzb735Bdk  set BdkSta=:b0 where ((BdkKey=:b1 and BdkLfd=:b2) and BdkSta=0)",
    "rollback  to Bdk_LfdArtUpd_Sp",
};

// Opens the correction cursor for a batch key.
Status Bdk_KeyKor_Open(Connection& db, std::string_view key);
// Reads the next correction (running number below 999) into *satz; on any
// status but 0 (1403 after the last one) the record is unchanged.
Status Bdk_KeyKor_Read(Connection& db, BdkSatz* satz);
Status Bdk_KeyKor_Close(Connection& db);

// Writes the correction back into its row (BdkKey, BdkLfd): every field
// but BdkKey, BdkLfd, BdkDat, BdkZvo and BdkZbi. The row is found only
// while its person, day, slot, variant and activity key still equal the
// record's. 1403 when there is no such row.
Status Bdk_PKeyUpd(Connection& db, const BdkSatz& satz);

// Inserts the correction as a row of its own (BdkKey, BdkLfd), every field
// as the record holds it. -1 when the row exists.
Status Bdk_Insert(Connection& db, const BdkSatz& satz);

// Gives every correction of batch `key` the error number `fnr`. 1403 when
// the batch has no correction.
Status Bdk_KeyFnrUpd(Connection& db, std::string_view key, std::int32_t fnr);

// The corrections of batch `key`: how many, how many carry `failed_fnr`,
// how many have kind 0.
struct BdkStand {
  std::int32_t corrections = 0;
  std::int32_t failed_marked = 0;
  std::int32_t kind_zero = 0;
};
Status Bdk_KeyStand(Connection& db, std::string_view key, std::int32_t failed_fnr,
                    BdkStand* out);

// Sets error number and indicators of every correction of batch `key` to
// 0. 1403 when the batch has no correction.
Status Bdk_KeyFnrReset(Connection& db, std::string_view key);

// Gives correction `lfd` of batch `key`, written back with kind 0, the
// kind `art`; 1403 when there is no such correction of kind 0.
Status Bdk_LfdArtUpd(Connection& db, std::string_view key, std::int32_t lfd, std::int32_t art);

// Deletes, in every batch, the corrections and proposals of the slot's plan
// and day whose first or second slot is the slot. 1403 when none matched.
Status Bdk_BszDel(Connection& db, const BsmSatz& slot);

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_CORRECTIONS_H_
