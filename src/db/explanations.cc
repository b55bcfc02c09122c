#include "db/explanations.h"

#include <memory>
#include <vector>

namespace korrbuch::db {
namespace {

constexpr std::size_t kValuesPerRow = 17;

void AppendValues(std::string_view key, std::string_view art, const ErlSatz& e,
                  std::vector<Param>* out) {
  out->emplace_back(key);
  out->emplace_back(art);
  out->emplace_back(e.ErlLfd);
  out->emplace_back(e.ErlNr);
  out->emplace_back(e.ErlPnr);
  out->emplace_back(e.ErlBdt);
  out->emplace_back(e.ErlEso);
  out->emplace_back(e.ErlEsa);
  out->emplace_back(e.ErlSzv);
  out->emplace_back(e.ErlAsw);
  out->emplace_back(e.ErlPrf);
  out->emplace_back(e.ErlFnr);
  out->emplace_back(e.ErlInd);
  out->emplace_back(e.ErlIwt);
  out->emplace_back(e.ErlErr);
  out->emplace_back(std::string_view(e.ErlTxt));
  out->emplace_back(std::string_view(e.ErlJsn));
}

}  // namespace

Status Erl_TablePresent(Connection& db, bool* present) {
  return db.HasTableCached(kErlTable, present);
}

Status Erl_Replace(Connection& db, std::string_view key, std::string_view art,
                   std::span<const ErlSatz> entries) {
  Status s = db.Change(kErlKeyArtDel, {key, art});
  if (s.failed()) return s;
  std::vector<Param> values;
  values.reserve(32 * kValuesPerRow);
  std::size_t at = 0;
  while (at < entries.size()) {
    const std::size_t left = entries.size() - at;
    const ChangeStatement* st = &kErlInsert1;
    std::size_t n = 1;
    if (left >= 32) {
      st = &kErlInsert32;
      n = 32;
    } else if (left >= 16) {
      st = &kErlInsert16;
      n = 16;
    } else if (left >= 8) {
      st = &kErlInsert8;
      n = 8;
    } else if (left >= 4) {
      st = &kErlInsert4;
      n = 4;
    } else if (left >= 2) {
      st = &kErlInsert2;
      n = 2;
    }
    values.clear();
    for (std::size_t i = 0; i < n; ++i) AppendValues(key, art, entries[at + i], &values);
    s = db.Change(*st, values);
    if (!s.ok()) return s;
    at += n;
  }
  return Status::Ok();
}

Status Erl_DelBefore(Connection& db, std::string_view day) {
  return db.Change(kErlDelBefore, {day}).NoRowAsOk();
}

Status Erl_Read(Connection& db, std::string_view key, std::string_view art,
                std::vector<ErlSatz>* entries) {
  entries->clear();
  Cursor& c = db.cursor(kErlKeyArtCursor);
  db.Open(c, kErlKeyArt, {key, art}).Ignore();  // a failed open shows in the fetch
  ErlSatz e;
  auto txt = std::make_unique<Text<4001>>();
  auto jsn = std::make_unique<Text<65536>>();
  Status s;
  while ((s = c.Fetch({Out::Str(e.ErlKey, Ind::kNone), Out::Str(e.ErlArt, Ind::kNone),
                       Out::Int(e.ErlLfd, Ind::kNone), Out::Int(e.ErlNr, Ind::kNone),
                       Out::Str(e.ErlDat), Out::Str(e.ErlPnr), Out::Str(e.ErlBdt),
                       Out::Str(e.ErlEso), Out::Str(e.ErlEsa), Out::Int(e.ErlSzv),
                       Out::Int(e.ErlAsw), Out::Str(e.ErlPrf), Out::Int(e.ErlFnr),
                       Out::Int(e.ErlInd), Out::Int(e.ErlIwt), Out::Int(e.ErlErr),
                       Out::Str(*txt), Out::Str(*jsn)}))
             .ok()) {
    e.ErlTxt = std::string(txt->view());
    e.ErlJsn = std::string(jsn->view());
    entries->push_back(e);
    e = ErlSatz{};
  }
  c.Close().Ignore();
  if (s.no_row() && !entries->empty()) return Status::Ok();
  return s;
}

}  // namespace korrbuch::db
