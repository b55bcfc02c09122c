// Fixed-width text fields: a longer text is cut to the field, never
// written past it, and never inside a UTF-8 character.
#include "util/text.h"

#include <gtest/gtest.h>

#include <string>

#include "util/utf8.h"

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

// A UTF-8 text is cut before the character that does not fit whole; a text
// that is not UTF-8 is cut by bytes. The field has room for 6 bytes.
TEST(TextTest, AssignCutsUtf8BeforeTheCharacterThatDoesNotFitWhole) {
  struct Case {
    const char* what;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"ASCII", "abcdefgh", "abcdef"},
      {"two bytes that fit exactly", "abcd\xC3\xA4", "abcd\xC3\xA4"},
      {"two bytes across the end", "abcde\xC3\xA4", "abcde"},
      {"two bytes at the end, more after", "abcd\xC3\xA4x", "abcd\xC3\xA4"},
      {"umlauts only", "\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", "\xC3\xA4\xC3\xB6\xC3\xBC"},
      {"three bytes across the end, one in", "abcde\xE2\x82\xAC", "abcde"},
      {"three bytes across the end, two in", "abcd\xE2\x82\xAC", "abcd"},
      {"three bytes that fit exactly", "abc\xE2\x82\xACx", "abc\xE2\x82\xAC"},
      {"four bytes across the end", "abc\xF0\x9F\x98\x80", "abc"},
      {"four bytes across the end, one in", "abcde\xF0\x9F\x98\x80", "abcde"},
      {"four bytes that fit exactly", "ab\xF0\x9F\x98\x80x", "ab\xF0\x9F\x98\x80"},
      {"Latin-1 byte: cut by bytes", "abcde\xFCx", "abcde\xFC"},
      {"invalid before a character across the end", "\xFF" "abcd\xC3\xA4", "\xFF" "abcd\xC3"},
      {"overlong form", "\xC0\xAF" "abcde", "\xC0\xAF" "abcd"},
      {"surrogate half", "\xED\xA0\x80" "abcd", "\xED\xA0\x80" "abc"},
      {"invalid text that fits is kept", "ab\xFC", "ab\xFC"},
  };
  for (const Case& c : cases) {
    Text<7> t("old");
    t = std::string_view(c.in);
    EXPECT_EQ(t.view(), c.out) << c.what;
    EXPECT_EQ(t.data()[6], '\0') << c.what;
  }
}

TEST(Utf8Test, WellFormedTextsAndTheirRepair) {
  struct Case {
    std::string in;
    bool valid;
    std::string repaired;
  };
  const Case cases[] = {
      {"", true, ""},
      {"M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80", true,
       "M\xC3\xBCller \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"M\xFCller", false, "M?ller"},             // Latin-1
      {"ab\xC3", false, "ab?"},                   // a character cut off
      {"\xE2\x82", false, "??"},
      {"\xC0\xAF", false, "??"},                   // overlong "/"
      {"\xED\xA0\x80", false, "???"},             // surrogate half
      {"\xF4\x90\x80\x80", false, "????"},       // above U+10FFFF
      {"\xC3\xA4\xA4", false, "\xC3\xA4?"},       // a stray continuation byte
  };
  for (const Case& c : cases) {
    EXPECT_EQ(util::IsUtf8(c.in), c.valid) << c.in;
    EXPECT_EQ(util::Utf8Repaired(c.in), c.repaired) << c.in;
    EXPECT_TRUE(util::IsUtf8(util::Utf8Repaired(c.in))) << c.in;
  }
}

// Long plain texts are checked eight bytes at a time: a character of any
// length, well-formed or not, is judged the same at every place in them,
// across the boundaries of those eight bytes too.
TEST(Utf8Test, EveryPlaceInALongTextIsChecked) {
  struct Case {
    std::string piece;
    bool valid;
  };
  const Case cases[] = {
      {"\xC3\xBC", true},          {"\xE2\x82\xAC", true}, {"\xF0\x9F\x98\x80", true},
      {"\xFC", false},             {"\xC3", false},         {"\xE2\x82", false},
      {"\xED\xA0\x80", false},     {"\xA4", false},         {"\xC3\xBC\xA4", false},
  };
  for (const Case& c : cases) {
    for (std::size_t at = 0; at <= 24; ++at) {
      std::string text(24, 'a');
      text.insert(at, c.piece);
      EXPECT_EQ(util::IsUtf8(text), c.valid) << at << " " << c.piece;
      // The piece at the very end, after plain bytes only.
      EXPECT_EQ(util::IsUtf8(text.substr(0, at + c.piece.size())), c.valid) << at;
    }
  }
  EXPECT_TRUE(util::IsUtf8(std::string(64, 'x')));
  EXPECT_TRUE(util::IsUtf8(std::string_view("abcdefgh\0ijklmnop", 17)));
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
