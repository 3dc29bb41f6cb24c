// Tests of the camera service against fakes: start-up and input framing, the
// commands reaching the feeders (also the ones made later), status change
// detection, the heartbeat and the ways out, and the control loop as sequences of
// ticks with readers, hot-plug, unserved cameras and a restarting extension.
#include "camera-helper/helper_service.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "test-support/capturing_log.h"
#include "test-support/fake_accessibility.h"
#include "test-support/fake_camera_feeder.h"
#include "test-support/fake_capture_devices.h"
#include "test-support/fake_clock.h"
#include "test-support/fake_media_devices.h"
#include "test-support/fake_notify_center.h"
#include "test-support/fake_processes.h"
#include "test-support/fake_shared_defaults.h"
#include "test-support/manual_timers.h"

namespace mervanto {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// The camera that is present from the start in the fixture; tests plug kDesk in later or empty the
// list.
const CaptureDevice kCam{"usb-1", "Cam", CaptureDeviceType::external};
const CaptureDevice kDesk{"usb-2", "Desk", CaptureDeviceType::external};

// The lines the service wrote and the exit statuses it asked for.
class Outlet {
 public:
  // With failWrites set the line is not recorded and the service is told that the write failed, as
  // with a closed standard output.
  bool write(std::string_view line) {
    std::lock_guard lock(mutex_);
    if (failWrites) return false;
    lines_.emplace_back(line);
    return true;
  }
  // Returns, so the service object outlives its own exit and a test can look at what it did or
  // left undone afterwards.
  void exit(int status) {
    std::lock_guard lock(mutex_);
    exits_.push_back(status);
    changed_.notify_all();
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::vector<int> exits() const {
    std::lock_guard lock(mutex_);
    return exits_;
  }
  bool waitForExit() {
    std::unique_lock lock(mutex_);
    // The predicate is checked before the first wait, so an exit that came earlier is not missed;
    // after five seconds without one the answer is false.
    return changed_.wait_for(lock, 5s, [&] { return !exits_.empty(); });
  }
  bool failWrites = false;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<int> exits_;
};

class HelperServiceTest : public testing::Test {
 protected:
  // Runs before the service exists, so a test can still replace the list before startService() and
  // change what is published first.
  HelperServiceTest() { capture.devices = {kCam}; }

  void startService(bool handleTermination = false) {
    // The input is -1, so no reader thread is started and send() delivers the chunks from the test
    // thread. The dependencies are given by position and must follow the order of the struct's
    // members.
    service = std::make_unique<HelperService>(
        HelperServiceDependencies{media, capture, defaults, notify, workspace, processes, clock,
                                  log, shared, feeders.factory(), timers.factory(), -1,
                                  [this](std::string_view line) { return outlet.write(line); },
                                  [this](int status) { outlet.exit(status); }, handleTermination});
    service->start();
    // Start-up leaves work on the service's queues; draining makes its events and stored values
    // visible to the test.
    service->drain();
  }

  WatermarkCameraRecord record(const CaptureDevice& device) const {
    return {device.uniqueID, device.localizedName};
  }
  // The extension publishes a device for each record (ids from 10 on).
  void publishDevices(const std::vector<WatermarkCameraRecord>& records) {
    std::vector<CMIOObjectID> ids;
    CMIOObjectID id = 10;
    for (const WatermarkCameraRecord& r : records) {
      media.set(id, kCMIODevicePropertyDeviceUID, r.deviceUID(shared).uuidString());
      media.set(id, kCMIODevicePropertyModelUID, shared.deviceModelUID());
      // The name differs on purpose from the one the service makes up itself: a status with "Cam -
      // Published" took it from the device, one with "Cam - Mervanto Watermark" from the record.
      media.set(id, kCMIOObjectPropertyName, r.displayName("Published"));
      ids.push_back(id++);
    }
    // Set last, so a device is listed once its properties are there. The new list replaces the old
    // one, which is how tests make a device disappear.
    media.setDevices(ids);
  }
  void setReaders(const WatermarkCameraRecord& r, int64_t count) {
    // Stores the count without announcing it: the service notices at the next tick() or
    // consumersChanged().
    defaults.put(shared.consumerCountDefaultsKey(r.deviceUID(shared)), count);
  }
  // The status timer fires once.
  void tick() {
    timers.tick();
    service->drain();
  }
  // The extension announces a consumer change.
  void consumersChanged() {
    notify.post(shared.consumersChangedNotification());
    service->drain();
  }
  void send(std::string_view chunk) {
    // An empty chunk means the end of input, so send("") ends the service.
    service->receiveInput(chunk);
    service->drain();
  }
  std::vector<json> events() const {
    std::vector<json> parsed;
    for (const std::string& line : outlet.lines()) {
      EXPECT_EQ(line.back(), '\n');
      // The first line feed must also be the last character: one event is one whole line, with
      // none inside it. Text that is not JSON makes parse throw and fails the test.
      EXPECT_EQ(line.find('\n'), line.size() - 1);
      parsed.push_back(json::parse(line));
    }
    return parsed;
  }
  std::vector<json> statuses() const {
    std::vector<json> found;
    for (const json& event : events())
      if (event["event"] == "status") found.push_back(event);
    return found;
  }
  std::optional<PlistValue> heartbeat() {
    return defaults.get(shared.helperHeartbeatDefaultsKey());
  }

  FakeMediaDevices media;
  FakeCaptureDevices capture;
  FakeSharedDefaultsSuites defaults;
  FakeNotifyCenter notify;
  FakeClock clock;
  // Takes the clock, so it has to be declared after it: members are initialised in the order of
  // their declaration.
  FakeAccessibility workspace{clock};
  FakeProcesses processes;
  CapturingLog log;
  CameraExtensionShared shared{std::string("com.mervanto.desktop.camera")};
  FakeCameraFeeders feeders;
  ManualTimers timers;
  Outlet outlet;
  // Declared after the fakes and the outlet, so it is destroyed before them; the service holds
  // references to them and may use them while it ends.
  std::unique_ptr<HelperService> service;
};

// Start-up and input --------------------------------------------------------------

TEST_F(HelperServiceTest, StartsWithReadyAndPublishesTheCameras) {
  startService();
  // Start-up alone writes no status; the first one comes with a tick.
  ASSERT_EQ(events().size(), 1u);
  EXPECT_EQ(events()[0], json({{"event", "ready"}}));
  // The fake hands out the same stored values under this name as under the one the service uses.
  EXPECT_EQ(WatermarkCameraRecord::load(defaults.open("x").get(), shared),
            std::vector<WatermarkCameraRecord>{record(kCam)});
  EXPECT_EQ(notify.postCount(shared.camerasChangedNotification()), 1);
  EXPECT_EQ(log.count("info: [MervantoLens] published 1 camera(s)"), 1);
  EXPECT_EQ(timers.periods(), std::vector<double>{2.0});
  EXPECT_EQ(notify.observerCount(shared.consumersChangedNotification()), 1u);
  EXPECT_EQ(capture.changeObserverCount(), 1u);
  // An unchanged list is not published again.
  tick();
  EXPECT_EQ(notify.postCount(shared.camerasChangedNotification()), 1);
}

TEST_F(HelperServiceTest, AnUnwritableSuiteIsLoggedOnceAndTheServiceGoesOnWithWhatItHolds) {
  // Set before the start, so the first write to fail is that of the camera list; that is why the
  // expected message names it.
  defaults.unavailable = true;
  startService();
  tick();
  tick();
  send(R"({"command":"set_placeholder_texts","texts":{"openApp":"Open it"}})"
       "\n");
  send(R"({"command":"set_branding","appName":"Acme"})"
       "\n");
  const std::string failure =
      "error: [MervantoLens] defaults: cannot write the camera list: the suite cannot be "
      "opened, read or written; going on with the values in memory";
  EXPECT_EQ(log.count(failure), 1);
  int failures = 0;
  // Counts failures of whatever was being written. The heartbeats, the texts and the name fail
  // too, but the outcome is the same as before and so is not logged again.
  for (const std::string& line : log.lines())
    failures += line.find("defaults: cannot write") != std::string::npos ? 1 : 0;
  EXPECT_EQ(failures, 1) << "not once per write";
  // The feeder exists and gets the texts although neither the camera list nor the texts could be
  // stored: the service works from its memory.
  auto feeder = feeders.of(kCam.uniqueID);
  ASSERT_NE(feeder, nullptr);
  ASSERT_FALSE(feeder->placeholderTexts().empty());
  EXPECT_EQ(feeder->placeholderTexts().back().at(PlaceholderMessage::openApp), "Open it");
  EXPECT_FALSE(heartbeat());

  // The next tick's heartbeat is the first write to succeed, so the notice about the recovery
  // names the heartbeat.
  defaults.unavailable = false;
  tick();
  EXPECT_TRUE(heartbeat());
  EXPECT_EQ(log.count("notice: [MervantoLens] defaults: the suite is written again (the "
                      "heartbeat)"),
            1);
}

TEST_F(HelperServiceTest, FirstPublicationStoresAndNotifiesEvenWhenStoredListIsTheSame) {
  // The suite already holds the list the service is about to find, as after a respawn; the first
  // publication must be announced all the same.
  WatermarkCameraRecord::store({record(kCam)}, defaults.open("x").get(), shared);
  startService();
  EXPECT_EQ(notify.postCount(shared.camerasChangedNotification()), 1);
  // Nothing new to wait for: missing devices never count.
  clock.advance(10);
  tick();
  EXPECT_TRUE(outlet.exits().empty());
}

TEST_F(HelperServiceTest, TwoCommandsInOneReadRunInOrder) {
  startService();
  tick();
  send(
      "{\"command\":\"set_transcribing\",\"active\":true}\n"
      "{\"command\":\"set_transcribing\",\"active\":false}\n");
  EXPECT_EQ(statuses().size(), 3u);  // the tick's, then one per command
  auto feeder = feeders.of(kCam.uniqueID);
  ASSERT_NE(feeder, nullptr);
  // The first false is the state handed over when the feeder was made; the other two are the
  // commands, in their order.
  EXPECT_EQ(feeder->transcribingCalls(), (std::vector<bool>{false, true, false}));
  // The zero comes from switching transcription off; switching it on sends no level.
  EXPECT_EQ(feeder->audioLevels(), std::vector<double>{0});
}

TEST_F(HelperServiceTest, CommandSplitOverTwoReadsRunsOnceAtItsLineFeed) {
  startService();
  send("{\"command\":\"set_trans");
  // The JSON is complete here, but a command is run at its line feed, so there is still no status.
  send("cribing\",\"active\":true}");
  EXPECT_TRUE(statuses().empty());
  // The line feed runs the first command, and the rest of the chunk is kept as the start of the
  // next line.
  send("\n{\"command\"");
  EXPECT_EQ(statuses().size(), 1u);
  // Ignored lines in between change nothing and answer nothing.
  send(":[]}\n[1]\n{}\nnot json\n{\"command\":\"launch\"}\n");
  EXPECT_EQ(statuses().size(), 1u);
}

// Commands and feeders ------------------------------------------------------------

TEST_F(HelperServiceTest, CommandsReachEveryFeederAndNewFeedersGetTheCurrentSettings) {
  startService();
  tick();
  auto cam = feeders.of(kCam.uniqueID);
  ASSERT_NE(cam, nullptr);
  // A new feeder is told the current badge state at once, here false since neither transcription
  // nor preview is on; the name is left out while none has been set.
  EXPECT_EQ(cam->transcribingCalls(), std::vector<bool>{false});
  EXPECT_TRUE(cam->appNames().empty());

  send(R"({"command":"set_preview","active":true})"
       "\n"
       R"({"command":"set_audio_level","level":0.7})"
       "\n"
       R"({"command":"set_branding","appName":"Acme"})"
       "\n"
       R"({"command":"set_placeholder_texts","texts":{"openApp":"Open Acme","bogus":"b"}})"
       "\n");
  EXPECT_TRUE(statuses().size() == 1u);  // the tick's only: nothing here forces one
  EXPECT_EQ(cam->transcribingCalls(), (std::vector<bool>{false, true}));
  EXPECT_EQ(cam->audioLevels(), std::vector<double>{0.7});
  EXPECT_EQ(cam->appNames(), std::vector<std::string>{"Acme"});
  // "bogus" is no known message, so the feeders do not get it, while the stored dictionary checked
  // below keeps the texts as they were sent.
  std::map<PlaceholderMessage, std::string> filtered{{PlaceholderMessage::openApp, "Open Acme"}};
  EXPECT_EQ(cam->placeholderTexts().back(), filtered);
  // The stored camera name is the application's name with " Watermark" added.
  EXPECT_EQ(defaults.get(shared.cameraNameDefaultsKey()), PlistValue("Acme Watermark"));
  EXPECT_EQ(defaults.get(shared.placeholderMessagesDefaultsKey()),
            PlistValue(PlistDictionary{{"openApp", "Open Acme"}, {"bogus", "b"}}));

  // A camera plugged later gets the preview badge, the name and the texts, not the level.
  capture.devices = {kCam, kDesk};
  capture.announce(CaptureDeviceChange::connected, kDesk.uniqueID);
  service->drain();
  auto desk = feeders.of(kDesk.uniqueID);
  ASSERT_NE(desk, nullptr);
  // Preview is still on, so the badge is on from the start, although transcription is off.
  EXPECT_EQ(desk->transcribingCalls(), std::vector<bool>{true});
  EXPECT_EQ(desk->appNames(), std::vector<std::string>{"Acme"});
  ASSERT_EQ(desk->placeholderTexts().size(), 1u);
  EXPECT_EQ(desk->placeholderTexts()[0], filtered);
  EXPECT_TRUE(desk->audioLevels().empty());

  // Preview off while transcribing keeps the badge; transcription off clears the level.
  send(R"({"command":"set_transcribing","active":true})"
       "\n"
       R"({"command":"set_preview"})"
       "\n"
       R"({"command":"set_transcribing"})"
       "\n");
  // The badge is on while transcription or preview is. On when made, on with both, on with
  // transcription alone, then off with neither. A missing "active" counts as false.
  EXPECT_EQ(desk->transcribingCalls(), (std::vector<bool>{true, true, true, false}));
  EXPECT_EQ(desk->audioLevels(), std::vector<double>{0});
}

TEST_F(HelperServiceTest, EmptyBrandingChangesNothing) {
  startService();
  tick();
  send(R"({"command":"set_branding","appName":""})"
       "\n");
  // An empty name is neither stored nor passed on, so it cannot wipe the name in use.
  EXPECT_FALSE(defaults.get(shared.cameraNameDefaultsKey()));
  EXPECT_TRUE(feeders.of(kCam.uniqueID)->appNames().empty());
}

// Status --------------------------------------------------------------------------

TEST_F(HelperServiceTest, StatusIsWrittenOnChangeAndForcedByTranscribingAndUsage) {
  startService();
  tick();
  ASSERT_EQ(statuses().size(), 1u);
  // No device has been published yet, so the camera's name is made from its record and no sink is
  // ready.
  EXPECT_EQ(statuses()[0], json({{"event", "status"},
                                 {"sinkReady", false},
                                 {"watermarkConsumers", json::array()},
                                 {"physicalCameraInUse", false},
                                 {"cameraPermission", "granted"},
                                 {"cameraNames", {"Cam - Mervanto Watermark"}}}));
  tick();
  tick();
  EXPECT_EQ(statuses().size(), 1u);  // a quiet system writes nothing

  // Twice the same command: two identical lines.
  send(R"({"command":"set_transcribing","active":true})"
       "\n"
       R"({"command":"set_transcribing","active":true})"
       "\n");
  // One from the first tick and one for each command: transcription commands write a status even
  // when nothing in it has changed.
  ASSERT_EQ(statuses().size(), 3u);
  EXPECT_EQ(statuses()[1], statuses()[2]);

  // The usage flag is evaluated only while monitoring.
  media.setDevices({3});
  media.set(3, kCMIODevicePropertyDeviceIsRunningSomewhere, uint32_t{1});
  tick();
  // The device is running, but monitoring is off, so the status stays equal to the last one and
  // the tick writes nothing.
  EXPECT_EQ(statuses().size(), 3u);
  send(R"({"command":"set_usage_monitoring","active":true})"
       "\n");
  ASSERT_EQ(statuses().size(), 4u);
  EXPECT_EQ(statuses()[3]["physicalCameraInUse"], true);

  // A permission change shows at the next tick.
  capture.status = CaptureAuthorizationStatus::notDetermined;
  tick();
  ASSERT_EQ(statuses().size(), 5u);
  EXPECT_EQ(statuses()[4]["cameraPermission"], "prompt");
}

TEST_F(HelperServiceTest, ConsumersAreNamedByTheirOwningApplication) {
  workspace.addApplication(100, std::string("com.example.video"));
  // Process 100 runs from inside the application's bundle, which lets the service trace the reader
  // back to that application.
  processes.add(100, 1, "/Applications/Video.app/Contents/MacOS/Video");
  startService();
  WatermarkCameraRecord cam = record(kCam);
  publishDevices({cam});
  defaults.put(
      shared.consumerIdentitiesDefaultsKey(cam.deviceUID(shared)),
      PlistArray{PlistDictionary{{"id", "com.example.video.helper"}, {"pid", int64_t{100}}},
                 PlistDictionary{{"id", "pid.555"}, {"pid", int64_t{555}}}});
  setReaders(cam, 2);
  // The notification alone brings the new status; no tick is needed.
  consumersChanged();
  ASSERT_FALSE(statuses().empty());
  json last = statuses().back();
  // The helper's id is replaced by that of the application owning process 100. Process 555 is
  // unknown, so its reported id stays as it is.
  EXPECT_EQ(last["watermarkConsumers"], json({"com.example.video", "pid.555"}));
  EXPECT_EQ(last["sinkReady"], true);
  EXPECT_EQ(last["cameraNames"], json({"Cam - Published"}));
}

TEST_F(HelperServiceTest, WithoutCamerasTheFallbackIsNamedAndFed) {
  capture.devices = {};
  startService();
  EXPECT_EQ(log.count("info: [MervantoLens] published 0 camera(s)"), 1);
  // With no camera the service keeps a feeder for the fallback record, and a reader starts it like
  // any other.
  setReaders(WatermarkCameraRecord::fallback(), 1);
  tick();
  ASSERT_EQ(statuses().size(), 1u);
  EXPECT_EQ(statuses()[0]["cameraNames"], json({"Mervanto Watermark"}));
  auto fallback = feeders.of("");
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(fallback->starts(), 1);
}

// Heartbeat and the ways out ------------------------------------------------------

TEST_F(HelperServiceTest, EveryTickWritesTheHeartbeatInSecondsSince2001) {
  startService();
  // Start-up writes no heartbeat; the first one comes with the first tick.
  EXPECT_FALSE(heartbeat());
  tick();
  ASSERT_TRUE(heartbeat() && heartbeat()->real());
  // A wall time of 978307202 would be stored as 2.0.
  EXPECT_DOUBLE_EQ(*heartbeat()->real(), clock.wallNow() - 978307200.0);
  clock.advance(2);
  // A consumer notification renews the heartbeat as well: the value is now two seconds later than
  // the tick's.
  consumersChanged();
  EXPECT_DOUBLE_EQ(*heartbeat()->real(), clock.wallNow() - 978307200.0);
}

TEST_F(HelperServiceTest, EndOfInputRemovesTheHeartbeatAndExitsZero) {
  startService();
  tick();
  ASSERT_TRUE(heartbeat());
  send("{\"command\":\"set_pre");  // an unfinished line is dropped
  send("");
  EXPECT_EQ(outlet.exits(), std::vector<int>{0});
  EXPECT_FALSE(heartbeat());
  // Nothing runs any more: no heartbeat comes back.
  tick();
  consumersChanged();
  EXPECT_FALSE(heartbeat());
  EXPECT_EQ(outlet.exits(), std::vector<int>{0});
}

TEST_F(HelperServiceTest, SigtermRemovesTheHeartbeatAndExitsZero) {
  // Without the service's handling, the signal raised below would end the test program itself.
  startService(/*handleTermination=*/true);
  tick();
  ASSERT_TRUE(heartbeat());
  ::raise(SIGTERM);
  // The signal is delivered apart from the work drain() waits for, so the test waits for the exit
  // itself.
  ASSERT_TRUE(outlet.waitForExit());
  EXPECT_EQ(outlet.exits(), std::vector<int>{0});
  // Checked right after the exit was asked for, so the heartbeat has to be removed before that,
  // not after.
  EXPECT_FALSE(heartbeat());
}

TEST_F(HelperServiceTest, FailedWriteExitsOneAndKeepsTheHeartbeat) {
  startService();
  tick();
  outlet.failWrites = true;
  // Usage commands force a status, which gives the service a line to write, and that write fails.
  send(R"({"command":"set_usage_monitoring"})"
       "\n");
  EXPECT_EQ(outlet.exits(), std::vector<int>{1});
  // Unlike the end of input and SIGTERM, this way out leaves the heartbeat where it is.
  EXPECT_TRUE(heartbeat());
}

// The control loop ----------------------------------------------------------------

class ControlLoopTest : public HelperServiceTest {
 protected:
  void SetUp() override {
    cam = record(kCam);
    // The device is there before the service starts, so the first tick already counts the
    // extension as seen; the respawns tested below depend on that.
    publishDevices({cam});
    startService();
    tick();
    feeder = feeders.of(kCam.uniqueID);
    // A fatal failure here keeps the test body from running with a null feeder.
    ASSERT_NE(feeder, nullptr);
  }
  WatermarkCameraRecord cam;
  std::shared_ptr<FakeCameraFeeder> feeder;
};

TEST_F(ControlLoopTest, ReaderStartsTheFeederAtOnceAndTheThirdIdleTickStopsIt) {
  EXPECT_EQ(feeder->starts(), 0);
  setReaders(cam, 1);
  consumersChanged();
  EXPECT_EQ(feeder->starts(), 1);
  EXPECT_EQ(statuses().back()["sinkReady"], true);
  tick();
  EXPECT_EQ(feeder->starts(), 1);
  // A tick on a feeder that is already feeding retries its capture and does not start it again.
  EXPECT_EQ(feeder->captureRetries(), 1);

  setReaders(cam, 0);
  consumersChanged();
  tick();
  EXPECT_EQ(feeder->stops(), 0);
  // A reader coming back in between resets the count.
  setReaders(cam, 1);
  // This tick sees a reader and sets the idle count back to zero; the next two idle ticks make
  // two, and the third stops the feeder.
  tick();
  setReaders(cam, 0);
  tick();
  tick();
  EXPECT_EQ(feeder->stops(), 0);
  tick();
  EXPECT_EQ(feeder->stops(), 1);
  EXPECT_EQ(statuses().back()["sinkReady"], false);
  tick();
  // The feeder is stopped once, not again on each further idle tick.
  EXPECT_EQ(feeder->stops(), 1);
  // A new reader starts the same feeder again.
  setReaders(cam, 3);
  tick();
  EXPECT_EQ(feeder->starts(), 2);
  // A stopped feeder is kept for its camera, so no second one is made.
  EXPECT_EQ(feeders.made().size(), 1u);
  EXPECT_TRUE(outlet.exits().empty());
}

TEST_F(ControlLoopTest, UnservedCameraRespawnsAfterSixSecondsOnceTheExtensionWasSeen) {
  feeder->setStartSucceeds(false);
  setReaders(cam, 1);
  // The six seconds run from this tick, the first to find a reader and no successful start. At 4
  // seconds nothing happens; at exactly 6 the limit counts as reached.
  tick();
  clock.advance(4);
  tick();
  EXPECT_TRUE(outlet.exits().empty());
  clock.advance(2);
  tick();
  EXPECT_EQ(outlet.exits(), std::vector<int>{75});
  // Starting is tried again on each of the three ticks, the last one included.
  EXPECT_EQ(feeder->starts(), 3);
  EXPECT_EQ(log.count("info: [MervantoLens] consumed device stays unbound, exiting so the "
                      "supervisor respawns a fresh helper"),
            1);
  // The respawn leaves the heartbeat for the next process.
  EXPECT_TRUE(heartbeat());
}

TEST_F(ControlLoopTest, ServedInBetweenRestartsTheSixSeconds) {
  feeder->setStartSucceeds(false);
  setReaders(cam, 1);
  tick();
  clock.advance(5);
  setReaders(cam, 0);
  // Without a reader the wait is forgotten. The tick at 10 seconds begins a new one; had the first
  // gone on, 10 would be past the limit of 6.
  tick();
  setReaders(cam, 1);
  clock.advance(5);
  tick();
  EXPECT_TRUE(outlet.exits().empty());
}

TEST_F(HelperServiceTest, WhileTheExtensionWasNeverSeenNothingRespawns) {
  // No device at all: not approved yet. A camera is plugged and read for a long time.
  startService();
  WatermarkCameraRecord cam = record(kCam);
  capture.devices = {kCam, kDesk};
  capture.announce(CaptureDeviceChange::connected, kDesk.uniqueID);
  service->drain();
  // The feeder exists without a tick, because the hot-plug event has already run the control loop.
  feeders.of(kCam.uniqueID)->setStartSucceeds(false);
  setReaders(cam, 1);
  // Sixty seconds, far beyond both the grace of 2 and the limit of 6, yet neither counts before a
  // device of the extension has been seen.
  for (int i = 0; i < 30; ++i) {
    clock.advance(2);
    tick();
  }
  EXPECT_TRUE(outlet.exits().empty());
  // Once the extension shows up (without the new camera's device), the waits end.
  publishDevices({cam});
  clock.advance(2);
  tick();
  // Both waits are over by now, but the process ends once, and the missing device is the reason
  // logged.
  ASSERT_EQ(outlet.exits(), std::vector<int>{75});
  EXPECT_EQ(log.count("info: [MervantoLens] published cameras never appeared, exiting so the "
                      "supervisor respawns a fresh helper"),
            1);
}

TEST_F(ControlLoopTest, PluggingACameraPublishesTwoRecordsAndWaitsForTheirDevices) {
  WatermarkCameraRecord desk = record(kDesk);
  capture.devices = {kCam, kDesk};
  capture.announce(CaptureDeviceChange::connected, kDesk.uniqueID);
  service->drain();
  EXPECT_EQ(WatermarkCameraRecord::load(defaults.open("x").get(), shared),
            (std::vector<WatermarkCameraRecord>{cam, desk}));
  // One post from start-up and one for the longer list.
  EXPECT_EQ(notify.postCount(shared.camerasChangedNotification()), 2);
  EXPECT_EQ(log.count("info: [MervantoLens] published 2 camera(s)"), 1);
  ASSERT_NE(feeders.of(kDesk.uniqueID), nullptr);
  // Within the grace the missing device is fine; then it appears.
  clock.advance(1.5);
  // 1.5 seconds after the publication, still within the grace of 2.
  tick();
  publishDevices({cam, desk});
  clock.advance(1);
  // At 2.5 seconds the grace is over, but both devices are there, which ends the waiting.
  tick();
  // Waiting is over: a later disappearance is no longer a missing publication.
  publishDevices({cam});
  clock.advance(5);
  tick();
  EXPECT_TRUE(outlet.exits().empty());
  // The second device is gone again, so its name is once more made from the record.
  EXPECT_EQ(statuses().back()["cameraNames"],
            json({"Cam - Published", "Desk - Mervanto Watermark"}));
}

TEST_F(ControlLoopTest, PublishedCamerasThatNeverAppearRespawn) {
  capture.devices = {kCam, kDesk};
  capture.announce(CaptureDeviceChange::connected, kDesk.uniqueID);
  service->drain();
  clock.advance(1.5);
  tick();
  EXPECT_TRUE(outlet.exits().empty());
  // Brings the wait to exactly 2 seconds, which already counts as the end of the grace.
  clock.advance(0.5);
  tick();
  EXPECT_EQ(outlet.exits(), std::vector<int>{75});
}

TEST_F(ControlLoopTest, ExtensionRestartWhileFeedingRespawnsAndStopsTheFeeders) {
  setReaders(cam, 1);
  consumersChanged();
  ASSERT_EQ(feeder->starts(), 1);
  // The feeder loses its device while it is feeding, which the service takes as a restart of the
  // extension.
  feeder->setBound(false);
  tick();
  EXPECT_EQ(outlet.exits(), std::vector<int>{75});
  // The feeder is stopped before the process is given up, and not left to the exit.
  EXPECT_EQ(feeder->stops(), 1);
  EXPECT_EQ(log.count("info: [MervantoLens] extension restarted, exiting so the supervisor "
                      "respawns a fresh helper"),
            1);
}

// The counterpart of the test above: with no reader the feeder is not feeding, so a lost binding
// says nothing about the extension.
TEST_F(ControlLoopTest, UnboundFeederThatIsNotFeedingIsNoRestart) {
  feeder->setBound(false);
  tick();
  tick();
  EXPECT_TRUE(outlet.exits().empty());
}

TEST_F(ControlLoopTest, RemovedRecordStopsAndDropsItsFeederAndTheFallbackTakesOver) {
  setReaders(cam, 1);
  consumersChanged();
  capture.devices = {};
  capture.announce(CaptureDeviceChange::disconnected, kCam.uniqueID);
  service->drain();
  // The reader count is still 1: the missing record stops the feeder at once, without waiting for
  // idle ticks.
  EXPECT_EQ(feeder->stops(), 1);
  EXPECT_EQ(feeder.use_count(), 2);  // the test and the factory's list: the service let go
  auto fallback = feeders.of("");
  ASSERT_NE(fallback, nullptr);
  EXPECT_EQ(log.count("info: [MervantoLens] published 0 camera(s)"), 1);
  // The stored list stays empty: the fallback is fed but is not published as a camera.
  EXPECT_EQ(WatermarkCameraRecord::load(defaults.open("x").get(), shared),
            std::vector<WatermarkCameraRecord>{});
}

}  // namespace
}  // namespace mervanto
