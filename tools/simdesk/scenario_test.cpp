// Tests of scenario parsing.
#include "tools/simdesk/scenario.h"

#include <gtest/gtest.h>

namespace mervanto::simdesk {
namespace {

// Checks parseScenario on text alone, without a desktop: one test covers accepted input, and a
// parameterized one covers refused input and demands a message with each refusal.
TEST(ScenarioTest, KeepsStepsInFileOrder) {
  std::string error;
  auto steps = parseScenario(R"([
      {"at": 1.5, "command": ["app", "501", "hide"]},
      {"at": 0, "command": ["permission", "accessibility", "revoke"], "note": "ignored"}])",
                             &error);
  ASSERT_TRUE(steps.has_value()) << error;
  // The steps are not sorted by time, so 1.5 stays ahead of 0, and the unknown member "note" is
  // dropped without a fault.
  EXPECT_EQ(*steps, (std::vector<ScenarioStep>{{1.5, {"app", "501", "hide"}},
                                               {0, {"permission", "accessibility", "revoke"}}}));
  // An empty array is a valid scenario of no steps, which differs from the empty optional of a
  // fault.
  EXPECT_EQ(parseScenario("[]", &error), std::vector<ScenarioStep>{});
}

class MalformedScenarioTest : public ::testing::TestWithParam<const char*> {};

TEST_P(MalformedScenarioTest, IsRefused) {
  std::string error;
  EXPECT_FALSE(parseScenario(GetParam(), &error).has_value());
  EXPECT_FALSE(error.empty());
}

// Every step here is refused for its own form or for running a scenario.
INSTANTIATE_TEST_SUITE_P(
    Steps, MalformedScenarioTest,
    ::testing::Values("{}", "[", R"([{"command": ["create"]}])",
                      R"([{"at": "1", "command": ["create"]}])",
                      R"([{"at": -1, "command": ["create"]}])", R"([{"at": 1, "command": []}])",
                      R"([{"at": 1, "command": ["app", 501]}])", R"([{"at": 1}])", R"([5])",
                      R"([{"at": 1, "command": ["scenario", "again.json"]}])"));

}  // namespace
}  // namespace mervanto::simdesk
