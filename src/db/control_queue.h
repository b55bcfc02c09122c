// The control queue in the correction table Rzb735Bdk: a batch is all rows
// of one BdkKey; its row with BdkLfd 999 is the control record, BdkSta 0
// while the batch is open and 1 once it has been processed.
#ifndef KORRBUCH_DB_CONTROL_QUEUE_H_
#define KORRBUCH_DB_CONTROL_QUEUE_H_

#include <cstdint>
#include <string_view>

#include "db/connection.h"
#include "db/status.h"
#include "util/text.h"

namespace korrbuch::db {

using ParmKey = Text<33>;

// What keeps a key read from the queue out of a ParmKey, which carries a
// text of well-formed UTF-8 of at most 32 bytes without a zero byte (the
// room of BdkKey, and of every record field and bound value that repeats
// the key). Such a key cannot be carried through a batch's run: cut or
// repaired, it would no longer name the rows of its batch.
enum class KeyFault {
  kNone,      // carried exactly
  kNotText,   // bytes stored as such (a BLOB), not a text
  kZeroByte,  // a text with a zero byte in it
  kNotUtf8,   // a text that is not well-formed UTF-8
  kTooLong,   // a text of more than 32 bytes
};
// The first of these that holds, in the order above. An empty text is
// kNone (the poll's caller reports an empty key as it always did).
KeyFault CheckParmKey(const ExactValue& key);

inline constexpr std::string_view kGetNextParmKey =
    "select BDKKEY  from (select BDKKEY  from RZB735BDK where (BDKLFD=999 and BDKSTA=0) order "
    "by BDKDAT,BDKKEY ) where ROWNUM=1";

inline constexpr std::string_view kBdkLockSteuersatz =
    "select BdkSta  from Rzb735Bdk  where (BdkKey=:b0 and BdkLfd=999 and BdkSta=0) for update";

inline constexpr ChangeStatement kBdkUpdSteuersatz = {
    "savepoint Bdk_UpdStrgSatz_Sp",
    "update Rzb735Bdk  set BdkSta=1 where (BdkKey=:b0 and BdkLfd=999)",
    "rollback  to Bdk_UpdStrgSatz_Sp",
    Deferral::kRowsOptional
};

inline constexpr ChangeStatement kBdkKeyDelAll = {
    "savepoint Bdk_PKeyDel_Sp",
    "delete  from Rzb735Bdk  where BdkKey=:b0",
    "rollback  to Bdk_PKeyDel_Sp",
};

// The state of a batch's control record, whatever it is.
inline constexpr std::string_view kBdkSteuersatzRead =
    "select BdkSta  from Rzb735Bdk where (BdkKey=:b0 and BdkLfd=999)";

// Opens a closed batch again (korrbuch-admin reopen).
inline constexpr ChangeStatement kBdkWiederOeffnen = {
    "savepoint Bdk_WiederOeffnen_Sp",
    "update Rzb735Bdk  set BdkSta=0 where ((BdkKey=:b0 and BdkLfd=999) and BdkSta=1)",
    "rollback  to Bdk_WiederOeffnen_Sp",
};

// The key of the oldest open batch (by BdkDat, then key). 1403 when the
// queue is empty; *key is written only on status 0. Takes no lock.
Status getNextParmKey(Connection& db, ParmKey* key);

// Claims the batch inside a unit of work, before it runs: reads its open
// control record and locks it until the unit ends, so that no other session
// can run or close the batch meanwhile (a session closing it first is
// waited for, up to the lock timeout). 1403 when the batch is no longer
// open: it must then not run.
Status Bdk_LockSteuersatz(Connection& db, std::string_view key);

// The claim of the batch and the read of its corrections (Bdk_KeyKor_Open),
// what a batch's run reads first, sent ahead together (Connection::Prefetch).
void Bdk_PrefetchClaim(Connection& db, std::string_view key);

// Closes the batch's control record; 1403 when it has no open one.
Status Bdk_UpdSteuersatz(Connection& db, std::string_view key);

// The state (BdkSta) of the batch's control record; 1403 when the batch has
// none. *sta is written only on 0.
Status Bdk_SteuersatzRead(Connection& db, std::string_view key, std::int32_t* sta);

// Sets the batch's closed control record (state 1) to open (0); 1403 when
// it is not closed.
Status Bdk_WiederOeffnen(Connection& db, std::string_view key);

// Deletes every row of the batch, the control record included; 1403 when
// the key has no rows.
Status Bdk_KeyDelAll(Connection& db, std::string_view key);

}  // namespace korrbuch::db

#endif  // KORRBUCH_DB_CONTROL_QUEUE_H_
