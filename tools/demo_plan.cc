// demo_plan: fills a planning schema made by `korrbuch-admin init` with the
// demonstration plan of scripts/demo and queues the planners' batches.
//
//   demo_plan NET8 SCHEMA
//
// The plan: ward ST3 of plan KH1 from Monday 14 to Wednesday 16 December
// 2026, five nurses in the nursing group PFL and four staffing slots a day:
//
//   FRUEH  06:00-14:00  target 2, minimum 1, maximum 3   (model FD8)
//   SPAET  14:00-22:00  target 2, minimum 1, maximum 3   (model SD8)
//   NACHT  22:00-06:00  target 1, minimum 1, maximum 2   (model ND8)
//   ZWI    10:00-18:00  target 1, minimum 0, maximum 1   (model ZD8)
//
// and an on-call slot BER (08:00-16:00) that is defined but staffed on no
// day of the plan (no summary row). Each model has a half-hour break; the
// group PFL may swap FD8 and SD8. The plan switches the qualification,
// working-time, rest and overlap checks on for corrections. Every summary
// row is recomputed from the assignments with the service's own
// recomputation, so the plan starts out consistent.
//
// The batches (Tuesday 15 December):
//   PLANER-0001  MEIER        CLARA moves from FRUEH to SPAET
//   PLANER-0002  SCHULZ       DAVID's ZWI is taken away, DAVID goes to FRUEH
//   PLANER-0003  MEIER        EVA's NACHT is taken away, EVA goes to BER
//                             (BER is not staffed that day: the batch fails)
//   OPTVS-0004   OPTIMIERUNG  proposal for Wednesday: ANNA from FRUEH to SPAET
//   PLANER-0005  MEIER        BEN from SPAET to FRUEH, entered as a preview
//                             request (control state 5): Monday's late shift
//                             ends at 22:00, Tuesday's early one starts at
//                             06:00, 8 of the 11 hours of rest
// and one batch closed long ago (ALT-0000).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "db/connection.h"
#include "db/staffing_summary.h"
#include "summary/summary_update.h"
#include "support/plan_fixture.h"

namespace {

namespace db = korrbuch::db;
using korrbuch::testing::AssignmentRow;
using korrbuch::testing::CorrectionRow;
using korrbuch::testing::PlanBuilder;
using korrbuch::testing::PlanRow;
using korrbuch::testing::RequirementRow;
using korrbuch::testing::SummaryRow;

constexpr const char* kPlg = "KH1";
constexpr const char* kEso = "ST3";
constexpr const char* kMonday = "20261214";
constexpr const char* kTuesday = "20261215";
constexpr const char* kWednesday = "20261216";

struct Slot {
  const char* esa;
  const char* bsz;  // requirement code
  const char* model;
  std::int32_t von;
  std::int32_t bis;
  std::int32_t sol;
  std::int32_t min;
  std::int32_t max;
};

constexpr Slot kFrueh{"FRUEH", "FD", "FD8", 360, 840, 2, 1, 3};
constexpr Slot kSpaet{"SPAET", "SD", "SD8", 840, 1320, 2, 1, 3};
constexpr Slot kNacht{"NACHT", "ND", "ND8", 1320, 360, 1, 1, 2};
constexpr Slot kZwi{"ZWI", "ZD", "ZD8", 600, 1080, 1, 0, 1};
constexpr Slot kBer{"BER", "BD", "", 480, 960, 1, 0, 1};
constexpr Slot kStaffed[] = {kFrueh, kSpaet, kNacht, kZwi};

struct Person {
  const char* pnr;
  const char* sst;  // cost rate
  double rate;      // per hour
  // The slot of the person on Monday, Tuesday and Wednesday.
  Slot days[3];
};

const Person kPeople[] = {
    {"ANNA", "S1", 30.0, {kFrueh, kFrueh, kFrueh}},
    {"BEN", "S1", 30.0, {kSpaet, kSpaet, kSpaet}},
    {"CLARA", "S1", 30.0, {kSpaet, kFrueh, kSpaet}},
    {"DAVID", "S2", 28.0, {kFrueh, kZwi, kZwi}},
    {"EVA", "S3", 34.0, {kNacht, kNacht, kNacht}},
};

constexpr const char* kDays[] = {kMonday, kTuesday, kWednesday};

void BuildPlan(PlanBuilder& plan) {
  PlanRow row{kPlg, "001"};
  row.txt = "Station 3";
  // Switch set 3 applies to corrections: qualification, working time, rest
  // time and overlap are checked.
  row.set3 = {1, 1, 1, 1, 0, 0};
  plan.BaseCalendar("20261201", "20261231")
      .PlanCalendar("001", "20261201", "20261231")
      .Plan(row)
      .UnitCaps(kPlg, kEso, "PFL", 10, 11)
      .Model("FD8", "20260101", 360, 840, 360, 840, "PFD")
      .Model("SD8", "20260101", 840, 1320, 840, 1320, "PSD")
      .Model("ND8", "20260101", 1320, 360, 1320, 360, "PND")
      .Model("ZD8", "20260101", 600, 1080, 600, 1080, "PZD")
      .Break("PFD", 600, 630)
      .Break("PSD", 1080, 1110)
      .Break("PND", 1380, 1410)
      .Break("PZD", 780, 810)
      .Substitute("PFL", "FD8", "SD8")
      .Substitute("PFL", "SD8", "FD8")
      .CostRate("S1", "20260101", 30.0)
      .CostRate("S2", "20260101", 28.0)
      .CostRate("S3", "20260101", 34.0);

  for (const Slot& s : {kFrueh, kSpaet, kNacht, kZwi, kBer}) {
    RequirementRow r{kPlg, kEso, s.esa, "AT", s.von, s.bis};
    r.bsz = s.bsz;
    r.sol = s.sol;
    r.min = s.min;
    r.max = s.max;
    plan.Requirement(r);
  }
  for (const char* day : kDays) {
    for (const Slot& s : kStaffed) {
      SummaryRow r{kPlg, kEso, s.esa, day, s.von, s.bis};
      r.bsz = s.bsz;
      r.sol = s.sol;
      r.min = s.min;
      r.max = s.max;
      plan.Summary(r);
    }
  }

  for (const Person& p : kPeople) {
    plan.Person(p.pnr, kEso, "PFL", "20260101", 1, 1, p.sst);
    for (int d = 0; d < 3; ++d) {
      const Slot& s = p.days[d];
      plan.WorkingTime(p.pnr, kDays[d], s.model, kEso, "PFL");
      AssignmentRow a{kPlg, kEso, s.esa, p.pnr, kDays[d], s.von, s.bis};
      a.bsz = s.bsz;
      a.kst = kEso;
      a.pau = 30;
      a.kos = p.rate * 8;
      if (std::string_view(p.pnr) == "CLARA" && d == 1) {
        // Her early shift on Tuesday follows her late shift on Monday: the
        // rest-time check flagged it (1531, stored as 1505).
        a.fnr = 1505;
        a.ids[2] = 1;
      }
      plan.Assignment(a);
    }
  }
}

// The correction rows of Tuesday; `lfd` counts within the batch.
CorrectionRow Corr(const char* key, std::int32_t lfd, std::int32_t sta, const char* erf,
                   const char* dat, const char* pnr, const Slot& slot) {
  CorrectionRow c(key, lfd, sta, kPlg, pnr, kTuesday, kEso, slot.esa, slot.von);
  c.szb = slot.bis;
  c.bsz = slot.bsz;
  c.erf = erf;
  c.dat = dat;
  return c;
}

CorrectionRow Move(const char* key, std::int32_t lfd, const char* erf, const char* dat,
                   const char* pnr, const Slot& from, const Slot& to) {
  CorrectionRow c = Corr(key, lfd, 3, erf, dat, pnr, from);
  c.oso = kEso;
  c.osa = to.esa;
  c.osv = to.von;
  c.osb = to.bis;
  c.osz = to.bsz;
  return c;
}

void QueueBatches(PlanBuilder& plan) {
  plan.ControlRecord("ALT-0000", "20261201100000", 1);

  plan.Correction(Move("PLANER-0001", 1, "MEIER", "20261215074000", "CLARA", kFrueh, kSpaet))
      .ControlRecord("PLANER-0001", "20261215074000");

  plan.Correction(Corr("PLANER-0002", 1, 4, "SCHULZ", "20261215075500", "DAVID", kZwi))
      .Correction(Corr("PLANER-0002", 2, 2, "SCHULZ", "20261215075500", "DAVID", kFrueh))
      .ControlRecord("PLANER-0002", "20261215075500");

  plan.Correction(Corr("PLANER-0003", 1, 4, "MEIER", "20261215081000", "EVA", kNacht))
      .Correction(Corr("PLANER-0003", 2, 2, "MEIER", "20261215081000", "EVA", kBer))
      .ControlRecord("PLANER-0003", "20261215081000");

  CorrectionRow proposal = Move("OPTVS-0004", 1, "OPTIMIERUNG", "20261215083000", "ANNA", kFrueh,
                                kSpaet);
  proposal.sta = 9;
  proposal.bdt = kWednesday;
  plan.Correction(proposal).ControlRecord("OPTVS-0004", "20261215083000");

  // Asks for a preview (state 5): the service runs it and rolls it back.
  plan.Correction(Move("PLANER-0005", 1, "MEIER", "20261215082000", "BEN", kSpaet, kFrueh))
      .ControlRecord("PLANER-0005", "20261215082000", 5);
}

// Recomputes every summary row of the plan from its assignments.
bool RecomputeSummaries(db::Connection& conn) {
  for (const char* day : kDays) {
    for (const Slot& s : kStaffed) {
      db::BsmSatz bsm;
      bsm.BsmPlg = kPlg;
      bsm.BsmBdt = day;
      bsm.BsmEso = kEso;
      bsm.BsmEsa = s.esa;
      bsm.BsmSzv = s.von;
      db::Status st = db::Bsm_PKeyRead(conn, &bsm);
      if (!st.ok() || korrbuch::summary::Update_BsmSatz(conn, &bsm) != 1) {
        std::fprintf(stderr, "demo_plan: summary %s %s: status %ld: %s\n", s.esa, day,
                     static_cast<long>(st.code()), conn.last_error().c_str());
        return false;
      }
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: demo_plan NET8 SCHEMA\n", stderr);
    return 2;
  }
  db::Connection conn;
  db::Status s = conn.Connect("", "", argv[1], argv[2]);
  if (!s.ok()) {
    std::fprintf(stderr, "demo_plan: connect: status %ld: %s\n", static_cast<long>(s.code()),
                 conn.last_error().c_str());
    return 1;
  }
  PlanBuilder plan(conn);
  BuildPlan(plan);
  if (plan.status().ok() && !RecomputeSummaries(conn)) return 1;
  QueueBatches(plan);
  if (!plan.status().ok()) {
    std::fprintf(stderr, "demo_plan: status %ld: %s\n", static_cast<long>(plan.status().code()),
                 conn.last_error().c_str());
    return 1;
  }
  return 0;
}
