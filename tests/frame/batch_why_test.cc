// The corrections a batch put back did not book, as its explanation
// `Zurueckgesetzt` records them: what reopen gives their kinds back from.
#include "frame/batch_why.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korrbuch::frame {
namespace {

struct Case {
  const char* name;
  std::string json;
  std::vector<NichtGebucht> expected;
};

TEST(NichtGebuchteAusTest, ReadsEveryCorrectionNotBookedAndNothingElse) {
  const std::vector<Case> cases = {
      {"one",
       R"({"check":"batch_put_back","not_booked":[{"lfd":2,"kind":2,"eso":"ST3","esa":"BER",)"
       R"("szv":480,"day":"20261215","fnr":1401}],"restored":{"pnr":"EVA","from":"20261215",)"
       R"("to":"20261215"}})",
       {{2, 2, 1401}}},
      {"two, an unknown kind among them",
       R"({"check":"batch_put_back","not_booked":[{"lfd":1,"kind":7,"eso":"A","esa":"B","szv":0,)"
       R"("day":"20170102","fnr":0},{"lfd":3,"kind":4,"eso":"A","esa":"B","szv":60,)"
       R"("day":"20170102","fnr":1588}],"restored":{"pnr":"P1","from":"20170102","to":"20170102"}})",
       {{1, 7, 0}, {3, 4, 1588}}},
      {"none not booked",
       R"({"check":"batch_put_back","not_booked":[],"restored":{"pnr":"P1","from":"1","to":"2"}})",
       {}},
      // The figures of another check name no corrections not booked.
      {"another check", R"({"check":"rest","lfd":1,"kind":2,"fnr":1531})", {}},
      {"cut short", R"({"check":"batch_put_back","not_booked":[{"lfd":2,"kind":)", {}},
      {"empty", "", {}},
  };
  for (const Case& c : cases) {
    const std::vector<NichtGebucht> got = NichtGebuchteAus(c.json);
    ASSERT_EQ(got.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].lfd, c.expected[i].lfd) << c.name;
      EXPECT_EQ(got[i].kind, c.expected[i].kind) << c.name;
      EXPECT_EQ(got[i].fnr, c.expected[i].fnr) << c.name;
    }
  }
}

}  // namespace
}  // namespace korrbuch::frame
