// The job parameters of the process, filled once from the command line.
#ifndef KORRBUCH_UTIL_PARM_SATZ_H_
#define KORRBUCH_UTIL_PARM_SATZ_H_

#include <cstdint>
#include <ctime>

#include "util/text.h"

namespace korrbuch::util {

// Argument numbering: argv[0] the program, argv[1] the configuration file,
// argv[2] to argv[11] the job parameters. Widths count the terminator.
//   ParmArg8/9/10  arguments 8 to 10: first 5 characters, cut at the first
//                  blank; left empty when the argument begins with "00000"
//   ParmArg3/4/5   arguments 3 to 5: first 8, 8 and 3 characters
//   ParmErf        argument 2: first 50 characters, cut at the first blank
//                  (the user name)
//   ParmArg11      argument 11: first 8 characters, cut at the first blank;
//                  empty when it is "PLAN_OPTIM" or "AUTO_OPTIM"
//   ParmStart      local time of the fill, "%Y%m%d%H%M%S"
//   ParmJbd        argument 6: first 14 characters (the job date)
//   ParmJbk        argument 7, later each batch key: first 32 characters
//   ParmOpt        1 for "PLAN_OPTIM", 2 for "AUTO_OPTIM" as argument 11, else 0
struct ParmSatz {
  Text<6> ParmArg8;
  Text<6> ParmArg9;
  Text<6> ParmArg10;
  Text<9> ParmArg3;
  Text<9> ParmArg4;
  Text<4> ParmArg5;
  Text<51> ParmErf;
  Text<9> ParmArg11;
  Text<15> ParmStart;
  Text<15> ParmJbd;
  Text<33> ParmJbk;
  std::int32_t ParmOpt = 0;
};

// Clears the record and fills it from the arguments; `argc` counts the
// program name. Arguments that are not given leave their fields empty.
void ParmSatz_Fill(int argc, const char* const* argv, ParmSatz* parm);

// The same with the start time given (for a reproducible ParmStart).
void ParmSatz_Fill(int argc, const char* const* argv, ParmSatz* parm, std::time_t now);

}  // namespace korrbuch::util

#endif  // KORRBUCH_UTIL_PARM_SATZ_H_
