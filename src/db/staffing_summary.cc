/*
 * Reads and rewrites one staffing summary row, and works out counts and sums over the assignments
 * and proposals of a slot. The read and the update share one column-set switch, so a -904 met by
 * either settles the statement form for both. Bdp_BsmCount_Read announces its own nine statements
 * and the two of Count_OptVorschlaege in one prefetch, then collects its results step by step.
 * Values are bound by position, once for each occurrence of a placeholder, so every parameter list
 * must follow the order of its statement text. Nothing here copies the counts into a BsmSatz; that
 * is left to the caller.
 */
#include "db/staffing_summary.h"

#include <vector>

namespace korrbuch::db {
namespace {

// Runs one of the two selects of Bsm_PKeyRead into `row`. The key columns
// BsmBdt, BsmEso, BsmEsa and BsmSzv are fetched without indicator into
// scratch fields: the record keeps the caller's key.
Status ReadRow(Connection& db, std::string_view text, bool with_ova_ove, const BsmSatz& key,
               BsmSatz* row) {
  Text<10> bdt;
  Text<6> eso;
  Text<6> esa;
  std::int32_t szv = 0;
  const std::initializer_list<Param> params = {key.BsmPlg, key.BsmEso, key.BsmEsa,
                                               key.BsmBdt, key.BsmSzv, key.BsmAsw};
  // The outputs follow the select list column by column, 37 in both forms and 39 with the two
  // below, which fits the capacity of 40. BsmPlg and BsmAsw are key columns too but do go into the
  // record.
  InPlaceList<Out, 40> outs{
      Out::Str(bdt, Ind::kNone), Out::Str(eso, Ind::kNone), Out::Str(esa, Ind::kNone),
      Out::Str(row->BsmBsz),     Out::Int(szv, Ind::kNone), Out::Int(row->BsmSzb),
      Out::Int(row->BsmJhr),     Out::Int(row->BsmMon),     Out::Int(row->BsmWoc),
      Out::Int(row->BsmJwc),     Out::Int(row->BsmTag),     Out::Str(row->BsmTtp),
      Out::Int(row->BsmSol),     Out::Int(row->BsmMin),     Out::Int(row->BsmMax),
      Out::Int(row->BsmIst),     Out::Str(row->BsmPlg),     Out::Int(row->BsmHtg),
      Out::Int(row->BsmHtv),     Out::Int(row->BsmHtn),     Out::Int(row->BsmKng),
      Out::Int(row->BsmFkt),     Out::Int(row->BsmAsw),     Out::Int(row->BsmSta),
      Out::Str(row->BsmDat),     Out::Str(row->BsmErf),     Out::Int(row->BsmId1),
      Out::Int(row->BsmId2),     Out::Int(row->BsmId3),     Out::Int(row->BsmId4),
      Out::Int(row->BsmId5),     Out::Int(row->BsmId6),     Out::Int(row->BsmId7),
      Out::Int(row->BsmId8),     Out::Int(row->BsmKor),     Out::Real(row->BsmKos),
      Out::Real(row->BsmKo2)};
  // The extended select names these two columns last, so they must be appended after all the
  // others.
  if (with_ova_ove) {
    outs.push_back(Out::Int(row->BsmOva));
    outs.push_back(Out::Int(row->BsmOve));
  }
  return db.QueryOne(text, Span(params), outs);
}

// The six key values of Bdp_BsmCount_Read's statements, in predicate order.
// Steps 2 and 3 name the slot start twice and add the slot end.
Status CountStep(Connection& db, std::string_view text, const BsmCountSatz& c,
                 std::int32_t* out) {
  return db.QueryOne(text, {c.BsmPlg, c.BsmEso, c.BsmEsa, c.BsmBdt, c.BsmSzv, c.BsmAsw},
                     {Out::Int(*out, Ind::kNone)});
}

// The texts use :b5 for the slot start in two places, hence BsmSzv at positions 5 and 7. For a
// slot from 480 to 960, an active assignment working 480 to 960 counts as equal, one working 480
// to 900 as different.
Status CountWorkingTime(Connection& db, std::string_view text, const BsmCountSatz& c,
                        std::int32_t* out) {
  return db.QueryOne(
      text, {c.BsmPlg, c.BsmEso, c.BsmEsa, c.BsmBdt, c.BsmSzv, c.BsmAsw, c.BsmSzv, c.BsmSzb},
      {Out::Int(*out, Ind::kNone)});
}

Status SumStep(Connection& db, std::string_view text, const BsmCountSatz& c, double* out) {
  // The statements wrap the sum in NVL, so a slot without assignments yields 0.0 and no indicator
  // is needed.
  return db.QueryOne(text, {c.BsmPlg, c.BsmEso, c.BsmEsa, c.BsmBdt, c.BsmSzv, c.BsmAsw},
                     {Out::Real(*out, Ind::kNone)});
}

}  // namespace

Status Bsm_PKeyRead(Connection& db, BsmSatz* bsm) {
  // QueryOne writes its outputs only on status 0, so a failed select
  // leaves the record untouched; `row` is a copy all the same, so that a
  // failed long select can never leave traces for the short one.
  BsmSatz row = *bsm;
  bool short_form = false;
  Status s = db.column_set(kBsmColumnSet)
                 .Run([&] { return ReadRow(db, kBsmPKeyReadExt, true, *bsm, &row); },
                      [&] {
                        // Set inside the fallback, so it holds both when this call met the -904
                        // and when the connection had already switched.
                        short_form = true;
                        return ReadRow(db, kBsmPKeyReadShort, false, *bsm, &row);
                      });
  if (!s.ok()) return s;
  if (short_form) {
    // The short select does not deliver these fields, and `row` began as a copy of the caller's
    // record, whose old values would otherwise come back as if read.
    row.BsmOva = 0;
    row.BsmOve = 0;
  }
  *bsm = row;
  return s;
}

Status Bsm_PKeyUpd(Connection& db, const BsmSatz& b) {
  // Set once before either form runs, so a rollback undoes whichever attempt was made and leaves
  // earlier work of the transaction alone.
  db.Control(kBsmUpdateSavepoint).Ignore();
  // The set list (BsmOva and BsmOve only in the extended form), then the key.
  auto values = [&b](bool with_ova_ove) {
    // BsmDat has no value here because the statement sets it to sysdate. The list grows to 32 + 6
    // = 38 values in the short form and 32 + 2 + 6 = 40 in the extended one, within the capacity
    // of 44.
    InPlaceList<Param, 44> v{b.BsmBsz, b.BsmSzb, b.BsmJhr, b.BsmMon, b.BsmWoc, b.BsmJwc,
                             b.BsmTag, b.BsmTtp, b.BsmSol, b.BsmMin, b.BsmMax, b.BsmIst,
                             b.BsmPlg, b.BsmHtg, b.BsmHtv, b.BsmHtn, b.BsmKng, b.BsmFkt,
                             b.BsmAsw, b.BsmSta, b.BsmErf, b.BsmId1, b.BsmId2, b.BsmId3,
                             b.BsmId4, b.BsmId5, b.BsmId6, b.BsmId7, b.BsmId8, b.BsmKor,
                             b.BsmKos, b.BsmKo2};
    if (with_ova_ove) {
      v.push_back(b.BsmOva);
      v.push_back(b.BsmOve);
    }
    // BsmPlg and BsmAsw are bound a second time although the set list already holds them: :b12 and
    // :b18 occur again in the where clause. Both places get the same value, so the update cannot
    // move a row to another key.
    for (Param key : {Param(b.BsmPlg), Param(b.BsmEso), Param(b.BsmEsa), Param(b.BsmBdt),
                      Param(b.BsmSzv), Param(b.BsmAsw)}) {
      v.push_back(key);
    }
    return v;
  };
  Status s = db.column_set(kBsmColumnSet)
                 .Run([&] {
                        return db.Execute(kBsmPKeyUpdExt, values(true), Deferral::kRowExpected);
                      },
                      [&] {
                        return db.Execute(kBsmPKeyUpdShort, values(false), Deferral::kRowExpected);
                      });
  // Only status 0 commits; 1403, when no row has the key, takes the rollback branch as well. The
  // caller gets the status of the update itself.
  if (s.ok()) {
    db.Control("commit").Ignore();
  } else {
    db.Control(kBsmUpdateRollback).Ignore();
  }
  return s;
}

Status Bdp_BsmCount_Read(Connection& db, BsmCountSatz* c) {
  // The counts, and the proposal counts that the recomputation asks for
  // next, travel together where round trips cost.
  {
    const BsmCountSatz& k = *c;
    // Each entry repeats the text and the values of a later query, in the order in which they run,
    // so a change to a step's statement or parameters has to be made here too. The last two belong
    // to Count_OptVorschlaege and leave out BsmPlg.
    db.Prefetch({
        {kBdpBsmCountKor, {k.BsmPlg, k.BsmEso, k.BsmEsa, k.BsmBdt, k.BsmSzv, k.BsmAsw}},
        {kBdpBsmCountGleich,
         {k.BsmPlg, k.BsmEso, k.BsmEsa, k.BsmBdt, k.BsmSzv, k.BsmAsw, k.BsmSzv, k.BsmSzb}},
        {kBdpBsmCountAbw,
         {k.BsmPlg, k.BsmEso, k.BsmEsa, k.BsmBdt, k.BsmSzv, k.BsmAsw, k.BsmSzv, k.BsmSzb}},
        {kBdpBsmCountFc1, {k.BsmPlg, k.BsmEso, k.BsmEsa, k.BsmBdt, k.BsmSzv, k.BsmAsw}},
        {kBdpBsmCountFc2, {k.BsmPlg, k.BsmEso, k.BsmEsa, k.BsmBdt, k.BsmSzv, k.BsmAsw}},
        {kBdpBsmCountFc3, {k.BsmPlg, k.BsmEso, k.BsmEsa, k.BsmBdt, k.BsmSzv, k.BsmAsw}},
        {kBdpBsmSumKos, {k.BsmPlg, k.BsmEso, k.BsmEsa, k.BsmBdt, k.BsmSzv, k.BsmAsw}},
        {kBdpBsmSumKo2, {k.BsmPlg, k.BsmEso, k.BsmEsa, k.BsmBdt, k.BsmSzv, k.BsmAsw}},
        {kBdpBsmSumIds, {k.BsmPlg, k.BsmEso, k.BsmEsa, k.BsmBdt, k.BsmSzv, k.BsmAsw}},
        {kBdkCountOptAus, {k.BsmEso, k.BsmEsa, k.BsmBdt, k.BsmSzv, k.BsmAsw, kOptimierungErf}},
        {kBdkCountOptEin, {k.BsmEso, k.BsmEsa, k.BsmBdt, k.BsmSzv, k.BsmAsw, kOptimierungErf}},
    });
  }
  Status s = CountStep(db, kBdpBsmCountKor, *c, &c->AnzKor);
  if (!s.ok()) return s;
  s = CountWorkingTime(db, kBdpBsmCountGleich, *c, &c->AnzGleich);
  if (!s.ok()) return s;
  s = CountWorkingTime(db, kBdpBsmCountAbw, *c, &c->AnzAbw);
  if (!s.ok()) return s;
  // The two counts exclude each other, so 3 equal and 2 different give 5. An active assignment
  // with both times NULL satisfies neither comparison and is not included.
  c->AnzIst = c->AnzGleich + c->AnzAbw;
  // The three code counts overlap: an assignment with codes 1 and 2 set counts in AnzFc1 and in
  // AnzFc2, so their total can exceed the number of assignments.
  s = CountStep(db, kBdpBsmCountFc1, *c, &c->AnzFc1);
  if (!s.ok()) return s;
  s = CountStep(db, kBdpBsmCountFc2, *c, &c->AnzFc2);
  if (!s.ok()) return s;
  s = CountStep(db, kBdpBsmCountFc3, *c, &c->AnzFc3);
  if (!s.ok()) return s;
  s = SumStep(db, kBdpBsmSumKos, *c, &c->SumKos);
  if (!s.ok()) return s;
  // Unlike SumKos, this sum takes in status "O" and assignments with codes, but leaves out status
  // "M".
  s = SumStep(db, kBdpBsmSumKo2, *c, &c->SumKo2);
  if (!s.ok()) return s;
  s = db.QueryOne(kBdpBsmSumIds,
                  {c->BsmPlg, c->BsmEso, c->BsmEsa, c->BsmBdt, c->BsmSzv, c->BsmAsw},
                  {Out::Int(c->SumId1, Ind::kNone), Out::Int(c->SumId2, Ind::kNone),
                   Out::Int(c->SumId3, Ind::kNone), Out::Int(c->SumId4, Ind::kNone),
                   Out::Int(c->SumId5, Ind::kNone), Out::Int(c->SumId6, Ind::kNone),
                   Out::Int(c->SumId7, Ind::kNone), Out::Int(c->SumId8, Ind::kNone)});
  if (!s.ok()) {
    // A failed query writes no outputs, so without this the caller's earlier sums would remain and
    // look like results.
    c->SumId1 = c->SumId2 = c->SumId3 = c->SumId4 = 0;
    c->SumId5 = c->SumId6 = c->SumId7 = c->SumId8 = 0;
  }
  return s;
}

Status Count_OptVorschlaege(Connection& db, const BsmSatz& bsm, std::int32_t* aus,
                            std::int32_t* ein) {
  const Status s1 = db.QueryOne(
      kBdkCountOptAus, {bsm.BsmEso, bsm.BsmEsa, bsm.BsmBdt, bsm.BsmSzv, bsm.BsmAsw, kOptimierungErf},
      {Out::Int(*aus)});
  // The same slot values are compared here with BdkOso, BdkOsa, BdkOsv and BdkOsw instead of
  // BdkEso, BdkEsa, BdkSzv and BdkAsw. BdkBdt serves both directions, so only proposals dated on
  // the slot's day are found.
  const Status s2 = db.QueryOne(
      kBdkCountOptEin, {bsm.BsmEso, bsm.BsmEsa, bsm.BsmBdt, bsm.BsmSzv, bsm.BsmAsw, kOptimierungErf},
      {Out::Int(*ein)});
  return s1.ok() ? s2 : s1;
}

}  // namespace korrbuch::db
