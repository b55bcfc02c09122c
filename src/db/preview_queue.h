// Previews in the control queue. A planners' tool asks for the preview of
// a batch by setting its control record (BdkLfd 999) to state
// kSteuersatzVorschau instead of opening it (0); the service takes such a
// batch in queue order together with the open ones, runs it in a unit of
// work that it rolls back, writes the report into Kbr901Erl and sets the
// control record to kSteuersatzVorschauFertig. The corrections stay as
// entered; the planner may change them, ask again, or open the batch.
#ifndef KORRBUCH_DB_PREVIEW_QUEUE_H_
#define KORRBUCH_DB_PREVIEW_QUEUE_H_

#include <cstdint>
#include <string_view>

#include "db/connection.h"
#include "db/control_queue.h"
#include "db/status.h"

namespace korrbuch::db {

// The states of a control record (BdkSta of the row with BdkLfd 999): 0
// open, 1 processed (db/control_queue.h), 5 and 6 a preview asked and
// answered, 7 set aside: its key cannot be carried (KeyFault), so the
// service neither books nor previews it and the queue goes on behind it; a
// planner who has written the batch again under a good key sets it to 0
// or 5 again. Correction rows use 2, 3, 4 and 9 of the same column.
inline constexpr std::int32_t kSteuersatzOffen = 0;
inline constexpr std::int32_t kSteuersatzVorschau = 5;
inline constexpr std::int32_t kSteuersatzVorschauFertig = 6;
inline constexpr std::int32_t kSteuersatzZurueckgestellt = 7;

// The oldest batch that is open or asks for a preview, with its state: the
// open control records and the preview requests, each read in the order of
// the poll's index, merged. (Written as one list of both states, "BDKSTA in
// (0,5)", the same query made SQLite build two temporary b-trees at every
// poll, one for the list and one to sort.)
inline constexpr std::string_view kGetNextParmKeyOderVorschau =
    "select BDKKEY ,BDKSTA  from (select BDKKEY ,BDKSTA ,BDKDAT  from RZB735BDK where (BDKLFD=999 "
    "and BDKSTA=0) union all select BDKKEY ,BDKSTA ,BDKDAT  from RZB735BDK where (BDKLFD=999 and "
    "BDKSTA=5) order by BDKDAT,BDKKEY ) where ROWNUM=1";

inline constexpr std::string_view kBdkLockVorschau =
    "select BdkSta  from Rzb735Bdk  where (BdkKey=:b0 and BdkLfd=999 and BdkSta=5) for update";

inline constexpr ChangeStatement kBdkVorschauFertig = {
    "savepoint Bdk_VorschauFertig_Sp",
    "update Rzb735Bdk  set BdkSta=6 where ((BdkKey=:b0 and BdkLfd=999) and BdkSta=5)",
    "rollback  to Bdk_VorschauFertig_Sp",
};

// Sets aside the control record the poll found in state :b1 (0 or 5),
// named by its key exactly as stored (Param::Exact).
inline constexpr ChangeStatement kBdkZurueckstellen = {
    "savepoint Bdk_Zurueckstellen_Sp",
    "update Rzb735Bdk  set BdkSta=7 where ((BdkKey=:b0 and BdkLfd=999) and BdkSta=:b1)",
    "rollback  to Bdk_Zurueckstellen_Sp",
};

// The key and state of the oldest batch that is open or asks for a
// preview (by BdkDat, then key). 1403 when there is none; the outputs are
// written only on 0.
Status getNextParmKeyOderVorschau(Connection& db, ParmKey* key, std::int32_t* sta);
// The same poll with the key exactly as stored, so that a key that cannot
// be carried (CheckParmKey) is seen as such, not cut or repaired.
Status getNextParmKeyOderVorschau(Connection& db, ExactValue* key, std::int32_t* sta);

// Sets the control record of `key` (exactly as the poll read it) from state
// `sta` to kSteuersatzZurueckgestellt; 1403 when it is no longer in `sta`.
Status Bdk_Zurueckstellen(Connection& db, const ExactValue& key, std::int32_t sta);

// Inside a unit of work: the batch still asks for a preview; its control
// record is locked until the unit ends. 1403 when it no longer does.
Status Bdk_LockVorschau(Connection& db, std::string_view key);

// Sets the preview request of the batch to done; 1403 when the batch no
// longer asks for a preview.
Status Bdk_VorschauFertig(Connection& db, std::string_view key);

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_PREVIEW_QUEUE_H_
