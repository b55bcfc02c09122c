// The why of a batch through korrbuch-admin, run as built against the
// demonstration's plan booked by the service: status lists the batches
// closed as failed or put back with their first reason, explain prints a
// batch's explanations, preview refuses what it cannot show, reopen opens a
// failed or put-back batch again. Every command reaches the schema through
// the service's own configuration file alone (--config), on PostgreSQL
// with the password in it and nowhere else.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/db_fixture.h"
#include "support/service_run.h"
#include "tools/admin_runner.h"

namespace korrbuch::testing {
namespace {

class BatchWhyTest : public DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    ASSERT_NO_FATAL_FAILURE(FillWithDemoPlan(net8(), schema()));
    service_.WriteConfig(net8(), schema() + "X");
  }

  // Runs the service over the queue until it is empty.
  void Drain() {
    ASSERT_EQ(service_.Run("--drain korrbuch.cfg KORRBUCH 0 0 0 20261215"), 0)
        << service_.Stderr();
  }

  // korrbuch-admin COMMAND --config <the service's file> REST, with the
  // service's key.
  int Admin(const std::string& command, const std::string& rest = "") {
    return admin_.Run(command + " --config " +
                          ShellQuoted((service_.work() / "korrbuch.cfg").string()) + " " + rest,
                      "", kServiceCfgKey);
  }
  bool Says(const std::string& text) const { return admin_.out().find(text) != std::string::npos; }
  bool Complains(const std::string& text) const {
    return admin_.err().find(text) != std::string::npos;
  }
  // One line on standard error.
  bool OneLine() const {
    return !admin_.err().empty() && admin_.err().find('\n') == admin_.err().size() - 1;
  }
  std::string Workdir() const { return " --workdir " + ShellQuoted(service_.work().string()); }

  ServiceRun service_;
  AdminRunner admin_;
};

// The demonstration's PLANER-0003 is put back (its slot BER has no summary
// row that day): its log line, status, explain and preview name it.
TEST_P(BatchWhyTest, ThePutBackBatchOfTheDemoByKeyWithItsReason) {
  Drain();
  EXPECT_NE(service_.Log(schema()).find(
                "-Fehler: Main()->Einsatzplan_KorrekturZeitraum() Batch zurueckgesetzt, 1 "
                "Korrektur(en) nicht gebucht, erste: Korrektur 2 Fehler 1401! ParmKey: "
                "PLANER-0003.\n"),
            std::string::npos)
      << service_.Log(schema());

  ASSERT_EQ(Admin("status"), 0) << admin_.err();
  EXPECT_TRUE(Says("closed as failed:    0 ")) << admin_.out();
  EXPECT_TRUE(Says("put back:            1 ")) << admin_.out();
  EXPECT_TRUE(Says("\n  PLANER-0003  put back  closed ")) << admin_.out();
  EXPECT_TRUE(Says("  correction 2, error 1401: Keine Bedarfszeile fuer die Schicht KH1 ST3/BER "
                   "Beginn 08:00 Variante 0 am 15.12.2026: Fehler 1401.\n"))
      << admin_.out();
  ASSERT_EQ(Admin("status", "--json"), 0) << admin_.err();
  EXPECT_TRUE(Says("\"put_back_batches\":1,\"last_failed_or_put_back\":[{\"key\":\"PLANER-0003\","
                   "\"outcome\":\"put_back\",\"closed\":\""))
      << admin_.out();
  EXPECT_TRUE(Says("\"reason\":{\"correction\":2,\"error_number\":1401,\"check\":\"Bedarfszeile\","
                   "\"text\":\"Keine Bedarfszeile"))
      << admin_.out();

  ASSERT_EQ(Admin("explain", "PLANER-0003"), 0) << admin_.err();
  EXPECT_TRUE(Says("batch PLANER-0003: put back, closed ")) << admin_.out();
  EXPECT_TRUE(Says("correction 2:\n  Keine Bedarfszeile fuer die Schicht KH1 ST3/BER Beginn 08:00 "
                   "Variante 0 am 15.12.2026: Fehler 1401.\n"))
      << admin_.out();
  EXPECT_TRUE(Says("the batch:\n  Der Stapel wurde zurueckgesetzt, weil nicht gebucht wurde: "
                   "Korrektur 2 (Art 2, "))
      << admin_.out();
  ASSERT_EQ(Admin("explain", "PLANER-0003 --json"), 0) << admin_.err();
  EXPECT_TRUE(Says("{\"key\":\"PLANER-0003\",\"state\":\"put_back\",")) << admin_.out();
  EXPECT_TRUE(Says("\"figures\":{\"check\":\"summary_row\",")) << admin_.out();
  // A booked batch's explanations; a key with none says so and fails.
  ASSERT_EQ(Admin("explain", "PLANER-0001"), 0) << admin_.err();
  EXPECT_TRUE(Says("batch PLANER-0001: booked, closed ")) << admin_.out();
  EXPECT_TRUE(Says("  Ruhezeit: voriger Einsatz ST3/SPAET endet 14.12.2026 22:00")) << admin_.out();
  EXPECT_EQ(Admin("explain", "NOPE"), 1);
  EXPECT_TRUE(OneLine() && Complains("batch NOPE is unknown")) << admin_.err();
  EXPECT_EQ(admin_.out(), "");

  // preview: an unknown key, and batches closed already.
  EXPECT_EQ(Admin("preview", "NOPE"), 1);
  EXPECT_TRUE(OneLine() && Complains("batch NOPE has no control record")) << admin_.err();
  EXPECT_EQ(admin_.out(), "");
  EXPECT_EQ(Admin("preview", "PLANER-0003"), 1);
  EXPECT_TRUE(OneLine() && Complains("batch PLANER-0003 was put back already (")) << admin_.err();
  EXPECT_EQ(admin_.err().find("die keine Buchung kennt"), std::string::npos) << admin_.err();
  EXPECT_EQ(Admin("preview", "PLANER-0001"), 1);
  EXPECT_TRUE(OneLine() && Complains("batch PLANER-0001 was booked already (")) << admin_.err();
}

// A batch whose runs ended the process three times is closed as failed;
// reopened, it books, and status counts it right.
TEST_P(BatchWhyTest, AReopenedFailedBatchBooksAndStatusCountsItRight) {
  // PLANER-0001's runs have ended the process three times already.
  Exec("insert into Kbr900Ver (VerKey,VerAnz,VerDat,VerEnd) values ('PLANER-0001',3,sysdate,NULL)");
  Drain();
  ASSERT_EQ(QueryInt("select count(*)  from Rzb735Bdk where BdkKey='PLANER-0001' and BdkFnr=1990"),
            1);
  ASSERT_EQ(Admin("status"), 0) << admin_.err();
  EXPECT_TRUE(Says("closed as failed:    1 ")) << admin_.out();
  EXPECT_TRUE(Says("put back:            1 ")) << admin_.out();
  EXPECT_TRUE(Says("\n  PLANER-0001  closed as failed  closed ")) << admin_.out();
  EXPECT_TRUE(Says("3 runs ended the process before its close: closed as failed (error 1990)"))
      << admin_.out();
  EXPECT_EQ(Admin("explain", "PLANER-0001"), 1);
  EXPECT_TRUE(OneLine() && Complains("batch PLANER-0001 has no explanations: it was closed as "
                                     "failed already"))
      << admin_.err();
  EXPECT_EQ(Admin("preview", "PLANER-0001"), 1);
  EXPECT_TRUE(OneLine() && Complains("closed as failed already")) << admin_.err();

  // Refused: an open, an unknown and a booked batch, and a reopen that
  // could not say so in the service's log.
  Exec("update Rzb735Bdk  set BdkSta=0 where BdkKey='ALT-0000' and BdkLfd=999");
  for (const char* key : {"ALT-0000", "NOPE", "PLANER-0002"}) {
    EXPECT_EQ(Admin("reopen", std::string(key) + Workdir()), 1) << key;
    EXPECT_TRUE(OneLine() && Complains("only a batch closed as failed or put back is opened "
                                       "again"))
        << admin_.err();
  }
  EXPECT_EQ(Admin("reopen", "PLANER-0001 --workdir /nonexistent"), 1);
  EXPECT_TRUE(OneLine() && Complains("cannot write the service's log file")) << admin_.err();
  ASSERT_EQ(QueryInt("select BdkSta  from Rzb735Bdk where BdkKey='PLANER-0001' and BdkLfd=999"),
            1);
  Exec("update Rzb735Bdk  set BdkSta=1 where BdkKey='ALT-0000' and BdkLfd=999");

  ASSERT_EQ(Admin("reopen", "PLANER-0001" + Workdir()), 0) << admin_.err();
  EXPECT_TRUE(Says("reopened batch PLANER-0001 (it was closed as failed)")) << admin_.out();
  const std::string log = service_.Log(schema());
  EXPECT_NE(log.find("  -Info: korrbuch-admin reopen: Batch wieder geoeffnet (vorher als "
                     "fehlerhaft geschlossen) von Benutzer "),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(". ParmKey: PLANER-0001.\n"), std::string::npos) << log;
  ASSERT_EQ(Admin("status"), 0) << admin_.err();
  EXPECT_TRUE(Says("open batches:        1\n")) << admin_.out();
  EXPECT_TRUE(Says("closed as failed:    0 ")) << admin_.out();
  EXPECT_EQ(admin_.out().find("PLANER-0001"), std::string::npos) << admin_.out();

  // Booked now: CLARA moved to the late shift, the batch closed, counted
  // once, and neither failed nor put back.
  Drain();
  EXPECT_EQ(QueryInt("select count(*)  from Rzb730Bdp where BdpPnr='CLARA' and "
                     "BdpBdt=TO_DATE('20261215','yyyymmdd') and BdpEsa='SPAET' and BdpSts='M'"),
            1);
  EXPECT_EQ(QueryInt("select BdkSta  from Rzb735Bdk where BdkKey='PLANER-0001' and BdkLfd=999"), 1);
  EXPECT_EQ(QueryInt("select VerAnz  from Kbr900Ver where VerKey='PLANER-0001'"), 1);
  ASSERT_EQ(Admin("status", "--json"), 0) << admin_.err();
  EXPECT_TRUE(Says("\"failed_batches\":0,")) << admin_.out();
  EXPECT_TRUE(Says("\"put_back_batches\":1,")) << admin_.out();
  EXPECT_EQ(admin_.out().find("PLANER-0001"), std::string::npos) << admin_.out();
  ASSERT_EQ(Admin("explain", "PLANER-0001"), 0) << admin_.err();
  EXPECT_TRUE(Says("batch PLANER-0001: booked, closed ")) << admin_.out();
}

// A put-back batch lost its corrections' kinds: reopen takes those the
// batch's explanation recorded, asks for the others, and gives them back.
TEST_P(BatchWhyTest, AReopenedPutBackBatchGetsItsKindsBack) {
  Drain();
  ASSERT_EQ(Admin("reopen", "PLANER-0003" + Workdir()), 1);
  EXPECT_TRUE(OneLine() && Complains("the kind of correction 1 is not recorded")) << admin_.err();
  EXPECT_EQ(Admin("reopen", "PLANER-0003 --kind 1=7" + Workdir()), 2);
  ASSERT_EQ(QueryInt("select BdkSta  from Rzb735Bdk where BdkKey='PLANER-0003' and BdkLfd=999"),
            1);

  ASSERT_EQ(Admin("reopen", "PLANER-0003 --kind 1=4" + Workdir()), 0) << admin_.err();
  EXPECT_TRUE(Says("correction 1: kind 4\ncorrection 2: kind 2\n")) << admin_.out();
  EXPECT_NE(service_.Log(schema()).find("(vorher zurueckgesetzt; Korrekturarten 1=4, 2=2)"),
            std::string::npos)
      << service_.Log(schema());
  EXPECT_EQ(QueryInt("select count(*)  from Rzb735Bdk where BdkKey='PLANER-0003' and BdkLfd<999 "
                     "and BdkFnr=0 and BdkSta in (2,4)"),
            2);
  ASSERT_EQ(Admin("status"), 0) << admin_.err();
  EXPECT_TRUE(Says("put back:            0 ")) << admin_.out();
  EXPECT_TRUE(Says("open batches:        1\n")) << admin_.out();
}

// init and upgrade take the service's file as well; one that the key does
// not open is a configuration error.
TEST_P(BatchWhyTest, EveryCommandTakesTheServicesFile) {
  ASSERT_EQ(Admin("upgrade"), 0) << admin_.err();
  // The file's LOGIN is the role whose rights upgrade checks (PostgreSQL;
  // the SQLite file has none, and the check is left out).
  EXPECT_EQ(admin_.out().rfind("planning schema " + schema() + " is up to date\n", 0), 0u)
      << admin_.out();
  if (is_postgres()) {
    EXPECT_NE(admin_.out().find(" holds every right the service needs\n"), std::string::npos)
        << admin_.out();
  }
  EXPECT_EQ(Admin("init"), 1);
  EXPECT_TRUE(Complains("korrbuch-admin: init failed (status ")) << admin_.err();
  EXPECT_EQ(Admin("status", "NET8 SCHEMA"), 2);  // the file, or NET8 and SCHEMA

  EXPECT_EQ(admin_.Run("status --config " +
                           ShellQuoted((service_.work() / "korrbuch.cfg").string()),
                       "", "Wrong12"),
            2);
  EXPECT_TRUE(Complains("does not decrypt to printable text")) << admin_.err();
  EXPECT_EQ(admin_.out(), "");
}

KORRBUCH_ENGINE_TESTS(BatchWhyTest);

}  // namespace
}  // namespace korrbuch::testing
