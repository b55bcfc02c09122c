// The JSON writer: nesting, separators and the escaping of texts.
#include "util/json.h"

#include <gtest/gtest.h>

#include <string>

namespace korrbuch::util {
namespace {

TEST(JsonTest, WritesNestedObjectsAndArrays) {
  Json j;
  j.BeginObject()
      .Field("a", 1)
      .Key("b").BeginArray().Int(1).Str("x").Null().Bool(false).EndArray()
      .Key("c").BeginObject().EndObject()
      .Field("d", 2.5)
      .Key("e").Raw("{\"r\":1}")
      .EndObject();
  EXPECT_EQ(j.text(), "{\"a\":1,\"b\":[1,\"x\",null,false],\"c\":{},\"d\":2.5,\"e\":{\"r\":1}}");
}

// Commas after closed objects and arrays, in arrays of objects and at every
// depth; a writer cleared is used again from the start.
TEST(JsonTest, SeparatesValuesAtEveryDepthAndStartsAgainAfterClear) {
  Json j;
  j.BeginArray();
  for (int i = 0; i < 3; ++i) {
    j.BeginObject().Field("i", i).Key("a").BeginArray().BeginArray().EndArray().Int(i).EndArray();
    j.Key("o").BeginObject().Key("p").BeginObject().EndObject().EndObject().EndObject();
  }
  j.Null().EndArray();
  const std::string one = R"({"i":0,"a":[[],0],"o":{"p":{}}})";
  EXPECT_EQ(j.text(), "[" + one + "," + R"({"i":1,"a":[[],1],"o":{"p":{}}})" + "," +
                          R"({"i":2,"a":[[],2],"o":{"p":{}}})" + ",null]");
  j.Clear();
  j.BeginObject().Field("s", std::string_view("a\"b")).Field("t", true).EndObject();
  EXPECT_EQ(j.Take(), R"({"s":"a\"b","t":true})");
  j.BeginArray().Real(0.1).Real(1e20).Int(-5).EndArray();
  EXPECT_EQ(j.text(), "[0.1,1e+20,-5]");
}

TEST(JsonTest, EscapesTexts) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nnext\ttab", "\"line\\nnext\\ttab\""},
      {"\x01", "\"\\u0001\""},
      {"Gr\xc3\xbc\xc3\x9f""e", "\"Gr\xc3\xbc\xc3\x9f""e\""},
      {"cut \xc3", "\"cut ?\""},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonQuoted(c.in), c.out) << c.in;
}

// JsonPlain looks at eight bytes at a time: every byte value, at every
// place of texts shorter and longer than a word, is judged as one byte
// alone is (a control character, '"', '\\' or a byte of 0x80 and above
// needs escaping or a check of its UTF-8; nothing else does).
TEST(JsonTest, PlainTextsAreTheOnesWithNothingToEscape) {
  const auto plain_byte = [](unsigned char c) { return c >= 0x20 && c != '"' && c != '\\' && c < 0x80; };
  for (std::size_t size : {1, 7, 8, 9, 15, 16, 17, 24}) {
    for (std::size_t at = 0; at < size; ++at) {
      for (int c = 0; c < 256; ++c) {
        std::string text(size, 'a');
        text[at] = static_cast<char>(c);
        ASSERT_EQ(JsonPlain(text), plain_byte(static_cast<unsigned char>(c)))
            << "size " << size << " at " << at << " byte " << c;
      }
    }
  }
  EXPECT_TRUE(JsonPlain(""));
  EXPECT_TRUE(JsonPlain("20261215060000 ST3/SPAET !#$%&'()*+,-./:;<=>?@[]^_`{|}~"));
  // Bytes just beside the ones that count, next to each other in a word.
  EXPECT_TRUE(JsonPlain(std::string("\x20\x21\x23\x5b\x5d\x7f\x20\x21\x23", 9)));
  EXPECT_FALSE(JsonPlain(std::string("abcdefgh\x1f", 9)));
  EXPECT_FALSE(JsonPlain(std::string("\x7f\x80", 2)));
}

}  // namespace
}  // namespace korrbuch::util
