// Requirement, plan-rule and qualification lookups: the requirement
// definitions of the staffing slots (Rzb720Bss), the plans with their three
// sets of rule switches (Rzb701Plg), the qualifications a unit requires
// (Rzb717Qea) and those a person holds by period (Rzb716Qzp). Read-only.
#ifndef KORRBUCH_DB_REQUIREMENTS_H_
#define KORRBUCH_DB_REQUIREMENTS_H_

#include <cstdint>
#include <string_view>

#include "db/connection.h"
#include "db/status.h"
#include "util/text.h"

namespace korrbuch::db {

// One requirement definition. Times are minutes since midnight.
struct BssSatz {
  Text<6> BssPlg;           // plan key (key)
  Text<6> BssEso;           // unit code, first part (key)
  Text<6> BssEsa;           // unit code, second part (key)
  Text<4> BssTtp;           // day type (key)
  std::int32_t BssVon = 0;  // slot start (key)
  std::int32_t BssBis = 0;  // slot end; smaller than BssVon past midnight
  Text<4> BssBsz;           // requirement code of the slot
  Text<51> BssTxt;          // text
  std::int32_t BssSol = 0;  // target staffing
  std::int32_t BssMax = 0;  // maximum staffing
  std::int32_t BssMin = 0;  // minimum staffing
  double BssMwt = 0.0;
  std::int32_t BssVtg = 0;
  std::int32_t BssAtg = 0;
  std::int32_t BssKgw = 0;
  std::int32_t BssKmw = 0;
  std::int32_t BssAsw = 0;  // slot variant (key)

  friend bool operator==(const BssSatz&, const BssSatz&) = default;
};

// One plan row with the rule switches of one set.
struct PlgSatz {
  Text<6> PlgPlg;   // plan key
  Text<51> PlgTxt;  // plan text
  Text<4> PlgKal;   // calendar number of the plan
  std::int32_t PlgHzt = 0;
  std::int32_t PlgSta = 0;
  Text<15> PlgDat;  // "yyyymmddHH24MISS"
  Text<51> PlgErf;  // entered by
  Text<15> PlgPdt;  // "yyyymmddHH24MISS"
  Text<51> PlgPlr;
  Text<11> PlgPgm;
  Text<51> PlgUsr;
  Text<15> PlgBeg;  // "yyyymmddHH24MISS"
  std::int32_t PlgFts = 0;
  std::int32_t PlgQu = 0;  // the six rule switches of the chosen set; 1 switches a check on
  std::int32_t PlgAr = 0;
  std::int32_t PlgRu = 0;
  std::int32_t PlgMe = 0;
  std::int32_t PlgAm = 0;
  std::int32_t PlgRe = 0;
  std::int32_t PlgOpt = 0;  // 0 where the plan table lacks the column
  std::int32_t PlgOpl = 0;  // 0 where the plan table lacks the column

  friend bool operator==(const PlgSatz&, const PlgSatz&) = default;
};

inline constexpr std::string_view kBssPKeyRead =
    "select BssPlg ,BssEso ,BssEsa ,BssTtp ,BssBsz ,BssVon ,BssBis ,BssTxt ,BssSol ,BssMin "
    ",BssMax ,BssMwt ,BssVtg ,BssAtg ,BssKgw ,BssKmw ,BssAsw  from Rzb720Bss where "
    "(((((BssPlg=:b0 and BssEso=:b1) and BssEsa=:b2) and BssTtp=:b3) and BssVon=:b6) and "
    "BssAsw=:b27)";

// The plan statements: one per switch set (1, 2, 3, and six zeros for any
// other set), each in the long form with PlgOpt/PlgOpl and the short form
// without them.
inline constexpr std::string_view kPlgPKeyRead1Long =
    "select PlgPlg ,PlgTxt ,PlgKal ,PlgHzt ,PlgSta ,TO_CHAR(PlgDat,'yyyymmddHH24MISS') ,PlgErf "
    ",TO_CHAR(PlgPdt,'yyyymmddHH24MISS') ,PlgPlr ,TO_CHAR(PlgBeg,'yyyymmddHH24MISS') ,PlgUsr "
    ",PlgPgm ,PlgFts ,PlgQu1 ,PlgAr1 ,PlgRu1 ,PlgMe1 ,PlgAm1 ,PlgRe1 ,PlgOpt ,PlgOpl  from "
    "Rzb701Plg where PlgPlg=:b0";
inline constexpr std::string_view kPlgPKeyRead1Short =
    "select PlgPlg ,PlgTxt ,PlgKal ,PlgHzt ,PlgSta ,TO_CHAR(PlgDat,'yyyymmddHH24MISS') ,PlgErf "
    ",TO_CHAR(PlgPdt,'yyyymmddHH24MISS') ,PlgPlr ,TO_CHAR(PlgBeg,'yyyymmddHH24MISS') ,PlgUsr "
    ",PlgPgm ,PlgFts ,PlgQu1 ,PlgAr1 ,PlgRu1 ,PlgMe1 ,PlgAm1 ,PlgRe1  from Rzb701Plg where "
    "PlgPlg=:b0";
inline constexpr std::string_view kPlgPKeyRead2Long =
    "select PlgPlg ,PlgTxt ,PlgKal ,PlgHzt ,PlgSta ,TO_CHAR(PlgDat,'yyyymmddHH24MISS') ,PlgErf "
    ",TO_CHAR(PlgPdt,'yyyymmddHH24MISS') ,PlgPlr ,TO_CHAR(PlgBeg,'yyyymmddHH24MISS') ,PlgUsr "
    ",PlgPgm ,PlgFts ,PlgQu2 ,PlgAr2 ,PlgRu2 ,PlgMe2 ,PlgAm2 ,PlgRe2 ,PlgOpt ,PlgOpl  from "
    "Rzb701Plg where PlgPlg=:b0";
inline constexpr std::string_view kPlgPKeyRead2Short =
    "select PlgPlg ,PlgTxt ,PlgKal ,PlgHzt ,PlgSta ,TO_CHAR(PlgDat,'yyyymmddHH24MISS') ,PlgErf "
    ",TO_CHAR(PlgPdt,'yyyymmddHH24MISS') ,PlgPlr ,TO_CHAR(PlgBeg,'yyyymmddHH24MISS') ,PlgUsr "
    ",PlgPgm ,PlgFts ,PlgQu2 ,PlgAr2 ,PlgRu2 ,PlgMe2 ,PlgAm2 ,PlgRe2  from Rzb701Plg where "
    "PlgPlg=:b0";
inline constexpr std::string_view kPlgPKeyRead3Long =
    "select PlgPlg ,PlgTxt ,PlgKal ,PlgHzt ,PlgSta ,TO_CHAR(PlgDat,'yyyymmddHH24MISS') ,PlgErf "
    ",TO_CHAR(PlgPdt,'yyyymmddHH24MISS') ,PlgPlr ,TO_CHAR(PlgBeg,'yyyymmddHH24MISS') ,PlgUsr "
    ",PlgPgm ,PlgFts ,PlgQu3 ,PlgAr3 ,PlgRu3 ,PlgMe3 ,PlgAm3 ,PlgRe3 ,PlgOpt ,PlgOpl  from "
    "Rzb701Plg where PlgPlg=:b0";
inline constexpr std::string_view kPlgPKeyRead3Short =
    "select PlgPlg ,PlgTxt ,PlgKal ,PlgHzt ,PlgSta ,TO_CHAR(PlgDat,'yyyymmddHH24MISS') ,PlgErf "
    ",TO_CHAR(PlgPdt,'yyyymmddHH24MISS') ,PlgPlr ,TO_CHAR(PlgBeg,'yyyymmddHH24MISS') ,PlgUsr "
    ",PlgPgm ,PlgFts ,PlgQu3 ,PlgAr3 ,PlgRu3 ,PlgMe3 ,PlgAm3 ,PlgRe3  from Rzb701Plg where "
    "PlgPlg=:b0";
inline constexpr std::string_view kPlgPKeyReadNoneLong =
    "select PlgPlg ,PlgTxt ,PlgKal ,PlgHzt ,PlgSta ,TO_CHAR(PlgDat,'yyyymmddHH24MISS') ,PlgErf "
    ",TO_CHAR(PlgPdt,'yyyymmddHH24MISS') ,PlgPlr ,TO_CHAR(PlgBeg,'yyyymmddHH24MISS') ,PlgUsr "
    ",PlgPgm ,PlgFts ,0 ,0 ,0 ,0 ,0 ,0 ,PlgOpt ,PlgOpl  from Rzb701Plg where PlgPlg=:b0";
inline constexpr std::string_view kPlgPKeyReadNoneShort =
    "select PlgPlg ,PlgTxt ,PlgKal ,PlgHzt ,PlgSta ,TO_CHAR(PlgDat,'yyyymmddHH24MISS') ,PlgErf "
    ",TO_CHAR(PlgPdt,'yyyymmddHH24MISS') ,PlgPlr ,TO_CHAR(PlgBeg,'yyyymmddHH24MISS') ,PlgUsr "
    ",PlgPgm ,PlgFts ,0 ,0 ,0 ,0 ,0 ,0  from Rzb701Plg where PlgPlg=:b0";

// The name of the plan table's column-set switch (PlgOpt/PlgOpl present).
inline constexpr std::string_view kPlgColumnSet = "Rzb701Plg";

inline constexpr std::string_view kQeaQlf2EsaCursor =
    "select QeaQfk  from Rzb717Qea where QeaEsa=:b0";

inline constexpr std::string_view kQzpPnrQfkRead =
    "select QzpPnr ,QzpQfk  from Rzb716Qzp where (((QzpPnr=:b0 and "
    "QzpVon<=To_Date(:b5,'yyyymmdd')) and (QzpBis>=To_Date(:b5,'yyyymmdd') or QzpBis is null "
    ")) and QzpQfk=:b2)";

// The requirement definition with the key fields of *bss (BssPlg, BssEso,
// BssEsa, BssTtp, BssVon, BssAsw). On status 0 every field from the row;
// otherwise the record is untouched.
Status Bss_PKeyRead(Connection& db, BssSatz* bss);

// The plan plg->PlgPlg with the rule switches of set `set` (1, 2 or 3; any
// other set gives six switches 0). PlgOpt and PlgOpl are set to 0 first.
// While the plan table is taken to have PlgOpt/PlgOpl the long form runs;
// its first -904 switches the connection to the short form for good and the
// short form runs at once. Other fields change only on status 0.
Status Plg_PKey_Read(Connection& db, PlgSatz* plg, std::int32_t set);

// The qualifications unit part `esa` requires, in no fixed order.
Status Qea_Qlf2Esa_Open(Connection& db, std::string_view esa);
Status Qea_Qlf2Esa_Read(Connection& db, Text<6>* qfk);
Status Qea_Qlf2Esa_Close(Connection& db);

// 0 when person `pnr` holds qualification `qfk` on day `dat` ("yyyymmdd";
// a row without end date is open-ended), 1403 when not.
Status Qzp_PnrQfk_Read(Connection& db, std::string_view pnr, std::string_view qfk,
                       std::string_view dat);

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_REQUIREMENTS_H_
