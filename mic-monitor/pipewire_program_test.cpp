// Tests of the Voicewatch program on the Linux desktop, against a private PipeWire
// server with a null sink and a virtual microphone: which recorders it reports, by
// which pid and name, and what it leaves out.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>

#include <nlohmann/json.hpp>

#include "test-support/private_pipewire.h"
#include "test-support/process_harness.h"
#include "test-support/test_directory.h"

namespace mervanto {
namespace {

// Generous bounds: the sanitizer build is slow and the machine may be busy.
constexpr double kWait = 20;
constexpr char kEmpty[] = R"({"active":[]})";
constexpr char kLauncherId[] = "org.mervanto.TestRecorder";

std::string activeLine(const std::string& bundleId, pid_t pid) {
  return R"({"active":[{"bundleId":")" + bundleId + R"(","pid":)" + std::to_string(pid) + "}]}";
}

class VoicewatchPipeWireTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(server.start(kWait, &error)) << error;
    // The installed applications are ours alone: one entry, whose launcher script
    // records from the microphone in a child process.
    std::string launcher = apps.file("bin/recorder-launcher");
    std::filesystem::create_directories(apps.file("bin"));
    std::filesystem::create_directories(apps.file("applications"));
    std::ofstream(launcher) << "#!/bin/sh\npw-record --target " << PrivatePipeWire::kMicrophoneName
                            << " \"$1\"\necho \"the recorder ended\" >&2\n";
    ::chmod(launcher.c_str(), 0755);
    std::ofstream(apps.file(std::string("applications/") + kLauncherId + ".desktop"))
        << "[Desktop Entry]\nType=Application\nName=Test recorder\nExec=" << launcher << " %f\n";
  }

  void TearDown() override {
    for (pid_t pid : strays)
      ::kill(pid, SIGKILL);
  }

  std::unique_ptr<ChildProcess> start() {
    auto environment = server.environment();
    environment["MERVANTO_PLATFORM"] = "linux";
    environment["XDG_DATA_DIRS"] = apps.path();
    return std::make_unique<ChildProcess>(VOICEWATCH_PATH, std::vector<std::string>{}, environment);
  }

  pid_t record(const std::vector<std::string>& options) {
    std::vector<std::string> command{"pw-record"};
    command.insert(command.end(), options.begin(), options.end());
    command.push_back(files.file("recording-" + std::to_string(++recordings) + ".wav"));
    return server.spawn(command);
  }

  // The node of the stream that `pid` made, once the session manager has linked
  // it: the id of the node it is linked from; nothing while there is none.
  std::optional<std::string> linkedFrom(pid_t pid) {
    auto objects = server.dump();
    std::map<int64_t, int64_t> clientPid;
    std::map<int64_t, std::string> nodeNames;
    for (const auto& object : objects) {
      if (!object.contains("info") || !object["info"].is_object()) continue;
      const auto& props = object["info"].value("props", nlohmann::json::object());
      if (object.value("type", "") == "PipeWire:Interface:Client") {
        clientPid[object.value("id", -1)] = props.value("application.process.id", -1);
      }
      if (object.value("type", "") == "PipeWire:Interface:Node") {
        nodeNames[object.value("id", -1)] = props.value("node.name", "");
      }
    }
    for (const auto& object : objects) {
      if (object.value("type", "") != "PipeWire:Interface:Link") continue;
      const auto& info = object["info"];
      int64_t input = info.value("input-node-id", -1);
      for (const auto& node : objects) {
        if (node.value("id", -1) != input) continue;
        const auto& props = node["info"].value("props", nlohmann::json::object());
        if (clientPid[props.value("client.id", -1)] == pid) {
          return nodeNames[info.value("output-node-id", -1)];
        }
      }
    }
    return std::nullopt;
  }

  // The next lines until one is `expected`, at most `count` of them; false when
  // none was.
  static bool lineWithin(ChildProcess& voicewatch, const std::string& expected, int count,
                         std::vector<std::string>* seen) {
    for (int k = 0; k < count; ++k) {
      auto line = voicewatch.readLine(kWait);
      if (!line) return false;
      seen->push_back(*line);
      if (*line == expected) return true;
    }
    return false;
  }

  PrivatePipeWire server;
  TestDirectory apps;
  TestDirectory files;
  int recordings = 0;
  std::vector<pid_t> strays;
};

TEST_F(VoicewatchPipeWireTest, RecorderOfTheMicrophoneComesWithItsPidAndGoesWhenItStops) {
  auto voicewatch = start();
  ASSERT_EQ(voicewatch->readLine(kWait), kEmpty) << voicewatch->errorOutput();
  pid_t recorder = record({"--target", PrivatePipeWire::kMicrophoneName});
  ASSERT_TRUE(waitUntil([&] { return linkedFrom(recorder).has_value(); }, kWait));
  EXPECT_EQ(linkedFrom(recorder), PrivatePipeWire::kMicrophoneName);
  // Once linked, the next report has it; a report under way may still miss it.
  voicewatch->availableLines();
  std::vector<std::string> seen;
  // No installed application started it, so it is named by its own program.
  EXPECT_TRUE(lineWithin(*voicewatch, activeLine("pw-cat", recorder), 2, &seen))
      << testing::PrintToString(seen);
  EXPECT_EQ(voicewatch->readLine(kWait), activeLine("pw-cat", recorder));
  PrivatePipeWire::end(recorder);
  seen.clear();
  EXPECT_TRUE(lineWithin(*voicewatch, kEmpty, 3, &seen)) << testing::PrintToString(seen);
  voicewatch->closeInput();
  EXPECT_EQ(voicewatch->waitExit(kWait), 0);
  EXPECT_EQ(voicewatch->errorOutput(), "");
}

// A recorder declares whatever pid it likes (application.process.id); the server
// reads the pid of the process that connected off its socket. One that declares the
// process of an installed application that records nothing (and its program's name),
// and one that declares init, are each reported by their own pid and program.
TEST_F(VoicewatchPipeWireTest, RecorderDeclaringAnotherProcessComesWithItsOwnPid) {
  // Not beside the launcher, whose entry would claim it.
  std::filesystem::create_directories(apps.file("victim"));
  std::string victimProgram = apps.file("victim/victim");
  std::filesystem::copy_file("/bin/sleep", victimProgram);
  std::ofstream(apps.file("applications/org.mervanto.TestVictim.desktop"))
      << "[Desktop Entry]\nType=Application\nName=Test victim\nExec=" << victimProgram << "\n";
  pid_t victim = server.spawn({victimProgram, "300"});
  auto voicewatch = start();
  ASSERT_EQ(voicewatch->readLine(kWait), kEmpty) << voicewatch->errorOutput();
  std::vector<pid_t> recorders;
  for (pid_t declared : {victim, pid_t{1}}) {
    recorders.push_back(record({"--target", PrivatePipeWire::kMicrophoneName, "-P",
                                "{ application.process.id = " + std::to_string(declared) +
                                    " application.process.binary = victim }"}));
  }
  ASSERT_TRUE(waitUntil(
      [&] { return linkedFrom(recorders[0]).has_value() && linkedFrom(recorders[1]).has_value(); },
      kWait));
  std::sort(recorders.begin(), recorders.end());
  std::string expected = R"({"active":[{"bundleId":"pw-cat","pid":)" +
                         std::to_string(recorders[0]) + R"(},{"bundleId":"pw-cat","pid":)" +
                         std::to_string(recorders[1]) + "}]}";
  voicewatch->availableLines();
  std::vector<std::string> seen;
  EXPECT_TRUE(lineWithin(*voicewatch, expected, 2, &seen)) << testing::PrintToString(seen);
  for (pid_t recorder : recorders)
    PrivatePipeWire::end(recorder);
  PrivatePipeWire::end(victim);
}

// A client of the PulseAudio layer connects through the layer, and the server reads
// the layer's pid off that connection; the pid the layer passes on is the client's.
TEST_F(VoicewatchPipeWireTest, RecorderOfThePulseAudioLayerComesWithItsPid) {
  if (!PrivatePipeWire::pulseLayerInstalled()) {
    // CI installs it (scripts/install-deps): missing there, it is a fault.
    if (std::getenv("CI")) FAIL() << "pipewire-pulse or parec is not installed";
    GTEST_SKIP() << "pipewire-pulse or parec is not installed (scripts/install-deps installs them)";
  }
  std::string error;
  ASSERT_TRUE(server.startPulseLayer(kWait, &error)) << error;
  auto voicewatch = start();
  ASSERT_EQ(voicewatch->readLine(kWait), kEmpty) << voicewatch->errorOutput();
  pid_t recorder = server.spawn({"parec", "-d", PrivatePipeWire::kMicrophoneName,
                                 "--file-format=wav", files.file("pulse.wav")});
  ASSERT_TRUE(waitUntil([&] { return linkedFrom(recorder).has_value(); }, kWait));
  voicewatch->availableLines();
  std::vector<std::string> seen;
  EXPECT_TRUE(lineWithin(*voicewatch, activeLine("pacat", recorder), 2, &seen))
      << testing::PrintToString(seen);
  PrivatePipeWire::end(recorder);
  seen.clear();
  EXPECT_TRUE(lineWithin(*voicewatch, kEmpty, 3, &seen)) << testing::PrintToString(seen);
}

TEST_F(VoicewatchPipeWireTest, CaptureOfWhatTheSinkPlaysIsNoMicrophoneUse) {
  auto voicewatch = start();
  ASSERT_EQ(voicewatch->readLine(kWait), kEmpty) << voicewatch->errorOutput();
  pid_t capture = record({"-P", "{ stream.capture.sink = true }"});
  ASSERT_TRUE(waitUntil([&] { return linkedFrom(capture).has_value(); }, kWait));
  EXPECT_EQ(linkedFrom(capture), PrivatePipeWire::kSinkName);
  voicewatch->availableLines();
  for (int k = 0; k < 3; ++k)
    EXPECT_EQ(voicewatch->readLine(kWait), kEmpty);
  PrivatePipeWire::end(capture);
}

TEST_F(VoicewatchPipeWireTest, RecorderStartedByALauncherIsNamedByItsApplication) {
  auto voicewatch = start();
  ASSERT_EQ(voicewatch->readLine(kWait), kEmpty) << voicewatch->errorOutput();
  pid_t launcher = server.spawn({apps.file("bin/recorder-launcher"), files.file("launched.wav")});
  // The recorder is the launcher's child; its pid comes from the report.
  pid_t recorder = -1;
  std::string last;
  for (int k = 0; k < 10 && recorder < 0; ++k) {
    auto line = voicewatch->readLine(kWait);
    if (!line) break;
    last = *line;
    auto json = nlohmann::json::parse(*line, nullptr, false);
    if (json.is_object() && json["active"].is_array() && json["active"].size() == 1) {
      recorder = json["active"][0].value("pid", -1);
    }
  }
  ASSERT_GT(recorder, 0) << last;
  strays.push_back(recorder);
  EXPECT_NE(recorder, launcher);
  EXPECT_EQ(last, activeLine(kLauncherId, recorder));
  ::kill(recorder, SIGTERM);
  std::vector<std::string> seen;
  EXPECT_TRUE(lineWithin(*voicewatch, kEmpty, 3, &seen)) << testing::PrintToString(seen);
  PrivatePipeWire::end(launcher);
}

// A sandboxed recorder (a Flatpak app runs in its own pid namespace) says its pid
// as the sandbox numbers it; the report gives the pid this side knows it by.
TEST_F(VoicewatchPipeWireTest, RecorderInsideAPidNamespaceComesWithItsPidOnThisSide) {
  if (std::system("unshare --pid --fork true 2>/dev/null") != 0) {
    GTEST_SKIP() << "no pid namespace can be made here";
  }
  auto voicewatch = start();
  ASSERT_EQ(voicewatch->readLine(kWait), kEmpty) << voicewatch->errorOutput();
  pid_t unshare =
      server.spawn({"unshare", "--pid", "--fork", "--kill-child", "pw-record", "--target",
                    PrivatePipeWire::kMicrophoneName, files.file("sandboxed.wav")});
  pid_t recorder = -1;
  ASSERT_TRUE(waitUntil(
      [&] {
        std::vector<pid_t> children = childProcessesOf(unshare);
        if (!children.empty()) recorder = children[0];
        return !children.empty();
      },
      kWait));
  strays.push_back(recorder);
  // Inside its namespace the recorder is the first process.
  ASSERT_TRUE(waitUntil([&] { return linkedFrom(1).has_value(); }, kWait));
  voicewatch->availableLines();
  std::vector<std::string> seen;
  EXPECT_TRUE(lineWithin(*voicewatch, activeLine("pw-cat", recorder), 2, &seen))
      << testing::PrintToString(seen);
  // A namespace's first process takes from outside only the signals it handles.
  ::kill(recorder, SIGKILL);
  PrivatePipeWire::end(unshare);
  voicewatch->availableLines();
  seen.clear();
  EXPECT_TRUE(lineWithin(*voicewatch, kEmpty, 3, &seen)) << testing::PrintToString(seen);
}

TEST_F(VoicewatchPipeWireTest, WithoutAServerNoLineUntilOneAnswers) {
  server.stop();
  auto voicewatch = start();
  EXPECT_EQ(voicewatch->readLine(2.5), std::nullopt);
  std::string error;
  ASSERT_TRUE(server.start(kWait, &error)) << error;
  EXPECT_EQ(voicewatch->readLine(kWait), kEmpty);
  voicewatch->closeInput();
  EXPECT_EQ(voicewatch->waitExit(kWait), 0);
  EXPECT_EQ(voicewatch->errorOutput(), "");
}

}  // namespace
}  // namespace mervanto
