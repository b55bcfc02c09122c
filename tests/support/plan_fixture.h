// PlanBuilder: builds a small, coherent plan on either engine in a few
// readable lines, for booking tests, the demo and benchmarks:
//
//   PlanBuilder plan(db());
//   plan.BaseCalendar("20170101", "20171231")
//       .PlanCalendar("001", "20170101", "20171231")
//       .Plan("PL1", "001")
//       .Person("P1", "E1", "A1", "20170101")
//       .UnitCaps("PL1", "E1", "A1", 10, 11)
//       .Model("M1", "20170101", 480, 960, 600, 1080)
//       .WorkingTime("P1", "20170102", "M1", "KST1");
//
// Every row goes in as plain SQL in the layer's dialect (TO_DATE for
// dates), so the same scenario builds on SQLite and PostgreSQL. Each method
// commits what it wrote. Dates are "yyyymmdd" texts; an empty text stores
// NULL (an open end, for instance). Whatever a method does not name gets a
// plain default. A failed statement is reported as a test failure and kept
// in status().
#ifndef KORRBUCH_TESTS_SUPPORT_PLAN_FIXTURE_H_
#define KORRBUCH_TESTS_SUPPORT_PLAN_FIXTURE_H_

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "db/connection.h"
#include "db/status.h"

namespace korrbuch::testing {

// Calendar facts of one day, as the base calendar holds them: ISO weeks
// (week 1 holds the year's first Thursday) and weekday numbers 1 Monday to
// 7 Sunday.
struct CalendarFacts {
  std::int32_t jhr = 0;  // year
  std::int32_t mon = 0;  // month
  std::int32_t tag = 0;  // day of the month
  std::int32_t wch = 0;  // ISO calendar week
  std::int32_t wtg = 0;  // weekday, 1 Monday .. 7 Sunday
  std::int32_t jtg = 0;  // day of the year
  std::int32_t jwc = 0;  // year to which the calendar week belongs
};
CalendarFacts FactsOf(std::string_view day);

// The day `days` days after `day` ("yyyymmdd"), by the Gregorian calendar.
std::string DayPlus(std::string_view day, int days);

// The six rule switches of one set: Qu, Ar, Ru, Me, Am, Re.
using Switches = std::array<std::int32_t, 6>;

// One plan row of Rzb701Plg.
struct PlanRow {
  PlanRow(std::string plg_, std::string kal_) : plg(std::move(plg_)), kal(std::move(kal_)) {}
  std::string plg;
  std::string kal;
  std::string txt = "Testplan";
  std::int32_t hzt = 0;
  std::int32_t sta = 0;
  std::string dat;  // "yyyymmddHH24MISS", empty: NULL
  std::string erf = "PLANER";
  std::string pdt;
  std::string plr;
  std::string pgm;
  std::string usr;
  std::string beg;
  std::int32_t fts = 0;
  Switches set1{};
  Switches set2{};
  Switches set3{};
  // Only where the plan table has these columns; unset: left NULL.
  std::optional<std::int32_t> opt;
  std::optional<std::int32_t> opl;
};

// One requirement definition of Rzb720Bss.
struct RequirementRow {
  RequirementRow(std::string plg_, std::string eso_, std::string esa_, std::string ttp_,
                 std::int32_t von_, std::int32_t bis_)
      : plg(std::move(plg_)),
        eso(std::move(eso_)),
        esa(std::move(esa_)),
        ttp(std::move(ttp_)),
        von(von_),
        bis(bis_) {}
  std::string plg;
  std::string eso;
  std::string esa;
  std::string ttp;
  std::int32_t von;
  std::int32_t bis;
  std::string bsz = "FR";
  std::string txt;
  std::int32_t sol = 1;
  std::int32_t min = 1;
  std::int32_t max = 1;
  double mwt = 0.0;
  std::int32_t vtg = 0;
  std::int32_t atg = 0;
  std::int32_t kgw = 0;
  std::int32_t kmw = 0;
  std::int32_t asw = 0;
};

// One staffing summary row of Rzb725Bsm. The calendar columns default to
// the facts of the day.
struct SummaryRow {
  SummaryRow(std::string plg_, std::string eso_, std::string esa_, std::string bdt_,
             std::int32_t szv_, std::int32_t szb_);
  std::string plg;
  std::string eso;
  std::string esa;
  std::string bdt;
  std::int32_t szv;
  std::int32_t szb;
  std::int32_t asw = 0;
  std::string bsz = "FR";
  std::int32_t jhr;
  std::int32_t mon;
  std::int32_t woc;
  std::int32_t jwc;
  std::int32_t tag;
  std::string ttp = "AT";
  std::int32_t sol = 1;
  std::int32_t min = 1;
  std::int32_t max = 1;
  std::int32_t ist = 0;
  std::int32_t htg = 0;
  std::int32_t htv = 0;
  std::int32_t htn = 0;
  std::int32_t kng = 0;
  std::int32_t fkt = 0;
  std::int32_t sta = 0;
  std::string erf = "PLANER";
  std::array<std::int32_t, 8> ids{};
  std::int32_t kor = 0;
  double kos = 0.0;
  double ko2 = 0.0;
  // Only where the summary table has these columns; unset: left NULL.
  std::optional<std::int32_t> ova;
  std::optional<std::int32_t> ove;
};

// One assignment row of Rzb730Bdp: an ordinary active assignment unless
// told otherwise (status " ", codes three blanks, BdpAkt the slot start,
// the working time the slot time, BdpDat the time of the insert).
struct AssignmentRow {
  AssignmentRow(std::string plg_, std::string eso_, std::string esa_, std::string pnr_,
                std::string bdt_, std::int32_t szv_, std::int32_t szb_);
  std::string plg;
  std::string eso;
  std::string esa;
  std::string pnr;
  std::string bdt;
  std::int32_t szv;
  std::int32_t szb;
  std::int32_t asw = 0;
  std::optional<std::int32_t> akt;  // unset: szv (an active row)
  std::string bsz = "FR";
  std::int32_t jhr;
  std::int32_t mon;
  std::int32_t woc;
  std::int32_t jwc;
  std::int32_t tag;
  std::string ttp = "AT";
  std::int32_t ztv;
  std::int32_t ztb;
  std::string kst;
  std::string fc1 = "   ";
  std::string fc2 = "   ";
  std::string fc3 = "   ";
  std::string oso;
  std::string osa;
  std::int32_t osv = 0;
  std::int32_t osb = 0;
  std::string osz;
  std::int32_t osw = 0;
  std::string sts = " ";
  std::int32_t fnr = 0;
  std::int32_t sta = 0;
  std::string txt;
  std::string erf = "PLANER";
  std::int32_t azt;  // default: the slot's length in minutes
  std::array<std::int32_t, 8> ids{};
  std::int32_t rnd = 0;
  std::int32_t bnr = 1;
  std::int32_t awp = 1;
  std::int32_t pau = 0;
  std::int32_t bzt;  // default: the slot's length in minutes
  double kos = 0.0;
};

// One row of the correction table Rzb735Bdk. Kind `sta`: 2 create,
// 3 change, 4 delete, 9 optimisation proposal.
struct CorrectionRow {
  CorrectionRow(std::string key_, std::int32_t lfd_, std::int32_t sta_, std::string plg_,
                std::string pnr_, std::string bdt_, std::string eso_, std::string esa_,
                std::int32_t szv_);
  std::string key;
  std::int32_t lfd;
  std::int32_t sta;
  std::string plg;
  std::string pnr;
  std::string bdt;
  std::string eso;
  std::string esa;
  std::int32_t szv;
  std::int32_t szb = 0;
  std::int32_t asw = 0;
  std::optional<std::int32_t> akt;  // unset: szv
  std::string bsz;
  std::int32_t jhr = 0;
  std::int32_t mon = 0;
  std::int32_t woc = 0;
  std::int32_t jwc = 0;
  std::int32_t tag = 0;
  std::string ttp;
  std::int32_t ztv = 0;
  std::int32_t ztb = 0;
  std::string kst;
  std::string fc1 = "   ";
  std::string fc2 = "   ";
  std::string fc3 = "   ";
  std::string oso;  // second slot (target of a change)
  std::string osa;
  std::int32_t osv = 0;
  std::int32_t osb = 0;
  std::string osz;
  std::int32_t osw = 0;
  std::string sts = " ";
  std::int32_t fnr = 0;
  std::string dat;  // "yyyymmddHH24MISS", empty: NULL
  std::string txt;
  std::string erf = "PLANER";
  std::int32_t azt = 0;
  std::array<std::int32_t, 8> ids{};
  std::int32_t rnd = 0;
  std::string zvo;  // period of the batch; empty: the day
  std::string zbi;
};

class PlanBuilder {
 public:
  explicit PlanBuilder(db::Connection& db) : db_(db) {}
  PlanBuilder(const PlanBuilder&) = delete;
  PlanBuilder& operator=(const PlanBuilder&) = delete;

  // Calendars.
  // Makes the shared base calendar hold exactly the days from..to
  // (RZBSHARE.Rzb133Bak is shared by every planning schema, and by all
  // tests on PostgreSQL, so whatever it held before is removed).
  PlanBuilder& BaseCalendar(std::string_view from, std::string_view to);
  // Adds the days from..to to the base calendar, keeping what it holds.
  PlanBuilder& AddBaseCalendar(std::string_view from, std::string_view to);
  // Plan calendar `num` (Rzb133Ka2): one row per day from..to.
  PlanBuilder& PlanCalendar(std::string_view num, std::string_view from, std::string_view to,
                            std::string_view ttp = "AT", std::string_view ptp = "AT",
                            std::int32_t gwt = 0);
  // Replaces (or adds) one day of plan calendar `num`.
  PlanBuilder& PlanCalendarDay(std::string_view num, std::string_view day, std::string_view ttp,
                               std::string_view ptp, std::int32_t gwt = 0);

  // Plans (Rzb701Plg) and their own day entries (Rzb755Pka).
  PlanBuilder& Plan(std::string_view plg, std::string_view kal, const Switches& set1 = {},
                    const Switches& set2 = {}, const Switches& set3 = {});
  PlanBuilder& Plan(const PlanRow& row);
  // An entry of plan `plg` under calendar number `num`; an empty ttp or an
  // unset gwt stores NULL.
  PlanBuilder& PlanDay(std::string_view plg, std::string_view num, std::string_view day,
                       std::string_view ttp, std::optional<std::int32_t> gwt = 0);

  // People, units and working time.
  // A person's home unit and planning kind valid from..to (to empty: open).
  PlanBuilder& Person(std::string_view pnr, std::string_view eso, std::string_view esa,
                      std::string_view from, std::int32_t awp = 1, std::int32_t zrm = 1,
                      std::string_view sst = "", std::string_view to = "");
  PlanBuilder& UnitCaps(std::string_view plg, std::string_view eso, std::string_view esa,
                        std::int32_t azk, std::int32_t rzk);
  // The person's working-time model, cost centre and group on one day.
  PlanBuilder& WorkingTime(std::string_view pnr, std::string_view day, std::string_view azt,
                           std::string_view kst = "", std::string_view agr = "");
  // The same for every day from..to.
  PlanBuilder& WorkingTimes(std::string_view pnr, std::string_view from, std::string_view to,
                            std::string_view azt, std::string_view kst = "",
                            std::string_view agr = "");
  // A working-time model with its two time pairs, valid from..to.
  PlanBuilder& Model(std::string_view num, std::string_view from, std::int32_t kev,
                     std::int32_t keb, std::int32_t glv, std::int32_t glb,
                     std::string_view psm = "", std::int32_t sol = 1, std::string_view to = "");
  // Model `aze` may stand in for model `azt` in group `agr`.
  PlanBuilder& Substitute(std::string_view agr, std::string_view azt, std::string_view aze);
  PlanBuilder& Break(std::string_view psm, std::int32_t von, std::int32_t bis);
  // A cost rate valid from..to; an unset rate stores NULL.
  PlanBuilder& CostRate(std::string_view kss, std::string_view from, std::optional<double> wrt,
                        std::string_view to = "");

  // Requirements and qualifications.
  PlanBuilder& Requirement(std::string_view plg, std::string_view eso, std::string_view esa,
                           std::string_view ttp, std::int32_t von, std::int32_t bis,
                           std::string_view bsz = "FR", std::int32_t sol = 1, std::int32_t min = 1,
                           std::int32_t max = 1, std::int32_t asw = 0);
  PlanBuilder& Requirement(const RequirementRow& row);
  PlanBuilder& Qualification(std::string_view pnr, std::string_view qfk, std::string_view from,
                             std::string_view to = "");
  PlanBuilder& RequiredQualification(std::string_view esa, std::string_view qfk);

  // Summary rows, assignments, corrections.
  PlanBuilder& Summary(std::string_view plg, std::string_view eso, std::string_view esa,
                       std::string_view day, std::int32_t szv, std::int32_t szb,
                       std::int32_t sol = 1, std::int32_t min = 1, std::int32_t max = 1,
                       std::int32_t asw = 0);
  PlanBuilder& Summary(const SummaryRow& row);
  PlanBuilder& Assignment(std::string_view plg, std::string_view eso, std::string_view esa,
                          std::string_view pnr, std::string_view day, std::int32_t szv,
                          std::int32_t szb, std::string_view sts = " ",
                          std::optional<std::int32_t> akt = std::nullopt);
  PlanBuilder& Assignment(const AssignmentRow& row);
  PlanBuilder& Correction(const CorrectionRow& row);
  // The control record (BdkLfd 999) of batch `key`; bdkdat "yyyymmddHH24MISS".
  PlanBuilder& ControlRecord(std::string_view key, std::string_view bdkdat, std::int32_t sta = 0);

  // What a batch run only reads, for a day of plan PL1 (calendar "001"
  // from 2016-12-26 to 2017-01-08): slots A1 and A2 08:00-16:00 and A3
  // 10:00-18:00 of unit E1 (code FR, target 2, minimum 1, maximum 3), and
  // people P1 to P3 of unit E1/A1 (planning kind 1, model M1 08:00-16:00
  // with a break 12:00-12:30, cost rate 30.00, caps 10 h a day and 11 h
  // rest). Summary rows and assignments are the caller's.
  PlanBuilder& StaffingDay();

  // The first failure met, 0 while every statement succeeded.
  db::Status status() const { return status_; }

 private:
  void Run(std::string_view text, std::initializer_list<db::Param> params);
  PlanBuilder& Commit();

  db::Connection& db_;
  db::Status status_;
};

}  // namespace korrbuch::testing

#endif  // KORRBUCH_TESTS_SUPPORT_PLAN_FIXTURE_H_
