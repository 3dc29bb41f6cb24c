// One published virtual camera: its device and streams, the apps reading it as
// published to the helper, the helper's frames passed on, and black or placeholder
// frames while the helper does not feed it.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "MervantoLensExtension/extension_services.h"
#include "MervantoLensExtension/extension_sink_stream_source.h"
#include "MervantoLensExtension/extension_stream_source.h"
#include "MervantoLensExtension/source_consumer.h"
#include "camera-shared/watermark_camera_record.h"
#include "platform/camera_extension_host.h"
#include "platform/runtime/dispatch_queue.h"

namespace mervanto {

class ExtensionDeviceSource : public CameraExtensionDeviceSource,
                              public std::enable_shared_from_this<ExtensionDeviceSource> {
 public:
  // Seconds of black at the start of every placeholder period.
  static constexpr double blackPeriod = 1.5;
  // Seconds without a sink frame (counted from the sink's start or its last frame)
  // after which feeding counts as ended.
  static constexpr double feedingTimeout = 2.0;
  // Seconds between two looks at the age of the feed while it counts as feeding.
  static constexpr double feedCheckInterval = 0.25;
  // Seconds between two choices of the placeholder text.
  static constexpr double textCheckInterval = 1.0;
  // Seconds from 1970-01-01 to 2001-01-01, the origin of the helper's heartbeat.
  static constexpr double heartbeatEpochOffset = 978307200.0;
  static constexpr uint32_t virtualTransport = 0x76697274;  // 'virt'

  // Builds the device named after `record` and `baseName`, with its source stream
  // (name + " Video") and sink stream (name + " Sink"), and publishes a count of 0.
  // When the host refuses the streams, `services.stopProgram` is called with
  // "Failed to add streams: <description>" and null is returned. Card drawings of
  // all devices share `fontsLock`, since they share one font set.
  static std::shared_ptr<ExtensionDeviceSource> create(const WatermarkCameraRecord& record,
                                                       const std::string& baseName,
                                                       ExtensionServices services,
                                                       std::shared_ptr<std::mutex> fontsLock);
  ~ExtensionDeviceSource() override;
  ExtensionDeviceSource(const ExtensionDeviceSource&) = delete;
  ExtensionDeviceSource& operator=(const ExtensionDeviceSource&) = delete;

  const std::shared_ptr<CameraExtensionDevice>& device() const { return device_; }
  const WatermarkCameraRecord& record() const { return record_; }
  ExtensionStreamSource& sourceStream() const { return *sourceStream_; }
  ExtensionSinkStreamSource& sinkStream() const { return *sinkStream_; }

  std::set<DeviceProperty> availableProperties() const override;
  DeviceProperties deviceProperties(const std::set<DeviceProperty>& requested) const override;
  bool setDeviceProperties(const DeviceProperties&) override { return true; }

  // Stops following the readers, then publishes an empty list and stops the
  // placeholder frames; later reports change nothing. Returns once done.
  void retire();

  // Passes a frame from the sink on to the readers, on the calling thread, and
  // notes that the helper feeds the camera (again, after a stall).
  void forwardSinkFrame(const SampleBuffer& buffer);
  // The sink's start (true) or stop (false).
  void setSinkFeeding(bool feeding);
  void setConsumers(std::vector<SourceConsumer> consumers);

  // For tests and diagnostics; each waits for the queue that owns the value.
  std::vector<SourceConsumer> consumers() const;
  bool placeholderTimerRunning() const;
  bool feedCheckRunning() const;
  bool sinkFeeding() const;
  std::vector<std::string> placeholderTexts() const;

 private:
  struct PrivateTag {};

 public:
  ExtensionDeviceSource(PrivateTag, const WatermarkCameraRecord& record, ExtensionServices services,
                        std::shared_ptr<std::mutex> fontsLock);

 private:
  // Builds streams, buffers and the device; the error text when the streams are refused.
  std::optional<std::string> build(const std::string& baseName);

  // On the state queue.
  void publishConsumerCount();
  // Starts or stops both timers as the state asks.
  void updateTimers();
  void updatePlaceholderTimer();
  // The feed check runs while feeding: it ends a feed whose last frame is too old.
  void updateFeedCheck();
  void checkFeed();
  // On the timer queue.
  void emitPlaceholderFrame();
  std::shared_ptr<const PixelBuffer> currentPlaceholderBuffer();
  std::shared_ptr<const PixelBuffer> renderCard(const std::string& text);

  ExtensionServices services_;
  Logger log_;
  WatermarkCameraRecord record_;
  std::shared_ptr<std::mutex> fontsLock_;
  StreamFormat streamFormat_;

  std::unique_ptr<SerialQueue> timerQueue_;
  std::unique_ptr<SerialQueue> stateQueue_;

  std::unique_ptr<ExtensionStreamSource> sourceStream_;
  std::shared_ptr<ExtensionSinkStreamSource> sinkStream_;
  std::unique_ptr<PixelBufferPool> pixelBufferPool_;
  std::shared_ptr<const PixelBuffer> blackBuffer_;
  // Declared after the streams, so that it lets go of them before they go.
  std::shared_ptr<CameraExtensionDevice> device_;

  // Owned by the state queue.
  std::vector<SourceConsumer> consumerIdentities_;
  bool retired_ = false;
  bool sinkFeeding_ = false;
  // Feeding was ended by the feed check, not by the sink's stop.
  bool feedStalled_ = false;
  // The sink's start or its last frame, whichever came last.
  double lastFeedAt_;
  double placeholderSince_;
  std::unique_ptr<QueueTimer> placeholderTimer_;
  std::unique_ptr<QueueTimer> feedCheckTimer_;

  // Owned by the timer queue.
  std::map<std::string, std::shared_ptr<const PixelBuffer>> placeholderBuffers_;
  std::optional<std::string> placeholderText_;
  double placeholderTextCheckedAt_;
};

}  // namespace mervanto
