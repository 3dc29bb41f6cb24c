// The feeder that keeps one virtual camera supplied with pictures: the physical
// camera's picture cropped to the frame with the transcription badge, or black and
// placeholder cards while there is no picture, pushed into the camera's sink stream.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "camera-helper/audio_level_envelope.h"
#include "camera-helper/badge_renderer.h"
#include "camera-helper/camera_feeder.h"
#include "camera-helper/helper_log.h"
#include "camera-shared/camera_extension_shared.h"
#include "camera-shared/placeholder_message.h"
#include "camera-shared/watermark_camera_record.h"
#include "platform/capture_devices.h"
#include "platform/clock.h"
#include "platform/media_devices.h"
#include "platform/memory_pixel_buffer.h"
#include "platform/pixel_buffer.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/runtime/queue_timer.h"
#include "platform/unified_log.h"

namespace mervanto {

class FontSet;

// What a feeder takes from the platform. Every reference must outlive the feeders.
struct FeederServices {
  // The camera system: the virtual device, its sink stream and the output pool.
  MediaDevices& media;
  // The physical camera and the camera permission.
  CaptureDevices& capture;
  const CameraExtensionShared& shared;
  // now(): the host clock, which also stamps the frames.
  const Clock& clock;
  UnifiedLog& log;
  // The fonts of the badge's name and the cards; without them no text is drawn.
  const FontSet* fonts;
  // Feeders that draw with the same fonts share this lock. When null, a feeder made
  // by create() takes one of its own, and the feeders of one factory() share one.
  std::shared_ptr<std::mutex> fontsLock;
  // The frame-rate timer.
  QueueTimerFactory startTimer;

  // The feeder's logger: the helper's log, category "feeder".
  HelperLog logger() const { return HelperLog(log, "feeder"); }
};

// Frames are made on the feeder's own serial queue: capture callbacks, the 30 Hz
// timer that takes over one second after the last camera picture, composition and
// enqueueing. start, stop, ensureCaptureIfAuthorized, isFeeding and
// isBoundToLiveDevice are called from one thread at a time (the camera service's
// state queue); the setters from any thread. Releasing a started feeder stops
// nothing but its capture and timer: call stop() first.
class SinkFeeder : public CameraFeeder, public std::enable_shared_from_this<SinkFeeder> {
 public:
  // Seconds without a camera picture after which placeholders take over.
  static constexpr double cameraSilence = 1.0;
  // Seconds of black after a capture began while the camera may still come.
  static constexpr double blackPeriod = 2.0;
  // Seconds between two choices of the placeholder card's kind.
  static constexpr double messageCheckInterval = 1.0;

  // A feeder for `record`; nothing is opened until start().
  static std::shared_ptr<SinkFeeder> create(const WatermarkCameraRecord& record,
                                            FeederServices services);
  // Makes feeders of these services for the camera service.
  static CameraFeederFactory factory(FeederServices services);

  ~SinkFeeder() override;
  SinkFeeder(const SinkFeeder&) = delete;
  SinkFeeder& operator=(const SinkFeeder&) = delete;

  void setTranscribing(bool transcribing) override;
  void setAudioLevel(double level) override;
  void setAppName(const std::string& name) override;
  void setPlaceholderTexts(const std::map<PlaceholderMessage, std::string>& texts) override;

  bool start() override;
  void stop() override;
  void ensureCaptureIfAuthorized() override;
  bool isFeeding() const override;
  bool isBoundToLiveDevice() const override;

  const WatermarkCameraRecord& record() const { return record_; }
  // The virtual device and its sink stream as start last found them; 0 before.
  CMIOObjectID deviceID() const { return deviceID_; }
  CMIOObjectID sinkStreamID() const { return sinkStreamID_; }

  // For tests and diagnostics; each waits for the feeder's queue.
  // Frames submitted since start, failed enqueues included.
  int64_t enqueuedFrames() const;
  // Frames skipped since start because the sink queue was full.
  int64_t droppedFrames() const;
  // How often the badge laid a name out since the feeder was made.
  int64_t badgeNameLayouts() const;
  bool hasCaptureSession() const;
  // The kind of card shown last, or to be shown first.
  PlaceholderMessage placeholderMessage() const;

 private:
  struct PrivateTag {};

 public:
  SinkFeeder(PrivateTag, const WatermarkCameraRecord& record, FeederServices services);

 private:
  // Caller's thread.
  void startCaptureIfAuthorized();
  void startFallbackTimer();

  // On the queue.
  void captureOutput(const CapturedPicture& picture);
  void fallbackTick();
  void enqueueComposited(const PixelBuffer* source);
  void drawPlaceholder(PixelBuffer& buffer);
  bool drawCard(PixelBuffer& buffer, const std::string& text);
  void drawBadge(PixelBuffer& buffer);
  PlaceholderMessage currentMessage(bool authorized) const;
  // Runs `work` on the queue later, if the feeder still exists then.
  void submit(std::function<void(SinkFeeder&)> work);

  FeederServices services_;
  HelperLog log_;
  const WatermarkCameraRecord record_;
  const double startedAt_;
  std::unique_ptr<SerialQueue> queue_;

  // Written by the caller while no frame work runs: before the timer and the capture
  // start, or after stop's pass through the queue.
  std::shared_ptr<SinkBufferQueue> sinkQueue_;
  CMIOObjectID deviceID_ = 0;
  CMIOObjectID sinkStreamID_ = 0;
  bool streamStarted_ = false;
  std::unique_ptr<PixelBufferPool> outputPool_;
  std::unique_ptr<QueueTimer> fallbackTimer_;

  // Owned by the queue.
  std::unique_ptr<CaptureSession> session_;
  double lastCaptureFrameAt_;
  bool transcribing_ = false;
  double targetAudioLevel_ = 0;
  AudioLevelEnvelope audioEnvelope_;
  BadgeRenderer badgeRenderer_;
  std::map<PlaceholderMessage, std::string> placeholderTexts_;
  std::optional<std::string> brandedAppName_;
  double captureStartedAt_;
  PlaceholderMessage placeholderMessage_ = PlaceholderMessage::cameraUnavailable;
  double placeholderMessageCheckedAt_;
  // Counted since the last start.
  int64_t enqueuedFrames_ = 0;
  int64_t droppedFrames_ = 0;
  // The last card drawn, copied into every frame while its text stays.
  std::optional<std::string> cardText_;
  std::unique_ptr<MemoryPixelBuffer> card_;
};

}  // namespace mervanto
