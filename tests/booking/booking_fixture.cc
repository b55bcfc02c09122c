/*
 * Sets up a small staffing plan in a test database, runs booking corrections against it and reads
 * the outcome back for comparison. SetUp creates the plan builder and opens the logs, and BuildDay
 * then has to fill the plan before the booking and reading helpers have rows to work on. RunBatch
 * drives a whole batch inside a committed unit of work, while BookFirst books a single correction
 * directly. Results come back as records, row counts or one text per row, so a test can compare
 * table contents before and after. Refuse and AllowAll install and remove database triggers that
 * make chosen writes fail.
 */
#include "booking/booking_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "booking/assignment_record.h"
#include "booking/booking_context.h"
#include "booking/correction_dispatch.h"
#include "booking/correction_run.h"
#include "db/unit/unit_of_work.h"
#include "errors/error_rows.h"
#include "summary/summary_update.h"
#include "support/log_dirs.h"
#include "util/log_file.h"
#include "util/parm_satz.h"

namespace korrbuch::testing {
namespace {

// Every column of a person's assignment rows but BdpDat (NULL shown as ~
// or -1), one text per row in key order.
constexpr std::string_view kPlanRowsOf =
    "select NVL(BdpPnr,'~')||'|'||TO_CHAR(BdpBdt,'yyyymmdd')||'|'||NVL(BdpEso,'~')||'|'||"
    "NVL(BdpEsa,'~')||'|'||NVL(BdpSzv,-1)||'|'||NVL(BdpSzb,-1)||'|'||NVL(BdpBsz,'~')||'|'||"
    "NVL(BdpJhr,-1)||'|'||NVL(BdpMon,-1)||'|'||NVL(BdpWoc,-1)||'|'||NVL(BdpJwc,-1)||'|'||"
    "NVL(BdpTag,-1)||'|'||NVL(BdpTtp,'~')||'|'||NVL(BdpZtv,-1)||'|'||NVL(BdpZtb,-1)||'|'||"
    "NVL(BdpKst,'~')||'|'||NVL(BdpFc1,'~')||'|'||NVL(BdpFc2,'~')||'|'||NVL(BdpFc3,'~')||'|'||"
    "NVL(BdpOso,'~')||'|'||NVL(BdpOsa,'~')||'|'||NVL(BdpOsv,-1)||'|'||NVL(BdpOsb,-1)||'|'||"
    "NVL(BdpOsz,'~')||'|'||NVL(BdpPlg,'~')||'|'||NVL(BdpAsw,-1)||'|'||NVL(BdpSts,'~')||'|'||"
    "NVL(BdpFnr,-1)||'|'||NVL(BdpSta,-1)||'|'||NVL(BdpTxt,'~')||'|'||NVL(BdpErf,'~')||'|'||"
    "NVL(BdpAzt,-1)||'|'||NVL(BdpId1,-1)||'|'||NVL(BdpId2,-1)||'|'||NVL(BdpId3,-1)||'|'||"
    "NVL(BdpId4,-1)||'|'||NVL(BdpId5,-1)||'|'||NVL(BdpId6,-1)||'|'||NVL(BdpId7,-1)||'|'||"
    "NVL(BdpId8,-1)||'|'||NVL(BdpRnd,-1)||'|'||NVL(BdpAkt,-1)||'|'||NVL(BdpBnr,-1)||'|'||"
    "NVL(BdpAwp,-1)||'|'||NVL(BdpPau,-1)||'|'||NVL(BdpBzt,-1)||'|'||NVL(BdpOsw,-1)||'|'||"
    "NVL(BdpKos,-1)  from Rzb730Bdp where BdpPnr=:b0 order by BdpPlg,BdpBdt,BdpEso,BdpEsa,"
    "BdpSzv,BdpAsw,BdpAkt";

// Every column of the summary rows but BsmDat.
constexpr std::string_view kSummaryRows =
    "select NVL(BsmPlg,'~')||'|'||TO_CHAR(BsmBdt,'yyyymmdd')||'|'||BsmEso||'|'||BsmEsa||'|'||"
    "BsmSzv||'|'||NVL(BsmSzb,-1)||'|'||NVL(BsmBsz,'~')||'|'||NVL(BsmJhr,-1)||'|'||"
    "NVL(BsmMon,-1)||'|'||NVL(BsmWoc,-1)||'|'||NVL(BsmJwc,-1)||'|'||NVL(BsmTag,-1)||'|'||"
    "NVL(BsmTtp,'~')||'|'||NVL(BsmSol,-1)||'|'||NVL(BsmMin,-1)||'|'||NVL(BsmMax,-1)||'|'||"
    "NVL(BsmIst,-1)||'|'||NVL(BsmHtg,-1)||'|'||NVL(BsmHtv,-1)||'|'||NVL(BsmHtn,-1)||'|'||"
    "NVL(BsmKng,-1)||'|'||NVL(BsmFkt,-1)||'|'||NVL(BsmAsw,-1)||'|'||NVL(BsmSta,-1)||'|'||"
    "NVL(BsmErf,'~')||'|'||NVL(BsmId1,-1)||'|'||NVL(BsmId2,-1)||'|'||NVL(BsmId3,-1)||'|'||"
    "NVL(BsmId4,-1)||'|'||NVL(BsmId5,-1)||'|'||NVL(BsmId6,-1)||'|'||NVL(BsmId7,-1)||'|'||"
    "NVL(BsmId8,-1)||'|'||NVL(BsmKor,-1)||'|'||NVL(BsmKos,-1)||'|'||NVL(BsmKo2,-1)||'|'||"
    "NVL(BsmOva,-1)||'|'||NVL(BsmOve,-1)  from Rzb725Bsm order by BsmPlg,BsmBdt,BsmEso,BsmEsa,"
    "BsmSzv,BsmAsw";

// Every column of a batch's corrections.
constexpr std::string_view kCorrectionRows =
    "select BdkKey||'|'||BdkLfd||'|'||NVL(BdkPnr,'~')||'|'||"
    "NVL(TO_CHAR(BdkBdt,'yyyymmdd'),'~')||'|'||NVL(BdkEso,'~')||'|'||NVL(BdkEsa,'~')||'|'||"
    "NVL(BdkBsz,'~')||'|'||NVL(BdkSzv,-1)||'|'||NVL(BdkSzb,-1)||'|'||NVL(BdkJhr,-1)||'|'||"
    "NVL(BdkMon,-1)||'|'||NVL(BdkWoc,-1)||'|'||NVL(BdkJwc,-1)||'|'||NVL(BdkTag,-1)||'|'||"
    "NVL(BdkTtp,'~')||'|'||NVL(BdkZtv,-1)||'|'||NVL(BdkZtb,-1)||'|'||NVL(BdkKst,'~')||'|'||"
    "NVL(BdkFc1,'~')||'|'||NVL(BdkFc2,'~')||'|'||NVL(BdkFc3,'~')||'|'||NVL(BdkOso,'~')||'|'||"
    "NVL(BdkOsa,'~')||'|'||NVL(BdkOsv,-1)||'|'||NVL(BdkOsb,-1)||'|'||NVL(BdkOsz,'~')||'|'||"
    "NVL(BdkPlg,'~')||'|'||NVL(BdkAsw,-1)||'|'||NVL(BdkSts,'~')||'|'||NVL(BdkFnr,-1)||'|'||"
    "NVL(BdkSta,-1)||'|'||NVL(TO_CHAR(BdkDat,'yyyymmddHH24MISS'),'~')||'|'||"
    "NVL(BdkTxt,'~')||'|'||NVL(BdkErf,'~')||'|'||NVL(BdkAzt,-1)||'|'||NVL(BdkId1,-1)||'|'||"
    "NVL(BdkId2,-1)||'|'||NVL(BdkId3,-1)||'|'||NVL(BdkId4,-1)||'|'||NVL(BdkId5,-1)||'|'||"
    "NVL(BdkId6,-1)||'|'||NVL(BdkId7,-1)||'|'||NVL(BdkId8,-1)||'|'||NVL(BdkRnd,-1)||'|'||"
    "NVL(BdkAkt,-1)||'|'||NVL(BdkOsw,-1)||'|'||NVL(BdkZvo,'~')||'|'||NVL(BdkZbi,'~')  from "
    "Rzb735Bdk where (BdkKey=:b0 and BdkLfd<999) order by BdkLfd";

// RunBatch and BookFirst both start from this job record, so the two ways of booking differ in
// nothing but the key they are given. ParmJbd lies one day before kDay.
util::ParmSatz TestJob(std::string_view key) {
  util::ParmSatz parm;
  parm.ParmErf = "TESTER";
  parm.ParmJbd = "20170101";
  parm.ParmJbk = key;
  return parm;
}

}  // namespace

void BookingTest::SetUp() {
  DbTest::SetUp();
  // An ASSERT that fails in the base SetUp leaves only that function, so the failure has to be
  // checked here before db() is used.
  if (HasFatalFailure()) return;
  plan_ = std::make_unique<PlanBuilder>(db());
  logs_ = std::make_unique<TempDir>();
  korrbuch::testing::OpenLogs(*logs_);
}

void BookingTest::BuildDay() {
  // The builder calls are chained and their status is checked once at the end. Times are minutes
  // after midnight: 480 is 08:00, 960 is 16:00, 600 is 10:00 and 1080 is 18:00. The three numbers
  // after them are target, minimum and maximum.
  plan()
      .StaffingDay()
      .Summary("PL1", "E1", "A1", kDay, 480, 960, 2, 1, 3)
      .Summary("PL1", "E1", "A2", kDay, 480, 960, 2, 1, 3)
      .Summary("PL1", "E1", "A3", kDay, 600, 1080, 2, 1, 3)
      .Assignment("PL1", "E1", "A1", "P1", kDay, 480, 960);
  ASSERT_EQ(plan().status().code(), 0);
}

CorrectionRow BookingTest::Corr(std::string_view key, std::int32_t lfd, std::int32_t sta,
                                std::string_view pnr, std::string_view esa, std::int32_t szv) {
  return CorrectionRow(std::string(key), lfd, sta, "PL1", std::string(pnr), kDay, "E1",
                       std::string(esa), szv);
}

CorrectionRow BookingTest::Move(std::string_view key, std::int32_t lfd, std::string_view pnr,
                                std::string_view from, std::int32_t from_szv, std::string_view to,
                                std::int32_t to_szv) {
  // The row's present slot goes into the ordinary slot fields and the destination into oso, osa
  // and osv. Moving P1 from A1 at 480 to A3 at 600 gives esa A1, szv 480, osa A3 and osv 600. Both
  // ends are in unit E1.
  CorrectionRow c = Corr(key, lfd, 3, pnr, from, from_szv);
  c.oso = "E1";
  c.osa = std::string(to);
  c.osv = to_szv;
  return c;
}

void BookingTest::RunBatch(std::string_view key) {
  const util::ParmSatz parm = TestJob(key);
  db::UnitOfWork unit(db());
  // A failed assertion returns from RunBatch at once, so the batch does not run without a unit of
  // work.
  ASSERT_EQ(unit.begin_status().code(), 0) << db().last_error();
  // Nothing the run reports is checked here. A test learns what happened to its corrections from
  // the tables or from LogText.
  booking::Einsatzplan_KorrekturZeitraum(db(), parm, parm.ParmJbk);
  ASSERT_EQ(unit.Commit().code(), 0) << db().last_error();
}

// Reads by full key with variant 0; ReadRowOf does the same for other variants. The status is
// returned without an expectation, so a test can also assert that a row is absent.
db::Status BookingTest::ReadRow(std::string_view pnr, std::string_view esa, std::int32_t szv,
                                std::int32_t akt, db::BdpSatz* out) {
  *out = db::BdpSatz{};
  out->BdpPlg = "PL1";
  out->BdpEso = "E1";
  out->BdpEsa = esa;
  out->BdpPnr = pnr;
  out->BdpBdt = kDay;
  out->BdpSzv = szv;
  out->BdpAsw = 0;
  out->BdpAkt = akt;
  return db::Bdp_PKeyRead(db(), out);
}

db::BsmSatz BookingTest::Summary(std::string_view esa, std::int32_t szv) {
  db::BsmSatz bsm;
  bsm.BsmPlg = "PL1";
  bsm.BsmBdt = kDay;
  bsm.BsmEso = "E1";
  bsm.BsmEsa = esa;
  bsm.BsmSzv = szv;
  // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void. If
  // the read fails, the test is marked failed but still goes on with the record returned below.
  EXPECT_EQ(db::Bsm_PKeyRead(db(), &bsm).code(), 0) << db().last_error();
  return bsm;
}

int BookingTest::RowsOf(std::string_view pnr) {
  return QueryInt("select count(*) from Rzb730Bdp where BdpPnr=:b0", {pnr});
}

int BookingTest::FillPersonDay(std::string_view pnr, std::string_view esa, std::int32_t szv,
                               db::PnrSatz* out, db::BssSatz* bss) {
  // Initialise first, then set Pnr; the other way round the initialisation would clear it again.
  db::PnrSatz_Init(out);
  out->Pnr = pnr;
  *bss = db::BssSatz{};
  // The summary row is read before Fill_PnrBss is entered. If there is none, Summary records a
  // test failure and the call still goes ahead.
  return booking::Fill_PnrBss(db(), out, bss, Summary(esa, szv));
}

db::BssSatz BookingTest::Slot(std::string_view plg, std::string_view esa, std::int32_t von,
                              std::int32_t bis, std::int32_t asw) {
  db::BssSatz bss;
  bss.BssPlg = plg;
  bss.BssEso = "E1";
  bss.BssEsa = esa;
  bss.BssTtp = "AT";
  bss.BssVon = von;
  bss.BssBis = bis;
  bss.BssBsz = "FR";
  bss.BssAsw = asw;
  return bss;
}

db::PnrSatz BookingTest::PersonDay(std::string_view pnr, std::int32_t awp, std::int32_t ztv,
                                   std::int32_t ztb) {
  db::PnrSatz p;
  db::PnrSatz_Init(&p);
  p.Pnr = pnr;
  p.Dat = kDay;
  p.Plg = "PL1";
  p.Awp = awp;
  p.Zrm = 1;
  p.Azt = "M1";
  p.Ztv = ztv;
  p.Ztb = ztb;
  return p;
}

std::string BookingTest::LogText() const {
  // A file that cannot be opened yields an empty text, not a test failure.
  std::ifstream in(util::Log_FileName());
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Builds on an earlier BuildDay: the summary rows are kept and only three of their figures are
// zeroed, while the assignments, saved rows, corrections and error rows are deleted for all plans
// and days. Triggers installed by Refuse stay active, so one that matches these statements would
// refuse them too until AllowAll has run.
void BookingTest::ResetDay() {
  for (const char* table : {"Rzb730Bdp", "Rzb730Bdt", "Rzb735Bdk", "Rzb746Err"}) {
    Exec(std::string("delete  from ") + table);
  }
  Exec("update Rzb725Bsm  set BsmIst=0,BsmKor=0,BsmFkt=0");
  plan().Assignment("PL1", "E1", "A1", "P1", kDay, 480, 960);
}

int BookingTest::BookFirst(std::string_view key, db::BdkSatz* bdk) {
  *bdk = db::BdkSatz{};
  EXPECT_EQ(db::Bdk_KeyKor_Open(db(), key).code(), 0) << db().last_error();
  EXPECT_EQ(db::Bdk_KeyKor_Read(db(), bdk).code(), 0) << db().last_error();
  // The cursor is needed for one record only and is closed before the booking starts.
  db::Bdk_KeyKor_Close(db()).Ignore();
  const util::ParmSatz parm = TestJob(key);
  booking::BookingContext ctx(db(), parm);
  // Must follow the read, since the error context takes its plan from the correction just fetched.
  errors::Err_Init(bdk->BdkPlg, ctx.err, parm, errors::kErrKngKorrektur);
  // No unit of work is opened or committed here, unlike in RunBatch.
  return booking::Korrektur_Buchen(ctx, bdk);
}

db::Status BookingTest::ReadRowOf(std::string_view pnr, std::string_view esa, std::int32_t szv,
                                  std::int32_t asw, std::int32_t akt, db::BdpSatz* out) {
  *out = db::BdpSatz{};
  out->BdpPlg = "PL1";
  out->BdpEso = "E1";
  out->BdpEsa = esa;
  out->BdpPnr = pnr;
  out->BdpBdt = kDay;
  out->BdpSzv = szv;
  out->BdpAsw = asw;
  out->BdpAkt = akt;
  return db::Bdp_PKeyRead(db(), out);
}

void BookingTest::Recompute(std::string_view esa, std::int32_t szv, std::int32_t asw) {
  db::BsmSatz bsm;
  bsm.BsmPlg = "PL1";
  bsm.BsmBdt = kDay;
  bsm.BsmEso = "E1";
  bsm.BsmEsa = esa;
  bsm.BsmSzv = szv;
  bsm.BsmAsw = asw;
  // The stored row is loaded by key first, so that the update receives the whole record and not
  // just the key fields. The row must therefore exist already.
  ASSERT_EQ(db::Bsm_PKeyRead(db(), &bsm).code(), 0) << db().last_error();
  ASSERT_EQ(summary::Update_BsmSatz(db(), &bsm), 1) << db().last_error();
}

namespace {

// Expects a query with a single text column. All rows are collected before the cursor is closed,
// so the one named cursor can serve every list helper in turn.
std::vector<std::string> TextRows(db::Connection& conn, std::string_view text,
                                  std::initializer_list<db::Param> params) {
  std::vector<std::string> rows;
  db::Cursor& c = conn.cursor("BookingTest_Rows");
  EXPECT_EQ(conn.Open(c, text, params).code(), 0) << conn.last_error();
  Text<1000> row;
  while (c.Fetch({db::Out::Str(row)}).ok()) rows.push_back(row.str());
  c.Close().Ignore();
  return rows;
}

}  // namespace

std::vector<std::string> BookingTest::PlanRows(std::string_view pnr) {
  return TextRows(db(), kPlanRowsOf, {pnr});
}

// Plan and variant are not part of the short text, so rows that differ only there look the same;
// PlanRows tells them apart.
std::vector<std::string> BookingTest::Brief(std::string_view pnr) {
  return TextRows(db(),
                  "select BdpEsa||'/'||BdpSzv||'/'||BdpAkt||'/'||NVL(BdpSts,'~')||'/'||"
                  "NVL(BdpOsa,'-')  from Rzb730Bdp where (BdpPnr=:b0 and "
                  "BdpBdt=TO_DATE(:b1,'yyyymmdd')) order by BdpEsa,BdpSzv,BdpAkt",
                  {pnr, kDay});
}

// Not limited to a plan or a day, so a comparison also notices changes to slots the booking should
// have left alone.
std::vector<std::string> BookingTest::SummaryRows() { return TextRows(db(), kSummaryRows, {}); }

// Unlike the other full-row lists, this one includes the timestamp BdkDat, to the second. Two
// lists are equal only if that stamp is unchanged as well.
std::vector<std::string> BookingTest::CorrectionRows(std::string_view key) {
  return TextRows(db(), kCorrectionRows, {key});
}

int BookingTest::ErrorRows(std::int32_t fnr, std::string_view esa) {
  // An empty `esa` means no filter on the unit part, not a search for rows where it is empty.
  if (esa.empty()) return QueryInt("select count(*) from Rzb746Err where ErrFnr=:b0", {fnr});
  return QueryInt("select count(*) from Rzb746Err where (ErrFnr=:b0 and ErrEsa=:b1)", {fnr, esa});
}

void BookingTest::Refuse(std::string_view table, std::string_view op,
                         std::string_view condition) {
  // Static, so the number keeps rising across tests in the same process and no trigger name is
  // used twice. The first call makes refuse_1, the next refuse_2.
  static int counter = 0;
  const std::string name = "refuse_" + std::to_string(++counter);
  // Table, operation and condition become part of the statement text, because DDL takes no bind
  // variables. With "insert" and the condition NEW.BdpPnr='P1', only inserts of P1's rows are
  // refused.
  const std::string t(table);
  const std::string o(op);
  const std::string c(condition);
  if (is_postgres()) {
    // PostgreSQL triggers cannot hold their action inline, so each one gets a function of its own
    // with the same name. It needs no return value, as it ends by raising.
    Exec("create function " + name +
         "() returns trigger language plpgsql as $$ begin raise exception 'refused'; end $$");
    Exec("create trigger " + name + " before " + o + " on " + t + " for each row when (" + c +
         ") execute function " + name + "()");
  } else {
    // SQLite takes the action in the trigger body; raise(abort) undoes the refused statement but
    // leaves the transaction open.
    Exec("create trigger " + name + " before " + o + " on " + t + " when " + c +
         " begin select raise(abort, 'refused'); end");
  }
  // The table is kept with the name because PostgreSQL needs both to drop a trigger.
  refusals_.emplace_back(name, t);
}

void BookingTest::AllowAll() {
  for (const auto& [name, table] : refusals_) {
    if (is_postgres()) {
      // The trigger goes first: PostgreSQL will not drop a function that a trigger still depends
      // on.
      Exec("drop trigger " + name + " on " + table);
      Exec("drop function " + name + "()");
    } else {
      Exec("drop trigger " + name);
    }
  }
  // With the list emptied, a second call does nothing instead of dropping triggers that are
  // already gone.
  refusals_.clear();
}

}  // namespace korrbuch::testing
