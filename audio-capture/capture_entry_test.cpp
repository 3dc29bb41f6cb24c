// Tests of the program's argument lists, permission modes and exit codes, against
// in-memory platform services (capture mode runs in the program tests).
#include "audio-capture/capture_entry.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>

#include "test-support/fake_audio_hardware.h"
#include "test-support/fake_clock.h"

namespace mervanto {
namespace {

// Runs parseMode and runSoundsiphon in-process against fakes. A test sets the fixture's fields,
// run() bundles them into a SoundsiphonServices, and the test then checks the exit status, the
// text in the error pipe and the calls the fake hardware recorded. Hardware, clock and pipe last
// for a whole test, so successive runs within one test see each other's state unless the test
// resets it. Capture mode (an empty list) is run only on a system that is too old, where it has to
// return.
class FixedSystem : public OperatingSystem {
 public:
  OperatingSystemVersion version{15, 1, 0};
  OperatingSystemVersion operatingSystemVersion() const override { return version; }
};

class CaptureEntryTest : public testing::Test {
 protected:
  // Non-blocking, because errorOutput() reads while the write end is still open: on an empty pipe
  // a blocking read would wait forever instead of ending the loop.
  void SetUp() override { ASSERT_EQ(::pipe2(errorPipe, O_CLOEXEC | O_NONBLOCK), 0); }
  void TearDown() override {
    ::close(errorPipe[0]);
    ::close(errorPipe[1]);
  }

  // Runs with a preflight that answers `results` per service (or none when absent).
  int run(const std::vector<std::string>& arguments) {
    SoundsiphonServices services{hardware, system, std::nullopt, clock};
    // Copied rather than moved, so the fixture's preflight serves every later run of the same
    // test.
    if (preflight) services.preflight = preflight;
    // Input and output are invalid descriptors, so a mode that used them could not disturb the
    // test runner's own streams.
    return runSoundsiphon(arguments, services, -1, -1, errorPipe[1]);
  }

  // Drains the pipe, so each call answers only what was written since the last one.
  std::string errorOutput() {
    std::string text;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(errorPipe[0], buffer, sizeof buffer)) > 0)
      text.append(buffer, n);
    return text;
  }

  // True while a tap or a device made by a run has not been destroyed; each mode must leave
  // neither behind.
  bool liveObjects() const { return !hardware.liveTaps.empty() || !hardware.liveDevices.empty(); }

  FakeAudioHardware hardware;
  FixedSystem system;
  FakeClock clock;
  OptionalPermissionPreflight preflight;
  std::vector<std::string> preflightCalls;
  int errorPipe[2] = {-1, -1};

  // A preflight answering `audio` for system audio and `microphone` for the microphone.
  void setPreflight(std::function<int32_t()> audio, int32_t microphone = 0) {
    // Every service other than the microphone is answered by `audio`. The lambda holds `this` to
    // log the service names, so it must not outlive the fixture.
    preflight = [this, audio, microphone](const std::string& service, const void* options) {
      EXPECT_EQ(options, nullptr);
      preflightCalls.push_back(service);
      return service == kTCCServiceMicrophone ? microphone : audio();
    };
  }
};

TEST(ParseMode, MatchesWholeArgumentLists) {
  const std::pair<std::vector<std::string>, std::optional<Mode>> cases[] = {
      {{}, Mode::capture},
      {{"--status"}, Mode::status},
      {{"--mic-status"}, Mode::micStatus},
      {{"--probe"}, Mode::probe},
      {{"--status", "--probe"}, std::nullopt},
      {{"--status", ""}, std::nullopt},
      {{""}, std::nullopt},
      {{"--STATUS"}, std::nullopt},
      {{"status"}, std::nullopt},
      {{"--capture"}, std::nullopt},
  };
  for (const auto& [arguments, mode] : cases) {
    EXPECT_EQ(parseMode(arguments), mode) << testing::PrintToString(arguments);
  }
}

TEST_F(CaptureEntryTest, UnknownOrExtraArgumentsExit2WithoutTouchingCoreAudio) {
  for (const auto& arguments : std::vector<std::vector<std::string>>{
           {"--status", "--mic-status"}, {"--probe", "x"}, {"-h"}, {"--status", "--status"}}) {
    EXPECT_EQ(run(arguments), 2);
  }
  EXPECT_TRUE(hardware.calls.empty());
  EXPECT_EQ(errorOutput(), "");
}

TEST_F(CaptureEntryTest, SystemsOlderThan14Point2Exit2InEveryMode) {
  setPreflight([] { return 0; });
  // 14.1.9 shows that a high patch number does not make up for a minor version below 2.
  const OperatingSystemVersion versions[] = {{14, 1, 9}, {13, 6, 0}, {14, 0, 0}};
  for (const auto& version : versions) {
    system.version = version;
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--status"}, {"--mic-status"}, {"--probe"}, {}, {"--bogus"}}) {
      EXPECT_EQ(run(arguments), 2) << version.majorVersion << "." << version.minorVersion;
    }
  }
  EXPECT_TRUE(hardware.calls.empty());
  // The version is checked before the preflight is asked, not only before Core Audio is touched.
  EXPECT_TRUE(preflightCalls.empty());
  // The minimum itself is accepted; the microphone answer is setPreflight's default 0, hence exit
  // 0.
  system.version = {14, 2, 0};
  EXPECT_EQ(run({"--mic-status"}), 0);
}

TEST_F(CaptureEntryTest, MicStatusAnswersFromThePreflightWithoutATap) {
  // 0, 1 and 2 pass through as the exit status; any other answer, such as -1 or 3, becomes 2.
  const std::pair<int32_t, int> cases[] = {{0, 0}, {1, 1}, {2, 2}, {-1, 2}, {3, 2}};
  hardware.faults["AudioHardwareCreateProcessTap"] = -50;
  for (auto [result, status] : cases) {
    // System audio answers 1 here, so asking for the wrong service would turn the first case's
    // expected 0 into 1.
    setPreflight([] { return 1; }, result);
    EXPECT_EQ(run({"--mic-status"}), status) << result;
  }
  EXPECT_TRUE(hardware.calls.empty());
  preflight.reset();
  EXPECT_EQ(run({"--mic-status"}), 2);
}

TEST_F(CaptureEntryTest, StatusWithThePreflightGrantsOnlyOnZero) {
  // Unlike --mic-status, an undecided 2 exits 1 here, as does an unexpected -7.
  const std::pair<int32_t, int> cases[] = {{0, 0}, {1, 1}, {2, 1}, {-7, 1}};
  for (auto [result, status] : cases) {
    setPreflight([value = result] { return value; });
    EXPECT_EQ(run({"--status"}), status) << result;
    EXPECT_FALSE(liveObjects());
  }
  // The tap test is not consulted while the preflight answers.
  EXPECT_EQ(std::count(hardware.calls.begin(), hardware.calls.end(), "AudioObjectSetPropertyData"),
            0);
}

TEST_F(CaptureEntryTest, StatusWithoutThePreflightUsesTheTapTest) {
  // Only the permissions error counts as a refusal: another failure of the tap test, -50, still
  // exits 0.
  const std::pair<OSStatus, int> cases[] = {
      {kAudioHardwareNoError, 0}, {kAudioDevicePermissionsError, 1}, {-50, 0}};
  for (auto [tapStatus, status] : cases) {
    hardware.tapDescriptionStatus = tapStatus;
    EXPECT_EQ(run({"--status"}), status) << tapStatus;
    EXPECT_FALSE(liveObjects());
  }
}

TEST_F(CaptureEntryTest, AFailedCreationPrintsTheErrorAndExits1) {
  // One fault hits the creation of the tap, the other the start of the device, when there are
  // already objects to clean up.
  for (const char* call : {"AudioHardwareCreateProcessTap", "AudioDeviceStart"}) {
    // Assigning the whole map drops the previous pass's fault, so only one call fails at a time.
    hardware.faults = {{call, -66}};
    EXPECT_EQ(run({"--probe"}), 1);
    EXPECT_EQ(errorOutput(),
              "Error Domain=Soundsiphon Code=-66 \"" + std::string(call) + " failed (-66)\"\n");
    EXPECT_FALSE(liveObjects());
  }
}

TEST_F(CaptureEntryTest, ProbeEndsAsSoonAsThePreflightDecides) {
  for (int32_t decision : {0, 1}) {
    int polls = 0;
    // Polls 1 to 4 answer 2 (undecided) and the fifth gives the decision.
    setPreflight([&polls, decision] { return ++polls < 5 ? 2 : decision; });
    double start = clock.now();
    EXPECT_EQ(run({"--probe"}), decision == 0 ? 0 : 1);
    EXPECT_EQ(polls, 5);
    // Five polls have four pauses between them, 2 s in all: the first poll comes without a wait,
    // and nothing is slept after the decision.
    EXPECT_DOUBLE_EQ(clock.now() - start, 4 * 0.5);
    EXPECT_FALSE(liveObjects());
    // The device is started once for the whole probe, not once per poll.
    EXPECT_EQ(std::count(hardware.calls.begin(), hardware.calls.end(), "AudioDeviceStart"), 1);
    hardware.calls.clear();
  }
}

// A clock whose second pause grants the permission that the tap test looks for.
struct TapGrantingClock : Clock {
  TapGrantingClock(FakeClock& c, FakeAudioHardware& a) : inner(c), audio(a) {}
  double now() const override { return inner.now(); }
  double wallNow() const override { return inner.wallNow(); }
  void sleepFor(double seconds) const override {
    inner.sleepFor(seconds);
    // Granting after exactly two pauses makes the third tap test the first to succeed.
    if (++sleeps == 2) audio.tapDescriptionStatus = kAudioHardwareNoError;
  }
  FakeClock& inner;
  FakeAudioHardware& audio;
  // Mutable because sleepFor() is const in the Clock interface.
  mutable int sleeps = 0;
};

TEST_F(CaptureEntryTest, ProbeWithoutAPreflightWaitsForTheTapTest) {
  hardware.tapDescriptionStatus = kAudioDevicePermissionsError;
  TapGrantingClock granting(clock, hardware);
  // Built by hand because run() always passes the fixture's plain clock.
  SoundsiphonServices withGrant{hardware, system, std::nullopt, granting};
  EXPECT_EQ(runSoundsiphon({"--probe"}, withGrant, -1, -1, errorPipe[1]), 0);
  EXPECT_EQ(granting.sleeps, 2);
  // One tap test before the first pause and one after each of the two pauses.
  EXPECT_EQ(std::count(hardware.calls.begin(), hardware.calls.end(), "AudioObjectSetPropertyData"),
            3);
  EXPECT_FALSE(liveObjects());
}

TEST_F(CaptureEntryTest, ProbeGivesUpAfter90SecondsOfPolls) {
  int polls = 0;
  setPreflight([&polls] {
    ++polls;
    return 2;
  });
  double start = clock.now();
  EXPECT_EQ(run({"--probe"}), 1);
  // 90 s at 0.5 s a poll: the first poll is at 0 s and the 180th at 89.5 s.
  EXPECT_EQ(polls, 180);
  EXPECT_GE(clock.now() - start, 90.0);
  EXPECT_FALSE(liveObjects());
}

}  // namespace
}  // namespace mervanto
