/*
 * Turns table contents, explanation entries, logs and traces into text that is the same from run
 * to run, and compares such text with a stored file. TableText reads one table by a fixed column
 * list and sorts its rows; TablesText joins the tables in list order and then masks changing
 * values inside the JSON as well. ExpectGolden either compares a text with its file or, when the
 * environment asks for it, rewrites the file.
 */
#include "support/golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <sstream>
#include <utility>
#include <vector>

#include "db/status_codes.h"
#include "support/temp_dir.h"

namespace korrbuch::testing {
namespace {

// 't' text, 'i' whole number, 'r' amount, 'd' date, 'x' written with the
// time of writing (left out).
struct Column {
  // Decides how a column is selected, which kind of output receives it and how it is printed;
  // TableText switches on it in three places, so a new letter needs a case in each. Letters
  // without a case are treated as whole numbers.
  char type;
  const char* name;
};

struct Table {
  const char* name;
  std::vector<Column> columns;
};

// The order here is the order of the output: tables as TablesText prints them, columns as
// TableText selects them. Reordering or adding a shown column changes the text and so calls for
// new golden files. BdkDat is typed 'd' and is therefore compared, unlike BdpDat, BdtDat, BsmDat,
// ErrDat and ErlDat.
const std::vector<Table>& Tables() {
  static const std::vector<Table> tables = {
      {"Rzb730Bdp",
       {{'t', "BdpPnr"}, {'d', "BdpBdt"}, {'t', "BdpEso"}, {'t', "BdpEsa"}, {'t', "BdpBsz"},
        {'i', "BdpSzv"}, {'i', "BdpSzb"}, {'i', "BdpJhr"}, {'i', "BdpMon"}, {'i', "BdpWoc"},
        {'i', "BdpJwc"}, {'i', "BdpTag"}, {'t', "BdpTtp"}, {'i', "BdpZtv"}, {'i', "BdpZtb"},
        {'t', "BdpKst"}, {'t', "BdpFc1"}, {'t', "BdpFc2"}, {'t', "BdpFc3"}, {'t', "BdpOso"},
        {'t', "BdpOsa"}, {'i', "BdpOsv"}, {'i', "BdpOsb"}, {'t', "BdpOsz"}, {'t', "BdpPlg"},
        {'i', "BdpAsw"}, {'t', "BdpSts"}, {'i', "BdpFnr"}, {'i', "BdpSta"}, {'x', "BdpDat"},
        {'t', "BdpTxt"}, {'t', "BdpErf"}, {'i', "BdpAzt"}, {'i', "BdpId1"}, {'i', "BdpId2"},
        {'i', "BdpId3"}, {'i', "BdpId4"}, {'i', "BdpId5"}, {'i', "BdpId6"}, {'i', "BdpId7"},
        {'i', "BdpId8"}, {'i', "BdpRnd"}, {'i', "BdpAkt"}, {'i', "BdpBnr"}, {'i', "BdpAwp"},
        {'i', "BdpPau"}, {'i', "BdpBzt"}, {'i', "BdpOsw"}, {'r', "BdpKos"}}},
      {"Rzb730Bdt",
       {{'t', "BdtKey"}, {'t', "BdtPnr"}, {'d', "BdtBdt"}, {'t', "BdtEso"}, {'t', "BdtEsa"},
        {'t', "BdtBsz"}, {'i', "BdtSzv"}, {'i', "BdtSzb"}, {'i', "BdtJhr"}, {'i', "BdtMon"},
        {'i', "BdtWoc"}, {'i', "BdtJwc"}, {'i', "BdtTag"}, {'t', "BdtTtp"}, {'i', "BdtZtv"},
        {'i', "BdtZtb"}, {'t', "BdtKst"}, {'t', "BdtFc1"}, {'t', "BdtFc2"}, {'t', "BdtFc3"},
        {'t', "BdtOso"}, {'t', "BdtOsa"}, {'i', "BdtOsv"}, {'i', "BdtOsb"}, {'t', "BdtOsz"},
        {'t', "BdtPlg"}, {'i', "BdtAsw"}, {'t', "BdtSts"}, {'i', "BdtFnr"}, {'i', "BdtSta"},
        {'x', "BdtDat"}, {'t', "BdtTxt"}, {'t', "BdtErf"}, {'i', "BdtAzt"}, {'i', "BdtId1"},
        {'i', "BdtId2"}, {'i', "BdtId3"}, {'i', "BdtId4"}, {'i', "BdtId5"}, {'i', "BdtId6"},
        {'i', "BdtId7"}, {'i', "BdtId8"}, {'i', "BdtRnd"}, {'i', "BdtAkt"}, {'i', "BdtBnr"},
        {'i', "BdtAwp"}, {'i', "BdtPau"}, {'i', "BdtBzt"}, {'i', "BdtOsw"}, {'r', "BdtKos"}}},
      {"Rzb725Bsm",
       {{'t', "BsmPlg"}, {'d', "BsmBdt"}, {'t', "BsmEso"}, {'t', "BsmEsa"}, {'i', "BsmSzv"},
        {'i', "BsmSzb"}, {'t', "BsmBsz"}, {'i', "BsmJhr"}, {'i', "BsmMon"}, {'i', "BsmWoc"},
        {'i', "BsmJwc"}, {'i', "BsmTag"}, {'t', "BsmTtp"}, {'i', "BsmSol"}, {'i', "BsmMin"},
        {'i', "BsmMax"}, {'i', "BsmIst"}, {'i', "BsmHtg"}, {'i', "BsmHtv"}, {'i', "BsmHtn"},
        {'i', "BsmKng"}, {'i', "BsmFkt"}, {'i', "BsmAsw"}, {'i', "BsmSta"}, {'x', "BsmDat"},
        {'t', "BsmErf"}, {'i', "BsmId1"}, {'i', "BsmId2"}, {'i', "BsmId3"}, {'i', "BsmId4"},
        {'i', "BsmId5"}, {'i', "BsmId6"}, {'i', "BsmId7"}, {'i', "BsmId8"}, {'i', "BsmKor"},
        {'r', "BsmKos"}, {'r', "BsmKo2"}, {'i', "BsmOva"}, {'i', "BsmOve"}}},
      {"Rzb746Err",
       {{'t', "ErrJbk"}, {'i', "ErrLfn"}, {'t', "ErrPlg"}, {'t', "ErrKng"}, {'x', "ErrDat"},
        {'t', "ErrPnr"}, {'t', "ErrEso"}, {'t', "ErrEsa"}, {'t', "ErrKnz"}, {'d', "ErrBdt"},
        {'i', "ErrZtv"}, {'i', "ErrZtb"}, {'i', "ErrFnr"}, {'t', "ErrErf"}, {'t', "ErrJbd"}}},
      {"Rzb735Bdk",
       {{'t', "BdkKey"}, {'i', "BdkLfd"}, {'t', "BdkPnr"}, {'d', "BdkBdt"}, {'t', "BdkEso"},
        {'t', "BdkEsa"}, {'t', "BdkBsz"}, {'i', "BdkSzv"}, {'i', "BdkSzb"}, {'i', "BdkJhr"},
        {'i', "BdkMon"}, {'i', "BdkWoc"}, {'i', "BdkJwc"}, {'i', "BdkTag"}, {'t', "BdkTtp"},
        {'i', "BdkZtv"}, {'i', "BdkZtb"}, {'t', "BdkKst"}, {'t', "BdkFc1"}, {'t', "BdkFc2"},
        {'t', "BdkFc3"}, {'t', "BdkOso"}, {'t', "BdkOsa"}, {'i', "BdkOsv"}, {'i', "BdkOsb"},
        {'t', "BdkOsz"}, {'t', "BdkPlg"}, {'i', "BdkAsw"}, {'t', "BdkSts"}, {'i', "BdkFnr"},
        {'i', "BdkSta"}, {'d', "BdkDat"}, {'t', "BdkTxt"}, {'t', "BdkErf"}, {'i', "BdkAzt"},
        {'i', "BdkId1"}, {'i', "BdkId2"}, {'i', "BdkId3"}, {'i', "BdkId4"}, {'i', "BdkId5"},
        {'i', "BdkId6"}, {'i', "BdkId7"}, {'i', "BdkId8"}, {'i', "BdkRnd"}, {'i', "BdkAkt"},
        {'i', "BdkOsw"}, {'t', "BdkZvo"}, {'t', "BdkZbi"}}},
      {"Kbr901Erl",
       {{'t', "ErlKey"}, {'t', "ErlArt"}, {'i', "ErlNr"}, {'i', "ErlLfd"}, {'x', "ErlDat"},
        {'t', "ErlPnr"}, {'d', "ErlBdt"}, {'t', "ErlEso"}, {'t', "ErlEsa"}, {'i', "ErlSzv"},
        {'i', "ErlAsw"}, {'t', "ErlPrf"}, {'i', "ErlFnr"}, {'i', "ErlInd"}, {'i', "ErlIwt"},
        {'i', "ErlErr"}, {'t', "ErlTxt"}, {'t', "ErlJsn"}}},
  };
  return tables;
}

// Room for one text column: the longest texts are the explanations' JSON.
using Field = Text<1 << 17>;

// The name may contain a subdirectory, which ExpectGolden creates when it writes.
std::string GoldenPath(const std::string& name) {
  return std::string(KORRBUCH_SOURCE_DIR) + "/tests/golden/" + name;
}

// A final line break adds no empty line, so "a" and "a\n" both give one line, and an empty text
// gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

// Compares the whole texts first and splits them into lines only to point at the first difference.
// A mismatch is recorded without ending the test, so several texts can be checked in one run.
void ExpectGolden(const std::string& name, const std::string& actual) {
  const std::string path = GoldenPath(name);
  const char* update = std::getenv("KORRBUCH_GOLDEN_UPDATE");
  // Nothing but the exact value "1" switches to writing; in that mode no comparison takes place
  // and the test cannot fail here.
  if (update != nullptr && std::string_view(update) == "1") {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFile(path, actual);
    return;
  }
  const std::string expected = ReadFile(path);
  if (expected == actual) return;
  const std::vector<std::string> want = Lines(expected);
  const std::vector<std::string> got = Lines(actual);
  std::size_t i = 0;
  while (i < want.size() && i < got.size() && want[i] == got[i]) ++i;
  ADD_FAILURE() << "output differs from " << path << " (KORRBUCH_GOLDEN_UPDATE=1 rewrites it)"
                << " at line " << i + 1 << ":\n  golden: "
                << (i < want.size() ? want[i] : std::string("(end)"))
                << "\n  now:    " << (i < got.size() ? got[i] : std::string("(end)"));
}

// Builds a select over the listed columns, binds one output per column and prints a row as the
// table name, a colon and the values separated by '|'. A table without a column list fails the
// test and gives an empty text. With random_shown false, whole-number columns whose names end in
// "Rnd" print as '#'.
std::string TableText(db::Connection& db, std::string_view table, bool random_shown) {
  const Table* t = nullptr;
  for (const Table& candidate : Tables()) {
    if (table == candidate.name) t = &candidate;
  }
  if (t == nullptr) {
    ADD_FAILURE() << "no column list for table " << table;
    return "";
  }
  std::string select;
  std::vector<Column> shown;
  for (const Column& c : t->columns) {
    if (c.type == 'x') continue;
    // Tested before the column is added, so the first one gets no comma; skipped 'x' columns leave
    // no gap either.
    if (!select.empty()) select += " ,";
    const std::string n(c.name);
    // Nulls are replaced in the query itself, so they show up in the text: '~' for texts and
    // dates, -999999 for numbers, which an amount prints as -999999.000000. Dates are fetched as
    // text with their time, so 2 January 2017 at 8:00 becomes 20170102080000.
    switch (c.type) {
      case 'd': select += "NVL(TO_CHAR(" + n + ",'yyyymmddHH24MISS'),'~')"; break;
      case 't': select += "NVL(" + n + ",'~')"; break;
      default: select += "NVL(" + n + ",-999999)"; break;
    }
    shown.push_back(c);
  }
  const std::string text = "select " + select + "  from " + std::string(table);
  // Outputs: one field per text, one number per whole number and amount.
  std::vector<std::unique_ptr<Field>> texts;
  // Sized in full before the outputs are made, because an output writes into the element it was
  // given and a growing vector would move it. Indexed by column, so elements of other types simply
  // stay unused.
  std::vector<std::int32_t> ints(shown.size());
  std::vector<double> reals(shown.size());
  std::vector<db::Out> outs;
  for (std::size_t i = 0; i < shown.size(); ++i) {
    switch (shown[i].type) {
      case 'd':
      case 't':
        // Allocated singly, so a field keeps its address while the vector grows, and its 131072
        // characters of room stay off the stack.
        texts.push_back(std::make_unique<Field>());
        outs.push_back(db::Out::Str(*texts.back()));
        break;
      case 'r': outs.push_back(db::Out::Real(reals[i])); break;
      default: outs.push_back(db::Out::Int(ints[i])); break;
    }
  }
  db::Cursor& cursor = db.cursor("GoldenTableText");
  const db::Status open = db.Open(cursor, text, {});
  // A missing table becomes a line of the text instead of a failure, so a golden file can record
  // that it is absent. The cursor is closed on this path too, since the next call asks for it by
  // the same name.
  if (open.code() == db::code::kUnknownTable) {
    cursor.Close().Ignore();
    return std::string(table) + ": no such table\n";
  }
  EXPECT_TRUE(open.ok()) << open.code() << ": " << db.last_error() << "\n  in: " << text;
  std::vector<std::string> rows;
  while (cursor.Fetch(outs).ok()) {
    std::string row = std::string(table) + ":";
    // Texts are stored without gaps, numbers by column index. In Rzb746Err the columns ErrJbk,
    // ErrLfn and ErrPlg are read from texts[0], ints[1] and texts[1], so this counter may advance
    // on text and date columns only.
    std::size_t next_text = 0;
    for (std::size_t i = 0; i < shown.size(); ++i) {
      if (i > 0) row += '|';
      switch (shown[i].type) {
        case 'd':
        case 't': row += texts[next_text++]->view(); break;
        case 'r': {
          char buf[64];
          // Six fixed decimals give an amount one spelling: 1.5 is printed as 1.500000.
          std::snprintf(buf, sizeof buf, "%.6f", reals[i]);
          row += buf;
          break;
        }
        default: {
          const std::string_view name(shown[i].name);
          // The length test keeps the subtraction from wrapping below zero on a short name.
          const bool random = name.size() > 3 && name.substr(name.size() - 3) == "Rnd";
          row += random && !random_shown ? std::string("#") : std::to_string(ints[i]);
          break;
        }
      }
    }
    rows.push_back(std::move(row));
  }
  cursor.Close().Ignore();
  // The select has no order by, so the engines may deliver rows differently. Sorting the finished
  // lines settles that, and as random numbers are already masked they cannot affect the order. The
  // comparison is by character: a value 10 comes before 9.
  std::sort(rows.begin(), rows.end());
  std::string out;
  for (const std::string& r : rows) out += r + "\n";
  return out;
}

// Column masking in TableText does not reach values embedded in text columns, so the joined text
// is searched once more for JSON members. Random numbers stay visible on request, while times of
// writing are masked in either case.
std::string TablesText(db::Connection& db, bool random_shown) {
  std::string out;
  for (const Table& t : Tables()) out += TableText(db, t.name, random_shown);
  if (!random_shown) {
    // Matches an unquoted, possibly negative number: "BdpRnd":-12 becomes "BdpRnd":#. The name is
    // captured so that it survives the replacement.
    static const std::regex drawn("\"(Bd[pt]Rnd)\":-?[0-9]+");
    out = std::regex_replace(out, drawn, "\"$1\":#");
  }
  // Here the value is a quoted run of digits, possibly empty: "BdpDat":"20170102080000" becomes
  // "BdpDat":"#".
  static const std::regex written("\"(BdpDat|BdtDat|BsmDat|ErrDat)\":\"[0-9]*\"");
  return std::regex_replace(out, written, "\"$1\":\"#\"");
}

// Prints an entry from memory, not from the table. The line differs from TableText's for the same
// entry: no table name in front, ErlLfd before ErlNr and no marks for nulls, so the two cannot be
// compared directly. Nothing is masked, random numbers in the JSON included.
std::string EntryText(const db::ErlSatz& e) {
  return std::string(e.ErlKey.view()) + "|" + std::string(e.ErlArt.view()) + "|" +
         std::to_string(e.ErlLfd) + "|" + std::to_string(e.ErlNr) + "|" +
         std::string(e.ErlPnr.view()) + "|" + std::string(e.ErlBdt.view()) + "|" +
         std::string(e.ErlEso.view()) + "|" + std::string(e.ErlEsa.view()) + "|" +
         std::to_string(e.ErlSzv) + "|" + std::to_string(e.ErlAsw) + "|" +
         std::string(e.ErlPrf.view()) + "|" + std::to_string(e.ErlFnr) + "|" +
         std::to_string(e.ErlInd) + "|" + std::to_string(e.ErlIwt) + "|" +
         std::to_string(e.ErlErr) + "|" + e.ErlTxt + "|" + e.ErlJsn + "\n";
}

std::string LogWithoutTimes(const std::string& log) {
  // The multiline flag lets ^ match at the start of every line; without it only the first stamp
  // would go. The two blanks belong to the stamp: "2017-01-02 08:00:00  done" becomes "done", and
  // a time further along a line stays.
  static const std::regex stamp("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}  ",
                                std::regex::multiline);
  return std::regex_replace(log, stamp, "");
}

std::string TraceWithoutTimes(const std::string& trace) {
  // Removes a time at the end of a line, with the ": " before it if there is one: "step: 08:00:00"
  // becomes "step". After a plain blank the blank is kept, and a time followed by more text is
  // left alone.
  static const std::regex clock("(: )?\\d{2}:\\d{2}:\\d{2}$", std::regex::multiline);
  return std::regex_replace(trace, clock, "");
}

}  // namespace korrbuch::testing
