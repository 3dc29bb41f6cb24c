// Tests of the capture object against an in-memory Core Audio: what it creates in
// each mode, the error of each failing call, teardown and the IO path.
#include "audio-capture/soundsiphon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "test-support/fake_audio_hardware.h"

namespace mervanto {
namespace {

// A version 4 UUID in upper case: the third group starts with 4 and the fourth with 8, 9, A or B.
const std::regex kUuid("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");

// Captures keep a reference to `hardware`. They are locals of the test bodies, so they are
// destroyed before the fixture's members.
class SoundsiphonTest : public testing::Test {
 protected:
  std::variant<std::unique_ptr<Soundsiphon>, SoundsiphonError> create(Mode mode) {
    RecordOutput output{[this](std::string_view bytes) {
                          // Runs on the IO queue. The bytes are kept even when the write is made
                          // to fail.
                          written += bytes;
                          return writeSucceeds;
                        },
                        [this] { ++writeFailures; }};
    // Passes no death handler, so captures made here register no liveness listener. Tests that
    // need one call Soundsiphon::create themselves.
    return Soundsiphon::create(mode, hardware, std::move(output));
  }

  std::unique_ptr<Soundsiphon> created(Mode mode) {
    auto result = create(mode);
    if (auto* error = std::get_if<SoundsiphonError>(&result)) {
      // A fatal assertion cannot be used in a function that returns a value, so the failure is
      // recorded and null returned. Callers assert on the pointer before using it.
      ADD_FAILURE() << error->fullDescription();
      return nullptr;
    }
    return std::move(std::get<std::unique_ptr<Soundsiphon>>(result));
  }

  // Runs the registered IO block with `samples` as 32-bit floats, on its queue.
  void cycle(std::vector<float> samples) {
    ASSERT_TRUE(hardware.ioBlock);
    // The size is in bytes: 960 floats make 3840.
    AudioBuffer buffer{1, static_cast<uint32_t>(samples.size() * 4), samples.data()};
    AudioBufferList list{1, &buffer};
    AudioTimeStamp stamp;
    // Waits until the block has finished, so the test can read `written` and `writeFailures`
    // without a race. The block gets no output buffers, as the capture only reads.
    hardware.ioQueue->sync([&] { hardware.ioBlock(&stamp, &list, &stamp, nullptr, &stamp); });
  }

  FakeAudioHardware hardware;
  std::string written;
  bool writeSucceeds = true;
  int writeFailures = 0;
};

TEST_F(SoundsiphonTest, StatusModeCreatesOnlyTheTap) {
  auto capture = created(Mode::status);
  ASSERT_TRUE(capture);
  // In mode status, start() returns as soon as the tap exists.
  EXPECT_EQ(hardware.calls, std::vector<std::string>{"AudioHardwareCreateProcessTap"});
  ASSERT_TRUE(hardware.tapDescription);
  const CATapDescription& tap = *hardware.tapDescription;
  EXPECT_EQ(tap.name, "Mervanto System Audio");
  EXPECT_TRUE(tap.isPrivate);
  EXPECT_TRUE(tap.isMono);
  // An exclusive tap takes every process except those listed. With an empty list it hears the
  // whole system.
  EXPECT_TRUE(tap.isExclusive);
  EXPECT_TRUE(tap.processes.empty());
  EXPECT_TRUE(std::regex_match(tap.uuid, kUuid)) << tap.uuid;
  capture.reset();
  EXPECT_TRUE(hardware.liveTaps.empty());
}

TEST_F(SoundsiphonTest, CaptureModeBuildsTheDeviceAroundTheTapAndStartsIt) {
  auto capture = created(Mode::capture);
  ASSERT_TRUE(capture);
  // Each call needs the result of an earlier one: the device lists the tap's uuid, the format is
  // read from the device, and the start needs the procedure's id.
  EXPECT_EQ(hardware.calls, (std::vector<std::string>{
                                "AudioHardwareCreateProcessTap",
                                "AudioHardwareCreateAggregateDevice", "AudioObjectGetPropertyData",
                                "AudioDeviceCreateIOProcIDWithBlock", "AudioDeviceStart"}));
  ASSERT_TRUE(hardware.deviceDescription);
  // A copy, because the second capture below overwrites the description held by the fake.
  const AggregateDeviceDescription device = *hardware.deviceDescription;
  EXPECT_EQ(device.name, "Mervanto System Audio");
  EXPECT_TRUE(device.isPrivate);
  ASSERT_EQ(device.uid.rfind("com.mervanto.desktop.system-audio.", 0), 0u) << device.uid;
  // The prefix checked above is 34 characters long; the rest must be a UUID and nothing more.
  EXPECT_TRUE(std::regex_match(device.uid.substr(34), kUuid)) << device.uid;
  // This uuid is the only link between the device and the tap.
  EXPECT_EQ(device.tapUIDs, std::vector<std::string>{hardware.tapDescription->uuid});
  ASSERT_TRUE(hardware.readAddress);
  EXPECT_EQ(hardware.readAddress->mSelector, fourCharCode("sfmt"));
  EXPECT_EQ(hardware.readAddress->mScope, fourCharCode("inpt"));
  EXPECT_EQ(hardware.readAddress->mElement, 0u);
  // The size of AudioStreamBasicDescription: an 8-byte sample rate and eight 4-byte fields.
  EXPECT_EQ(hardware.readSize, 40u);
  EXPECT_EQ(capture->inputFormat().mSampleRate, 48000.0);
  EXPECT_EQ(hardware.ioQueueLabel, "com.mervanto.desktop.soundsiphon");
  EXPECT_TRUE(hardware.running);

  // A fresh device uid for every capture.
  auto second = created(Mode::capture);
  ASSERT_TRUE(second);
  EXPECT_NE(hardware.deviceDescription->uid, device.uid);
}

TEST_F(SoundsiphonTest, StopTearsDownInOrderOnceAndLeavesNothing) {
  auto capture = created(Mode::probe);
  ASSERT_TRUE(capture);
  // Forgets the calls made during creation, so that only the teardown is compared.
  hardware.calls.clear();
  capture->stop();
  // The first stop() sets both ids to 0 and drops the procedure, so the second finds nothing to
  // do.
  capture->stop();
  // The reverse of creation: the procedure runs on the device, and the device refers to the tap.
  EXPECT_EQ(hardware.calls,
            (std::vector<std::string>{"AudioDeviceStop", "AudioDeviceDestroyIOProcID",
                                      "AudioHardwareDestroyAggregateDevice",
                                      "AudioHardwareDestroyProcessTap"}));
  EXPECT_TRUE(hardware.liveTaps.empty());
  EXPECT_TRUE(hardware.liveDevices.empty());
  EXPECT_TRUE(hardware.liveProcs.empty());
  EXPECT_EQ(capture->tapID(), 0u);
  EXPECT_EQ(capture->aggregateDeviceID(), 0u);
  capture.reset();
  // The destructor calls stop() again, which must add no call.
  EXPECT_EQ(hardware.calls.size(), 4u);
}

// The device's liveness is watched on the IO queue while it runs; only a device that
// reports itself dead ends the capture.
TEST_F(SoundsiphonTest, ADeviceThatDiesIsReportedFromTheIOQueue) {
  int deaths = 0;
  bool onIOQueue = false;
  RecordOutput output{[](std::string_view) { return true; }, [] {}};
  // Called directly because the fixture's create() takes no death handler.
  auto result = Soundsiphon::create(Mode::capture, hardware, std::move(output), [&] {
    ++deaths;
    onIOQueue = hardware.ioQueue->isCurrent();
  });
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Soundsiphon>>(result));
  auto capture = std::move(std::get<std::unique_ptr<Soundsiphon>>(result));
  ASSERT_EQ(hardware.listeners.size(), 1u);
  // Refers into the fake's list, so it may be used only until stop() empties that list.
  const FakeAudioHardware::Listener& listener = hardware.listeners[0];
  EXPECT_EQ(listener.object, capture->aggregateDeviceID());
  EXPECT_EQ(listener.address.mSelector, fourCharCode("livn"));
  EXPECT_EQ(listener.queue, hardware.ioQueue);
  // Plays the hardware's part: runs the listener on its own queue and waits, so `deaths` is
  // settled when it returns.
  auto fire = [&] { listener.queue->sync([&] { listener.block(1, &listener.address); }); };
  // A notification alone is not enough: the listener reads the property, finds the device alive
  // and reports nothing.
  fire();
  EXPECT_EQ(deaths, 0);
  hardware.deviceAlive = false;
  fire();
  EXPECT_EQ(deaths, 1);
  EXPECT_TRUE(onIOQueue);
  // A failing read is no death.
  hardware.faults = {{"AudioObjectGetPropertyData", kAudioHardwareBadObjectError}};
  // The device still counts as dead here, so only the failed read keeps the handler from running a
  // second time.
  fire();
  EXPECT_EQ(deaths, 1);
  hardware.faults.clear();
  capture->stop();
  EXPECT_TRUE(hardware.listeners.empty());
}

TEST_F(SoundsiphonTest, StatusModeWatchesNoDevice) {
  RecordOutput output{[](std::string_view) { return true; }, [] {}};
  // A handler is given, but without an aggregate device there is nothing to watch, so create()
  // registers no listener.
  auto result = Soundsiphon::create(Mode::status, hardware, std::move(output), [] {});
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<Soundsiphon>>(result));
  EXPECT_TRUE(hardware.listeners.empty());
  EXPECT_EQ(deviceDiedError().fullDescription(),
            "Error Domain=Soundsiphon Code=560227702 \"Audio device is no longer alive\"");
}

TEST_F(SoundsiphonTest, AFailingCallGivesItsErrorAndLeavesNothingBehind) {
  // In the order of the calls in start(). A failure in the first row leaves nothing to undo; one
  // in the last leaves a tap, a device and a procedure.
  const std::pair<const char*, OSStatus> cases[] = {
      {"AudioHardwareCreateProcessTap", -50},
      {"AudioHardwareCreateAggregateDevice", kAudioDevicePermissionsError},
      {"AudioObjectGetPropertyData", kAudioHardwareUnknownPropertyError},
      {"AudioDeviceCreateIOProcIDWithBlock", -10851},
      {"AudioDeviceStart", 560227702},
  };
  for (auto [call, status] : cases) {
    // Replaces the whole set, so one call fails at a time.
    hardware.faults = {{call, status}};
    hardware.liveTaps.clear();
    hardware.liveDevices.clear();
    hardware.liveProcs.clear();
    auto result = create(Mode::capture);
    auto* error = std::get_if<SoundsiphonError>(&result);
    ASSERT_TRUE(error) << call;
    EXPECT_EQ(error->domain, "Soundsiphon");
    EXPECT_EQ(error->code, status) << call;
    EXPECT_EQ(error->description, std::string(call) + " failed (" + std::to_string(status) + ")");
    // create() has already destroyed the half-built capture when it returns the error, so the
    // lists can be checked while `result` is alive.
    EXPECT_TRUE(hardware.liveTaps.empty()) << call;
    EXPECT_TRUE(hardware.liveDevices.empty()) << call;
    EXPECT_TRUE(hardware.liveProcs.empty()) << call;
  }
}

TEST_F(SoundsiphonTest, UnusableStreamFormatsAndAMissingProcedureAreErrors) {
  struct Case {
    const char* name;
    double rate;
    uint32_t channels;
    bool noProcID;
    const char* description;
  };
  // NaN compares false with everything. start() therefore tests !(rate > 0), which refuses it,
  // where rate <= 0 would let it through.
  const Case cases[] = {
      {"zero rate", 0, 1, false, "Invalid tap stream format"},
      {"negative rate", -48000, 1, false, "Invalid tap stream format"},
      {"NaN rate", std::nan(""), 1, false, "Invalid tap stream format"},
      {"no channels", 48000, 0, false, "Invalid tap stream format"},
      {"no procedure id", 48000, 1, true, "Missing audio IO procedure"},
  };
  for (const Case& c : cases) {
    hardware.format.mSampleRate = c.rate;
    hardware.format.mChannelsPerFrame = c.channels;
    // Here the call itself succeeds but hands back id 0, which start() has to notice by itself.
    hardware.returnNoProcID = c.noProcID;
    auto result = create(Mode::capture);
    auto* error = std::get_if<SoundsiphonError>(&result);
    ASSERT_TRUE(error) << c.name;
    // These errors do not come from a failed call, so they carry -1 instead of a Core Audio
    // status.
    EXPECT_EQ(error->code, -1) << c.name;
    EXPECT_EQ(error->description, c.description) << c.name;
    EXPECT_TRUE(hardware.liveTaps.empty()) << c.name;
    EXPECT_TRUE(hardware.liveDevices.empty()) << c.name;
    EXPECT_FALSE(hardware.running) << c.name;
  }
}

TEST_F(SoundsiphonTest, ErrorLineNamesDomainCodeAndDescription) {
  SoundsiphonError error{"Soundsiphon", -50, "AudioDeviceStart failed (-50)"};
  // Gives: Error Domain=Soundsiphon Code=-50 "AudioDeviceStart failed (-50)".
  std::string line = error.fullDescription();
  EXPECT_NE(line.find("Soundsiphon"), std::string::npos) << line;
  EXPECT_NE(line.find("-50"), std::string::npos) << line;
  EXPECT_NE(line.find("AudioDeviceStart failed (-50)"), std::string::npos) << line;
}

TEST_F(SoundsiphonTest, CaptureWritesTheRecordsOfEachCycle) {
  auto capture = created(Mode::capture);
  ASSERT_TRUE(capture);
  // 960 samples at 48 kHz are 20 ms, exactly one record.
  cycle(std::vector<float>(960, 0.5f));
  ASSERT_EQ(written.size(), kRecordSize);
  // The prefix is 640 in little-endian order (0x0280), the payload's size in bytes. The first
  // sample follows: 0.5 becomes 16383, or 0x3FFF. The explicit length of 6 is needed because the
  // text contains zero bytes.
  EXPECT_EQ(written.substr(0, 6), std::string("\x80\x02\x00\x00\xff\x3f", 6));
  // Half a record stays in the converter and nothing is written. The next 480 samples complete it.
  cycle(std::vector<float>(480, 0.5f));
  EXPECT_EQ(written.size(), kRecordSize);
  cycle(std::vector<float>(480, 0.5f));
  EXPECT_EQ(written.size(), 2 * kRecordSize);
  EXPECT_EQ(writeFailures, 0);
}

TEST_F(SoundsiphonTest, ProbeAndStatusModesWriteNothing) {
  auto probe = created(Mode::probe);
  ASSERT_TRUE(probe);
  // Enough audio for ten records, but the block installed for a probe ignores its input.
  cycle(std::vector<float>(9600, 0.5f));
  std::vector<float> samples(9600, 0.5f);
  AudioBuffer buffer{1, static_cast<uint32_t>(samples.size() * 4), samples.data()};
  AudioBufferList list{1, &buffer};
  // Calls the method directly, past the block, to check that it too refuses when records are not
  // emitted.
  probe->consume(&list);
  EXPECT_TRUE(written.empty());
}

TEST_F(SoundsiphonTest, EmptyOrNullBuffersAreSkipped) {
  auto capture = created(Mode::capture);
  ASSERT_TRUE(capture);
  AudioBufferList none{0, nullptr};
  capture->consume(&none);
  // Claims 4096 bytes but has no data pointer, so a non-zero size must not lead to a read.
  AudioBuffer null{1, 4096, nullptr};
  AudioBufferList withNull{1, &null};
  capture->consume(&withNull);
  capture->consume(nullptr);
  EXPECT_TRUE(written.empty());
}

TEST_F(SoundsiphonTest, AFailedWriteEndsTheCapture) {
  auto capture = created(Mode::capture);
  ASSERT_TRUE(capture);
  writeSucceeds = false;
  cycle(std::vector<float>(960, 0.1f));
  // One cycle makes at most one write, so one failure is reported. The handler only counts here;
  // in the program it ends the process.
  EXPECT_EQ(writeFailures, 1);
}

TEST_F(SoundsiphonTest, TapDescriptionTestSetsTheDescriptionObjectOnTheTap) {
  // Mode status is enough, since the call needs the tap and no device.
  auto capture = created(Mode::status);
  ASSERT_TRUE(capture);
  EXPECT_EQ(capture->setTapDescription(), kAudioHardwareNoError);
  ASSERT_TRUE(hardware.writeAddress);
  EXPECT_EQ(hardware.writeAddress->mSelector, fourCharCode("tdsc"));
  EXPECT_EQ(hardware.writeAddress->mScope, fourCharCode("glob"));
  EXPECT_EQ(hardware.writeAddress->mElement, 0u);
  // The property's value is a pointer to the description, so the size is that of a pointer and not
  // of the object.
  EXPECT_EQ(hardware.writeSize, 8u);
  EXPECT_EQ(hardware.writtenDescription, &capture->description());
  hardware.tapDescriptionStatus = kAudioDevicePermissionsError;
  // The bytes 21 68 6F 67 spell '!hog', the status that means the permission is missing. It is
  // passed on unchanged.
  EXPECT_EQ(capture->setTapDescription(), 0x21686F67);
}

}  // namespace
}  // namespace mervanto
