// Tests of the process and audio-process files of a simulated desktop.
#include "platform/simdesk/process_file.h"

#include <gtest/gtest.h>

#include <ostream>

#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

// Exercises the process files through a temporary desktop directory and through the parsers alone.
// The first tests save and load full descriptions, load from a directory without files and check a
// default. The parameterised test then feeds malformed text to the parser its case selects and
// looks for a fragment of the expected message.
TEST(ProcessFileTest, RoundTripsThroughTheDirectory) {
  TestDirectory desk;
  ProcessesDescription processes;
  processes.processes.push_back({4101, 4100, "/Applications/B.app/Contents/Frameworks/r", false});
  // No path and exited set: the opposite choice to the entry above, so both the written and the
  // omitted form of each field are covered.
  processes.processes.push_back({4102, 4100, std::nullopt, true});
  ASSERT_TRUE(saveProcesses(desk.path(), processes));
  EXPECT_EQ(loadProcesses(desk.path(), nullptr), processes);

  AudioProcessesDescription audio;
  // Any non-zero status would do; 0 is left out of the file and would not show that the field is
  // kept.
  audio.listStatus = 1852797029;
  audio.processes.push_back({73, 4101, "com.example.B", true, {{"piri", -50}}});
  // Both optionals absent and no failures, which must come back as absent and not as 0 or an empty
  // string.
  audio.processes.push_back({74, std::nullopt, std::nullopt, false, {}});
  ASSERT_TRUE(saveAudioProcesses(desk.path(), audio));
  EXPECT_EQ(loadAudioProcesses(desk.path(), nullptr), audio);
}

TEST(ProcessFileTest, MissingFilesAreEmpty) {
  TestDirectory desk;
  // A null error pointer is allowed for callers that do not want the reason.
  EXPECT_EQ(loadProcesses(desk.path(), nullptr), ProcessesDescription{});
  EXPECT_EQ(loadAudioProcesses(desk.path(), nullptr), AudioProcessesDescription{});
}

TEST(ProcessFileTest, ParentDefaultsToLaunchd) {
  auto parsed = parseProcesses(R"({"processes":[{"pid":5}]})", nullptr);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->processes.at(0).parentPid, 1);
}

// One malformed text: `audio` selects the parser, `error` is a part of the message that must
// appear, not all of it.
struct MalformedCase {
  const char* name;
  bool audio;
  const char* text;
  const char* error;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// MalformedCase; otherwise a failing case is printed as raw bytes.
void PrintTo(const MalformedCase& c, std::ostream* out) {
  *out << c.name;
}

class MalformedProcessFileTest : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedProcessFileTest, IsRefusedWithWhere) {
  std::string error;
  bool parsed = GetParam().audio ? parseAudioProcesses(GetParam().text, &error).has_value()
                                 : parseProcesses(GetParam().text, &error).has_value();
  EXPECT_FALSE(parsed);
  // The whole message is printed on failure, as the fragment alone would not show what was
  // reported instead.
  EXPECT_NE(error.find(GetParam().error), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Files, MalformedProcessFileTest,
    testing::Values(
        MalformedCase{"NotJson", false, "{", "not valid JSON"},
        MalformedCase{"NoPid", false, R"({"processes":[{"parentPid":1}]})", "processes[0].pid"},
        MalformedCase{"DuplicatePid", false, R"({"processes":[{"pid":3},{"pid":3}]})",
                      "appears twice"},
        MalformedCase{"PathNotString", false, R"({"processes":[{"pid":3,"executablePath":1}]})",
                      "executablePath"},
        MalformedCase{"SystemObjectId", true, R"({"processes":[{"objectId":1}]})", "objectId"},
        MalformedCase{"UnknownFailure", true,
                      R"({"processes":[{"objectId":9,"failures":{"pxyz":5}}]})", "pxyz"},
        MalformedCase{"ZeroFailure", true,
                      R"({"processes":[{"objectId":9,"failures":{"piri":0}}]})", "non-zero"},
        MalformedCase{"RunningInputNotBool", true,
                      R"({"processes":[{"objectId":9,"runningInput":1}]})", "runningInput"}),
    [](const testing::TestParamInfo<MalformedCase>& tested) {
      // The name becomes part of the test's name, so it must be unique and hold just letters,
      // digits and underscores.
      return std::string(tested.param.name);
    });

}  // namespace
}  // namespace mervanto::simdesk
