// Tests of the Soundsiphon program, started on a temporary simulated desktop and
// driven over its pipes as the host drives it.
#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/simdesk/audio_file.h"
#include "platform/simdesk/desktop_file.h"
#include "platform/simdesk/sim_audio.h"
#include "platform/simdesk/wav_file.h"
#include "test-support/audio_records.h"
#include "test-support/process_harness.h"
#include "test-support/test_directory.h"

namespace mervanto {
namespace {

// Generous bounds: the sanitizer build is slow and the machine may be busy.
constexpr double kWait = 10;
// Four bytes of length prefix and 640 of payload. The payload is 320 samples of 16 bits, or 20 ms
// at 16 kHz.
constexpr size_t kRecord = 644;

// Seconds on a clock that never jumps back, so a change of the wall clock cannot bend the
// deadlines and windows measured with it.
double monotonic() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The strongest of the frequencies 100, 200, ..., 7900 Hz.
double dominantFrequency(const std::vector<int16_t>& samples) {
  // Starting below zero lets 100 Hz win over a power of 0, so a silent capture gives 100 and fails
  // a comparison with 1000.
  double best = 0, bestPower = -1;
  // The scan stops short of 8000 Hz, the highest frequency that 16 kHz samples can hold.
  for (double f = 100; f < 8000; f += 100) {
    double p = tonePower(samples, f);
    if (p > bestPower) best = f, bestPower = p;
  }
  return best;
}

class SoundsiphonProgramTest : public testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs the program without
  // its desktop.
  void SetUp() override { ASSERT_TRUE(simdesk::createEmptyDesktop(desk.path())); }

  // The environment variable ties the program to this test's own directory, so settings and state
  // are not shared between tests. An empty argument list starts a capture.
  std::unique_ptr<ChildProcess> start(const std::vector<std::string>& arguments) {
    return std::make_unique<ChildProcess>(
        SOUNDSIPHON_PATH, arguments,
        std::map<std::string, std::string>{{"MERVANTO_SIMDESK", desk.path()}});
  }

  // For runs that should end by themselves. The result is empty when the program is still running
  // after kWait, and an empty result equals no exit code, so a hang fails the caller's comparison.
  // Each run overwrites lastError and lastOutput.
  std::optional<int> runToExit(const std::vector<std::string>& arguments) {
    auto program = start(arguments);
    auto status = program->waitExit(kWait);
    lastError = program->errorOutput();
    lastOutput = program->readToEnd(1);
    return status;
  }

  // ASSERT_TRUE returns from the function it stands in, which is why this helper and the next two
  // return void.
  void saveAudio(const simdesk::AudioSettings& settings) {
    ASSERT_TRUE(simdesk::saveAudioSettings(desk.path(), settings));
  }
  void saveSystem(const simdesk::SystemSettings& settings) {
    ASSERT_TRUE(simdesk::saveSystemSettings(desk.path(), settings));
  }
  void setPermission(const char* name, bool granted) {
    // Loads, changes one entry and saves, so the other permissions keep their values.
    auto permissions = simdesk::loadPermissions(desk.path(), nullptr);
    ASSERT_TRUE(permissions);
    permissions->values[name] = granted;
    ASSERT_TRUE(simdesk::savePermissions(desk.path(), *permissions));
  }

  // Taps and devices of `pid` in the state file as written, dead processes included.
  size_t objectsOf(pid_t pid, const char* kind, bool runningOnly = false) {
    auto text = readRegularFile(joinPath(desk.path(), simdesk::kAudioStateFile));
    // No state file counts as no objects, which lets waitUntil poll from the moment the program is
    // launched.
    if (!text) return 0;
    // With exceptions off, malformed text parses to a discarded value. That is not an object, so
    // it counts as 0 below.
    auto root = nlohmann::json::parse(*text, nullptr, false);
    size_t count = 0;
    if (!root.is_object() || !root.contains(kind)) return 0;
    for (const auto& object : root[kind]) {
      if (object.value("pid", 0) == pid && (!runningOnly || object.value("running", false))) {
        ++count;
      }
    }
    return count;
  }

  size_t allObjects() {
    auto text = readRegularFile(joinPath(desk.path(), simdesk::kAudioStateFile));
    if (!text) return 0;
    auto root = nlohmann::json::parse(*text, nullptr, false);
    // Indexing a missing key on this non-const object inserts null, whose size is 0, so either
    // list may be absent.
    return root.is_object() ? root["taps"].size() + root["devices"].size() : 0;
  }

  // Captures for about a second after the first record and checks that the audio
  // is a 1 kHz tone of `peak` arriving at 50 records a second.
  void expectToneCapture(double peak) {
    auto program = start({});
    std::string bytes;
    // Startup is waited out in slices of 10 ms, so the timed window opens soon after the first
    // record is complete.
    double deadline = monotonic() + kWait;
    while (bytes.size() < kRecord && monotonic() < deadline)
      bytes += program->readToEnd(0.01);
    ASSERT_GE(bytes.size(), kRecord) << program->errorOutput();
    double windowStart = monotonic();
    // Whole records only. A record that is partly read here counts for the window, because
    // `during` is taken from the total.
    size_t before = bytes.size() / kRecord;
    bytes += program->readToEnd(1.0);
    double window = monotonic() - windowStart;
    size_t during = bytes.size() / kRecord - before;
    // Must come before the input is closed: that ends the capture and takes the device with it.
    EXPECT_GT(objectsOf(program->pid(), "devices", true), 0u);
    program->closeInput();
    EXPECT_EQ(program->waitExit(kWait), 0);
    // Collects what was written between the window and the exit, so the samples below cover the
    // whole run.
    bytes += program->readToEnd(1);
    // 20 ms a record, give or take an IO buffer and scheduling.
    EXPECT_NEAR(static_cast<double>(during), window * 50, 6) << window;
    auto samples = recordSamples(bytes);
    // Ten records of 320 samples, or 200 ms of audio, enough to judge the tone.
    ASSERT_GE(samples.size(), 3200u);
    // An exact comparison works because the result is one of the scanned steps, not a measured
    // value.
    EXPECT_EQ(dominantFrequency(samples), 1000);
    int16_t loudest = 0;
    for (int16_t s : samples)
      loudest = std::max<int16_t>(loudest, static_cast<int16_t>(std::abs(s)));
    // For a peak of 0.5 the loudest sample may lie between 15729 and 17038.
    EXPECT_NEAR(loudest, peak * 32767, 0.02 * 32767);
    // Entries of dead processes stay countable, so 0 shows that the program removed its own
    // objects before it exited.
    EXPECT_EQ(objectsOf(program->pid(), "taps") + objectsOf(program->pid(), "devices"), 0u);
    EXPECT_EQ(program->errorOutput(), "");
  }

  TestDirectory desk;
  std::string lastError;
  std::string lastOutput;
};

TEST_F(SoundsiphonProgramTest, CapturesA1kHzToneAt48kHzFloat) {
  simdesk::AudioSettings audio;
  audio.source.frequency = 1000;
  audio.source.amplitude = 0.5;
  audio.source.sampleRate = 48000;
  audio.source.bitsPerChannel = 32;
  audio.source.isFloat = true;
  // 10 ms at 48 kHz, so two buffers make one record.
  audio.bufferFrames = 480;
  saveAudio(audio);
  expectToneCapture(0.5);
}

TEST_F(SoundsiphonProgramTest, CapturesA1kHzToneAt44100Hz16BitStereo) {
  simdesk::AudioSettings audio;
  audio.source.frequency = 1000;
  audio.source.amplitude = 0.8;
  audio.source.sampleRate = 44100;
  audio.source.channels = 2;
  audio.source.bitsPerChannel = 16;
  audio.source.isFloat = false;
  // Also 10 ms, but 44100 to 16000 Hz is no whole-number ratio (2.75625), unlike the 3 to 1 of the
  // 48 kHz test.
  audio.bufferFrames = 441;
  saveAudio(audio);
  expectToneCapture(0.8);
}

TEST_F(SoundsiphonProgramTest, CapturesAWavFilePlayedAsTheSystemOutput) {
  // One second at 22050 Hz holds exactly 1000 cycles, so the end of the file would join its start
  // without a jump.
  std::vector<int16_t> tone(22050);
  for (size_t k = 0; k < tone.size(); ++k) {
    // 9830 / 32767 is 0.3, the peak expected at the end of the test.
    tone[k] = static_cast<int16_t>(9830 * std::sin(2 * M_PI * 1000.0 * k / 22050.0));
  }
  ASSERT_TRUE(writeFileAtomically(desk.file("tone.wav"), simdesk::encodeWav16(tone, 22050, 1)));
  simdesk::AudioSettings audio;
  audio.source.kind = simdesk::SignalKind::file;
  audio.source.file = "tone.wav";
  audio.source.isFloat = true;  // 16-bit samples stay integers
  // A 20 ms record spans 441 frames at this rate, so buffers of 256 do not line up with the record
  // boundaries.
  audio.bufferFrames = 256;
  saveAudio(audio);
  expectToneCapture(0.3);
}

TEST_F(SoundsiphonProgramTest, EndOfInputSigtermAndSigintStopTheCaptureAndExit0) {
  // Signal 0 stands for closing the input instead of sending a signal.
  const std::pair<const char*, int> endings[] = {
      {"end of input", 0}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}};
  for (auto [name, signal] : endings) {
    auto program = start({});
    // Waits for a running device, so that each ending meets a capture under way and not a program
    // still starting.
    ASSERT_TRUE(waitUntil([&] { return objectsOf(program->pid(), "devices", true) == 1; }, kWait))
        << name;
    // Input is read and discarded; it does not end the capture.
    ASSERT_TRUE(program->write(std::string(10000, 'x')));
    // An empty result means the program is still running 0.2 s after the input arrived.
    EXPECT_FALSE(program->waitExit(0.2)) << name;
    if (signal == 0) {
      program->closeInput();
    } else {
      program->signal(signal);
    }
    EXPECT_EQ(program->waitExit(kWait), 0) << name;
    EXPECT_EQ(objectsOf(program->pid(), "taps") + objectsOf(program->pid(), "devices"), 0u) << name;
    std::string output = program->readToEnd(1);
    // However the capture ends, the output must not stop in the middle of a record. No output at
    // all passes too.
    EXPECT_EQ(output.size() % kRecord, 0u) << name;
  }
}

TEST_F(SoundsiphonProgramTest, AClosedOutputEndsTheCaptureWith1) {
  auto program = start({});
  ASSERT_TRUE(waitUntil([&] { return objectsOf(program->pid(), "devices", true) == 1; }, kWait));
  // The end comes with the next record: its write fails, Pipeline::consume calls onWriteFailure,
  // and that ends the process.
  program->closeOutput();
  EXPECT_EQ(program->waitExit(kWait), 1);
}

TEST_F(SoundsiphonProgramTest, CaptureWithoutThePermissionExits3AndWritesNothing) {
  setPermission(simdesk::kSystemAudioRecordingPermission, false);
  EXPECT_EQ(runToExit({}), 3);
  EXPECT_EQ(lastError, "System Audio Recording permission missing\n");
  EXPECT_EQ(lastOutput, "");
  EXPECT_EQ(allObjects(), 0u);
}

// One row of the matrix: what the desktop answers, and the exit codes expected of --status and
// --mic-status.
struct PermissionCase {
  const char* name;
  bool preflightAvailable;
  // In the table 0 grants, 1 denies, and 2 or 3 leave the question undecided. Without a value no
  // result is stored, and the answer comes from the permissions file.
  std::optional<int32_t> audioResult;
  std::optional<int32_t> microphoneResult;
  bool audioGranted;  // the permissions file, for the tap test
  int status;
  // Differs from `status` when nothing is decided: --mic-status answers 2, while --status answers
  // 1.
  int micStatus;
};

TEST_F(SoundsiphonProgramTest, StatusAndMicStatusMatrix) {
  // The rows without preflight carry results that contradict the expected status: stored 1 but
  // expected 0, then stored 0 but expected 1. They pass only if the program ignores the stored
  // results and lets the tap test decide.
  const PermissionCase cases[] = {
      {"preflight grants both", true, 0, 0, true, 0, 0},
      {"preflight denies both", true, 1, 1, true, 1, 1},
      {"preflight undecided", true, 2, 3, true, 1, 2},
      {"preflight from the permissions file", true, std::nullopt, std::nullopt, false, 1, 0},
      {"no preflight, tap test grants", false, 1, 1, true, 0, 2},
      {"no preflight, tap test denies", false, 0, 0, false, 1, 2},
  };
  for (const PermissionCase& c : cases) {
    // Fresh settings for each row, so a result stored by an earlier row cannot leak into one that
    // has none.
    simdesk::AudioSettings audio;
    audio.preflight.available = c.preflightAvailable;
    if (c.audioResult) audio.preflight.results["kTCCServiceAudioCapture"] = *c.audioResult;
    if (c.microphoneResult) audio.preflight.results["kTCCServiceMicrophone"] = *c.microphoneResult;
    saveAudio(audio);
    setPermission(simdesk::kSystemAudioRecordingPermission, c.audioGranted);
    EXPECT_EQ(runToExit({"--status"}), c.status) << c.name;
    EXPECT_EQ(lastOutput + lastError, "") << c.name;
    EXPECT_EQ(runToExit({"--mic-status"}), c.micStatus) << c.name;
    EXPECT_EQ(lastOutput + lastError, "") << c.name;
  }
  EXPECT_EQ(allObjects(), 0u);
}

TEST_F(SoundsiphonProgramTest, MicStatusNeverCreatesATap) {
  simdesk::AudioSettings audio;
  // An attempt to create a tap would run into this fault, so exit code 0 and no error text show
  // that none was made.
  audio.faults["AudioHardwareCreateProcessTap"] = -50;
  saveAudio(audio);
  EXPECT_EQ(runToExit({"--mic-status"}), 0);
  EXPECT_EQ(lastError, "");
}

TEST_F(SoundsiphonProgramTest, ProbeSeesADecisionArriveWhileItWaits) {
  struct Case {
    const char* name;
    // Chooses how the decision arrives: through a changed preflight result, or through the
    // permissions file that the tap test depends on.
    bool preflight;
    int status;
  };
  // Four times faster: the decision comes three seconds of the desktop's clock later.
  simdesk::SystemSettings system;
  system.clockRate = 4;
  saveSystem(system);
  // The tap test has no denying row: a missing permission is its starting state here, and the
  // probe goes on waiting in it.
  for (const Case& c : {Case{"preflight grants", true, 0}, Case{"preflight denies", true, 1},
                        Case{"tap test grants", false, 0}}) {
    simdesk::AudioSettings audio;
    audio.preflight.available = c.preflight;
    // Undecided, so the probe has to wait. With preflight unavailable, the denied permission set
    // below is what keeps it waiting.
    audio.preflight.results["kTCCServiceAudioCapture"] = 2;
    saveAudio(audio);
    setPermission(simdesk::kSystemAudioRecordingPermission, false);
    auto program = start({"--probe"});
    // The probe runs its device silently while it polls.
    ASSERT_TRUE(waitUntil([&] { return objectsOf(program->pid(), "devices", true) == 1; }, kWait))
        << c.name;
    // 0.75 s at four times the speed is 3 s of the desktop's clock, and the probe must still be
    // polling then.
    EXPECT_FALSE(program->waitExit(0.75)) << c.name;
    if (c.preflight) {
      // The settings change while the program runs, so it has to read them afresh when it polls.
      audio.preflight.results["kTCCServiceAudioCapture"] = c.status == 0 ? 0 : 1;
      saveAudio(audio);
    } else {
      setPermission(simdesk::kSystemAudioRecordingPermission, true);
    }
    EXPECT_EQ(program->waitExit(kWait), c.status) << c.name;
    EXPECT_EQ(program->readToEnd(1), "") << c.name;
    EXPECT_EQ(objectsOf(program->pid(), "taps") + objectsOf(program->pid(), "devices"), 0u)
        << c.name;
  }
}

TEST_F(SoundsiphonProgramTest, ProbeTimesOutAfter90SecondsOfTheDesktopsClock) {
  // Sixty times faster: the 90 seconds pass in a second and a half.
  simdesk::SystemSettings system;
  system.clockRate = 60;
  saveSystem(system);
  simdesk::AudioSettings audio;
  audio.preflight.results["kTCCServiceAudioCapture"] = 2;
  saveAudio(audio);
  double started = monotonic();
  EXPECT_EQ(runToExit({"--probe"}), 1);
  // Guards against giving up early; kWait bounds the other side. The 0.1 s of slack is 6 s of the
  // desktop's clock.
  EXPECT_GE(monotonic() - started, 1.4);
  EXPECT_EQ(lastOutput + lastError, "");
  EXPECT_EQ(allObjects(), 0u);
}

TEST_F(SoundsiphonProgramTest, AFailingCoreAudioCallPrintsTheErrorExits1AndLeavesNothing) {
  // In the order in which Soundsiphon::start makes the calls, so each later row leaves more to
  // tear down.
  const std::pair<const char*, int32_t> cases[] = {
      {"AudioHardwareCreateProcessTap", -50},     {"AudioHardwareCreateAggregateDevice", 560947818},
      {"AudioObjectGetPropertyData", 2003332927}, {"AudioDeviceCreateIOProcIDWithBlock", -10851},
      {"AudioDeviceStart", 1852797029},
  };
  for (auto [call, status] : cases) {
    simdesk::AudioSettings audio;
    audio.faults[call] = status;
    saveAudio(audio);
    // Capture and probe both make all five calls, so every fault must end either mode.
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, std::vector<std::string>{"--probe"}}) {
      EXPECT_EQ(runToExit(arguments), 1) << call;
      std::string code = std::to_string(status);
      EXPECT_NE(lastError.find("Soundsiphon"), std::string::npos) << lastError;
      EXPECT_NE(lastError.find(code), std::string::npos) << lastError;
      // The exact text built by Soundsiphon::check, for example "AudioDeviceStart failed
      // (1852797029)".
      EXPECT_NE(lastError.find(std::string(call) + " failed (" + code + ")"), std::string::npos)
          << lastError;
      EXPECT_EQ(lastError.back(), '\n');
      EXPECT_EQ(lastOutput, "");
      EXPECT_EQ(allObjects(), 0u) << call;
    }
  }
}

TEST_F(SoundsiphonProgramTest, UnusableStreamFormatIsAnError) {
  simdesk::AudioSettings audio;
  // The format is read after the tap and the aggregate device exist, so both must be destroyed
  // when it is refused.
  audio.streamFormat.sampleRate = 0;
  saveAudio(audio);
  EXPECT_EQ(runToExit({}), 1);
  EXPECT_NE(lastError.find("Invalid tap stream format"), std::string::npos) << lastError;
  EXPECT_EQ(allObjects(), 0u);
}

TEST_F(SoundsiphonProgramTest, OlderSystemsExit2InEveryMode) {
  simdesk::SystemSettings system;
  system.version = "14.1";
  saveSystem(system);
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{}, {"--status"}, {"--mic-status"}, {"--probe"}}) {
    EXPECT_EQ(runToExit(arguments), 2) << testing::PrintToString(arguments);
    EXPECT_EQ(lastOutput + lastError, "");
  }
  EXPECT_EQ(allObjects(), 0u);
}

TEST_F(SoundsiphonProgramTest, UnknownOrExtraArgumentsExit2) {
  // The last row is one empty argument, which is not the same as no arguments: that would start a
  // capture. The first row joins two modes that are valid alone.
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {"--status", "--probe"}, {"--mic-status", "x"}, {"--help"}, {""}}) {
    EXPECT_EQ(runToExit(arguments), 2) << testing::PrintToString(arguments);
    EXPECT_EQ(lastOutput + lastError, "");
  }
  EXPECT_EQ(allObjects(), 0u);
}

}  // namespace
}  // namespace mervanto
