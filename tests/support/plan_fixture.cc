/*
 * Fills the planning tables for a test through PlanBuilder, whose methods run fixed SQL texts,
 * commit, and return the builder so that calls can be chained. The short forms of Plan,
 * Requirement, Summary and Assignment fill a row struct and pass it to the overload that writes
 * it. Days travel as "yyyymmdd" texts and slot times as minutes of the day; the calendar columns
 * of a row are worked out from its day by FactsOf. Inserts, updates and deletes go through Run,
 * which marks the test failed and keeps the first failure in status_, while later statements still
 * run.
 */
#include "support/plan_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace korrbuch::testing {
namespace {

namespace chr = std::chrono;

// Turns "20170105" into a day count, on which the loops and the week arithmetic below can add and
// subtract.
chr::sys_days ParseDay(std::string_view day) {
  int y = 0;
  unsigned m = 0;
  unsigned d = 0;
  // sscanf needs a terminating zero, which a string_view does not promise, hence the copy.
  std::string text(day);
  if (std::sscanf(text.c_str(), "%4d%2u%2u", &y, &m, &d) != 3) {
    ADD_FAILURE() << "not a day \"yyyymmdd\": " << day;
  }
  chr::year_month_day ymd{chr::year{y}, chr::month{m}, chr::day{d}};
  // Catches texts that have the right shape but name no day, such as "20170230". ADD_FAILURE marks
  // the test as failed without ending it.
  if (!ymd.ok()) ADD_FAILURE() << "not a valid day: " << day;
  return chr::sys_days{ymd};
}

// The reverse of ParseDay. Zero padding keeps the fixed widths ParseDay reads: 5 January 2017
// gives "20170105", not "201715".
std::string FormatDay(chr::sys_days day) {
  chr::year_month_day ymd{day};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02u%02u", static_cast<int>(ymd.year()),
                static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()));
  return buf;
}

// Length of a slot in minutes; a slot whose end is before its start runs
// past midnight.
std::int32_t SlotMinutes(std::int32_t von, std::int32_t bis) {
  // 480 to 960 gives 480 minutes; 1320 to 360 gives 360 + 1440 - 1320 = 480 as well. Equal times
  // give 0, not a whole day.
  return bis >= von ? bis - von : bis + 1440 - von;
}

// Rows hold owned texts; the layer binds views of them.
std::string_view S(const std::string& s) { return s; }

constexpr std::string_view kDeleteBaseCalendar = "delete  from RZBSHARE.Rzb133Bak";
// The placeholders number the values in the order of the list passed to Run, so a new column means
// renumbering here and a value at the same place in that list.
constexpr std::string_view kInsertBak =
    "insert into RZBSHARE.Rzb133Bak (BakDtm,BakJhr,BakMon,BakTag,BakWch,BakWtg,BakJtg) values "
    "(TO_DATE(:b0,'yyyymmdd'),:b1,:b2,:b3,:b4,:b5,:b6)";
constexpr std::string_view kDeleteKa2Day =
    "delete  from Rzb133Ka2 where (Ka2Num=:b0 and Ka2Dtm=TO_DATE(:b1,'yyyymmdd'))";
constexpr std::string_view kInsertKa2 =
    "insert into Rzb133Ka2 (Ka2Num,Ka2Dtm,Ka2Ttp,Ka2Ptp,Ka2Gwt) values "
    "(:b0,TO_DATE(:b1,'yyyymmdd'),:b2,:b3,:b4)";
constexpr std::string_view kInsertPlg =
    "insert into Rzb701Plg (PlgPlg,PlgTxt,PlgKal,PlgHzt,PlgSta,PlgDat,PlgErf,PlgPdt,PlgPlr,"
    "PlgPgm,PlgUsr,PlgBeg,PlgFts,PlgQu1,PlgAr1,PlgRu1,PlgMe1,PlgAm1,PlgRe1,PlgQu2,PlgAr2,PlgRu2,"
    "PlgMe2,PlgAm2,PlgRe2,PlgQu3,PlgAr3,PlgRu3,PlgMe3,PlgAm3,PlgRe3) values (:b0,:b1,:b2,:b3,:b4,"
    "TO_DATE(:b5,'yyyymmddHH24MISS'),:b6,TO_DATE(:b7,'yyyymmddHH24MISS'),:b8,:b9,:b10,"
    "TO_DATE(:b11,'yyyymmddHH24MISS'),:b12,:b13,:b14,:b15,:b16,:b17,:b18,:b19,:b20,:b21,:b22,"
    ":b23,:b24,:b25,:b26,:b27,:b28,:b29,:b30)";
// PlgOpt and PlgOpl are not named in the insert. A plan that leaves them unset thus keeps what the
// table itself puts there, and only a given value is written afterwards.
constexpr std::string_view kUpdatePlgOpt = "update Rzb701Plg  set PlgOpt=:b0 where PlgPlg=:b1";
constexpr std::string_view kUpdatePlgOpl = "update Rzb701Plg  set PlgOpl=:b0 where PlgPlg=:b1";
constexpr std::string_view kInsertPka =
    "insert into Rzb755Pka (PkaPlg,PkaNum,PkaDtm,PkaTtp,PkaGwt) values "
    "(:b0,:b1,TO_DATE(:b2,'yyyymmdd'),:b3,:b4)";
// Leaves the column out altogether instead of binding a value, so the table decides what PkaGwt
// holds.
constexpr std::string_view kInsertPkaNoGwt =
    "insert into Rzb755Pka (PkaPlg,PkaNum,PkaDtm,PkaTtp) values "
    "(:b0,:b1,TO_DATE(:b2,'yyyymmdd'),:b3)";
constexpr std::string_view kInsertPbv =
    "insert into Rzb710Pbv (PbvPnr,PbvGvo,PbvGbi,PbvZrm,PbvEso,PbvEsa,PbvAwp,PbvSst) values "
    "(:b0,TO_DATE(:b1,'yyyymmdd'),TO_DATE(:b2,'yyyymmdd'),:b3,:b4,:b5,:b6,:b7)";
constexpr std::string_view kInsertPgz =
    "insert into Rzb712Pgz (PgzPlg,PgzEso,PgzEsa,PgzAzk,PgzRzk) values (:b0,:b1,:b2,:b3,:b4)";
constexpr std::string_view kInsertZtg =
    "insert into Rzb329Ztg (ZtgPnr,ZtgVon,ZtgAzt,ZtgKst,ZtgAgr) values "
    "(:b0,TO_DATE(:b1,'yyyymmdd'),:b2,:b3,:b4)";
constexpr std::string_view kInsertAzv =
    "insert into Rzb140Azv (AzvNum,AzvGvo,AzvGbi,AzvKev,AzvKeb,AzvGlv,AzvGlb,AzvSol,AzvPsm) "
    "values (:b0,TO_DATE(:b1,'yyyymmdd'),TO_DATE(:b2,'yyyymmdd'),:b3,:b4,:b5,:b6,:b7,:b8)";
constexpr std::string_view kInsertErs =
    "insert into Rzb162Ers (ErsAgr,ErsAzt,ErsAze) values (:b0,:b1,:b2)";
constexpr std::string_view kInsertPse =
    "insert into Rzb143Pse (PseNum,PseVon,PseBis) values (:b0,:b1,:b2)";
constexpr std::string_view kInsertPss =
    "insert into Rzb708Pss (PssKss,PssGvo,PssGbi,PssWrt) values "
    "(:b0,TO_DATE(:b1,'yyyymmdd'),TO_DATE(:b2,'yyyymmdd'),:b3)";
constexpr std::string_view kInsertPssNoWrt =
    "insert into Rzb708Pss (PssKss,PssGvo,PssGbi) values "
    "(:b0,TO_DATE(:b1,'yyyymmdd'),TO_DATE(:b2,'yyyymmdd'))";
// BssMax stands before BssMin here, while the short form of Requirement takes min before max. Both
// are plain integers, so a mix-up would compile.
constexpr std::string_view kInsertBss =
    "insert into Rzb720Bss (BssPlg,BssEso,BssEsa,BssTtp,BssVon,BssBis,BssBsz,BssTxt,BssSol,"
    "BssMax,BssMin,BssMwt,BssVtg,BssAtg,BssKgw,BssKmw,BssAsw) values (:b0,:b1,:b2,:b3,:b4,:b5,"
    ":b6,:b7,:b8,:b9,:b10,:b11,:b12,:b13,:b14,:b15,:b16)";
constexpr std::string_view kInsertQzp =
    "insert into Rzb716Qzp (QzpPnr,QzpQfk,QzpVon,QzpBis) values "
    "(:b0,:b1,TO_DATE(:b2,'yyyymmdd'),TO_DATE(:b3,'yyyymmdd'))";
constexpr std::string_view kInsertQea = "insert into Rzb717Qea (QeaEsa,QeaQfk) values (:b0,:b1)";
// BsmDat takes the database's sysdate and has no placeholder, so from there on the numbers lag one
// behind the columns: BsmSta is :b23, BsmErf already :b24.
constexpr std::string_view kInsertBsm =
    "insert into Rzb725Bsm (BsmBdt,BsmEso,BsmEsa,BsmSzv,BsmSzb,BsmBsz,BsmJhr,BsmMon,BsmWoc,"
    "BsmJwc,BsmTag,BsmTtp,BsmSol,BsmMin,BsmMax,BsmIst,BsmPlg,BsmHtg,BsmHtv,BsmHtn,BsmKng,BsmFkt,"
    "BsmAsw,BsmSta,BsmDat,BsmErf,BsmId1,BsmId2,BsmId3,BsmId4,BsmId5,BsmId6,BsmId7,BsmId8,BsmKor,"
    "BsmKos,BsmKo2) values (TO_DATE(:b0,'yyyymmdd'),:b1,:b2,:b3,:b4,:b5,:b6,:b7,:b8,:b9,:b10,"
    ":b11,:b12,:b13,:b14,:b15,:b16,:b17,:b18,:b19,:b20,:b21,:b22,:b23,sysdate,:b24,:b25,:b26,"
    ":b27,:b28,:b29,:b30,:b31,:b32,:b33,:b34,:b35)";
// These six columns pick the row just inserted. Another summary row that agrees in all six would
// be changed too.
constexpr std::string_view kUpdateBsmOva =
    "update Rzb725Bsm  set BsmOva=:b0 where (((((BsmPlg=:b1 and BsmEso=:b2) and BsmEsa=:b3) and "
    "BsmBdt=TO_DATE(:b4,'yyyymmdd')) and BsmSzv=:b5) and BsmAsw=:b6)";
constexpr std::string_view kUpdateBsmOve =
    "update Rzb725Bsm  set BsmOve=:b0 where (((((BsmPlg=:b1 and BsmEso=:b2) and BsmEsa=:b3) and "
    "BsmBdt=TO_DATE(:b4,'yyyymmdd')) and BsmSzv=:b5) and BsmAsw=:b6)";
constexpr std::string_view kInsertBdp =
    "insert into Rzb730Bdp (BdpPnr,BdpBdt,BdpEso,BdpEsa,BdpBsz,BdpSzv,BdpSzb,BdpJhr,BdpMon,"
    "BdpWoc,BdpJwc,BdpTag,BdpTtp,BdpZtv,BdpZtb,BdpKst,BdpFc1,BdpFc2,BdpFc3,BdpOso,BdpOsa,BdpOsv,"
    "BdpOsb,BdpOsz,BdpPlg,BdpAsw,BdpSts,BdpFnr,BdpSta,BdpDat,BdpTxt,BdpErf,BdpAzt,BdpId1,BdpId2,"
    "BdpId3,BdpId4,BdpId5,BdpId6,BdpId7,BdpId8,BdpRnd,BdpAkt,BdpBnr,BdpAwp,BdpPau,BdpBzt,BdpOsw,"
    "BdpKos) values (:b0,TO_DATE(:b1,'yyyymmdd'),:b2,:b3,:b4,:b5,:b6,:b7,:b8,:b9,:b10,:b11,:b12,"
    ":b13,:b14,:b15,:b16,:b17,:b18,:b19,:b20,:b21,:b22,:b23,:b24,:b25,:b26,:b27,:b28,sysdate,"
    ":b29,:b30,:b31,:b32,:b33,:b34,:b35,:b36,:b37,:b38,:b39,:b40,:b41,:b42,:b43,:b44,:b45,:b46,"
    ":b47)";
// Unlike the insert for Rzb730Bdp, BdkDat is bound from the row, so a test can choose the time of
// a correction.
constexpr std::string_view kInsertBdk =
    "insert into Rzb735Bdk (BdkKey,BdkLfd,BdkPnr,BdkBdt,BdkEso,BdkEsa,BdkBsz,BdkSzv,BdkSzb,"
    "BdkJhr,BdkMon,BdkWoc,BdkJwc,BdkTag,BdkTtp,BdkZtv,BdkZtb,BdkKst,BdkFc1,BdkFc2,BdkFc3,BdkOso,"
    "BdkOsa,BdkOsv,BdkOsb,BdkOsz,BdkPlg,BdkAsw,BdkSts,BdkFnr,BdkSta,BdkDat,BdkTxt,BdkErf,BdkAzt,"
    "BdkId1,BdkId2,BdkId3,BdkId4,BdkId5,BdkId6,BdkId7,BdkId8,BdkRnd,BdkAkt,BdkOsw,BdkZvo,BdkZbi) "
    "values (:b0,:b1,:b2,TO_DATE(:b3,'yyyymmdd'),:b4,:b5,:b6,:b7,:b8,:b9,:b10,:b11,:b12,:b13,"
    ":b14,:b15,:b16,:b17,:b18,:b19,:b20,:b21,:b22,:b23,:b24,:b25,:b26,:b27,:b28,:b29,:b30,"
    "TO_DATE(:b31,'yyyymmddHH24MISS'),:b32,:b33,:b34,:b35,:b36,:b37,:b38,:b39,:b40,:b41,:b42,"
    ":b43,:b44,:b45,:b46,:b47)";
// Names four columns only and fixes BdkLfd at 999; the other columns are left to the table.
constexpr std::string_view kInsertControl =
    "insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values "
    "(:b0,999,:b1,TO_DATE(:b2,'yyyymmddHH24MISS'))";

}  // namespace

// Takes 20170101 as its example: a Sunday, so the weekday is 7 and the Thursday of that week is
// 20161229. That day has index 363 in 2016, and 363 / 7 + 1 = 52. The result is week 52 with week
// year 2016 (jwc), although the calendar year (jhr) is 2017 and the day of the year (jtg) is 1.
CalendarFacts FactsOf(std::string_view day) {
  const chr::sys_days d = ParseDay(day);
  const chr::year_month_day ymd{d};
  // ISO counting runs from Monday 1 to Sunday 7. With Sunday as 0 the step to Thursday would land
  // in the following week.
  const auto iso_weekday = static_cast<std::int32_t>(chr::weekday{d}.iso_encoding());
  // The ISO week is the week of the Thursday of the same week.
  const chr::sys_days thursday = d + chr::days{4 - iso_weekday};
  // Around New Year this can differ from the year of the day itself, which is why jhr and jwc are
  // kept apart.
  const chr::year week_year = chr::year_month_day{thursday}.year();
  const auto week_day_of_year = (thursday - chr::sys_days{week_year / chr::January / 1}).count();
  CalendarFacts f;
  f.jhr = static_cast<int>(ymd.year());
  f.mon = static_cast<std::int32_t>(static_cast<unsigned>(ymd.month()));
  f.tag = static_cast<std::int32_t>(static_cast<unsigned>(ymd.day()));
  // The day index starts at 0, so a Thursday on 1 to 7 January has index 0 to 6 and gives week 1.
  f.wch = static_cast<std::int32_t>(week_day_of_year / 7 + 1);
  f.wtg = iso_weekday;
  // Counts from 1: 1 January gives 1, and 20161231 gives 366 because 2016 is a leap year.
  f.jtg = static_cast<std::int32_t>((d - chr::sys_days{ymd.year() / chr::January / 1}).count() + 1);
  f.jwc = static_cast<int>(week_year);
  return f;
}

// Adds on the day count, so month and year ends need no care: "20161231" plus 1 gives "20170101".
// Negative values go back.
std::string DayPlus(std::string_view day, int days) {
  return FormatDay(ParseDay(day) + chr::days{days});
}

SummaryRow::SummaryRow(std::string plg_, std::string eso_, std::string esa_, std::string bdt_,
                       std::int32_t szv_, std::int32_t szb_)
    : plg(std::move(plg_)),
      eso(std::move(eso_)),
      esa(std::move(esa_)),
      bdt(std::move(bdt_)),
      szv(szv_),
      szb(szb_) {
  // Reads the member bdt, not the parameter bdt_, whose text has been moved away by now.
  const CalendarFacts f = FactsOf(bdt);
  jhr = f.jhr;
  mon = f.mon;
  woc = f.wch;
  jwc = f.jwc;
  // The row's tag is the weekday, not the day of the month that CalendarFacts calls tag: 20170105,
  // a Thursday, gives 4 and not 5.
  tag = f.wtg;
}

// Starts from an assignment that fills its slot: ztv and ztb repeat the slot's times, and azt and
// bzt are its full length with no break taken off (480 to 960 gives 480). A test that needs other
// values sets the fields before passing the row to PlanBuilder.
AssignmentRow::AssignmentRow(std::string plg_, std::string eso_, std::string esa_, std::string pnr_,
                             std::string bdt_, std::int32_t szv_, std::int32_t szb_)
    : plg(std::move(plg_)),
      eso(std::move(eso_)),
      esa(std::move(esa_)),
      pnr(std::move(pnr_)),
      bdt(std::move(bdt_)),
      szv(szv_),
      szb(szb_),
      ztv(szv_),
      ztb(szb_),
      azt(SlotMinutes(szv_, szb_)),
      bzt(SlotMinutes(szv_, szb_)) {
  const CalendarFacts f = FactsOf(bdt);
  jhr = f.jhr;
  mon = f.mon;
  woc = f.wch;
  jwc = f.jwc;
  tag = f.wtg;
}

// Derives nothing from the day, unlike the two rows above: jhr, mon, woc, jwc and tag are not
// worked out here, so a test that needs them sets them itself.
CorrectionRow::CorrectionRow(std::string key_, std::int32_t lfd_, std::int32_t sta_,
                             std::string plg_, std::string pnr_, std::string bdt_, std::string eso_,
                             std::string esa_, std::int32_t szv_)
    : key(std::move(key_)),
      lfd(lfd_),
      sta(sta_),
      plg(std::move(plg_)),
      pnr(std::move(pnr_)),
      bdt(std::move(bdt_)),
      eso(std::move(eso_)),
      esa(std::move(esa_)),
      szv(szv_) {}

void PlanBuilder::Run(std::string_view text, std::initializer_list<db::Param> params) {
  db::Status s = db_.Execute(text, params);
  if (!s.failed()) return;
  // last_error() is read before any other statement runs on the connection.
  ADD_FAILURE() << "plan fixture: status " << s.code() << ": " << db_.last_error()
                << "\n  in: " << text;
  // The first failure is kept, since later ones are often only its consequences.
  if (status_.ok()) status_ = s;
}

PlanBuilder& PlanBuilder::Commit() {
  // Ends the transaction after each builder call, so that other connections to the database can
  // see the rows.
  db_.Control("commit").Ignore();
  return *this;
}

// Replaces the whole base calendar, not just the days from `from` to `to`. The commit comes with
// AddBaseCalendar, after the new days are in.
PlanBuilder& PlanBuilder::BaseCalendar(std::string_view from, std::string_view to) {
  Run(kDeleteBaseCalendar, {});
  return AddBaseCalendar(from, to);
}

PlanBuilder& PlanBuilder::AddBaseCalendar(std::string_view from, std::string_view to) {
  // Both ends are included: 20161226 to 20170108 makes 14 rows. When `to` lies before `from` no
  // row is written.
  for (chr::sys_days d = ParseDay(from), end = ParseDay(to); d <= end; d += chr::days{1}) {
    const std::string day = FormatDay(d);
    const CalendarFacts f = FactsOf(day);
    // The week year jwc is not passed on, as the insert has no column for it.
    Run(kInsertBak, {S(day), f.jhr, f.mon, f.tag, f.wch, f.wtg, f.jtg});
  }
  return Commit();
}

// Gives each day of the range, weekends too, the same ttp, ptp and gwt; PlanCalendarDay can then
// change single days.
PlanBuilder& PlanBuilder::PlanCalendar(std::string_view num, std::string_view from,
                                       std::string_view to, std::string_view ttp,
                                       std::string_view ptp, std::int32_t gwt) {
  for (chr::sys_days d = ParseDay(from), end = ParseDay(to); d <= end; d += chr::days{1}) {
    // The text from FormatDay is a temporary. It lives until the Run call is over, which is as
    // long as the bound view needs it.
    Run(kInsertKa2, {num, S(FormatDay(d)), ttp, ptp, gwt});
  }
  return Commit();
}

PlanBuilder& PlanBuilder::PlanCalendarDay(std::string_view num, std::string_view day,
                                          std::string_view ttp, std::string_view ptp,
                                          std::int32_t gwt) {
  // Deletes first, so a day that PlanCalendar already wrote is replaced and not entered twice.
  Run(kDeleteKa2Day, {num, day});
  Run(kInsertKa2, {num, day, ttp, ptp, gwt});
  return Commit();
}

PlanBuilder& PlanBuilder::Plan(std::string_view plg, std::string_view kal, const Switches& set1,
                               const Switches& set2, const Switches& set3) {
  PlanRow row{std::string(plg), std::string(kal)};
  row.set1 = set1;
  row.set2 = set2;
  row.set3 = set3;
  return Plan(row);
}

PlanBuilder& PlanBuilder::Plan(const PlanRow& r) {
  // Each set fills six columns in the order Qu, Ar, Ru, Me, Am, Re: set1[0] goes to PlgQu1,
  // set1[5] to PlgRe1 and set2[0] to PlgQu2.
  Run(kInsertPlg,
      {S(r.plg),  S(r.txt),  S(r.kal),  r.hzt,     r.sta,     S(r.dat),  S(r.erf),  S(r.pdt),
       S(r.plr),  S(r.pgm),  S(r.usr),  S(r.beg),  r.fts,     r.set1[0], r.set1[1], r.set1[2],
       r.set1[3], r.set1[4], r.set1[5], r.set2[0], r.set2[1], r.set2[2], r.set2[3], r.set2[4],
       r.set2[5], r.set3[0], r.set3[1], r.set3[2], r.set3[3], r.set3[4], r.set3[5]});
  // Has to follow the insert, because the update looks the plan up by its key.
  if (r.opt) Run(kUpdatePlgOpt, {*r.opt, S(r.plg)});
  if (r.opl) Run(kUpdatePlgOpl, {*r.opl, S(r.plg)});
  return Commit();
}

PlanBuilder& PlanBuilder::PlanDay(std::string_view plg, std::string_view num, std::string_view day,
                                  std::string_view ttp, std::optional<std::int32_t> gwt) {
  // Asks whether a value was given, not whether it is nonzero: a gwt of 0 is written as 0.
  if (gwt) {
    Run(kInsertPka, {plg, num, day, ttp, *gwt});
  } else {
    Run(kInsertPkaNoGwt, {plg, num, day, ttp});
  }
  return Commit();
}

PlanBuilder& PlanBuilder::Person(std::string_view pnr, std::string_view eso, std::string_view esa,
                                 std::string_view from, std::int32_t awp, std::int32_t zrm,
                                 std::string_view sst, std::string_view to) {
  // The bind order differs from the parameter order: `to` moves up next to `from`, and zrm comes
  // before awp. Both of the latter are integers, so the compiler would not notice a swap.
  Run(kInsertPbv, {pnr, from, to, zrm, eso, esa, awp, sst});
  return Commit();
}

PlanBuilder& PlanBuilder::UnitCaps(std::string_view plg, std::string_view eso, std::string_view esa,
                                   std::int32_t azk, std::int32_t rzk) {
  Run(kInsertPgz, {plg, eso, esa, azk, rzk});
  return Commit();
}

PlanBuilder& PlanBuilder::WorkingTime(std::string_view pnr, std::string_view day,
                                      std::string_view azt, std::string_view kst,
                                      std::string_view agr) {
  Run(kInsertZtg, {pnr, day, azt, kst, agr});
  return Commit();
}

PlanBuilder& PlanBuilder::WorkingTimes(std::string_view pnr, std::string_view from,
                                       std::string_view to, std::string_view azt,
                                       std::string_view kst, std::string_view agr) {
  // Inserts directly instead of calling WorkingTime, so the whole range takes one commit and not
  // one per day.
  for (chr::sys_days d = ParseDay(from), end = ParseDay(to); d <= end; d += chr::days{1}) {
    Run(kInsertZtg, {pnr, S(FormatDay(d)), azt, kst, agr});
  }
  return Commit();
}

PlanBuilder& PlanBuilder::Model(std::string_view num, std::string_view from, std::int32_t kev,
                                std::int32_t keb, std::int32_t glv, std::int32_t glb,
                                std::string_view psm, std::int32_t sol, std::string_view to) {
  // Here sol is bound before psm, the reverse of the parameters. psm is the key under which Break
  // stores its rows.
  Run(kInsertAzv, {num, from, to, kev, keb, glv, glb, sol, psm});
  return Commit();
}

PlanBuilder& PlanBuilder::Substitute(std::string_view agr, std::string_view azt,
                                     std::string_view aze) {
  Run(kInsertErs, {agr, azt, aze});
  return Commit();
}

PlanBuilder& PlanBuilder::Break(std::string_view psm, std::int32_t von, std::int32_t bis) {
  Run(kInsertPse, {psm, von, bis});
  return Commit();
}

PlanBuilder& PlanBuilder::CostRate(std::string_view kss, std::string_view from,
                                   std::optional<double> wrt, std::string_view to) {
  // As in PlanDay, a rate of 0.0 is written; only a missing one leaves PssWrt out.
  if (wrt) {
    Run(kInsertPss, {kss, from, to, *wrt});
  } else {
    Run(kInsertPssNoWrt, {kss, from, to});
  }
  return Commit();
}

PlanBuilder& PlanBuilder::Requirement(std::string_view plg, std::string_view eso,
                                      std::string_view esa, std::string_view ttp, std::int32_t von,
                                      std::int32_t bis, std::string_view bsz, std::int32_t sol,
                                      std::int32_t min, std::int32_t max, std::int32_t asw) {
  RequirementRow row{
      std::string(plg), std::string(eso), std::string(esa), std::string(ttp), von, bis};
  row.bsz = bsz;
  row.sol = sol;
  row.min = min;
  row.max = max;
  row.asw = asw;
  return Requirement(row);
}

PlanBuilder& PlanBuilder::Requirement(const RequirementRow& r) {
  // r.max comes before r.min to match the column order of kInsertBss.
  Run(kInsertBss, {S(r.plg), S(r.eso), S(r.esa), S(r.ttp), r.von, r.bis, S(r.bsz), S(r.txt), r.sol,
                   r.max, r.min, r.mwt, r.vtg, r.atg, r.kgw, r.kmw, r.asw});
  return Commit();
}

PlanBuilder& PlanBuilder::Qualification(std::string_view pnr, std::string_view qfk,
                                        std::string_view from, std::string_view to) {
  Run(kInsertQzp, {pnr, qfk, from, to});
  return Commit();
}

PlanBuilder& PlanBuilder::RequiredQualification(std::string_view esa, std::string_view qfk) {
  Run(kInsertQea, {esa, qfk});
  return Commit();
}

PlanBuilder& PlanBuilder::Summary(std::string_view plg, std::string_view eso, std::string_view esa,
                                  std::string_view day, std::int32_t szv, std::int32_t szb,
                                  std::int32_t sol, std::int32_t min, std::int32_t max,
                                  std::int32_t asw) {
  // The constructor works out the calendar columns from the day, so only the amounts are left to
  // set.
  SummaryRow row{std::string(plg), std::string(eso), std::string(esa), std::string(day), szv, szb};
  row.sol = sol;
  row.min = min;
  row.max = max;
  row.asw = asw;
  return Summary(row);
}

PlanBuilder& PlanBuilder::Summary(const SummaryRow& r) {
  Run(kInsertBsm,
      {S(r.bdt), S(r.eso), S(r.esa), r.szv,    r.szb,    S(r.bsz), r.jhr,    r.mon,    r.woc,
       r.jwc,    r.tag,    S(r.ttp), r.sol,    r.min,    r.max,    r.ist,    S(r.plg), r.htg,
       r.htv,    r.htn,    r.kng,    r.fkt,    r.asw,    r.sta,    S(r.erf), r.ids[0], r.ids[1],
       r.ids[2], r.ids[3], r.ids[4], r.ids[5], r.ids[6], r.ids[7], r.kor,    r.kos,    r.ko2});
  // The optional columns are written after the insert, to the row found by plan, eso, esa, day,
  // start and asw. Without a value the update is skipped.
  if (r.ova) Run(kUpdateBsmOva, {*r.ova, S(r.plg), S(r.eso), S(r.esa), S(r.bdt), r.szv, r.asw});
  if (r.ove) Run(kUpdateBsmOve, {*r.ove, S(r.plg), S(r.eso), S(r.esa), S(r.bdt), r.szv, r.asw});
  return Commit();
}

PlanBuilder& PlanBuilder::Assignment(std::string_view plg, std::string_view eso,
                                     std::string_view esa, std::string_view pnr,
                                     std::string_view day, std::int32_t szv, std::int32_t szb,
                                     std::string_view sts, std::optional<std::int32_t> akt) {
  AssignmentRow row{std::string(plg),
                    std::string(eso),
                    std::string(esa),
                    std::string(pnr),
                    std::string(day),
                    szv,
                    szb};
  row.sts = sts;
  // May stay empty; the overload below then chooses the value.
  row.akt = akt;
  return Assignment(row);
}

PlanBuilder& PlanBuilder::Assignment(const AssignmentRow& r) {
  // Without a value akt is the slot's start: szv 480 gives 480. A given 0 stays 0.
  const std::int32_t akt = r.akt.value_or(r.szv);
  Run(kInsertBdp, {S(r.pnr), S(r.bdt), S(r.eso), S(r.esa), S(r.bsz), r.szv,    r.szb,    r.jhr,
                   r.mon,    r.woc,    r.jwc,    r.tag,    S(r.ttp), r.ztv,    r.ztb,    S(r.kst),
                   S(r.fc1), S(r.fc2), S(r.fc3), S(r.oso), S(r.osa), r.osv,    r.osb,    S(r.osz),
                   S(r.plg), r.asw,    S(r.sts), r.fnr,    r.sta,    S(r.txt), S(r.erf), r.azt,
                   r.ids[0], r.ids[1], r.ids[2], r.ids[3], r.ids[4], r.ids[5], r.ids[6], r.ids[7],
                   r.rnd,    akt,      r.bnr,    r.awp,    r.pau,    r.bzt,    r.osw,    r.kos});
  return Commit();
}

PlanBuilder& PlanBuilder::Correction(const CorrectionRow& r) {
  const std::int32_t akt = r.akt.value_or(r.szv);
  // An empty zvo or zbi falls back to the row's own day, which makes a period of one day. The
  // references point into r, so the views bound below stay valid during the call.
  const std::string& zvo = r.zvo.empty() ? r.bdt : r.zvo;
  const std::string& zbi = r.zbi.empty() ? r.bdt : r.zbi;
  Run(kInsertBdk, {S(r.key), r.lfd,    S(r.pnr), S(r.bdt), S(r.eso), S(r.esa), S(r.bsz), r.szv,
                   r.szb,    r.jhr,    r.mon,    r.woc,    r.jwc,    r.tag,    S(r.ttp), r.ztv,
                   r.ztb,    S(r.kst), S(r.fc1), S(r.fc2), S(r.fc3), S(r.oso), S(r.osa), r.osv,
                   r.osb,    S(r.osz), S(r.plg), r.asw,    S(r.sts), r.fnr,    r.sta,    S(r.dat),
                   S(r.txt), S(r.erf), r.azt,    r.ids[0], r.ids[1], r.ids[2], r.ids[3], r.ids[4],
                   r.ids[5], r.ids[6], r.ids[7], r.rnd,    akt,      r.osw,    S(zvo),   S(zbi)});
  return Commit();
}

PlanBuilder& PlanBuilder::ControlRecord(std::string_view key, std::string_view bdkdat,
                                        std::int32_t sta) {
  // Binds sta before the time, although the parameters come the other way round.
  Run(kInsertControl, {key, sta, bdkdat});
  return Commit();
}

PlanBuilder& PlanBuilder::StaffingDay() {
  // Monday 26 December 2016 to Sunday 8 January 2017 are two whole ISO weeks, week 52 of 2016 and
  // week 1 of 2017, so the data crosses a change of year. The names tie the rows together: the
  // plan uses calendar 001, and model M1 names the break PS1, which runs from 720 to 750.
  BaseCalendar("20161226", "20170108")
      .PlanCalendar("001", "20161226", "20170108")
      .Plan("PL1", "001")
      .UnitCaps("PL1", "E1", "A1", 10, 11)
      .Model("M1", "20160101", 480, 960, 600, 1080, "PS1")
      .Break("PS1", 720, 750)
      .CostRate("S1", "20160101", 30.0);
  // All three people belong to unit E1/A1, with cost rate S1 and model M1. With 14 days each, this
  // writes 42 working time rows.
  for (const char* p : {"P1", "P2", "P3"}) {
    Person(p, "E1", "A1", "20160101", 1, 1, "S1")
        .WorkingTimes(p, "20161226", "20170108", "M1", "KST1");
  }
  // The numbers after "FR" are sol 2, min 1 and max 3. A1 and A2 share the slot 480 to 960; A3
  // runs from 600 to 1080 and so overlaps them for 360 minutes.
  return Requirement("PL1", "E1", "A1", "AT", 480, 960, "FR", 2, 1, 3)
      .Requirement("PL1", "E1", "A2", "AT", 480, 960, "FR", 2, 1, 3)
      .Requirement("PL1", "E1", "A3", "AT", 600, 1080, "FR", 2, 1, 3);
}

}  // namespace korrbuch::testing
