// Connection: changes that wait (Deferral). In an optimistic unit on an
// engine with round trips, a change whose callers need no answer at once is
// kept by the engine and travels with the next statement that needs one
// (or with Flush, or the commit); it is reported as status 0 at once. Should
// it fail, or touch no row where it was expected to, the unit is spoiled at
// the change's step (docs/units-of-work.md, "Changes that wait").
#include "db/connection.h"

#include "db/connection_internal.h"
#include "db/control_text.h"
#include "db/engine/engine.h"
#include "db/status_codes.h"

namespace korrbuch::db {

Status Connection::Execute(std::string_view text, std::span<const Param> params,
                           Deferral deferral) {
  if (engine_ == nullptr) return Status(code::kNotConnected);
  const bool guided = steps_.Next();
  if (deferral == Deferral::kNever || guided || !engine_->defers_changes() || !optimistic() ||
      steps_.spoiled() || !in_tx_ || !IsDataChange(text)) {
    return ExecuteNow(text, params, guided, false);
  }
  for (const Param& p : params) {
    if (p.kind() == Param::Kind::kText && internal::NeedsRepair(p.text())) {
      return ExecuteNow(text, params, guided, false);
    }
  }
  read_ahead_.Drop();
  if (!engine_->Defer(text, params, deferral == Deferral::kRowsOptional)) {
    return ExecuteNow(text, params, guided, false);
  }
  steps_.Waits();
  Send();  // handed to the engine (test hook)
  held_savepoints_.RowsChanged();
  return Status::Ok();
}

void Connection::Flush() {
  if (engine_ == nullptr || !in_unit_ || steps_.spoiled()) return;
  const Status s = engine_->FlushDeferred();
  CheckWaited();
  if (!s.ok() && !engine_->lost()) steps_.Spoil(-1);
}

void Connection::CheckWaited() {
  std::size_t first = 0;
  Status failure;
  if (!engine_->TakeDeferredMismatch(&first, &failure)) return;
  // Another session's lock in a change that waited is a lock conflict of
  // the unit as much as one met at once.
  Noted(failure).Ignore();
  steps_.Spoil(steps_.waiting_step(first));
}

}  // namespace korrbuch::db
