#include "util/parm_satz.h"

#include <cstring>
#include <string_view>

namespace korrbuch::util {
namespace {

// Argument `position` when the command line has it; an absent (or null)
// argument reads as no argument.
const char* Argument(int argc, const char* const* argv, int position) {
  if (argv == nullptr || argc <= position) return nullptr;
  return argv[position];
}

template <std::size_t N>
void CopyArgument(int argc, const char* const* argv, int position, Text<N>* field) {
  const char* arg = Argument(argc, argv, position);
  if (arg != nullptr) field->Assign(arg);
}

// Arguments 8 to 10: first 5 characters, cut at the first blank; not taken
// when the argument begins with "00000".
void CopyShortCode(int argc, const char* const* argv, int position, Text<6>* field) {
  const char* arg = Argument(argc, argv, position);
  if (arg == nullptr || std::strncmp(arg, "00000", 5) == 0) return;
  field->Assign(arg);
  field->CutAt(' ');
}

}  // namespace

void ParmSatz_Fill(int argc, const char* const* argv, ParmSatz* parm) {
  ParmSatz_Fill(argc, argv, parm, std::time(nullptr));
}

void ParmSatz_Fill(int argc, const char* const* argv, ParmSatz* parm, std::time_t now) {
  *parm = ParmSatz();

  CopyArgument(argc, argv, 2, &parm->ParmErf);
  CopyArgument(argc, argv, 3, &parm->ParmArg3);
  CopyArgument(argc, argv, 4, &parm->ParmArg4);
  CopyArgument(argc, argv, 5, &parm->ParmArg5);
  CopyArgument(argc, argv, 6, &parm->ParmJbd);
  CopyArgument(argc, argv, 7, &parm->ParmJbk);

  CopyShortCode(argc, argv, 8, &parm->ParmArg8);
  CopyShortCode(argc, argv, 9, &parm->ParmArg9);
  CopyShortCode(argc, argv, 10, &parm->ParmArg10);

  if (const char* arg11 = Argument(argc, argv, 11); arg11 != nullptr) {
    const std::string_view value(arg11);
    if (value == "PLAN_OPTIM") {
      parm->ParmOpt = 1;
    } else if (value == "AUTO_OPTIM") {
      parm->ParmOpt = 2;
    } else {
      parm->ParmArg11.Assign(value);
      parm->ParmArg11.CutAt(' ');
    }
  }

  parm->ParmErf.CutAt(' ');

  std::tm local{};
  char stamp[32] = {};
  if (localtime_r(&now, &local) != nullptr &&
      std::strftime(stamp, sizeof(stamp), "%Y%m%d%H%M%S", &local) > 0) {
    parm->ParmStart.Assign(stamp);
  }
}

}  // namespace korrbuch::util
