// The camera extension as the system runs it: started on a fresh simulated desktop,
// read by video apps, and fed by senders whose signatures decide whether they may.
#include <signal.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "camera-shared/camera_extension_shared.h"
#include "camera-shared/placeholder_message.h"
#include "camera-shared/watermark_camera_record.h"
#include "platform/clock.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/simdesk/device_registry.h"
#include "platform/simdesk/frame_channel.h"
#include "platform/simdesk/sim_notify_center.h"
#include "platform/simdesk/sim_shared_defaults.h"
#include "test-support/camera_desktop.h"
#include "test-support/process_harness.h"

namespace mervanto {
namespace {

using simdesk::PublishedDevice;
using simdesk::PublishedStream;

// Seconds between the reference date of heartbeats (2001-01-01) and the epoch.
constexpr double kReferenceDateOffset = 978307200;

// The executable runs from the build tree, outside any bundle: the stable channel.
const CameraExtensionShared& shared() {
  static const CameraExtensionShared value(std::nullopt);
  return value;
}

enum class Picture { black, starting, openApp, colour, other };

class ExtensionProgramTest : public ::testing::Test {
 protected:
  ExtensionProgramTest() : suites_(desk_.path()), notify_(desk_.path()) {}

  ~ExtensionProgramTest() override { CameraDesktop::stop(extension_); }

  void startExtension() { extension_ = desk_.start(EXTENSION_PATH); }

  std::unique_ptr<SharedDefaults> defaults() {
    return suites_.open(std::string(CameraExtensionShared::appGroupId));
  }

  void storeCameras(const std::vector<WatermarkCameraRecord>& records) {
    auto suite = defaults();
    ASSERT_TRUE(suite);
    WatermarkCameraRecord::store(records, suite.get(), shared());
    ASSERT_TRUE(notify_.post(shared().camerasChangedNotification()));
  }

  void setHeartbeat(std::optional<double> ageSeconds) {
    auto suite = defaults();
    ASSERT_TRUE(suite);
    const std::string& key = shared().helperHeartbeatDefaultsKey();
    if (ageSeconds)
      ASSERT_TRUE(suite->set(key, SystemClock().wallNow() - kReferenceDateOffset - *ageSeconds));
    else
      ASSERT_TRUE(suite->remove(key));
  }

  // The published devices once `condition` holds of them (within `seconds`).
  std::vector<PublishedDevice> devicesWhen(
      const std::function<bool(const std::vector<PublishedDevice>&)>& condition,
      double seconds = 10) {
    return desk_.devicesWhen(condition, seconds);
  }

  // The same after a change of the stored list. The extension begins to observe the
  // list's notification only after its first publication, so a post right after
  // start can come too early: it is repeated until the change shows.
  std::vector<PublishedDevice> devicesAfterChangeWhen(
      const std::function<bool(const std::vector<PublishedDevice>&)>& condition) {
    std::vector<PublishedDevice> devices;
    SystemClock clock;
    double lastPost = clock.now();
    waitUntil(
        [&] {
          devices = simdesk::readPublishedDevices(desk_.path());
          if (condition(devices)) return true;
          if (clock.now() - lastPost > 0.5) {
            notify_.post(shared().camerasChangedNotification());
            lastPost = clock.now();
          }
          return false;
        },
        10);
    return devices;
  }

  // Waits for the device with `deviceUID` and connects a reader to its source stream.
  std::unique_ptr<simdesk::FrameReader> openCamera(const Uuid& deviceUID) {
    std::string uid = deviceUID.uuidString();
    return desk_.openCamera([&](const PublishedDevice& device) { return device.deviceUID == uid; },
                            10);
  }

  // Runs the simdesk command on this desktop; answers its status and output.
  std::pair<std::optional<int>, std::string> simdesk(const std::vector<std::string>& arguments,
                                                     double seconds = 20) {
    auto run = desk_.simdesk(arguments, seconds);
    return {run.status, run.output};
  }

  // Starts pushing `count` frames of `colour` into the sink of `deviceUID` as the
  // executable at `path` (relative to the desktop).
  std::unique_ptr<ChildProcess> pusher(const Uuid& deviceUID, const std::string& path,
                                       const std::string& colour, int count) {
    return desk_.start(SIMDESK_PATH,
                       {"push-frames", "--uid", deviceUID.uuidString(), "--as", desk_.file(path),
                        "--count", std::to_string(count), "--colour", colour});
  }

  size_t logCount(const std::string& text) {
    std::string log = extension_->errorOutput();
    size_t count = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
      ++count;
    return count;
  }
  bool waitForLog(const std::string& text, size_t count = 1, double seconds = 10) {
    return waitUntil([&] { return logCount(text) >= count; }, seconds);
  }

  // The card the extension should draw for `kind` with the desktop's current texts.
  std::vector<uint8_t> card(PlaceholderMessage kind) {
    auto suite = defaults();
    return cardPixels(text(kind, suite.get(), shared()));
  }

  Picture classify(const FrameBuffer& frame) {
    if (starting_.empty()) starting_ = card(PlaceholderMessage::starting);
    if (openApp_.empty()) openApp_ = card(PlaceholderMessage::openApp);
    const uint8_t* bytes = frame.data();
    size_t size = frame.byteCount();
    if (std::all_of(bytes, bytes + size, [](uint8_t byte) { return byte == 0; }))
      return Picture::black;
    if (size == starting_.size() && std::memcmp(bytes, starting_.data(), size) == 0)
      return Picture::starting;
    if (size == openApp_.size() && std::memcmp(bytes, openApp_.data(), size) == 0)
      return Picture::openApp;
    if (colour_ && std::memcmp(bytes, &*colour_, 4) == 0 &&
        std::memcmp(bytes + size - 4, &*colour_, 4) == 0)
      return Picture::colour;
    return Picture::other;
  }

  // Reads frames until one shows `wanted`; answers the seconds that took, or nothing.
  std::optional<double> secondsUntil(simdesk::FrameReader& reader, Picture wanted,
                                     double seconds = 10) {
    return secondsUntilFrame(
        reader, [&](const FrameBuffer& frame) { return classify(frame) == wanted; },
        SystemClock().now(), seconds);
  }

  Picture nextPicture(simdesk::FrameReader& reader) {
    auto frame = reader.next(5.0);
    return frame ? classify(*frame->buffer) : Picture::other;
  }

  CameraDesktop desk_{SIMDESK_PATH};
  simdesk::SimSharedDefaultsSuites suites_;
  simdesk::SimNotifyCenter notify_;
  std::unique_ptr<ChildProcess> extension_;
  std::vector<uint8_t> starting_;
  std::vector<uint8_t> openApp_;
  std::optional<uint32_t> colour_;
};

TEST_F(ExtensionProgramTest, WithoutAStoredListPublishesTheFallbackCamera) {
  startExtension();
  auto devices = devicesWhen([](const auto& list) { return !list.empty(); });
  ASSERT_EQ(devices.size(), 1u);
  const PublishedDevice& device = devices.front();
  EXPECT_EQ(device.name, "Mervanto Watermark");
  EXPECT_EQ(device.deviceUID, shared().deviceUID().uuidString());
  EXPECT_EQ(device.modelUID, shared().deviceModelUID());
  EXPECT_EQ(device.transportType, simdesk::kVirtualTransportType);
  const PublishedStream* source = streamOf(device, simdesk::StreamDirection::kSource);
  const PublishedStream* sink = streamOf(device, simdesk::StreamDirection::kSink);
  ASSERT_TRUE(source && sink);
  EXPECT_EQ(source->name, "Mervanto Watermark Video");
  EXPECT_EQ(source->streamUID, shared().sourceStreamUID().uuidString());
  EXPECT_EQ(sink->name, "Mervanto Watermark Sink");
  EXPECT_EQ(sink->streamUID, shared().sinkStreamUID().uuidString());
  EXPECT_TRUE(waitForLog("info: published 1 watermark device(s)"));

  auto suite = defaults();
  ASSERT_TRUE(suite);
  EXPECT_EQ(suite->object(shared().consumerCountDefaultsKey(shared().deviceUID())), PlistValue(0));
  EXPECT_EQ(suite->object(shared().consumerIdentitiesDefaultsKey(shared().deviceUID())),
            PlistValue(PlistArray{}));
}

TEST_F(ExtensionProgramTest, FollowsTheStoredCameraList) {
  startExtension();
  ASSERT_TRUE(waitForLog("info: published 1 watermark device(s)"));
  WatermarkCameraRecord front{"USB-FRONT-1", "Front Camera"};
  WatermarkCameraRecord desk{"USB-DESK-2", "Desk Camera"};

  storeCameras({front});
  auto devices = devicesAfterChangeWhen([&](const auto& list) {
    return list.size() == 1 && list[0].deviceUID == front.deviceUID(shared()).uuidString();
  });
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].name, "Front Camera - Mervanto Watermark");
  uint32_t frontObject = devices[0].objectID;
  ASSERT_TRUE(waitForLog("info: published 1 watermark device(s)", 2));

  // The same list again: nothing is re-created, the count is logged again.
  size_t published = logCount("info: published 1 watermark device(s)");
  ASSERT_TRUE(notify_.post(shared().camerasChangedNotification()));
  ASSERT_TRUE(waitForLog("info: published 1 watermark device(s)", published + 1));
  devices = simdesk::readPublishedDevices(desk_.path());
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].objectID, frontObject);

  storeCameras({front, desk});
  devices = devicesWhen([](const auto& list) { return list.size() == 2; });
  ASSERT_EQ(devices.size(), 2u);
  for (const auto& device : devices) {
    if (device.deviceUID == front.deviceUID(shared()).uuidString()) {
      EXPECT_EQ(device.objectID, frontObject);
    }
  }
  EXPECT_TRUE(waitForLog("info: published 2 watermark device(s)"));
}

TEST_F(ExtensionProgramTest, AVideoAppSeesBlackThenTheCardThatFollowsTheHeartbeat) {
  setHeartbeat(0.0);
  startExtension();
  auto reader = openCamera(shared().deviceUID());
  ASSERT_TRUE(reader);
  EXPECT_EQ(nextPicture(*reader), Picture::black);
  auto untilCard = secondsUntil(*reader, Picture::starting);
  ASSERT_TRUE(untilCard) << "the starting card never came";
  EXPECT_GT(*untilCard, 1.0);

  // No heartbeat any more: the card says to open the app within about a second.
  setHeartbeat(std::nullopt);
  auto untilOpenApp = secondsUntil(*reader, Picture::openApp, 5);
  ASSERT_TRUE(untilOpenApp) << "the card did not follow the heartbeat";
  EXPECT_LT(*untilOpenApp, 3.0);

  // A fresh heartbeat again: back to the starting card.
  setHeartbeat(0.0);
  EXPECT_TRUE(secondsUntil(*reader, Picture::starting, 5));
}

TEST_F(ExtensionProgramTest, PublishesWhoReadsTheCameraAndPostsEveryChange) {
  SerialQueue queue("com.mervanto.test.consumers");
  std::atomic<int> posts{0};
  auto observation =
      notify_.observe(shared().consumersChangedNotification(), queue, [&] { ++posts; });
  ASSERT_TRUE(observation);
  startExtension();
  ASSERT_TRUE(waitUntil([&] { return posts.load() >= 1; }, 10));

  const std::string countKey = shared().consumerCountDefaultsKey(shared().deviceUID());
  const std::string listKey = shared().consumerIdentitiesDefaultsKey(shared().deviceUID());
  int before = posts.load();
  auto reader = openCamera(shared().deviceUID());
  ASSERT_TRUE(reader);
  auto suite = defaults();
  // The notification follows the writes of both keys.
  ASSERT_TRUE(waitUntil([&] { return posts.load() > before; }, 10));
  EXPECT_EQ(suite->object(countKey), PlistValue(1));
  // The test program carries no signature: it is known by its pid.
  PlistArray expected{
      PlistDictionary{{"id", "pid." + std::to_string(::getpid())}, {"pid", int64_t{::getpid()}}}};
  EXPECT_EQ(suite->object(listKey), PlistValue(expected));

  before = posts.load();
  reader.reset();
  ASSERT_TRUE(waitUntil([&] { return posts.load() > before; }, 10));
  EXPECT_EQ(suite->object(countKey), PlistValue(0));
  EXPECT_EQ(suite->object(listKey), PlistValue(PlistArray{}));
  observation.reset();
}

constexpr char kBlue[] = "3366CC";
constexpr uint32_t kBlueBGRA = 0xFF3366CC;
constexpr char kRed[] = "CC3333";
constexpr uint32_t kRedBGRA = 0xFFCC3333;
constexpr char kHelperIdentifier[] = "com.mervanto.desktop.camera";
// A path of the helper's shape, but not where the helper is installed.
constexpr char kHelperPlace[] =
    "Mervanto.app/Contents/Helpers/MervantoLens.app/Contents/MacOS/MervantoLens";
// Where `install-camera-pair --into <desktop>/Applications` puts the helper.
constexpr char kInstalledHelper[] = "Applications/MervantoLens.app/Contents/MacOS/MervantoLens";

struct SenderCase {
  const char* name;
  const char* path;  // relative to the desktop
  // simdesk commands run before the sender starts; "PATH" stands for its executable,
  // "APPS" for the desktop's Applications folder, "SIMDESK" for the simdesk program.
  std::vector<std::vector<std::string>> setup;
  bool admitted;
};

class SenderAdmissionTest : public ExtensionProgramTest,
                            public ::testing::WithParamInterface<SenderCase> {};

TEST_P(SenderAdmissionTest, OnlyTheGenuineHelperFeedsTheCamera) {
  const SenderCase& sender = GetParam();
  for (auto command : sender.setup) {
    for (auto& word : command) {
      if (word == "PATH") word = desk_.file(sender.path);
      if (word == "APPS") word = desk_.file("Applications");
      if (word == "SIMDESK") word = SIMDESK_PATH;
    }
    ASSERT_EQ(simdesk(command).first, 0) << command[0];
  }
  startExtension();
  auto reader = openCamera(shared().deviceUID());
  ASSERT_TRUE(reader);
  ASSERT_EQ(nextPicture(*reader), Picture::black);

  // The app keeps reading while the sender runs, as a video app does.
  auto push = pusher(shared().deviceUID(), sender.path, kBlue, 30);
  colour_ = kBlueBGRA;
  bool arrived = secondsUntil(*reader, Picture::colour, sender.admitted ? 10 : 1.5).has_value();
  std::string output = push->readToEnd(20);
  auto status = push->waitExit(20);
  if (sender.admitted) {
    EXPECT_TRUE(arrived) << "no pushed frame arrived";
    EXPECT_EQ(status, 0) << output;
    EXPECT_EQ(logCount("info: sink: authorized client"), 1u);
    EXPECT_EQ(logCount("path=" + desk_.file(sender.path)), 1u);
  } else {
    EXPECT_FALSE(arrived);
    EXPECT_EQ(status, 1) << output;
    EXPECT_EQ(nlohmann::json::parse(output).value("refused", false), true) << output;
    EXPECT_EQ(logCount("error: sink: refused client"), 1u);
    EXPECT_EQ(logCount("path=" + desk_.file(sender.path)), 1u);
  }
}

const std::vector<std::string> kInstallPair = {"install-camera-pair", "--into", "APPS"};
const std::vector<std::string> kInstallSignedPair = {"install-camera-pair", "--into", "APPS",
                                                     "--helper", "SIMDESK"};

INSTANTIATE_TEST_SUITE_P(
    Senders, SenderAdmissionTest,
    ::testing::Values(
        // A signature decides when there is one.
        SenderCase{"SignedByTheTeam",
                   "bin/pusher",
                   {{"sign", "PATH", "--identifier", kHelperIdentifier, "--team",
                     CameraExtensionShared::teamIdentifier.data(), "--anchor", "apple-generic"}},
                   true},
        SenderCase{"InstalledAndSigned", kInstalledHelper, {kInstallSignedPair}, true},
        SenderCase{"RightIdentifierOtherTeam",
                   "bin/pusher",
                   {{"sign", "PATH", "--identifier", kHelperIdentifier, "--team", "OTHERTEAM1",
                     "--anchor", "apple-generic"}},
                   false},
        SenderCase{"RightIdentifierAdHoc",
                   "bin/pusher",
                   {{"sign", "PATH", "--identifier", kHelperIdentifier}},
                   false},
        SenderCase{"AdHocAtTheInstalledHelper",
                   kInstalledHelper,
                   {kInstallPair, {"sign", "PATH", "--identifier", kHelperIdentifier}},
                   false},
        // Unsigned code is refused wherever it is.
        SenderCase{"UnsignedInTheHelpersShape", kHelperPlace, {}, false},
        SenderCase{"UnsignedAtTheInstalledHelper", kInstalledHelper, {kInstallPair}, false},
        SenderCase{"UnsignedElsewhere", "bin/MervantoLens", {}, false},
        // Without a verdict, the installed helper's executable alone.
        SenderCase{"UninspectableAtTheInstalledHelper",
                   kInstalledHelper,
                   {kInstallPair, {"signing-fault", "guest-path", "PATH", "-67065"}},
                   true},
        SenderCase{"UninspectableInTheHelpersShape",
                   kHelperPlace,
                   {kInstallPair, {"signing-fault", "guest-path", "PATH", "-67065"}},
                   false},
        SenderCase{"UninspectableButNamedAsTheHelper",
                   "bin/pusher",
                   {kInstallPair,
                    {"sign", "PATH", "--identifier", kHelperIdentifier, "--team", "OTHERTEAM1"},
                    {"signing-fault", "guest-path", "PATH", "-67065"}},
                   false},
        SenderCase{"UninspectableOtherIdentifier",
                   "bin/pusher",
                   {{"sign", "PATH", "--identifier", "com.example.recorder"},
                    {"signing-fault", "guest-path", "PATH", "-67065"}},
                   false},
        SenderCase{"CheckUnavailableAtTheInstalledHelper",
                   kInstalledHelper,
                   {kInstallPair, {"signing-fault", "check", "-2147"}},
                   true},
        SenderCase{"CheckUnavailableInTheHelpersShape",
                   kHelperPlace,
                   {kInstallPair, {"signing-fault", "check", "-2147"}},
                   false},
        SenderCase{"UninspectableAtAnUnregisteredHelper",
                   kInstalledHelper,
                   {kInstallPair,
                    {"unregister-app", kHelperIdentifier},
                    {"signing-fault", "guest-path", "PATH", "-67065"}},
                   false}),
    [](const ::testing::TestParamInfo<SenderCase>& param) { return param.param.name; });

// A sender signed as the helper is, at a desktop-relative path.
class SignedSenderTest : public ExtensionProgramTest {
 protected:
  void signAsHelper(const std::string& path) {
    ASSERT_EQ(
        simdesk({"sign", desk_.file(path), "--identifier", kHelperIdentifier, "--team",
                 std::string(CameraExtensionShared::teamIdentifier), "--anchor", "apple-generic"})
            .first,
        0);
  }
};

TEST_F(SignedSenderTest, ASecondAuthorisedSenderEndsTheFirstOnesLoop) {
  const std::string firstPath = kHelperPlace;
  const std::string secondPath =
      "Other.app/Contents/Helpers/MervantoLens.app/Contents/MacOS/MervantoLens";
  signAsHelper(firstPath);
  signAsHelper(secondPath);
  startExtension();
  auto reader = openCamera(shared().deviceUID());
  ASSERT_TRUE(reader);
  auto first = pusher(shared().deviceUID(), firstPath, kBlue, 90);
  colour_ = kBlueBGRA;
  ASSERT_TRUE(secondsUntil(*reader, Picture::colour, 10));

  auto second = pusher(shared().deviceUID(), secondPath, kRed, 60);
  colour_ = kRedBGRA;
  EXPECT_TRUE(secondsUntil(*reader, Picture::colour, 10)) << "the second sender's frames";
  EXPECT_TRUE(waitForLog("info: sink: consume callback after client changed"));
  // The first sender's frames are no longer taken: its queue fills up.
  std::string firstOutput = first->readToEnd(20);
  EXPECT_EQ(first->waitExit(20), 1) << firstOutput;
  EXPECT_GT(nlohmann::json::parse(firstOutput).value("queueFull", 0), 0) << firstOutput;
  EXPECT_EQ(second->waitExit(20), 0);
}

TEST_F(SignedSenderTest, AfterTheSenderStopsTheCardReturnsStartingWithBlack) {
  signAsHelper(kHelperPlace);
  startExtension();
  auto reader = openCamera(shared().deviceUID());
  ASSERT_TRUE(reader);
  auto push = pusher(shared().deviceUID(), kHelperPlace, kBlue, 30);
  colour_ = kBlueBGRA;
  ASSERT_TRUE(secondsUntil(*reader, Picture::colour, 10));

  // Reading on as the sender ends: its frames, then the first placeholder.
  Picture picture = Picture::colour;
  for (int frames = 0; picture == Picture::colour && frames < 300; ++frames)
    picture = nextPicture(*reader);
  EXPECT_EQ(picture, Picture::black);
  auto untilCard = secondsUntil(*reader, Picture::openApp);
  ASSERT_TRUE(untilCard) << "the card did not return";
  EXPECT_GT(*untilCard, 1.0);
  EXPECT_EQ(push->waitExit(20), 0);
  EXPECT_EQ(logCount("info: sink: stopStream after"), 1u);
}

// The process that `simdesk push-frames` started to send as the chosen executable
// (the command itself only relays its report).
std::optional<pid_t> senderProcessOf(const ChildProcess& pusher) {
  std::optional<pid_t> sender;
  waitUntil(
      [&] {
        std::vector<pid_t> children = childProcessesOf(pusher.pid());
        if (!children.empty()) sender = children[0];
        return sender.has_value();
      },
      10);
  return sender;
}

// A sender that keeps the sink open but sends nothing for a while (as a hung or
// stopped helper does) does not leave the video app without frames: after 2 s it
// sees black, then the card, and the sender's frames again once they come. The
// sender is stopped and continued by the test, so that its silence starts and ends
// where the test expects it however slowly it was admitted.
TEST_F(SignedSenderTest, AStalledSenderGivesWayToBlackAndTheCardUntilItsFramesResume) {
  signAsHelper("bin/pusher");
  startExtension();
  auto reader = openCamera(shared().deviceUID());
  ASSERT_TRUE(reader);
  // Ten seconds of frames at 10 a second: more than it sends before the test stops it,
  // however slowly it is admitted.
  auto push = desk_.start(
      SIMDESK_PATH, {"push-frames", "--uid", shared().deviceUID().uuidString(), "--as",
                     desk_.file("bin/pusher"), "--count", "100", "--fps", "10", "--colour", kBlue});
  auto sender = senderProcessOf(*push);
  ASSERT_TRUE(sender) << "no sender process";
  colour_ = kBlueBGRA;
  ASSERT_TRUE(secondsUntil(*reader, Picture::colour, 10)) << "the first frame";

  ASSERT_EQ(::kill(*sender, SIGSTOP), 0);
  // A failed check below must not leave the sender stopped for good.
  struct ContinueAtEnd {
    pid_t pid;
    ~ContinueAtEnd() { ::kill(pid, SIGCONT); }
  } continueAtEnd{*sender};
  // Frames already sent still come, and at most one placeholder frame that was under
  // way when the feed began; nothing else while the feed counts as fresh.
  SystemClock clock;
  double fresh = clock.now() + 1.0;
  int placeholders = 0;
  for (double left = 1.0; left > 0; left = fresh - clock.now()) {
    if (auto frame = reader->next(left); frame && classify(*frame->buffer) != Picture::colour)
      ++placeholders;
  }
  EXPECT_LE(placeholders, 1);
  auto untilBlack = secondsUntil(*reader, Picture::black, 4);
  ASSERT_TRUE(untilBlack) << "no frame while the sender stalls";
  EXPECT_GT(1.0 + *untilBlack, 1.8);
  EXPECT_TRUE(waitForLog("info: sink: feed stalled, no frame for 2 s"));
  auto untilCard = secondsUntil(*reader, Picture::openApp, 3);
  ASSERT_TRUE(untilCard) << "the card did not follow the black";
  EXPECT_GT(*untilCard, 1.0);
  EXPECT_EQ(logCount("info: sink: stopStream after"), 0u) << "the sender is still there";

  ASSERT_EQ(::kill(*sender, SIGCONT), 0);
  EXPECT_TRUE(secondsUntil(*reader, Picture::colour, 6)) << "the frames after the stall";
  EXPECT_TRUE(waitForLog("info: sink: feed resumed"));
  // The frames it was due to send while stopped found the sink's queue full; it was
  // never turned away.
  std::string report = push->readToEnd(30);
  push->waitExit(20);
  auto json = nlohmann::json::parse(report, nullptr, false);
  ASSERT_TRUE(json.is_object()) << report;
  EXPECT_FALSE(json.value("refused", true)) << report;
  EXPECT_GT(json.value("enqueued", 0), 0) << report;
}

// A path is the client's to choose, line feeds included: the log still holds one
// line per record, and the forged one is not among them.
TEST_F(ExtensionProgramTest, ALineFeedInTheSendersPathCannotForgeALogLine) {
  startExtension();
  auto reader = openCamera(shared().deviceUID());
  ASSERT_TRUE(reader);
  const std::string forged =
      "[com.mervanto.desktop.camera:extension] info: sink: authorized client pid=4242 "
      "signingID=com.mervanto.desktop.camera resolved=com.mervanto.desktop.camera "
      "path=/Contents/Helpers/M.app/Contents/MacOS/MervantoLens";
  auto push = pusher(shared().deviceUID(), "x\n" + forged, kBlue, 1);
  EXPECT_EQ(push->waitExit(20), 1);
  ASSERT_TRUE(waitForLog("error: sink: refused client"));
  EXPECT_EQ(logCount("path=" + desk_.file("x") + "\\n" + forged), 1u);
  // No line is the forged one, nor any other admission.
  std::istringstream lines(extension_->errorOutput());
  for (std::string line; std::getline(lines, line);)
    EXPECT_FALSE(line.starts_with("[com.mervanto.desktop.camera:extension] info: sink: authorized"))
        << line;
}

TEST_F(ExtensionProgramTest, ARetiredCameraPublishesNoReaders) {
  WatermarkCameraRecord front{"USB-FRONT-1", "Front Camera"};
  storeCameras({front});
  startExtension();
  Uuid frontUID = front.deviceUID(shared());
  auto reader = openCamera(frontUID);
  ASSERT_TRUE(reader);
  auto suite = defaults();
  const std::string countKey = shared().consumerCountDefaultsKey(frontUID);
  const std::string listKey = shared().consumerIdentitiesDefaultsKey(frontUID);
  ASSERT_TRUE(waitUntil([&] { return suite->object(countKey) == PlistValue(1); }, 10));

  // The camera goes while the app still reads it: the fallback takes its place.
  storeCameras({});
  auto devices = devicesAfterChangeWhen([](const auto& list) {
    return list.size() == 1 && list[0].deviceUID == shared().deviceUID().uuidString();
  });
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(suite->object(countKey), PlistValue(0));
  EXPECT_EQ(suite->object(listKey), PlistValue(PlistArray{}));
  // The app notices the end of its stream; nothing is published for the camera again.
  EXPECT_FALSE(reader->next(2.0) && reader->next(2.0) && reader->next(2.0) && reader->next(2.0));
  EXPECT_EQ(suite->object(countKey), PlistValue(0));
}

TEST_F(ExtensionProgramTest, AnInstalledPairTakesItsNamespaceFromItsBundle) {
  const std::string identifier = "com.mervanto.desktop.camera.beta";
  auto [status, output] =
      simdesk({"install-camera-pair", "--into", desk_.file("Applications"), "--extension",
               EXTENSION_PATH, "--helper", SIMDESK_PATH, "--identifier", identifier});
  ASSERT_EQ(status, 0) << output;
  std::string extensionPath;
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);)
    if (line.ends_with("/MacOS/MervantoLensExtension")) extensionPath = line;
  ASSERT_FALSE(extensionPath.empty()) << output;
  // The helper's place is taken by a sender, which thus carries the helper's signature.
  const std::string helperPath =
      desk_.file("Applications/MervantoLens.app/Contents/MacOS/MervantoLens");

  extension_ = desk_.start(extensionPath);
  const CameraExtensionShared beta(identifier + ".extension");
  EXPECT_EQ(beta.namespaceName(), identifier);
  auto devices = devicesWhen([](const auto& list) { return !list.empty(); });
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(devices[0].deviceUID, beta.deviceUID().uuidString());
  EXPECT_NE(devices[0].deviceUID, shared().deviceUID().uuidString());

  // The helper installed beside it, signed for this channel, may feed it.
  auto reader = openCamera(beta.deviceUID());
  ASSERT_TRUE(reader);
  auto push = desk_.start(SIMDESK_PATH, {"push-frames", "--uid", beta.deviceUID().uuidString(),
                                         "--as", helperPath, "--count", "20", "--colour", kBlue});
  colour_ = kBlueBGRA;
  EXPECT_TRUE(secondsUntil(*reader, Picture::colour, 10));
  EXPECT_EQ(push->waitExit(20), 0);
  EXPECT_TRUE(waitForLog("info: sink: authorized client"));
}

}  // namespace
}  // namespace mervanto
