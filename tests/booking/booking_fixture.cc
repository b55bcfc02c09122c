#include "booking/booking_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "booking/correction_run.h"
#include "util/log_file.h"
#include "util/parm_satz.h"

namespace korrbuch::testing {

void BookingTest::SetUp() {
  DbTest::SetUp();
  if (HasFatalFailure()) return;
  plan_ = std::make_unique<PlanBuilder>(db());
  logs_ = std::make_unique<TempDir>();
  std::filesystem::create_directories(logs_->path() + "/ostravine_php/log");
  std::filesystem::create_directories(logs_->path() + "/work");
  util::Log_Init("PLAN1", logs_->path() + "/work");
  util::Trace_Init(logs_->path() + "/work");
}

void BookingTest::BuildDay() {
  plan()
      .BaseCalendar("20161226", "20170108")
      .PlanCalendar("001", "20161226", "20170108")
      .Plan("PL1", "001")
      .UnitCaps("PL1", "E1", "A1", 10, 11)
      .Model("M1", "20160101", 480, 960, 600, 1080, "PS1")
      .Break("PS1", 720, 750)
      .CostRate("S1", "20160101", 30.0);
  for (const char* p : {"P1", "P2", "P3"}) {
    plan().Person(p, "E1", "A1", "20160101", 1, 1, "S1").WorkingTimes(p, "20161226", "20170108",
                                                                       "M1", "KST1");
  }
  plan()
      .Requirement("PL1", "E1", "A1", "AT", 480, 960, "FR", 2, 1, 3)
      .Requirement("PL1", "E1", "A2", "AT", 480, 960, "FR", 2, 1, 3)
      .Requirement("PL1", "E1", "A3", "AT", 600, 1080, "FR", 2, 1, 3)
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
  CorrectionRow c = Corr(key, lfd, 3, pnr, from, from_szv);
  c.oso = "E1";
  c.osa = std::string(to);
  c.osv = to_szv;
  return c;
}

void BookingTest::RunBatch(std::string_view key) {
  util::ParmSatz parm;
  parm.ParmErf = "TESTER";
  parm.ParmJbd = "20170101";
  parm.ParmJbk = key;
  db::UnitOfWork unit(db());
  ASSERT_EQ(unit.begin_status().code(), 0) << db().last_error();
  booking::Einsatzplan_KorrekturZeitraum(db(), parm, parm.ParmJbk);
  ASSERT_EQ(unit.Commit().code(), 0) << db().last_error();
}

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
  EXPECT_EQ(db::Bsm_PKeyRead(db(), &bsm).code(), 0) << db().last_error();
  return bsm;
}

int BookingTest::RowsOf(std::string_view pnr) {
  return QueryInt("select count(*) from Rzb730Bdp where BdpPnr=:b0", {pnr});
}

std::string BookingTest::LogText() const {
  std::ifstream in(util::Log_FileName());
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace korrbuch::testing
