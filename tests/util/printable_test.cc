#include "util/printable.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace korrbuch::util
