/*
 * Checks the service's metrics from recording to HTTP. Figures are recorded on a Metrics object,
 * rendered to text and read back through ParsePrometheusText, so the assertions concern parsed
 * families and samples, not the layout of the text. One test holds the set of error_number labels
 * fixed against arbitrary numbers. The last two cover the listen address and the server, which
 * gets its text from a callback and so is tested without a Metrics object.
 */
#include "frame/metrics.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>

#include "booking/correction_run.h"
#include "frame/metrics_server.h"
#include "support/prometheus_text.h"

namespace korrbuch::frame {
namespace {

using korrbuch::testing::ParsePrometheusText;

// Every family parses with Prometheus' parser, with its type, and the
// figures recorded come out as samples; the histogram is cumulative.
TEST(MetricsTest, TheTextParsesAndCarriesTheFigures) {
  Metrics m;
  m.CountBatch(BatchResult::kBooked, 0.003);
  m.CountBatch(BatchResult::kBooked, 0.2);
  m.CountBatch(BatchResult::kPutBack, 45.0);
  // Counted as an outcome but not as a run time: the histogram's count below is 3 for four
  // batches, and its 0.005 bucket holds only the 0.003 run.
  m.CountBatch(BatchResult::kFailed, 0);
  m.CountLockRetry();
  m.CountCorrections(0, 5);
  m.CountCorrections(1401);
  m.CountErrorRows(1501, 2);
  m.SetQueue(3, 125);
  m.CountReconnectAttempt();
  m.CountReconnect();
  m.SetLastPoll(1765800000.5);
  m.CountRepeatedFailure();

  const auto parsed = ParsePrometheusText(m.Render());
  ASSERT_TRUE(parsed.ok) << parsed.error << m.Render();
  // Counter families stand here without the _total that their samples carry. The whole map is
  // compared, so a family added to the output must be added here too.
  const std::map<std::string, std::string> types = {
      {"korrbuch_batches", "counter"},
      {"korrbuch_batch_lock_retries", "counter"},
      {"korrbuch_corrections", "counter"},
      {"korrbuch_error_rows", "counter"},
      {"korrbuch_batch_run_seconds", "histogram"},
      {"korrbuch_queue_depth", "gauge"},
      {"korrbuch_oldest_open_batch_age_seconds", "gauge"},
      {"korrbuch_reconnects", "counter"},
      {"korrbuch_reconnect_attempts", "counter"},
      {"korrbuch_last_successful_poll_timestamp_seconds", "gauge"},
      {"korrbuch_repeated_failures", "counter"},
      {"korrbuch_build_info", "gauge"},
  };
  EXPECT_EQ(parsed.types, types);
  // Buckets are cumulative: 0.003 is in each from 0.005 up, 0.2 joins at 0.25, and 45.0 lies above
  // 30 and shows only in +Inf, which gives 1, 1, 2, 2, 3.
  const std::map<std::string, double> expected = {
      {"korrbuch_batches_total{outcome=booked}", 2},
      {"korrbuch_batches_total{outcome=put_back}", 1},
      {"korrbuch_batches_total{outcome=failed}", 1},
      {"korrbuch_batch_lock_retries_total{}", 1},
      {"korrbuch_corrections_total{error_number=0}", 5},
      {"korrbuch_corrections_total{error_number=1401}", 1},
      {"korrbuch_error_rows_total{error_number=1501}", 2},
      {"korrbuch_batch_run_seconds_bucket{le=0.005}", 1},
      {"korrbuch_batch_run_seconds_bucket{le=0.1}", 1},
      {"korrbuch_batch_run_seconds_bucket{le=0.25}", 2},
      {"korrbuch_batch_run_seconds_bucket{le=30}", 2},
      {"korrbuch_batch_run_seconds_bucket{le=+Inf}", 3},
      {"korrbuch_batch_run_seconds_count{}", 3},
      {"korrbuch_queue_depth{}", 3},
      {"korrbuch_oldest_open_batch_age_seconds{}", 125},
      {"korrbuch_reconnects_total{}", 1},
      {"korrbuch_reconnect_attempts_total{}", 1},
      {"korrbuch_last_successful_poll_timestamp_seconds{}", 1765800000.5},
      {"korrbuch_repeated_failures_total{}", 1},
  };
  for (const auto& [sample, value] : expected) {
    EXPECT_DOUBLE_EQ(parsed.Value(sample), value) << sample << "\n" << m.Render();
  }
  // 0.003 + 0.2 + 45.0, compared with a tolerance because the sum is built in binary floating
  // point.
  EXPECT_NEAR(parsed.Value("korrbuch_batch_run_seconds_sum{}"), 45.203, 1e-9);
  bool build_info = false;
  for (const auto& [sample, value] : parsed.samples) {
    // Matched by prefix, so that the test does not depend on the version in the label.
    if (sample.rfind("korrbuch_build_info{version=", 0) == 0 && value == 1) build_info = true;
  }
  EXPECT_TRUE(build_info) << m.Render();
}

// Error numbers come from planners' rows too (a correction the service
// does not book keeps the number its writer gave it): only the numbers the
// service itself writes are labels, every other is counted as "other", so
// that the number of series stays bounded whatever the rows hold.
TEST(MetricsTest, OnlyTheServicesOwnErrorNumbersAreLabels) {
  Metrics m;
  for (const std::int32_t fnr : booking::kErrorNumbers) m.CountCorrections(fnr);
  m.CountErrorRows(1501, 2);
  m.CountErrorRows(1990);
  std::int64_t others = 0;
  // The step is 16843009, and 255 steps span exactly 4294967295, so the loop visits 256 values
  // including both ends of the int32 range. The 64-bit counter lets the last increment pass
  // 2147483647 without overflow.
  for (std::int64_t fnr = -2147483648LL; fnr <= 2147483647LL; fnr += 65537 * 257) {
    const auto n = static_cast<std::int32_t>(fnr);
    // A labelled number counted here would spoil the exact 1 expected for each of them below.
    if (IsLabelledErrorNumber(n)) continue;
    m.CountCorrections(n);
    m.CountErrorRows(n, 3);
    ++others;
  }
  // Picked by hand, some of them close to numbers in use. They are counted as corrections only,
  // which the error row total below allows for. The minimum is written as a subtraction because
  // 2147483648 does not fit an int.
  for (const std::int32_t n : {111111, -2147483647 - 1, 77, 1402, 1500, 1505, 1999}) {
    EXPECT_FALSE(IsLabelledErrorNumber(n)) << n;
    m.CountCorrections(n);
    ++others;
  }
  const auto parsed = ParsePrometheusText(m.Render());
  ASSERT_TRUE(parsed.ok) << parsed.error;
  std::map<std::string, double> corrections;
  std::map<std::string, double> error_rows;
  for (const auto& [sample, value] : parsed.samples) {
    if (sample.rfind("korrbuch_corrections_total", 0) == 0) corrections[sample] = value;
    if (sample.rfind("korrbuch_error_rows_total", 0) == 0) error_rows[sample] = value;
  }
  std::map<std::string, double> expected;
  for (const std::int32_t fnr : booking::kErrorNumbers) {
    expected["korrbuch_corrections_total{error_number=" + std::to_string(fnr) + "}"] = 1;
  }
  expected["korrbuch_corrections_total{error_number=other}"] = static_cast<double>(others);
  // Comparing whole maps also proves that no further series exists.
  EXPECT_EQ(corrections, expected);
  // The seven numbers picked by hand wrote no error rows, and the others wrote 3 each: if the loop
  // skipped none, others is 263 and the sample 256 * 3 = 768. Labelled numbers without error rows
  // must yield no sample.
  EXPECT_EQ(error_rows, (std::map<std::string, double>{
                            {"korrbuch_error_rows_total{error_number=1501}", 2},
                            {"korrbuch_error_rows_total{error_number=1990}", 1},
                            {"korrbuch_error_rows_total{error_number=other}",
                             3.0 * static_cast<double>(others - 7)}}));
}

TEST(MetricsTest, ListenAddresses) {
  struct Case {
    const char* text;
    bool ok;
    const char* host;
    int port;
  };
  // An IPv6 host needs brackets, which are dropped from the parsed host; without them its colons
  // cannot be told from the one before the port. Ports run from 0 to 65535, and the cases sit on
  // both limits and just past them.
  for (const Case& c : {Case{"127.0.0.1:9464", true, "127.0.0.1", 9464},
                        Case{"[::1]:0", true, "::1", 0},
                        Case{"localhost:65535", true, "localhost", 65535},
                        Case{"127.0.0.1", false, "", 0},
                        Case{":9464", false, "", 0},
                        Case{"::1:9464", false, "", 0},
                        Case{"[::1:9464", false, "", 0},
                        Case{"127.0.0.1:65536", false, "", 0},
                        Case{"127.0.0.1:94x", false, "", 0},
                        Case{"127.0.0.1:", false, "", 0},
                        Case{"127.0.0.1:-1", false, "", 0}}) {
    SCOPED_TRACE(c.text);
    ListenAddress a;
    std::string why;
    EXPECT_EQ(ParseListenAddress(c.text, &a, &why), c.ok) << why;
    if (c.ok) {
      EXPECT_EQ(a.host, c.host);
      EXPECT_EQ(a.port, c.port);
    } else {
      // A refusal must come with a reason.
      EXPECT_FALSE(why.empty());
    }
  }
}

// The server answers /metrics with the text the function renders (checked
// over HTTP by the parser), and refuses an address it cannot bind.
TEST(MetricsTest, TheServerServesTheTextAndSaysWhenItCannotBind) {
  int calls = 0;
  MetricsServer server;
  std::string why;
  // Port 0 lets the system choose a free port, so the test cannot collide with another listener;
  // port() then tells which one it is.
  ASSERT_TRUE(server.Start({"127.0.0.1", 0},
                           [&] {
                             ++calls;
                             return std::string("# TYPE x gauge\nx 7\n");
                           },
                           &why))
      << why;
  ASSERT_NE(server.port(), 0);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port());
  const auto parsed = ParsePrometheusText(url + "/metrics");
  ASSERT_TRUE(parsed.ok) << parsed.error;
  EXPECT_EQ(parsed.Value("x{}"), 7);
  // The text is rendered on request: one fetch makes one call, and Start makes none.
  EXPECT_EQ(calls, 1);
  // Elsewhere nothing: the parser's fetch fails.
  EXPECT_FALSE(ParsePrometheusText(url + "/").ok);
  // A request for another path must not run the callback either.
  EXPECT_EQ(calls, 1);

  MetricsServer second;
  // The first server is still listening, so its port is taken.
  EXPECT_FALSE(second.Start({"127.0.0.1", server.port()}, [] { return std::string(); }, &why));
  EXPECT_NE(why.find("cannot listen"), std::string::npos) << why;
}

}  // namespace
}  // namespace korrbuch::frame
