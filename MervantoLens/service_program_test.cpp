// The camera service as the host runs it: the installed helper and extension on a fresh
// simulated desktop, driven through the helper's pipes and read as a video app reads
// the virtual camera.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "camera-helper/badge_geometry.h"
#include "camera-shared/camera_extension_shared.h"
#include "camera-shared/placeholder_message.h"
#include "camera-shared/watermark_camera_record.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/simdesk/device_registry.h"
#include "platform/simdesk/frame_channel.h"
#include "platform/simdesk/sim_shared_defaults.h"
#include "test-support/camera_desktop.h"
#include "test-support/process_harness.h"

namespace mervanto {
namespace {

using nlohmann::json;

constexpr int W = CameraExtensionShared::frameWidth;
constexpr int H = CameraExtensionShared::frameHeight;
constexpr char kIdentifier[] = "com.mervanto.desktop.camera";
constexpr char kVideoApp[] = "com.example.video";
constexpr char kDeskCam[] = "Desk Cam - Mervanto Watermark";
constexpr char kFallback[] = "Mervanto Watermark";
constexpr char kLogPrefix[] = "[MervantoLens] ";

// The installed pair lives in the helper's namespace.
const CameraExtensionShared& shared() {
  static const CameraExtensionShared value{std::string(kIdentifier)};
  return value;
}

bool sameRows(const FrameBuffer& frame, const std::vector<uint8_t>& card, int from, int to) {
  size_t row = size_t(W) * 4;
  return frame.byteCount() == card.size() &&
         std::memcmp(frame.data() + row * from, card.data() + row * from, row * (to - from)) == 0;
}

bool sameColumns(const FrameBuffer& frame, const std::vector<uint8_t>& card, int rowFrom, int rowTo,
                 int columnFrom, int columnTo) {
  if (frame.byteCount() != card.size()) return false;
  for (int y = rowFrom; y < rowTo; ++y) {
    size_t at = (size_t(y) * W + columnFrom) * 4;
    if (std::memcmp(frame.data() + at, card.data() + at, size_t(columnTo - columnFrom) * 4) != 0)
      return false;
  }
  return true;
}

// The rows (top to bottom) and columns the badge's pill covers with the mark inside.
struct PillArea {
  int top, bottom, left;
};
PillArea markPill() {
  auto metrics = BadgeGeometry::metrics(W, H);
  auto pill = BadgeGeometry::pillRect(W, H, BadgeGeometry::logoWidth(metrics.pillHeight));
  return {H - static_cast<int>(pill.y + pill.height), H - static_cast<int>(pill.y),
          static_cast<int>(pill.minX())};
}

class ServiceProgramTest : public testing::Test {
 protected:
  ServiceProgramTest() : suites_(desk_.path()) {
    auto [status, output] = simdesk({"install-camera-pair", "--into", desk_.file("apps"),
                                     "--helper", HELPER_PATH, "--extension", EXTENSION_PATH});
    EXPECT_EQ(status, 0) << output;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
      if (line.ends_with("/MervantoLensExtension"))
        extensionPath_ = line;
      else if (line.ends_with("/MervantoLens"))
        helperPath_ = line;
    }
    EXPECT_FALSE(helperPath_.empty() || extensionPath_.empty()) << output;
  }

  ~ServiceProgramTest() override {
    reader_.reset();
    helper_.reset();
    CameraDesktop::stop(extension_);
  }

  std::pair<std::optional<int>, std::string> simdesk(const std::vector<std::string>& arguments) {
    auto run = desk_.simdesk(arguments);
    return {run.status, run.output + run.errors};
  }
  void run(const std::vector<std::string>& arguments) {
    auto [status, output] = simdesk(arguments);
    ASSERT_EQ(status, 0) << arguments[0] << ": " << output;
  }

  // Starts the extension and waits for its first publication: it observes the camera
  // list's notification only from then on.
  void startExtension() {
    extension_ = desk_.start(extensionPath_);
    ASSERT_TRUE(
        waitUntil([&] { return !simdesk::readPublishedDevices(desk_.path()).empty(); }, 20));
  }

  // Starts the helper as the host does; its first line must be the ready event.
  void startHelper() {
    helper_ = desk_.start(helperPath_);
    auto first = helper_->readLine(20);
    ASSERT_TRUE(first) << helper_->errorOutput();
    ASSERT_EQ(*first, R"({"event":"ready"})");
  }

  void send(const json& command) { ASSERT_TRUE(helper_->write(command.dump() + "\n")); }

  // Reads the helper's lines until a status record satisfies `condition`.
  std::optional<json> statusWhen(const std::function<bool(const json&)>& condition,
                                 double seconds = 20) {
    SystemClock clock;
    double start = clock.now();
    while (clock.now() - start < seconds) {
      auto line = helper_->readLine(0.5);
      if (!line) continue;
      json record = json::parse(*line, nullptr, false);
      EXPECT_EQ(record.value("event", ""), "status") << *line;
      lastStatus_ = record;
      if (condition(record)) return record;
    }
    return std::nullopt;
  }
  static bool serving(const json& status) {
    return status["sinkReady"] == true && status["watermarkConsumers"] == json{kVideoApp};
  }

  // Registers this test program as the video app, so its owning application is known.
  void registerVideoApp() {
    run({"add-app", std::to_string(::getpid()), "--bundle-id", kVideoApp, "--name", "Video",
         "--executable-path", std::filesystem::read_symlink("/proc/self/exe").string()});
  }

  std::optional<simdesk::PublishedDevice> device(const std::string& name) {
    for (const auto& candidate : simdesk::readPublishedDevices(desk_.path()))
      if (candidate.name == name) return candidate;
    return std::nullopt;
  }
  static CameraDesktop::DeviceMatch named(const std::string& name) {
    return [name](const simdesk::PublishedDevice& device) { return device.name == name; };
  }
  std::string streamSocket(const std::string& name, simdesk::StreamDirection direction) {
    auto found = desk_.deviceWhere(named(name), 20);
    const simdesk::PublishedStream* stream = found ? streamOf(*found, direction) : nullptr;
    return stream ? stream->socketPath : "";
  }

  // Connects the video app to the virtual camera called `name`.
  void openCamera(const std::string& name) {
    reader_ = desk_.openCamera(named(name), 20);
    ASSERT_TRUE(reader_) << "no camera " << name;
  }

  // Reads frames until `accept` holds of one (within `seconds`).
  bool frameWhere(const std::function<bool(const FrameBuffer&)>& accept, double seconds = 20) {
    return secondsUntilFrame(*reader_, accept, SystemClock().now(), seconds).has_value();
  }
  bool frameIs(const std::vector<uint8_t>& card, double seconds = 20) {
    return frameWhere([&](const FrameBuffer& frame) { return sameRows(frame, card, 0, H); },
                      seconds);
  }

  std::optional<PlistValue> stored(const std::string& key) {
    auto suite = suites_.open(std::string(CameraExtensionShared::appGroupId));
    return suite ? suite->object(key) : std::nullopt;
  }

  bool logged(const std::string& text) {
    return helper_->errorOutput().find(kLogPrefix + text) != std::string::npos;
  }

  CameraDesktop desk_{SIMDESK_PATH};
  simdesk::SimSharedDefaultsSuites suites_;
  std::string helperPath_;
  std::string extensionPath_;
  std::unique_ptr<ChildProcess> extension_;
  std::unique_ptr<ChildProcess> helper_;
  std::unique_ptr<simdesk::FrameReader> reader_;
  json lastStatus_;
};

TEST_F(ServiceProgramTest, AVideoAppIsServedAtOnceAndTheFeederStopsAfterItLeaves) {
  run({"add-camera", "CAM1", "--name", "Desk Cam"});
  registerVideoApp();
  startExtension();
  startHelper();
  ASSERT_TRUE(statusWhen([](const json& status) {
    return status["cameraNames"] == json{kDeskCam} && status["sinkReady"] == false &&
           status["watermarkConsumers"] == json::array() && status["cameraPermission"] == "granted";
  })) << lastStatus_;

  // Right after a timer tick (its heartbeat just changed) the app opens the camera: the
  // extension's consumer notification, not the next tick 2 seconds on, starts the feeder.
  const std::string& heartbeat = shared().helperHeartbeatDefaultsKey();
  auto before = stored(heartbeat);
  ASSERT_TRUE(waitUntil([&] { return stored(heartbeat) != before; }, 20));
  SystemClock clock;
  double ticked = clock.now();
  openCamera(kDeskCam);
  ASSERT_TRUE(statusWhen(serving)) << lastStatus_;
  EXPECT_LT(clock.now() - ticked, 1.7) << "the feeder waited for the timer";
  EXPECT_TRUE(logged("feeder: sink started"));

  // The reader leaves: its name goes at once, the feeder on the third idle tick.
  reader_.reset();
  double left = clock.now();
  auto gone = statusWhen([](const json& status) { return status["sinkReady"] == false; });
  ASSERT_TRUE(gone) << lastStatus_;
  double stoppedAfter = clock.now() - left;
  EXPECT_EQ((*gone)["watermarkConsumers"], json::array());
  EXPECT_GT(stoppedAfter, 1.5) << "stopped before its third idle tick";
  EXPECT_LT(stoppedAfter, 10.0);
  EXPECT_EQ(helper_->waitExit(0), std::nullopt);
}

// Denied camera access: the fallback camera's feeder shows the card, a fixed picture.
class CardProgramTest : public ServiceProgramTest {
 protected:
  void SetUp() override {
    run({"permission", "camera", "denied"});
    startExtension();
    startHelper();
  }

  void openAndFeed() {
    openCamera(kFallback);
    ASSERT_TRUE(statusWhen([](const json& status) {
      return status["sinkReady"] == true && status["watermarkConsumers"].size() == 1;
    })) << lastStatus_;
    EXPECT_EQ(lastStatus_["cameraPermission"], "denied");
  }

  std::vector<uint8_t> card_ =
      cardPixels(fallbackText(PlaceholderMessage::allowCameraAccess, std::nullopt));
};

TEST_F(CardProgramTest, SetTranscribingWritesAStatusEveryTimeAndBadgesTheFrames) {
  openAndFeed();
  ASSERT_TRUE(frameIs(card_));

  send({{"command", "set_transcribing"}, {"active", true}});
  send({{"command", "set_transcribing"}, {"active", true}});
  auto first = helper_->readLine(20);
  auto second = helper_->readLine(20);
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
  EXPECT_EQ(json::parse(*first)["event"], "status");

  // The badge changes the pill's rows and nothing above them.
  PillArea pill = markPill();
  EXPECT_TRUE(frameWhere([&](const FrameBuffer& frame) {
    return sameRows(frame, card_, 0, pill.top - 1) &&
           !sameRows(frame, card_, pill.top, pill.bottom) &&
           sameRows(frame, card_, pill.bottom + 1, H);
  }));

  send({{"command", "set_transcribing"}, {"active", false}});
  auto off = helper_->readLine(20);
  ASSERT_TRUE(off);
  EXPECT_EQ(json::parse(*off)["event"], "status");
  EXPECT_TRUE(frameIs(card_));
}

TEST_F(CardProgramTest, SetBrandingStoresTheCameraNameAndPutsTheNameInTheBadge) {
  openAndFeed();
  send({{"command", "set_transcribing"}, {"active", true}});
  PillArea pill = markPill();
  // With the mark, the pill leaves the card alone to its left.
  ASSERT_TRUE(frameWhere([&](const FrameBuffer& frame) {
    return !sameRows(frame, card_, pill.top, pill.bottom) &&
           sameColumns(frame, card_, pill.top, pill.bottom, 0, pill.left - 2);
  }));

  // An empty name is ignored; the status forced next shows the command was handled.
  send({{"command", "set_branding"}, {"appName", ""}});
  send({{"command", "set_transcribing"}, {"active", true}});
  ASSERT_TRUE(helper_->readLine(20));
  ASSERT_TRUE(helper_->readLine(20));
  EXPECT_EQ(stored(shared().cameraNameDefaultsKey()), std::nullopt);

  send({{"command", "set_branding"}, {"appName", "Acme Meetings"}});
  EXPECT_TRUE(waitUntil(
      [&] {
        return stored(shared().cameraNameDefaultsKey()) ==
               PlistValue(std::string("Acme Meetings Watermark"));
      },
      20));
  // The card names the app now, and the name, wider than the mark, widens the pill.
  auto branded = cardPixels(fallbackText(PlaceholderMessage::allowCameraAccess, "Acme Meetings"));
  ASSERT_NE(branded, card_);
  EXPECT_TRUE(frameWhere([&](const FrameBuffer& frame) {
    return sameRows(frame, branded, 0, pill.top - 1) &&
           !sameColumns(frame, branded, pill.top, pill.bottom, 0, pill.left - 2);
  }));
}

TEST_F(CardProgramTest, SetPlaceholderTextsReachesTheCards) {
  const std::string text = "Allow the camera to appear in Acme";
  send({{"command", "set_placeholder_texts"},
        {"texts", {{"allowCameraAccess", text}, {"notAKind", "kept but unused"}}}});
  openAndFeed();
  EXPECT_TRUE(frameIs(cardPixels(text)));
  EXPECT_EQ(stored(shared().placeholderMessagesDefaultsKey()),
            PlistValue(PlistDictionary{{"allowCameraAccess", text},
                                       {"notAKind", std::string("kept but unused")}}));
}

TEST_F(ServiceProgramTest, PluggingPublishesBothCamerasAndUnpluggingTheLastFallsBack) {
  run({"add-camera", "CAM1", "--name", "Desk Cam"});
  startExtension();
  startHelper();
  ASSERT_TRUE(statusWhen([](const json& status) {
    return status["cameraNames"] == json{kDeskCam};
  })) << lastStatus_;

  run({"add-camera", "CAM2", "--name", "Room Cam"});
  const json both = {kDeskCam, "Room Cam - Mervanto Watermark"};
  ASSERT_TRUE(statusWhen([&](const json& status) { return status["cameraNames"] == both; }))
      << lastStatus_;
  // Both virtual devices appear.
  EXPECT_TRUE(
      waitUntil([&] { return device(kDeskCam) && device("Room Cam - Mervanto Watermark"); }, 20));
  auto records = WatermarkCameraRecord::load(
      suites_.open(std::string(CameraExtensionShared::appGroupId)).get(), shared());
  EXPECT_EQ(records.size(), 2u);

  run({"camera", "CAM1", "unplug"});
  run({"camera", "CAM2", "unplug"});
  ASSERT_TRUE(statusWhen([](const json& status) {
    return status["cameraNames"] == json{kFallback};
  })) << lastStatus_;
  ASSERT_TRUE(waitUntil(
      [&] {
        auto devices = simdesk::readPublishedDevices(desk_.path());
        return devices.size() == 1 && devices[0].deviceUID == shared().deviceUID().uuidString();
      },
      20));
  // The fallback camera has a feeder of its own.
  openCamera(kFallback);
  EXPECT_TRUE(statusWhen([](const json& status) { return status["sinkReady"] == true; }))
      << lastStatus_;
  EXPECT_EQ(helper_->waitExit(0), std::nullopt) << helper_->errorOutput();
}

TEST_F(ServiceProgramTest, AnExtensionRestartedWhileFeedingEndsTheHelperForARespawn) {
  startExtension();
  startHelper();
  openCamera(kFallback);
  ASSERT_TRUE(statusWhen([](const json& status) { return status["sinkReady"] == true; }))
      << lastStatus_;

  // Killed while read: its reader count stays, so the feed goes on until the check.
  extension_->signal(SIGKILL);
  extension_->waitExit(10);
  startExtension();
  EXPECT_EQ(helper_->waitExit(20), 75);
  EXPECT_TRUE(logged("extension restarted, exiting so the supervisor respawns a fresh helper"))
      << helper_->errorOutput();
  // The heartbeat stays, so the extension keeps saying the camera is starting.
  EXPECT_TRUE(stored(shared().helperHeartbeatDefaultsKey()));
}

TEST_F(ServiceProgramTest, AReadCameraWhoseSinkCannotBeOpenedEndsTheHelperAfterSixSeconds) {
  startExtension();
  startHelper();
  // The sink's socket moves away: the extension still serves it, the helper finds nothing.
  std::string sink = streamSocket(kFallback, simdesk::StreamDirection::kSink);
  ASSERT_FALSE(sink.empty());
  std::filesystem::rename(sink, sink + ".moved");
  SystemClock clock;
  openCamera(kFallback);
  double opened = clock.now();
  EXPECT_EQ(helper_->waitExit(30), 75);
  EXPECT_GT(clock.now() - opened, 5.0);
  std::string log = helper_->errorOutput();
  EXPECT_TRUE(logged("feeder: CMIOStreamCopyBufferQueue failed")) << log;
  EXPECT_TRUE(logged("consumed device stays unbound, exiting so the supervisor respawns")) << log;
}

TEST_F(ServiceProgramTest, WithTheExtensionNeverSeenTheHelperKeepsWaiting) {
  run({"add-camera", "CAM1", "--name", "Desk Cam"});
  // No extension publishes the camera, yet a reader is counted for it (as left behind by
  // an extension that is not running now).
  WatermarkCameraRecord record{"CAM1", "Desk Cam"};
  {
    auto suite = suites_.open(std::string(CameraExtensionShared::appGroupId));
    ASSERT_TRUE(suite);
    ASSERT_TRUE(suite->set(shared().consumerCountDefaultsKey(record.deviceUID(shared())), 1));
  }
  startHelper();
  ASSERT_TRUE(statusWhen([](const json& status) {
    return status["cameraNames"] == json{kDeskCam};
  })) << lastStatus_;
  // Published cameras missing and a read camera unserved, both well past their limits.
  EXPECT_EQ(helper_->waitExit(8), std::nullopt) << helper_->errorOutput();
  EXPECT_TRUE(logged("feeder: watermark device not found")) << helper_->errorOutput();
  EXPECT_FALSE(logged("exiting so the supervisor respawns")) << helper_->errorOutput();
}

TEST_F(ServiceProgramTest, ClosingInputRemovesTheHeartbeatAndTheExtensionAsksToOpenTheApp) {
  startExtension();
  startHelper();
  const std::string& heartbeat = shared().helperHeartbeatDefaultsKey();
  ASSERT_TRUE(waitUntil([&] { return stored(heartbeat).has_value(); }, 20));

  helper_->closeInput();
  EXPECT_EQ(helper_->waitExit(20), 0) << helper_->errorOutput();
  EXPECT_EQ(stored(heartbeat), std::nullopt);

  openCamera(kFallback);
  auto suite = suites_.open(std::string(CameraExtensionShared::appGroupId));
  EXPECT_TRUE(frameIs(cardPixels(text(PlaceholderMessage::openApp, suite.get(), shared()))));
}

// The suite's file, written by hand.
class SuiteProgramTest : public ServiceProgramTest {
 protected:
  std::string suiteFile() {
    return desk_.file(std::string("defaults/") + std::string(CameraExtensionShared::appGroupId) +
                      ".json");
  }
  void writeSuite(const std::string& text, mode_t mode = 0600) {
    std::filesystem::create_directories(directoryOf(suiteFile()));
    ASSERT_TRUE(writeFileAtomically(suiteFile(), text, mode));
  }
  size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
      ++count;
    return count;
  }
  // The host's placeholder texts, which no write may lose.
  static std::string hostTexts() {
    return "\"" + shared().placeholderMessagesDefaultsKey() + R"(": {"openApp": "keep me"})";
  }
};

TEST_F(SuiteProgramTest, ADeeplyNestedSuiteNeitherCrashesThePairNorIsWrittenOver) {
  // 20,000 nested arrays under the camera list: the conversion of the value must not
  // recurse, and no write may re-serialise it.
  std::string suite = "{" + hostTexts() + R"(, ")" + shared().camerasDefaultsKey() + R"(": )" +
                      std::string(20000, '[') + std::string(20000, ']') + "}";
  writeSuite(suite);
  startExtension();
  startHelper();
  // The pair goes on with what it holds: the fallback camera, named by the default base.
  ASSERT_TRUE(statusWhen([](const json& status) {
    return status["cameraNames"] == json{kFallback};
  })) << lastStatus_;
  send({{"command", "set_placeholder_texts"}, {"texts", {{"openApp", "replace me"}}}});
  send({{"command", "set_branding"}, {"appName", "Other"}});
  helper_->closeInput();
  EXPECT_EQ(helper_->waitExit(20), 0) << helper_->errorOutput();
  EXPECT_EQ(extension_->waitExit(0), std::nullopt) << "the extension still runs";
  EXPECT_EQ(readRegularFile(suiteFile()), suite);
  std::string errors = helper_->errorOutput();
  EXPECT_EQ(occurrences(errors, "defaults: cannot write"), 1u) << errors;
  EXPECT_TRUE(logged("defaults: cannot write the camera list")) << errors;
}

TEST_F(SuiteProgramTest, ASuiteTheServiceCannotReadKeepsTheHostsTexts) {
  const std::string suite = "{" + hostTexts() + "}";
  writeSuite(suite, 0000);
  std::string program = helperPath_;
  std::vector<std::string> arguments;
  if (::geteuid() == 0) {
    // Permissions do not bind root: run the service as an ordinary user who owns the
    // desktop, as the host's user would.
    if (::access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "needs setpriv to run as root";
    std::filesystem::path top(desk_.path());
    ASSERT_EQ(::chown(top.c_str(), 65534, 65534), 0);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(top))
      ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    arguments = {"--reuid=65534", "--regid=65534", "--clear-groups", "--", helperPath_};
    program = "/usr/bin/setpriv";
  }
  helper_ = std::make_unique<ChildProcess>(
      program, arguments, std::map<std::string, std::string>{{"MERVANTO_SIMDESK", desk_.path()}});
  auto first = helper_->readLine(20);
  ASSERT_TRUE(first) << helper_->errorOutput();
  ASSERT_EQ(*first, R"({"event":"ready"})");
  send({{"command", "set_placeholder_texts"}, {"texts", {{"openApp", "replace me"}}}});
  ASSERT_TRUE(waitUntil([&] { return logged("defaults: cannot write"); }, 20))
      << helper_->errorOutput();
  helper_->closeInput();
  EXPECT_EQ(helper_->waitExit(20), 0) << helper_->errorOutput();
  ASSERT_EQ(::chmod(suiteFile().c_str(), 0600), 0);
  EXPECT_EQ(readRegularFile(suiteFile()), suite);
}

}  // namespace
}  // namespace mervanto
