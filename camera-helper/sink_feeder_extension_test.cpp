// The sink feeder against the real camera extension on a simulated desktop, seen as
// a video app sees the virtual camera: black and cards, the camera's picture with
// its crop, the badge, a camera that falls silent, a stalled extension, and an
// extension that comes back under new ids.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "camera-helper/badge_geometry.h"
#include "camera-helper/sink_feeder.h"
#include "camera-shared/camera_extension_shared.h"
#include "camera-shared/placeholder_message.h"
#include "camera-shared/watermark_camera_record.h"
#include "platform/clock.h"
#include "platform/runtime/queue_timer.h"
#include "platform/simdesk/device_registry.h"
#include "platform/simdesk/frame_channel.h"
#include "platform/simdesk/sim_capture_devices.h"
#include "platform/simdesk/sim_media_devices.h"
#include "platform/simdesk/sim_notify_center.h"
#include "platform/simdesk/sim_shared_defaults.h"
#include "platform/simdesk/test_picture.h"
#include "test-support/camera_desktop.h"
#include "test-support/capturing_log.h"
#include "test-support/process_harness.h"

namespace mervanto {
namespace {

using simdesk::BgraPixel;

constexpr int W = CameraExtensionShared::frameWidth;
constexpr int H = CameraExtensionShared::frameHeight;
constexpr char kHelperIdentifier[] = "com.mervanto.desktop.camera";
constexpr char kCameraUID[] = "SIM-CAMERA-0001";

// The executables run from the build tree, outside any bundle: the stable channel.
const CameraExtensionShared& shared() {
  static const CameraExtensionShared value(std::nullopt);
  return value;
}

// The card of `kind` without an app name, as the feeder draws it.
std::vector<uint8_t> fallbackCard(PlaceholderMessage kind) {
  return cardPixels(fallbackText(kind, std::nullopt));
}

// What a frame the video app received shows.
enum class Picture { black, allowCameraAccess, cameraInUse, cameraUnavailable, other };

BgraPixel pixel(const FrameBuffer& frame, int x, int y) {
  const uint8_t* p = frame.data() + (size_t(y) * W + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

// Close to the test picture's orange border (scaling blends it a little).
bool orange(BgraPixel p) {
  auto near = [](int value, int wanted) { return std::abs(value - wanted) <= 40; };
  const BgraPixel& o = simdesk::kTestPictureBorderColour;
  return near(p.b, o.b) && near(p.g, o.g) && near(p.r, o.r);
}

class FeederThroughExtensionTest : public ::testing::Test {
 protected:
  FeederThroughExtensionTest()
      : suites_(desk_.path()), notify_(desk_.path()), media_(desk_.path()), capture_(desk_.path()) {
    // The test itself sends the frames, so it must be signed as the helper is.
    std::string self = std::filesystem::read_symlink("/proc/self/exe");
    EXPECT_EQ(
        simdesk({"sign", self, "--identifier", kHelperIdentifier, "--team",
                 std::string(CameraExtensionShared::teamIdentifier), "--anchor", "apple-generic"}),
        0);
  }

  ~FeederThroughExtensionTest() override {
    if (feeder_) feeder_->stop();
    feeder_.reset();
    reader_.reset();
    stopExtension();
  }

  int simdesk(const std::vector<std::string>& arguments) {
    auto run = desk_.simdesk(arguments);
    EXPECT_EQ(run.status, 0) << arguments[0] << ": " << run.output << run.errors;
    return run.status.value_or(-1);
  }

  void addCamera(const std::string& uid, int width, int height) {
    simdesk({"add-camera", uid, "--name", "Desk Camera", "--type", "external"});
    simdesk({"camera", uid, "format", std::to_string(width) + "x" + std::to_string(height), "30"});
  }

  // Stores the camera list the helper would publish and starts the extension.
  void startExtension(const std::vector<WatermarkCameraRecord>& records) {
    auto suite = suites_.open(std::string(CameraExtensionShared::appGroupId));
    ASSERT_TRUE(suite);
    WatermarkCameraRecord::store(records, suite.get(), shared());
    // A heartbeat keeps the extension's own card at "starting" instead of "openApp";
    // either way the extension's pictures differ from the feeder's.
    extension_ = desk_.start(EXTENSION_PATH);
  }

  void stopExtension() { CameraDesktop::stop(extension_); }

  // Waits until the extension publishes the device of `record`; answers its id.
  std::optional<uint32_t> publishedDevice(const WatermarkCameraRecord& record,
                                          std::optional<uint32_t> other = std::nullopt) {
    std::string uid = record.deviceUID(shared()).uuidString();
    auto device = desk_.deviceWhere(
        [&](const simdesk::PublishedDevice& candidate) {
          return candidate.deviceUID == uid && candidate.objectID != other.value_or(0);
        },
        10);
    if (!device) return std::nullopt;
    return device->objectID;
  }

  // Connects the video app to the source stream of `record`'s device.
  void openCamera(const WatermarkCameraRecord& record) {
    std::string uid = record.deviceUID(shared()).uuidString();
    reader_ = desk_.openCamera(
        [&](const simdesk::PublishedDevice& device) { return device.deviceUID == uid; }, 10);
    ASSERT_TRUE(reader_);
  }

  void makeFeeder(const WatermarkCameraRecord& record) {
    feeder_ =
        SinkFeeder::create(record, FeederServices{media_, capture_, shared(), clock_, log_,
                                                  cameraTestFonts(), nullptr, dispatchTimers()});
  }

  // Starts the extension, the video app and the feeder of `record`.
  void feed(const WatermarkCameraRecord& record) {
    startExtension({record});
    openCamera(record);
    makeFeeder(record);
    ASSERT_TRUE(feeder_->start());
  }

  Picture classify(const FrameBuffer& frame) {
    const uint8_t* bytes = frame.data();
    size_t size = frame.byteCount();
    if (std::all_of(bytes, bytes + size, [](uint8_t byte) { return byte == 0; }))
      return Picture::black;
    for (Picture kind :
         {Picture::allowCameraAccess, Picture::cameraInUse, Picture::cameraUnavailable}) {
      auto message = kind == Picture::allowCameraAccess ? PlaceholderMessage::allowCameraAccess
                     : kind == Picture::cameraInUse     ? PlaceholderMessage::cameraInUse
                                                        : PlaceholderMessage::cameraUnavailable;
      auto& card = cards_[kind];
      if (card.empty()) card = fallbackCard(message);
      if (size == card.size() && std::memcmp(bytes, card.data(), size) == 0) return kind;
    }
    return Picture::other;
  }

  // Reads frames until `accept` holds of one; answers the seconds from `since`.
  std::optional<double> secondsUntil(const std::function<bool(const FrameBuffer&)>& accept,
                                     double since, double seconds = 10) {
    return secondsUntilFrame(*reader_, accept, since, seconds);
  }
  std::optional<double> secondsUntil(Picture wanted, double since, double seconds = 10) {
    return secondsUntil([&](const FrameBuffer& frame) { return classify(frame) == wanted; }, since,
                        seconds);
  }

  // A frame that shows the camera's picture: the test picture's border at the sides.
  static bool cameraPicture(const FrameBuffer& frame) {
    return orange(pixel(frame, 0, H / 2)) && orange(pixel(frame, W - 1, H / 2));
  }

  CameraDesktop desk_{SIMDESK_PATH};
  simdesk::SimSharedDefaultsSuites suites_;
  simdesk::SimNotifyCenter notify_;
  simdesk::SimMediaDevices media_;
  simdesk::SimCaptureDevices capture_;
  SystemClock clock_;
  CapturingLog log_;
  std::unique_ptr<ChildProcess> extension_;
  std::unique_ptr<simdesk::FrameReader> reader_;
  std::shared_ptr<SinkFeeder> feeder_;
  std::map<Picture, std::vector<uint8_t>> cards_;
};

TEST_F(FeederThroughExtensionTest, TheFallbackCameraShowsBlackForTwoSecondsThenTheCardAt30Hz) {
  double started = clock_.now();
  feed(WatermarkCameraRecord::fallback());
  auto firstBlack = secondsUntil(Picture::black, started);
  ASSERT_TRUE(firstBlack);
  auto card = secondsUntil(Picture::cameraUnavailable, started);
  ASSERT_TRUE(card);
  EXPECT_GT(*card, 1.8);
  EXPECT_LT(*card, 5.0);
  EXPECT_FALSE(feeder_->hasCaptureSession());

  // The card keeps coming at the frame rate.
  double from = clock_.now();
  int cards = 0;
  while (clock_.now() - from < 1.0)
    if (auto frame = reader_->next(1.0);
        frame && classify(*frame->buffer) == Picture::cameraUnavailable)
      ++cards;
  EXPECT_GE(cards, 20);
  EXPECT_LE(cards, 36);
  EXPECT_EQ(log_.count("info: [MervantoLens] feeder: sink started"), 1);
}

TEST_F(FeederThroughExtensionTest, WithoutPermissionTheCardComesAtOnce) {
  simdesk({"permission", "camera", "denied"});
  addCamera(kCameraUID, 1280, 720);
  double started = clock_.now();
  feed({kCameraUID, "Desk Camera"});
  auto card = secondsUntil(Picture::allowCameraAccess, started);
  ASSERT_TRUE(card);
  // Without the black phase: well before its two seconds are over.
  EXPECT_LT(*card, 1.5);
  EXPECT_FALSE(feeder_->hasCaptureSession());
}

struct CropCase {
  const char* name;
  int width, height;
  // Whether the picture's top and bottom border rows survive the crop.
  bool topAndBottomShown;
};

class FeederCropTest : public FeederThroughExtensionTest,
                       public ::testing::WithParamInterface<CropCase> {};

TEST_P(FeederCropTest, TheCameraPictureFillsTheFrameAndOverflowIsCutEqually) {
  const CropCase& c = GetParam();
  addCamera(kCameraUID, c.width, c.height);
  double started = clock_.now();
  feed({kCameraUID, "Desk Camera"});
  ASSERT_TRUE(secondsUntil(cameraPicture, started));
  auto frame = reader_->next(1.0);
  ASSERT_TRUE(frame);
  ASSERT_TRUE(cameraPicture(*frame->buffer));
  const FrameBuffer& picture = *frame->buffer;
  // Left and right are never cut: the frame is wider than 4:3 and as wide as 16:9.
  for (int y : {H / 4, H / 2, 3 * H / 4}) {
    EXPECT_TRUE(orange(pixel(picture, 0, y))) << y;
    EXPECT_TRUE(orange(pixel(picture, W - 1, y))) << y;
  }
  for (int x : {W / 4, W / 2 + 7, 3 * W / 4}) {
    EXPECT_EQ(orange(pixel(picture, x, 0)), c.topAndBottomShown) << x;
    EXPECT_EQ(orange(pixel(picture, x, H - 1)), c.topAndBottomShown) << x;
  }
  if (!c.topAndBottomShown) {
    // 480 rows scaled by 2 are 960: 120 cut at the top, 120 at the bottom. The
    // camera's mark (rows 2 to 17 of the picture, 4 to 35 scaled) is cut with them,
    // while its columns (4 to 35) keep the orange border left of it.
    BgraPixel mark = simdesk::cameraMarkColour(kCameraUID);
    EXPECT_NE(pixel(picture, 20, 0), mark);
  } else {
    // Nothing is cut: the mark sits right inside the border, scaled by 2/3.
    BgraPixel mark = simdesk::cameraMarkColour(kCameraUID);
    BgraPixel seen = pixel(picture, 6, 6);
    EXPECT_NEAR(seen.r, mark.r, 8);
    EXPECT_NEAR(seen.g, mark.g, 8);
    EXPECT_NEAR(seen.b, mark.b, 8);
  }
  EXPECT_TRUE(feeder_->hasCaptureSession());
  EXPECT_EQ(log_.count("info: [MervantoLens] feeder: enqueue status=0 camera=1") +
                log_.count("info: [MervantoLens] feeder: enqueue status=0 camera=0"),
            1);
}

INSTANTIATE_TEST_SUITE_P(Cameras, FeederCropTest,
                         ::testing::Values(CropCase{"FullHD", 1920, 1080, true},
                                           CropCase{"VGA", 640, 480, false}),
                         [](const ::testing::TestParamInfo<CropCase>& param) {
                           return param.param.name;
                         });

TEST_F(FeederThroughExtensionTest, TheBadgeComesAndGoesWithTranscribing) {
  simdesk({"permission", "camera", "denied"});
  double started = clock_.now();
  feed(WatermarkCameraRecord::fallback());
  ASSERT_TRUE(secondsUntil(Picture::allowCameraAccess, started));

  // The badge's pill, holding the mark, sits centred above the bottom inset.
  auto metrics = BadgeGeometry::metrics(W, H);
  auto pill = BadgeGeometry::pillRect(W, H, BadgeGeometry::logoWidth(metrics.pillHeight));
  int pillTop = H - static_cast<int>(pill.y + pill.height);
  int pillBottom = H - static_cast<int>(pill.y);
  auto badged = [&](const FrameBuffer& frame) { return classify(frame) == Picture::other; };
  feeder_->setTranscribing(true);
  feeder_->setAudioLevel(0.8);
  double on = clock_.now();
  ASSERT_TRUE(secondsUntil(badged, on, 3));
  auto frame = reader_->next(1.0);
  ASSERT_TRUE(frame);
  // Above the pill the frame is the card's; the change lies within the pill's rows.
  auto card = fallbackCard(PlaceholderMessage::allowCameraAccess);
  size_t row = size_t(W) * 4;
  const uint8_t* bytes = frame->buffer->data();
  EXPECT_EQ(std::memcmp(bytes, card.data(), row * (pillTop - 1)), 0);
  EXPECT_NE(
      std::memcmp(bytes + row * pillTop, card.data() + row * pillTop, row * (pillBottom - pillTop)),
      0);
  EXPECT_EQ(std::memcmp(bytes + row * (pillBottom + 1), card.data() + row * (pillBottom + 1),
                        row * (H - pillBottom - 1)),
            0);

  feeder_->setTranscribing(false);
  double off = clock_.now();
  ASSERT_TRUE(secondsUntil(Picture::allowCameraAccess, off, 3));
}

TEST_F(FeederThroughExtensionTest, ACameraThatFallsSilentGivesWayToTheCardAfterOneSecond) {
  addCamera(kCameraUID, 1280, 720);
  double started = clock_.now();
  feed({kCameraUID, "Desk Camera"});
  ASSERT_TRUE(secondsUntil(cameraPicture, started));

  simdesk({"camera", kCameraUID, "deliver", "off"});
  double silent = clock_.now();
  auto card = secondsUntil(
      [&](const FrameBuffer& frame) {
        Picture picture = classify(frame);
        return picture == Picture::cameraUnavailable || picture == Picture::cameraInUse;
      },
      silent);
  ASSERT_TRUE(card);
  // One second of silence, give or take a frame and the tool's own run time.
  EXPECT_GT(*card, 0.7);
  EXPECT_LT(*card, 3.0);
}

TEST_F(FeederThroughExtensionTest,
       AStalledExtensionFillsTheQueueAndFramesAreDroppedWithOneLogLine) {
  double started = clock_.now();
  feed(WatermarkCameraRecord::fallback());
  ASSERT_TRUE(secondsUntil(Picture::black, started));

  // A stopped extension consumes nothing: four frames fill its queue, the rest drop.
  extension_->signal(SIGSTOP);
  double stalled = clock_.now();
  ASSERT_TRUE(waitUntil([&] { return feeder_->droppedFrames() >= 60; }, 10));
  double seconds = clock_.now() - stalled;
  extension_->signal(SIGCONT);
  EXPECT_EQ(log_.count("info: [MervantoLens] feeder: sink queue full, dropping frames"), 1);
  // Dropped frames are counted among none enqueued: about 30 a second went nowhere.
  EXPECT_LT(feeder_->droppedFrames(), (seconds + 1) * 36);
  // Frames flow again once the extension runs.
  double resumed = clock_.now();
  ASSERT_TRUE(secondsUntil([](const FrameBuffer&) { return true; }, resumed, 5));
  EXPECT_TRUE(feeder_->isFeeding());
}

TEST_F(FeederThroughExtensionTest, AnExtensionThatComesBackUnderNewIdsUnbindsTheFeeder) {
  WatermarkCameraRecord record = WatermarkCameraRecord::fallback();
  feed(record);
  EXPECT_TRUE(feeder_->isBoundToLiveDevice());
  uint32_t oldDevice = feeder_->deviceID();

  reader_.reset();
  extension_->signal(SIGKILL);
  extension_->waitExit(5);
  extension_.reset();
  startExtension({record});
  ASSERT_TRUE(publishedDevice(record, oldDevice));
  EXPECT_FALSE(feeder_->isBoundToLiveDevice());
  feeder_->stop();
  EXPECT_FALSE(feeder_->isBoundToLiveDevice());

  // Started again, it binds to the new device.
  ASSERT_TRUE(feeder_->start());
  EXPECT_TRUE(feeder_->isBoundToLiveDevice());
  EXPECT_NE(feeder_->deviceID(), oldDevice);
}

}  // namespace
}  // namespace mervanto
