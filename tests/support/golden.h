// Golden files: whole outputs pinned byte for byte (tests/golden/NAME).
//
// ExpectGolden compares a text with its golden file and fails the test with
// the first line that differs. Run the tests with KORRBUCH_GOLDEN_UPDATE=1
// to write the files from what the code gives now (then read the diff in
// git before committing it: the golden files are what shows that a change
// left the outputs alone).
//
// TableText gives every row of one of the tables the booking writes, every
// column, in a fixed order and the same on every engine: dates as
// "yyyymmddHH24MISS", amounts with six decimals, NULL as "~". The columns
// the database fills with the time of writing are left out.
#ifndef KORRBUCH_TESTS_SUPPORT_GOLDEN_H_
#define KORRBUCH_TESTS_SUPPORT_GOLDEN_H_

#include <string>
#include <string_view>

#include "db/connection.h"
#include "db/explanations.h"

namespace korrbuch::testing {

void ExpectGolden(const std::string& name, const std::string& actual);

// The tables: "Rzb730Bdp", "Rzb730Bdt", "Rzb725Bsm", "Rzb746Err",
// "Rzb735Bdk", "Kbr901Erl". One line per row, "Table: v|v|...", sorted.
// Without `random_shown` the numbers drawn at random (BdpRnd, BdtRnd) show
// as "#": a run of the service binary draws them from the time it starts.
std::string TableText(db::Connection& db, std::string_view table, bool random_shown = true);

// Every table above, one after the other; in the JSON of the explanations
// the times of writing (BdpDat, ...) show as "#", and without
// `random_shown` the numbers drawn at random as well.
std::string TablesText(db::Connection& db, bool random_shown = true);

// One explanation entry as a line: every field but the time of writing.
std::string EntryText(const db::ErlSatz& e);

// A log file's text without its time stamps; a trace file's without its
// times ("label: HH:MM:SS" becomes "label").
std::string LogWithoutTimes(const std::string& log);
std::string TraceWithoutTimes(const std::string& trace);

}  // namespace korrbuch::testing

#endif  // KORRBUCH_TESTS_SUPPORT_GOLDEN_H_
