// The sink feeder: opening the sink stream, capturing the physical camera, the frame
// timer, composing camera pictures, black frames and cards, and enqueueing them.
#include "camera-helper/sink_feeder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "camera-helper/aspect_fill.h"
#include "camera-helper/camera_discovery.h"
#include "camera-shared/buffer_drawing.h"
#include "camera-shared/placeholder_renderer.h"
#include "platform/runtime/queue_disposal.h"

namespace mervanto {
namespace {

constexpr double kDistantPast = -std::numeric_limits<double>::infinity();
constexpr double kDistantFuture = std::numeric_limits<double>::infinity();
constexpr int kWidth = CameraExtensionShared::frameWidth;
constexpr int kHeight = CameraExtensionShared::frameHeight;

// An output buffer of the frame's size whose memory holds it.
bool holdsFrame(PixelBuffer& buffer) {
  return buffer.mutableBytes() && buffer.width() == kWidth && buffer.height() == kHeight &&
         buffer.bytesPerRow() >= 4 * kWidth &&
         buffer.dataSize() >= static_cast<size_t>(buffer.bytesPerRow()) * kHeight;
}

}  // namespace

std::shared_ptr<SinkFeeder> SinkFeeder::create(const WatermarkCameraRecord& record,
                                               FeederServices services) {
  return std::make_shared<SinkFeeder>(PrivateTag{}, record, std::move(services));
}

CameraFeederFactory SinkFeeder::factory(FeederServices services) {
  // The feeders of one factory draw with the same fonts, each on its own queue.
  if (!services.fontsLock) services.fontsLock = std::make_shared<std::mutex>();
  return [services](const WatermarkCameraRecord& record) -> std::shared_ptr<CameraFeeder> {
    return create(record, services);
  };
}

SinkFeeder::SinkFeeder(PrivateTag, const WatermarkCameraRecord& record, FeederServices services)
    : services_(std::move(services)),
      log_(services_.logger()),
      record_(record),
      startedAt_(services_.clock.now()),
      queue_(std::make_unique<SerialQueue>("com.mervanto.desktop.camera-helper.feeder")),
      lastCaptureFrameAt_(kDistantPast),
      audioEnvelope_(startedAt_),
      badgeRenderer_(std::string(CameraExtensionShared::defaultAppName)),
      captureStartedAt_(kDistantFuture),
      placeholderMessageCheckedAt_(kDistantPast) {
  if (!services_.fontsLock) services_.fontsLock = std::make_shared<std::mutex>();
}

SinkFeeder::~SinkFeeder() {
  fallbackTimer_.reset();
  // The session delivers onto the queue, so it goes first. The last reference may be
  // let go by work on the queue itself, which cannot join its own thread.
  session_.reset();
  disposeQueue(std::move(queue_));
  // The badge's laid-out name holds fonts of the set other feeders may be drawing with.
  std::lock_guard lock(*services_.fontsLock);
  badgeRenderer_.releaseText();
}

void SinkFeeder::submit(std::function<void(SinkFeeder&)> work) {
  queue_->async([weak = weak_from_this(), work = std::move(work)] {
    if (auto self = weak.lock()) work(*self);
  });
}

void SinkFeeder::setTranscribing(bool transcribing) {
  submit([transcribing](SinkFeeder& self) {
    self.transcribing_ = transcribing;
    if (!transcribing) {
      self.targetAudioLevel_ = 0;
      self.audioEnvelope_.reset();
    }
  });
}

void SinkFeeder::setAudioLevel(double level) {
  const double clamped = std::isnan(level) ? 0 : std::clamp(level, 0.0, 1.0);
  submit([clamped](SinkFeeder& self) { self.targetAudioLevel_ = clamped; });
}

void SinkFeeder::setAppName(const std::string& name) {
  submit([name](SinkFeeder& self) {
    // The badge lays the name out again at its next frame, and only if it changed.
    self.badgeRenderer_.setAppName(name);
    self.brandedAppName_ = name;
  });
}

void SinkFeeder::setPlaceholderTexts(const std::map<PlaceholderMessage, std::string>& texts) {
  submit([texts](SinkFeeder& self) { self.placeholderTexts_ = texts; });
}

bool SinkFeeder::start() {
  const CameraDiscovery discovery(services_.media, services_.capture, services_.shared);
  const auto device = discovery.findWatermarkDevice(record_.deviceUID(services_.shared));
  if (!device) {
    log_.error("feeder: watermark device not found");
    return false;
  }
  const auto stream = discovery.findSinkStream(*device);
  if (!stream) {
    log_.error("feeder: sink stream not found on device %u", *device);
    return false;
  }
  deviceID_ = *device;
  sinkStreamID_ = *stream;

  std::shared_ptr<SinkBufferQueue> sinkQueue;
  OSStatus status = services_.media.copyBufferQueue(sinkStreamID_, &sinkQueue);
  if (status != kCMIOHardwareNoError || !sinkQueue) {
    log_.error("feeder: CMIOStreamCopyBufferQueue failed status=%d", status);
    return false;
  }
  sinkQueue_ = std::move(sinkQueue);
  status = services_.media.startStream(deviceID_, sinkStreamID_);
  if (status != kCMIOHardwareNoError) {
    log_.error("feeder: CMIODeviceStartStream failed status=%d", status);
    sinkQueue_.reset();
    return false;
  }

  streamStarted_ = true;
  // Ahead of every frame of this start.
  submit([](SinkFeeder& self) {
    self.enqueuedFrames_ = 0;
    self.droppedFrames_ = 0;
    self.captureStartedAt_ = self.services_.clock.now();
  });
  log_.info("feeder: sink started");

  // Without a pool every frame is skipped.
  outputPool_ = services_.media.makePixelBufferPool(kWidth, kHeight);
  startCaptureIfAuthorized();
  startFallbackTimer();
  return true;
}

void SinkFeeder::startCaptureIfAuthorized() {
  if (services_.capture.authorizationStatus() != CaptureAuthorizationStatus::authorized) return;
  if (record_.isFallback()) return;
  const CameraDiscovery discovery(services_.media, services_.capture, services_.shared);
  if (!discovery.isCaptureDevicePresent(record_.physicalUID)) return;
  std::unique_ptr<CaptureSession> session =
      services_.capture.makeSession(CaptureSessionPreset::hd1280x720);
  if (!session || !session->addInput(record_.physicalUID)) return;
  std::weak_ptr<SinkFeeder> weak = weak_from_this();
  const bool added = session->addVideoOutput(*queue_, /*discardsLateFrames=*/true,
                                             [weak](const CapturedPicture& picture) {
                                               if (auto self = weak.lock())
                                                 self->captureOutput(picture);
                                             });
  if (!added) return;

  // Installed whole before any picture can arrive; started once the queue gets to it,
  // unless a newer session or stop() replaced it meanwhile.
  CaptureSession* installed = session.get();
  queue_->sync([&] {
    session_ = std::move(session);
    captureStartedAt_ = services_.clock.now();
  });
  submit([installed](SinkFeeder& self) {
    if (self.session_.get() == installed) installed->startRunning();
  });
}

void SinkFeeder::startFallbackTimer() {
  std::weak_ptr<SinkFeeder> weak = weak_from_this();
  fallbackTimer_ =
      services_.startTimer(*queue_, 1.0 / CameraExtensionShared::framesPerSecond, [weak] {
        if (auto self = weak.lock()) self->fallbackTick();
      });
}

void SinkFeeder::stop() {
  fallbackTimer_.reset();
  queue_->sync([this] {
    if (session_) session_->stopRunning();
    session_.reset();
  });
  if (streamStarted_) {
    services_.media.stopStream(deviceID_, sinkStreamID_);
    streamStarted_ = false;
  }
  // The pool stays; the next start replaces it.
  sinkQueue_.reset();
}

void SinkFeeder::ensureCaptureIfAuthorized() {
  if (!streamStarted_) return;
  bool capturing = false;
  queue_->sync([&] { capturing = session_ != nullptr; });
  if (!capturing) startCaptureIfAuthorized();
}

bool SinkFeeder::isFeeding() const {
  return streamStarted_;
}

bool SinkFeeder::isBoundToLiveDevice() const {
  if (!streamStarted_) return false;
  const CameraDiscovery discovery(services_.media, services_.capture, services_.shared);
  const auto device = discovery.findWatermarkDevice(record_.deviceUID(services_.shared));
  return device && *device == deviceID_;
}

void SinkFeeder::captureOutput(const CapturedPicture& picture) {
  lastCaptureFrameAt_ = services_.clock.now();
  if (picture.pixels) enqueueComposited(picture.pixels.get());
}

void SinkFeeder::fallbackTick() {
  // While the camera delivers, its pictures alone pace the output.
  if (services_.clock.now() - lastCaptureFrameAt_ >= cameraSilence) enqueueComposited(nullptr);
}

void SinkFeeder::enqueueComposited(const PixelBuffer* source) {
  if (!sinkQueue_ || !outputPool_) return;
  // A full queue is found before any pixel work.
  if (sinkQueue_->count() >= sinkQueue_->capacity()) {
    if (++droppedFrames_ == 1) log_.info("feeder: sink queue full, dropping frames");
    return;
  }
  std::shared_ptr<PixelBuffer> buffer = outputPool_->createPixelBuffer();
  if (!buffer || !holdsFrame(*buffer)) return;
  if (source) {
    if (!scaleAspectFill(*source, *buffer)) return;
  } else {
    drawPlaceholder(*buffer);
  }
  if (transcribing_) drawBadge(*buffer);

  SampleBuffer sample{std::move(buffer), services_.clock.now(),
                      MediaDuration{1, CameraExtensionShared::framesPerSecond}};
  const OSStatus status = sinkQueue_->enqueue(std::move(sample));
  ++enqueuedFrames_;
  if (status != kCMIOHardwareNoError) {
    log_.error("feeder: enqueue status=%d camera=%d", status, source ? 1 : 0);
  } else if (enqueuedFrames_ == 1) {
    log_.info("feeder: enqueue status=%d camera=%d", status, source ? 1 : 0);
  }
}

void SinkFeeder::drawPlaceholder(PixelBuffer& buffer) {
  const double now = services_.clock.now();
  const bool authorized =
      services_.capture.authorizationStatus() == CaptureAuthorizationStatus::authorized;
  // The camera may still come: black rather than a card that would flash by.
  if (authorized && !(now - captureStartedAt_ > blackPeriod)) {
    std::memset(buffer.mutableBytes(), 0, buffer.dataSize());
    return;
  }
  if (now - placeholderMessageCheckedAt_ >= messageCheckInterval) {
    placeholderMessageCheckedAt_ = now;
    placeholderMessage_ = currentMessage(authorized);
  }
  auto custom = placeholderTexts_.find(placeholderMessage_);
  const std::string text = custom != placeholderTexts_.end()
                               ? custom->second
                               : fallbackText(placeholderMessage_, brandedAppName_);
  if (!drawCard(buffer, text)) std::memset(buffer.mutableBytes(), 0, buffer.dataSize());
}

PlaceholderMessage SinkFeeder::currentMessage(bool authorized) const {
  if (!authorized) return PlaceholderMessage::allowCameraAccess;
  if (record_.isFallback()) return PlaceholderMessage::cameraUnavailable;
  // Asked only when this feeder's own capture has given nothing for a second, so a
  // camera running then is held by another application.
  const CameraDiscovery discovery(services_.media, services_.capture, services_.shared);
  if (discovery.isCaptureDevicePresent(record_.physicalUID) &&
      discovery.isCameraInUse(record_.physicalUID)) {
    return PlaceholderMessage::cameraInUse;
  }
  return PlaceholderMessage::cameraUnavailable;
}

bool SinkFeeder::drawCard(PixelBuffer& buffer, const std::string& text) {
  if (!card_ || cardText_ != text) {
    auto card = std::make_unique<MemoryPixelBuffer>(kWidth, kHeight);
    const bool drawn = drawInPixelBuffer(*card, [&](cairo_t* context) {
      std::lock_guard lock(*services_.fontsLock);
      PlaceholderRenderer::draw(context, kWidth, kHeight, text, services_.fonts);
    });
    if (!drawn) return false;
    card_ = std::move(card);
    cardText_ = text;
  }
  const size_t row = static_cast<size_t>(card_->bytesPerRow());
  for (int y = 0; y < kHeight; ++y) {
    std::memcpy(buffer.mutableBytes() + static_cast<size_t>(y) * buffer.bytesPerRow(),
                card_->bytes() + y * row, row);
  }
  return true;
}

void SinkFeeder::drawBadge(PixelBuffer& buffer) {
  const double now = services_.clock.now();
  drawInPixelBuffer(buffer, [&](cairo_t* context) {
    const double level = audioEnvelope_.advance(targetAudioLevel_, now);
    std::lock_guard lock(*services_.fontsLock);
    badgeRenderer_.draw(context, kWidth, kHeight, level, now - startedAt_, services_.fonts);
  });
}

int64_t SinkFeeder::enqueuedFrames() const {
  int64_t frames = 0;
  queue_->sync([&] { frames = enqueuedFrames_; });
  return frames;
}

int64_t SinkFeeder::badgeNameLayouts() const {
  int64_t layouts = 0;
  queue_->sync([&] { layouts = badgeRenderer_.nameLayouts(); });
  return layouts;
}

int64_t SinkFeeder::droppedFrames() const {
  int64_t frames = 0;
  queue_->sync([&] { frames = droppedFrames_; });
  return frames;
}

bool SinkFeeder::hasCaptureSession() const {
  bool capturing = false;
  queue_->sync([&] { capturing = session_ != nullptr; });
  return capturing;
}

PlaceholderMessage SinkFeeder::placeholderMessage() const {
  PlaceholderMessage message = PlaceholderMessage::cameraUnavailable;
  queue_->sync([&] { message = placeholderMessage_; });
  return message;
}

}  // namespace mervanto
