#include "util/parm_satz.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

namespace korrbuch::util {
namespace {

struct Expected {
  std::string erf, arg3, arg4, arg5, jbd, jbk, arg8, arg9, arg10, arg11;
  int opt = 0;
};

struct Case {
  const char* what;
  std::vector<const char*> args;  // argv[0] onwards
  int argc;                       // -1: args.size()
  Expected expected;
};

TEST(ParmSatzFill, Arguments) {
  const std::string long40(40, 'K');
  const std::string long60(60, 'u');
  const Case cases[] = {
      {"program name only", {"korrbuch"}, -1, {}},
      {"configuration file only: nothing but the start time", {"korrbuch", "k.cfg"}, -1, {}},
      {"all arguments",
       {"korrbuch", "k.cfg", "planer", "ARG3", "ARG4", "A5", "20170101120000", "JOB1", "ABCDE",
        "12345", "XY", "OPT"},
       -1,
       {"planer", "ARG3", "ARG4", "A5", "20170101120000", "JOB1", "ABCDE", "12345", "XY", "OPT",
        0}},
      {"widths cut without error",
       {"korrbuch", "k.cfg", long60.c_str(), "123456789", "abcdefghij", "ABCD", "2017010112000099",
        long40.c_str(), "ABCDEFG", "1234567", "xyzxyzxyz", "LONGARG11"},
       -1,
       {std::string(50, 'u'), "12345678", "abcdefgh", "ABC", "20170101120000", std::string(32, 'K'),
        "ABCDE", "12345", "xyzxy", "LONGARG1", 0}},
      {"blanks cut the user name, arguments 8 to 11; not arguments 3 to 7",
       {"korrbuch", "k.cfg", "max mustermann", "a b", "c d", "e f", "2017 01", "job key", "ab cd",
        " x", "1 ", "A B"},
       -1,
       {"max", "a b", "c d", "e f", "2017 01", "job key", "ab", "", "1", "A", 0}},
      {"five zeros leave arguments 8 to 10 empty",
       {"korrbuch", "k.cfg", "u", "", "", "", "", "", "00000", "000001", "00000 X", "x"},
       -1,
       {"u", "", "", "", "", "", "", "", "", "x", 0}},
      {"fewer zeros are taken",
       {"korrbuch", "k.cfg", "u", "", "", "", "", "", "0000", "0000A", "0", ""},
       -1,
       {"u", "", "", "", "", "", "0000", "0000A", "0", "", 0}},
      {"PLAN_OPTIM",
       {"korrbuch", "k.cfg", "u", "", "", "", "", "", "", "", "", "PLAN_OPTIM"},
       -1,
       {"u", "", "", "", "", "", "", "", "", "", 1}},
      {"AUTO_OPTIM",
       {"korrbuch", "k.cfg", "u", "", "", "", "", "", "", "", "", "AUTO_OPTIM"},
       -1,
       {"u", "", "", "", "", "", "", "", "", "", 2}},
      {"lower case is no option",
       {"korrbuch", "k.cfg", "u", "", "", "", "", "", "", "", "", "plan_optim"},
       -1,
       {"u", "", "", "", "", "", "", "", "", "plan_opt", 0}},
      {"option names must match exactly",
       {"korrbuch", "k.cfg", "u", "", "", "", "", "", "", "", "", "PLAN_OPTIMA"},
       -1,
       {"u", "", "", "", "", "", "", "", "", "PLAN_OPT", 0}},
      {"the argument count decides, not the array",
       {"korrbuch", "k.cfg", "planer", "ARG3", "ARG4", "A5", "20170101120000", "JOB1", "ABCDE",
        "12345", "XY", "PLAN_OPTIM"},
       4,
       {"planer", "ARG3", "", "", "", "", "", "", "", "", 0}},
      {"up to argument 8",
       {"korrbuch", "k.cfg", "planer", "ARG3", "ARG4", "A5", "20170101120000", "JOB1", "ABCDE"},
       -1,
       {"planer", "ARG3", "ARG4", "A5", "20170101120000", "JOB1", "ABCDE", "", "", "", 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int argc = c.argc < 0 ? static_cast<int>(c.args.size()) : c.argc;
    ParmSatz parm;
    // Leftovers of an earlier fill must not survive.
    parm.ParmArg8 = "old";
    parm.ParmArg11 = "old";
    parm.ParmJbk = "old";
    parm.ParmOpt = 5;
    ParmSatz_Fill(argc, c.args.data(), &parm);
    const Expected& e = c.expected;
    EXPECT_EQ(parm.ParmErf, e.erf);
    EXPECT_EQ(parm.ParmArg3, e.arg3);
    EXPECT_EQ(parm.ParmArg4, e.arg4);
    EXPECT_EQ(parm.ParmArg5, e.arg5);
    EXPECT_EQ(parm.ParmJbd, e.jbd);
    EXPECT_EQ(parm.ParmJbk, e.jbk);
    EXPECT_EQ(parm.ParmArg8, e.arg8);
    EXPECT_EQ(parm.ParmArg9, e.arg9);
    EXPECT_EQ(parm.ParmArg10, e.arg10);
    EXPECT_EQ(parm.ParmArg11, e.arg11);
    EXPECT_EQ(parm.ParmOpt, e.opt);
    EXPECT_EQ(parm.ParmStart.size(), 14u);
  }
}

TEST(ParmSatzFill, StartIsTheLocalTimeOfTheFill) {
  std::tm local{};
  local.tm_year = 2017 - 1900;
  local.tm_mon = 2;
  local.tm_mday = 4;
  local.tm_hour = 5;
  local.tm_min = 6;
  local.tm_sec = 7;
  local.tm_isdst = -1;
  const std::time_t when = std::mktime(&local);
  const char* args[] = {"korrbuch", "k.cfg"};
  ParmSatz parm;
  ParmSatz_Fill(2, args, &parm, when);
  EXPECT_EQ(parm.ParmStart, "20170304050607");

  const std::time_t before = std::time(nullptr);
  ParmSatz_Fill(2, args, &parm);
  const std::time_t after = std::time(nullptr);
  std::tm parsed{};
  ASSERT_NE(strptime(parm.ParmStart.c_str(), "%Y%m%d%H%M%S", &parsed), nullptr);
  parsed.tm_isdst = -1;
  const std::time_t start = std::mktime(&parsed);
  EXPECT_LE(before, start);
  EXPECT_LE(start, after);
}

}  // namespace
}  // namespace korrbuch::util
