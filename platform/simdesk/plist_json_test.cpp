// Tests of the JSON form of property-list values: kinds kept apart, foreign JSON refused.
#include "platform/simdesk/plist_json.h"

#include <limits>

#include <gtest/gtest.h>

namespace mervanto::simdesk {
namespace {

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
  auto back = plistFromJson(nlohmann::json::parse(json->dump()));
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, value);
  // 5.0 stays a real and 5 an integer.
  EXPECT_NE(back->dictionary()->at("real").real(), nullptr);
  EXPECT_EQ(back->dictionary()->at("real").integer(), nullptr);
  EXPECT_NE(back->dictionary()->at("integer").integer(), nullptr);
}

TEST(PlistJsonTest, JsonNoPropertyListCanHoldIsRefused) {
  for (const char* text : {"null", "[1, null]", R"({"a": null})", "18446744073709551615"}) {
    EXPECT_FALSE(plistFromJson(nlohmann::json::parse(text))) << text;
  }
  EXPECT_FALSE(plistToJson(PlistValue(std::numeric_limits<double>::infinity())));
  EXPECT_FALSE(plistToJson(PlistValue(PlistArray{std::numeric_limits<double>::quiet_NaN()})));
}

}  // namespace
}  // namespace mervanto::simdesk
