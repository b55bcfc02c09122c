// The assignment table Rzb730Bdp: one row says that one person works in one
// staffing slot of one plan on one day. BdpSatz is the in-memory form of a
// row; the operations below read and change rows by the eight-value key
// (BdpPlg, BdpEso, BdpEsa, BdpPnr, BdpBdt, BdpSzv, BdpAsw, BdpAkt).
//
// Every change follows the statement convention of the layer (savepoint,
// statement, commit or "rollback  to") and returns the status of its
// statement: 0, 1403 when no row matched, a negative database error
// otherwise. Reads write the record only on status 0.
//
// NULLs: BdpPnr, BdpBdt, BdpEso, BdpEsa and BdpSzv are read without
// indicator (a NULL there fails the read with -1405); every other column
// carries an indicator and a NULL reads as an empty text or 0. An empty
// text field is written as NULL.
#ifndef KORRBUCH_DB_ASSIGNMENTS_H_
#define KORRBUCH_DB_ASSIGNMENTS_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/status.h"
#include "util/text.h"

namespace korrbuch::db {

// Status letters of BdpSts.
inline constexpr std::string_view kBdpStsPlan = " ";    // an ordinary planned assignment
inline constexpr std::string_view kBdpStsDummy = "D";   // holds a person's day without a slot
inline constexpr std::string_view kBdpStsMoved = "M";   // booked by a correction
inline constexpr std::string_view kBdpStsMovedU = "U";  // moved with booking kind 2; as "M"
inline constexpr std::string_view kBdpStsOrigin = "O";  // origin row of a moved person
// BdpAkt of an inactive row; an active row holds its start minute.
inline constexpr std::int32_t kBdpAktInaktiv = 9999;

// One row of Rzb730Bdp. Widths count the terminator.
struct BdpSatz {
  Text<9> BdpPnr;           // personnel number
  Text<10> BdpBdt;          // day, "yyyymmdd"
  Text<6> BdpEso;           // unit code, first part
  Text<6> BdpEsa;           // unit code, second part
  std::int32_t BdpSzv = 0;  // slot start
  std::int32_t BdpSzb = 0;  // slot end (smaller than the start past midnight)
  Text<4> BdpBsz;           // requirement code of the slot
  std::int32_t BdpJhr = 0;
  std::int32_t BdpMon = 0;
  std::int32_t BdpWoc = 0;
  std::int32_t BdpJwc = 0;
  Text<4> BdpTtp;  // planning day type
  std::int32_t BdpTag = 0;
  std::int32_t BdpZtv = 0;  // the person's working time: start
  std::int32_t BdpZtb = 0;  // and end
  Text<11> BdpKst;          // cost centre
  Text<4> BdpFc1;           // codes 1 to 3; three blanks when not set
  Text<4> BdpFc2;
  Text<4> BdpFc3;
  Text<6> BdpOso;  // linked slot
  Text<6> BdpOsa;
  std::int32_t BdpOsv = 0;
  std::int32_t BdpOsb = 0;
  Text<4> BdpOsz;
  std::int32_t BdpOsw = 0;
  Text<6> BdpPlg;           // plan key
  std::int32_t BdpAsw = 0;  // slot variant
  std::int32_t BdpAwp = 0;  // the person's planning kind
  Text<2> BdpSts;           // status letter, kBdpSts...
  std::int32_t BdpFnr = 0;  // error number, 0 when none
  std::int32_t BdpSta = 0;  // processing state
  Text<15> BdpDat;          // last change, "yyyymmddHH24MISS"; filled by Bdp_PKeyRead only
  Text<61> BdpTxt;
  Text<51> BdpErf;          // user who entered the booking
  std::int32_t BdpAzt = 0;  // working minutes
  std::int32_t BdpId1 = 0;  // indicator values 1 to 8
  std::int32_t BdpId2 = 0;
  std::int32_t BdpId3 = 0;
  std::int32_t BdpId4 = 0;
  std::int32_t BdpId5 = 0;
  std::int32_t BdpId6 = 0;
  std::int32_t BdpId7 = 0;
  std::int32_t BdpId8 = 0;
  std::int32_t BdpRnd = 0;  // random number 0 to 99
  std::int32_t BdpAkt = 0;  // activity key, kBdpAktInaktiv when inactive
  std::int32_t BdpBnr = 0;  // running number among the person's rows of the day
  std::int32_t BdpPau = 0;  // break minutes
  std::int32_t BdpBzt = 0;  // length in minutes
  double BdpKos = 0.0;      // cost
};

// The 48 bound values are the record's fields in column order, without
// BdpDat, which is sysdate.
inline constexpr ChangeStatement kBdpInsert = {
    "savepoint Bdp_Insert_Sp",
    "insert into Rzb730Bdp (BdpPnr,BdpBdt,BdpEso,BdpEsa,BdpBsz,BdpSzv,BdpSzb,BdpJhr,BdpMon,"
    "BdpWoc,BdpJwc,BdpTag,BdpTtp,BdpZtv,BdpZtb,BdpKst,BdpFc1,BdpFc2,BdpFc3,BdpOso,BdpOsa,"
    "BdpOsv,BdpOsb,BdpOsz,BdpPlg,BdpAsw,BdpSts,BdpFnr,BdpSta,BdpDat,BdpTxt,BdpErf,BdpAzt,"
    "BdpId1,BdpId2,BdpId3,BdpId4,BdpId5,BdpId6,BdpId7,BdpId8,BdpRnd,BdpAkt,BdpBnr,BdpAwp,"
    "BdpPau,BdpBzt,BdpOsw,BdpKos) values (:b0,TO_DATE(:b1,'yyyymmdd'),:b2,:b3,:b4,:b5,:b6,:b7,"
    ":b8,:b9,:b10,:b11,:b12,:b13,:b14,:b15,:b16,:b17,:b18,:b19,:b20,:b21,:b22,:b23,:b24,:b25,"
    ":b26,:b27,:b28,sysdate,:b29,:b30,:b31,:b32,:b33,:b34,:b35,:b36,:b37,:b38,:b39,:b40,:b41,"
    ":b42,:b43,:b44,:b45,:b46,:b47)",
    "rollback  to Bdp_Insert_Sp",
    Deferral::kRowExpected
};

// Sets every column from the record (BdpDat to sysdate) where the key
// equals the record's; the key columns are set to the values they have.
inline constexpr ChangeStatement kBdpPKeyUpd = {
    "savepoint Bdp_Update_Sp",
    "update Rzb730Bdp  set BdpPnr=:b0,BdpBdt=TO_DATE(:b1,'yyyymmdd'),BdpEso=:b2,BdpEsa=:b3,"
    "BdpBsz=:b4,BdpSzv=:b5,BdpSzb=:b6,BdpJhr=:b7,BdpMon=:b8,BdpWoc=:b9,BdpJwc=:b10,BdpTag=:b11,"
    "BdpTtp=:b12,BdpZtv=:b13,BdpZtb=:b14,BdpKst=:b15,BdpFc1=:b16,BdpFc2=:b17,BdpFc3=:b18,"
    "BdpOso=:b19,BdpOsa=:b20,BdpOsv=:b21,BdpOsb=:b22,BdpOsz=:b23,BdpPlg=:b24,BdpAsw=:b25,"
    "BdpSts=:b26,BdpFnr=:b27,BdpSta=:b28,BdpDat=sysdate,BdpTxt=:b29,BdpErf=:b30,BdpAzt=:b31,"
    "BdpId1=:b32,BdpId2=:b33,BdpId3=:b34,BdpId4=:b35,BdpId5=:b36,BdpId6=:b37,BdpId7=:b38,"
    "BdpId8=:b39,BdpRnd=:b40,BdpAkt=:b41,BdpBnr=:b42,BdpAwp=:b43,BdpPau=:b44,BdpBzt=:b45,"
    "BdpOsw=:b46,BdpKos=:b47 where (((((((BdpPlg=:b24 and BdpEso=:b2) and BdpEsa=:b3) and "
    "BdpPnr=:b0) and BdpBdt=TO_DATE(:b1,'yyyymmdd')) and BdpSzv=:b5) and BdpAsw=:b25) and "
    "BdpAkt=:b41)",
    "rollback  to Bdp_Update_Sp",
    Deferral::kRowExpected
};

inline constexpr std::string_view kBdpPKeyRead =
    "select BdpPnr ,TO_CHAR(BdpBdt,'yyyymmdd') ,BdpEso ,BdpEsa ,BdpBsz ,BdpSzv ,BdpSzb ,BdpJhr "
    ",BdpMon ,BdpWoc ,BdpJwc ,BdpTag ,BdpTtp ,BdpZtv ,BdpZtb ,BdpKst ,BdpFc1 ,BdpFc2 ,BdpFc3 ,"
    "BdpOso ,BdpOsa ,BdpOsv ,BdpOsb ,BdpOsz ,BdpPlg ,BdpAsw ,BdpSts ,BdpFnr ,BdpSta ,"
    "TO_CHAR(BdpDat,'yyyymmddHH24MISS') ,BdpTxt ,BdpErf ,BdpAzt ,BdpId1 ,BdpId2 ,BdpId3 ,"
    "BdpId4 ,BdpId5 ,BdpId6 ,BdpId7 ,BdpId8 ,BdpRnd ,BdpAkt ,BdpBnr ,BdpAwp ,BdpPau ,BdpBzt ,"
    "BdpOsw ,BdpKos  from Rzb730Bdp where (((((((BdpPlg=:b0 and BdpEso=:b1) and BdpEsa=:b2) "
    "and BdpPnr=:b3) and BdpBdt=TO_DATE(:b4,'yyyymmdd')) and BdpSzv=:b5) and BdpAsw=:b6) and "
    "BdpAkt=:b7)";

inline constexpr ChangeStatement kBdpPKeyDel = {
    "savepoint Bdp_PKeyDel_Sp",
    "delete  from Rzb730Bdp  where (((((((BdpPlg=:b0 and BdpEso=:b1) and BdpEsa=:b2) and "
    "BdpPnr=:b3) and BdpBdt=TO_DATE(:b4,'yyyymmdd')) and BdpSzv=:b5) and BdpAsw=:b6) and "
    "BdpAkt=:b7)",
    "rollback  to Bdp_PKeyDel_Sp",
    Deferral::kRowExpected
};

inline constexpr ChangeStatement kBdpPnrDatDmyDel = {
    "savepoint Bdp_PnrDatDmy_Del_Sp",
    "delete  from Rzb730Bdp  where ((BdpPnr=:b0 and BdpBdt=TO_DATE(:b1,'yyyymmdd')) and "
    "BdpSts='D')",
    "rollback  to Bdp_PnrDatDmy_Del_Sp",
};

inline constexpr ChangeStatement kBdpSetAktiv = {
    "savepoint Bdp_SetAktiv_Sp",
    "update Rzb730Bdp  set BdpAkt=:b0 where (((((((BdpPlg=:b1 and BdpEso=:b2) and BdpEsa=:b3) "
    "and BdpPnr=:b4) and BdpBdt=TO_DATE(:b5,'yyyymmdd')) and BdpSzv=:b6) and BdpAsw=:b7) and "
    "BdpAkt=9999)",
    "rollback  to Bdp_SetAktiv_Sp",
    Deferral::kRowsOptional
};

inline constexpr ChangeStatement kBdpSetInaktiv = {
    "savepoint Bdp_SetInaktiv_Sp",
    "update Rzb730Bdp  set BdpAkt=:b0 where (((((((BdpPlg=:b1 and BdpEso=:b2) and BdpEsa=:b3) "
    "and BdpPnr=:b4) and BdpBdt=TO_DATE(:b5,'yyyymmdd')) and BdpSzv=:b6) and BdpAsw=:b7) and "
    "BdpAkt=:b8)",
    "rollback  to Bdp_SetInaktiv_Sp",
    Deferral::kRowsOptional
};

// A person's rows of a day except dummy rows, by slot start.
inline constexpr std::string_view kBdpPnrBszCursor = "Bdp_PnrBsz";
inline constexpr std::string_view kBdpPnrBsz =
    "select BdpPnr ,TO_CHAR(BdpBdt,'yyyymmdd') ,BdpEso ,BdpEsa ,BdpBsz ,BdpSzv ,BdpSzb ,BdpJhr "
    ",BdpMon ,BdpWoc ,BdpJwc ,BdpTag ,BdpTtp ,BdpZtv ,BdpZtb ,BdpKst ,BdpFc1 ,BdpFc2 ,BdpFc3 ,"
    "BdpOso ,BdpOsa ,BdpOsv ,BdpOsb ,BdpOsz ,BdpPlg ,BdpAsw ,BdpSts ,BdpFnr ,BdpSta ,BdpTxt ,"
    "BdpErf ,BdpAzt ,BdpId1 ,BdpId2 ,BdpId3 ,BdpId4 ,BdpId5 ,BdpId6 ,BdpId7 ,BdpId8 ,BdpRnd ,"
    "BdpAkt ,BdpBnr ,BdpAwp ,BdpPau ,BdpBzt ,BdpOsw ,BdpKos  from Rzb730Bdp where ((BdpPnr=:b0 "
    "and BdpBdt=TO_DATE(:b1,'yyyymmdd')) and BdpSts<>'D') order by BdpPnr,BdpBdt,BdpSzv";

// The columns of a row as the selects of this table list them: in table
// order, with or without BdpDat, and in one cursor with the day a second
// time (unconverted, after BdpRnd).
enum class BdpColumns { kWithDat, kWithoutDat, kWithoutDatDayAgain };

// The outputs that read those columns into `satz` (at most 50); `day_again`
// receives the second day column of kWithoutDatDayAgain (and is not used
// otherwise).
using BdpOutputs = InPlaceList<Out, 50>;
BdpOutputs BdpSatzOutputs(BdpSatz& satz, BdpColumns columns, Text<33>* day_again = nullptr);

// The 48 values the insert binds (and the update sets): every field in
// column order, without BdpDat; room for the 8 of an update's condition.
using BdpValues = InPlaceList<Param, 56>;
BdpValues BdpSatzValues(const BdpSatz& satz);

// Inserts the record as a new row; BdpDat becomes the current time, the
// record's BdpDat is not used.
Status Bdp_Insert(Connection& db, const BdpSatz& satz);

// Writes every column of the record over the row with the record's key,
// and the current time into BdpDat. 1403 when no row has the key.
Status Bdp_PKeyUpd(Connection& db, const BdpSatz& satz);

// Reads the row with the key of *satz into *satz (every field, BdpDat
// included). On any status but 0 the record is unchanged.
Status Bdp_PKeyRead(Connection& db, BdpSatz* satz);

// Deletes the row with the record's key.
Status Bdp_PKeyDel(Connection& db, const BdpSatz& satz);

// Deletes the dummy rows (status "D") of a person on a day ("yyyymmdd");
// 1403 when there are none.
Status Bdp_PnrDatDmy_Del(Connection& db, std::string_view pnr, std::string_view bdt);

// Turns the inactive twin (BdpAkt 9999) of the record's row active again,
// giving it the record's BdpAkt. 1403 when there is no inactive twin.
Status Bdp_SetAktiv(Connection& db, const BdpSatz& satz);

// Prepares Bdp_SetAktiv's statement once per session (Connection::
// PrepareAhead): only a step undone needs it, now and then in a long run.
void Bdp_PrepareAhead(Connection& db);

// Makes the record's row inactive (BdpAkt 9999). The record keeps its
// active BdpAkt, which is what Bdp_SetAktiv needs to undo the step.
Status Bdp_SetInaktiv(Connection& db, const BdpSatz& satz);

// Cursor over a person's rows of a day except dummy rows ("O", "M", "U"
// and ordinary rows), ordered by slot start. Read fills every field but
// BdpDat on status 0 and leaves the record as it was otherwise (1403 after
// the last row). The caller closes the cursor also when the open failed.
Status Bdp_PnrBsz_Open(Connection& db, std::string_view pnr, std::string_view bdt);
Status Bdp_PnrBsz_Read(Connection& db, BdpSatz* satz);
Status Bdp_PnrBsz_Close(Connection& db);

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_ASSIGNMENTS_H_
