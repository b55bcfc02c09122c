/*
 * Holds a fixed table of SQL statements, pairing a statement text with a string of type letters
 * and the names of tables, and the helpers that turn those letters into bind values. A caller
 * takes the table from AccessPaths, counts a text's placeholders with Placeholders and gets the
 * values from ValuesOf; the two counts have to agree for the statement to be bound. The strings
 * for the long updates are joined once by Compact and kept in static storage, because the table
 * entries hold views of them and not copies.
 */
#include "support/access_paths.h"

#include <cstdint>

#include "db/assignment_lookback.h"
#include "db/assignments.h"
#include "db/batch_attempts.h"
#include "db/calendar.h"
#include "db/control_queue.h"
#include "db/corrections.h"
#include "db/explanations.h"
#include "db/plan_backup.h"
#include "db/plan_snapshot.h"
#include "db/preview_queue.h"
#include "db/requirements.h"
#include "db/schema_status.h"
#include "db/staffing_summary.h"
#include "db/working_time.h"

namespace korrbuch::testing {
namespace {

// An assignment row as the insert and the update bind it, and the
// assignment key.
constexpr std::string_view kBdpRow =
    "tdttt iiiiiii t ii tttt tt ii t t i c ii tt i iiiiiiii i iiiiii r";
// Eight letters, used in three entries: the keyed read, the keyed delete and, after the 48 letters
// of the row, the conditions of the update. A change to the key must therefore fit three
// statements at once.
constexpr std::string_view kBdpKey = "tttt d iii";

}  // namespace

// The search resumes two characters past a match, so the number after ":b" plays no part: ":b1"
// and ":b10" count as one each. A repeated placeholder counts again, so "a=:b0 or b=:b0" gives 2
// and needs two type letters. A text without any gives 0, which goes with an empty types string.
std::size_t Placeholders(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t at = text.find(":b"); at != std::string_view::npos;
       at = text.find(":b", at + 2)) {
    ++n;
  }
  return n;
}

// Builds the values in the order of the letters and skips blanks: "ti" gives "E1" and 480, and "td
// ttii ttii" gives ten values from twelve characters. Letters without a case of their own, t among
// them, fall to the default, so a mistyped letter yields a text and no error.
std::vector<db::Param> ValuesOf(std::string_view types) {
  std::vector<db::Param> values;
  for (char t : types) {
    switch (t) {
      case 'd': values.emplace_back("20170102"); break;
      case 's': values.emplace_back("20170102080000"); break;
      case 'i': values.emplace_back(std::int32_t{480}); break;
      case 'r': values.emplace_back(1.5); break;
      case 'c': values.emplace_back("M"); break;
      case ' ': break;
      default: values.emplace_back("E1"); break;
    }
  }
  return values;
}

// Returns a std::string, which lets the pieces of a long update be joined with +, as two views
// cannot be. With the blanks gone the length is the number of values: kBdpKey shrinks from 10
// characters to 8.
std::string Compact(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != ' ') out.push_back(c);
  }
  return out;
}

// The function's statics are built on the first call in the order they stand, so the joined
// strings exist before the table that views them and are destroyed after it. Moving a string below
// the table, or making it a plain local, would leave its view dangling.
const std::vector<AccessPath>& AccessPaths() {
  using namespace db;  // NOLINT: the statement constants
  // The updates: their set lists, then their conditions.
  static const std::string bdp_upd = Compact(kBdpRow) + Compact(kBdpKey);
  // The first 40 letters equal those of kBdpRow; then come three whole numbers where the
  // assignment row has seven and an amount. With the nine letters of the conditions that makes 43
  // + 9 = 52 values.
  static const std::string bdk_upd =
      Compact("tdttt iiiiiii t ii tttt tt ii t t i c ii tt i iiiiiiii iii") +
      Compact("ttt d iii ti");
  // The set list has 34 letters and the key six, 40 in all. The two whole numbers that the short
  // form lacks stand between the amounts and the key; anywhere else they would shift the values
  // after them.
  static const std::string bsm_upd_ext =
      Compact("t iiiiii t iiii t iiiiiii t iiiiiiii i rr ii") + Compact("tttdii");
  static const std::string bsm_upd_short =
      Compact("t iiiiii t iiii t iiiiiii t iiiiiiii i rr") + Compact("tttdii");
  // Text and type letters of an entry must change together, since the letters are matched to the
  // placeholders by position alone. Some entries keep their blanks, so the raw length is no count:
  // "itttt dii" has nine characters but eight values.
  static const std::vector<AccessPath> paths{
      // The control queue.
      {"getNextParmKey", kGetNextParmKey, "", {"Rzb735Bdk"}},
      {"getNextParmKeyOderVorschau", kGetNextParmKeyOderVorschau, "", {"Rzb735Bdk"}},
      {"Bdk_LockSteuersatz", kBdkLockSteuersatz, "t", {"Rzb735Bdk"}},
      {"Bdk_LockVorschau", kBdkLockVorschau, "t", {"Rzb735Bdk"}},
      {"Bdk_UpdSteuersatz", kBdkUpdSteuersatz.statement, "t", {"Rzb735Bdk"}},
      {"Bdk_VorschauFertig", kBdkVorschauFertig.statement, "t", {"Rzb735Bdk"}},
      {"Bdk_Zurueckstellen", kBdkZurueckstellen.statement, "ti", {"Rzb735Bdk"}},
      {"Bdk_KeyDelAll", kBdkKeyDelAll.statement, "t", {"Rzb735Bdk"}},
      // Corrections.
      {"Bdk_KeyKor", kBdkKeyKor, "t", {"Rzb735Bdk"}},
      {"Bdk_PKeyUpd", kBdkPKeyUpd.statement, bdk_upd, {"Rzb735Bdk"}},
      {"Bdk_BszDel", kBdkBszDel.statement, "td ttii ttii", {"Rzb735Bdk"}},
      {"Bdk_KeyFnrUpd", kBdkKeyFnrUpd.statement, "it", {"Rzb735Bdk"}},
      {"Bdk_CountOptAus", kBdkCountOptAus, "ttdiit", {"Rzb735Bdk"}},
      {"Bdk_CountOptEin", kBdkCountOptEin, "ttdiit", {"Rzb735Bdk"}},
      // Batch runs.
      {"Ver_Upd", kVerUpd.statement, "t", {"Kbr900Ver"}},
      {"Ver_End", kVerEnd.statement, "t", {"Kbr900Ver"}},
      {"Ver_PKeyRead", kVerPKeyRead, "t", {"Kbr900Ver"}},
      {"Ver_KeyDel", kVerKeyDel.statement, "t", {"Kbr900Ver"}},
      {"Ver_DelEndedBefore", kVerDelEndedBefore.statement, "d", {"Kbr900Ver"}},
      // Assignments.
      {"Bdp_PKeyUpd", kBdpPKeyUpd.statement, bdp_upd, {"Rzb730Bdp"}},
      {"Bdp_PKeyRead", kBdpPKeyRead, kBdpKey, {"Rzb730Bdp"}},
      {"Bdp_PKeyDel", kBdpPKeyDel.statement, kBdpKey, {"Rzb730Bdp"}},
      {"Bdp_PnrDatDmyDel", kBdpPnrDatDmyDel.statement, "td", {"Rzb730Bdp"}},
      {"Bdp_SetAktiv", kBdpSetAktiv.statement, "itttt dii", {"Rzb730Bdp"}},
      {"Bdp_SetInaktiv", kBdpSetInaktiv.statement, "itttt diii", {"Rzb730Bdp"}},
      {"Bdp_PnrBsz", kBdpPnrBsz, "td", {"Rzb730Bdp"}},
      {"Bdp_PnrTag", kBdpPnrTag, "td", {"Rzb730Bdp"}},
      {"Bdp_VorNchBsz", kBdpVorNchBsz, "tdd", {"Rzb730Bdp"}},
      {"TagArbZtBrutto", kTagArbZtBrutto, "td", {"Rzb730Bdp"}},
      {"Bdp_PnrZeitraum", kBdpPnrZeitraum, "tdd", {"Rzb730Bdp"}},
      // The backup of a person's period.
      {"Bdp_SavePlandaten", kBdpSavePlandaten.statement, "ttdd", {"Rzb730Bdp"}},
      {"Bdt_DelPnrZeitraum", kBdtDelPnrZeitraum.statement, "tdd", {"Rzb730Bdp"}},
      {"Bdp_RestorePlandaten", kBdpRestorePlandaten.statement, "t", {"Rzb730Bdt"}},
      {"Bdt_KeyDelAll", kBdtKeyDelAll.statement, "t", {"Rzb730Bdt"}},
      // The staffing summary and the counts behind it.
      {"Bsm_PKeyReadExt", kBsmPKeyReadExt, "tttdii", {"Rzb725Bsm"}},
      {"Bsm_PKeyReadShort", kBsmPKeyReadShort, "tttdii", {"Rzb725Bsm"}},
      {"Bsm_PKeyUpdExt", kBsmPKeyUpdExt, bsm_upd_ext, {"Rzb725Bsm"}},
      {"Bsm_PKeyUpdShort", kBsmPKeyUpdShort, bsm_upd_short, {"Rzb725Bsm"}},
      {"Bdp_BsmCountKor", kBdpBsmCountKor, "tttdii", {"Rzb730Bdp"}},
      {"Bdp_BsmCountGleich", kBdpBsmCountGleich, "tttdiiii", {"Rzb730Bdp"}},
      {"Bdp_BsmCountAbw", kBdpBsmCountAbw, "tttdiiii", {"Rzb730Bdp"}},
      {"Bdp_BsmCountFc1", kBdpBsmCountFc1, "tttdii", {"Rzb730Bdp"}},
      {"Bdp_BsmCountFc2", kBdpBsmCountFc2, "tttdii", {"Rzb730Bdp"}},
      {"Bdp_BsmCountFc3", kBdpBsmCountFc3, "tttdii", {"Rzb730Bdp"}},
      {"Bdp_BsmSumKos", kBdpBsmSumKos, "tttdii", {"Rzb730Bdp"}},
      {"Bdp_BsmSumKo2", kBdpBsmSumKo2, "tttdii", {"Rzb730Bdp"}},
      {"Bdp_BsmSumIds", kBdpBsmSumIds, "tttdii", {"Rzb730Bdp"}},
      // Error rows and explanations.
      {"Err_Jbk", kErrJbk, "t", {"Rzb746Err"}},
      {"Erl_KeyArt", kErlKeyArt, "tc", {"Kbr901Erl"}},
      {"Erl_KeyArtDel", kErlKeyArtDel.statement, "tc", {"Kbr901Erl"}},
      {"Erl_DelBefore", kErlDelBefore.statement, "d", {"Kbr901Erl"}},
      // Reference tables.
      {"BakDtmPlusRead", kBakDtmPlusRead, "di", {"Rzb133Bak"}},
      {"ReadKalenderTag", kReadKalenderTag, "td", {"Rzb133Bak", "Rzb701Plg", "Rzb133Ka2"}},
      {"PkaPlgDtmRead", kPkaPlgDtmRead, "td", {"Rzb755Pka", "Rzb701Plg"}},
      {"KomplettPnrSatzPbv", kKomplettPnrSatzPbv, "tdd", {"Rzb710Pbv"}},
      {"KomplettPnrSatzPgz", kKomplettPnrSatzPgz, "ttt", {"Rzb712Pgz"}},
      {"ZtgAbzTagRead", kZtgAbzTagRead, "tdt",
       {"Rzb329Ztg", "Rzb140Azv", "Rzb133Ka2", "Rzb701Plg"}},
      {"Ers_PnrDat", kErsPnrDatCursor, "td", {"Rzb329Ztg", "Rzb140Azv", "Rzb162Ers"}},
      {"Pse_PsmCur", kPsePsmCursor, "tdd", {"Rzb140Azv", "Rzb143Pse"}},
      {"PssKssDatRead", kPssKssDatRead, "tdd", {"Rzb708Pss"}},
      {"Bss_PKeyRead", kBssPKeyRead, "ttttii", {"Rzb720Bss"}},
      {"Plg_PKeyRead1Long", kPlgPKeyRead1Long, "t", {"Rzb701Plg"}},
      {"Plg_PKeyRead2Long", kPlgPKeyRead2Long, "t", {"Rzb701Plg"}},
      {"Plg_PKeyRead3Long", kPlgPKeyRead3Long, "t", {"Rzb701Plg"}},
      {"Plg_PKeyReadNoneLong", kPlgPKeyReadNoneLong, "t", {"Rzb701Plg"}},
      {"Qea_Qlf2Esa", kQeaQlf2EsaCursor, "t", {"Rzb717Qea"}},
      {"Qzp_PnrQfkRead", kQzpPnrQfkRead, "tddt", {"Rzb716Qzp"}},
      // korrbuch-admin status.
      {"StatusQueue", kStatusQueue, "", {"Rzb735Bdk"}},
      {"StatusClosedSince", kStatusClosedSince, "s", {"Kbr900Ver"}},
      {"StatusErrorsSince", kStatusErrorsSince, "s", {"Rzb746Err"}},
      {"StatusErrJbkLast", kStatusErrJbkLast, "ti", {"Rzb746Err"}},
      // korrbuch-admin explain, preview and reopen: one batch.
      {"Bdk_SteuersatzRead", kBdkSteuersatzRead, "t", {"Rzb735Bdk"}},
      {"Bdk_KeyStand", kBdkKeyStand, "iit", {"Rzb735Bdk"}},
      {"Bdk_WiederOeffnen", kBdkWiederOeffnen.statement, "t", {"Rzb735Bdk"}},
      {"Bdk_KeyFnrReset", kBdkKeyFnrReset.statement, "t", {"Rzb735Bdk"}},
      {"Bdk_LfdArtUpd", kBdkLfdArtUpd.statement, "iti", {"Rzb735Bdk"}},
  };
  return paths;
}

}  // namespace korrbuch::testing
