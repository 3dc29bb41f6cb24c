// Tests of the monitor's command-line options.
#include "Parleyscope/monitor_options.h"

#include <gtest/gtest.h>

namespace mervanto {
namespace {

const MeetingAppSet kAll = {MeetingApp::meet, MeetingApp::teams, MeetingApp::zoom};

struct IntervalCase {
  std::vector<std::string> arguments;
  double expected;
};

class PollIntervalTest : public testing::TestWithParam<IntervalCase> {};

TEST_P(PollIntervalTest, ParsesOrFallsBack) {
  std::vector<std::string> arguments{"Parleyscope"};
  arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  EXPECT_DOUBLE_EQ(parseMonitorOptions(arguments).pollInterval, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PollIntervalTest,
    testing::Values(IntervalCase{{}, 0.5}, IntervalCase{{"--poll-interval-ms", "250"}, 0.25},
                    IntervalCase{{"--poll-interval-ms", "100"}, 0.1},
                    IntervalCase{{"--poll-interval-ms", "99"}, 0.5},
                    IntervalCase{{"--poll-interval-ms", "99.999"}, 0.5},
                    IntervalCase{{"--poll-interval-ms", "abc"}, 0.5},
                    IntervalCase{{"--poll-interval-ms", " 250"}, 0.5},
                    IntervalCase{{"--poll-interval-ms", "250 "}, 0.5},
                    IntervalCase{{"--poll-interval-ms", "250ms"}, 0.5},
                    IntervalCase{{"--poll-interval-ms", ""}, 0.5},
                    IntervalCase{{"--poll-interval-ms"}, 0.5},
                    IntervalCase{{"--poll-interval-ms", "2.5e2"}, 0.25},
                    IntervalCase{{"--poll-interval-ms", "600000"}, 600},
                    IntervalCase{{"--poll-interval-ms", "nan"}, 0.5},
                    IntervalCase{{"--poll-interval-ms", "inf"}, 0.5},
                    // First occurrence wins; the value is the next argument whatever it is.
                    IntervalCase{{"--poll-interval-ms", "300", "--poll-interval-ms", "400"}, 0.3},
                    IntervalCase{{"--apps", "meet", "--poll-interval-ms", "1000"}, 1.0}));

struct AppsCase {
  std::vector<std::string> arguments;
  MeetingAppSet expected;
};

class AppsOptionTest : public testing::TestWithParam<AppsCase> {};

TEST_P(AppsOptionTest, SelectsApps) {
  std::vector<std::string> arguments{"Parleyscope"};
  arguments.insert(arguments.end(), GetParam().arguments.begin(), GetParam().arguments.end());
  EXPECT_EQ(parseMonitorOptions(arguments).initialApps, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AppsOptionTest,
    testing::Values(AppsCase{{}, kAll}, AppsCase{{"--apps"}, {}},
                    AppsCase{{"--apps", " meet , ,zoom,skype"},
                             {MeetingApp::meet, MeetingApp::zoom}},
                    AppsCase{{"--apps", "teams"}, {MeetingApp::teams}},
                    AppsCase{{"--apps", "Meet,ZOOM"}, {}}, AppsCase{{"--apps", ""}, {}},
                    AppsCase{{"--apps", "\tmeet\t"}, {MeetingApp::meet}},
                    // No-break space and ideographic space are space separators and trimmed.
                    AppsCase{{"--apps", "\u00a0teams\u3000"}, {MeetingApp::teams}},
                    // A line separator is not a space separator.
                    AppsCase{{"--apps", "teams\u2028"}, {}}, AppsCase{{"--apps", "me et"}, {}},
                    AppsCase{{"--apps", "zoom", "--apps", "meet"}, {MeetingApp::zoom}},
                    AppsCase{{"--apps", "\xff\xfe"}, {}}));

TEST(MonitorOptionsTest, DumpIsAFlagAnywhere) {
  EXPECT_FALSE(parseMonitorOptions({"Parleyscope"}).dump);
  EXPECT_TRUE(parseMonitorOptions({"Parleyscope", "--dump"}).dump);
  EXPECT_TRUE(parseMonitorOptions({"Parleyscope", "--apps", "zoom", "--dump"}).dump);
  // The program name is not an option.
  EXPECT_FALSE(parseMonitorOptions({"--dump"}).dump);
}

TEST(MonitorOptionsTest, OtherArgumentsAreIgnored) {
  auto options = parseMonitorOptions({"Parleyscope", "extra", "--verbose", "7"});
  EXPECT_DOUBLE_EQ(options.pollInterval, 0.5);
  EXPECT_EQ(options.initialApps, kAll);
  EXPECT_FALSE(options.dump);
}

}  // namespace
}  // namespace mervanto
