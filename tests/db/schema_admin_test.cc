// The schema korrbuch-admin init creates: an index for every access path of
// the service, so that no statement reads a whole table whose size grows with
// the plan or with the batches (assignments, backup, summary, corrections,
// error rows, explanations, batch runs). Checked with the engine's own plan
// of each statement: SQLite's query plan (it uses no statistics, so the plan
// is the one a large plan gets) and PostgreSQL's with sequential scans, hash
// and merge joins turned off, so that a full scan shows where no index path
// exists at all. KORRBUCH_SHOW_PLANS=1 prints every plan.
#include "db/schema_admin.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "db/assignment_lookback.h"
#include "db/assignments.h"
#include "support/access_paths.h"
#include "support/db_fixture.h"

namespace korrbuch::db {
namespace {

using testing::AccessPath;
using testing::AccessPaths;
using testing::Compact;
using testing::Placeholders;
using testing::ValuesOf;

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// PostgreSQL: every index of the planning and the shared schema with the
// first column of its key.
constexpr std::string_view kLeadingColumns =
    "select c.relname ,a.attname  from pg_index i join pg_class c on c.oid=i.indexrelid join "
    "pg_namespace n on n.oid=c.relnamespace join pg_attribute a on a.attrelid=i.indrelid and "
    "a.attnum=i.indkey[0] where n.nspname in (current_schema(),'rzbshare')";

// PostgreSQL: 20,000 corrections of 2,000 batches (one control record each)
// over a year, 500 people and 40 units.
constexpr std::string_view kHistory =
    "insert into Rzb735Bdk (BdkKey,BdkLfd,BdkPnr,BdkBdt,BdkEso,BdkEsa,BdkSzv,BdkAsw,BdkOso,"
    "BdkOsa,BdkOsv,BdkOsw,BdkPlg,BdkSta,BdkErf,BdkAkt,BdkFnr,BdkDat) select 'K'||(g/10),"
    "case when g%10=9 then 999 else g%10 end,'P'||(g%500),date '2017-01-01'+(g%365),'E1',"
    "'A'||(g%40),480+60*(g%5),0,'E1','A'||((g+7)%40),480,0,'PL1',case when g%10=9 then 1 else "
    "2 end,'PLANER',480,0,date '2017-01-01'+(g/55) from generate_series(0,19999) g";

// The statements that read a table whole by design, and why.
struct AcceptedScan {
  std::string_view path;
  std::string_view table;
  std::string_view reason;
};
constexpr AcceptedScan kAcceptedScans[] = {
    {"Erl_DelBefore", "Kbr901Erl",
     "the removal of old explanations runs once a day; an index of the time of writing would "
     "cost every booking that writes entries a third b-tree"},
};

bool AcceptedScanOf(std::string_view path, std::string_view table) {
  for (const AcceptedScan& a : kAcceptedScans) {
    if (a.path == path && a.table == table) return !a.reason.empty();
  }
  return false;
}

class SchemaAdminTest : public korrbuch::testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    if (is_postgres()) {
      // Where an index path exists the planner takes it; what remains a
      // sequential scan has none.
      for (const char* setting : {"set enable_seqscan = off", "set enable_hashjoin = off",
                                  "set enable_mergejoin = off"}) {
        ASSERT_TRUE(db().Execute(setting, {}).ok()) << db().last_error();
      }
      leading_ = LeadingColumns();
      ASSERT_FALSE(leading_.empty());
      // The planner weighs the paths by the sizes it knows: the correction
      // table as a queue with a history (on an empty one a whole index can
      // cost as little as a search in it).
      Exec(kHistory);
      Exec("analyze Rzb735Bdk");
    }
  }

  // The plan's lines, one node per line on SQLite, PostgreSQL's text form
  // otherwise.
  std::vector<std::string> Plan(const AccessPath& path) {
    std::vector<std::string> lines;
    const std::vector<Param> values = ValuesOf(path.types);
    const std::string text =
        (is_postgres() ? "explain " : "explain query plan ") + std::string(path.text);
    Cursor& c = db().cursor("plan");
    Status s = db().Open(c, text, values);
    EXPECT_TRUE(s.ok()) << path.name << ": " << db().last_error();
    if (!s.ok()) return lines;
    Text<2048> line;
    std::int32_t id = 0, parent = 0, unused = 0;
    while (true) {
      s = is_postgres() ? c.Fetch({Out::Str(line)})
                        : c.Fetch({Out::Int(id), Out::Int(parent), Out::Int(unused),
                                   Out::Str(line)});
      if (!s.ok()) break;
      lines.emplace_back(line.view());
    }
    c.Close().Ignore();
    return lines;
  }

  // The leading column of every index of the planning and the shared
  // schema (PostgreSQL), by index name.
  std::map<std::string, std::string> LeadingColumns() {
    std::map<std::string, std::string> leading;
    Cursor& c = db().cursor("indexes");
    Status s = db().Open(c, kLeadingColumns, {});
    EXPECT_TRUE(s.ok()) << db().last_error();
    Text<64> index, column;
    while (s.ok() && c.Fetch({Out::Str(index), Out::Str(column)}).ok()) {
      leading[Lower(index.view())] = Lower(column.view());
    }
    c.Close().Ignore();
    return leading;
  }

  // What in the plan reads `table` whole. SQLite: "SCAN <table>", with or
  // without an index (a search uses the leading columns of its index by
  // construction, unless it skips them: "ANY("). PostgreSQL: a sequential
  // scan of it, an index scan of it without a condition on the index's
  // leading column, or a bitmap index scan without one.
  std::vector<std::string> FullScans(const std::vector<std::string>& plan, std::string_view table) {
    std::vector<std::string> found;
    const std::string t = Lower(table);
    for (std::size_t i = 0; i < plan.size(); ++i) {
      const std::string line = Lower(plan[i]);
      if (!is_postgres()) {
        for (const std::string_view verb : {"scan ", "search "}) {
          const std::size_t at = line.find(verb);
          if (at == std::string::npos) continue;
          std::size_t name = at + verb.size();
          if (line.compare(name, 9, "rzbshare.") == 0) name += 9;
          if (line.compare(name, t.size(), t) != 0 ||
              (line.size() > name + t.size() && line[name + t.size()] != ' ')) {
            continue;
          }
          const bool whole = verb == "scan " || line.find("(any(") != std::string::npos;
          if (whole) found.push_back(plan[i]);
        }
        continue;
      }
      const std::size_t on = line.find(" on " + t);
      const bool on_table =
          on != std::string::npos &&
          (line.size() == on + 4 + t.size() || line[on + 4 + t.size()] == ' ');
      if (on_table && line.find("seq scan") != std::string::npos) {
        found.push_back(plan[i]);
        continue;
      }
      // "Index [Only] Scan using <index> on <table>" or, for the index
      // under a bitmap heap scan of the table, "Bitmap Index Scan on <index>".
      std::string index;
      const std::size_t using_at = line.find(" scan using ");
      if (on_table && using_at != std::string::npos) {
        index = line.substr(using_at + 12, on - using_at - 12);
      } else if (const std::size_t b = line.find("bitmap index scan on "); b != std::string::npos) {
        index = line.substr(b + 21);
        index = index.substr(0, index.find(' '));
        if (!bitmap_of_table(plan, i, t)) continue;
      } else {
        continue;
      }
      const auto lead = leading_.find(index);
      const std::string column = lead == leading_.end() ? "?" : lead->second;
      bool uses_lead = false;
      // The node's details follow, up to the next node.
      for (std::size_t j = i + 1; j < plan.size() && plan[j].find("->") == std::string::npos;
           ++j) {
        const std::string detail = Lower(plan[j]);
        if (detail.find("index cond:") == std::string::npos) continue;
        for (std::size_t at = detail.find(column); at != std::string::npos;
             at = detail.find(column, at + 1)) {
          const char before = detail[at - 1];
          const char after = at + column.size() < detail.size() ? detail[at + column.size()] : ' ';
          if ((before == '(' || before == ' ' || before == '.') &&
              (after == ')' || after == ' ')) {
            uses_lead = true;
          }
        }
      }
      if (!uses_lead) found.push_back(plan[i] + " (no condition on " + column + ")");
    }
    return found;
  }

  // Whether the bitmap index scan on line `at` feeds a bitmap heap scan of
  // `table`: the nearest heap scan above it that is less indented.
  static bool bitmap_of_table(const std::vector<std::string>& plan, std::size_t at,
                              const std::string& table) {
    const std::size_t indent = plan[at].find_first_not_of(' ');
    for (std::size_t k = at; k > 0; --k) {
      const std::string line = Lower(plan[k - 1]);
      if (line.find_first_not_of(' ') >= indent) continue;
      const std::size_t heap = line.find("bitmap heap scan on ");
      if (heap != std::string::npos) {
        return line.compare(heap + 20, table.size(), table) == 0 &&
               (line.size() == heap + 20 + table.size() || line[heap + 20 + table.size()] == ' ');
      }
    }
    return false;
  }

  std::map<std::string, std::string> leading_;
};

TEST_P(SchemaAdminTest, EveryAccessPathOfTheServiceUsesAnIndex) {
  const bool show = std::getenv("KORRBUCH_SHOW_PLANS") != nullptr;
  for (const AccessPath& path : AccessPaths()) {
    SCOPED_TRACE(path.name);
    ASSERT_EQ(Placeholders(path.text), Compact(path.types).size())
        << "one type letter per placeholder";
    const std::vector<std::string> plan = Plan(path);
    if (show) {
      std::cout << "== " << path.name << "\n";
      for (const std::string& l : plan) std::cout << "   " << l << "\n";
    }
    ASSERT_FALSE(plan.empty());
    for (const char* table : path.tables) {
      if (AcceptedScanOf(path.name, table)) continue;
      EXPECT_EQ(FullScans(plan, table), std::vector<std::string>{})
          << "reads " << table << " whole";
    }
  }
}

// The check itself: without the index of a person's days, the reads of a
// person's day read the assignment table whole, and the plan says so.
TEST_P(SchemaAdminTest, AMissingIndexShowsAsAFullScan) {
  Exec("drop index Rzb730Bdp_PnrBdt");
  if (is_postgres()) Exec("analyze Rzb730Bdp");
  for (const AccessPath& path : AccessPaths()) {
    if (path.text != kBdpPnrBsz && path.text != kTagArbZtBrutto) continue;
    SCOPED_TRACE(path.name);
    EXPECT_NE(FullScans(Plan(path), "Rzb730Bdp"), std::vector<std::string>{});
  }
}

KORRBUCH_ENGINE_TESTS(SchemaAdminTest);

}  // namespace
}  // namespace korrbuch::db
