// Tests of the Voicewatch program, started on a temporary simulated desktop and
// read over its pipes as the host reads it.
#include <gtest/gtest.h>

#include <ostream>

#include <memory>

#include "platform/simdesk/desktop_file.h"
#include "platform/simdesk/process_file.h"
#include "test-support/process_harness.h"
#include "test-support/test_directory.h"

namespace mervanto {
namespace {

// Generous bounds: the sanitizer build is slow and the machine may be busy.
constexpr double kLineWait = 10;
constexpr double kExitWait = 10;

constexpr char kEmpty[] = R"({"active":[]})";

class VoicewatchProgramTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(simdesk::createEmptyDesktop(desk.path()));
    // A browser with two renderer processes inside its bundle and a call app.
    simdesk::DesktopDescription desktop;
    simdesk::SimApplication browser;
    browser.pid = 4100;
    browser.bundleIdentifier = "com.example.Browser";
    browser.bundlePath = "/Applications/Browser.app";
    browser.executablePath = "/Applications/Browser.app/Contents/MacOS/Browser";
    desktop.applications.push_back(browser);
    ASSERT_TRUE(simdesk::saveDesktop(desk.path(), desktop));
    simdesk::ProcessesDescription processes;
    std::string renderer = "/Applications/Browser.app/Contents/Frameworks/Renderer";
    processes.processes.push_back({4101, 4100, renderer, false});
    processes.processes.push_back({4102, 4100, renderer, false});
    ASSERT_TRUE(simdesk::saveProcesses(desk.path(), processes));
  }

  void setAudio(const simdesk::AudioProcessesDescription& audio) {
    ASSERT_TRUE(simdesk::saveAudioProcesses(desk.path(), audio));
  }

  std::unique_ptr<ChildProcess> start() {
    return std::make_unique<ChildProcess>(
        VOICEWATCH_PATH, std::vector<std::string>{},
        std::map<std::string, std::string>{{"MERVANTO_SIMDESK", desk.path()}});
  }

  TestDirectory desk;
};

TEST_F(VoicewatchProgramTest, EmptyListAtStartAndEverySecond) {
  auto voicewatch = start();
  EXPECT_EQ(voicewatch->readLine(kLineWait), kEmpty);
  EXPECT_EQ(voicewatch->readLine(kLineWait), kEmpty);
  EXPECT_EQ(voicewatch->readLine(kLineWait), kEmpty);
  voicewatch->closeInput();
  EXPECT_EQ(voicewatch->waitExit(kExitWait), 0);
  EXPECT_EQ(voicewatch->errorOutput(), "");
}

TEST_F(VoicewatchProgramTest, NamesRecordingProcessesByTheirOwners) {
  simdesk::AudioProcessesDescription audio;
  // Listed out of order; an idle process and one whose owner is unknown.
  audio.processes.push_back({80, 4102, "com.example.Browser.helper", true, {}});
  audio.processes.push_back({81, 4300, "com.example.Idle", false, {}});
  audio.processes.push_back({82, 4101, "com.example.Browser.helper", true, {}});
  audio.processes.push_back({83, 4400, "com.example.Call", true, {}});
  audio.processes.push_back({84, std::nullopt, "com.example.Alpha", true, {}});
  setAudio(audio);
  auto voicewatch = start();
  EXPECT_EQ(voicewatch->readLine(kLineWait),
            R"({"active":[{"bundleId":"com.example.Alpha","pid":-1},)"
            R"({"bundleId":"com.example.Browser","pid":4101},)"
            R"({"bundleId":"com.example.Browser","pid":4102},)"
            R"({"bundleId":"com.example.Call","pid":4400}]})");
}

TEST_F(VoicewatchProgramTest, FollowsRecordingThatStartsAndStops) {
  auto voicewatch = start();
  EXPECT_EQ(voicewatch->readLine(kLineWait), kEmpty);
  simdesk::AudioProcessesDescription audio;
  audio.processes.push_back({90, 4400, "com.example.Call", true, {}});
  setAudio(audio);
  const std::string recording = R"({"active":[{"bundleId":"com.example.Call","pid":4400}]})";
  std::optional<std::string> line;
  EXPECT_TRUE(waitUntil([&] { return (line = voicewatch->readLine(kLineWait)) != kEmpty; }, 30));
  EXPECT_EQ(line, recording);
  audio.processes[0].runningInput = false;
  setAudio(audio);
  EXPECT_TRUE(waitUntil([&] { return (line = voicewatch->readLine(kLineWait)) != recording; }, 30));
  EXPECT_EQ(line, kEmpty);
}

struct SuppressionCase {
  const char* name;
  std::function<void(simdesk::AudioProcessesDescription&)> fail;
};

void PrintTo(const SuppressionCase& c, std::ostream* out) {
  *out << c.name;
}

class VoicewatchSuppressionTest : public VoicewatchProgramTest,
                                  public testing::WithParamInterface<SuppressionCase> {};

// While a read fails no line is written, even though another process records; once
// the read succeeds again the lines come back.
TEST_P(VoicewatchSuppressionTest, WritesNothingWhileTheReadFails) {
  simdesk::AudioProcessesDescription audio;
  audio.processes.push_back({90, 4400, "com.example.Call", true, {}});
  audio.processes.push_back({91, 4500, "com.example.Other", false, {}});
  simdesk::AudioProcessesDescription failing = audio;
  GetParam().fail(failing);
  setAudio(failing);
  auto voicewatch = start();
  // The report at start and the first tick.
  EXPECT_EQ(voicewatch->readLine(1.5), std::nullopt);
  setAudio(audio);
  EXPECT_EQ(voicewatch->readLine(kLineWait),
            R"({"active":[{"bundleId":"com.example.Call","pid":4400}]})");
}

INSTANTIATE_TEST_SUITE_P(Reads, VoicewatchSuppressionTest,
                         testing::Values(SuppressionCase{"RunningInput",
                                                         [](simdesk::AudioProcessesDescription& a) {
                                                           a.processes[1].failures["piri"] =
                                                               560947818;
                                                         }},
                                         SuppressionCase{"BundleIdentifier",
                                                         [](simdesk::AudioProcessesDescription& a) {
                                                           a.processes[0].failures["pbid"] =
                                                               2003332927;
                                                         }},
                                         SuppressionCase{"ProcessList",
                                                         [](simdesk::AudioProcessesDescription& a) {
                                                           a.listStatus = 1852797029;
                                                         }}),
                         [](const testing::TestParamInfo<SuppressionCase>& tested) {
                           return std::string(tested.param.name);
                         });

TEST_F(VoicewatchProgramTest, FailedPidReadGivesMinusOne) {
  simdesk::AudioProcessesDescription audio;
  audio.processes.push_back({90, 4101, "com.example.Browser.helper", true, {{"ppid", -50}}});
  setAudio(audio);
  auto voicewatch = start();
  EXPECT_EQ(voicewatch->readLine(kLineWait),
            R"({"active":[{"bundleId":"com.example.Browser.helper","pid":-1}]})");
}

TEST_F(VoicewatchProgramTest, EndOfInputExitsWithZeroAfterInputWasRead) {
  auto voicewatch = start();
  ASSERT_TRUE(voicewatch->readLine(kLineWait));
  ASSERT_TRUE(voicewatch->write("anything\nat all\n"));
  voicewatch->closeInput();
  EXPECT_EQ(voicewatch->waitExit(kExitWait), 0);
  // Nothing but whole report lines was written.
  for (const std::string& line : voicewatch->availableLines())
    EXPECT_EQ(line, kEmpty);
}

}  // namespace
}  // namespace mervanto
