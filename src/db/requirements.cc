/*
 * Looks up requirement definitions, plans and qualifications through the reference reads of the
 * connection, so an answer may come from those kept for the unit of work. The single-row lookups
 * return their status unchanged, and 1403 means no such row. The plan lookup also chooses among
 * statement texts, by switch set and by the columns the plan table has. The qualifications of a
 * unit are the one list, read by open, repeated read and close.
 */
#include "db/requirements.h"

namespace korrbuch::db {
namespace {

// Open, read and close each find the cursor by this name, so they work on the same one and must
// run in that order.
constexpr std::string_view kQeaQlf2Esa = "Qea_Qlf2Esa";

// The two texts of one switch set are chosen together, so falling back to the short form keeps the
// same rule switches.
struct PlgStatements {
  std::string_view long_form;
  std::string_view short_form;
};

// Set 2, for example, selects PlgQu2 to PlgRe2. A set such as 7 gets literal zeros in those six
// columns, yet the plan row is still read and a missing plan still shows in the status.
PlgStatements PlgStatementsOfSet(std::int32_t set) {
  switch (set) {
    case 1:
      return {kPlgPKeyRead1Long, kPlgPKeyRead1Short};
    case 2:
      return {kPlgPKeyRead2Long, kPlgPKeyRead2Short};
    case 3:
      return {kPlgPKeyRead3Long, kPlgPKeyRead3Short};
    default:
      return {kPlgPKeyReadNoneLong, kPlgPKeyReadNoneShort};
  }
}

}  // namespace

Status Bss_PKeyRead(Connection& db, BssSatz* bss) {
  // The key fields are both input and output. Values follow the order of the placeholders in the
  // text (:b6 takes BssVon, :b27 BssAsw), and outputs follow the select list, where BssMin
  // precedes BssMax, unlike in the struct.
  return db.QueryOneReference(
      kBssPKeyRead, {bss->BssPlg, bss->BssEso, bss->BssEsa, bss->BssTtp, bss->BssVon, bss->BssAsw},
      {Out::Str(bss->BssPlg, Ind::kNone), Out::Str(bss->BssEso, Ind::kNone),
       Out::Str(bss->BssEsa, Ind::kNone), Out::Str(bss->BssTtp, Ind::kNone), Out::Str(bss->BssBsz),
       Out::Int(bss->BssVon, Ind::kNone), Out::Int(bss->BssBis), Out::Str(bss->BssTxt),
       Out::Int(bss->BssSol), Out::Int(bss->BssMin), Out::Int(bss->BssMax), Out::Real(bss->BssMwt),
       Out::Int(bss->BssVtg), Out::Int(bss->BssAtg), Out::Int(bss->BssKgw), Out::Int(bss->BssKmw),
       Out::Int(bss->BssAsw)});
}

Status Plg_PKey_Read(Connection& db, PlgSatz* plg, std::int32_t set) {
  // The short form has no outputs for these two, so without the reset they would keep values from
  // an earlier read.
  plg->PlgOpt = 0;
  plg->PlgOpl = 0;
  const PlgStatements statements = PlgStatementsOfSet(set);
  // Both forms deliver the same columns; the long form adds PlgOpt and PlgOpl.
  return db.column_set(kPlgColumnSet)
      .Run(
          [&] {
            // Outputs go by position: whichever set was chosen, its six switches land in PlgQu to
            // PlgRe.
            return db.QueryOneReference(statements.long_form, {plg->PlgPlg},
                               {Out::Str(plg->PlgPlg, Ind::kNone),
                                Out::Str(plg->PlgTxt),
                                Out::Str(plg->PlgKal),
                                Out::Int(plg->PlgHzt),
                                Out::Int(plg->PlgSta),
                                Out::Str(plg->PlgDat),
                                Out::Str(plg->PlgErf),
                                Out::Str(plg->PlgPdt),
                                Out::Str(plg->PlgPlr),
                                Out::Str(plg->PlgBeg),
                                Out::Str(plg->PlgUsr),
                                Out::Str(plg->PlgPgm),
                                Out::Int(plg->PlgFts),
                                Out::Int(plg->PlgQu),
                                Out::Int(plg->PlgAr),
                                Out::Int(plg->PlgRu),
                                Out::Int(plg->PlgMe),
                                Out::Int(plg->PlgAm),
                                Out::Int(plg->PlgRe),
                                Out::Int(plg->PlgOpt),
                                Out::Int(plg->PlgOpl)});
          },
          [&] {
            return db.QueryOneReference(statements.short_form, {plg->PlgPlg},
                               {Out::Str(plg->PlgPlg, Ind::kNone), Out::Str(plg->PlgTxt),
                                Out::Str(plg->PlgKal), Out::Int(plg->PlgHzt), Out::Int(plg->PlgSta),
                                Out::Str(plg->PlgDat), Out::Str(plg->PlgErf), Out::Str(plg->PlgPdt),
                                Out::Str(plg->PlgPlr), Out::Str(plg->PlgBeg), Out::Str(plg->PlgUsr),
                                Out::Str(plg->PlgPgm), Out::Int(plg->PlgFts), Out::Int(plg->PlgQu),
                                Out::Int(plg->PlgAr), Out::Int(plg->PlgRu), Out::Int(plg->PlgMe),
                                Out::Int(plg->PlgAm), Out::Int(plg->PlgRe)});
          });
}

Status Qea_Qlf2Esa_Open(Connection& db, std::string_view esa) {
  return db.OpenReference(db.cursor(kQeaQlf2Esa), kQeaQlf2EsaCursor, {esa});
}

Status Qea_Qlf2Esa_Read(Connection& db, Text<6>* qfk) {
  return db.cursor(kQeaQlf2Esa).Fetch({Out::Str(*qfk)});
}

Status Qea_Qlf2Esa_Close(Connection& db) { return db.cursor(kQeaQlf2Esa).Close(); }

Status Qzp_PnrQfk_Read(Connection& db, std::string_view pnr, std::string_view qfk,
                       std::string_view dat) {
  Text<9> qzp_pnr;  // read, not used: only the status counts
  Text<6> qzp_qfk;
  // The day is passed twice because :b5 occurs twice in the text. Both ends of the period count:
  // one from 20240301 to 20240315 still covers 20240315.
  return db.QueryOneReference(kQzpPnrQfkRead, {pnr, dat, dat, qfk}, {Out::Str(qzp_pnr), Out::Str(qzp_qfk)});
}

}  // namespace korrbuch::db
