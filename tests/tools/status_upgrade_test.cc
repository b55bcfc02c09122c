// korrbuch-admin status and upgrade, run as built against a planning schema
// on each engine.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "db/batch_attempts.h"
#include "db/control_queue.h"
#include "support/db_fixture.h"
#include "support/plan_fixture.h"
#include "tools/admin_runner.h"
#include "util/file_access.h"
#include "util/time_text.h"

namespace korrbuch {
namespace {

// Each test prepares rows or drops objects over the fixture's own connection, runs the admin tool
// through runner_, then compares exit code and output with what the schema holds. The insert
// helpers fill only the columns the tests depend on.
class StatusUpgradeTest : public testing::DbTest {
 protected:
  // Puts the command, the connection text and the schema name in front of `rest` and returns the
  // exit code. `rest` is appended as it stands, so it must begin with a blank and callers must
  // quote values in it themselves.
  int Admin(const std::string& command, const std::string& schema_name,
            const std::string& rest = "") {
    return runner_.Run(command + " " + testing::ShellQuoted(net8()) + " " +
                       testing::ShellQuoted(schema_name) + rest);
  }
  const std::string& out() const { return runner_.out(); }
  const std::string& err() const { return runner_.err(); }

  // The database's now minus `seconds`, as "yyyymmddHH24MISS".
  std::string Ago(std::int64_t seconds) {
    // The base is the database's clock, the one that sysdate in the inserted rows goes by, not the
    // clock of the test process. The count(*) makes the query an aggregate without grouping, so
    // exactly one row comes back even when Rzb735Bdk is empty.
    Text<15> now;
    std::int32_t rows = 0;
    db::Status s =
        db().QueryOne("select TO_CHAR(sysdate,'yyyymmddHH24MISS') ,count(*)  from Rzb735Bdk", {},
                      {db::Out::Str(now), db::Out::Int(rows)});
    EXPECT_TRUE(s.ok()) << db().last_error();
    // The subtraction is done in seconds and turned back into text, because the digits themselves
    // cannot be subtracted across a minute, day or month: 20170301000030 minus 60 is
    // 20170228235930.
    return std::string(util::Sekunden_Zeitstempel(util::Zeitstempel_Sekunden(now.view()) - seconds)
                           .view());
  }
  // A batch's control record is the row with BdkLfd 999. BdkSta 0 makes the batch count as open, 1
  // does not.
  void Control(const char* key, int sta, const char* dat) {
    Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkDat) values "
         "(:b0,999,:b1,TO_DATE(:b2,'yyyymmddHH24MISS'))",
         {key, sta, dat});
  }
  // Corrections share the batch's key and stand beside its control record, so `lfd` must not be
  // 999 and must differ within a key.
  void Correction(const char* key, int lfd, int fnr) {
    Exec("insert into Rzb735Bdk (BdkKey,BdkLfd,BdkSta,BdkFnr) values (:b0,:b1,2,:b2)",
         {key, lfd, fnr});
  }
  // VerDat is now in each of these rows, so only VerEnd can decide whether an attempt falls into
  // the last hour or day.
  void Attempt(const char* key, const std::string& end) {
    Exec("insert into Kbr900Ver (VerKey,VerAnz,VerDat,VerEnd) values "
         "(:b0,1,sysdate,TO_DATE(:b1,'yyyymmddHH24MISS'))",
         {key, end});
  }
  // ErrKng and ErrLfn are the same in each row, so rows differ by time and error number alone.
  void ErrorRow(int fnr, const std::string& dat) {
    Exec("insert into Rzb746Err (ErrKng,ErrDat,ErrLfn,ErrFnr) values "
         "('PLANK',TO_DATE(:b0,'yyyymmddHH24MISS'),1,:b1)",
         {dat, fnr});
  }
  // Rows with the same `key` count as one batch; `pnr` tells them apart.
  void Backup(const char* key, const char* pnr) {
    Exec("insert into Rzb730Bdt (BdtPnr,BdtBdt,BdtEso,BdtEsa,BdtSzv,BdtPlg,BdtAsw,BdtAkt,BdtKey) "
         "values (:b0,TO_DATE('20170102','yyyymmdd'),'E1','A1',480,'P1',0,480,:b1)",
         {pnr, key});
  }
  bool Says(const std::string& text) const { return out().find(text) != std::string::npos; }

  testing::AdminRunner runner_;
};

TEST_P(StatusUpgradeTest, StatusCountsWhatTheSchemaHolds) {
  // The oldest open batch, OPEN1, is neither inserted first nor last, so its time must come from
  // the smallest BdkDat and not from the order of the rows.
  Control("OPEN2", 0, "20170101100000");
  Control("OPEN1", 0, "20170101090000");
  Control("OPEN3", 0, "20170102090000");
  // Older than the open batches but closed: if BdkSta were ignored, oldest_open_since would show
  // 2016.
  Control("DONE", 1, "20160101090000");
  Control("FAIL1", 1, "20170101090000");
  // Three corrections carry the failure number but only two keys, FAIL1 and FAIL2, so
  // failed_batches must count keys, not rows. The 1588 of DONE is another error and adds nothing.
  Correction("FAIL1", 1, db::kBatchFailedFnr);
  Correction("FAIL1", 2, db::kBatchFailedFnr);
  Correction("FAIL2", 1, db::kBatchFailedFnr);
  Correction("DONE", 1, 1588);
  // Ends ten minutes, five hours and three days ago: the first counts for the hour, the first two
  // for the day, the third for neither.
  Attempt("DONE", Ago(600));
  Attempt("FAIL1", Ago(5 * 3600));
  Attempt("OLD", Ago(3 * 86400));
  // An attempt without VerEnd has not ended, so it must not count as closed although VerDat is
  // now.
  Exec("insert into Kbr900Ver (VerKey,VerAnz,VerDat) values ('OPEN1',2,sysdate)");
  // Within the day lie one 1589 and two 1588, three rows in all; the last 1588 is two days old and
  // must be left out.
  ErrorRow(1589, Ago(7200));
  ErrorRow(1588, Ago(7200));
  ErrorRow(1588, Ago(60));
  ErrorRow(1588, Ago(2 * 86400));
  Backup("K1", "P1");
  Backup("K1", "P2");
  Backup("K2", "P1");

  ASSERT_EQ(Admin("status", schema(), " --json"), 0) << err();
  EXPECT_EQ(out().find('\n'), out().size() - 1) << "one line: " << out();
  for (const char* part :
       {"{\"schema\":", "\"open_batches\":3,", "\"oldest_open_since\":\"2017-01-01 09:00:00\",",
        "\"attempts_table\":true,", "\"closed_last_hour\":1,", "\"closed_last_day\":2,",
        "\"failed_batches\":2,", "\"failed_error_number\":1990,",
        "\"errors_last_day\":{\"1588\":2,\"1589\":1},", "\"backup_rows\":3,",
        "\"backup_batches\":2,", "\"service_lock\":false}"}) {
    EXPECT_TRUE(Says(part)) << part << " in " << out();
  }
  // The age grows with the clock, so here it is only required to be present.
  EXPECT_FALSE(Says("\"oldest_open_age_seconds\":null")) << out();

  ASSERT_EQ(Admin("status", schema()), 0) << err();
  for (const char* line :
       {"open batches:        3\n", "closed last hour:    1\n", "closed last day:     2\n",
        "closed as failed:    2 (corrections with error 1990)\n", "error rows last day: 3\n",
        "  error 1588   2\n", "backup rows:         3 (of 2 batches)\n",
        "service lock:        free\n"}) {
    EXPECT_TRUE(Says(line)) << line << " in " << out();
  }
  EXPECT_TRUE(Says("(since 2017-01-01 09:00:00)")) << out();

  // A service's session holding the schema's lock.
  std::unique_ptr<db::Connection> service = Connect();
  // The lock belongs to this second session, so `service` has to stay connected while the command
  // below runs.
  ASSERT_EQ(service->LockInstance().code(), 0) << service->last_error();
  ASSERT_EQ(Admin("status", schema()), 0) << err();
  EXPECT_TRUE(Says("service lock:        held\n")) << out();
}

TEST_P(StatusUpgradeTest, StatusNamesTheServerReached) {
  ASSERT_EQ(Admin("status", schema()), 0) << err();
  // Where the PostgreSQL server listens depends on the test setup, so only the start and the end
  // of the line are compared. On SQLite net8() is the directory itself and the whole line is
  // known.
  if (is_postgres()) {
    EXPECT_TRUE(Says("server:              PostgreSQL at ")) << out();
    EXPECT_TRUE(Says(", read-write\n")) << out();
  } else {
    EXPECT_TRUE(Says("server:              SQLite directory " + net8() + "\n")) << out();
  }
  ASSERT_EQ(Admin("status", schema(), " --json"), 0) << err();
  EXPECT_TRUE(Says(std::string("\"server\":{\"engine\":\"") +
                   (is_postgres() ? "PostgreSQL" : "SQLite") + "\","))
      << out();
  EXPECT_TRUE(Says("\"read_write\":true,\"in_recovery\":false},\"now\":")) << out();
}

// The figures from the database that the service also serves as metrics
// carry the metrics' names, in the lines and in the JSON.
TEST_P(StatusUpgradeTest, TheQueueFiguresCarryTheNamesOfTheMetrics) {
  // With no open batch the metric's age is 0, whereas oldest_open_age_seconds in the JSON is null
  // for the same queue.
  ASSERT_EQ(Admin("status", schema()), 0) << err();
  EXPECT_TRUE(Says("metrics:\n  korrbuch_queue_depth 0\n"
                   "  korrbuch_oldest_open_batch_age_seconds 0\n"))
      << out();
  Control("K1", 0, Ago(300).c_str());
  Control("K2", 0, Ago(60).c_str());
  ASSERT_EQ(Admin("status", schema(), " --json"), 0) << err();
  const std::size_t at = out().find("\"oldest_open_age_seconds\":");
  ASSERT_NE(at, std::string::npos) << out();
  // The searched name with its quotes and colon is 26 characters long, so the digits start at at +
  // 26 and run to the next comma.
  const std::string age = out().substr(at + 26, out().find(',', at) - at - 26);
  // Time passes between the insert and the command, so the age may exceed 300. Less would mean
  // that the younger batch, K2, was taken.
  EXPECT_GE(std::stoi(age), 300);
  // The metric must repeat the age digit for digit, so both places in one output have to show the
  // same reading.
  EXPECT_TRUE(Says("\"metrics\":{\"korrbuch_queue_depth\":2,"
                   "\"korrbuch_oldest_open_batch_age_seconds\":" + age + "}"))
      << out();
  // This is a later run whose age may have moved on, so the expected text stops before the number.
  ASSERT_EQ(Admin("status", schema()), 0) << err();
  EXPECT_TRUE(Says("  korrbuch_queue_depth 2\n  korrbuch_oldest_open_batch_age_seconds "))
      << out();
}

TEST_P(StatusUpgradeTest, AnEmptySchemaAndOneWithoutTheAttemptsTable) {
  ASSERT_EQ(Admin("status", schema(), " --json"), 0) << err();
  EXPECT_TRUE(Says("\"open_batches\":0,\"oldest_open_since\":null,\"oldest_open_age_seconds\":null,"))
      << out();
  EXPECT_TRUE(Says("\"errors_last_day\":{},")) << out();

  // Without the attempts table status still succeeds, but the closed counts become null, or
  // "unknown" in the lines: a 0 would claim that nothing was closed.
  Exec("drop table Kbr900Ver");
  ASSERT_EQ(Admin("status", schema(), " --json"), 0) << err();
  EXPECT_TRUE(Says("\"attempts_table\":false,\"closed_last_hour\":null,\"closed_last_day\":null,"))
      << out();
  ASSERT_EQ(Admin("status", schema()), 0) << err();
  EXPECT_TRUE(Says("closed last hour:    unknown")) << out();

  // A schema that is not there ends with 1 and the database's error number, a command line without
  // a schema with 2.
  EXPECT_EQ(Admin("status", "NOSUCH"), 1);
  EXPECT_NE(err().find("-1435"), std::string::npos) << err();
  EXPECT_EQ(runner_.Run("status " + testing::ShellQuoted(net8())), 2);
}

TEST_P(StatusUpgradeTest, UpgradeAddsWhatIsMissingAndNothingElse) {
  ASSERT_EQ(Admin("upgrade", schema()), 0) << err();
  EXPECT_EQ(out(), "planning schema " + schema() + " is up to date\n");

  // Dropping the table takes its index Kbr900Ver_End along, which is why two drops lead to three
  // "added" lines. The table has to come before its index.
  Exec("drop table Kbr900Ver");
  Exec("drop index Rzb746Err_Dat");
  // A row in a table that upgrade has no reason to touch; it must still be there afterwards.
  Control("OPEN1", 0, "20170101090000");
  ASSERT_EQ(Admin("upgrade", schema()), 0) << err();
  EXPECT_EQ(out(), "added Kbr900Ver\nadded Kbr900Ver_End\nadded Rzb746Err_Dat\n");
  EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk where BdkKey='OPEN1'"), 1);
  EXPECT_EQ(QueryInt("select count(*)  from Kbr900Ver"), 0);
  // Writes through the service's own code to show that the new table is usable. The row also
  // serves the next run: VerAnz must still be 1 after it, so an existing table is not created
  // anew.
  EXPECT_TRUE(db::Ver_Begin(db(), "OPEN1").ok()) << db().last_error();

  ASSERT_EQ(Admin("upgrade", schema()), 0) << err();
  EXPECT_TRUE(Says("is up to date")) << out();
  EXPECT_EQ(QueryInt("select VerAnz  from Kbr900Ver where VerKey='OPEN1'"), 1);

  EXPECT_EQ(Admin("upgrade", "NOSUCH"), 1);
  EXPECT_NE(err().find("-1435"), std::string::npos) << err();
  // A schema on SQLite is a file in the directory, so a mistyped name could easily leave an empty
  // database behind.
  if (!is_postgres()) {
    EXPECT_FALSE(std::ifstream(net8() + "/NOSUCH.db").good()) << "no schema is created";
  }
}

// After its work upgrade checks the service's role: named with --role, or
// the LOGIN of the service's configuration file (which gives NET8 and
// SCHEMA too). On SQLite the role is the system user, whose access to the
// folder and files is checked. A role that is not there fails; without a
// role a reminder says that nothing was checked.
TEST_P(StatusUpgradeTest, UpgradeChecksTheServicesRole) {
  // The empty name looks up the user this process runs as, which is the role to check on SQLite.
  util::FileUser me;
  std::string why;
  ASSERT_TRUE(util::FindFileUser("", &me, &why)) << why;
  // The test's own login owns the schema: it holds every right.
  std::string login = me.name;
  // The service's file: NET8 without the test's credentials (a value holds
  // 96 characters at most), LOGIN and PASS apart, as an operator writes it.
  std::string net8_only = net8();
  std::string password;
  if (is_postgres()) {
    // Splits the connection text at white space: "host=h user=u password=p port=1" leaves "host=h
    // port=1", with u as login and p as password. This works only while no value contains a blank.
    // On SQLite the text is a path and stays whole.
    net8_only.clear();
    std::istringstream words(net8());
    for (std::string w; words >> w;) {
      if (w.rfind("user=", 0) == 0) {
        login = w.substr(5);
      } else if (w.rfind("password=", 0) == 0) {
        password = w.substr(9);
      } else {
        net8_only += (net8_only.empty() ? "" : " ") + w;
      }
    }
  }
  const std::string holds = std::string(is_postgres() ? "role " : "user ") + login +
                            " holds every right the service needs\n";
  ASSERT_EQ(Admin("upgrade", schema(), " --role " + testing::ShellQuoted(login)), 0) << err();
  EXPECT_EQ(out(), "planning schema " + schema() + " is up to date\n" + holds);

  // The password is handed over apart from the command line and ends with a line break; on SQLite
  // it is empty.
  ASSERT_EQ(runner_.Run("write-config svc.cfg --net8 " + testing::ShellQuoted(net8_only) +
                            " --schema " + schema() + " --login " + testing::ShellQuoted(login),
                        password + "\n"),
            0)
      << runner_.err();
  // NET8, SCHEMA and the role from the file.
  ASSERT_EQ(runner_.Run("upgrade --config svc.cfg"), 0) << err();
  EXPECT_EQ(out(), "planning schema " + schema() + " is up to date\n" + holds);
  // With a key that does not decrypt the file: a configuration error.
  EXPECT_EQ(runner_.Run("upgrade --config svc.cfg", "", "Wrong99"), 2);
  EXPECT_NE(err().find("does not decrypt to printable text"), std::string::npos) << err();

  // A role that does not exist is a failure of the check and ends with 1, unlike the unreadable
  // configuration above, which ends with 2.
  EXPECT_EQ(Admin("upgrade", schema(), " --role no_such_role_korrbuch"), 1);
  EXPECT_NE(err().find(is_postgres() ? "role no_such_role_korrbuch does not exist"
                                     : "there is no user no_such_role_korrbuch on this machine"),
            std::string::npos)
      << err();
  // Leaving out the role is no failure: the exit code stays 0 and the reminder goes to the error
  // output.
  ASSERT_EQ(Admin("upgrade", schema()), 0) << err();
  EXPECT_NE(err().find("the service's rights were not checked"), std::string::npos) << err();
}

// The indexes of the planning tables (the service's access paths) are added
// where a schema lacks them, e.g. tables created by other tools; an index of
// a table the schema lacks is left out, and nothing fails for it.
TEST_P(StatusUpgradeTest, UpgradeAddsTheIndexesOfThePlanningTables) {
  Exec("drop index Rzb735Bdk_Poll");
  Exec("drop index Rzb730Bdp_PnrBdt");
  Control("OPEN1", 0, "20170101090000");
  ASSERT_EQ(Admin("upgrade", schema()), 0) << err();
  EXPECT_EQ(out(), "added Rzb735Bdk_Poll\nadded Rzb730Bdp_PnrBdt\n");
  ASSERT_EQ(Admin("upgrade", schema()), 0) << err();
  EXPECT_EQ(out(), "planning schema " + schema() + " is up to date\n");
  db::ParmKey key;
  // Fetches the next batch the way the service does, to show that the open batch is found once the
  // index is back.
  ASSERT_TRUE(db::getNextParmKey(db(), &key).ok()) << db().last_error();
  EXPECT_EQ(key, "OPEN1");

  // The table takes Rzb730Bdp_PnrBdt with it. Upgrade must then report Rzb735Bdk_Slot alone,
  // neither creating the table again nor failing on its index.
  Exec("drop table Rzb730Bdp");
  Exec("drop index Rzb735Bdk_Slot");
  ASSERT_EQ(Admin("upgrade", schema()), 0) << err();
  EXPECT_EQ(out(), "added Rzb735Bdk_Slot\n");
}

TEST_P(StatusUpgradeTest, PreviewRunsABatchAndChangesNothing) {
  {
    testing::PlanBuilder plan(db());
    // The only summary row is for E1/A1. The first correction matches it and can be booked; the
    // second asks for E1/A9, which has no such row, and must fail with 1401.
    plan.StaffingDay()
        .Summary("PL1", "E1", "A1", "20170102", 480, 960, 2, 1, 3)
        .Correction(testing::CorrectionRow("K1", 1, 2, "PL1", "P2", "20170102", "E1", "A1", 480))
        .Correction(testing::CorrectionRow("K1", 2, 2, "PL1", "P3", "20170102", "E1", "A9", 480))
        .ControlRecord("K1", "20170102080000");
    ASSERT_EQ(plan.status().code(), 0);
  }
  ASSERT_EQ(Admin("preview", schema(), " K1 --json --user PLANER7"), 0) << err();
  EXPECT_TRUE(Says("{\"key\":\"K1\",\"has_corrections\":true,\"all_booked\":false,")) << out();
  EXPECT_TRUE(Says("\"BdpErf\":\"PLANER7\"")) << out();
  EXPECT_TRUE(Says("\"check\":\"Bedarfszeile\",\"fnr\":1401")) << out();
  ASSERT_EQ(Admin("preview", schema(), " K1"), 0) << err();
  // One of two corrections fails, so the batch as a whole would be reset; that is all_booked false
  // in the JSON.
  EXPECT_TRUE(Says("Vorschau des Stapels K1: 2 Korrekturen, 1 wuerden gebucht, der Stapel "
                   "wuerde zurueckgesetzt")) << out();
  // The start is stored as minutes of the day: 480 is shown as 08:00.
  EXPECT_TRUE(Says("Keine Bedarfszeile fuer die Schicht PL1 E1/A9 Beginn 08:00")) << out();
  // Nothing stays: no booking, the corrections as entered, the batch open.
  EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdp"), 0);
  EXPECT_EQ(QueryInt("select count(*)  from Rzb746Err"), 0);
  EXPECT_EQ(QueryInt("select count(*)  from Kbr901Erl"), 0);
  EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk where BdkKey='K1' and BdkSta=2"), 2);
  EXPECT_EQ(QueryInt("select BdkSta  from Rzb735Bdk where BdkKey='K1' and BdkLfd=999"), 0);

  // A missing batch key is a usage error and ends with 2; an unknown schema ends with 1 as in the
  // other commands.
  EXPECT_EQ(Admin("preview", schema()), 2);
  EXPECT_EQ(Admin("preview", "NOSUCH", " K1"), 1);
}

// PostgreSQL: the wake-up's trigger and function, missing from a schema
// created before them, are added, once; the service's wait is then woken.
TEST_P(StatusUpgradeTest, UpgradeAddsTheWakeUpTrigger) {
  if (!is_postgres()) GTEST_SKIP() << "the wake-up on SQLite needs nothing in the schema";
  Exec("drop trigger Kbr735Bdk_Offen on Rzb735Bdk");
  ASSERT_EQ(Admin("upgrade", schema()), 0) << err();
  EXPECT_EQ(out(), "added Kbr735Bdk_Offen\n");
  // The trigger goes first because PostgreSQL refuses to drop a function that a trigger still
  // uses. For the same reason upgrade adds the function before the trigger.
  Exec("drop trigger Kbr735Bdk_Offen on Rzb735Bdk");
  Exec("drop function Kbr735Bdk_Wecken()");
  ASSERT_EQ(Admin("upgrade", schema()), 0) << err();
  EXPECT_EQ(out(), "added Kbr735Bdk_Wecken\nadded Kbr735Bdk_Offen\n");
  ASSERT_EQ(Admin("upgrade", schema()), 0) << err();
  EXPECT_EQ(out(), "planning schema " + schema() + " is up to date\n");

  std::unique_ptr<db::Connection> service = Connect();
  // PostgreSQL delivers a notification only to sessions already listening, so this short wait must
  // come before the insert. It also shows that nothing wakes the session without work.
  ASSERT_EQ(service->WaitForWork(1), db::WaitEnd::kTimedOut);  // listens from here on
  Control("OPEN1", 0, "20170101090000");
  // The long limit is only an upper bound; the wait ends as soon as the insert's trigger notifies.
  EXPECT_EQ(service->WaitForWork(60000), db::WaitEnd::kWoken);
}

// TEST_P cases run only for the parameters a suite is instantiated with, so a new engine test
// class needs this line too.
KORRBUCH_ENGINE_TESTS(StatusUpgradeTest);

}  // namespace
}  // namespace korrbuch
