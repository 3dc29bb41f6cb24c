// Tests of the monitor's standard-input commands.
#include "Parleyscope/monitor_commands.h"

#include <gtest/gtest.h>

namespace mervanto {
namespace {

const MeetingAppSet kAll = {MeetingApp::meet, MeetingApp::teams, MeetingApp::zoom};

struct CommandCase {
  std::string line;
  MonitorCommand expected;
};

class ParseCommandTest : public testing::TestWithParam<CommandCase> {};

TEST_P(ParseCommandTest, Parses) {
  EXPECT_EQ(parseMonitorCommand(GetParam().line), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Apps, ParseCommandTest,
    testing::Values(CommandCase{R"({"apps":["meet","zoom"]})",
                                AppsCommand{{MeetingApp::meet, MeetingApp::zoom}}},
                    CommandCase{R"({"apps":null})", AppsCommand{kAll}},
                    CommandCase{R"({"apps":[]})", AppsCommand{{}}},
                    CommandCase{R"({"apps":["skype","teams","Teams"]})",
                                AppsCommand{{MeetingApp::teams}}},
                    CommandCase{R"({"apps":["meet"],"other":1})", AppsCommand{{MeetingApp::meet}}},
                    CommandCase{R"(  {"apps" : [ "zoom" ] }  )", AppsCommand{{MeetingApp::zoom}}},
                    // Both members: only the apps count.
                    CommandCase{R"({"apps":["zoom"],"markers":{"tile":["abc"]}})",
                                AppsCommand{{MeetingApp::zoom}}},
                    // Not apps commands, and no markers either.
                    CommandCase{R"({"apps":"meet"})", IgnoredLine{}},
                    CommandCase{R"({"apps":1})", IgnoredLine{}},
                    CommandCase{R"({"apps":["meet",1]})", IgnoredLine{}},
                    CommandCase{R"({"apps":{"meet":true}})", IgnoredLine{}}));

INSTANTIATE_TEST_SUITE_P(
    Markers, ParseCommandTest,
    testing::Values(
        CommandCase{R"({"markers":{"tile":["abcdef"]}})", MarkersCommand{{{"tile", {"abcdef"}}}}},
        CommandCase{R"({"markers":{}})", MarkersCommand{}},
        // A non-apps "apps" member lets the line be tried as markers.
        CommandCase{R"({"apps":"x","markers":{"a":["b"]}})", MarkersCommand{{{"a", {"b"}}}}},
        CommandCase{R"({"markers":{"ok":["A-z_09"],"nine":["a","b","c","d","e","f","g","h","i"]}})",
                    MarkersCommand{{{"ok", {"A-z_09"}}}}},
        CommandCase{R"({"markers":{"eight":["a","b","c","d","e","f","g","h"]}})",
                    MarkersCommand{{{"eight", {"a", "b", "c", "d", "e", "f", "g", "h"}}}}},
        CommandCase{R"({"markers":{"empty":[""],"none":[],"ok":["x"]}})",
                    MarkersCommand{{{"ok", {"x"}}}}},
        CommandCase{R"({"markers":{"space":["a b"],"accent":["caf\u00e9"],"dot":["a.b"]}})",
                    MarkersCommand{}},
        CommandCase{R"({"markers":{"num":[1],"str":"abc","obj":{"a":"b"},"mixed":["a",2]}})",
                    MarkersCommand{}},
        CommandCase{R"({"markers":["tile"]})", IgnoredLine{}},
        CommandCase{R"({"markers":null})", IgnoredLine{}}));

INSTANTIATE_TEST_SUITE_P(
    Invalid, ParseCommandTest,
    testing::Values(CommandCase{"", IgnoredLine{}}, CommandCase{"not json", IgnoredLine{}},
                    CommandCase{R"(["apps"])", IgnoredLine{}}, CommandCase{"42", IgnoredLine{}},
                    CommandCase{R"({"apps":["meet"])", IgnoredLine{}},
                    CommandCase{R"({"apps":["meet"]} {})", IgnoredLine{}},
                    CommandCase{"{\"apps\":[\"me\xff\"]}", IgnoredLine{}},
                    CommandCase{"{\"apps\":[\"meet\"]}\r", AppsCommand{{MeetingApp::meet}}},
                    CommandCase{R"({"other":true})", IgnoredLine{}}));

TEST(ParseCommandLengthTest, ClassNameOfSixtyFourIsKeptAndSixtyFiveDropped) {
  std::string name64(64, 'a'), name65(65, 'b');
  auto command = parseMonitorCommand(R"({"markers":{"long":[")" + name64 + R"("],"longer":[")" +
                                     name65 + R"("]}})");
  EXPECT_EQ(command, MonitorCommand(MarkersCommand{{{"long", {name64}}}}));
}

TEST(ParseCommandLengthTest, DeeplyNestedInputIsIgnoredWithoutCrashing) {
  std::string nested = std::string(30000, '[') + std::string(30000, ']');
  EXPECT_EQ(parseMonitorCommand(nested), MonitorCommand(IgnoredLine{}));
  std::string nestedObject = "{\"apps\":" + nested + "}";
  EXPECT_EQ(parseMonitorCommand(nestedObject), MonitorCommand(IgnoredLine{}));
}

}  // namespace
}  // namespace mervanto
