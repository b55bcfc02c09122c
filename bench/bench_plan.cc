/*
 * Generates a staffing plan of chosen size in a SQLite directory or a PostgreSQL schema, queues
 * batches of corrections against it and books them one at a time. The build loads two small helper
 * tables and lets a few insert-select statements multiply them by the calendar, and a finished
 * SQLite plan is saved as a template for later runs. In memory, a state per person and day mirrors
 * what the rows should look like once the queued batches are booked, so each new correction suits
 * the day it meets. The plan must be made before batches are queued, and queued before they are
 * booked. Afterwards the set of batches found put back is compared with the set that was meant to
 * fail.
 */
#include "bench_plan.h"

#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string_view>

#include "db/control_queue.h"
#include "db/engine/schema_texts.h"
#include "db/schema_admin.h"
#include "db/unit/unit_of_work.h"
#include "frame/batch_booking.h"
#include "support/plan_fixture.h"
#include "util/log_file.h"
#include "util/parm_satz.h"

namespace korrbuch::bench {
namespace {

using testing::CorrectionRow;
using testing::DayPlus;
using testing::FactsOf;
using testing::PlanBuilder;
using testing::PlanRow;

// The five shift times; slot k has the times of k % 5.
struct Shift {
  // Minutes since midnight. The end of a night shift is smaller than its start (1320 to 360), so
  // end minus start is not its length.
  std::int32_t von;
  std::int32_t bis;
  std::int32_t pause_von;
  std::int32_t pause_bis;
};
constexpr Shift kShifts[5] = {
    {360, 840, 600, 630},     // 06:00-14:00
    {840, 1320, 1080, 1110},  // 14:00-22:00
    {1320, 360, 1380, 1410},  // 22:00-06:00
    {480, 960, 720, 750},     // 08:00-16:00
    {600, 1080, 780, 810},    // 10:00-18:00
};
constexpr std::int32_t kShiftMinutes = 480;
// A slot without requirement or summary rows: a create there fails.
constexpr const char* kNoSlot = "SX";

// The values kept in state_, one per person and day. They are the planned state after the queued
// batches, not what has been booked so far.
enum State : std::uint8_t { kHome = 0, kMoved = 1, kThird = 2, kGone = 3 };

// Pads with zeros to at least the given width: Numbered("S", 7, 3) gives S007. A longer number
// keeps its digits, so the width has to suit the largest one used.
std::string Numbered(const char* prefix, int n, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%s%0*d", prefix, width, n);
  return buf;
}

// With at most 1000 people there are at most 200 slots, so three digits are enough and the names
// sort in the order of the slot numbers. The helper columns hold only five characters.
std::string SlotName(int k) { return Numbered("S", k, 3); }
std::string PersonName(int p) { return Numbered("P", p, 4); }
const Shift& ShiftOf(int slot) { return kShifts[slot % 5]; }

// One row per person: number, name, home slot (HomEsa), move slot (HomMsa), shift times and
// working-time model. Joined with the calendar, 100 people and 100 days give 10,000 home rows
// without sending them one by one.
constexpr std::string_view kCreateHome =
    "create table BenchHome (HomNum integer, HomPnr varchar(8), HomEsa varchar(5), "
    "HomMsa varchar(5), HomVon integer, HomBis integer, HomAzt varchar(10))";
constexpr std::string_view kCreateSlot =
    "create table BenchSlot (SltEsa varchar(5), SltVon integer, SltBis integer)";
constexpr std::string_view kInsertHome =
    "insert into BenchHome (HomNum,HomPnr,HomEsa,HomMsa,HomVon,HomBis,HomAzt) values "
    "(:b0,:b1,:b2,:b3,:b4,:b5,:b6)";
constexpr std::string_view kInsertSlot =
    "insert into BenchSlot (SltEsa,SltVon,SltBis) values (:b0,:b1,:b2)";
constexpr std::string_view kDropHome = "drop table BenchHome";
constexpr std::string_view kDropSlot = "drop table BenchSlot";

// The calendar columns of a day, and the plan's days.
#define KB_JWC                                                                          \
  "case when k.BakWch>=52 and k.BakMon=1 then k.BakJhr-1 when k.BakWch=1 and k.BakMon=12 " \
  "then k.BakJhr+1 else k.BakJhr end"
// Both ends are included. Every bulk statement uses this condition, which is why Fill can run them
// all with the same two binds, the first and the last day.
#define KB_DAYS " k.BakDtm between TO_DATE(:b0,'yyyymmdd') and TO_DATE(:b1,'yyyymmdd')"
// A person's day that starts moved.
#define KB_CHAIN "(k.BakJtg+h.HomNum)%10=0"

// The home and the moved insert share this list, so a column added here needs a value at the same
// position in both selects.
#define KB_BDP_COLUMNS                                                                         \
  "insert into Rzb730Bdp (BdpPnr,BdpBdt,BdpEso,BdpEsa,BdpBsz,BdpSzv,BdpSzb,BdpJhr,BdpMon,"      \
  "BdpWoc,BdpJwc,BdpTag,BdpTtp,BdpZtv,BdpZtb,BdpKst,BdpFc1,BdpFc2,BdpFc3,BdpOso,BdpOsa,BdpOsv," \
  "BdpOsb,BdpOsz,BdpPlg,BdpAsw,BdpSts,BdpFnr,BdpSta,BdpDat,BdpTxt,BdpErf,BdpAzt,BdpId1,BdpId2," \
  "BdpId3,BdpId4,BdpId5,BdpId6,BdpId7,BdpId8,BdpRnd,BdpAkt,BdpBnr,BdpAwp,BdpPau,BdpBzt,BdpOsw," \
  "BdpKos) "

// In the order of the primary key, so that the inserts append to it.
#define KB_BDP_ORDER " order by h.HomEsa,k.BakDtm,h.HomPnr"
// A moved row is stored under the move slot, so here that slot leads the key order in place of the
// home slot.
#define KB_MOVED_ORDER " order by h.HomMsa,k.BakDtm,h.HomPnr"

// Home rows: plain, or the origin row of a moved day.
constexpr std::string_view kBulkHomeRows =
    KB_BDP_COLUMNS
    "select h.HomPnr,k.BakDtm,'E1',h.HomEsa,'FR',h.HomVon,h.HomBis,k.BakJhr,k.BakMon,k.BakWch,"
    KB_JWC ",k.BakTag,'AT',h.HomVon,h.HomBis,'KST1','   ','   ','   ',"
    "case when " KB_CHAIN " then 'E1' end,case when " KB_CHAIN " then h.HomMsa end,"
    "case when " KB_CHAIN " then h.HomVon else 0 end,case when " KB_CHAIN
    " then h.HomBis else 0 end,case when " KB_CHAIN " then 'FR' end,'PL1',0,"
    "case when " KB_CHAIN " then 'O' else ' ' end,0,0,sysdate,NULL,'PLANER',480,"
    "0,0,0,0,0,0,0,0,0,case when " KB_CHAIN " then 9999 else h.HomVon end,1,1,30,480,0,240.0 "
    "from BenchHome h, RZBSHARE.Rzb133Bak k where" KB_DAYS KB_BDP_ORDER;
// The moved rows of the days that start moved.
constexpr std::string_view kBulkMovedRows =
    KB_BDP_COLUMNS
    "select h.HomPnr,k.BakDtm,'E1',h.HomMsa,'FR',h.HomVon,h.HomBis,k.BakJhr,k.BakMon,k.BakWch,"
    KB_JWC ",k.BakTag,'AT',h.HomVon,h.HomBis,'KST1','   ','   ','   ',"
    "'E1',h.HomEsa,h.HomVon,h.HomBis,'FR','PL1',0,'M',0,0,sysdate,NULL,'PLANER',480,"
    "0,0,0,0,0,0,0,0,0,h.HomVon,1,1,30,480,0,240.0 "
    "from BenchHome h, RZBSHARE.Rzb133Bak k where" KB_DAYS " and " KB_CHAIN KB_MOVED_ORDER;
constexpr std::string_view kBulkWorkingTimes =
    "insert into Rzb329Ztg (ZtgPnr,ZtgVon,ZtgAzt,ZtgKst,ZtgAgr) "
    "select h.HomPnr,k.BakDtm,h.HomAzt,'KST1','G1' from BenchHome h, RZBSHARE.Rzb133Bak k "
    "where" KB_DAYS " order by h.HomPnr,k.BakDtm";

#define KB_BSM_COLUMNS                                                                          \
  "BsmBdt,BsmEso,BsmEsa,BsmSzv,BsmSzb,BsmBsz,BsmJhr,BsmMon,BsmWoc,BsmJwc,BsmTag,BsmTtp,BsmSol," \
  "BsmMin,BsmMax,BsmIst,BsmPlg,BsmHtg,BsmHtv,BsmHtn,BsmKng,BsmFkt,BsmAsw,BsmSta,BsmDat,BsmErf," \
  "BsmId1,BsmId2,BsmId3,BsmId4,BsmId5,BsmId6,BsmId7,BsmId8,BsmKor,BsmKos,BsmKo2"
// The 2, 1, 3 for BsmSol, BsmMin and BsmMax are the figures Fill also passes to Requirement;
// change them together. The order of values must follow KB_BSM_COLUMNS.
#define KB_BSM_VALUES                                                                         \
  "k.BakDtm,'E1',s.SltEsa,s.SltVon,s.SltBis,'FR',k.BakJhr,k.BakMon,k.BakWch," KB_JWC          \
  ",k.BakTag,'AT',2,1,3,5,'PL1',0,0,0,0,0,0,0,sysdate,'PLANER',0,0,0,0,0,0,0,0,0,0.0,0.0"

constexpr std::string_view kBulkSummaries =
    "insert into Rzb725Bsm (" KB_BSM_COLUMNS ") select " KB_BSM_VALUES
    " from BenchSlot s, RZBSHARE.Rzb133Bak k where" KB_DAYS " order by s.SltEsa,k.BakDtm";
// Same rows as above plus zeros for the two optional columns. Naming these columns in a schema
// made without them would fail, so Fill picks the statement by optional_.
constexpr std::string_view kBulkSummariesOptional =
    "insert into Rzb725Bsm (" KB_BSM_COLUMNS ",BsmOva,BsmOve) select " KB_BSM_VALUES
    ",0,0 from BenchSlot s, RZBSHARE.Rzb133Bak k where" KB_DAYS " order by s.SltEsa,k.BakDtm";

constexpr std::string_view kSchemaTables =
    "select table_name  from information_schema.tables where table_schema=:b0 and "
    "table_type='BASE TABLE'";

std::string CacheDirectory() {
  const char* dir = std::getenv("KORRBUCH_BENCH_CACHE");
  return dir != nullptr && *dir != '\0' ? dir : "/tmp/korrbuch-bench-cache";
}

// The file gives sizes in kB after the field name: "VmRSS: 20480 kB" yields 20. atof skips the
// blanks before the number and stops at the unit. The result is 0 when the field or the file is
// not there.
double ReadStatusMb(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(field, 0) == 0) {
      return std::atof(line.c_str() + std::string_view(field).size()) / 1024.0;
    }
  }
  return 0;
}

}  // namespace

double ClientCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double ProcessCpuSeconds(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(in, text);
  // The process name stands in parentheses and may itself hold blanks or parentheses, so fields
  // are counted only after the last closing one.
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos || close + 2 > text.size()) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long long ticks = 0;
  // Field 3 (the state) is the first after the name; 14 and 15 are the
  // user and system time.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14 || n == 15) ticks += std::atoll(field.c_str());
  }
  // Times are in clock ticks: 250 ticks at 100 a second are 2.5 seconds.
  return static_cast<double>(ticks) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double ResidentMb() { return ReadStatusMb("VmRSS:"); }
double PeakResidentMb() { return ReadStatusMb("VmHWM:"); }

// Only a PostgreSQL schema outlives the process's files and has to be dropped by statement. Errors
// are ignored, as a destructor has no one to report them to. conn_ is declared after dir_, so it
// is destroyed before the directory object.
BenchPlan::~BenchPlan() {
  if (postgres_ && conn_.connected() && !schema_.empty()) {
    conn_.Execute("drop schema " + schema_ + " cascade", {}).Ignore();
    conn_.Control("commit").Ignore();
  }
}

// The schema or the database files must be in place first: Make and Copy call this after creating
// or copying them. On PostgreSQL it also finds out whether the server's CPU time can be read from
// /proc.
bool BenchPlan::Connect(std::string* error) {
  // Connected as the service connects (the plan's rows are written by the
  // same session; none of its statements reads a table whole in an order).
  db::ConnectOptions options;
  options.index_searches = true;
  const db::Status s = conn_.Connect("", "", net8_, schema_, options);
  if (!s.ok()) {
    *error = "connect: " + conn_.last_error();
    return false;
  }
  if (postgres_) {
    // The server process of this session, when it runs on this machine.
    std::int32_t pid = 0;
    if (conn_.QueryOne("select pg_backend_pid()", {}, {db::Out::Int(pid)}).ok()) {
      backend_pid_ = pid;
      server_on_this_machine_ =
          std::filesystem::exists("/proc/" + std::to_string(pid) + "/stat");
    }
    conn_.Control("commit").Ignore();
  }
  return true;
}

bool BenchPlan::Make(bool postgres, int rows, bool optional_columns, std::string* error) {
  postgres_ = postgres;
  // The plan is square, so the row count is only approximated: 20,000 rows give a root of 141, cut
  // to 140 people, 140 days and 28 slots. Being a multiple of 5, the number of people divides into
  // slots of exactly five.
  persons_ = static_cast<int>(std::lround(std::sqrt(static_cast<double>(rows))));
  persons_ -= persons_ % 5;
  if (persons_ < 10 || persons_ > kMaxDays) {
    *error = "plan size out of range";
    return false;
  }
  days_ = persons_;
  slots_ = persons_ / 5;
  optional_ = optional_columns;
  dir_ = std::make_unique<testing::TempDir>();
  if (!dir_->ok()) {
    *error = "no temporary directory";
    return false;
  }
  // The process id keeps schemas of parallel processes apart, and this counter those of several
  // plans within one process.
  static int plans = 0;
  if (postgres) {
    const char* pg = std::getenv("KORRBUCH_TEST_PG");
    if (pg == nullptr || *pg == '\0') {
      *error = "KORRBUCH_TEST_PG not set";
      return false;
    }
    net8_ = pg;
    schema_ = "kbench_" + std::to_string(::getpid()) + "_" + std::to_string(++plans);
  } else {
    net8_ = dir_->File("db");
    schema_ = "BENCH";
  }
  // Every day starts at home except the moved ones.
  state_.assign(static_cast<std::size_t>(persons_) * static_cast<std::size_t>(days_), kHome);
  for (int d = 0; d < days_; ++d) {
    const int jtg = FactsOf(DayPlus(kFirstDay, d)).jtg;
    for (int p = 0; p < persons_; ++p) {
      // This is the rule of KB_CHAIN in C++, with p as HomNum: on day 3 of the year persons 7, 17,
      // 27 and so on start moved. If the two differed, corrections would be queued for rows that
      // do not exist.
      if ((jtg + p) % 10 == 0) state_[static_cast<std::size_t>(p * days_ + d)] = kMoved;
    }
  }

  const auto start = std::chrono::steady_clock::now();
  // A template holds the tables of the DDL it was built with.
  std::size_t ddl = 0;
  // The hash becomes part of the template's name, so a changed table definition leads to a new
  // template. The data Fill writes is not part of the name: after changing that, clear the cache
  // directory.
  for (const char* text : {db::engine::k_sqlite_shared_sql, db::engine::k_sqlite_planning_sql,
                           db::engine::k_sqlite_additions_sql, db::engine::k_sqlite_optional_sql}) {
    ddl = ddl * 31 + std::hash<std::string_view>{}(text);
  }
  char ddl_hex[20];
  std::snprintf(ddl_hex, sizeof ddl_hex, "%016zx", ddl);
  const std::string cached = CacheDirectory() + "/plan-" + std::to_string(rows) +
                             (optional_columns ? "-long-" : "-short-") + ddl_hex;
  // Looking for one of the two files is enough, because SaveSqliteTo renames the finished
  // directory into place with both inside.
  if (!postgres && std::filesystem::exists(cached + "/BENCH.db")) {
    // The files are copied before Connect opens them.
    if (!CopySqliteFrom(cached, error)) return false;
    if (!Connect(error)) return false;
  } else {
    std::string e;
    if (!db::CreateSchema(net8_, "", "", schema_, optional_columns, &e).ok()) {
      *error = "create schema: " + e;
      return false;
    }
    if (!Connect(error) || !Build(error)) return false;
    // Its failure leaves a text in *error although Make goes on to return true, so callers must go
    // by the result and not by the text.
    if (!postgres) SaveSqliteTo(cached, error);  // a cache that fails costs only time
  }
  // KORRBUCH_BENCH_WITHOUT_EXPLANATIONS=1: a schema without the explanation
  // table, to measure what the explanations cost.
  const char* without = std::getenv("KORRBUCH_BENCH_WITHOUT_EXPLANATIONS");
  // Runs after the template was saved, so the cached plan keeps the explanation table and serves
  // runs of both kinds.
  if (without != nullptr && std::string_view(without) == "1" && !DropExplanations(error)) {
    return false;
  }
  build_s_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return true;
}

bool BenchPlan::DropExplanations(std::string* error) {
  if (!conn_.Execute("drop table Kbr901Erl", {}).ok()) {
    *error = "drop Kbr901Erl: " + conn_.last_error();
    return false;
  }
  conn_.Control("commit").Ignore();
  return true;
}

bool BenchPlan::Build(std::string* error) {
  // SQLite: a page cache that holds the indexes being filled (the default
  // of 2 MB would turn the bulk inserts into disk reads); the service's
  // default again afterwards.
  if (!postgres_) conn_.Execute("PRAGMA cache_size=-262144", {}).Ignore();
  for (std::string_view ddl : {kCreateHome, kCreateSlot}) {
    if (!conn_.Execute(ddl, {}).ok()) {
      *error = "helper table: " + conn_.last_error();
      return false;
    }
  }
  const bool filled = Fill(error);
  // The helper tables go whether or not the fill worked, so they are not in the template. Fill has
  // returned by now, and its unit of work is out of scope.
  conn_.Execute(kDropHome, {}).Ignore();
  conn_.Execute(kDropSlot, {}).Ignore();
  if (!postgres_) conn_.Execute("PRAGMA cache_size=-2000", {}).Ignore();
  return filled;
}

// The calendar has to be written first, since the bulk statements read their days from it, and the
// helper rows before them as well. Everything up to the commit is one unit of work.
bool BenchPlan::Fill(std::string* error) {
  // The last day counts as a plan day: 100 days from 20240101 end on 20240409.
  const std::string last = DayPlus(kFirstDay, days_ - 1);
  db::UnitOfWork unit(conn_);
  if (!unit.begin_status().ok()) {
    *error = "begin: " + conn_.last_error();
    return false;
  }
  PlanBuilder plan(conn_);
  PlanRow row{"PL1", "001"};
  row.set3 = {1, 1, 1, 1, 0, 0};
  plan.BaseCalendar(DayPlus(kFirstDay, -7), DayPlus(kFirstDay, kMaxDays + 7))
      .PlanCalendar("001", DayPlus(kFirstDay, -7), DayPlus(last, 7))
      .Plan(row)
      .UnitCaps("PL1", "E1", "A1", 10, 11)
      .CostRate("S1", "20230101", 30.0);
  // One model per shift time, with its own break. The modulo closes the ring of substitutes, so M4
  // is paired with M0.
  for (int m = 0; m < 5; ++m) {
    const Shift& s = kShifts[m];
    plan.Model(Numbered("M", m, 1), "20230101", s.von, s.bis, s.von, s.bis, Numbered("PS", m, 1))
        .Break(Numbered("PS", m, 1), s.pause_von, s.pause_bis)
        .Substitute("G1", Numbered("M", m, 1), Numbered("M", (m + 1) % 5, 1));
  }
  for (int k = 0; k < slots_; ++k) {
    const Shift& s = ShiftOf(k);
    plan.Requirement("PL1", "E1", SlotName(k), "AT", s.von, s.bis, "FR", 2, 1, 3)
        .RequiredQualification(SlotName(k), Numbered("Q", k % 3, 1));
    if (!conn_.Execute(kInsertSlot, {SlotName(k), s.von, s.bis}).ok()) {
      *error = "helper row: " + conn_.last_error();
      return false;
    }
  }
  for (int p = 0; p < persons_; ++p) {
    const std::string pnr = PersonName(p);
    // With 20 slots, persons 3, 23, 43, 63 and 83 share slot 3.
    const int home = p % slots_;
    plan.Person(pnr, "E1", "A1", "20230101", 1, 1, "S1")
        .Qualification(pnr, Numbered("Q", p % 3, 1), "20230101");
    const Shift& s = ShiftOf(home);
    if (!conn_
             .Execute(kInsertHome, {p, pnr, SlotName(home), SlotName((home + 5) % slots_), s.von,
                                    s.bis, Numbered("M", home % 5, 1)})
             .ok()) {
      *error = "helper row: " + conn_.last_error();
      return false;
    }
  }
  // The builder calls above are not checked one by one; their status is asked for here, before the
  // bulk statements build on those rows.
  if (!plan.status().ok()) {
    *error = "plan fixture: " + conn_.last_error();
    return false;
  }
  for (std::string_view bulk :
       {kBulkHomeRows, kBulkMovedRows, kBulkWorkingTimes,
        optional_ ? kBulkSummariesOptional : kBulkSummaries}) {
    if (conn_.Execute(bulk, {kFirstDay, last}).failed()) {
      *error = "bulk insert: " + conn_.last_error() + " in " + std::string(bulk.substr(0, 40));
      return false;
    }
  }
  if (!unit.Commit().ok()) {
    *error = "commit: " + conn_.last_error();
    return false;
  }
  // Gives the query planner statistics on the rows just loaded, so that the measured statements
  // are not planned for empty tables.
  if (postgres_) conn_.Execute("analyze", {}).Ignore();
  return true;
}

// The copy is written under a name of this process and then renamed, so another run finds a whole
// template or none. VACUUM cannot run inside a transaction, which is why this comes after Fill's
// commit.
bool BenchPlan::SaveSqliteTo(const std::string& to_dir, std::string* error) {
  std::error_code ec;
  const std::string tmp = to_dir + ".tmp" + std::to_string(::getpid());
  std::filesystem::create_directories(tmp, ec);
  if (ec) return false;
  const bool ok =
      conn_.Execute("vacuum main into '" + tmp + "/BENCH.db'", {}).ok() &&
      conn_.Execute("vacuum RZBSHARE into '" + tmp + "/RZBSHARE.db'", {}).ok();
  // Renaming fails when another process has meanwhile put a filled directory there. That template
  // stays, and the temporary one is removed below.
  if (ok) std::filesystem::rename(tmp, to_dir, ec);
  if (!ok || ec) {
    std::filesystem::remove_all(tmp, ec);
    *error = "plan not cached";
    return false;
  }
  return true;
}

// Both files come from VACUUM INTO, so each is complete by itself and needs no journal beside it.
bool BenchPlan::CopySqliteFrom(const std::string& from_dir, std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(net8_, ec);
  for (const char* f : {"BENCH.db", "RZBSHARE.db"}) {
    std::filesystem::copy_file(from_dir + "/" + f, net8_ + "/" + f,
                               std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
      *error = "copy " + from_dir + "/" + f + ": " + ec.message();
      return false;
    }
  }
  return true;
}

// Carries over the sizes and state_, while batches_, failing_ and random_ start afresh: the copy
// reports 0 failing batches, and batches queued on it would be numbered from KB0000001 again.
std::unique_ptr<BenchPlan> BenchPlan::Copy(std::string* error) {
  auto copy = std::make_unique<BenchPlan>();
  copy->postgres_ = postgres_;
  copy->persons_ = persons_;
  copy->days_ = days_;
  copy->slots_ = slots_;
  copy->optional_ = optional_;
  copy->dir_ = std::make_unique<testing::TempDir>();
  copy->net8_ = postgres_ ? net8_ : copy->dir_->File("db");
  static int copies = 0;
  // A PostgreSQL copy is a second schema in the same database, named after its source:
  // kbench_4711_1 becomes kbench_4711_1_c1. SQLite keeps the name and changes the directory.
  copy->schema_ = postgres_ ? schema_ + "_c" + std::to_string(++copies) : schema_;
  if (!postgres_) {
    std::string tmp = copy->dir_->File("db.tmp");
    std::error_code ec;
    std::filesystem::create_directories(tmp, ec);
    if (!conn_.Execute("vacuum main into '" + tmp + "/BENCH.db'", {}).ok() ||
        !conn_.Execute("vacuum RZBSHARE into '" + tmp + "/RZBSHARE.db'", {}).ok() ||
        !copy->CopySqliteFrom(tmp, error)) {
      // CopySqliteFrom has already written its own message; only a failed vacuum leaves the text
      // empty.
      if (error->empty()) *error = "copy: " + conn_.last_error();
      return nullptr;
    }
    std::filesystem::remove_all(tmp, ec);
  } else {
    std::vector<std::string> tables;
    db::Cursor& c = conn_.cursor("bench tables");
    if (!conn_.Open(c, kSchemaTables, {schema_}).ok()) {
      *error = "tables: " + conn_.last_error();
      return nullptr;
    }
    Text<64> name;
    while (c.Fetch({db::Out::Str(name)}).ok()) tables.emplace_back(name.view());
    // The names are collected and the cursor closed before the tables are created over the same
    // connection.
    c.Close().Ignore();
    if (!conn_.Execute("create schema " + copy->schema_, {}).ok()) {
      *error = "copy: " + conn_.last_error();
      return nullptr;
    }
    for (const std::string& t : tables) {
      const std::string to = copy->schema_ + "." + t;
      const std::string from = schema_ + "." + t;
      // "including all" brings the indexes, defaults and check constraints along, so statements on
      // the copy can use the same indexes.
      if (!conn_.Execute("create table " + to + " (like " + from + " including all)", {}).ok() ||
          conn_.Execute("insert into " + to + " select * from " + from, {}).failed()) {
        *error = "copy " + t + ": " + conn_.last_error();
        return nullptr;
      }
      conn_.Control("commit").Ignore();
    }
    conn_.Execute("analyze", {}).Ignore();
  }
  if (!copy->Connect(error)) return nullptr;
  copy->state_ = state_;
  return copy;
}

std::int64_t BenchPlan::QueueBatches(int count, int size) {
  // A batch takes consecutive days of one person, so it cannot be longer than the plan.
  if (size > days_) return -1;
  std::int64_t corrections = 0;
  db::UnitOfWork unit(conn_);
  if (!unit.begin_status().ok()) return -1;
  PlanBuilder plan(conn_);
  for (int b = 0; b < count; ++b) {
    // The number goes on across calls, so keys stay unique and rise in queueing order.
    const std::string key = Numbered("KB", ++batches_, 7);
    // The generator's raw output is taken modulo, because the standard fixes the output of mt19937
    // but not that of its distributions. One draw more or less, or in another order, changes every
    // batch that follows.
    const int p = static_cast<int>(random_() % static_cast<unsigned>(persons_));
    // With 100 days and batches of 5, the first day is 0 to 95, so the last correction falls on
    // day 99 at the latest.
    const int d0 = static_cast<int>(random_() % static_cast<unsigned>(days_ - size + 1));
    const bool fails = random_() % 8 == 0;
    if (fails) failing_.push_back(key);
    const std::string pnr = PersonName(p);
    const int home = p % slots_;
    const int moved = (home + 5) % slots_;
    // With 20 slots and home 17, the move slot is 2 and the third slot 7. All three have the times
    // of shift 2.
    const int third = (home + 10) % slots_;
    const std::string first = DayPlus(kFirstDay, d0);
    const std::string last = DayPlus(kFirstDay, d0 + size - 1);
    // The new states wait here until the batch is complete, as a batch meant to fail must leave
    // state_ alone. A day occurs once per batch, so reading the old states meanwhile is correct.
    std::vector<std::uint8_t> after;
    for (int i = 0; i < size; ++i) {
      const int d = d0 + i;
      const std::string day = DayPlus(kFirstDay, d);
      const std::uint8_t state = state_[static_cast<std::size_t>(p * days_ + d)];
      std::uint8_t next = state;
      std::int32_t kind = 0;
      int slot = home;
      int target = -1;
      std::string slot_name;
      // Drawn for every day, even where no branch uses it, so the number of draws does not depend
      // on the states.
      const auto r = random_() % 10;
      // Only the last correction fails, so in longer batches there are earlier ones to put back.
      // On a moved day slot is still the home slot, which holds the origin row; on other days the
      // create goes to kNoSlot.
      if (fails && i == size - 1) {
        if (state == kMoved || state == kThird) {
          kind = 4;  // the origin row may not be deleted
        } else {
          kind = 2;
          slot_name = kNoSlot;
        }
      } else if (state == kHome) {
        // Out of ten draws, 0 to 6 move the day and 7 to 9 delete its row.
        kind = r < 7 ? 3 : 4;
        target = kind == 3 ? moved : -1;
        next = kind == 3 ? kMoved : kGone;
      } else if (state == kMoved) {
        slot = moved;
        kind = r < 8 ? 3 : 4;
        // Draws 0 to 3 go on to the third slot, 4 to 7 go home, and 8 and 9 delete the moved row.
        // After that delete the day counts as at home, because the origin row is in force again.
        target = r < 4 ? third : (r < 8 ? home : -1);
        next = target == third ? kThird : kHome;
      } else if (state == kThird) {
        slot = third;
        kind = 3;
        target = home;
        next = kHome;
      } else {
        kind = 2;
        next = kHome;
      }
      if (slot_name.empty()) slot_name = SlotName(slot);
      // Taken from the slot number and not the name, so the failing create in kNoSlot carries the
      // home shift's times.
      const Shift& s = ShiftOf(slot);
      CorrectionRow c(key, i + 1, kind, "PL1", pnr, day, "E1", slot_name, s.von);
      c.szb = s.bis;
      c.zvo = first;
      c.zbi = last;
      // Only a change has a target; for creates and deletes these fields are left as the
      // constructor set them.
      if (target >= 0) {
        c.oso = "E1";
        c.osa = SlotName(target);
        c.osv = ShiftOf(target).von;
        c.osb = ShiftOf(target).bis;
      }
      plan.Correction(c);
      after.push_back(next);
      ++corrections;
    }
    // A batch that fails is put back whole.
    if (!fails) {
      for (int i = 0; i < size; ++i) {
        state_[static_cast<std::size_t>(p * days_ + d0 + i)] = after[static_cast<std::size_t>(i)];
      }
    }
    plan.ControlRecord(key, "20240101080000");
  }
  if (!plan.status().ok() || !unit.Commit().ok()) return -1;
  return corrections;
}

// Returns false on an empty queue too, so callers must queue enough batches first. A batch that is
// put back has to end as kCommitted as well, or the benchmark loops would stop at it.
bool BenchPlan::BookNext() {
  db::ParmKey key;
  if (!db::getNextParmKey(conn_, &key).ok() || key.empty()) return false;
  util::ParmSatz parm;
  parm.ParmErf = "BENCH";
  parm.ParmJbd = kFirstDay;
  parm.ParmJbk = key.view();
  std::int32_t attempts = 0;
  if (attempts_.Begin(conn_, key.view(), &attempts) != frame::Attempt::kRun) return false;
  return frame::BookBatch(conn_, parm, key, [](long) { return true; }) ==
         frame::BatchOutcome::kCommitted;
}

double BenchPlan::ServerCpuSeconds() const {
  return server_on_this_machine_ ? ProcessCpuSeconds(backend_pid_) : 0;
}

int BenchPlan::Count(const char* query) {
  // Stays -1 when the query delivers no value, which tells that case from a count of zero.
  std::int32_t n = -1;
  conn_.QueryOne(query, {}, {db::Out::Int(n)}).Ignore();
  conn_.Control("commit").Ignore();
  return n;
}

// Looks only at batches whose row 999 has state 1, so those still waiting in the queue are not
// counted.
int BenchPlan::Unexpected(std::vector<std::string>* keys) {
  std::set<std::string> restored;
  db::Cursor& c = conn_.cursor("bench restored");
  if (conn_.Open(c, "select distinct BdkKey  from Rzb735Bdk where BdkLfd<999 and BdkSta=0", {})
          .ok()) {
    Text<33> key;
    while (c.Fetch({db::Out::Str(key)}).ok()) restored.emplace(key.view());
  }
  c.Close().Ignore();
  std::set<std::string> booked;
  if (conn_.Open(c, "select BdkKey  from Rzb735Bdk where BdkLfd=999 and BdkSta=1", {}).ok()) {
    Text<33> key;
    while (c.Fetch({db::Out::Str(key)}).ok()) booked.emplace(key.view());
  }
  c.Close().Ignore();
  conn_.Control("commit").Ignore();
  const std::set<std::string> failing(failing_.begin(), failing_.end());
  int n = 0;
  for (const std::string& k : booked) {
    // The two must agree: a key put back but not in failing_ counts, and so does a key in failing_
    // that was not put back.
    if ((restored.count(k) != 0) != (failing.count(k) != 0)) {
      ++n;
      if (keys != nullptr) keys->push_back(k);
    }
  }
  return n;
}

// Reads the log file of the process, so the count covers all plans booked in it and not just this
// one. It is 0 when the file cannot be opened.
int BenchPlan::LogLines() const {
  std::ifstream in(util::Log_FileName());
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  return n;
}

}  // namespace korrbuch::bench
