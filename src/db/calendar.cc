/*
 * Looks up what a calendar says about one day and steps dates through the base calendar. A plan's
 * day is read first from the plan calendar, and the plan's own entry is then read over the same
 * fields, so it replaces only what it holds.
 */
#include "db/calendar.h"

namespace korrbuch::db {
namespace {

// The year to which the calendar week of a day belongs: the last days of
// December in week 1 belong to the next year, the first days of January in
// week 52 or 53 to the year before.
std::int32_t WeekYear(std::int32_t jhr, std::int32_t mon, std::int32_t woc) {
  // Year 2024, month 12 and week 1 give 2025.
  if (mon == 12 && woc == 1) return jhr + 1;
  // Year 2021, month 1 and week 53 give 2020.
  if (mon == 1 && woc > 51) return jhr - 1;
  return jhr;
}

}  // namespace

Status Bak_DtmPlus_Read(Connection& db, BakSatz* bak) {
  return db.QueryOneReference(kBakDtmPlusRead, {bak->BakDtm, bak->BakPlus},
                     {Out::Str(bak->BakDtm, Ind::kNone), Out::Int(bak->BakJhr, Ind::kNone),
                      Out::Int(bak->BakMon, Ind::kNone), Out::Int(bak->BakTag, Ind::kNone),
                      Out::Int(bak->BakWch, Ind::kNone), Out::Int(bak->BakWtg, Ind::kNone),
                      Out::Int(bak->BakJtg, Ind::kNone)});
}

void Bak_PrepareAhead(Connection& db) {
  db.PrepareAhead("Rzb133Bak", [](std::vector<AheadStatement>* statements) {
    // The placeholders have the kinds of the values Bak_DtmPlus_Read binds, a text and a number.
    statements->push_back({kBakDtmPlusRead, {std::string_view(), std::int32_t{0}}});
  });
}

Status Read_KalenderTag(Connection& db, std::string_view plg, KalenderTag* tag) {
  Text<4> plg_kal;  // fetched, not used
  Status s = db.QueryOneReference(kReadKalenderTag, {plg, tag->Dat},
                         {Out::Str(plg_kal, Ind::kNone), Out::Str(tag->Ttp, Ind::kNone),
                          Out::Str(tag->Ptp, Ind::kNone), Out::Int(tag->Gwt, Ind::kNone),
                          Out::Int(tag->Jhr, Ind::kNone), Out::Int(tag->Mon, Ind::kNone),
                          Out::Int(tag->Woc, Ind::kNone), Out::Int(tag->Wtg, Ind::kNone)});
  if (!s.ok()) return s;
  tag->Jwc = WeekYear(tag->Jhr, tag->Mon, tag->Woc);
  // Ptp and Gwt already hold the plan calendar's values, so a missing entry (1403, turned into 0)
  // or a NULL column leaves them standing.
  return Pka_PlgDtm_Read(db, plg, tag->Dat, &tag->Ptp, &tag->Gwt).NoRowAsOk();
}

Status Pka_PlgDtm_Read(Connection& db, std::string_view plg, std::string_view dat, Text<4>* ttp,
                       std::int32_t* gwt) {
  return db.QueryOneReference(kPkaPlgDtmRead, {plg, dat},
                     {Out::Str(*ttp, Ind::kNullKeeps), Out::Int(*gwt, Ind::kNullKeeps)});
}

Status Datum_AddTage(Connection& db, std::string_view date, std::int32_t days, Text<9>* result) {
  // Worked on in a local record, because date may view *result, which must stay untouched until
  // the query has ended.
  BakSatz bak;
  bak.BakDtm = date;
  bak.BakPlus = days;
  Status s = Bak_DtmPlus_Read(db, &bak);
  *result = s.ok() ? bak.BakDtm.view() : date;
  return s;
}

}  // namespace korrbuch::db
