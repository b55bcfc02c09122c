// A small plan for booking tests, on real engines: one day (Monday
// 2 January 2017) of plan PL1 with three staffing slots of unit E1 and
// three people of unit E1/A1.
//
//   slot A1 08:00-16:00, slot A2 08:00-16:00, slot A3 10:00-18:00
//   (requirement code FR, target 2, minimum 1, maximum 3, variant 0)
//   P1, P2, P3: planning kind 1, model M1 (08:00-16:00, break 12:00-12:30),
//   cost rate 30.00 per hour, unit caps 10 hours a day and 11 hours rest.
//   P1 holds an ordinary assignment in A1.
//
// RunBatch runs one batch as the service does: in a unit of work, then
// committed.
#ifndef KORRBUCH_TESTS_BOOKING_BOOKING_FIXTURE_H_
#define KORRBUCH_TESTS_BOOKING_BOOKING_FIXTURE_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "db/assignments.h"
#include "db/corrections.h"
#include "db/requirements.h"
#include "db/staffing_summary.h"
#include "db/working_time.h"
#include "support/db_fixture.h"
#include "support/plan_fixture.h"
#include "support/temp_dir.h"

namespace korrbuch::testing {

inline constexpr const char* kDay = "20170102";

class BookingTest : public DbTest {
 protected:
  void SetUp() override;

  // The plan described above.
  void BuildDay();

  // A correction of batch `key` on kDay in plan PL1, first slot `esa`
  // (unit E1, start `szv`).
  static CorrectionRow Corr(std::string_view key, std::int32_t lfd, std::int32_t sta,
                            std::string_view pnr, std::string_view esa, std::int32_t szv);
  // A change of P's row in `from` to slot `to`.
  static CorrectionRow Move(std::string_view key, std::int32_t lfd, std::string_view pnr,
                            std::string_view from, std::int32_t from_szv, std::string_view to,
                            std::int32_t to_szv);

  // Runs batch `key` in a unit of work and commits it.
  void RunBatch(std::string_view key);

  // The row of `pnr` in slot E1/`esa` at `szv` with activity key `akt`;
  // status 1403 when there is none.
  db::Status ReadRow(std::string_view pnr, std::string_view esa, std::int32_t szv,
                     std::int32_t akt, db::BdpSatz* out);
  // The summary row of slot E1/`esa` at `szv` on kDay.
  db::BsmSatz Summary(std::string_view esa, std::int32_t szv);
  // Number of assignment rows of `pnr` on kDay.
  int RowsOf(std::string_view pnr);
  // The log file's text.
  std::string LogText() const;

  PlanBuilder& plan() { return *plan_; }

  // Back to the day as BuildDay left it, for the next case of a table: P1's
  // ordinary row in A1 and nothing else in the plan, the summary figures 0,
  // no corrections, saved rows or error rows.
  void ResetDay();
  // Books the first correction of batch `key` on its own, as the run books
  // each correction (error context prepared, then Korrektur_Buchen), without
  // save or restore. Returns the answer; *bdk holds the record as the
  // booking left it.
  int BookFirst(std::string_view key, db::BdkSatz* bdk);
  // The row of `pnr` in slot E1/`esa` at `szv` of variant `asw` with
  // activity key `akt`; status 1403 when there is none.
  db::Status ReadRowOf(std::string_view pnr, std::string_view esa, std::int32_t szv,
                       std::int32_t asw, std::int32_t akt, db::BdpSatz* out);
  // Recomputes the summary row of slot E1/`esa` at `szv` (variant `asw`) on
  // kDay, so that it agrees with the plan.
  void Recompute(std::string_view esa, std::int32_t szv, std::int32_t asw = 0);
  // One text per row with every column but BdpDat, in key order: the rows
  // of `pnr` in the assignment table.
  std::vector<std::string> PlanRows(std::string_view pnr);
  // The rows of `pnr` on kDay in short, "esa/szv/akt/sts/osa" ("-" for no
  // linked slot), ordered by slot and activity key: "A1/480/9999/O/A2".
  std::vector<std::string> Brief(std::string_view pnr);
  // The same for every summary row, every column but BsmDat.
  std::vector<std::string> SummaryRows();
  // The same for the corrections of batch `key` (control record left out),
  // every column, in running-number order.
  std::vector<std::string> CorrectionRows(std::string_view key);
  // Error rows with error number `fnr` (and unit part `esa`, when given).
  int ErrorRows(std::int32_t fnr, std::string_view esa = "");
  // Makes the database refuse `op` ("insert", "update" or "delete") on
  // `table` for the rows that meet `condition` (over NEW. or OLD. columns),
  // as a guard that another program installed on the table would.
  void Refuse(std::string_view table, std::string_view op, std::string_view condition);
  // Removes every refusal Refuse installed.
  void AllowAll();
  // Fill_PnrBss for `pnr` and the summary row of slot E1/`esa` at `szv` on
  // kDay, into *out (cleared, Pnr set) and *bss (cleared); its result.
  int FillPersonDay(std::string_view pnr, std::string_view esa, std::int32_t szv,
                    db::PnrSatz* out, db::BssSatz* bss);
  // A requirement definition held in memory: slot `von`..`bis` of variant
  // `asw` of unit E1/`esa` in plan `plg` (day type AT, code FR).
  static db::BssSatz Slot(std::string_view plg, std::string_view esa, std::int32_t von,
                          std::int32_t bis, std::int32_t asw = 0);
  // A person-day record held in memory: `pnr` on kDay in plan PL1, planning
  // kind `awp`, model M1 and working time `ztv`..`ztb`, the rest cleared.
  static db::PnrSatz PersonDay(std::string_view pnr, std::int32_t awp, std::int32_t ztv,
                               std::int32_t ztb);

 private:
  std::unique_ptr<PlanBuilder> plan_;
  std::unique_ptr<TempDir> logs_;
  std::vector<std::pair<std::string, std::string>> refusals_;  // trigger name, table
};

}  // namespace korrbuch::testing

#endif  // KORRBUCH_TESTS_BOOKING_BOOKING_FIXTURE_H_
