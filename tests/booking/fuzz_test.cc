// Hostile batches. Round after round the correction table is filled with
// random and hostile rows (NULLs, unknown people, plans and slots, kinds
// outside 2 to 4, times outside the day, days that are no dates, overlong
// and multi-byte texts, values of another type in text columns: bytes, a
// number, bad UTF-8; rows of a batch beside its control record; keys no
// ParmKey carries, open or asking for a preview) and the plan gets rows
// whose references are missing. The queue is then worked off as the
// service works it: oldest open batch first, a key that cannot be carried
// set aside (frame::SetKeyAside), each other batch claimed, run and closed
// in one unit of work (frame::BookBatch). After every batch the test checks
// what must hold whatever the data:
//
//   - a batch whose key cannot be carried is set aside (state 7) with one
//     log line, and nothing else changes;
//   - the batch is closed (an OPTVS batch deleted) and is not taken again;
//   - the backup table is empty;
//   - the assignment rows of every person and day that no correction of the
//     batch names are unchanged, and so are the summary rows of the days it
//     does not name (every booking is the named person's on the named day);
//   - a batch that was not booked whole has its first correction's person
//     back as saved for the period, and every correction written back with
//     state 0 or its failed write-back in the log, and the reason told: an
//     error number, an error row of the batch or a log line;
//   - rows of other batches are unchanged or gone (the clean-up of a slot
//     removes corrections and proposals of any batch).
//
// A crash fails the test program; the sanitizer build runs the same test.
// The generator is seeded: the seed is printed at the start and with every
// failure, and KORRBUCH_FUZZ_SEED=<seed> replays that run.
// KORRBUCH_FUZZ_ROUNDS=<n> makes a run longer (or shorter).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "booking/booking_fixture.h"
#include "db/control_queue.h"
#include "db/preview_queue.h"
#include "frame/batch_booking.h"
#include "frame/preview_request.h"
#include "frame/uncarried_key.h"
#include "support/service_run.h"
#include "util/log_file.h"
#include "util/parm_satz.h"
#include "util/random.h"
#include "util/utf8.h"

namespace korrbuch::testing {
namespace {

constexpr std::int32_t kIntMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kIntMax = std::numeric_limits<std::int32_t>::max();
constexpr int kDefaultRounds = 240;
// Times no day has, at the ends of what an int holds.
const std::vector<std::int32_t> kFarTimes = {kIntMin, kIntMin + 1, kIntMin + 1439, kIntMax,
                                             kIntMax - 1, kIntMax - 1439, -1, 1441};

// The week of the plan, and days the calendars do not know.
const std::vector<std::string> kDays = {"20170102", "20170103", "20170104", "20170105",
                                        "20170106"};
const std::vector<std::string> kOtherDays = {"20170220", "19991231", "20161231"};

// People of the plan: planning kinds 1, 2 and 3, one without working time,
// one whose working-time model does not exist, one with a multi-byte
// number that fills its field, and one of kind 3 whose model and breaks
// hold times far outside the day.
const std::vector<std::string> kPeople = {"P1", "P2", "P3", "P4", "P5", "P6",
                                          "\xC3\x84\xC3\x96\xC3\x9C\xC3\x84", "P7"};
// Personnel numbers nobody has, and numbers of few characters but more
// bytes than the field holds, which the table refuses: "ÄÖÜÄÖ" (10 bytes),
// "aÄÖÜÄ" (9 bytes).
const std::vector<std::string> kStrangePeople = {
    "PX",   " P1",  "P1 ", "p1", "%s%n", "'; --", "\xC3\x84\xC3\x96\xC3\x9C\xC3\x84\xC3\x96",
    "a\xC3\x84\xC3\x96\xC3\x9C\xC3\x84"};

// A staffing slot: plan, unit, start, end, variant.
struct FuzzSlot {
  std::string plg;
  std::string eso;
  std::string esa;
  std::int32_t szv;
  std::int32_t szb;
  std::int32_t asw;
};

// An assignment row the plan holds: the slot of a change or a delete.
struct HeldRow {
  std::string pnr;
  std::string day;
  FuzzSlot slot;
  std::int32_t akt;
};

// Slots with requirement and summary rows (A3 has none on the third day;
// Z1 and Z2 carry figures outside the contract: -1 and the largest int;
// plan PLY has no plan row and no calendar).
const std::vector<FuzzSlot> kSlots = {
    {"PL1", "E1", "A1", 480, 960, 0},  {"PL1", "E1", "A2", 480, 960, 0},
    {"PL1", "E1", "A3", 600, 1080, 0}, {"PL1", "E1", "N1", 1320, 360, 0},
    {"PL1", "E1", "V3", 480, 960, 3},  {"PL1", "E1", "Z1", 480, 960, 0},
    {"PL1", "E1", "Z2", 480, 960, 0},  {"PL2", "E1", "A1", 480, 960, 0},
    {"PLY", "E1", "A1", 480, 960, 0},
};
// Slots that exist only in part or not at all: summary rows without
// requirement (B1), a requirement without summary rows (C1), unknown unit,
// unknown plan, a known slot at another start.
const std::vector<FuzzSlot> kStrangeSlots = {
    {"PL1", "E1", "B1", 480, 960, 0}, {"PL1", "E1", "C1", 480, 960, 0},
    {"PL1", "E9", "A1", 480, 960, 0}, {"PLX", "E1", "A1", 480, 960, 0},
    {"PL1", "E1", "A1", 481, 960, 0}, {"PL1", "E1", "A1", 480, 960, 4},
    {"PL1", "", "A1", 480, 960, 0},   {"", "E1", "A2", 480, 960, 0},
};

class Rng {
 public:
  explicit Rng(std::uint64_t seed) : gen_(seed) {}
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen_); }
  bool Chance(int percent) { return Int(0, 99) < percent; }
  template <typename T>
  const T& Pick(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(Int(0, static_cast<int>(v.size()) - 1))];
  }

 private:
  std::mt19937_64 gen_;
};

// A column of a correction row as the generator fills it.
struct Field {
  std::string name;
  char type;  // 't' text, 'i' integer
  std::string text;
  std::int32_t value = 0;
  bool null = false;
  // A text column given a value of another kind: 'b' the bytes of `text`
  // (a BLOB), 'u' `text` that is not UTF-8, stored unrepaired, 'n' the
  // number `value`; 0 for none.
  char odd_kind = 0;
};

// A value for a date column that no date of the planning database is, in
// the form the engine lets the column hold: an SQL literal (PostgreSQL), or
// a bound text or number (SQLite).
struct OddDate {
  std::string column;
  std::string literal;
  std::string text;
  std::optional<double> number;
};

// One generated row of Rzb735Bdk: its columns in insert order, and the
// dates that are no dates, stored after the insert.
struct GeneratedCorrection {
  db::ExactValue key;  // as stored: bytes, or a text that is not UTF-8
  std::int32_t lfd = 0;
  std::string day;  // "yyyymmdd" for TO_DATE; empty: NULL
  std::string stamp;
  std::vector<Field> fields;  // every column but BdkKey, BdkLfd, BdkBdt, BdkDat
  std::vector<OddDate> odd_dates;
};

// The columns of a correction besides key, running number and the dates,
// with their field widths (texts) in the order of kInsertCorrection.
struct ColumnDef {
  const char* name;
  char type;
  int width;  // room of the column in bytes (texts)
};
const std::vector<ColumnDef> kCorrectionColumns = {
    {"BdkPnr", 't', 8},  {"BdkEso", 't', 5}, {"BdkEsa", 't', 5}, {"BdkBsz", 't', 3},
    {"BdkSzv", 'i', 0},  {"BdkSzb", 'i', 0}, {"BdkJhr", 'i', 0}, {"BdkMon", 'i', 0},
    {"BdkWoc", 'i', 0},  {"BdkJwc", 'i', 0}, {"BdkTag", 'i', 0}, {"BdkTtp", 't', 3},
    {"BdkZtv", 'i', 0},  {"BdkZtb", 'i', 0}, {"BdkKst", 't', 10}, {"BdkFc1", 't', 3},
    {"BdkFc2", 't', 3},  {"BdkFc3", 't', 3}, {"BdkOso", 't', 5}, {"BdkOsa", 't', 5},
    {"BdkOsv", 'i', 0},  {"BdkOsb", 'i', 0}, {"BdkOsz", 't', 3}, {"BdkPlg", 't', 5},
    {"BdkAsw", 'i', 0},  {"BdkSts", 't', 1}, {"BdkFnr", 'i', 0}, {"BdkSta", 'i', 0},
    {"BdkTxt", 't', 60}, {"BdkErf", 't', 50}, {"BdkAzt", 'i', 0}, {"BdkId1", 'i', 0},
    {"BdkId2", 'i', 0},  {"BdkId3", 'i', 0}, {"BdkId4", 'i', 0}, {"BdkId5", 'i', 0},
    {"BdkId6", 'i', 0},  {"BdkId7", 'i', 0}, {"BdkId8", 'i', 0}, {"BdkRnd", 'i', 0},
    {"BdkAkt", 'i', 0},  {"BdkOsw", 'i', 0}, {"BdkZvo", 't', 8}, {"BdkZbi", 't', 8},
};

constexpr std::string_view kInsertCorrection =
    "insert into Rzb735Bdk (BdkKey,BdkLfd,BdkBdt,BdkDat,BdkPnr,BdkEso,BdkEsa,BdkBsz,BdkSzv,"
    "BdkSzb,BdkJhr,BdkMon,BdkWoc,BdkJwc,BdkTag,BdkTtp,BdkZtv,BdkZtb,BdkKst,BdkFc1,BdkFc2,"
    "BdkFc3,BdkOso,BdkOsa,BdkOsv,BdkOsb,BdkOsz,BdkPlg,BdkAsw,BdkSts,BdkFnr,BdkSta,BdkTxt,"
    "BdkErf,BdkAzt,BdkId1,BdkId2,BdkId3,BdkId4,BdkId5,BdkId6,BdkId7,BdkId8,BdkRnd,BdkAkt,"
    "BdkOsw,BdkZvo,BdkZbi) values (:b0,:b1,TO_DATE(:b2,'yyyymmdd'),"
    "TO_DATE(:b3,'yyyymmddHH24MISS'),:b4,:b5,:b6,:b7,:b8,:b9,:b10,:b11,:b12,:b13,:b14,:b15,"
    ":b16,:b17,:b18,:b19,:b20,:b21,:b22,:b23,:b24,:b25,:b26,:b27,:b28,:b29,:b30,:b31,:b32,"
    ":b33,:b34,:b35,:b36,:b37,:b38,:b39,:b40,:b41,:b42,:b43,:b44,:b45,:b46,:b47)";

// Every column of a table as one text (NULL shown as ~ or -1; dates and
// amounts as the engine stores them, so that a date that is no date shows
// too).
std::string RowText(const std::vector<std::pair<char, const char*>>& columns) {
  std::string s;
  for (const auto& [type, name] : columns) {
    if (!s.empty()) s += "||'|'||";
    const std::string n(name);
    if (type == 't') {
      s += "NVL(" + n + ",'~')";
    } else if (type == 'i') {
      s += "NVL(" + n + ",-1)";
    } else {
      s += "NVL(" + n + "||'','~')";
    }
  }
  return s;
}

const std::vector<std::pair<char, const char*>> kBdpColumns = {
    {'t', "BdpPnr"}, {'d', "BdpBdt"}, {'t', "BdpEso"}, {'t', "BdpEsa"}, {'i', "BdpSzv"},
    {'i', "BdpSzb"}, {'t', "BdpBsz"}, {'i', "BdpJhr"}, {'i', "BdpMon"}, {'i', "BdpWoc"},
    {'i', "BdpJwc"}, {'i', "BdpTag"}, {'t', "BdpTtp"}, {'i', "BdpZtv"}, {'i', "BdpZtb"},
    {'t', "BdpKst"}, {'t', "BdpFc1"}, {'t', "BdpFc2"}, {'t', "BdpFc3"}, {'t', "BdpOso"},
    {'t', "BdpOsa"}, {'i', "BdpOsv"}, {'i', "BdpOsb"}, {'t', "BdpOsz"}, {'t', "BdpPlg"},
    {'i', "BdpAsw"}, {'t', "BdpSts"}, {'i', "BdpFnr"}, {'i', "BdpSta"}, {'d', "BdpDat"},
    {'t', "BdpTxt"}, {'t', "BdpErf"}, {'i', "BdpAzt"}, {'i', "BdpId1"}, {'i', "BdpId2"},
    {'i', "BdpId3"}, {'i', "BdpId4"}, {'i', "BdpId5"}, {'i', "BdpId6"}, {'i', "BdpId7"},
    {'i', "BdpId8"}, {'i', "BdpRnd"}, {'i', "BdpAkt"}, {'i', "BdpBnr"}, {'i', "BdpAwp"},
    {'i', "BdpPau"}, {'i', "BdpBzt"}, {'i', "BdpOsw"}, {'d', "BdpKos"}};
const std::vector<std::pair<char, const char*>> kBsmColumns = {
    {'t', "BsmPlg"}, {'d', "BsmBdt"}, {'t', "BsmEso"}, {'t', "BsmEsa"}, {'i', "BsmSzv"},
    {'i', "BsmSzb"}, {'t', "BsmBsz"}, {'i', "BsmJhr"}, {'i', "BsmMon"}, {'i', "BsmWoc"},
    {'i', "BsmJwc"}, {'i', "BsmTag"}, {'t', "BsmTtp"}, {'i', "BsmSol"}, {'i', "BsmMin"},
    {'i', "BsmMax"}, {'i', "BsmIst"}, {'i', "BsmHtg"}, {'i', "BsmHtv"}, {'i', "BsmHtn"},
    {'i', "BsmKng"}, {'i', "BsmFkt"}, {'i', "BsmAsw"}, {'i', "BsmSta"}, {'d', "BsmDat"},
    {'t', "BsmErf"}, {'i', "BsmId1"}, {'i', "BsmId2"}, {'i', "BsmId3"}, {'i', "BsmId4"},
    {'i', "BsmId5"}, {'i', "BsmId6"}, {'i', "BsmId7"}, {'i', "BsmId8"}, {'i', "BsmKor"},
    {'d', "BsmKos"}, {'d', "BsmKo2"}, {'i', "BsmOva"}, {'i', "BsmOve"}};
const std::vector<std::pair<char, const char*>> kBdkColumns = {
    {'t', "BdkKey"}, {'i', "BdkLfd"}, {'t', "BdkPnr"}, {'d', "BdkBdt"}, {'t', "BdkEso"},
    {'t', "BdkEsa"}, {'t', "BdkBsz"}, {'i', "BdkSzv"}, {'i', "BdkSzb"}, {'i', "BdkJhr"},
    {'i', "BdkMon"}, {'i', "BdkWoc"}, {'i', "BdkJwc"}, {'i', "BdkTag"}, {'t', "BdkTtp"},
    {'i', "BdkZtv"}, {'i', "BdkZtb"}, {'t', "BdkKst"}, {'t', "BdkFc1"}, {'t', "BdkFc2"},
    {'t', "BdkFc3"}, {'t', "BdkOso"}, {'t', "BdkOsa"}, {'i', "BdkOsv"}, {'i', "BdkOsb"},
    {'t', "BdkOsz"}, {'t', "BdkPlg"}, {'i', "BdkAsw"}, {'t', "BdkSts"}, {'i', "BdkFnr"},
    {'i', "BdkSta"}, {'d', "BdkDat"}, {'t', "BdkTxt"}, {'t', "BdkErf"}, {'i', "BdkAzt"},
    {'i', "BdkId1"}, {'i', "BdkId2"}, {'i', "BdkId3"}, {'i', "BdkId4"}, {'i', "BdkId5"},
    {'i', "BdkId6"}, {'i', "BdkId7"}, {'i', "BdkId8"}, {'i', "BdkRnd"}, {'i', "BdkAkt"},
    {'i', "BdkOsw"}, {'t', "BdkZvo"}, {'t', "BdkZbi"}};

// One assignment row as it stands, with its person and day.
struct PlanRowText {
  std::string pnr;
  std::string day;
  std::string text;
  bool operator<(const PlanRowText& o) const { return text < o.text; }
  bool operator==(const PlanRowText& o) const { return text == o.text; }
};

struct Snapshot {
  std::vector<PlanRowText> plan;       // Rzb730Bdp
  std::vector<PlanRowText> summaries;  // Rzb725Bsm (pnr empty)
  std::vector<std::string> others;     // rows of the other batches
};

// What a batch names: the persons and days of its corrections as the
// booking reads them.
struct Named {
  std::set<std::pair<std::string, std::string>> person_days;
  std::set<std::string> days;
  bool Has(const std::string& pnr, const std::string& day) const {
    return person_days.count({pnr, day}) > 0;
  }
};

class FuzzTest : public BookingTest {
 protected:
  void SetUp() override {
    BookingTest::SetUp();
    if (HasFatalFailure()) return;
    const char* seed_text = std::getenv("KORRBUCH_FUZZ_SEED");
    seed_ = seed_text != nullptr ? std::strtoull(seed_text, nullptr, 10) : std::random_device{}();
    const char* rounds_text = std::getenv("KORRBUCH_FUZZ_ROUNDS");
    rounds_ = rounds_text != nullptr ? std::atoi(rounds_text) : kDefaultRounds;
    std::cout << "fuzz seed " << seed_ << " (" << (is_postgres() ? "PostgreSQL" : "SQLite")
              << "; replay with KORRBUCH_FUZZ_SEED=" << seed_ << ")" << std::endl;
    rng_ = std::make_unique<Rng>(seed_);
    util::Random_Seed(static_cast<std::uint32_t>(seed_));
    // PostgreSQL: the correction table as an earlier init made it, without
    // the check of the key's bytes, so that its varchar(32) takes a key of
    // more than 32 bytes in 32 characters or fewer.
    if (is_postgres()) Exec("alter table Rzb735Bdk drop constraint len_BdkKey");
  }

  void BuildWeek();
  void AddPlanRows(int ordinary, int strange);
  void FillQueue(int round);
  void InsertCorrection(const GeneratedCorrection& c);
  GeneratedCorrection MakeCorrection(const db::ExactValue& key, std::int32_t lfd,
                                     const std::string& pnr, const std::string& day,
                                     bool hostile);
  std::vector<HeldRow> HeldRows();
  OddDate MakeOddDate(const std::string& column);
  std::int32_t Minutes();
  std::string RandomText(int width, bool overlong = false);
  db::ExactValue UncarriedKey(int round, int batch);
  void WorkOffQueue(int round);
  void SetAsideAndCheck(int round, const db::ExactValue& key, std::int32_t state);
  void RunAndCheck(int round, const std::string& key);

  Named NamedBy(const std::string& key);
  Snapshot Take(const std::string& key);
  std::vector<std::string> Lines(std::string_view text, std::initializer_list<db::Param> params);
  // The lines the log and the trace file got since the last call.
  std::string NewLogLines();
  std::string NewTraceLines() { return NewLines(util::Trace_FileName(), &trace_read_); }
  static std::string NewLines(const std::string& file, std::streamoff* read);

  Rng& rng() { return *rng_; }

  std::uint64_t seed_ = 0;
  int rounds_ = kDefaultRounds;
  std::unique_ptr<Rng> rng_;
  std::vector<HeldRow> held_;  // the plan's rows as a round begins
  std::streamoff log_read_ = 0;
  std::streamoff trace_read_ = 0;
  // Counts for the closing line.
  int inserted_ = 0;
  int refused_ = 0;
  int batches_ = 0;
  int set_aside_ = 0;    // control records whose key cannot be carried, set aside
  int uncarried_ = 0;    // such control records put into the queue (state 0 or 5)
  int odd_kinds_ = 0;    // text columns given a value of another kind
  int kept_ = 0;     // batches whose corrections were all booked
  int changed_ = 0;  // batches that changed assignment rows
};

// The plan: a week of plan PL1 (every check switched on) and plan PL2, the
// people, slots and summary rows described above, models of day and night
// work, a qualification required in A2 that only P1 holds.
void FuzzTest::BuildWeek() {
  PlanRow pl1{"PL1", "001"};
  pl1.set3 = {1, 1, 1, 1, 1, 1};
  plan()
      .BaseCalendar("20161226", "20170115")
      .PlanCalendar("001", "20161226", "20170115")
      .Plan(pl1)
      .Plan("PL2", "001")
      .UnitCaps("PL1", "E1", "A1", 10, 11)
      .UnitCaps("PL2", "E1", "A1", 8, 11)
      .Model("M1", "20160101", 480, 960, 600, 1080, "PS1")
      .Model("M2", "20160101", 1320, 360, 1320, 360, "PS2")
      .Break("PS1", 720, 750)
      .Break("PS2", 120, 150)
      .CostRate("S1", "20160101", 30.0)
      .Qualification("P1", "Q1", "20160101")
      .RequiredQualification("A2", "Q1");
  plan().Person("P1", "E1", "A1", "20160101", 1, 1, "S1");
  plan().Person("P2", "E1", "A1", "20160101", 1, 1, "S1");
  plan().Person("P3", "E1", "A1", "20160101", 2, 1, "S1");
  plan().Person("P4", "E1", "A1", "20160101", 3, 1, "S1");
  plan().Person("P5", "E1", "A1", "20160101", 1, 1, "S1");
  plan().Person("P6", "E1", "A1", "20160101", 1, 1, "S9");
  plan().Person(kPeople[6], "E1", "A1", "20160101", 1, 1, "S1");
  plan().WorkingTimes("P1", "20161226", "20170115", "M1", "KST1");
  plan().WorkingTimes("P2", "20161226", "20170115", "M2", "KST1");
  plan().WorkingTimes("P3", "20161226", "20170115", "M1", "KST2");
  plan().WorkingTimes("P4", "20161226", "20170115", "M1", "KST2");
  plan().WorkingTimes("P6", "20161226", "20170115", "M9", "KST1");
  plan().WorkingTimes(kPeople[6], "20161226", "20170115", "M1", "KST1");
  plan()
      .Person("P7", "E1", "A1", "20160101", 3, 1, "S1")
      .Model("M3", "20160101", kIntMax - 10, kIntMin + 10, -99999, kIntMax, "PS3")
      .Break("PS3", kIntMax - 100, kIntMin + 5)
      .Break("PS3", -5000, 99999)
      .WorkingTimes("P7", "20161226", "20170115", "M3", "KST1");
  for (const FuzzSlot& s : kSlots) {
    plan().Requirement(s.plg, s.eso, s.esa, "AT", s.szv, s.szb, "FR", 2, 1, 3, s.asw);
  }
  plan().Requirement("PL1", "E1", "C1", "AT", 480, 960, "FR", 2, 1, 3);
  for (const std::string& day : kDays) {
    for (const FuzzSlot& s : kSlots) {
      if (s.esa == "A3" && day == kDays[2]) continue;
      SummaryRow r{s.plg, s.eso, s.esa, day, s.szv, s.szb};
      r.asw = s.asw;
      r.sol = 2;
      r.min = 1;
      r.max = 3;
      if (s.esa == "Z1") r.sol = r.min = r.max = -1;
      if (s.esa == "Z2") r.sol = r.min = r.max = kIntMax;
      plan().Summary(r);
    }
    plan().Summary("PL1", "E1", "B1", day, 480, 960, 2, 1, 3);
  }
  // A day the calendars do not know has a summary row all the same, and one
  // summary row has its figures and day type NULL.
  plan().Summary("PL1", "E1", "A1", kOtherDays[0], 480, 960, 2, 1, 3);
  Exec("update Rzb725Bsm  set BsmSol=NULL,BsmMin=NULL,BsmMax=NULL,BsmIst=NULL,BsmTtp=NULL,"
       "BsmFkt=NULL where ((BsmEsa='B1' and BsmPlg='PL1') and BsmBdt=TO_DATE(:b0,'yyyymmdd'))",
       {kDays[2]});
  ASSERT_EQ(plan().status().code(), 0);
}

// Adds `ordinary` assignments of people of the plan in slots of the plan,
// and `strange` rows whose references are missing or odd: unknown slots,
// plans and people, linked slots that do not exist, statuses outside the
// known letters.
void FuzzTest::AddPlanRows(int ordinary, int strange) {
  for (int n = 0; n < ordinary + strange; ++n) {
    const bool odd = n >= ordinary;
    const FuzzSlot& s = odd && rng().Chance(50) ? rng().Pick(kStrangeSlots) : rng().Pick(kSlots);
    if (s.plg.empty() || s.eso.empty()) continue;
    std::string pnr = odd && rng().Chance(30) ? std::string("PX") : rng().Pick(kPeople);
    const std::string day = odd && rng().Chance(20) ? rng().Pick(kOtherDays) : rng().Pick(kDays);
    AssignmentRow r{s.plg, s.eso, s.esa, pnr, day, s.szv, s.szb};
    r.asw = s.asw;
    if (odd) {
      static const std::vector<std::string> kStatus = {" ", "M", "U", "O", "D", "", "X"};
      r.sts = rng().Pick(kStatus);
      if (rng().Chance(60)) {
        const FuzzSlot& o = rng().Chance(50) ? rng().Pick(kSlots) : rng().Pick(kStrangeSlots);
        r.oso = o.eso;
        r.osa = o.esa;
        r.osv = rng().Chance(70) ? o.szv : Minutes();
        r.osb = rng().Chance(70) ? o.szb : Minutes();
        r.osw = rng().Chance(80) ? o.asw : rng().Int(-5, 9);
      }
      r.akt = rng().Chance(40) ? 9999 : rng().Chance(70) ? s.szv : Minutes();
      r.awp = rng().Pick(std::vector<std::int32_t>{0, 1, 2, 3, 99});
      r.ztv = Minutes();
      r.ztb = Minutes();
      if (rng().Chance(30)) r.bsz.clear();
      if (rng().Chance(20)) r.txt = RandomText(60);
      if (rng().Chance(30)) r.azt = Minutes();
      if (rng().Chance(20)) r.bzt = Minutes();
      if (rng().Chance(20)) r.ids = {Minutes(), 1, kIntMax, 1, 0, 0, 0, kIntMin};
      if (rng().Chance(20)) r.fc1 = RandomText(3);
    }
    const int present = QueryInt(
        "select count(*) from Rzb730Bdp where (((((((BdpPlg=:b0 and BdpEso=:b1) and BdpEsa=:b2) "
        "and BdpBdt=TO_DATE(:b3,'yyyymmdd')) and BdpSzv=:b4) and BdpAsw=:b5) and BdpPnr=:b6) and "
        "BdpAkt=:b7)",
        {r.plg, r.eso, r.esa, r.bdt, r.szv, r.asw, r.pnr, r.akt.value_or(r.szv)});
    if (present == 0) plan().Assignment(r);
  }
}

// A time of day, mostly one of the slot times, else anything an int holds.
std::int32_t FuzzTest::Minutes() {
  static const std::vector<std::int32_t> kUsual = {480, 600, 960, 1080, 1320, 360, 0, 1440};
  static const std::vector<std::int32_t> kOdd = {-1, -1440, 1441, 2880, 99999, -99999,
                                                 kIntMin, kIntMax, kIntMin + 1, kIntMax - 1};
  if (rng().Chance(70)) return rng().Pick(kUsual);
  if (rng().Chance(50)) return rng().Pick(kOdd);
  return rng().Int(-100000, 100000);
}

// A text of up to `width` bytes (`overlong`: 1 to 3 bytes more, which the
// table refuses), of letters, blanks, quotes, format directives and
// multi-byte characters.
std::string FuzzTest::RandomText(int width, bool overlong) {
  static const std::vector<std::string> kPieces = {
      "A", "b", "1", " ", "'", "%s", "%n", "\\", ";", "\xC3\xA4", "\xE2\x82\xAC",
      "\xF0\x9F\x98\x80", "|", "~"};
  const int bytes = overlong ? width + rng().Int(1, 3) : rng().Int(0, width);
  std::string s;
  for (int tries = 0; tries < 4 * bytes; ++tries) {
    const std::string& p = rng().Pick(kPieces);
    if (s.size() + p.size() <= static_cast<std::size_t>(bytes)) s += p;
  }
  while (s.size() < static_cast<std::size_t>(bytes) && overlong) s += "x";
  return s;
}

OddDate FuzzTest::MakeOddDate(const std::string& column) {
  OddDate d;
  d.column = column;
  if (is_postgres()) {
    static const std::vector<std::string> kOdd = {
        "'infinity'",   "'-infinity'",          "'2017-01-03 13:45:00'", "'0001-01-01'",
        "'9999-12-31 23:59:59'", "'20000-01-01 12:00:00'", "'4713-01-01 BC'"};
    d.literal = rng().Pick(kOdd);
    return d;
  }
  d.literal = ":b0";
  switch (rng().Int(0, 7)) {
    case 0: d.text = "abc"; break;
    case 1: d.text = "2017-01-03"; break;
    case 2: d.text = "20170103"; break;  // a number, of the year 50000
    case 3: d.number = -1.0e7; break;
    case 4: d.number = 0.0; break;
    case 5: d.number = 1.0e12; break;
    case 6: d.number = 2457757.0 + 0.3; break;  // a time of 3 January
    default: d.number = 5373484.5; break;       // 1 January 10000
  }
  return d;
}

std::vector<HeldRow> FuzzTest::HeldRows() {
  std::vector<HeldRow> rows;
  db::Cursor& c = db().cursor("FuzzTest_Held");
  EXPECT_EQ(db().Open(c,
                      "select BdpPnr ,TO_CHAR(BdpBdt,'yyyymmdd') ,BdpPlg ,BdpEso ,BdpEsa ,BdpSzv "
                      ",BdpSzb ,BdpAsw ,BdpAkt  from Rzb730Bdp order by BdpPnr,BdpBdt,BdpEsa,"
                      "BdpAkt",
                      {})
                .code(),
            0)
      << db().last_error();
  korrbuch::Text<9> pnr;
  korrbuch::Text<9> day;
  korrbuch::Text<6> plg;
  korrbuch::Text<6> eso;
  korrbuch::Text<6> esa;
  std::int32_t szv = 0;
  std::int32_t szb = 0;
  std::int32_t asw = 0;
  std::int32_t akt = 0;
  while (c.Fetch({db::Out::Str(pnr), db::Out::Str(day), db::Out::Str(plg), db::Out::Str(eso),
                  db::Out::Str(esa), db::Out::Int(szv), db::Out::Int(szb), db::Out::Int(asw),
                  db::Out::Int(akt)})
             .ok()) {
    rows.push_back({pnr.str(), day.str(), FuzzSlot{plg.str(), eso.str(), esa.str(), szv, szb, asw},
                    akt});
  }
  c.Close().Ignore();
  return rows;
}

// One correction of `pnr` on `day`. A hostile correction may have any of
// its fields odd; the others are sound ones, of kinds 2 to 4 on the slots
// of the plan, half of the changes and deletes on a row the plan holds.
GeneratedCorrection FuzzTest::MakeCorrection(const db::ExactValue& key, std::int32_t lfd,
                                             const std::string& pnr, const std::string& day,
                                             bool hostile) {
  auto odd = [&](int percent) { return hostile && rng().Chance(percent); };
  GeneratedCorrection c;
  c.key = key;
  c.lfd = lfd;
  c.day = day;
  c.stamp = rng().Chance(80) ? day + "1200" + std::to_string(10 + rng().Int(0, 49)) : "";
  if (c.stamp.size() != 14) c.stamp.clear();

  // The kind: mostly create, change or delete.
  static const std::vector<std::int32_t> kOddKinds = {0, 1, 5, 6, 7, 8, 9, -1, 10, 999,
                                                      kIntMax, kIntMin};
  const std::int32_t sta = odd(15) ? rng().Pick(kOddKinds) : rng().Int(2, 4);
  FuzzSlot first = odd(15) ? rng().Pick(kStrangeSlots) : rng().Pick(kSlots);
  std::int32_t akt = odd(25) ? (rng().Chance(60) ? 9999 : Minutes()) : first.szv;
  if ((sta == 3 || sta == 4) && rng().Chance(50)) {
    std::vector<HeldRow> held;
    for (HeldRow& r : held_) {
      if (r.pnr == pnr) held.push_back(r);
    }
    if (!held.empty()) {
      const HeldRow& r = rng().Pick(held);
      c.day = r.day;
      first = r.slot;
      akt = r.akt;
    }
  }
  FuzzSlot second = odd(15) ? rng().Pick(kStrangeSlots) : rng().Pick(kSlots);
  bool with_second = sta == 3 ? !odd(5) : odd(15);
  // A slot of variant 3 takes a person's own times from the correction:
  // now and then times far outside the day.
  const bool own_times = odd(20);
  if (own_times) {
    first = kSlots[4];
    with_second = false;
  }

  std::string zvo = c.day;
  std::string zbi = c.day;
  if (rng().Chance(15)) {
    zvo = kDays.front();
    zbi = kDays.back();
  } else if (odd(15)) {
    static const std::vector<std::string> kOddPeriods = {
        "", "2017", "abcdefgh", "20171399", "20170230", "99999999", "00000000", "2017010",
        "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4"};
    zvo = rng().Chance(50) ? rng().Pick(kOddPeriods) : kDays.back();
    zbi = rng().Chance(50) ? rng().Pick(kOddPeriods) : kDays.front();
  }

  // Now and then one text is longer than its column.
  const int overlong = odd(5) ? rng().Int(0, 20) : -1;
  int text_index = 0;
  for (const ColumnDef& def : kCorrectionColumns) {
    Field f;
    f.name = def.name;
    f.type = def.type;
    const std::string name = def.name;
    if (def.type == 't') {
      if (name == "BdkPnr") {
        f.text = pnr;
      } else if (name == "BdkEso") {
        f.text = first.eso;
      } else if (name == "BdkEsa") {
        f.text = first.esa;
      } else if (name == "BdkPlg") {
        f.text = first.plg;
      } else if (name == "BdkOso") {
        f.text = with_second ? second.eso : "";
      } else if (name == "BdkOsa") {
        f.text = with_second ? second.esa : "";
      } else if (name == "BdkZvo") {
        f.text = zvo;
      } else if (name == "BdkZbi") {
        f.text = zbi;
      } else if (name == "BdkBsz" || name == "BdkOsz") {
        f.text = odd(20) ? RandomText(def.width) : "FR";
      } else if (name == "BdkSts") {
        f.text = odd(20) ? RandomText(def.width) : " ";
      } else if (name == "BdkErf") {
        f.text = rng().Chance(70) ? "PLANER" : RandomText(def.width);
      } else {
        f.text = RandomText(def.width);
      }
      // Now and then a field is odd of its own.
      if (odd(4)) f.text = RandomText(def.width);
      if (odd(4)) f.null = true;
      if (text_index++ == overlong) {
        f.text = RandomText(def.width, true);
        f.null = false;
      }
      // A value of another kind, as a writer that does not know the column
      // stores it: a number anywhere; bytes and bad UTF-8 where the engine
      // holds them (SQLite).
      if (odd(3)) {
        const int kind = rng().Int(is_postgres() ? 2 : 0, 2);
        f.null = false;
        if (kind == 0) {
          f.odd_kind = 'b';
          f.text = f.text.empty() ? std::string("\xFF\0", 2) : f.text;
        } else if (kind == 1) {
          f.odd_kind = 'u';
          f.text = f.text.substr(0, static_cast<std::size_t>(def.width) - 1) + "\xFC";
        } else {
          f.odd_kind = 'n';
          f.value = rng().Chance(50) ? rng().Int(0, 99) : rng().Int(-9, 9999);
        }
      }
    } else {
      if (name == "BdkSta") {
        f.value = sta;
      } else if (name == "BdkSzv") {
        f.value = first.szv;
      } else if (name == "BdkSzb") {
        f.value = first.szb;
      } else if (name == "BdkAsw") {
        f.value = first.asw;
      } else if (name == "BdkAkt") {
        f.value = akt;
      } else if (name == "BdkOsv") {
        f.value = with_second ? second.szv : hostile ? Minutes() : first.szv;
        if (own_times && rng().Chance(70)) f.value = rng().Pick(kFarTimes);
      } else if (name == "BdkOsb") {
        f.value = with_second ? second.szb : hostile ? Minutes() : first.szb;
        if (own_times && rng().Chance(70)) f.value = rng().Pick(kFarTimes);
      } else if (name == "BdkOsw") {
        f.value = with_second ? second.asw : 0;
      } else if (name == "BdkZtv" || name == "BdkZtb") {
        f.value = Minutes();
      } else {
        f.value = rng().Chance(70) ? 0 : rng().Chance(50) ? rng().Int(-10, 2000) : Minutes();
      }
      if (odd(5)) f.value = Minutes();
      if (odd(4)) f.null = true;
    }
    c.fields.push_back(std::move(f));
  }

  // A day or a change time that is no date.
  if (odd(6)) {
    c.day.clear();
    c.odd_dates.push_back(MakeOddDate("BdkBdt"));
  } else if (odd(3)) {
    c.day.clear();  // NULL
  }
  if (odd(4)) {
    c.stamp.clear();
    c.odd_dates.push_back(MakeOddDate("BdkDat"));
  }
  return c;
}

void FuzzTest::InsertCorrection(const GeneratedCorrection& c) {
  std::vector<db::Param> params;
  params.reserve(4 + c.fields.size());
  params.push_back(db::Param::Exact(c.key));
  params.emplace_back(c.lfd);
  params.emplace_back(c.day);
  params.emplace_back(c.stamp);
  std::vector<db::ExactValue> odd_values;
  odd_values.reserve(c.fields.size());  // the values bound below must stay where they are
  for (const Field& f : c.fields) {
    if (f.type == 't' && f.odd_kind == 'n') {
      params.emplace_back(f.value);
    } else if (f.type == 't' && f.odd_kind != 0) {
      odd_values.push_back(db::ExactValue{f.text, f.odd_kind == 'b'});
      params.push_back(db::Param::Exact(odd_values.back()));
    } else if (f.type == 't') {
      params.emplace_back(f.null ? std::string_view() : std::string_view(f.text));
    } else {
      params.emplace_back(f.value);
    }
  }
  db::Status s = db().Execute(kInsertCorrection, params);
  if (!s.ok()) {
    // The table refuses what it cannot hold (an overlong text, a repeated
    // running number): that row simply is not there.
    ++refused_;
    return;
  }
  ++inserted_;
  for (const Field& f : c.fields) odd_kinds_ += f.odd_kind != 0 ? 1 : 0;
  for (const Field& f : c.fields) {
    if (f.type == 'i' && f.null) {
      db().Execute("update Rzb735Bdk  set " + f.name + "=NULL where (BdkKey=:b0 and BdkLfd=:b1)",
                   {db::Param::Exact(c.key), c.lfd})
          .Ignore();
    }
  }
  for (const OddDate& d : c.odd_dates) {
    const std::string where = is_postgres() ? " where (BdkKey=:b0 and BdkLfd=:b1)"
                                            : " where (BdkKey=:b1 and BdkLfd=:b2)";
    const std::string text = "update Rzb735Bdk  set " + d.column + "=" + d.literal + where;
    if (is_postgres()) {
      db().Execute(text, {db::Param::Exact(c.key), c.lfd}).Ignore();
    } else if (d.number) {
      db().Execute(text, {*d.number, db::Param::Exact(c.key), c.lfd}).Ignore();
    } else {
      db().Execute(text, {std::string_view(d.text), db::Param::Exact(c.key), c.lfd}).Ignore();
    }
  }
}

// A key that no ParmKey carries, of the kinds the engine holds: bytes, a
// text with a zero byte or not in UTF-8 (SQLite), more than 32 bytes (the
// checks off on SQLite; PostgreSQL of an earlier init, see SetUp).
db::ExactValue FuzzTest::UncarriedKey(int round, int batch) {
  const std::string base = "K" + std::to_string(round) + "_" + std::to_string(batch);
  switch (rng().Int(is_postgres() ? 3 : 0, 3)) {
    case 0: return {base, true};
    case 1: return {base + std::string("\0", 1), false};
    case 2: return {base + "\xFF", false};
    default: {
      std::string long_key;  // 17 umlauts (34 bytes) and the base: at most 32 characters
      while (long_key.size() < 34) long_key += "\xC3\x9C";
      return {long_key + base, false};
    }
  }
}

// Puts the batches of one round into the correction table: each with a
// person and a day most of its corrections name, a control record (now and
// then carrying a correction's slot, or missing, or already closed), keys
// of optimisation proposals, keys that fill their field with multi-byte
// characters, keys that cannot be carried (open or asking for a preview).
void FuzzTest::FillQueue(int round) {
  held_ = HeldRows();
  const int batches = rng().Int(2, 8);
  for (int b = 0; b < batches; ++b) {
    const bool hostile = rng().Chance(60);
    auto odd = [&](int percent) { return hostile && rng().Chance(percent); };
    std::string text_key = "K" + std::to_string(round) + "_" + std::to_string(b);
    if (rng().Chance(10)) text_key = "OPTVS" + text_key;
    if (odd(6)) text_key = "\xC3\x84" + text_key + "\xC3\x84";
    if (odd(4)) {
      text_key = "\xC3\x9C" + std::to_string(round % 10) + std::to_string(b % 10);
      // 32 bytes and 17 characters, or 34 bytes (refused by the checks of
      // SQLite; a key that cannot be carried on PostgreSQL, see SetUp).
      const std::size_t bytes = rng().Chance(50) ? 32 : 34;
      while (text_key.size() < bytes) text_key += "\xC3\x9C";
    }
    db::ExactValue key{text_key, false};
    if (odd(8)) key = UncarriedKey(round, b);
    // A long key stored past SQLite's checks, which are off for its rows.
    const bool checks_off = !is_postgres() && key.bytes.size() > 32;
    if (checks_off) Exec("PRAGMA ignore_check_constraints=1");
    // Hostile batches favour the people whose working time follows the slot.
    const std::string pnr = odd(15)   ? rng().Pick(kStrangePeople)
                            : odd(30) ? std::string(rng().Chance(50) ? "P4" : "P7")
                                      : rng().Pick(kPeople);
    const std::string day = odd(15) ? rng().Pick(kOtherDays) : rng().Pick(kDays);
    const int count = rng().Int(1, hostile ? 8 : 5);
    std::vector<GeneratedCorrection> rows;
    for (int n = 0; n < count; ++n) {
      std::int32_t lfd = n + 1;
      if (odd(8)) {
        lfd = rng().Pick(std::vector<std::int32_t>{0, -1, 998, 999, 1000, kIntMax, kIntMin, 1});
      }
      const std::string p = rng().Chance(80) ? pnr
                            : odd(30)          ? rng().Pick(kStrangePeople)
                                               : rng().Pick(kPeople);
      const std::string d = rng().Chance(75) ? day : rng().Pick(kDays);
      rows.push_back(MakeCorrection(key, lfd, p, d, hostile));
      InsertCorrection(rows.back());
    }
    // The control record.
    auto checks_on = [&] {
      if (checks_off) Exec("PRAGMA ignore_check_constraints=0");
    };
    if (odd(6)) {  // none: the batch is never open
      checks_on();
      continue;
    }
    const std::string stamp = rng().Chance(90) ? "2017010" + std::to_string(rng().Int(1, 9)) +
                                                     "0" + std::to_string(rng().Int(0, 9)) +
                                                     "0000"
                                               : "";
    // Open, or already done, or a control record with a correction's kind;
    // a key that cannot be carried also asking for a preview.
    const bool carried = db::CheckParmKey(key) == db::KeyFault::kNone;
    std::int32_t sta = odd(8) ? rng().Pick(std::vector<std::int32_t>{1, 2, 3, 4, 9}) : 0;
    if (!carried && sta == 0 && rng().Chance(50)) sta = db::kSteuersatzVorschau;
    const bool inserted = db().Execute("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values "
                                       "(:b0,999,:b1,TO_DATE(:b2,'yyyymmddHH24MISS'))",
                                       {db::Param::Exact(key), sta, std::string_view(stamp)})
                              .ok();
    checks_on();
    if (!inserted) continue;
    if (!carried && (sta == 0 || sta == db::kSteuersatzVorschau)) ++uncarried_;
    if (odd(20) && !rows.empty()) {
      // A control record that carries a correction's person, day and slot.
      const GeneratedCorrection& c = rows.front();
      auto text_of = [&](const char* name) -> std::string_view {
        for (const Field& f : c.fields) {
          if (f.name == name) return f.null ? std::string_view() : std::string_view(f.text);
        }
        return {};
      };
      auto value_of = [&](const char* name) -> std::int32_t {
        for (const Field& f : c.fields) {
          if (f.name == name) return f.value;
        }
        return 0;
      };
      db().Execute("update Rzb735Bdk  set BdkPnr=:b0,BdkBdt=TO_DATE(:b1,'yyyymmdd'),BdkPlg=:b2,"
                   "BdkEso=:b3,BdkEsa=:b4,BdkSzv=:b5,BdkAsw=:b6,BdkAkt=:b7 where (BdkKey=:b8 "
                   "and BdkLfd=999)",
                   {text_of("BdkPnr"), std::string_view(c.day), text_of("BdkPlg"),
                    text_of("BdkEso"), text_of("BdkEsa"), value_of("BdkSzv"),
                    value_of("BdkAsw"), value_of("BdkAkt"), db::Param::Exact(key)})
          .Ignore();
    }
  }
  db().Control("commit").Ignore();
}

std::vector<std::string> FuzzTest::Lines(std::string_view text,
                                         std::initializer_list<db::Param> params) {
  std::vector<std::string> rows;
  db::Cursor& c = db().cursor("FuzzTest_Lines");
  EXPECT_EQ(db().Open(c, text, params).code(), 0) << db().last_error() << "\n  in: " << text;
  korrbuch::Text<4000> row;
  while (c.Fetch({db::Out::Str(row)}).ok()) rows.push_back(row.str());
  c.Close().Ignore();
  return rows;
}

// A log file grown past its size is moved to its ".bak" file and begun
// afresh: the lines since the last call then end the ".bak" file.
std::string FuzzTest::NewLogLines() {
  std::error_code ec;
  const auto size = std::filesystem::file_size(util::Log_FileName(), ec);
  if (ec || static_cast<std::streamoff>(size) >= log_read_) {
    return NewLines(util::Log_FileName(), &log_read_);
  }
  std::string lines = NewLines(util::Log_BakName(), &log_read_);
  log_read_ = 0;
  return lines + NewLines(util::Log_FileName(), &log_read_);
}

std::string FuzzTest::NewLines(const std::string& file, std::streamoff* read) {
  std::ifstream in(file, std::ios::binary);
  in.seekg(*read);
  std::string lines((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  *read += static_cast<std::streamoff>(lines.size());
  return lines;
}

// The persons and days of the batch's corrections, as the run reads them.
Named FuzzTest::NamedBy(const std::string& key) {
  Named named;
  db::Cursor& c = db().cursor("FuzzTest_Named");
  EXPECT_EQ(db().Open(c,
                      "select BdkPnr ,TO_CHAR(BdkBdt,'yyyymmdd')  from "
                      "Rzb735Bdk where (BdkKey=:b0 and BdkLfd<999)",
                      {std::string_view(key)})
                .code(),
            0)
      << db().last_error();
  korrbuch::Text<100> pnr;
  korrbuch::Text<100> day;
  while (c.Fetch({db::Out::Str(pnr), db::Out::Str(day)}).ok()) {
    named.person_days.insert({pnr.str(), day.str()});
    // A number that is not UTF-8 is booked as it travels: repaired.
    named.person_days.insert({util::Utf8Repaired(pnr.view()), day.str()});
    named.days.insert(day.str());
  }
  c.Close().Ignore();
  return named;
}

Snapshot FuzzTest::Take(const std::string& key) {
  Snapshot snap;
  auto with_person_day = [&](const std::string& text, std::vector<PlanRowText>* out) {
    db::Cursor& c = db().cursor("FuzzTest_Rows");
    EXPECT_EQ(db().Open(c, text, {}).code(), 0) << db().last_error() << "\n  in: " << text;
    korrbuch::Text<100> pnr;
    korrbuch::Text<100> day;
    korrbuch::Text<4000> row;
    while (c.Fetch({db::Out::Str(pnr), db::Out::Str(day), db::Out::Str(row)}).ok()) {
      out->push_back({pnr.str(), day.str(), row.str()});
    }
    c.Close().Ignore();
    std::sort(out->begin(), out->end());
  };
  with_person_day("select BdpPnr ,TO_CHAR(BdpBdt,'yyyymmdd') ," + RowText(kBdpColumns) +
                      "  from Rzb730Bdp",
                  &snap.plan);
  with_person_day("select '' ,TO_CHAR(BsmBdt,'yyyymmdd') ," + RowText(kBsmColumns) +
                      "  from Rzb725Bsm",
                  &snap.summaries);
  snap.others = Lines("select " + RowText(kBdkColumns) + "  from Rzb735Bdk where BdkKey<>:b0",
                      {std::string_view(key)});
  std::sort(snap.others.begin(), snap.others.end());
  return snap;
}

// Runs one batch as the service does and checks what must hold after it.
void FuzzTest::RunAndCheck(int round, const std::string& key) {
  SCOPED_TRACE("round " + std::to_string(round) + ", batch \"" + key + "\"");
  const Named named = NamedBy(key);
  const Snapshot before = Take(key);
  const std::string batch_rows = "select " + RowText(kBdkColumns) +
                                 "  from Rzb735Bdk where (BdkKey=:b0 and BdkLfd<999) order by "
                                 "BdkLfd";
  const std::vector<std::string> batch = Lines(batch_rows, {std::string_view(key)});
  // A proposal row (kind 9) puts its batch back without a word: that is
  // intended, and no log line says so.
  const bool proposal_row =
      QueryInt("select count(*) from Rzb735Bdk where ((BdkKey=:b0 and BdkLfd<999) and "
               "BdkSta=9)",
               {std::string_view(key)}) > 0;
  // The saved scope: the first correction's person and period, and its
  // rows there (none to compare when the period is no period).
  korrbuch::Text<9> first_pnr;
  korrbuch::Text<9> zvo;
  korrbuch::Text<9> zbi;
  {
    db::Cursor& c = db().cursor("FuzzTest_First");
    db().Open(c,
              "select BdkPnr ,BdkZvo ,BdkZbi  from Rzb735Bdk where (BdkKey=:b0 and BdkLfd<999) "
              "order by BdkLfd",
              {std::string_view(key)})
        .Ignore();
    c.Fetch({db::Out::Str(first_pnr), db::Out::Str(zvo), db::Out::Str(zbi)}).Ignore();
    c.Close().Ignore();
  }
  const std::string period_rows =
      "select " + RowText(kBdpColumns) +
      "  from Rzb730Bdp where ((BdpPnr=:b0 and BdpBdt>=TO_DATE(:b1,'yyyymmdd')) and "
      "BdpBdt<=TO_DATE(:b2,'yyyymmdd')) order by 1";
  auto period = [&](std::vector<std::string>* out) {
    db::Cursor& c = db().cursor("FuzzTest_Period");
    if (!db().Open(c, period_rows, {first_pnr, zvo, zbi}).ok()) return false;
    korrbuch::Text<4000> row;
    while (c.Fetch({db::Out::Str(row)}).ok()) out->push_back(row.str());
    c.Close().Ignore();
    return true;
  };
  std::vector<std::string> period_before;
  const bool period_valid = period(&period_before);

  util::ParmSatz parm;
  parm.ParmErf = "FUZZ";
  parm.ParmJbd = "20170101";
  parm.ParmJbk = key;
  db::ParmKey parm_key;
  parm_key.Assign(key);
  // Claim, run and close in one unit of work, as the service books a
  // batch. A lock of another session never stands in the way here, so the
  // pause between repeated runs is never asked for.
  const frame::BatchOutcome outcome =
      frame::BookBatch(db(), parm, parm_key, [](long) { return false; });
  if (outcome != frame::BatchOutcome::kCommitted) {
    ADD_FAILURE() << "the batch is not booked and closed (outcome "
                  << static_cast<int>(outcome)
                  << "): the service would take it again and again\n"
                  << NewLogLines();
    return;
  }
  // The run writes this trace line once it has put the saved period back.
  const bool restored = NewTraceLines().find("Zustand vor Umbuchung herstellen") !=
                        std::string::npos;
  ++batches_;
  // All booked: the corrections stay as they were read. Written back, they
  // show that the batch was restored: the first correction's person then
  // has the rows of the period that were saved.
  if (!restored && !batch.empty()) ++kept_;

  std::ostringstream trouble;
  if (QueryInt("select count(*) from Rzb735Bdk where ((BdkKey=:b0 and BdkLfd=999) and BdkSta=0)",
               {std::string_view(key)}) != 0) {
    trouble << "the batch is still open\n";
  }
  if (const int saved = QueryInt("select count(*) from Rzb730Bdt"); saved != 0) {
    trouble << saved << " rows are left in the backup table\n";
  }
  const Snapshot after = Take(key);
  std::vector<std::string> period_after;
  if (restored && period_valid && period(&period_after) && period_after != period_before) {
    trouble << "the saved period of " << first_pnr.str() << " (" << zvo.str() << " to "
            << zbi.str() << ") is not as it was:\n";
    for (const std::string& r : period_before) trouble << "  before: " << r << "\n";
    for (const std::string& r : period_after) trouble << "  after:  " << r << "\n";
  }
  // Restored: every correction is written back with state 0, or the log
  // says that its write-back failed.
  const std::string log = NewLogLines();
  if (restored) {
    const int unwritten = QueryInt(
        "select count(*) from Rzb735Bdk where ((BdkKey=:b0 and BdkLfd<999) and NVL(BdkSta,-1)<>0)",
        {std::string_view(key)});
    int reported = 0;
    for (std::size_t at = 0; (at = log.find("->Bdk_PKeyUpd() RC: ", at)) != std::string::npos;
         ++at) {
      ++reported;
    }
    if (unwritten > reported) {
      trouble << unwritten << " corrections are not written back, " << reported
              << " write-backs are reported as failed:\n"
              << log;
    }
  }

  // Restored: the planners or the operators learn why. A correction that
  // failed carries its error number, or an error row names the batch, or a
  // log line says what failed.
  if (restored && !proposal_row && log.find("-Fehler: ") == std::string::npos &&
      QueryInt("select count(*) from Rzb746Err where ErrJbk=:b0", {std::string_view(key)}) == 0 &&
      QueryInt("select count(*) from Rzb735Bdk where ((BdkKey=:b0 and BdkLfd<999) and "
               "NVL(BdkFnr,0)<>0)",
               {std::string_view(key)}) == 0) {
    trouble << "the batch is put back without an error number, error row or log line\n";
  }

  // Assignment rows of persons and days the batch does not name.
  auto outside = [&](const std::vector<PlanRowText>& rows, bool by_day) {
    std::vector<std::string> kept;
    for (const PlanRowText& r : rows) {
      const bool is_named = by_day ? named.days.count(r.day) > 0 : named.Has(r.pnr, r.day);
      if (!is_named) kept.push_back(r.text);
    }
    return kept;
  };
  auto compare = [&](const char* what, const std::vector<std::string>& was,
                     const std::vector<std::string>& is) {
    std::vector<std::string> gone;
    std::vector<std::string> come;
    std::set_difference(was.begin(), was.end(), is.begin(), is.end(), std::back_inserter(gone));
    std::set_difference(is.begin(), is.end(), was.begin(), was.end(), std::back_inserter(come));
    for (const std::string& r : gone) trouble << what << " before: " << r << "\n";
    for (const std::string& r : come) trouble << what << " after:  " << r << "\n";
  };
  compare("assignment of a person and day not named", outside(before.plan, false),
          outside(after.plan, false));
  if (before.plan != after.plan) ++changed_;
  compare("summary of a day not named", outside(before.summaries, true),
          outside(after.summaries, true));
  // Rows of other batches: unchanged or deleted.
  std::vector<std::string> new_others;
  std::set_difference(after.others.begin(), after.others.end(), before.others.begin(),
                      before.others.end(), std::back_inserter(new_others));
  for (const std::string& r : new_others) trouble << "row of another batch changed: " << r << "\n";

  if (!trouble.str().empty()) {
    std::ostringstream corrections;
    for (const std::string& r : batch) corrections << "  " << r << "\n";
    std::ostringstream names;
    for (const auto& [p, d] : named.person_days) names << " " << p << "/" << d;
    ADD_FAILURE() << trouble.str() << "the batch as it was read:\n"
                  << corrections.str() << "persons/days named:" << names.str();
  }
}

// Sets aside a control record whose key cannot be carried, as the service
// does, and checks that it is in state 7 with one log line naming it, and
// that its batch's corrections and the plan are as they were.
void FuzzTest::SetAsideAndCheck(int round, const db::ExactValue& key, std::int32_t state) {
  const std::string shown = frame::PrintableKey(key);
  SCOPED_TRACE("round " + std::to_string(round) + ", key " + shown + " that cannot be carried");
  const std::string corrections = "select " + RowText(kBdkColumns) +
                                  "  from Rzb735Bdk where (BdkKey=:b0 and BdkLfd<999) order by "
                                  "BdkLfd";
  const std::vector<std::string> before = Lines(corrections, {db::Param::Exact(key)});
  const Snapshot plan_before = Take("");
  NewLogLines();
  ASSERT_TRUE(frame::SetKeyAside(db(), key, db::CheckParmKey(key), state)) << NewLogLines();
  ++set_aside_;
  const std::string log = NewLogLines();
  const std::string line = "Steuersatz zurueckgestellt (BdkSta " + std::to_string(state) +
                           " -> 7)! ParmKey: " + shown + ".\n";
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find(line), std::string::npos) << log;
  EXPECT_EQ(QueryInt("select BdkSta  from Rzb735Bdk where (BdkKey=:b0 and BdkLfd=999)",
                     {db::Param::Exact(key)}),
            db::kSteuersatzZurueckgestellt);
  EXPECT_EQ(Lines(corrections, {db::Param::Exact(key)}), before);
  const Snapshot plan_after = Take("");
  EXPECT_TRUE(plan_after.plan == plan_before.plan && plan_after.summaries == plan_before.summaries)
      << "the plan changed";
}

// Works off the queue as the service's polling loop does, until a poll
// finds no open batch and no preview asked for. A key that cannot be
// carried is set aside; a preview asked for under a key that can (a
// control record that a write-back of another batch set to 5) is answered.
// A batch taken a second time is a service that never gets past it.
void FuzzTest::WorkOffQueue(int round) {
  std::set<std::string> taken;
  for (int polls = 0; polls < 100; ++polls) {
    db::ExactValue key;
    std::int32_t state = -1;
    const db::Status s = db::getNextParmKeyOderVorschau(db(), &key, &state);
    if (s.no_row()) return;
    ASSERT_EQ(s.code(), 0) << db().last_error();
    if (!taken.insert((key.blob ? "b" : "t") + key.bytes + std::to_string(state)).second) {
      FAIL() << "round " << round << ": batch \"" << frame::PrintableKey(key)
             << "\" is taken again after its close: the service would book it forever";
    }
    if (db::CheckParmKey(key) != db::KeyFault::kNone) {
      SetAsideAndCheck(round, key, state);
    } else if (state == db::kSteuersatzVorschau) {
      util::ParmSatz parm;
      parm.ParmErf = "FUZZ";
      parm.ParmJbd = "20170101";
      parm.ParmJbk = key.bytes;
      const Snapshot before = Take(key.bytes);
      frame::RunAttempts attempts;
      EXPECT_EQ(frame::BookPreviewRequest(db(), parm, db::ParmKey(key.bytes), attempts),
                frame::BatchOutcome::kCommitted)
          << NewLogLines();
      const Snapshot after = Take(key.bytes);
      EXPECT_TRUE(after.plan == before.plan && after.summaries == before.summaries)
          << "a preview changed the plan";
      NewLogLines();
      NewTraceLines();
    } else {
      RunAndCheck(round, key.bytes);
    }
    if (HasFailure()) return;
  }
  FAIL() << "round " << round << ": the queue does not empty";
}

TEST_P(FuzzTest, HostileBatchesKeepTheirBoundsAndAreClosed) {
  BuildWeek();
  ASSERT_FALSE(HasFatalFailure());
  SCOPED_TRACE("seed " + std::to_string(seed_) + " (KORRBUCH_FUZZ_SEED=" +
               std::to_string(seed_) + " replays it)");
  AddPlanRows(20, 6);
  for (int round = 1; round <= rounds_; ++round) {
    AddPlanRows(3, 2);
    FillQueue(round);
    WorkOffQueue(round);
    if (HasFailure()) break;
    EXPECT_EQ(QueryInt("select count(*) from Rzb735Bdk where (BdkLfd=999 and BdkSta in (0,5))"),
              0)
        << "round " << round << ": open batches or previews asked for are left";
    // Done with this round's batches; every tenth round starts the plan
    // afresh.
    Exec("delete  from Rzb735Bdk");
    Exec("delete  from Rzb746Err");
    if (round % 10 == 0) Exec("delete  from Rzb730Bdp");
  }
  std::cout << "fuzz: " << inserted_ << " correction rows inserted (" << refused_
            << " refused by the table; " << odd_kinds_ << " values of another kind in text "
            << "columns), " << batches_ << " batches run, " << kept_ << " of them booked whole, "
            << changed_ << " changed assignments, " << set_aside_
            << " control records set aside whose key cannot be carried" << std::endl;
}

// The service itself on a hostile queue: many rounds of batches at once,
// worked off by the built binary until a poll finds none. It must neither
// crash nor hang nor leave a batch open or a saved row behind.
TEST_P(FuzzTest, TheServiceWorksOffAHostileQueueAndStops) {
  BuildWeek();
  ASSERT_FALSE(HasFatalFailure());
  SCOPED_TRACE("seed " + std::to_string(seed_) + " (KORRBUCH_FUZZ_SEED=" +
               std::to_string(seed_) + " replays it)");
  AddPlanRows(20, 6);
  for (int round = 1; round <= std::max(1, rounds_ / 8); ++round) {
    AddPlanRows(3, 2);
    FillQueue(round);
  }
  const int open = QueryInt("select count(*) from Rzb735Bdk where (BdkLfd=999 and BdkSta=0)");
  const int aside_before =
      QueryInt("select count(*) from Rzb735Bdk where (BdkLfd=999 and BdkSta=7)");
  ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  EXPECT_EQ(run.Run("--drain korrbuch.cfg FUZZ 20170101"), 0)
      << "(124: still running after a minute)\n"
      << run.Stderr();
  EXPECT_EQ(QueryInt("select count(*) from Rzb735Bdk where (BdkLfd=999 and BdkSta in (0,5))"), 0);
  EXPECT_EQ(QueryInt("select count(*) from Rzb730Bdt"), 0);
  // Every record set aside said so in the log (once; again only for one
  // that a write-back of another batch opened again, see Bdk_PKeyUpd).
  const std::string log = run.Log(schema());
  std::size_t said = 0;
  for (std::size_t at = log.find("Steuersatz zurueckgestellt"); at != std::string::npos;
       at = log.find("Steuersatz zurueckgestellt", at + 1)) {
    ++said;
  }
  const int aside =
      QueryInt("select count(*) from Rzb735Bdk where (BdkLfd=999 and BdkSta=7)") - aside_before;
  EXPECT_GE(static_cast<int>(said), aside);
  std::cout << "fuzz: the service worked off " << open << " open batches and set aside " << aside
            << " control records whose key cannot be carried (" << uncarried_ << " put in)"
            << std::endl;
}

KORRBUCH_ENGINE_TESTS(FuzzTest);

}  // namespace
}  // namespace korrbuch::testing
