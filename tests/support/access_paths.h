// The access paths of the service: every statement constant of the table
// modules that reads or changes rows by a condition, with values of the
// right types and the tables it must never read whole. The plan checks
// (tests/db/schema_admin_test.cc) explain each on both engines; the run's
// own test (tests/booking/correction_run_test.cc) checks that a batch runs
// no other such statement.
#ifndef KORRBUCH_TESTS_SUPPORT_ACCESS_PATHS_H_
#define KORRBUCH_TESTS_SUPPORT_ACCESS_PATHS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "db/values.h"

namespace korrbuch::testing {

// One statement with values of the right types, one letter per placeholder
// in order of occurrence (blanks only group them): t a text, c a text of one
// character (a status letter), d a day "yyyymmdd", s a time stamp
// "yyyymmddHH24MISS", i a whole number, r an amount. The tables named are
// those it must never read whole.
struct AccessPath {
  const char* name;
  std::string_view text;
  std::string_view types;
  std::vector<const char*> tables;
};

const std::vector<AccessPath>& AccessPaths();

// The values of a path's type letters.
std::vector<db::Param> ValuesOf(std::string_view types);
// The placeholders of a statement text (occurrences of ":b").
std::size_t Placeholders(std::string_view text);
// The letters without the blanks.
std::string Compact(std::string_view s);

}  // namespace korrbuch::testing

#endif  // KORRBUCH_TESTS_SUPPORT_ACCESS_PATHS_H_
