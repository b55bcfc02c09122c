#include "db/service_rights.h"

namespace korrbuch::db {
namespace {

constexpr unsigned kRead = kRightSelect;
constexpr unsigned kAll = kRightSelect | kRightInsert | kRightUpdate | kRightDelete;

// Read from the statements of the table modules: the control queue is
// claimed with "for update" and closed, corrections are written back and
// deleted (Rzb735Bdk); plan rows are saved, restored and booked
// (Rzb730Bdp, Rzb730Bdt); summaries are recomputed in place (Rzb725Bsm);
// error rows are only added (Rzb746Err); korrbuch's own tables are kept and
// pruned (Kbr900Ver, Kbr901Erl). Everything else is only read.
constexpr TableRights kTables[] = {
    {"RZBSHARE.Rzb133Bak", kRead},
    {"Rzb735Bdk", kAll},
    {"Rzb730Bdp", kAll},
    {"Rzb730Bdt", kRightSelect | kRightInsert | kRightDelete},
    {"Rzb725Bsm", kRightSelect | kRightUpdate},
    {"Rzb746Err", kRightSelect | kRightInsert},
    {"Rzb133Ka2", kRead},
    {"Rzb755Pka", kRead},
    {"Rzb701Plg", kRead},
    {"Rzb710Pbv", kRead},
    {"Rzb712Pgz", kRead},
    {"Rzb329Ztg", kRead},
    {"Rzb140Azv", kRead},
    {"Rzb162Ers", kRead},
    {"Rzb143Pse", kRead},
    {"Rzb708Pss", kRead},
    {"Rzb720Bss", kRead},
    {"Rzb716Qzp", kRead},
    {"Rzb717Qea", kRead},
    {"Kbr900Ver", kAll},
    {"Kbr901Erl", kRightSelect | kRightInsert | kRightDelete},
};

}  // namespace

std::span<const TableRights> ServiceTableRights() { return kTables; }

std::string RightsText(unsigned rights) {
  static constexpr struct {
    unsigned bit;
    const char* name;
  } kNames[] = {{kRightSelect, "SELECT"},
                {kRightInsert, "INSERT"},
                {kRightUpdate, "UPDATE"},
                {kRightDelete, "DELETE"}};
  std::string out;
  for (const auto& n : kNames) {
    if ((rights & n.bit) == 0) continue;
    if (!out.empty()) out += ", ";
    out += n.name;
  }
  return out;
}

}  // namespace korrbuch::db
