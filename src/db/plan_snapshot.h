// Reads of plan rows as they stand, for the preview of a batch: a person's
// assignment rows over a period (every status, every column) and the error
// rows of a batch. They change nothing.
#ifndef KORRBUCH_DB_PLAN_SNAPSHOT_H_
#define KORRBUCH_DB_PLAN_SNAPSHOT_H_

#include <cstdint>
#include <string_view>
#include <vector>

#include "db/assignments.h"
#include "db/connection.h"
#include "db/status.h"
#include "util/text.h"

namespace korrbuch::db {

inline constexpr std::string_view kBdpPnrZeitraumCursor = "Bdp_PnrZeitraum";
inline constexpr std::string_view kBdpPnrZeitraum =
    "select BdpPnr ,TO_CHAR(BdpBdt,'yyyymmdd') ,BdpEso ,BdpEsa ,BdpBsz ,BdpSzv ,BdpSzb ,BdpJhr "
    ",BdpMon ,BdpWoc ,BdpJwc ,BdpTag ,BdpTtp ,BdpZtv ,BdpZtb ,BdpKst ,BdpFc1 ,BdpFc2 ,BdpFc3 ,"
    "BdpOso ,BdpOsa ,BdpOsv ,BdpOsb ,BdpOsz ,BdpPlg ,BdpAsw ,BdpSts ,BdpFnr ,BdpSta ,"
    "TO_CHAR(BdpDat,'yyyymmddHH24MISS') ,BdpTxt ,BdpErf ,BdpAzt ,BdpId1 ,BdpId2 ,BdpId3 ,"
    "BdpId4 ,BdpId5 ,BdpId6 ,BdpId7 ,BdpId8 ,BdpRnd ,BdpAkt ,BdpBnr ,BdpAwp ,BdpPau ,BdpBzt ,"
    "BdpOsw ,BdpKos  from Rzb730Bdp where ((BdpPnr=:b0 and BdpBdt>=TO_DATE(:b1,'yyyymmdd')) "
    "and BdpBdt<=TO_DATE(:b2,'yyyymmdd')) order by BdpBdt,BdpPlg,BdpEso,BdpEsa,BdpSzv,BdpAsw,"
    "BdpAkt";

// One row of Rzb746Err. Widths count the terminator.
struct ErrZeile {
  Text<6> ErrPlg;
  Text<6> ErrKng;
  Text<15> ErrDat;  // "yyyymmddHH24MISS"
  std::int32_t ErrLfn = 0;
  Text<9> ErrPnr;
  Text<6> ErrEso;
  Text<6> ErrEsa;
  Text<6> ErrKnz;
  Text<9> ErrBdt;  // "yyyymmdd"
  std::int32_t ErrZtv = 0;
  std::int32_t ErrZtb = 0;
  std::int32_t ErrFnr = 0;
  Text<51> ErrErf;
  Text<15> ErrJbd;
  Text<33> ErrJbk;
};

inline constexpr std::string_view kErrJbkCursor = "Err_Jbk";
inline constexpr std::string_view kErrJbk =
    "select ErrPlg ,ErrKng ,TO_CHAR(ErrDat,'yyyymmddHH24MISS') ,ErrLfn ,ErrPnr ,ErrEso ,ErrEsa ,"
    "ErrKnz ,TO_CHAR(ErrBdt,'yyyymmdd') ,ErrZtv ,ErrZtb ,ErrFnr ,ErrErf ,ErrJbd ,ErrJbk  from "
    "Rzb746Err where ErrJbk=:b0 order by ErrLfn";

// The rows of person `pnr` from day `from` to day `to` ("yyyymmdd"), every
// status, by day and key. 0 also when there are none.
Status Bdp_PnrZeitraum_Read(Connection& db, std::string_view pnr, std::string_view from,
                            std::string_view to, std::vector<BdpSatz>* rows);

// The error rows of batch `key` (ErrJbk), by running number. 0 also when
// there are none.
Status Err_Jbk_Read(Connection& db, std::string_view key, std::vector<ErrZeile>* rows);

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_PLAN_SNAPSHOT_H_
