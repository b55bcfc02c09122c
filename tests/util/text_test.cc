// Fixed-width text fields: a longer text is cut to the field, never
// written past it.
#include "util/text.h"

#include <gtest/gtest.h>

#include <string>

namespace korrbuch {
namespace {

TEST(TextTest, AssignCutsToTheFieldAndKeepsItTerminated) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"", ""},
      {"ABC", "ABC"},
      {"ABCD", "ABCD"},
      {"ABCDE", "ABCD"},
      {std::string("AB\0CD", 5), "AB"},
      {std::string(1000, 'x'), "xxxx"},
  };
  for (const Case& c : cases) {
    Text<5> t("old!");
    t = std::string_view(c.in);
    EXPECT_EQ(t.view(), c.out) << c.in.size();
    EXPECT_EQ(t.data()[4], '\0');
    EXPECT_EQ(t.size(), c.out.size());
  }
}

TEST(TextTest, CutAtEndsTheTextAtTheFirstOccurrence) {
  Text<51> t("MEIER Hans");
  t.CutAt(' ');
  EXPECT_EQ(t, "MEIER");
  t.CutAt(' ');
  EXPECT_EQ(t, "MEIER");
  Text<4> null_text(static_cast<const char*>(nullptr));
  EXPECT_TRUE(null_text.empty());
}

}  // namespace
}  // namespace korrbuch
