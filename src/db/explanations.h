// Korrbuch's own table of explanations, Kbr901Erl: for every error number
// and indicator the booking of a batch set, what decided it, as one
// sentence for a person and the figures as JSON text; and the reports of
// previews. The entries of one run of a batch (kind kErlArtBuchung) or of
// one preview (kErlArtVorschau) replace those of the batch's earlier run of
// the same kind; old entries are removed by age.
//
// A planning schema created before the table has none (korrbuch-admin
// upgrade adds it): Erl_TablePresent says so, and callers then write
// nothing.
#ifndef KORRBUCH_DB_EXPLANATIONS_H_
#define KORRBUCH_DB_EXPLANATIONS_H_

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/status.h"
#include "util/text.h"

namespace korrbuch::db {

inline constexpr std::string_view kErlTable = "Kbr901Erl";
inline constexpr std::string_view kErlArtBuchung = "B";
inline constexpr std::string_view kErlArtVorschau = "V";
// ErlLfd of an entry about the batch as a whole (the control record's number).
inline constexpr std::int32_t kErlLfdBatch = 999;

// One row of Kbr901Erl. Widths count the terminator.
struct ErlSatz {
  Text<33> ErlKey;          // batch key
  Text<2> ErlArt;           // kErlArtBuchung or kErlArtVorschau
  std::int32_t ErlLfd = 0;  // BdkLfd of the correction; kErlLfdBatch for the batch
  std::int32_t ErlNr = 0;   // running number within the run
  Text<15> ErlDat;          // time of writing, "yyyymmddHH24MISS" (read only)
  Text<9> ErlPnr;           // person; empty when none
  Text<10> ErlBdt;          // day "yyyymmdd"; empty when none
  Text<6> ErlEso;           // slot: unit code parts, start, variant
  Text<6> ErlEsa;
  std::int32_t ErlSzv = 0;
  std::int32_t ErlAsw = 0;
  Text<21> ErlPrf;          // the check or step
  std::int32_t ErlFnr = 0;  // the error number it decided; 0 none
  std::int32_t ErlInd = 0;  // the indicator it set (1 to 4); 0 none
  std::int32_t ErlIwt = 0;  // that indicator's value
  std::int32_t ErlErr = 0;  // ErrLfn of the error row written for it; 0 none
  std::string ErlTxt;       // one sentence
  std::string ErlJsn;       // the figures, a JSON object
};

// One row, and several rows in one statement (the values of each row in
// turn): 1 to 8 rows, so that the entries of one booked correction go in
// one statement, and 16 or 32 rows (544 values). Placeholders are bound in order of
// occurrence. On an engine with round trips the delete of the earlier
// entries and the inserts travel with the statement that follows them.
#define KORRBUCH_ERL_COLUMNS                                                             \
  "insert into Kbr901Erl (ErlKey,ErlArt,ErlLfd,ErlNr,ErlDat,ErlPnr,ErlBdt,ErlEso,ErlEsa," \
  "ErlSzv,ErlAsw,ErlPrf,ErlFnr,ErlInd,ErlIwt,ErlErr,ErlTxt,ErlJsn) values "
#define KORRBUCH_ERL_ROW                                                                  \
  "(:b0,:b1,:b2,:b3,sysdate,:b4,TO_DATE(:b5,'yyyymmdd'),:b6,:b7,:b8,:b9,:b10,:b11,:b12," \
  ":b13,:b14,:b15,:b16)"
#define KORRBUCH_ERL_ROWS2 KORRBUCH_ERL_ROW "," KORRBUCH_ERL_ROW
#define KORRBUCH_ERL_ROWS3 KORRBUCH_ERL_ROWS2 "," KORRBUCH_ERL_ROW
#define KORRBUCH_ERL_ROWS4 KORRBUCH_ERL_ROWS2 "," KORRBUCH_ERL_ROWS2
#define KORRBUCH_ERL_ROWS5 KORRBUCH_ERL_ROWS4 "," KORRBUCH_ERL_ROW
#define KORRBUCH_ERL_ROWS6 KORRBUCH_ERL_ROWS4 "," KORRBUCH_ERL_ROWS2
#define KORRBUCH_ERL_ROWS7 KORRBUCH_ERL_ROWS4 "," KORRBUCH_ERL_ROWS3
#define KORRBUCH_ERL_ROWS8 KORRBUCH_ERL_ROWS4 "," KORRBUCH_ERL_ROWS4
#define KORRBUCH_ERL_ROWS16 KORRBUCH_ERL_ROWS8 "," KORRBUCH_ERL_ROWS8
#define KORRBUCH_ERL_ROWS32 KORRBUCH_ERL_ROWS16 "," KORRBUCH_ERL_ROWS16

inline constexpr ChangeStatement kErlInsert1 = {
    "savepoint Erl_Insert_Sp", KORRBUCH_ERL_COLUMNS KORRBUCH_ERL_ROW,
    "rollback  to Erl_Insert_Sp", Deferral::kRowExpected};
inline constexpr ChangeStatement kErlInsert2 = {
    "savepoint Erl_Insert_Sp", KORRBUCH_ERL_COLUMNS KORRBUCH_ERL_ROWS2,
    "rollback  to Erl_Insert_Sp", Deferral::kRowExpected};
inline constexpr ChangeStatement kErlInsert3 = {
    "savepoint Erl_Insert_Sp", KORRBUCH_ERL_COLUMNS KORRBUCH_ERL_ROWS3,
    "rollback  to Erl_Insert_Sp", Deferral::kRowExpected};
inline constexpr ChangeStatement kErlInsert4 = {
    "savepoint Erl_Insert_Sp", KORRBUCH_ERL_COLUMNS KORRBUCH_ERL_ROWS4,
    "rollback  to Erl_Insert_Sp", Deferral::kRowExpected};
inline constexpr ChangeStatement kErlInsert5 = {
    "savepoint Erl_Insert_Sp", KORRBUCH_ERL_COLUMNS KORRBUCH_ERL_ROWS5,
    "rollback  to Erl_Insert_Sp", Deferral::kRowExpected};
inline constexpr ChangeStatement kErlInsert6 = {
    "savepoint Erl_Insert_Sp", KORRBUCH_ERL_COLUMNS KORRBUCH_ERL_ROWS6,
    "rollback  to Erl_Insert_Sp", Deferral::kRowExpected};
inline constexpr ChangeStatement kErlInsert7 = {
    "savepoint Erl_Insert_Sp", KORRBUCH_ERL_COLUMNS KORRBUCH_ERL_ROWS7,
    "rollback  to Erl_Insert_Sp", Deferral::kRowExpected};
inline constexpr ChangeStatement kErlInsert8 = {
    "savepoint Erl_Insert_Sp", KORRBUCH_ERL_COLUMNS KORRBUCH_ERL_ROWS8,
    "rollback  to Erl_Insert_Sp", Deferral::kRowExpected};

inline constexpr ChangeStatement kErlInsert16 = {
    "savepoint Erl_Insert_Sp", KORRBUCH_ERL_COLUMNS KORRBUCH_ERL_ROWS16,
    "rollback  to Erl_Insert_Sp", Deferral::kRowExpected};
inline constexpr ChangeStatement kErlInsert32 = {
    "savepoint Erl_Insert_Sp", KORRBUCH_ERL_COLUMNS KORRBUCH_ERL_ROWS32,
    "rollback  to Erl_Insert_Sp", Deferral::kRowExpected};

#undef KORRBUCH_ERL_COLUMNS
#undef KORRBUCH_ERL_ROW
#undef KORRBUCH_ERL_ROWS2
#undef KORRBUCH_ERL_ROWS3
#undef KORRBUCH_ERL_ROWS4
#undef KORRBUCH_ERL_ROWS5
#undef KORRBUCH_ERL_ROWS6
#undef KORRBUCH_ERL_ROWS7
#undef KORRBUCH_ERL_ROWS8
#undef KORRBUCH_ERL_ROWS16
#undef KORRBUCH_ERL_ROWS32

// The entries of one kind of a batch.
inline constexpr ChangeStatement kErlKeyArtDel = {
    "savepoint Erl_KeyArtDel_Sp",
    "delete  from Kbr901Erl  where (ErlKey=:b0 and ErlArt=:b1)",
    "rollback  to Erl_KeyArtDel_Sp",
    Deferral::kRowsOptional,
};

// Entries written before a day ("yyyymmdd"). It reads the table whole: the
// table has no index of ErlDat, which every booking would pay for; the
// removal runs once a day (frame/pruning.h).
inline constexpr ChangeStatement kErlDelBefore = {
    "savepoint Erl_DelBefore_Sp",
    "delete  from Kbr901Erl  where ErlDat<TO_DATE(:b0,'yyyymmdd')",
    "rollback  to Erl_DelBefore_Sp",
};

inline constexpr std::string_view kErlKeyArtCursor = "Erl_KeyArt";
inline constexpr std::string_view kErlKeyArt =
    "select ErlKey ,ErlArt ,ErlLfd ,ErlNr ,TO_CHAR(ErlDat,'yyyymmddHH24MISS') ,ErlPnr ,"
    "TO_CHAR(ErlBdt,'yyyymmdd') ,ErlEso ,ErlEsa ,ErlSzv ,ErlAsw ,ErlPrf ,ErlFnr ,ErlInd ,ErlIwt ,"
    "ErlErr ,ErlTxt ,ErlJsn  from Kbr901Erl where (ErlKey=:b0 and ErlArt=:b1) order by ErlNr";

// Whether the schema has the table (asked once per connection).
Status Erl_TablePresent(Connection& db, bool* present);

// Prepares the inserts of every size once per session (Connection::
// PrepareAhead): a run with a number of entries not met before finds its
// insert prepared. A schema without the table prepares none.
void Erl_PrepareAhead(Connection& db);

// Replaces the entries of kind `art` of batch `key` with `entries` (their
// ErlKey and ErlArt are taken from the arguments). Up to 32 rows go in one
// statement. Where a failed statement costs only itself (see
// Connection::failure_costs_only_itself) the entries are inserted first and
// the earlier ones deleted only when there are any; elsewhere the delete
// comes first, and on an engine with round trips it travels with the inserts.
Status Erl_Replace(Connection& db, std::string_view key, std::string_view art,
                   std::span<const ErlSatz> entries);

// Deletes the entries written before `day` ("yyyymmdd"). Nothing to delete
// is reported as 0.
Status Erl_DelBefore(Connection& db, std::string_view day);

// The entries of kind `art` of batch `key`, by ErlNr. 1403 when none.
// Texts longer than the reader's room are cut.
Status Erl_Read(Connection& db, std::string_view key, std::string_view art,
                std::vector<ErlSatz>* entries);

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_EXPLANATIONS_H_
