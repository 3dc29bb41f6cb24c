// A virtual camera's device source: construction, consumer publishing, frame
// forwarding and the placeholder frames.
#include "MervantoLensExtension/extension_device_source.h"

#include <cstring>
#include <limits>
#include <utility>

#include "camera-shared/buffer_drawing.h"
#include "camera-shared/placeholder_message.h"
#include "camera-shared/placeholder_renderer.h"
#include "platform/runtime/queue_disposal.h"

namespace mervanto {
namespace {

// Feeds one virtual camera's readers from two sources: frames arriving at the sink, or black and
// then a text card made here while none arrive. Changes of readers and of feeding are queued to
// the state queue and end in updateTimers, which picks the placeholder timer, the feed check or
// neither. Placeholder frames are made on a separate timer queue, which reads the state queue
// synchronously; code on the state queue must therefore not wait for the timer queue, or the two
// would block each other. Real frames skip both queues and go out on the calling thread.
constexpr uint32_t kBGRA = 0x42475241;
// Any clock reading minus this is infinite, so a time that was never set counts as older than
// every interval.
constexpr double kDistantPast = -std::numeric_limits<double>::infinity();

std::unique_ptr<SharedDefaults> openDefaults(SharedDefaultsSuites& suites) {
  return suites.open(std::string(CameraExtensionShared::appGroupId));
}

}  // namespace

// Two steps are needed because build hands out weak_from_this(), which stays empty until a
// shared_ptr owns the object, so the constructor cannot do that work.
std::shared_ptr<ExtensionDeviceSource> ExtensionDeviceSource::create(
    const WatermarkCameraRecord& record, const std::string& baseName, ExtensionServices services,
    std::shared_ptr<std::mutex> fontsLock) {
  auto source = std::make_shared<ExtensionDeviceSource>(PrivateTag{}, record, std::move(services),
                                                        std::move(fontsLock));
  if (auto error = source->build(baseName)) {
    // Goes through the source's own copy, since the `services` parameter has been moved from.
    source->services_.stopProgram(*error);
    return nullptr;
  }
  return source;
}

// log_ is made from services_, not from the moved-from parameter, so services_ has to stay
// declared before log_ in the class.
ExtensionDeviceSource::ExtensionDeviceSource(PrivateTag, const WatermarkCameraRecord& record,
                                             ExtensionServices services,
                                             std::shared_ptr<std::mutex> fontsLock)
    : services_(std::move(services)),
      log_(services_.logger()),
      record_(record),
      fontsLock_(std::move(fontsLock)),
      streamFormat_{kBGRA, CameraExtensionShared::frameWidth, CameraExtensionShared::frameHeight,
                    MediaDuration{1, CameraExtensionShared::framesPerSecond}},
      timerQueue_(std::make_unique<SerialQueue>("com.mervanto.desktop.camera.placeholder")),
      stateQueue_(std::make_unique<SerialQueue>("com.mervanto.desktop.camera.state")),
      lastFeedAt_(kDistantPast),
      placeholderSince_(kDistantPast),
      placeholderTextCheckedAt_(kDistantPast) {}

ExtensionDeviceSource::~ExtensionDeviceSource() {
  // The timers and the observation go before the queues they run on.
  placeholderTimer_.reset();
  feedCheckTimer_.reset();
  if (sourceStream_) sourceStream_->stopObservingConsumers();
  // A block that has locked its weak pointer can hold the last reference, so this destructor may
  // run on one of these two queues. That is why both go to disposeQueue and are not left to
  // ordinary member destruction.
  disposeQueue(std::move(timerQueue_));
  disposeQueue(std::move(stateQueue_));
}

std::optional<std::string> ExtensionDeviceSource::build(const std::string& baseName) {
  // The format is a plain value here, so its creation cannot fail.
  stateQueue_->sync([this] { publishConsumerCount(); });

  std::string name = record_.displayName(baseName);
  Uuid deviceUID = record_.deviceUID(services_.shared);
  device_ = services_.host.makeDevice(name, deviceUID, deviceUID.uuidString(), *this);

  pixelBufferPool_ = services_.host.makePixelBufferPool(kBGRA, CameraExtensionShared::frameWidth,
                                                        CameraExtensionShared::frameHeight);
  // One zeroed buffer serves all black frames. Without a pool or a buffer blackBuffer_ stays null,
  // and the black period then sends nothing.
  if (pixelBufferPool_) {
    if (auto black = pixelBufferPool_->createPixelBuffer()) {
      std::memset(black->mutableBytes(), 0, black->dataSize());
      blackBuffer_ = std::move(black);
    }
  }

  // The streams belong to this object, so callbacks holding a strong pointer would form a cycle
  // and it would never be destroyed.
  std::weak_ptr<ExtensionDeviceSource> weakSelf = weak_from_this();
  sourceStream_ = std::make_unique<ExtensionStreamSource>(
      name + " Video", record_.sourceStreamUID(services_.shared).uuidString(), streamFormat_,
      services_.host, services_.codeSigning, log_,
      [weakSelf](std::vector<SourceConsumer> consumers) {
        if (auto self = weakSelf.lock()) self->setConsumers(std::move(consumers));
      });
  sinkStream_ = ExtensionSinkStreamSource::create(
      name + " Sink", record_.sinkStreamUID(services_.shared).uuidString(), streamFormat_,
      [weakSelf](const SampleBuffer& buffer) {
        if (auto self = weakSelf.lock()) self->forwardSinkFrame(buffer);
      },
      [weakSelf](bool feeding) {
        if (auto self = weakSelf.lock()) self->setSinkFeeding(feeding);
      },
      std::string(CameraExtensionShared::teamIdentifier), services_.shared.helperBundleIdentifier(),
      {services_.host, services_.codeSigning, services_.processes, services_.applications,
       services_.clock, log_, services_.scheduleRetry});

  // The source stream is added before the sink; the first refusal ends the build, and create then
  // drops the whole object.
  for (const auto& stream : {sourceStream_->stream(), sinkStream_->stream()}) {
    if (auto error = device_->addStream(stream))
      return "Failed to add streams: " + error->description;
  }
  return std::nullopt;
}

std::set<DeviceProperty> ExtensionDeviceSource::availableProperties() const {
  return {DeviceProperty::transportType, DeviceProperty::model};
}

// Properties that were not asked for stay unset: a request for the model alone leaves
// transportType without a value.
DeviceProperties ExtensionDeviceSource::deviceProperties(
    const std::set<DeviceProperty>& requested) const {
  DeviceProperties properties;
  if (requested.count(DeviceProperty::transportType)) properties.transportType = virtualTransport;
  if (requested.count(DeviceProperty::model)) properties.model = services_.shared.deviceModelUID();
  return properties;
}

// The notification goes last, so both values are already set when a listener reacts. It is posted
// even when the defaults cannot be opened.
void ExtensionDeviceSource::publishConsumerCount() {
  if (auto defaults = openDefaults(services_.defaults)) {
    const Uuid deviceUID = record_.deviceUID(services_.shared);
    PlistArray identities;
    identities.reserve(consumerIdentities_.size());
    for (const auto& consumer : consumerIdentities_)
      identities.push_back(consumer.plist());
    defaults->set(services_.shared.consumerCountDefaultsKey(deviceUID),
                  static_cast<int64_t>(consumerIdentities_.size()));
    defaults->set(services_.shared.consumerIdentitiesDefaultsKey(deviceUID), identities);
  }
  services_.notifyCenter.post(services_.shared.consumersChangedNotification());
}

void ExtensionDeviceSource::setConsumers(std::vector<SourceConsumer> consumers) {
  std::weak_ptr<ExtensionDeviceSource> weakSelf = weak_from_this();
  stateQueue_->async([weakSelf, consumers = std::move(consumers)]() mutable {
    auto self = weakSelf.lock();
    // Tested on the queue, so a report queued before retirement but run after it is dropped. The
    // comparison respects order: readers 501, 502 becoming 502, 501 is a change and is published.
    if (!self || self->retired_ || consumers == self->consumerIdentities_) return;
    self->consumerIdentities_ = std::move(consumers);
    self->publishConsumerCount();
    self->updateTimers();
  });
}

void ExtensionDeviceSource::forwardSinkFrame(const SampleBuffer& buffer) {
  std::weak_ptr<ExtensionDeviceSource> weakSelf = weak_from_this();
  stateQueue_->async([weakSelf] {
    auto self = weakSelf.lock();
    if (!self) return;
    self->lastFeedAt_ = self->services_.clock.now();
    // Only the first frame of a feed gets in here; later ones just refresh lastFeedAt_. A frame
    // counts as feeding even if no start was reported before it.
    if (!self->sinkFeeding_) {
      if (self->feedStalled_) self->log_.info("sink: feed resumed");
      self->feedStalled_ = false;
      self->sinkFeeding_ = true;
      self->updateTimers();
    }
  });
  sourceStream_->send(buffer);
}

void ExtensionDeviceSource::setSinkFeeding(bool feeding) {
  std::weak_ptr<ExtensionDeviceSource> weakSelf = weak_from_this();
  stateQueue_->async([weakSelf, feeding] {
    auto self = weakSelf.lock();
    if (!self) return;
    // A started sink has two seconds for its first frame.
    if (feeding) self->lastFeedAt_ = self->services_.clock.now();
    // Cleared on start and stop alike, so that only a frame ending a real stall is logged as a
    // resumed feed.
    self->feedStalled_ = false;
    self->sinkFeeding_ = feeding;
    self->updateTimers();
  });
}

// Both conditions hinge on sinkFeeding_, so the two timers exclude each other. Readers without a
// feed get the placeholder, a feed gets the check with or without readers, and with neither no
// timer runs.
void ExtensionDeviceSource::updateTimers() {
  updatePlaceholderTimer();
  updateFeedCheck();
}

void ExtensionDeviceSource::updatePlaceholderTimer() {
  if (!consumerIdentities_.empty() && !sinkFeeding_) {
    // A running timer keeps its start time, so a second reader joining does not bring the black
    // period back.
    if (placeholderTimer_) return;
    // Set before the timer starts, so that its first tick already measures from the new period.
    placeholderSince_ = services_.clock.now();
    std::weak_ptr<ExtensionDeviceSource> weakSelf = weak_from_this();
    placeholderTimer_ = services_.startTimer(
        *timerQueue_, 1.0 / CameraExtensionShared::framesPerSecond, [weakSelf] {
          if (auto self = weakSelf.lock()) self->emitPlaceholderFrame();
        });
    return;
  }
  placeholderTimer_.reset();
}

void ExtensionDeviceSource::updateFeedCheck() {
  // A sink can still report after retirement, hence retired_ here. The placeholder needs no such
  // test, because a retired device's reader list stays empty.
  if (sinkFeeding_ && !retired_) {
    if (feedCheckTimer_) return;
    std::weak_ptr<ExtensionDeviceSource> weakSelf = weak_from_this();
    // On the state queue, which owns everything the check reads and changes.
    feedCheckTimer_ = services_.startTimer(*stateQueue_, feedCheckInterval, [weakSelf] {
      if (auto self = weakSelf.lock()) self->checkFeed();
    });
    return;
  }
  feedCheckTimer_.reset();
}

void ExtensionDeviceSource::checkFeed() {
  // With the last frame at 10.0 s, a check at 12.0 s still passes, since the age must exceed 2 s;
  // the next one, about 0.25 s later, ends the feed.
  if (!sinkFeeding_ || services_.clock.now() - lastFeedAt_ <= feedingTimeout) return;
  // The client still holds the sink but sends nothing (a hung or suspended helper):
  // the readers get black and then the card, as when the sink stops, until a frame
  // comes again.
  log_.info("sink: feed stalled, no frame for 2 s");
  sinkFeeding_ = false;
  feedStalled_ = true;
  // Drops the timer whose handler is running now and, if there are readers, starts a placeholder
  // period with black.
  updateTimers();
}

void ExtensionDeviceSource::emitPlaceholderFrame() {
  double since = 0;
  // Read on the state queue, where it is written, so a restarted period is never
  // half seen.
  stateQueue_->sync([&] { since = placeholderSince_; });
  // Exactly 1.5 s is still black, which makes about 45 black frames at 30 per second.
  std::shared_ptr<const PixelBuffer> pixels =
      services_.clock.now() - since > blackPeriod ? currentPlaceholderBuffer() : blackBuffer_;
  if (!pixels) return;
  SampleBuffer frame{std::move(pixels), services_.clock.now(),
                     MediaDuration{1, CameraExtensionShared::framesPerSecond}};
  sourceStream_->send(frame);
}

std::shared_ptr<const PixelBuffer> ExtensionDeviceSource::currentPlaceholderBuffer() {
  double now = services_.clock.now();
  // The defaults are read at most once per textCheckInterval, not on every tick; in between the
  // last text stands.
  if (!placeholderText_ || now - placeholderTextCheckedAt_ >= textCheckInterval) {
    placeholderTextCheckedAt_ = now;
    auto defaults = openDefaults(services_.defaults);
    // Stays 0 when the heartbeat is missing or not a number. The age then reaches back to 2001,
    // which selects openApp.
    double heartbeat = 0;
    if (defaults) {
      if (auto value = defaults->object(services_.shared.helperHeartbeatDefaultsKey())) {
        if (const double* real = value->real()) {
          heartbeat = *real;
        } else if (const int64_t* integer = value->integer()) {
          heartbeat = static_cast<double>(*integer);
        }
      }
    }
    // Moves the wall clock to the heartbeat's origin: a wall time of 978307300 is 100 s after it,
    // so a heartbeat of 97 is 3 s old.
    double age = services_.clock.wallNow() - heartbeatEpochOffset - heartbeat;
    PlaceholderMessage kind = age >= CameraExtensionShared::helperHeartbeatStaleInterval
                                  ? PlaceholderMessage::openApp
                                  : PlaceholderMessage::starting;
    placeholderText_ = text(kind, defaults.get(), services_.shared);
  }
  auto cached = placeholderBuffers_.find(*placeholderText_);
  if (cached != placeholderBuffers_.end()) return cached->second;
  auto card = renderCard(*placeholderText_);
  // The failure is not cached, so the next tick tries to draw the card again.
  if (!card) return blackBuffer_;
  placeholderBuffers_.emplace(*placeholderText_, card);
  return card;
}

std::shared_ptr<const PixelBuffer> ExtensionDeviceSource::renderCard(const std::string& message) {
  if (!pixelBufferPool_) return nullptr;
  std::shared_ptr<PixelBuffer> buffer = pixelBufferPool_->createPixelBuffer();
  if (!buffer) return nullptr;
  const bool drawn = drawInPixelBuffer(*buffer, [&](cairo_t* context) {
    // Each device draws on its own timer queue, so two cards can be drawn at once; this lock keeps
    // them from using the common font set together.
    std::lock_guard lock(*fontsLock_);
    PlaceholderRenderer::draw(context, CameraExtensionShared::frameWidth,
                              CameraExtensionShared::frameHeight, message, services_.fonts);
  });
  if (!drawn) return nullptr;
  return buffer;
}

// Waits on the state queue, so it must not be called from a block running there.
void ExtensionDeviceSource::retire() {
  sourceStream_->stopObservingConsumers();
  stateQueue_->sync([this] {
    // Ending the observation does not recall reports already queued; this flag makes them do
    // nothing.
    retired_ = true;
    consumerIdentities_.clear();
    publishConsumerCount();
    placeholderTimer_.reset();
    feedCheckTimer_.reset();
  });
}

std::vector<SourceConsumer> ExtensionDeviceSource::consumers() const {
  std::vector<SourceConsumer> consumers;
  // Blocks queued earlier run first, so a caller sees the effect of its own preceding setConsumers
  // or setSinkFeeding.
  stateQueue_->sync([&] { consumers = consumerIdentities_; });
  return consumers;
}

bool ExtensionDeviceSource::placeholderTimerRunning() const {
  bool running = false;
  stateQueue_->sync([&] { running = placeholderTimer_ != nullptr; });
  return running;
}

bool ExtensionDeviceSource::feedCheckRunning() const {
  bool running = false;
  stateQueue_->sync([&] { running = feedCheckTimer_ != nullptr; });
  return running;
}

bool ExtensionDeviceSource::sinkFeeding() const {
  bool feeding = false;
  stateQueue_->sync([&] { feeding = sinkFeeding_; });
  return feeding;
}

// Lists the texts whose cards were drawn successfully, in the map's sorted order. The cache
// belongs to the timer queue, so the wait is on that queue and not on the state queue.
std::vector<std::string> ExtensionDeviceSource::placeholderTexts() const {
  std::vector<std::string> texts;
  timerQueue_->sync([&] {
    for (const auto& entry : placeholderBuffers_)
      texts.push_back(entry.first);
  });
  return texts;
}

}  // namespace mervanto
