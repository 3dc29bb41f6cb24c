// Tests of the JSON form of property-list values: kinds kept apart, foreign JSON refused.
#include "platform/simdesk/plist_json.h"

#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace mervanto::simdesk {
namespace {

// Checks the two conversions against each other and at their limits. A value of every kind goes
// out to text and back, input without a counterpart is refused in either direction, and nesting is
// tried at the limit, one level past it and far past it. nestedValue builds the values for the
// limit test, while the last test builds its JSON directly, since plistToJson would refuse such
// depth.
TEST(PlistJsonTest, EveryKindRoundTripsThroughText) {
  PlistValue value(PlistDictionary{
      {"string", "text"},
      {"integer", int64_t{5}},
      {"real", 5.0},
      {"negative", int64_t{-7}},
      {"bool", true},
      {"array", PlistArray{int64_t{1}, 1.5, "x", PlistDictionary{}}},
  });
  auto json = plistToJson(value);
  ASSERT_TRUE(json);
  // Going through text matters: the parser makes 5 an unsigned JSON number where plistToJson made
  // a signed one, so the round trip covers both integer cases of the reader.
  auto back = plistFromJson(nlohmann::json::parse(json->dump()));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, value);
  // 5.0 stays a real and 5 an integer.
  EXPECT_NE(back->dictionary()->at("real").real(), nullptr);
  EXPECT_EQ(back->dictionary()->at("real").integer(), nullptr);
  EXPECT_NE(back->dictionary()->at("integer").integer(), nullptr);
}

TEST(PlistJsonTest, JsonNoPropertyListCanHoldIsRefused) {
  // The last text is the largest unsigned 64-bit number: it parses, but does not fit int64_t.
  for (const char* text : {"null", "[1, null]", R"({"a": null})", "18446744073709551615"}) {
    EXPECT_FALSE(plistFromJson(nlohmann::json::parse(text))) << text;
  }
  EXPECT_FALSE(plistToJson(PlistValue(std::numeric_limits<double>::infinity())));
  EXPECT_FALSE(plistToJson(PlistValue(PlistArray{std::numeric_limits<double>::quiet_NaN()})));
}

// `depth` arrays around an integer, alternating with dictionaries.
PlistValue nestedValue(size_t depth) {
  PlistValue value(int64_t{1});
  for (size_t i = 0; i < depth; ++i) {
    // Wrapping goes from the inside out and starts with an array, so nestedValue(2) is a
    // dictionary whose "k" holds the array of 1.
    if (i % 2) {
      value = PlistValue(PlistDictionary{{"k", std::move(value)}});
    } else {
      value = PlistValue(PlistArray{std::move(value)});
    }
  }
  return value;
}

TEST(PlistJsonTest, ValuesUpToTheDepthLimitConvertBothWays) {
  PlistValue deepest = nestedValue(kMaxPlistDepth);
  auto json = plistToJson(deepest);
  ASSERT_TRUE(json);
  EXPECT_EQ(plistFromJson(*json), deepest);
  EXPECT_FALSE(plistToJson(nestedValue(kMaxPlistDepth + 1)));
  // An empty array counts as a level too: 65 brackets are one too many with nothing inside.
  EXPECT_FALSE(plistFromJson(nlohmann::json::parse(std::string(kMaxPlistDepth + 1, '[') +
                                                   std::string(kMaxPlistDepth + 1, ']'))));
}

TEST(PlistJsonTest, AHundredThousandLevelsAreRefusedWithoutOverflowingTheStack) {
  // nlohmann's parser and destructor do not recurse; the conversion must not either
  // beyond the limit.
  constexpr size_t kLevels = 100000;
  auto arrays = nlohmann::json::parse(std::string(kLevels, '[') + std::string(kLevels, ']'));
  EXPECT_FALSE(plistFromJson(arrays));
  nlohmann::json objects = 1;
  for (size_t i = 0; i < kLevels; ++i) {
    nlohmann::json outer = nlohmann::json::object();
    // Moved, because a copy would recurse through all the levels built so far.
    outer["k"] = std::move(objects);
    objects = std::move(outer);
  }
  EXPECT_FALSE(plistFromJson(objects));
}

}  // namespace
}  // namespace mervanto::simdesk
