// The JSON writer: nesting, separators and the escaping of texts.
#include "util/json.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace korrbuch::util
