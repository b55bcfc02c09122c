#include "util/printable.h"

#include <gtest/gtest.h>

#include <string>

namespace korrbuch::util {
namespace {

TEST(PrintableText, IsAsciiOrWellFormedUtf8) {
  EXPECT_TRUE(IsPrintableText(""));
  EXPECT_TRUE(IsPrintableText(" ~azAZ09"));
  EXPECT_TRUE(IsPrintableText("Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"));
  EXPECT_FALSE(IsPrintableText("a\x01"));
  EXPECT_FALSE(IsPrintableText("\x7F"));
  EXPECT_FALSE(IsPrintableText("\xC2\x85"));          // C1 control
  EXPECT_FALSE(IsPrintableText("\xC3"));               // cut short
  EXPECT_FALSE(IsPrintableText("\xC0\xAF"));          // overlong
  EXPECT_FALSE(IsPrintableText("\xED\xA0\x80"));      // surrogate
  EXPECT_FALSE(IsPrintableText("\xF5\x80\x80\x80"));  // beyond U+10FFFF
  EXPECT_FALSE(IsPrintableText("\xA9"));               // a lone continuation byte
}

// Every byte named, nothing raw that a reader or a log line could take for
// something else: control characters (a line end above all), bytes outside
// well-formed UTF-8, and the backslash that escapes them.
TEST(PrintableText, EscapedBytesNameEveryByte) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"", ""},
      {"K1 ~", "K1 ~"},
      {"Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC", "Gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"},
      {std::string("K\0" "1", 3), "K\\x001"},
      {"K\n2024-01-01 00:00:00  -Fehler: x", "K\\x0A2024-01-01 00:00:00  -Fehler: x"},
      {"K\xFF\xFE", "K\\xFF\\xFE"},
      {"\xC3", "\\xC3"},                        // cut short
      {"\xC2\x85", "\\xC2\\x85"},                // C1 control
      {"\x7F", "\\x7F"},
      {"a\\xFF", "a\\\\xFF"},                    // a backslash of its own
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EscapedBytes(c.in), c.out) << c.in;
    EXPECT_TRUE(IsPrintableText(EscapedBytes(c.in))) << c.in;
  }
}

}  // namespace
}  // namespace korrbuch::util
