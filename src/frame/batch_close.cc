#include "frame/batch_close.h"

#include <string>

#include "db/control_queue.h"
#include "util/log_file.h"

namespace korrbuch::frame {

bool CloseBatch(db::Connection& db, std::string_view key) {
  const std::string k(key);
  if (key.substr(0, 5) == "OPTVS") {
    db::Status s = db::Bdk_KeyDelAll(db, key);
    if (!s.ok()) {
      util::Log_Printf("-Fehler: Main()->Bdk_KeyDelAll() RC: %ld! ParmKey: %s.",
                       static_cast<long>(s.code()), k.c_str());
      // No row left to delete (its run removed them all): the batch is gone
      // all the same, and taken again it would be so for ever.
      if (!s.no_row()) return false;
    }
  } else {
    db::Status s = db::Bdk_UpdSteuersatz(db, key);
    if (s.failed()) {
      util::Log_Printf("-Fehler: Main()->Bdk_UpdSteuersatz() RC: %ld! ParmKey: %s.",
                       static_cast<long>(s.code()), k.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace korrbuch::frame
