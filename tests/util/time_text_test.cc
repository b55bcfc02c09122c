#include "util/time_text.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

namespace korrbuch::util {
namespace {

TEST(MinutenZeittext, ClockTexts) {
  const struct {
    std::int32_t minutes;
    const char* text;
  } cases[] = {
      {0, "000000"},    {5, "000500"},    {75, "011500"},   {720, "120000"},
      {1439, "235900"}, {1440, "240000"}, {1500, "250000"},  // hours are not wrapped
      {59, "005900"},   {60, "010000"},   {5999, "995900"},
      {6000, "100000"}, {-75, "-1-150"},  // beyond two digits: the formatted text, cut
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Minuten_Zeittext(c.minutes), c.text) << c.minutes;
    char buf[7];
    std::memset(buf, 'z', sizeof(buf));
    Minuten_Zeittext(c.minutes, buf, sizeof(buf));
    EXPECT_STREQ(buf, c.text) << c.minutes;
  }
}

TEST(MinutenZeittext, NeverWritesPastTheBuffer) {
  char buf[12];
  for (std::int32_t minutes : {6000, 99999, -75, INT_MIN, INT_MAX}) {
    std::memset(buf, 'z', sizeof(buf));
    Minuten_Zeittext(minutes, buf, 7);
    EXPECT_EQ(std::strlen(buf), 6u) << minutes;
    for (std::size_t i = 7; i < sizeof(buf); ++i) EXPECT_EQ(buf[i], 'z') << minutes;
    EXPECT_EQ(Minuten_Zeittext(minutes).size(), 6u) << minutes;
  }
  std::memset(buf, 'z', sizeof(buf));
  Minuten_Zeittext(75, buf, 3);
  EXPECT_STREQ(buf, "01");
  EXPECT_EQ(buf[3], 'z');
  Minuten_Zeittext(75, buf, 0);  // nothing written
  EXPECT_STREQ(buf, "01");
}

TEST(ZeitstempelDifferenz, Differences) {
  const struct {
    const char* first;
    const char* second;
    std::int32_t seconds;
  } cases[] = {
      {"20170101000000", "20161231230000", 3600},
      {"20161231230000", "20170101000000", -3600},
      {"20000301000000", "20000228000000", 172800},  // 2000 is a leap year
      {"21000301000000", "21000228000000", 86400},   // 2100 is not
      {"20160301000000", "20160228000000", 172800},
      {"20170303000000", "20170231000000", 0},      // 31 February is 3 March
      {"20171301000000", "20171231000000", 86400},  // month 13 counts after December
      {"00690101000000", "20690101000000", 0},      // two-digit years
      {"00700101000000", "19700101000000", 0},
      {"00991231235959", "19991231235959", 0},
      {"20170615123456", "20170615123456", 0},
      {"20170615123456", "20170615000000", 45296},
      {"20380119031408", "20380119031407", 1},  // past the 32-bit seconds of 2038
      {"20680101000000", "19700101000000", 3092601600LL - 4294967296LL},  // 98 years: wrapped
      {"20380119031408", "19700101000000", INT32_MIN},                    // 2^31 wraps
      {"201701010000", "20170101000000", 0},                              // missing parts count 0
      {"2017010", "20170100000000", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Zeitstempel_Differenz(c.first, c.second), c.seconds) << c.first << " - " << c.second;
  }
}

TEST(ZeitstempelDifferenz, PointsInTime) {
  const struct {
    const char* text;
    std::int64_t seconds;
  } cases[] = {
      {"19700101000000", 0},
      {"20170101000000", 1483228800},
      {"20380119031408", 2147483648LL},
      {"99991231235959", 253402300799LL},
      {"2017a101000000", 1483228800},          // month "a1" counts 0: the day alone, as in January
      {"2017 2 1000000", 1483228800 - 86400},  // no blanks skipped: month 0, day 0
      {"", 946598400},                         // year 0 is 2000; month 0, day 0: 31 December 1999
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Zeitstempel_Sekunden(c.text), c.seconds) << c.text;
  }
}

TEST(ZeitstempelDifferenz, ReadsNoFurtherThanTheText) {
  const std::string full = "20170615123456";
  // A view that ends before the hour: the rest counts 0, whatever follows in memory.
  EXPECT_EQ(Zeitstempel_Differenz(std::string_view(full.data(), 8), "20170615000000"), 0);
  EXPECT_EQ(Zeitstempel_Differenz(std::string_view(full.data(), 0), ""), 0);
  // Any digits at all stay defined (no overflow in the 64-bit reckoning).
  Zeitstempel_Differenz("99999999999999", "00000000000000");
}

TEST(SekundenZeitstempel, InverseOfThePointInTime) {
  for (const char* text : {"19700101000000", "20170101000000", "20160229235959", "20000301000000",
                           "20380119031408", "10000101000000", "99991231235959",
                           "19691231235959"}) {
    EXPECT_EQ(Sekunden_Zeitstempel(Zeitstempel_Sekunden(text)), text) << text;
  }
  EXPECT_EQ(Sekunden_Zeitstempel(1483228800 - 3600), "20161231230000");
  EXPECT_EQ(Sekunden_Zeitstempel(-1), "19691231235959");
}

}  // namespace
}  // namespace korrbuch::util
