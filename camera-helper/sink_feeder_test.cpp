// Tests of the sink feeder against the in-memory camera system and capture: start
// and its failures, black frames and cards, camera pictures cropped to the frame,
// the badge, the full and failing sink queue, stop, and the live-device check.
#include "camera-helper/sink_feeder.h"

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "camera-helper/test_pictures.h"
#include "camera-shared/buffer_drawing.h"
#include "camera-shared/font_set.h"
#include "camera-shared/placeholder_renderer.h"
#include "platform/memory_pixel_buffer.h"
#include "test-support/capturing_log.h"
#include "test-support/fake_capture_devices.h"
#include "test-support/fake_clock.h"
#include "test-support/fake_media_devices.h"
#include "test-support/manual_timers.h"

namespace mervanto {
namespace {

using namespace test_pictures;

// Arbitrary object ids that only have to differ from each other. The 7 also stands as text in the
// NoSinkStream log line, and the live-device test republishes under 12, so kDevice can't change
// without those two places.
constexpr CMIOObjectID kDevice = 7;
constexpr CMIOObjectID kSourceStream = 8;
constexpr CMIOObjectID kSinkStream = 9;
constexpr CMIOObjectID kCamera = 20;
// Compared for exact equality with the period the feeder asks its timer for, so it has to be the
// same double expression and not a rounded 0.0333.
constexpr double kFrame = 1.0 / 30;

// Loaded on first use and shared by the feeders and the expected cards, so both sides of a pixel
// comparison draw with the same fonts. A null result is caught in SetUp.
const FontSet* fonts() {
  static const std::unique_ptr<FontSet> set = FontSet::load();
  return set.get();
}

// The card the extension and the feeder draw for `text`.
std::unique_ptr<MemoryPixelBuffer> card(const std::string& text) {
  // The expected card comes from the shared renderer and not from a stored image, so these tests
  // prove which text is shown and that it reaches the sink unchanged, not how a card looks. The
  // size must be the sink's frame size, as samePixels rejects other sizes before it looks at a
  // pixel.
  auto buffer = std::make_unique<MemoryPixelBuffer>(1280, 720);
  drawInPixelBuffer(*buffer, [&](cairo_t* context) {
    PlaceholderRenderer::draw(context, 1280, 720, text, fonts());
  });
  return buffer;
}

// Compares row by row through each buffer's own bytesPerRow, since two buffers of the same size
// may pad their rows differently. At 1280 pixels, 5120 bytes of a row count and the padding after
// them is ignored.
bool samePixels(const PixelBuffer& a, const PixelBuffer& b) {
  if (a.width() != b.width() || a.height() != b.height()) return false;
  for (int y = 0; y < a.height(); ++y) {
    if (std::memcmp(a.bytes() + static_cast<size_t>(y) * a.bytesPerRow(),
                    b.bytes() + static_cast<size_t>(y) * b.bytesPerRow(),
                    static_cast<size_t>(a.width()) * 4) != 0) {
      return false;
    }
  }
  return true;
}

// Black here means zero in all four channels, alpha included: an opaque black pixel with alpha 255
// doesn't pass. A buffer without bytes does pass, so a missing frame has to be reported by only()
// first.
bool isBlack(const PixelBuffer& frame) {
  for (size_t i = 0; i < frame.dataSize(); ++i)
    if (frame.bytes()[i] != 0) return false;
  return true;
}

// A copy, because the sample buffers that own the pixels are gone by the time the badge tests
// compare the frames of two runs.
std::vector<uint8_t> bytesOf(const PixelBuffer& frame) {
  return std::vector<uint8_t>(frame.bytes(), frame.bytes() + frame.dataSize());
}

// One flat colour stays the same under scaling and cropping, so a pixel of another colour in the
// resulting frame was drawn by the feeder.
std::shared_ptr<MemoryPixelBuffer> uniformPicture(int width, int height, Bgra colour) {
  auto picture = std::make_shared<MemoryPixelBuffer>(width, height);
  fill(*picture, 0, 0, width, height, colour);
  return picture;
}

constexpr Bgra kGrey{200, 200, 200, 255};

// Joins a feeder to fake devices, a clock that the test advances and timers that the test fires,
// so a test decides when a frame is made and at what time. SetUp publishes one physical camera and
// its virtual counterpart; a test then changes the fakes, starts a feeder and reads the frames
// back from the sink queue.
class SinkFeederTest : public testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so missing fonts show up as this
    // one message and not as a series of differing cards.
    ASSERT_NE(fonts(), nullptr) << "the URW base fonts are not installed";
    publish(kDevice, record);
    media.set(kCamera, kCMIODevicePropertyDeviceUID, std::string("CAM-1"));
    media.set(kCamera, kCMIODevicePropertyModelUID, std::string("com.vendor.studio"));
    media.set(kCamera, kCMIODevicePropertyTransportType, kTransportTypeUSB);
    // Idle at first, which makes a silent camera count as unavailable. The tests that want the "in
    // use" card set this to 1.
    media.set(kCamera, kCMIODevicePropertyDeviceIsRunningSomewhere, uint32_t{0});
    // The queue hangs on the stream id, not on the device, so it still serves the feeder after
    // publish() has put the same streams under another device.
    sink = media.addSinkQueue(kSinkStream);
    // The UID CAM-1 ties three things together: the record, the camera object with its running
    // state, and the capture device. Changing it in one place would leave the feeder unable to
    // match them.
    capture.devices = {{"CAM-1", "Studio Camera", CaptureDeviceType::external}};
    capture.capturableUIDs = {"CAM-1"};
  }

  // The extension publishes the virtual camera of `published` as device `device`
  // with a source and a sink stream, beside the physical camera.
  void publish(CMIOObjectID device, const WatermarkCameraRecord& published) {
    // Replaces the whole device list. After publish(12, record) the list is 20 and 12, and the
    // earlier virtual device 7 is gone, as after a restart of the extension.
    media.setDevices({kCamera, device});
    // The UID is derived from the record, so a feeder for another record, such as the fallback
    // one, finds no device until that record has been published too.
    media.set(device, kCMIODevicePropertyDeviceUID, published.deviceUID(shared).uuidString());
    media.set(device, kCMIODevicePropertyModelUID, shared.deviceModelUID());
    media.set(device, kCMIODevicePropertyTransportType, kTransportTypeVirtual);
    // The source stream comes first on purpose of the lookup: a feeder that took the first stream
    // would get 8, while the tests expect 9.
    media.set(device, kCMIODevicePropertyStreams,
              std::vector<CMIOObjectID>{kSourceStream, kSinkStream});
    media.set(kSourceStream, kCMIOObjectPropertyName, std::string("Studio Camera Video"));
    // Direction 1 is an input stream, which apps read pictures from; direction 0, set on the sink
    // below, is an output stream, which takes pictures from the host.
    media.set(kSourceStream, kCMIOStreamPropertyDirection, uint32_t{1});
    media.set(kSinkStream, kCMIOObjectPropertyName, std::string("Studio Camera Sink"));
    media.set(kSinkStream, kCMIOStreamPropertyDirection, uint32_t{0});
  }

  FeederServices services() {
    // The values follow the field order of FeederServices, so a field added there has to be added
    // here at the same position. With the null fonts lock, create() gives each feeder a lock of
    // its own.
    return FeederServices{media, capture, shared, clock, log, fonts(), nullptr, timers.factory()};
  }

  std::shared_ptr<SinkFeeder> makeFeeder(const WatermarkCameraRecord& which) {
    return SinkFeeder::create(which, services());
  }

  void startFeeder(const WatermarkCameraRecord& which) {
    feeder = makeFeeder(which);
    // A fatal assertion in a helper leaves only the helper. If the start fails, the calling test
    // is marked failed but goes on with a feeder that isn't started.
    ASSERT_TRUE(feeder->start());
  }

  // One firing of the frame timer; the frames it made, taken from the sink queue.
  std::vector<SampleBuffer> tick() {
    // The queue is emptied right after the tick with no wait in between, so this relies on the
    // manual timer having finished its handler on return. Tests that want the sink queue to fill
    // up call timers.tick() directly, because this helper would make room again.
    timers.tick();
    return sink->consumeAll();
  }

  // The newest capture session delivers `picture`; the frames made, taken from the
  // sink queue once the feeder's queue has handled it.
  std::vector<SampleBuffer> deliver(SinkFeeder& to, std::shared_ptr<const PixelBuffer> picture) {
    to.hasCaptureSession();  // the session's start has run
    // Delivers to the session created last, so `to` must be the feeder that started its capture
    // last. With an older feeder the waits would apply to one queue and the picture to another.
    EXPECT_TRUE(FakeCaptureSession::deliver(capture.sessions.back(), std::move(picture)));
    to.hasCaptureSession();  // and so has the picture
    return sink->consumeAll();
  }

  // The one frame of `frames`.
  static const PixelBuffer& only(const std::vector<SampleBuffer>& frames) {
    EXPECT_EQ(frames.size(), 1u);
    static const MemoryPixelBuffer none(0, 0);
    return frames.empty() ? none : *frames.back().pixels;
  }

  FakeMediaDevices media;
  FakeCaptureDevices capture;
  CameraExtensionShared shared{std::string("com.mervanto.desktop.camera")};
  FakeClock clock;
  CapturingLog log;
  ManualTimers timers;
  const WatermarkCameraRecord record{"CAM-1", "Studio Camera"};
  std::shared_ptr<FakeSinkBufferQueue> sink;
  // Declared last so that it is destroyed first: the feeder keeps references to the fakes above,
  // and they must outlive it.
  std::shared_ptr<SinkFeeder> feeder;
};

// --- start ---

struct StartFailureCase {
  const char* name;
  // A plain function pointer, so the lambdas in the case list can't capture. They reach the ids
  // through the namespace constants.
  void (*cause)(FakeMediaDevices& media);
  std::string line;
  // The ids the feeder reports after the failure: 0 when the device or its sink stream wasn't
  // found, the real ids when both were found and a later step failed.
  CMIOObjectID storedDevice;
  CMIOObjectID storedStream;
  // Start calls that reached the camera system, refused ones included, which is why
  // StreamStartRefused expects 1.
  size_t streamStarts;
};

class SinkFeederStartFailureTest : public SinkFeederTest,
                                   public testing::WithParamInterface<StartFailureCase> {};

TEST_P(SinkFeederStartFailureTest, LogsTheCauseOnceAndStaysStopped) {
  const StartFailureCase& c = GetParam();
  c.cause(media);
  feeder = makeFeeder(record);
  EXPECT_FALSE(feeder->start());
  // The whole log is compared, so a second error or a stray "sink started" would fail the test as
  // well.
  EXPECT_EQ(log.lines(), std::vector<std::string>{c.line});
  EXPECT_FALSE(feeder->isFeeding());
  EXPECT_FALSE(feeder->isBoundToLiveDevice());
  EXPECT_EQ(feeder->deviceID(), c.storedDevice);
  EXPECT_EQ(feeder->sinkStreamID(), c.storedStream);
  EXPECT_EQ(media.starts().size(), c.streamStarts);
  // Neither the timer nor the capture may begin before the stream runs. Otherwise a failed start
  // would leave frame work going with no sink to take the frames.
  EXPECT_EQ(timers.started(), 0);
  EXPECT_TRUE(capture.sessions.empty());
  feeder->stop();
  EXPECT_TRUE(media.stops().empty()) << "a stream that did not start is not stopped";
}

// The cases follow the order of the steps in start: find the device, find its sink stream, get the
// buffer queue, start the stream. Each lets the steps before it succeed.
INSTANTIATE_TEST_SUITE_P(
    Causes, SinkFeederStartFailureTest,
    testing::Values(
        StartFailureCase{"NoVirtualDevice",
                         [](FakeMediaDevices& media) { media.setDevices({kCamera}); },
                         "error: [MervantoLens] feeder: watermark device not found", 0, 0, 0},
        StartFailureCase{"NoSinkStream",
                         [](FakeMediaDevices& media) {
                           // Device 7 is still found and named in the log, yet both ids are
                           // expected to stay 0: a device without a sink stream is not remembered.
                           media.set(kDevice, kCMIODevicePropertyStreams,
                                     std::vector<CMIOObjectID>{kSourceStream});
                         },
                         "error: [MervantoLens] feeder: sink stream not found on device 7", 0, 0,
                         0},
        StartFailureCase{"BufferQueueRefused",
                         [](FakeMediaDevices& media) {
                           media.failCopyBufferQueue(kCMIOHardwareIllegalOperationError);
                         },
                         "error: [MervantoLens] feeder: CMIOStreamCopyBufferQueue failed status=" +
                             std::to_string(kCMIOHardwareIllegalOperationError),
                         kDevice, kSinkStream, 0},
        StartFailureCase{
            "StreamStartRefused",
            [](FakeMediaDevices& media) { media.failStart(kCMIOHardwareBadDeviceError); },
            "error: [MervantoLens] feeder: CMIODeviceStartStream failed status=" +
                std::to_string(kCMIOHardwareBadDeviceError),
            kDevice, kSinkStream, 1}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(SinkFeederTest, StartOpensTheSinkStreamCapturesTheCameraAndStartsTheTimer) {
  startFeeder(record);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"info: [MervantoLens] feeder: sink started"});
  EXPECT_TRUE(feeder->isFeeding());
  EXPECT_EQ(media.starts(),
            (std::vector<std::pair<CMIOObjectID, CMIOObjectID>>{{kDevice, kSinkStream}}));
  EXPECT_EQ(timers.periods(), std::vector<double>{kFrame});
  // This call waits for the feeder's queue, where the session is started, so it has to come before
  // the session's `running` flag is read.
  ASSERT_TRUE(feeder->hasCaptureSession());
  ASSERT_EQ(capture.sessions.size(), 1u);
  const auto& session = *capture.sessions[0];
  EXPECT_EQ(session.input, "CAM-1");
  EXPECT_TRUE(session.discardsLateFrames);
  EXPECT_TRUE(session.running);
}

TEST_F(SinkFeederTest, AFailedStartCanBeRetried) {
  media.failStart(kCMIOHardwareBadDeviceError);
  feeder = makeFeeder(record);
  ASSERT_FALSE(feeder->start());
  // Setting the no-error status turns the failure off again. The same feeder object is then
  // started, which shows that the failed attempt left nothing behind that blocks a second one.
  media.failStart(kCMIOHardwareNoError);
  EXPECT_TRUE(feeder->start());
  EXPECT_TRUE(feeder->isFeeding());
  EXPECT_EQ(tick().size(), 1u);
}

TEST_F(SinkFeederTest, TheFactoryMakesFeedersOfTheRecord) {
  CameraFeederFactory factory = SinkFeeder::factory(services());
  std::shared_ptr<CameraFeeder> made = factory(record);
  auto* sinkFeeder = dynamic_cast<SinkFeeder*>(made.get());
  ASSERT_NE(sinkFeeder, nullptr);
  EXPECT_EQ(sinkFeeder->record(), record);
  EXPECT_FALSE(made->isFeeding()) << "nothing is opened before start";
  EXPECT_TRUE(media.starts().empty());
}

// --- placeholder frames ---

struct PlaceholderCase {
  const char* name;
  bool fallbackRecord;
  CaptureAuthorizationStatus permission;
  // Whether black precedes the card. It depends on the permission alone: while access isn't
  // granted no picture can come, so waiting in black would serve nothing.
  bool blackFirst;
  std::string text;
};

class SinkFeederPlaceholderTest : public SinkFeederTest,
                                  public testing::WithParamInterface<PlaceholderCase> {};

TEST_P(SinkFeederPlaceholderTest, BlackWhileTheCameraMayComeThenTheCard) {
  const PlaceholderCase& c = GetParam();
  const WatermarkCameraRecord which = c.fallbackRecord ? WatermarkCameraRecord::fallback() : record;
  // SetUp published the device of `record`; the fallback record has another device UID, so start
  // would fail without this second publish.
  publish(kDevice, which);
  capture.status = c.permission;
  startFeeder(which);
  const auto expectedCard = card(c.text);

  const auto first = tick();
  // Lands exactly on the end of the black period, which still counts as black. The step of 0.01
  // below goes past it, so the frame at 2.01 seconds is the first that must show the card.
  clock.advance(2.0);
  const auto atTwoSeconds = tick();
  clock.advance(0.01);
  const auto after = tick();
  if (c.blackFirst) {
    EXPECT_TRUE(isBlack(only(first)));
    EXPECT_TRUE(isBlack(only(atTwoSeconds)));
  } else {
    EXPECT_TRUE(samePixels(only(first), *expectedCard));
    EXPECT_TRUE(samePixels(only(atTwoSeconds), *expectedCard));
  }
  EXPECT_TRUE(samePixels(only(after), *expectedCard));
  // The fallback record has no camera to capture, and without permission none is tried.
  const bool captures = !c.fallbackRecord && c.permission == CaptureAuthorizationStatus::authorized;
  EXPECT_EQ(capture.sessions.size(), captures ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SinkFeederPlaceholderTest,
    testing::Values(PlaceholderCase{"CameraWithoutPictures", false,
                                    CaptureAuthorizationStatus::authorized, true,
                                    "Camera unavailable"},
                    PlaceholderCase{"FallbackRecord", true, CaptureAuthorizationStatus::authorized,
                                    true, "Camera unavailable"},
                    PlaceholderCase{"PermissionDenied", false, CaptureAuthorizationStatus::denied,
                                    false, "Allow camera access for the desktop app"},
                    PlaceholderCase{"FallbackRecordPermissionNotAsked", true,
                                    CaptureAuthorizationStatus::notDetermined, false,
                                    "Allow camera access for the desktop app"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

struct TextCase {
  const char* name;
  CaptureAuthorizationStatus permission;
  std::map<PlaceholderMessage, std::string> texts;
  // Empty means that setAppName is never called, which is not the same as calling it with an empty
  // name.
  std::optional<std::string> appName;
  std::string expected;
};

class SinkFeederTextTest : public SinkFeederTest, public testing::WithParamInterface<TextCase> {};

TEST_P(SinkFeederTextTest, TheCardShowsTheHostsTextOrTheDefault) {
  const TextCase& c = GetParam();
  capture.status = c.permission;
  feeder = makeFeeder(record);
  // Texts and name are set before start, so the test also shows that starting doesn't reset them.
  feeder->setPlaceholderTexts(c.texts);
  if (c.appName) feeder->setAppName(*c.appName);
  ASSERT_TRUE(feeder->start());
  // Past the two seconds of black, so that the case with permission shows its card too; the denied
  // cases would show theirs at once.
  clock.advance(2.5);
  EXPECT_TRUE(samePixels(only(tick()), *card(c.expected)));
}

// A host text wins over the default even when an app name is set, but only for its own kind: a
// text for cameraInUse leaves the allowCameraAccess card at its default.
INSTANTIATE_TEST_SUITE_P(
    Cases, SinkFeederTextTest,
    testing::Values(TextCase{"DefaultWithoutAppName",
                             CaptureAuthorizationStatus::denied,
                             {},
                             std::nullopt,
                             "Allow camera access for the desktop app"},
                    TextCase{"DefaultNamesTheApp",
                             CaptureAuthorizationStatus::denied,
                             {},
                             "Acme Notes",
                             "Allow camera access for Acme Notes"},
                    TextCase{
                        "TextOfTheShownKind",
                        CaptureAuthorizationStatus::denied,
                        {{PlaceholderMessage::allowCameraAccess, "Bitte Kamerazugriff erlauben"}},
                        "Acme Notes",
                        "Bitte Kamerazugriff erlauben"},
                    TextCase{"TextOfAnotherKindIsNotShown",
                             CaptureAuthorizationStatus::denied,
                             {{PlaceholderMessage::cameraInUse, "Busy"}},
                             std::nullopt,
                             "Allow camera access for the desktop app"},
                    TextCase{"TextOfUnavailable",
                             CaptureAuthorizationStatus::authorized,
                             {{PlaceholderMessage::cameraUnavailable, "Kamera nicht verfügbar"}},
                             std::nullopt,
                             "Kamera nicht verfügbar"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// --- camera pictures ---

struct PictureCase {
  // The picture is scaled by the larger of 1280/width and 720/height, and the overflow is cut. For
  // 640 by 480 the ratios are 2 and 1.5, so 480 rows become 960; the 240 too many are 120 frame
  // rows, or 60 source rows, at each side. For 1920 by 1080 both ratios are 2/3 and nothing is
  // cut.
  const char* name;
  int width, height;
  int cutRows;  // source rows the crop cuts at top and bottom
  // Wide enough to survive the scaling: 3 source rows at 2/3 give 2 frame rows, and 2 source rows
  // at 2 give 4.
  int band;     // source rows and columns marked at the kept part's edges
};

class SinkFeederPictureTest : public SinkFeederTest,
                              public testing::WithParamInterface<PictureCase> {};

TEST_P(SinkFeederPictureTest, FillsTheFrameCutEquallyAtBothSides) {
  const PictureCase& c = GetParam();
  startFeeder(record);
  auto picture =
      std::make_shared<MemoryPixelBuffer>(markedPicture(c.width, c.height, c.cutRows, c.band));
  const auto frames = deliver(*feeder, picture);
  expectMarkedEdges(only(frames));
  // camera=1 says that the frame was made from a camera picture; frames made by the timer log
  // camera=0.
  EXPECT_EQ(log.count("info: [MervantoLens] feeder: enqueue status=0 camera=1"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SinkFeederPictureTest,
    testing::Values(PictureCase{"FullHDScaledByTwoThirds", 1920, 1080, 0, 3},
                    // Scaled by 2 to 1280 × 960, so 120 frame rows go at top and bottom.
                    PictureCase{"VGAScaledByTwoLoses120RowsEachSide", 640, 480, 60, 2}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(SinkFeederTest, FramesCarryTheHostTimeAndOneThirtiethOfASecond) {
  startFeeder(record);
  // Moves the clock away from the start time, so that a frame stamped with the time of the start
  // would be noticed.
  clock.advance(0.25);
  const auto frames = deliver(*feeder, uniformPicture(1280, 720, kGrey));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].presentationSeconds, clock.now());
  EXPECT_EQ(frames[0].duration, (MediaDuration{1, 30}));
  EXPECT_EQ(at(*frames[0].pixels, 640, 360), kGrey);
}

TEST_F(SinkFeederTest, WhileTheCameraDeliversTheTimerAddsNothingThenTheCardAfterOneSecond) {
  startFeeder(record);
  // Puts the black period behind the feeder before the picture comes. Without this step the
  // silence would end at 1 second after the start and the timer would make black frames, not the
  // card.
  clock.advance(3);
  ASSERT_EQ(deliver(*feeder, uniformPicture(1280, 720, kGrey)).size(), 1u);
  clock.advance(0.5);
  EXPECT_TRUE(tick().empty());
  // Brings the silence to 0.5 + 0.5 = 1.0 seconds exactly, and the timer must take over at that
  // very moment, not one tick later.
  clock.advance(0.5);
  const auto frames = tick();
  EXPECT_TRUE(samePixels(only(frames), *card("Camera unavailable")));
  // The camera picture and the card. The tick that added nothing isn't counted.
  EXPECT_EQ(feeder->enqueuedFrames(), 2);
}

struct SilenceCase {
  const char* name;
  uint32_t runningSomewhere;
  // When false, the camera disappears from the capture devices while its running flag stays at 1.
  // The Unplugged case thus shows that a missing camera is reported as unavailable even if the
  // flag says it is in use.
  bool plugged;
  PlaceholderMessage kind;
  std::string text;
};

class SinkFeederSilenceTest : public SinkFeederTest,
                              public testing::WithParamInterface<SilenceCase> {};

TEST_P(SinkFeederSilenceTest, TheCardSaysWhyTheCameraIsSilent) {
  const SilenceCase& c = GetParam();
  startFeeder(record);
  clock.advance(3);
  ASSERT_EQ(deliver(*feeder, uniformPicture(1280, 720, kGrey)).size(), 1u);
  // Changed after the last picture and before the silence has lasted a second, so the first card
  // already has to reflect it.
  media.set(kCamera, kCMIODevicePropertyDeviceIsRunningSomewhere, c.runningSomewhere);
  if (!c.plugged) capture.devices.clear();
  clock.advance(1);
  EXPECT_TRUE(samePixels(only(tick()), *card(c.text)));
  EXPECT_EQ(feeder->placeholderMessage(), c.kind);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SinkFeederSilenceTest,
    testing::Values(SilenceCase{"Idle", 0, true, PlaceholderMessage::cameraUnavailable,
                                "Camera unavailable"},
                    SilenceCase{"UsedByAnotherApp", 1, true, PlaceholderMessage::cameraInUse,
                                "Camera in use by another app"},
                    SilenceCase{"Unplugged", 1, false, PlaceholderMessage::cameraUnavailable,
                                "Camera unavailable"}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST_F(SinkFeederTest, TheCardsKindIsCheckedAtMostOnceASecond) {
  media.set(kCamera, kCMIODevicePropertyDeviceIsRunningSomewhere, uint32_t{1});
  startFeeder(record);
  // The kind is chosen at 2.5 seconds. At 3.0 that choice is half a second old and stays, although
  // the camera is idle by now; at 3.5 it is exactly one second old and is made again.
  clock.advance(2.5);
  EXPECT_TRUE(samePixels(only(tick()), *card("Camera in use by another app")));
  media.set(kCamera, kCMIODevicePropertyDeviceIsRunningSomewhere, uint32_t{0});
  clock.advance(0.5);
  EXPECT_TRUE(samePixels(only(tick()), *card("Camera in use by another app")));
  clock.advance(0.5);
  EXPECT_TRUE(samePixels(only(tick()), *card("Camera unavailable")));
}

// --- the badge ---

// The pill's dark left end; the mark and the bars lie further right.
constexpr int kPillX = 600;
// Together with kPillX a point 40 columns left of the frame's centre, inside the pill that sits
// centred near the bottom edge.
constexpr int kPillY = 632;

TEST_F(SinkFeederTest, TheBadgeComesAndGoesWithTranscribing) {
  startFeeder(record);
  const auto picture = uniformPicture(1280, 720, kGrey);
  feeder->setTranscribing(true);
  const auto with = deliver(*feeder, picture);
  // The picture has 200 in this channel, so a value below 100 can only come from the pill drawn
  // over it.
  EXPECT_LT(at(only(with), kPillX, kPillY).g, 100);
  EXPECT_EQ(at(only(with), 640, 360), kGrey) << "only the pill is drawn";
  feeder->setTranscribing(false);
  const auto without = deliver(*feeder, picture);
  EXPECT_EQ(at(only(without), kPillX, kPillY), kGrey);
}

TEST_F(SinkFeederTest, TheBadgeLaysItsNameOutOncePerChange) {
  startFeeder(record);
  const auto picture = uniformPicture(1280, 720, kGrey);
  feeder->setTranscribing(true);
  for (int i = 0; i < 5; ++i)
    deliver(*feeder, picture);
  EXPECT_EQ(feeder->badgeNameLayouts(), 0) << "the mark is no text";
  // Ten frames with one name cost one layout, and setting the same name again costs none. Layout
  // must depend on a change of the name and not on the frame, as frames come about 30 times a
  // second.
  feeder->setAppName("Acme Notes");
  for (int i = 0; i < 10; ++i)
    deliver(*feeder, picture);
  EXPECT_EQ(feeder->badgeNameLayouts(), 1);
  feeder->setAppName("Acme Notes");
  deliver(*feeder, picture);
  EXPECT_EQ(feeder->badgeNameLayouts(), 1);
  std::string huge;
  // Stops at exactly 60000 bytes, 12000 times the five bytes of "Acme ". A name far too long for
  // the pill must be laid out once as well, not again for each frame because it doesn't fit.
  while (huge.size() < 60000)
    huge += "Acme ";
  feeder->setAppName(huge);
  for (int i = 0; i < 10; ++i)
    deliver(*feeder, picture);
  EXPECT_EQ(feeder->badgeNameLayouts(), 2);
}

// Compares whole frames byte for byte between separate feeders. This works only if the runs agree
// in everything but the level, so each run gets a new feeder, the same grey picture and the same
// time steps.
class SinkFeederBadgeTest : public SinkFeederTest {
 protected:
  // Runs `script` on a new started feeder and returns the last frame it made; every
  // run sees the same times relative to the feeder's creation.
  std::vector<uint8_t> lastFrameOf(const std::function<void(SinkFeeder&)>& script) {
    auto run = makeFeeder(record);
    EXPECT_TRUE(run->start());
    // Without this a run that makes no frame would return the last frame of the run before it, and
    // two runs could seem equal.
    last_.clear();
    script(*run);
    // Ends this run's stream and capture before the next feeder opens the same sink stream.
    run->stop();
    return last_;
  }
  // The camera's next picture one frame interval later.
  void nextPicture(SinkFeeder& run) {
    // The level shown depends on the time that passes between frames, so the clock moves by one
    // fixed step before each picture.
    clock.advance(kFrame);
    const auto frames = deliver(run, picture_);
    if (!frames.empty()) last_ = bytesOf(*frames.back().pixels);
  }
  std::vector<uint8_t> badgeAtLevel(double level) {
    return lastFrameOf([&](SinkFeeder& run) {
      run.setTranscribing(true);
      run.setAudioLevel(level);
      // Five pictures, a sixth of a second, give the bars time to move far enough for level 1 and
      // level 0 to differ.
      for (int i = 0; i < 5; ++i)
        nextPicture(run);
    });
  }

 private:
  std::shared_ptr<MemoryPixelBuffer> picture_ = uniformPicture(1280, 720, kGrey);
  std::vector<uint8_t> last_;
};

TEST_F(SinkFeederBadgeTest, LevelsAreClampedToZeroToOne) {
  const auto one = badgeAtLevel(1);
  const auto zero = badgeAtLevel(0);
  // Guards the comparisons below, since two empty results would be equal without any badge having
  // been drawn.
  ASSERT_FALSE(one.empty());
  EXPECT_NE(one, zero) << "the bars follow the level";
  EXPECT_EQ(badgeAtLevel(3), one);
  EXPECT_EQ(badgeAtLevel(-1), zero);
  // Comparisons with NaN are false, so it can slip through an ordinary clamp; the feeder is
  // expected to treat it as level 0.
  EXPECT_EQ(badgeAtLevel(std::numeric_limits<double>::quiet_NaN()), zero);
}

TEST_F(SinkFeederBadgeTest, StoppingTranscribingRestartsTheLevel) {
  // Loud for three frames; with `pause`, a frame without the badge follows.
  auto loudThen = [&](bool pause) {
    // Either way the script makes 3 + 1 + 1 pictures, and the fresh run makes 4 + 1, so the frames
    // compared are both the fifth and carry the same time since creation. A difference can then
    // come only from the level that was kept.
    return lastFrameOf([&, pause](SinkFeeder& run) {
      run.setTranscribing(true);
      run.setAudioLevel(1);
      for (int i = 0; i < 3; ++i)
        nextPicture(run);
      if (pause) run.setTranscribing(false);
      nextPicture(run);
      run.setTranscribing(true);
      run.setAudioLevel(1);
      nextPicture(run);
    });
  };
  // The badge's first frame at the same time, from a feeder that never showed it.
  const auto fresh = lastFrameOf([&](SinkFeeder& run) {
    for (int i = 0; i < 4; ++i)
      nextPicture(run);
    run.setTranscribing(true);
    run.setAudioLevel(1);
    nextPicture(run);
  });
  EXPECT_EQ(loudThen(true), fresh);
  // The counterpart that gives the check above its meaning: if the earlier loudness left no trace
  // even without a pause, equality with the fresh badge would prove nothing.
  EXPECT_NE(loudThen(false), fresh) << "a level kept from before looks different";
}

// --- the sink queue ---

TEST_F(SinkFeederTest, OnlyTheFirstFrameAndFailedEnqueuesAreLogged) {
  startFeeder(record);
  EXPECT_EQ(tick().size(), 1u);
  EXPECT_EQ(tick().size(), 1u);
  const std::string failed = "error: [MervantoLens] feeder: enqueue status=" +
                             std::to_string(kCMIOHardwareIllegalOperationError) + " camera=0";
  sink->failEnqueues(kCMIOHardwareIllegalOperationError);
  for (int i = 0; i < 3; ++i)
    tick();
  sink->failEnqueues(kCMIOHardwareNoError);
  EXPECT_EQ(tick().size(), 1u);
  // Two good frames, three failed ones and one good one. A failed enqueue is counted here and not
  // among the dropped frames, which are those skipped because the queue was full.
  EXPECT_EQ(feeder->enqueuedFrames(), 6) << "failed enqueues count as submitted";
  EXPECT_EQ(log.count("info: [MervantoLens] feeder: enqueue status=0 camera=0"), 1);
  EXPECT_EQ(log.count(failed), 3);
  // One line for the start, one for the first frame and three for the failures. The good frames
  // after the first add none, not even the one that follows the failures.
  EXPECT_EQ(log.lines().size(), 5u);
}

TEST_F(SinkFeederTest, AFullQueueDropsFramesBeforeAnyPixelWorkAndLogsOnce) {
  sink->setCapacity(2);
  startFeeder(record);
  // Fired directly and not through tick(), so nothing empties the queue and these two frames fill
  // it.
  timers.tick();
  timers.tick();
  // Taken while the queue is full. If both numbers are unchanged after 100 more ticks, a dropped
  // frame cost neither an output buffer nor an enqueue call.
  const int buffersMade = media.pixelBuffersCreated();
  const int enqueues = sink->enqueueCalls();
  for (int i = 0; i < 100; ++i)
    timers.tick();
  EXPECT_EQ(feeder->droppedFrames(), 100);
  EXPECT_EQ(feeder->enqueuedFrames(), 2);
  EXPECT_EQ(media.pixelBuffersCreated(), buffersMade);
  EXPECT_EQ(sink->enqueueCalls(), enqueues);
  const std::string full = "info: [MervantoLens] feeder: sink queue full, dropping frames";
  EXPECT_EQ(log.count(full), 1);

  // Room again: frames flow, the count stays.
  sink->consumeAll();
  EXPECT_EQ(tick().size(), 1u);
  EXPECT_EQ(feeder->droppedFrames(), 100);

  // A new start counts and logs afresh.
  feeder->stop();
  ASSERT_TRUE(feeder->start());
  // The queue was emptied above and still holds two, so of three ticks two are enqueued and one is
  // dropped. The counts are 2 and 1, not added to the 100 from before.
  for (int i = 0; i < 3; ++i)
    timers.tick();
  EXPECT_EQ(feeder->enqueuedFrames(), 2);
  EXPECT_EQ(feeder->droppedFrames(), 1);
  EXPECT_EQ(log.count(full), 2);
}

TEST_F(SinkFeederTest, WithoutOutputBuffersFramesAreSkippedSilently) {
  media.failPixelBuffers(true);
  startFeeder(record);
  EXPECT_TRUE(tick().empty());
  media.failPixelBuffers(false);
  // The second way to be without buffers: the pool itself can't be made. The feeder is stopped and
  // started again so that it asks for a new pool, and start is expected to succeed even so.
  media.failPools(true);
  feeder->stop();
  ASSERT_TRUE(feeder->start());
  EXPECT_TRUE(tick().empty());
  // Counts from the second start. The first run is covered by its empty tick.
  EXPECT_EQ(feeder->enqueuedFrames(), 0);
  EXPECT_EQ(log.count("info: [MervantoLens] feeder: sink started"), 2);
  EXPECT_EQ(log.lines().size(), 2u);
}

// --- capture later, stop, release, the live device ---

TEST_F(SinkFeederTest, CaptureStartsOncePermissionIsGranted) {
  capture.status = CaptureAuthorizationStatus::denied;
  feeder = makeFeeder(record);
  // Permission is only one condition; the feeder must have been started too, so this early call
  // may not open a session.
  feeder->ensureCaptureIfAuthorized();
  EXPECT_TRUE(capture.sessions.empty()) << "not started";
  ASSERT_TRUE(feeder->start());
  EXPECT_TRUE(capture.sessions.empty());
  feeder->ensureCaptureIfAuthorized();
  EXPECT_TRUE(capture.sessions.empty());

  capture.status = CaptureAuthorizationStatus::authorized;
  feeder->ensureCaptureIfAuthorized();
  // Repeated on purpose: calling again while a session exists must not open a second one.
  feeder->ensureCaptureIfAuthorized();
  EXPECT_EQ(capture.sessions.size(), 1u);
  EXPECT_TRUE(feeder->hasCaptureSession());
  EXPECT_EQ(deliver(*feeder, uniformPicture(640, 360, kGrey)).size(), 1u);
}

TEST_F(SinkFeederTest, StopEndsTheStreamTheCaptureAndTheTimer) {
  startFeeder(record);
  ASSERT_EQ(deliver(*feeder, uniformPicture(1280, 720, kGrey)).size(), 1u);
  const auto session = capture.sessions.back();
  feeder->stop();
  EXPECT_EQ(media.stops(),
            (std::vector<std::pair<CMIOObjectID, CMIOObjectID>>{{kDevice, kSinkStream}}));
  // The test's own reference keeps the fake session's state readable after the feeder has let go
  // of it.
  EXPECT_TRUE(session->destroyed);
  EXPECT_FALSE(feeder->hasCaptureSession());
  EXPECT_EQ(timers.running(), 0);
  EXPECT_FALSE(feeder->isFeeding());
  // A tick already under way when the timer was cancelled makes no frame.
  timers.tickNewestRegardless();
  EXPECT_EQ(sink->count(), 0);

  feeder->stop();
  EXPECT_EQ(media.stops().size(), 1u) << "the stream is stopped once";
  // Stopping is not final: the same feeder gets a new timer and a second capture session.
  ASSERT_TRUE(feeder->start());
  EXPECT_EQ(timers.running(), 1);
  EXPECT_EQ(capture.sessions.size(), 2u);
}

TEST_F(SinkFeederTest, ReleasingAFeederEndsItsCaptureAndTimerButNotTheStream) {
  startFeeder(record);
  const auto session = capture.sessions.back();
  // The session's start has run: no work on the feeder's queue holds the feeder then,
  // so the last reference is the test's own and the feeder ends here.
  ASSERT_TRUE(feeder->hasCaptureSession());
  feeder.reset();
  EXPECT_TRUE(session->destroyed);
  EXPECT_EQ(timers.running(), 0);
  // Releasing isn't a replacement for stop(): the sink stream stays started in the camera system.
  EXPECT_TRUE(media.stops().empty());
}

TEST_F(SinkFeederTest, BoundToTheLiveDeviceOnlyWhileStartedOnTheDevicePublishedNow) {
  feeder = makeFeeder(record);
  EXPECT_FALSE(feeder->isBoundToLiveDevice()) << "not started";
  ASSERT_TRUE(feeder->start());
  EXPECT_TRUE(feeder->isBoundToLiveDevice());
  // Same device UID under a new object id. The feeder still holds 7, so it no longer counts as
  // bound, although a device for its record exists.
  publish(12, record);  // the extension restarted and published it anew
  EXPECT_FALSE(feeder->isBoundToLiveDevice());
  media.setDevices({kCamera});
  EXPECT_FALSE(feeder->isBoundToLiveDevice()) << "gone";
  // Once the device has its old id back the feeder is bound again without a restart: the answer
  // comes from comparing with what is published now, and an earlier mismatch isn't remembered.
  publish(kDevice, record);
  EXPECT_TRUE(feeder->isBoundToLiveDevice());
  feeder->stop();
  EXPECT_FALSE(feeder->isBoundToLiveDevice());
}

}  // namespace
}  // namespace mervanto
