// Tests of the JSON depth check: exact on valid text, blind to brackets in strings,
// and safe for any depth.
#include "platform/json_depth.h"

#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace mervanto {
namespace {

std::string nestedArrays(size_t depth) {
  return std::string(depth, '[') + std::string(depth, ']');
}

TEST(JsonDepthTest, CountsArraysAndObjectsExactly) {
  EXPECT_TRUE(jsonNestingWithin("1", 0));
  EXPECT_TRUE(jsonNestingWithin("\"text\"", 0));
  EXPECT_FALSE(jsonNestingWithin("[]", 0));
  EXPECT_TRUE(jsonNestingWithin("[]", 1));
  EXPECT_TRUE(jsonNestingWithin(R"({"a": [1, {"b": 2}], "c": {}})", 3));
  EXPECT_FALSE(jsonNestingWithin(R"({"a": [1, {"b": 2}], "c": {}})", 2));
  EXPECT_TRUE(jsonNestingWithin(R"([[1], [2], [3]])", 2)) << "siblings do not add up";
  EXPECT_TRUE(jsonNestingWithin(nestedArrays(kMaxJsonDepth)));
  EXPECT_FALSE(jsonNestingWithin(nestedArrays(kMaxJsonDepth + 1)));
}

TEST(JsonDepthTest, BracketsInsideStringsDoNotCount) {
  EXPECT_TRUE(jsonNestingWithin(R"(["[[[[{{{{"])", 1));
  EXPECT_TRUE(jsonNestingWithin(R"(["\"[[[[", "\\", "]"])", 1));
  EXPECT_FALSE(jsonNestingWithin(R"(["\\", [[]]])", 2)) << "an escaped backslash ends no string";
}

TEST(JsonDepthTest, ParsesTextWithinTheLimitAndDiscardsDeeperText) {
  auto shallow = parseJsonWithin<nlohmann::json>(R"({"a": [1, 2]})");
  ASSERT_FALSE(shallow.is_discarded());
  EXPECT_EQ(shallow["a"][1], 2);
  EXPECT_TRUE(
      parseJsonWithin<nlohmann::ordered_json>(nestedArrays(kMaxJsonDepth + 1)).is_discarded());
  EXPECT_TRUE(parseJsonWithin<nlohmann::json>("[1, 2").is_discarded());
  EXPECT_TRUE(parseJsonWithin<nlohmann::json>("[[1]]", 1).is_discarded());
}

TEST(JsonDepthTest, AMillionLevelsAreRefusedQuickly) {
  // Unterminated too: the answer must not depend on the text being whole.
  std::string deep(1000000, '[');
  EXPECT_FALSE(jsonNestingWithin(deep));
  EXPECT_TRUE(parseJsonWithin<nlohmann::json>(deep + std::string(1000000, ']')).is_discarded());
}

}  // namespace
}  // namespace mervanto
