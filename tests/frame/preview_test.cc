// The preview of a batch: run as the service books it and rolled back. For
// every kind of batch the preview equals, row for row, what the service
// books when the same batch is then opened; a preview changes no table but
// the explanation table and the previewed control record; the service takes
// preview requests in queue order.
#include "frame/preview_report.h"
#include "frame/preview_request.h"
#include "frame/preview_run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "db/explanations.h"
#include "db/plan_snapshot.h"
#include "db/preview_queue.h"
#include "db/staffing_summary.h"
#include "frame/batch_booking.h"
#include "support/db_fixture.h"
#include "support/golden.h"
#include "support/log_dirs.h"
#include "support/plan_fixture.h"
#include "support/service_run.h"
#include "support/subtransaction_count.h"
#include "util/log_file.h"

namespace korrbuch::frame {
namespace {

using korrbuch::testing::CorrectionRow;
using korrbuch::testing::DayPlus;
using korrbuch::testing::PlanBuilder;

constexpr const char* kDay = "20170102";

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

CorrectionRow Corr(const std::string& key, std::int32_t lfd, std::int32_t sta, const char* pnr,
                   const char* esa, std::int32_t szv) {
  return CorrectionRow(key, lfd, sta, "PL1", pnr, kDay, "E1", esa, szv);
}

CorrectionRow Move(const std::string& key, std::int32_t lfd, const char* pnr, const char* from,
                   std::int32_t from_szv, const char* to, std::int32_t to_szv) {
  CorrectionRow c = Corr(key, lfd, 3, pnr, from, from_szv);
  c.oso = "E1";
  c.osa = to;
  c.osv = to_szv;
  return c;
}

util::ParmSatz Job(std::string_view key) {
  util::ParmSatz parm;
  parm.ParmErf = "TESTER";
  parm.ParmJbd = "20170101";
  parm.ParmJbk = key;
  return parm;
}

// An assignment row as text without the columns a preview cannot predict
// (BdpRnd, drawn at random; BdpDat, the time of writing) and without its
// number among the person's rows of the day (BdpBnr), which follows the
// order in which the database returns rows of the same start: no statement
// fixes it, and it may differ after a rollback. The numbers are compared
// apart, as the set of numbers of each person, day and start.
std::string Comparable(const db::BdpSatz& r) {
  db::BdpSatz c = r;
  c.BdpRnd = 0;
  c.BdpBnr = 0;
  c.BdpDat.Clear();
  std::ostringstream o;
  o << c.BdpPlg.view() << '|' << c.BdpPnr.view() << '|' << c.BdpBdt.view() << '|'
    << c.BdpEso.view() << '|' << c.BdpEsa.view() << '|' << c.BdpSzv << '|' << c.BdpSzb << '|'
    << c.BdpBsz.view() << '|' << c.BdpJhr << '|' << c.BdpMon << '|' << c.BdpWoc << '|'
    << c.BdpJwc << '|' << c.BdpTtp.view() << '|' << c.BdpTag << '|' << c.BdpZtv << '|'
    << c.BdpZtb << '|' << c.BdpKst.view() << '|' << c.BdpFc1.view() << '|' << c.BdpFc2.view()
    << '|' << c.BdpFc3.view() << '|' << c.BdpOso.view() << '|' << c.BdpOsa.view() << '|'
    << c.BdpOsv << '|' << c.BdpOsb << '|' << c.BdpOsz.view() << '|' << c.BdpOsw << '|'
    << c.BdpAsw << '|' << c.BdpAwp << '|' << c.BdpSts.view() << '|' << c.BdpFnr << '|'
    << c.BdpSta << '|' << c.BdpTxt.view() << '|' << c.BdpErf.view() << '|' << c.BdpAzt << '|'
    << c.BdpId1 << c.BdpId2 << c.BdpId3 << c.BdpId4 << c.BdpId5 << c.BdpId6 << c.BdpId7
    << c.BdpId8 << '|' << c.BdpAkt << '|' << c.BdpBnr << '|' << c.BdpPau << '|' << c.BdpBzt
    << '|' << c.BdpKos;
  return o.str();
}

std::string Comparable(const db::BsmSatz& b) {
  std::ostringstream o;
  o << b.BsmIst << '|' << b.BsmFkt << '|' << b.BsmKos << '|' << b.BsmKo2 << '|' << b.BsmHtg
    << '|' << b.BsmHtv << '|' << b.BsmHtn << '|' << b.BsmKor << '|' << b.BsmOva << '|'
    << b.BsmOve << '|' << b.BsmSol << '|' << b.BsmMin << '|' << b.BsmMax << '|' << b.BsmId1
    << b.BsmId2 << b.BsmId3 << b.BsmId4;
  return o.str();
}

std::string Comparable(const db::ErrZeile& e) {
  std::ostringstream o;
  o << e.ErrPlg.view() << '|' << e.ErrKng.view() << '|' << e.ErrLfn << '|' << e.ErrPnr.view()
    << '|' << e.ErrEso.view() << '|' << e.ErrEsa.view() << '|' << e.ErrKnz.view() << '|'
    << e.ErrBdt.view() << '|' << e.ErrZtv << '|' << e.ErrZtb << '|' << e.ErrFnr << '|'
    << e.ErrErf.view() << '|' << e.ErrJbd.view() << '|' << e.ErrJbk.view();
  return o.str();
}

std::string Comparable(const db::BdkSatz& k) {
  std::ostringstream o;
  o << k.BdkKey.view() << '|' << k.BdkLfd << '|' << k.BdkPnr.view() << '|' << k.BdkBdt.view()
    << '|' << k.BdkEso.view() << '|' << k.BdkEsa.view() << '|' << k.BdkSzv << '|'
    << k.BdkOso.view() << '|' << k.BdkOsa.view() << '|' << k.BdkOsv << '|' << k.BdkSta << '|'
    << k.BdkFnr << '|' << k.BdkId1 << k.BdkId2 << k.BdkId3 << k.BdkId4 << '|' << k.BdkAkt
    << '|' << k.BdkRnd << '|' << k.BdkDat.view();
  return o.str();
}

// The numbers BdpBnr of the rows, by person, day and start.
std::map<std::string, std::multiset<std::int32_t>> Numbers(const std::vector<db::BdpSatz>& rows) {
  std::map<std::string, std::multiset<std::int32_t>> out;
  for (const db::BdpSatz& r : rows) {
    out[std::string(r.BdpPnr.view()) + "|" + std::string(r.BdpBdt.view()) + "|" +
        std::to_string(r.BdpSzv)]
        .insert(r.BdpBnr);
  }
  return out;
}

// JSON text with the values of BdpRnd, BdpDat and BdpBnr blanked.
std::string Unforeseeable(const std::string& json) {
  static const std::regex kDrawn("\"(BdpRnd|BdpDat|BdpBnr)\":(\"[0-9]*\"|[0-9]+)");
  return std::regex_replace(json, kDrawn, "\"$1\":_");
}

// Rows by key, as "key -> text".
std::map<std::string, std::string> ByKey(const std::vector<db::BdpSatz>& rows) {
  std::map<std::string, std::string> out;
  for (const db::BdpSatz& r : rows) {
    out[std::string(r.BdpPlg.view()) + "|" + std::string(r.BdpEso.view()) + "|" +
        std::string(r.BdpEsa.view()) + "|" + std::to_string(r.BdpSzv) + "|" +
        std::to_string(r.BdpAsw) + "|" + std::to_string(r.BdpAkt) + "|" +
        std::string(r.BdpPnr.view()) + "|" + std::string(r.BdpBdt.view())] = Comparable(r);
  }
  return out;
}

// The net change as "key: before -> after" lines ("-" for no row).
std::vector<std::string> Changes(const std::map<std::string, std::string>& before,
                                 const std::map<std::string, std::string>& after) {
  std::set<std::string> keys;
  for (const auto& [k, v] : before) keys.insert(k);
  for (const auto& [k, v] : after) keys.insert(k);
  std::vector<std::string> out;
  for (const std::string& k : keys) {
    const auto b = before.find(k);
    const auto a = after.find(k);
    const std::string bt = b == before.end() ? "-" : b->second;
    const std::string at = a == after.end() ? "-" : a->second;
    if (bt != at) out.push_back(k + ": " + bt + " -> " + at);
  }
  return out;
}

class PreviewTest : public korrbuch::testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (HasFatalFailure()) return;
    korrbuch::testing::OpenLogs(logs_);
    PlanBuilder plan(db());
    plan.StaffingDay();
    ASSERT_EQ(plan.status().code(), 0);
    // The rest check on in the plan's switch set of corrections.
    Exec("update Rzb701Plg set PlgRu3=1,PlgAr3=1,PlgMe3=1 where PlgPlg='PL1'");
  }

  // The written tables emptied and filled as before any batch: the three
  // summaries, P1 in A1, P2 until 22:00 the day before.
  void FreshDay() {
    for (const char* t : {"Rzb730Bdp", "Rzb725Bsm", "Rzb735Bdk", "Rzb746Err", "Rzb730Bdt",
                          "Kbr901Erl"}) {
      Exec(std::string("delete from ") + t);
    }
    PlanBuilder plan(db());
    plan.Summary("PL1", "E1", "A1", kDay, 480, 960, 2, 1, 3)
        .Summary("PL1", "E1", "A2", kDay, 480, 960, 2, 1, 3)
        .Summary("PL1", "E1", "A3", kDay, 600, 1080, 2, 1, 3)
        .Assignment("PL1", "E1", "A1", "P1", kDay, 480, 960)
        .Assignment("PL1", "E1", "A1", "P2", DayPlus(kDay, -1), 840, 1320);
    ASSERT_EQ(plan.status().code(), 0);
  }

  // Every row of every table of the planning schema but Kbr901Erl, and the
  // correction table without the control record of `key`.
  std::string DumpAll(const std::string& key) {
    std::string out;
    for (const std::string& table : Tables()) {
      if (Lower(table) == "kbr901erl") continue;
      const std::vector<std::string> columns = Columns(table);
      std::string select = "select ";
      for (std::size_t i = 0; i < columns.size(); ++i) select += (i ? "," : "") + columns[i];
      select += " from " + table;
      if (Lower(table) == "rzb735bdk") select += " where not (BdkKey='" + key + "' and BdkLfd=999)";
      std::vector<std::string> rows = Rows(select, columns.size());
      std::sort(rows.begin(), rows.end());
      out += table + ":\n";
      for (const std::string& r : rows) out += r + "\n";
    }
    return out;
  }

  int ControlState(const std::string& key) {
    return QueryInt("select BdkSta  from Rzb735Bdk where BdkKey=:b0 and BdkLfd=999", {key});
  }

  RunAttempts attempts;  // the service's count of the previews' runs

 private:
  std::vector<std::string> Tables() {
    std::vector<std::string> out;
    Text<64> name;
    db::Cursor c;
    if (is_postgres()) {
      EXPECT_EQ(db().Open(c,
                          "select cast(table_name as varchar(64)) from information_schema.tables "
                          "where table_schema=:b0 order by 1",
                          {Lower(schema())})
                    .code(),
                0);
    } else {
      EXPECT_EQ(db().Open(c,
                          "select name from sqlite_master where type='table' and name not like "
                          "'sqlite%' order by 1",
                          {})
                    .code(),
                0);
    }
    while (c.Fetch({db::Out::Str(name)}).ok()) out.emplace_back(name.c_str());
    c.Close().Ignore();
    EXPECT_GT(out.size(), 10u);
    return out;
  }

  std::vector<std::string> Columns(const std::string& table) {
    std::vector<std::string> out;
    Text<64> column;
    db::Cursor c;
    if (is_postgres()) {
      EXPECT_EQ(db().Open(c,
                          "select cast(column_name as varchar(64)) from "
                          "information_schema.columns where table_schema=:b0 and "
                          "table_name=:b1 order by ordinal_position",
                          {Lower(schema()), Lower(table)})
                    .code(),
                0);
    } else {
      EXPECT_EQ(db().Open(c, "select name from pragma_table_info(:b0) order by cid", {table}).code(),
                0);
    }
    while (c.Fetch({db::Out::Str(column)}).ok()) out.emplace_back(column.c_str());
    c.Close().Ignore();
    return out;
  }

  std::vector<std::string> Rows(const std::string& select, std::size_t width) {
    std::vector<std::string> out;
    std::vector<Text<256>> values(width);
    std::vector<db::Out> outs;
    for (Text<256>& v : values) outs.push_back(db::Out::Str(v, db::Ind::kNullKeeps));
    db::Cursor cursor;
    EXPECT_EQ(db().Open(cursor, select, {}).code(), 0) << db().last_error() << " in " << select;
    for (;;) {
      for (Text<256>& v : values) v = "(null)";
      if (!cursor.Fetch(outs).ok()) break;
      std::string line;
      for (std::size_t i = 0; i < values.size(); ++i) line += (i ? "|" : "") + std::string(values[i].c_str());
      out.push_back(line);
    }
    cursor.Close().Ignore();
    return out;
  }

  korrbuch::testing::TempDir logs_;
};

TEST_P(PreviewTest, EqualsTheBookingOfTheSameBatchRowForRow) {
  struct Case {
    const char* name;
    std::string key;
    std::function<void(PlanBuilder&, const std::string&)> batch;
    bool all_booked;
  };
  const std::vector<Case> cases = {
      {"create", "K1",
       [](PlanBuilder& p, const std::string& k) { p.Correction(Corr(k, 1, 2, "P3", "A3", 600)); },
       true},
      {"change", "K2",
       [](PlanBuilder& p, const std::string& k) {
         p.Correction(Move(k, 1, "P1", "A1", 480, "A2", 480));
       },
       true},
      {"delete", "K3",
       [](PlanBuilder& p, const std::string& k) { p.Correction(Corr(k, 1, 4, "P1", "A1", 480)); },
       true},
      {"rest failure, booked with its error row", "K4",
       [](PlanBuilder& p, const std::string& k) { p.Correction(Corr(k, 1, 2, "P2", "A1", 480)); },
       true},
      {"a failing batch put back", "K5",
       [](PlanBuilder& p, const std::string& k) {
         p.Correction(Move(k, 1, "P1", "A1", 480, "A2", 480))
             .Correction(Corr(k, 2, 2, "P1", "A9", 480));
       },
       false},
      {"a proposal batch", "OPTVS7",
       [](PlanBuilder& p, const std::string& k) {
         CorrectionRow c = Corr(k, 1, 2, "P3", "A2", 480);
         c.erf = "OPTIMIERUNG";
         p.Correction(c);
       },
       true},
  };
  // The reports (sentences and JSON) of every case, pinned in tests/golden.
  std::string reports;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FreshDay();
    {
      PlanBuilder plan(db());
      c.batch(plan, c.key);
      plan.ControlRecord(c.key, "20170102080000", db::kSteuersatzVorschau);
      ASSERT_EQ(plan.status().code(), 0);
    }
    const util::ParmSatz parm = Job(c.key);
    const std::string tables_before = DumpAll(c.key);

    Vorschau v;
    ASSERT_EQ(VorschauLaufen(db(), parm, c.key, true, &v).code(), 0) << db().last_error();
    EXPECT_EQ(v.alle_gebucht, c.all_booked);
    reports += VorschauText(v) + Unforeseeable(VorschauJson(v)) + "\n";
    ASSERT_EQ(BookPreviewRequest(db(), parm, db::ParmKey(c.key), attempts),
              BatchOutcome::kCommitted);
    EXPECT_EQ(ControlState(c.key), db::kSteuersatzVorschauFertig);
    EXPECT_EQ(DumpAll(c.key), tables_before) << "a preview changes no other table";
    std::vector<db::ErlSatz> report;
    ASSERT_EQ(db::Erl_Read(db(), c.key, db::kErlArtVorschau, &report).code(), 0);
    EXPECT_EQ(report.back().ErlPrf, "Vorschau");
    EXPECT_EQ(report.back().ErlLfd, db::kErlLfdBatch);
    // The same report as the admin's (each run draws its own BdpRnd, and
    // writes at its own time).
    EXPECT_EQ(Unforeseeable(report.back().ErlJsn), Unforeseeable(VorschauJson(v)));

    // The batch opened and booked as the service books it.
    const std::vector<std::string> persons = {"P1", "P2", "P3"};
    std::vector<db::BdpSatz> rows_before, rows_after, part;
    for (const std::string& p : persons) {
      ASSERT_EQ(db::Bdp_PnrZeitraum_Read(db(), p, "20161226", "20170108", &part).code(), 0);
      rows_before.insert(rows_before.end(), part.begin(), part.end());
    }
    std::vector<db::ErrZeile> errors_before, errors_after;
    ASSERT_EQ(db::Err_Jbk_Read(db(), c.key, &errors_before).code(), 0);
    Exec("update Rzb735Bdk set BdkSta=0 where BdkKey=:b0 and BdkLfd=999", {c.key});
    ASSERT_EQ(BookBatch(db(), parm, db::ParmKey(c.key), [](long) { return true; }),
              BatchOutcome::kCommitted);
    for (const std::string& p : persons) {
      ASSERT_EQ(db::Bdp_PnrZeitraum_Read(db(), p, "20161226", "20170108", &part).code(), 0);
      rows_after.insert(rows_after.end(), part.begin(), part.end());
    }
    ASSERT_EQ(db::Err_Jbk_Read(db(), c.key, &errors_after).code(), 0);

    // Assignments: the preview's net change is the booking's.
    std::map<std::string, std::string> pv_before, pv_after;
    for (const ZeilenAenderung& z : v.zuordnungen) {
      if (z.vorher) pv_before.merge(ByKey({*z.vorher}));
      if (z.nachher) pv_after.merge(ByKey({*z.nachher}));
    }
    const std::vector<std::string> booked = Changes(ByKey(rows_before), ByKey(rows_after));
    EXPECT_EQ(booked.empty(), !c.all_booked) << "a batch put back leaves the rows as they were";
    EXPECT_EQ(Changes(pv_before, pv_after), booked);
    // The numbers of the rows of each person, day and start: the plan as
    // the preview leaves it (the rows before with its changes) and as booked.
    std::map<std::string, db::BdpSatz> pv_state;
    auto key_of = [](const db::BdpSatz& r) { return ByKey({r}).begin()->first; };
    for (const db::BdpSatz& r : rows_before) pv_state[key_of(r)] = r;
    for (const ZeilenAenderung& z : v.zuordnungen) {
      if (z.nachher) {
        pv_state[key_of(*z.nachher)] = *z.nachher;
      } else {
        pv_state.erase(key_of(*z.vorher));
      }
    }
    std::vector<db::BdpSatz> pv_rows;
    for (const auto& [key, r] : pv_state) pv_rows.push_back(r);
    EXPECT_EQ(Numbers(pv_rows), Numbers(rows_after));
    // Per correction, the rows of its person and day it changed add up.
    std::size_t changed = 0;
    for (const VorschauKorrektur& k : v.korrekturen) changed += k.zeilen.size();
    if (c.all_booked) {
      EXPECT_GE(changed, booked.size());
    }

    // Summaries of the slots concerned, before and after.
    ASSERT_FALSE(v.bedarfe.empty());
    for (const VorschauBedarf& b : v.bedarfe) {
      db::BsmSatz now = b.slot.Summary();
      const db::Status s = db::Bsm_PKeyRead(db(), &now);
      ASSERT_EQ(s.ok(), b.nachher.has_value()) << b.slot.esa.view();
      if (b.nachher) {
        EXPECT_EQ(Comparable(*b.nachher), Comparable(now)) << b.slot.esa.view();
      }
    }
    // Error rows: those the booking wrote.
    std::vector<std::string> new_errors;
    for (std::size_t i = errors_before.size(); i < errors_after.size(); ++i) {
      new_errors.push_back(Comparable(errors_after[i]));
    }
    std::vector<std::string> pv_errors;
    for (const db::ErrZeile& e : v.fehlerzeilen) pv_errors.push_back(Comparable(e));
    EXPECT_EQ(pv_errors, new_errors);
    // The correction rows as the booking left them.
    std::vector<std::string> corrections, pv_corrections;
    db::BdkSatz k;
    db::Status s = db::Bdk_KeyKor_Open(db(), c.key);
    while (s.ok() && (s = db::Bdk_KeyKor_Read(db(), &k)).ok()) {
      corrections.push_back(Comparable(k));
      k = db::BdkSatz{};
    }
    db::Bdk_KeyKor_Close(db()).Ignore();
    for (const db::BdkSatz& r : v.korrekturen_nachher) pv_corrections.push_back(Comparable(r));
    EXPECT_EQ(pv_corrections, corrections);
    // The explanations: the preview's are the booking's.
    std::vector<db::ErlSatz> written;
    const db::Status read = db::Erl_Read(db(), c.key, db::kErlArtBuchung, &written);
    ASSERT_TRUE(read.ok() || read.no_row()) << read.code();
    std::vector<std::string> a, b;
    for (const db::ErlSatz& e : written) a.push_back(e.ErlTxt + e.ErlJsn);
    for (const VorschauKorrektur& kk : v.korrekturen) {
      for (const db::ErlSatz& e : kk.erklaerungen) b.push_back(e.ErlTxt + e.ErlJsn);
    }
    for (const db::ErlSatz& e : v.stapel_erklaerungen) b.push_back(e.ErlTxt + e.ErlJsn);
    EXPECT_EQ(b, a);
  }
  korrbuch::testing::ExpectGolden("previews/batch_kinds.txt", reports);
}

// A preview of a batch of 50 that is put back (P1 moved between two slots 49
// times, then a create in a slot without a summary row fails) runs as the
// service books: its transaction, rolled back, holds no more than the 64
// subtransactions with a transaction id that PostgreSQL keeps per session
// (a run with a savepoint around every change would hold hundreds).
TEST_P(PreviewTest, APreviewOfFiftyStaysWithinTheServersSubtransactionCache) {
  FreshDay();
  PlanBuilder plan(db());
  for (int i = 1; i < 50; ++i) {
    plan.Correction(i % 2 == 1 ? Move("B50", i, "P1", "A1", 480, "A2", 480)
                               : Move("B50", i, "P1", "A2", 480, "A1", 480));
  }
  plan.Correction(Corr("B50", 50, 2, "P3", "A4", 600))
      .ControlRecord("B50", "20170102080000", db::kSteuersatzVorschau);
  ASSERT_EQ(plan.status().code(), 0);
  korrbuch::testing::SubtransactionCount subtransactions;
  db().set_observer(&subtransactions);
  Vorschau v;
  const db::Status s = VorschauLaufen(db(), Job("B50"), "B50", true, &v);
  db().set_observer(nullptr);
  ASSERT_EQ(s.code(), 0) << db().last_error();
  ASSERT_EQ(v.korrekturen.size(), 50u);
  EXPECT_FALSE(v.alle_gebucht);
  EXPECT_EQ(v.korrekturen[0].gebucht, 1);
  EXPECT_EQ(v.korrekturen[49].gebucht, 0);
  EXPECT_TRUE(v.zuordnungen.empty());  // put back: the plan as it was
  if (is_postgres()) {
    EXPECT_LE(subtransactions.max_with_rolled_back(), 64);
  }
}

TEST_P(PreviewTest, ABatchThatNoLongerAsksIsLeftAlone) {
  FreshDay();
  PlanBuilder plan(db());
  plan.Correction(Corr("K1", 1, 2, "P3", "A3", 600)).ControlRecord("K1", "20170102080000", 0);
  ASSERT_EQ(plan.status().code(), 0);
  Vorschau v;
  EXPECT_TRUE(VorschauLaufen(db(), Job("K1"), "K1", true, &v).no_row());
  // Not taken: the loop pauses before its next poll as after an empty one.
  EXPECT_EQ(BookPreviewRequest(db(), Job("K1"), db::ParmKey("K1"), attempts),
            BatchOutcome::kNotClaimed);
  EXPECT_EQ(ControlState("K1"), 0);
  EXPECT_EQ(QueryInt("select count(*)  from Kbr901Erl"), 0);
  // Unclaimed (the admin's preview) it runs whatever the state.
  ASSERT_EQ(VorschauLaufen(db(), Job("K1"), "K1", false, &v).code(), 0);
  ASSERT_EQ(v.korrekturen.size(), 1u);
  EXPECT_EQ(v.korrekturen[0].gebucht, 1);
  ASSERT_EQ(v.korrekturen[0].zeilen.size(), 1u);
  EXPECT_FALSE(v.korrekturen[0].zeilen[0].vorher.has_value());
  EXPECT_EQ(v.korrekturen[0].zeilen[0].nachher->BdpPnr, "P3");
  EXPECT_EQ(ControlState("K1"), 0);
  // A batch without corrections: the preview runs and finds nothing.
  ASSERT_EQ(VorschauLaufen(db(), Job("K9"), "K9", false, &v).code(), 0);
  EXPECT_FALSE(v.lief);
  EXPECT_NE(VorschauJson(v).find("\"corrections\":[]"), std::string::npos);
}

// A batch whose period is no date (as a planner may enter it): the preview
// is answered all the same, with no rows of that period to show, so that the
// request does not fail again at every poll and hold up the queue.
TEST_P(PreviewTest, ABatchWhosePeriodIsNoDateIsPreviewedAllTheSame) {
  FreshDay();
  PlanBuilder plan(db());
  plan.Correction(Corr("K1", 1, 2, "P3", "A3", 600))
      .ControlRecord("K1", "20170102080000", db::kSteuersatzVorschau);
  ASSERT_EQ(plan.status().code(), 0);
  Exec("update Rzb735Bdk  set BdkZvo='2017XX01',BdkZbi='20170131' where BdkKey='K1'");
  EXPECT_EQ(BookPreviewRequest(db(), Job("K1"), db::ParmKey("K1"), attempts),
            BatchOutcome::kCommitted);
  EXPECT_EQ(ControlState("K1"), db::kSteuersatzVorschauFertig);
  EXPECT_GT(QueryInt("select count(*)  from Kbr901Erl where ErlKey='K1'"), 0);
}

// A preview that fails (here: a planner holds the summary row its booking
// writes) would fail again at every try and hold up the queue behind it: it
// is answered with its failure, in one log line, and the planner may ask
// again.
TEST_P(PreviewTest, APreviewThatFailsIsAnsweredWithItsFailure) {
  if (!is_postgres()) {
    GTEST_SKIP() << "on SQLite a lock meets the start of the unit";
  }
  FreshDay();
  PlanBuilder plan(db());
  plan.Correction(Corr("K1", 1, 2, "P3", "A3", 600))
      .ControlRecord("K1", "20170102080000", db::kSteuersatzVorschau);
  ASSERT_EQ(plan.status().code(), 0);
  auto service = Connect(50);
  ASSERT_NE(service, nullptr);
  auto held = HoldRows("update Rzb725Bsm  set BsmErf='PLANER2' where BsmEsa='A3'");
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(BookPreviewRequest(*service, Job("K1"), db::ParmKey("K1"), attempts),
            BatchOutcome::kCommitted);
  ASSERT_TRUE(held->Release().ok());
  EXPECT_EQ(ControlState("K1"), db::kSteuersatzVorschauFertig);
  std::vector<db::ErlSatz> entries;
  ASSERT_EQ(db::Erl_Read(db(), "K1", db::kErlArtVorschau, &entries).code(), 0);
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].ErlLfd, db::kErlLfdBatch);
  EXPECT_EQ(entries[0].ErlTxt,
            "Vorschau des Stapels K1 fehlgeschlagen (RC: -54); am Plan wurde nichts geaendert.");
  EXPECT_EQ(entries[0].ErlJsn.rfind(
                "{\"key\":\"K1\",\"failed\":true,\"status\":-54,\"has_corrections\":false,"
                "\"all_booked\":false,\"put_back\":false,",
                0),
            0u)
      << entries[0].ErlJsn;
  std::ifstream in(util::Log_FileName());
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line.substr(21));
  EXPECT_EQ(lines, std::vector<std::string>{"-Fehler: Main()->Vorschau() RC: -54! ParmKey: K1."});
  // Nothing of it was booked; asked again, it runs.
  EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdp where BdpPnr='P3'"), 0);
  Exec("update Rzb735Bdk  set BdkSta=5 where BdkKey='K1' and BdkLfd=999");
  EXPECT_EQ(BookPreviewRequest(db(), Job("K1"), db::ParmKey("K1"), attempts),
            BatchOutcome::kCommitted);
  ASSERT_EQ(db::Erl_Read(db(), "K1", db::kErlArtVorschau, &entries).code(), 0);
  EXPECT_GT(entries.size(), 1u);
}

TEST_P(PreviewTest, TheServiceTakesPreviewsInQueueOrder) {
  FreshDay();
  PlanBuilder plan(db());
  plan.Correction(Corr("K1", 1, 2, "P3", "A3", 600))
      .ControlRecord("K1", "20170102080000", db::kSteuersatzVorschau)
      .Correction(Corr("K2", 1, 2, "P2", "A2", 480))
      .ControlRecord("K2", "20170102090000", 0)
      .Correction(Corr("K3", 1, 2, "P1", "A9", 480))
      .ControlRecord("K3", "20170102100000", db::kSteuersatzVorschau);
  ASSERT_EQ(plan.status().code(), 0);
  korrbuch::testing::ServiceRun run;
  run.WriteConfig(net8(), schema() + "X");
  ASSERT_EQ(run.Run("--drain korrbuch.cfg planner 20170101"), 0) << run.Stderr();
  EXPECT_EQ(ControlState("K1"), db::kSteuersatzVorschauFertig);
  EXPECT_EQ(ControlState("K2"), 1);
  EXPECT_EQ(ControlState("K3"), db::kSteuersatzVorschauFertig);
  // K1's corrections stay as entered; nothing of them was booked.
  EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdp where BdpPnr='P3'"), 0);
  EXPECT_EQ(QueryInt("select BdkSta  from Rzb735Bdk where BdkKey='K1' and BdkLfd=1"), 2);
  EXPECT_GT(QueryInt("select count(*)  from Kbr901Erl where ErlKey='K3' and ErlArt='V' and "
                     "ErlFnr=1401"),
            0);
  // One line per preview in the log, and none of the run's own.
  const std::string log = run.Log(schema());
  EXPECT_NE(log.find("-Info: Main()->Vorschau() ParmKey: K1 Korrekturen: 1 gebucht: 1."),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("-Info: Main()->Vorschau() ParmKey: K3 Korrekturen: 1 gebucht: 0 "
                     "zurueckgesetzt."),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Bsm_PKeyRead"), std::string::npos) << log;
}

KORRBUCH_ENGINE_TESTS(PreviewTest);

}  // namespace
}  // namespace korrbuch::frame
