#include "booking/correction_run.h"

namespace korrbuch::booking {

void Einsatzplan_KorrekturZeitraum(db::Connection&, const frame::ParmSatz&, std::string_view) {}

}  // namespace korrbuch::booking
