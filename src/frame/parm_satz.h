// The job parameters of the process, filled once from the command line.
#ifndef KORRBUCH_FRAME_PARM_SATZ_H_
#define KORRBUCH_FRAME_PARM_SATZ_H_

#include <cstdint>
#include <ctime>

#include "util/text.h"

namespace korrbuch::frame {

// Argument numbering: argv[0] the program, argv[1] the configuration file,
// argv[2] to argv[11] the job parameters.
struct ParmSatz {
  Text<6> ParmArg8;     // argument 8: first 5 characters, cut at a blank; empty when it begins "00000"
  Text<6> ParmArg9;     // argument 9: as ParmArg8
  Text<6> ParmArg10;    // argument 10: as ParmArg8
  Text<9> ParmArg3;     // argument 3: first 8 characters
  Text<9> ParmArg4;     // argument 4: first 8 characters
  Text<4> ParmArg5;     // argument 5: first 3 characters
  Text<51> ParmErf;     // argument 2: first 50 characters, cut at a blank (the user name)
  Text<9> ParmArg11;    // argument 11: first 8 characters, cut at a blank, unless an option name
  Text<15> ParmStart;   // local time of the fill, "%Y%m%d%H%M%S"
  Text<15> ParmJbd;     // argument 6: first 14 characters (the job date)
  Text<33> ParmJbk;     // argument 7, later each batch key: first 32 characters
  std::int32_t ParmOpt = 0;  // 1 for "PLAN_OPTIM", 2 for "AUTO_OPTIM" as argument 11, else 0
};

// Clears the record and fills it from the arguments; `argc` counts the
// program name. Arguments that are not given leave their fields empty.
void ParmSatz_Fill(int argc, const char* const* argv, ParmSatz* parm);

// The same with the start time given (for a reproducible ParmStart).
void ParmSatz_Fill(int argc, const char* const* argv, ParmSatz* parm, std::time_t now);

}  // namespace korrbuch::frame

#endif  // KORRBUCH_FRAME_PARM_SATZ_H_
