// The text builder: numbers as to_chars writes them (the digit-by-digit
// path below 10,000 against the plain one), texts longer than its room, and
// its room kept from text to text.
#include "util/text_builder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace korrbuch::util {
namespace {

TEST(TextBuilderTest, NumbersAreWrittenAsToStringWritesThem) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  for (const std::int64_t v : {std::int64_t{0}, std::int64_t{9}, std::int64_t{10}, std::int64_t{99},
                               std::int64_t{100}, std::int64_t{999}, std::int64_t{1000},
                               std::int64_t{9999}, std::int64_t{10000}, std::int64_t{-1},
                               std::int64_t{-10000}, kMin, kMax}) {
    TextBuilder t;
    t.Number(v);
    EXPECT_EQ(t.view(), std::to_string(v));
  }
  for (std::int64_t v = -20; v < 20000; ++v) {
    TextBuilder t;
    t.Add(v);
    ASSERT_EQ(t.view(), std::to_string(v));
  }
  EXPECT_EQ(TextOf(std::int32_t{-7}, std::uint16_t{65535}, short{-3}), "-765535-3");
}

TEST(TextBuilderTest, AddsTextsCharactersAndNumbersInOrder) {
  const std::string s = "std";
  const std::string_view v = "view";
  EXPECT_EQ(TextOf("lit ", s, ' ', v, '/', 42), "lit std view/42");
  EXPECT_EQ(TextOf(), "");
}

TEST(TextBuilderTest, GrowsPastItsRoomAndKeepsItAfterClear) {
  TextBuilder t;
  std::string want;
  for (int i = 0; i < 5000; ++i) {
    t.Add("piece ", i, ';');
    want += "piece " + std::to_string(i) + ';';
  }
  EXPECT_EQ(t.view(), want);
  EXPECT_EQ(t.size(), want.size());
  t.Clear();
  EXPECT_EQ(t.view(), "");
  t.Add("again");
  EXPECT_EQ(t.view(), "again");
  EXPECT_EQ(t.Take(), "again");
  // Taken: empty, and usable again.
  EXPECT_EQ(t.view(), "");
  t.Add(7);
  EXPECT_EQ(t.Take(), "7");
}

}  // namespace
}  // namespace korrbuch::util
