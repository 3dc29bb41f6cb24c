// Tests of the camera service's command parsing: every command with its argument
// defaults, and every wrong type and shape of line, command and argument.
#include "camera-helper/helper_commands.h"

#include <gtest/gtest.h>

#include <ostream>

namespace mervanto {
namespace {

// Checks the command parser with a table of input lines, each paired with the value it has to
// become. One test body handles every row and compares whole variants, so the kind of command and
// its fields both have to match. Rows that differ in a single argument tell apart the two ways of
// treating a bad one: falling back to a default, or ignoring the command.
struct CommandCase {
  // Becomes part of the test's name, so it has to be unique in the table and made of letters,
  // digits or underscores.
  const char* name;
  // Given to the parser as it stands, without a line feed, as the parser expects.
  std::string line;
  // Holds the alternative as well as its fields: SetPreview{false} and SetTranscribing{false} are
  // different results.
  HelperCommand expected;
};

// GoogleTest finds this function by argument-dependent lookup, so it has to stay in the namespace
// of CommandCase. A failing row is then shown by its name instead of by a dump of the struct's
// bytes.
void PrintTo(const CommandCase& c, std::ostream* out) {
  *out << c.name;
}

class ParseHelperCommandTest : public testing::TestWithParam<CommandCase> {};

TEST_P(ParseHelperCommandTest, Parses) {
  // Variants are equal only if they hold the same alternative with equal contents. This relies on
  // the operator== that each command type declares, so a new command type needs one too.
  EXPECT_EQ(parseHelperCommand(GetParam().line), GetParam().expected);
}

// Names the two maps by position: first the texts whose keys are placeholder kinds, then
// everything received. It also lets the rows write both as plain brace lists; texts({}, {}) stands
// for a command that arrived without usable texts and is still a command, not an ignored line.
SetPlaceholderTexts texts(std::map<PlaceholderMessage, std::string> filtered,
                          PlistDictionary received) {
  return SetPlaceholderTexts{std::move(filtered), std::move(received)};
}

// The rows for texts show how the two maps part. With "openApp" and "other", the first map gets
// only "openApp" and the second gets both. "OpenApp" differs in case, so it names no kind and is
// only received. A number beside a valid string empties both maps. For the other commands,
// "active" has to be a real bool, so 1 and "true" both give false, and a level keeps its sign, so
// -1.5 is not clamped. A new command needs rows for its argument being absent and of a wrong type.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseHelperCommandTest,
    testing::Values(
        // Lines that are no command.
        CommandCase{"NotJson", "set_transcribing", IgnoredCommand{}},
        CommandCase{"Empty", "", IgnoredCommand{}},
        CommandCase{"Array", R"(["set_transcribing"])", IgnoredCommand{}},
        CommandCase{"String", R"("set_transcribing")", IgnoredCommand{}},
        CommandCase{"Number", "7", IgnoredCommand{}}, CommandCase{"Null", "null", IgnoredCommand{}},
        CommandCase{"NoCommand", R"({"active":true})", IgnoredCommand{}},
        CommandCase{"CommandNumber", R"({"command":1,"active":true})", IgnoredCommand{}},
        CommandCase{"CommandNull", R"({"command":null})", IgnoredCommand{}},
        CommandCase{"CommandArray", R"({"command":["set_preview"]})", IgnoredCommand{}},
        CommandCase{"UnknownCommand", R"({"command":"set_volume","level":1})", IgnoredCommand{}},
        CommandCase{"CommandOtherCase", R"({"command":"SET_TRANSCRIBING","active":true})",
                    IgnoredCommand{}},
        CommandCase{"TrailingGarbage", R"({"command":"set_preview","active":true} x)",
                    IgnoredCommand{}},
        // set_transcribing, set_preview, set_usage_monitoring: "active" bool, else false.
        CommandCase{"TranscribingTrue", R"({"command":"set_transcribing","active":true})",
                    SetTranscribing{true}},
        CommandCase{"TranscribingFalse", R"({"command":"set_transcribing","active":false})",
                    SetTranscribing{false}},
        CommandCase{"TranscribingAbsent", R"({"command":"set_transcribing"})",
                    SetTranscribing{false}},
        CommandCase{"TranscribingString", R"({"command":"set_transcribing","active":"true"})",
                    SetTranscribing{false}},
        CommandCase{"TranscribingNumber", R"({"command":"set_transcribing","active":1})",
                    SetTranscribing{false}},
        CommandCase{"PreviewTrue", R"({"command":"set_preview","active":true})", SetPreview{true}},
        CommandCase{"PreviewNull", R"({"command":"set_preview","active":null})", SetPreview{false}},
        CommandCase{"UsageTrue", R"({"command":"set_usage_monitoring","active":true})",
                    SetUsageMonitoring{true}},
        CommandCase{"UsageObject", R"({"command":"set_usage_monitoring","active":{}})",
                    SetUsageMonitoring{false}},
        // set_audio_level: "level" number, else 0.
        CommandCase{"LevelReal", R"({"command":"set_audio_level","level":0.25})",
                    SetAudioLevel{0.25}},
        CommandCase{"LevelInteger", R"({"command":"set_audio_level","level":2})", SetAudioLevel{2}},
        CommandCase{"LevelNegative", R"({"command":"set_audio_level","level":-1.5})",
                    SetAudioLevel{-1.5}},
        CommandCase{"LevelAbsent", R"({"command":"set_audio_level"})", SetAudioLevel{0}},
        CommandCase{"LevelString", R"({"command":"set_audio_level","level":"0.5"})",
                    SetAudioLevel{0}},
        CommandCase{"LevelBool", R"({"command":"set_audio_level","level":true})", SetAudioLevel{0}},
        // set_branding: a non-empty string or nothing at all.
        CommandCase{"Branding", R"({"command":"set_branding","appName":"Acme"})",
                    SetBranding{"Acme"}},
        CommandCase{"BrandingEmpty", R"({"command":"set_branding","appName":""})",
                    IgnoredCommand{}},
        CommandCase{"BrandingAbsent", R"({"command":"set_branding"})", IgnoredCommand{}},
        CommandCase{"BrandingNumber", R"({"command":"set_branding","appName":3})",
                    IgnoredCommand{}},
        CommandCase{"BrandingArray", R"({"command":"set_branding","appName":["Acme"]})",
                    IgnoredCommand{}},
        // set_placeholder_texts: an object of strings, else empty; unknown keys are
        // kept for storing only.
        CommandCase{
            "Texts",
            R"({"command":"set_placeholder_texts","texts":{"openApp":"Open it","other":"x"}})",
            texts({{PlaceholderMessage::openApp, "Open it"}},
                  {{"openApp", "Open it"}, {"other", "x"}})},
        CommandCase{
            "TextsAllKinds",
            R"({"command":"set_placeholder_texts","texts":{"starting":"a","cameraInUse":"b"}})",
            texts({{PlaceholderMessage::starting, "a"}, {PlaceholderMessage::cameraInUse, "b"}},
                  {{"starting", "a"}, {"cameraInUse", "b"}})},
        CommandCase{"TextsKeyOtherCase",
                    R"({"command":"set_placeholder_texts","texts":{"OpenApp":"x"}})",
                    texts({}, {{"OpenApp", "x"}})},
        CommandCase{"TextsAbsent", R"({"command":"set_placeholder_texts"})", texts({}, {})},
        CommandCase{"TextsArray", R"({"command":"set_placeholder_texts","texts":["openApp"]})",
                    texts({}, {})},
        CommandCase{"TextsString", R"({"command":"set_placeholder_texts","texts":"openApp"})",
                    texts({}, {})},
        CommandCase{"TextsNonStringValue",
                    R"({"command":"set_placeholder_texts","texts":{"openApp":"a","starting":1}})",
                    texts({}, {})}),
    [](const testing::TestParamInfo<CommandCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace mervanto
