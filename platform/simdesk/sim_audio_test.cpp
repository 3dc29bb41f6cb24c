// Tests of the simulated Core Audio: the objects it records, the format it
// reports, faults, real-time delivery into the IO queue, and the preflight.
#include "platform/simdesk/sim_audio.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "platform/runtime/test_recorder.h"
#include "platform/simdesk/desktop_file.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

// Each test gets its own desktop directory and hardware object. Tests steer the hardware by saving
// settings files into that directory and check it through return values and the recorded audio
// state.
class SimAudioTest : public testing::Test {
 protected:
  // Runs after the members are constructed, so the hardware object already exists when the empty
  // desktop is written.
  void SetUp() override { ASSERT_TRUE(createEmptyDesktop(desk.path())); }

  // The fixed UUID is what lets the aggregate devices in these tests name this tap in their tap
  // list.
  CATapDescription tap(bool mono = true) {
    auto description = CATapDescription::monoGlobalTapButExcludeProcesses({}, "TAP-UUID");
    description.isMono = mono;
    description.name = "tap";
    description.isPrivate = true;
    return description;
  }

  AudioStreamBasicDescription readFormat(AudioObjectID device) {
    AudioStreamBasicDescription format;
    uint32_t size = sizeof format;
    EXPECT_EQ(audio.getPropertyData(
                  device, {kAudioStreamPropertyVirtualFormat, kAudioObjectPropertyScopeInput, 0},
                  &size, &format),
              0);
    return format;
  }

  // Creates a tap and a device on it; answers the device.
  AudioObjectID device(bool mono = true) {
    // The expectations do not stop the helper, so a failed creation is reported here and the test
    // goes on with a device id of 0.
    AudioObjectID tapID = 0, deviceID = 0;
    EXPECT_EQ(audio.createProcessTap(tap(mono), &tapID), 0);
    EXPECT_EQ(audio.createAggregateDevice({"device", "DEVICE-UID", true, {"TAP-UUID"}}, &deviceID),
              0);
    return deviceID;
  }

  // Declared before the hardware, which takes its path on construction; the directory is also
  // destroyed after the hardware.
  TestDirectory desk;
  SimAudioHardware audio{desk.path()};
};

TEST_F(SimAudioTest, RecordsTheObjectsThatExist) {
  AudioObjectID tapID = 0, deviceID = 0;
  ASSERT_EQ(audio.createProcessTap(tap(), &tapID), 0);
  ASSERT_EQ(audio.createAggregateDevice({"device", "DEVICE-UID", true, {"TAP-UUID"}}, &deviceID),
            0);
  EXPECT_NE(tapID, deviceID);
  AudioState state = loadAudioState(desk.path());
  ASSERT_EQ(state.taps.size(), 1u);
  EXPECT_EQ(state.taps[0].id, tapID);
  EXPECT_EQ(state.taps[0].pid, ::getpid());
  EXPECT_EQ(state.taps[0].uid, "TAP-UUID");
  EXPECT_TRUE(state.taps[0].isMono);
  ASSERT_EQ(state.devices.size(), 1u);
  EXPECT_EQ(state.devices[0].uid, "DEVICE-UID");
  EXPECT_EQ(state.devices[0].taps, std::vector<std::string>{"TAP-UUID"});
  EXPECT_EQ(audio.destroyAggregateDevice(deviceID), 0);
  EXPECT_EQ(audio.destroyProcessTap(tapID), 0);
  // The second destroy of the same id must fail, which shows that the first one really removed the
  // object.
  EXPECT_EQ(audio.destroyProcessTap(tapID), kAudioHardwareBadObjectError);
  state = loadAudioState(desk.path());
  EXPECT_TRUE(state.taps.empty());
  EXPECT_TRUE(state.devices.empty());
}

TEST_F(SimAudioTest, FaultsAnswerTheirStatusAndCreateNothing) {
  AudioSettings settings;
  // Faults are keyed by the name of the Core Audio function that is to fail, and the value is the
  // status it answers.
  settings.faults["AudioHardwareCreateProcessTap"] = -50;
  ASSERT_TRUE(saveAudioSettings(desk.path(), settings));
  AudioObjectID tapID = 0;
  EXPECT_EQ(audio.createProcessTap(tap(), &tapID), -50);
  EXPECT_TRUE(loadAudioState(desk.path()).taps.empty());
  // The file is read again: the fault can be lifted while the program runs.
  settings.faults.clear();
  settings.bufferFrames = 100;  // a different size, so the stamp surely changes
  ASSERT_TRUE(saveAudioSettings(desk.path(), settings));
  EXPECT_EQ(audio.createProcessTap(tap(), &tapID), 0);
}

// The source has two channels throughout; only the tap's mono flag decides how many the device
// reports.
TEST_F(SimAudioTest, ReportsTheSourceFormatMixedToOneChannelForAMonoTap) {
  AudioSettings settings;
  settings.source.sampleRate = 44100;
  settings.source.channels = 2;
  settings.source.bitsPerChannel = 16;
  settings.source.isFloat = true;
  ASSERT_TRUE(saveAudioSettings(desk.path(), settings));
  auto mono = readFormat(device(true));
  EXPECT_EQ(mono.mSampleRate, 44100);
  EXPECT_EQ(mono.mFormatID, kAudioFormatLinearPCM);
  EXPECT_EQ(mono.mFormatFlags, kAudioFormatFlagIsFloat);
  EXPECT_EQ(mono.mChannelsPerFrame, 1u);
  EXPECT_EQ(mono.mBitsPerChannel, 16u);
  // One channel of 16 bits makes 2 bytes per frame; the source's two channels would have made 4.
  EXPECT_EQ(mono.mBytesPerFrame, 2u);
  // This second tap carries the same UUID as the mono one, and its device must still report two
  // channels.
  auto stereo = readFormat(device(false));
  EXPECT_EQ(stereo.mChannelsPerFrame, 2u);

  AudioStreamBasicDescription format;
  // AudioStreamBasicDescription takes 40 bytes, so this buffer is one byte short.
  uint32_t small = 39;
  EXPECT_EQ(audio.getPropertyData(
                device(), {kAudioStreamPropertyVirtualFormat, kAudioObjectPropertyScopeInput, 0},
                &small, &format),
            kAudioHardwareBadPropertySizeError);
}

TEST_F(SimAudioTest, TapDescriptionAnswersHogWithoutThePermission) {
  AudioObjectID tapID = 0;
  ASSERT_EQ(audio.createProcessTap(tap(), &tapID), 0);
  CATapDescription description = tap();
  // The property's value is an object reference, so the calls pass the address of this pointer and
  // the size 8, that of a 64-bit pointer, not the size of the description.
  const CATapDescription* object = &description;
  AudioObjectPropertyAddress address{kAudioTapPropertyDescription, kAudioObjectPropertyScopeGlobal,
                                     0};
  EXPECT_EQ(audio.setPropertyData(tapID, address, 8, &object), 0);
  Permissions permissions;
  permissions.values[kSystemAudioRecordingPermission] = false;
  ASSERT_TRUE(savePermissions(desk.path(), permissions));
  EXPECT_EQ(audio.setPropertyData(tapID, address, 8, &object), kAudioDevicePermissionsError);
  // The permission is still denied here, so this also pins the order of the checks: an unknown
  // object is reported before the missing permission.
  EXPECT_EQ(audio.setPropertyData(tapID + 100, address, 8, &object), kAudioHardwareBadObjectError);
}

TEST_F(SimAudioTest, DeliversBuffersOfTheConfiguredSizeOnTheQueueUntilStopped) {
  AudioSettings settings;
  settings.source.sampleRate = 48000;
  settings.source.bitsPerChannel = 32;
  settings.source.isFloat = true;
  settings.source.amplitude = 0.5;
  settings.bufferFrames = 240;  // 5 ms
  ASSERT_TRUE(saveAudioSettings(desk.path(), settings));
  AudioObjectID deviceID = device();
  auto io = std::make_shared<SerialQueue>("io");
  SerialQueue& queue = *io;
  TestRecorder<std::pair<uint32_t, float>> buffers;
  // Written on the IO queue and read by the test thread, hence atomic.
  std::atomic<bool> onQueue{true};
  AudioDeviceIOProcID procID = 0;
  ASSERT_EQ(audio.createIOProcIDWithBlock(
                &procID, deviceID, io,
                [&](const AudioTimeStamp*, const AudioBufferList* input, const AudioTimeStamp*,
                    AudioBufferList*, const AudioTimeStamp*) {
                  if (!queue.isCurrent()) onQueue = false;
                  float peak = 0;
                  const auto* samples = static_cast<const float*>(input->mBuffers[0].mData);
                  // Samples are 4-byte floats, so a buffer of 960 bytes holds 240 of them.
                  for (size_t k = 0; k < input->mBuffers[0].mDataByteSize / 4; ++k) {
                    peak = std::max(peak, std::abs(samples[k]));
                  }
                  buffers.add({input->mBuffers[0].mDataByteSize, peak});
                }),
            0);
  ASSERT_NE(procID, 0u);
  ASSERT_EQ(audio.startDevice(deviceID, procID), 0);
  EXPECT_TRUE(loadAudioState(desk.path()).devices[0].running);
  // At 5 ms a buffer, twenty buffers take about 100 ms.
  ASSERT_TRUE(buffers.waitFor(20));
  ASSERT_EQ(audio.stopDevice(deviceID, procID), 0);
  // The queue is serial, so this empty block runs after every delivery queued before it, and the
  // count taken next is final.
  queue.sync([] {});
  // The wait at the end of the test asks for one buffer more than this and must time out; its 50
  // ms would have fitted ten deliveries.
  size_t stopped = buffers.events().size();
  EXPECT_TRUE(onQueue);
  for (const auto& [bytes, peak] : buffers.events()) {
    // 240 frames of one 4-byte channel make 960 bytes.
    EXPECT_EQ(bytes, 240u * 4);
    EXPECT_NEAR(peak, 0.5, 0.01);
  }
  EXPECT_FALSE(loadAudioState(desk.path()).devices[0].running);
  // Nothing arrives after the stop.
  EXPECT_FALSE(buffers.waitFor(stopped + 1, std::chrono::milliseconds(50)));
  EXPECT_EQ(audio.destroyIOProcID(deviceID, procID), 0);
}

// Guards the ownership rule that the hardware holds its own reference to a procedure's queue until
// the procedure is really destroyed.
TEST_F(SimAudioTest, AProcedureWhoseTeardownFailsKeepsItsQueue) {
  AudioSettings settings;
  settings.bufferFrames = 240;
  ASSERT_TRUE(saveAudioSettings(desk.path(), settings));
  AudioObjectID deviceID = device();
  // Shared with the block by value, so the counter lives as long as the block does, whatever scope
  // the test has left.
  auto cycles = std::make_shared<std::atomic<int>>(0);
  AudioDeviceIOProcID procID = 0;
  {
    // Scoped so that the test's own reference to the queue is gone before the cycles are counted.
    auto io = std::make_shared<SerialQueue>("io");
    ASSERT_EQ(audio.createIOProcIDWithBlock(
                  &procID, deviceID, io,
                  [cycles](const AudioTimeStamp*, const AudioBufferList*, const AudioTimeStamp*,
                           AudioBufferList*, const AudioTimeStamp*) { ++*cycles; }),
              0);
    ASSERT_EQ(audio.startDevice(deviceID, procID), 0);
    // Saved only after the device has started, so that setup succeeds and just the two teardown
    // calls fail.
    settings.faults = {{"AudioDeviceStop", -50}, {"AudioDeviceDestroyIOProcID", -50}};
    ASSERT_TRUE(saveAudioSettings(desk.path(), settings));
    EXPECT_EQ(audio.stopDevice(deviceID, procID), -50);
    EXPECT_EQ(audio.destroyIOProcID(deviceID, procID), -50);
    // The owner lets go of its queue, as a capture does whose teardown failed.
  }
  // The procedure still runs, on the queue the hardware kept.
  int seen = cycles->load();
  // Polls for up to 200 steps of 10 ms, about two seconds, and ends early once three more cycles
  // have run.
  for (int wait = 0; wait < 200 && cycles->load() < seen + 3; ++wait)
    usleep(10000);
  EXPECT_GE(cycles->load(), seen + 3);
  // Default settings carry no faults, so the same two teardown calls now succeed and the procedure
  // is gone before the test ends.
  ASSERT_TRUE(saveAudioSettings(desk.path(), AudioSettings{}));
  EXPECT_EQ(audio.stopDevice(deviceID, procID), 0);
  EXPECT_EQ(audio.destroyIOProcID(deviceID, procID), 0);
}

TEST_F(SimAudioTest, PreflightComesFromTheAudioFileThenThePermissions) {
  Permissions permissions;
  permissions.values[kMicrophonePermission] = false;
  ASSERT_TRUE(savePermissions(desk.path(), permissions));
  auto preflight = loadPermissionPreflight(desk.path());
  ASSERT_TRUE(preflight);
  // Nothing was saved for audio capture, which answers 0 as if granted, while the denied
  // microphone answers 1.
  EXPECT_EQ((*preflight)(kTCCServiceAudioCapture, nullptr), 0);
  EXPECT_EQ((*preflight)(kTCCServiceMicrophone, nullptr), 1);
  AudioSettings settings;
  settings.preflight.results[kTCCServiceAudioCapture] = 2;
  ASSERT_TRUE(saveAudioSettings(desk.path(), settings));
  // The preflight loaded earlier picks up the newly saved result, so the file is consulted at the
  // call and not only at loading.
  EXPECT_EQ((*preflight)(kTCCServiceAudioCapture, nullptr), 2);
  settings.preflight.available = false;
  ASSERT_TRUE(saveAudioSettings(desk.path(), settings));
  // An unavailable preflight shows when it is loaded: the result is empty, not a function that
  // fails.
  EXPECT_FALSE(loadPermissionPreflight(desk.path()));
}

TEST_F(SimAudioTest, SystemVersionAndClockRate) {
  // A fresh desktop has no saved version and reports the default, 15.1.0.
  EXPECT_EQ(SimOperatingSystem(desk.path()).operatingSystemVersion(),
            (OperatingSystemVersion{15, 1, 0}));
  SystemSettings system;
  system.version = "14.2.1";
  // A thousand simulated seconds pass in each real one, so sleeping for 10 takes 10 ms.
  system.clockRate = 1000;
  ASSERT_TRUE(saveSystemSettings(desk.path(), system));
  EXPECT_EQ(SimOperatingSystem(desk.path()).operatingSystemVersion(),
            (OperatingSystemVersion{14, 2, 1}));
  SimClock clock(desk.path());
  double before = clock.now();
  clock.sleepFor(10);  // ten milliseconds of real time
  EXPECT_GE(clock.now() - before, 10.0);
}

}  // namespace
}  // namespace mervanto::simdesk
