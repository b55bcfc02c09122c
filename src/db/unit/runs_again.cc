#include "db/unit/runs_again.h"

#include <cstdint>

#include "util/log_file.h"
#include "util/random.h"

namespace korrbuch::db::unit {

Status RunsAgain::RunUntilItStands(const std::function<void()>& work, bool kept) {
  for (;;) {
    unit_.emplace(db_, guidance_.mode(), guidance_.steps(), guidance_.protect_from());
    const Status begun = unit_->begin_status();
    if (!begun.ok()) return begun;
    // The run's log and trace lines wait until it is known whether it
    // stands; the random numbers it draws are drawn again by a run again.
    util::Log_Hold();
    const std::uint64_t random = util::Random_State();
    work();
    db_.Flush();  // what waits must have given what it was reported as
    if (!db_.unit_spoiled() || db_.lost() || (!db_.unit_lock_conflict().ok() && !kept)) {
      return Status::Ok();
    }
    // Done again at once, as if this run had never been, guided by what the
    // runs before it met.
    guidance_.AfterSpoiledRun(db_.unit_steps());
    unit_->Rollback().Ignore();
    util::Log_Release(false);
    util::Random_Restore(random);
  }
}

}  // namespace korrbuch::db::unit
