// Tests of the recording-process scan and its JSON line, against fake audio objects.
#include "mic-monitor/mic_activity.h"

#include <gtest/gtest.h>

#include <ostream>

#include "test-support/fake_accessibility.h"
#include "test-support/fake_audio_objects.h"
#include "test-support/fake_clock.h"
#include "test-support/fake_processes.h"
#include "test-support/running_application_fixture.h"

namespace mervanto {
namespace {

constexpr uint32_t kPiri = kAudioProcessPropertyIsRunningInput;
constexpr uint32_t kPbid = kAudioProcessPropertyBundleID;
constexpr uint32_t kPpid = kAudioProcessPropertyPID;

class MicActivityTest : public testing::Test {
 protected:
  void SetUp() override {
    // A browser whose renderers live inside its bundle.
    workspace.addApplication(
        runningApplication(300, "com.example.Browser", "/Applications/Browser.app"));
    processes.add(300, 1, "/Applications/Browser.app/Contents/MacOS/Browser");
    processes.add(301, 300, "/Applications/Browser.app/Contents/Frameworks/renderer");
    processes.add(302, 300, "/Applications/Browser.app/Contents/Frameworks/renderer");
  }

  std::optional<std::vector<MicProcess>> scan() {
    return activeInputProcesses(MicServices{audio, workspace, processes});
  }

  FakeClock clock;
  FakeAccessibility workspace{clock};
  FakeProcesses processes;
  FakeAudioObjects audio;
};

TEST_F(MicActivityTest, NothingRecordingIsAnEmptyList) {
  EXPECT_EQ(scan(), std::vector<MicProcess>{});
  audio.add(10, {0, "com.example.Idle", 400, {}});
  EXPECT_EQ(scan(), std::vector<MicProcess>{});
}

TEST_F(MicActivityTest, NamesOwnersAndSortsByIdentifierThenPid) {
  audio.add(10, {1, "com.example.Zed", 500, {}});
  audio.add(11, {1, "com.example.Browser.helper", 302, {}});
  audio.add(12, {0, "com.example.Idle", 400, {}});
  audio.add(13, {1, "com.example.Browser.helper", 301, {}});
  audio.add(14, {1, "com.example.Alpha", 0, {{kPpid, -1}}});
  audio.add(15, {1, "com.example.Unknown", 999, {}});
  EXPECT_EQ(scan(), (std::vector<MicProcess>{{"com.example.Alpha", -1},
                                             {"com.example.Browser", 301},
                                             {"com.example.Browser", 302},
                                             {"com.example.Unknown", 999},
                                             {"com.example.Zed", 500}}));
}

TEST_F(MicActivityTest, NonPositivePidIsKeptWithoutLookup) {
  // 0xFFFFFFFE reads as -2; neither 0 nor a negative pid is looked up.
  audio.add(10, {1, "com.example.A", 0xFFFFFFFEu, {}});
  audio.add(11, {1, "com.example.B", 0, {}});
  EXPECT_EQ(scan(), (std::vector<MicProcess>{{"com.example.A", -2}, {"com.example.B", 0}}));
  EXPECT_EQ(processes.taskInfoCalls(), 0);
}

struct FailureCase {
  const char* name;
  std::function<void(FakeAudioObjects&)> setUp;
};

void PrintTo(const FailureCase& c, std::ostream* out) {
  *out << c.name;
}

class MicActivityFailureTest : public MicActivityTest,
                               public testing::WithParamInterface<FailureCase> {};

TEST_P(MicActivityFailureTest, SuppressesTheWholeList) {
  audio.add(10, {1, "com.example.Recording", 301, {}});
  GetParam().setUp(audio);
  EXPECT_EQ(scan(), std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, MicActivityFailureTest,
    testing::Values(FailureCase{"ListSize", [](FakeAudioObjects& a) { a.failListSize(-1); }},
                    FailureCase{"ListData", [](FakeAudioObjects& a) { a.failListData(-1); }},
                    FailureCase{"RunningInputOfAnIdleProcess",
                                [](FakeAudioObjects& a) {
                                  a.add(11, {0, "x", 1, {{kPiri, -50}}});
                                }},
                    FailureCase{"BundleIdentifier",
                                [](FakeAudioObjects& a) {
                                  a.add(11, {1, "x", 1, {{kPbid, -50}}});
                                }},
                    FailureCase{"EmptyBundleIdentifier",
                                [](FakeAudioObjects& a) {
                                  a.add(11, {1, "", 1, {}});
                                }}),
    [](const testing::TestParamInfo<FailureCase>& tested) {
      return std::string(tested.param.name);
    });

TEST_F(MicActivityTest, BundleIdentifierOfAnIdleProcessIsNotRead) {
  audio.add(10, {0, "", 1, {{kPbid, -50}}});
  EXPECT_EQ(scan(), std::vector<MicProcess>{});
}

TEST_F(MicActivityTest, ReadsGlobalScopeMainElement) {
  audio.add(10, {1, "com.example.A", 7, {}});
  scan();
  ASSERT_FALSE(audio.reads.empty());
  for (const auto& [object, address] : audio.reads) {
    EXPECT_EQ(object, 10u);
    EXPECT_EQ(address.mScope, fourCharCode("glob"));
    EXPECT_EQ(address.mElement, 0u);
  }
  EXPECT_EQ(audio.reads.size(), 3u);
  EXPECT_EQ(kPiri, 0x70697269u);
}

TEST(MicActivityEncodingTest, CompactWithBundleIdThenPid) {
  EXPECT_EQ(encodeActivity({}), R"({"active":[]})");
  EXPECT_EQ(
      encodeActivity({{"com.example.B", 12}, {"com.example.A", -1}}),
      R"({"active":[{"bundleId":"com.example.B","pid":12},{"bundleId":"com.example.A","pid":-1}]})");
  EXPECT_EQ(encodeActivity({{"caf\xC3\xA9", 1}}),
            "{\"active\":[{\"bundleId\":\"caf\xC3\xA9\",\"pid\":1}]}");
  EXPECT_EQ(encodeActivity({{"bad\xFF", 1}}), std::nullopt);
}

}  // namespace
}  // namespace mervanto
