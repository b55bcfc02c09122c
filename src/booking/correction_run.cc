#include "booking/correction_run.h"

namespace korrbuch::booking {

void Einsatzplan_KorrekturZeitraum(db::Connection&, const util::ParmSatz&, std::string_view) {}

}  // namespace korrbuch::booking
