#include "db/explanations.h"

#include <memory>
#include <vector>

#include "db/status_codes.h"

namespace korrbuch::db {
namespace {

constexpr std::size_t kValuesPerRow = 17;

// The lengths of the table's text columns (bytes). The entries' fields hold
// no more; the batch key and the kind are looked at before the insert
// (the SQLite table checks none of them itself).
constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kArtBytes = 1;
static_assert(decltype(ErlSatz::ErlPnr)::kMaxLength <= 8);
static_assert(decltype(ErlSatz::ErlEso)::kMaxLength <= 5);
static_assert(decltype(ErlSatz::ErlEsa)::kMaxLength <= 5);
static_assert(decltype(ErlSatz::ErlPrf)::kMaxLength <= 20);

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

// The insert of `n` rows: 1 to 8, 16 or 32.
const ChangeStatement& InsertOf(std::size_t n) {
  static constexpr const ChangeStatement* kBySize[] = {
      nullptr,      &kErlInsert1, &kErlInsert2, &kErlInsert3, &kErlInsert4,
      &kErlInsert5, &kErlInsert6, &kErlInsert7, &kErlInsert8};
  return n == 32 ? kErlInsert32 : n == 16 ? kErlInsert16 : *kBySize[n];
}

constexpr std::size_t kInsertSizes[] = {1, 2, 3, 4, 5, 6, 7, 8, 16, 32};

// The entries, up to 32 in one statement; the first failure ends it.
Status InsertAll(Connection& db, std::string_view key, std::string_view art,
                 std::span<const ErlSatz> entries, std::vector<Param>* values) {
  std::size_t at = 0;
  while (at < entries.size()) {
    const std::size_t left = entries.size() - at;
    const std::size_t n = left >= 32 ? 32 : left >= 16 ? 16 : left >= 8 ? 8 : left;
    const ChangeStatement* st = &InsertOf(n);
    values->clear();
    for (std::size_t i = 0; i < n; ++i) AppendValues(key, art, entries[at + i], values);
    const Status s = db.Change(*st, *values);
    if (!s.ok()) return s;
    at += n;
  }
  return Status::Ok();
}

}  // namespace

Status Erl_TablePresent(Connection& db, bool* present) {
  return db.HasTableCached(kErlTable, present);
}

void Erl_PrepareAhead(Connection& db) {
  bool present = false;
  if (!Erl_TablePresent(db, &present).ok() || !present) return;
  db.PrepareAhead(kErlTable, [](std::vector<AheadStatement>* statements) {
    static const ErlSatz kSample;  // its texts outlive the preparation
    for (const std::size_t n : kInsertSizes) {
      AheadStatement& a = statements->emplace_back(AheadStatement{InsertOf(n).statement, {}});
      for (std::size_t i = 0; i < n; ++i) AppendValues("", "", kSample, &a.params);
    }
  });
}

Status Erl_Replace(Connection& db, std::string_view key, std::string_view art,
                   std::span<const ErlSatz> entries) {
  // A value too long for its column, as the engines answer it.
  if (!entries.empty() && (key.size() > kKeyBytes || art.size() > kArtBytes)) {
    return Status(code::kValueTooLarge);
  }
  std::vector<Param> values;
  values.reserve(32 * kValuesPerRow);
  // A batch's first run, the rule, finds no earlier entries. Where a failed
  // statement costs only itself, the entries go in at once, and the earlier
  // ones are deleted only when an insert meets them (a key taken).
  if (!entries.empty() && db.failure_costs_only_itself()) {
    const Status s = InsertAll(db, key, art, entries, &values);
    if (s.code() != code::kUniqueViolated) return s;
  }
  Status s = db.Change(kErlKeyArtDel, {key, art});
  if (s.failed()) return s;
  return InsertAll(db, key, art, entries, &values);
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
