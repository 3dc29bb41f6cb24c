// The source stream: properties, sending, and the observation of its readers.
#include "MervantoLensExtension/extension_stream_source.h"

#include "camera-shared/camera_extension_shared.h"

namespace mervanto {

// Presents one outgoing video stream to the camera host, passes frames to it and turns its client
// lists into consumer reports. Construction makes the stream with this object as its source, then
// observes the clients through that stream. Frames enter at send, which converts their time before
// the stream gets them; reports run separately, from the host's callback to onConsumersChanged,
// until the observation is invalidated.
ExtensionStreamSource::ExtensionStreamSource(const std::string& localizedName,
                                             const std::string& streamID, StreamFormat streamFormat,
                                             CameraExtensionHost& host, CodeSigning& codeSigning,
                                             Logger log, ConsumersChanged onConsumersChanged)
    : streamFormat_(streamFormat), log_(std::move(log)) {
  stream_ = host.makeStream(localizedName, streamID, StreamDirection::source,
                            StreamClockType::hostTime, *this);
  // The callback keeps a reference to codeSigning, so that object must outlive the observation.
  consumersObservation_ = stream_->observeStreamingClients(
      [&codeSigning,
       onConsumersChanged = std::move(onConsumersChanged)](std::vector<ClientRef> clients) {
        std::vector<SourceConsumer> consumers;
        consumers.reserve(clients.size());
        for (const auto& client : clients) {
          // Null clients are skipped, so a report can be shorter than the host's list; an empty
          // list is still reported.
          if (client) consumers.push_back(SourceConsumer::of(*client, codeSigning));
        }
        onConsumersChanged(std::move(consumers));
      });
}

ExtensionStreamSource::~ExtensionStreamSource() {
  stopObservingConsumers();
}

std::set<StreamProperty> ExtensionStreamSource::availableProperties() const {
  return {StreamProperty::activeFormatIndex, StreamProperty::frameDuration};
}

StreamProperties ExtensionStreamSource::streamProperties(
    const std::set<StreamProperty>& requested) const {
  StreamProperties properties;
  if (requested.count(StreamProperty::activeFormatIndex)) properties.activeFormatIndex = 0;
  if (requested.count(StreamProperty::frameDuration)) {
    properties.frameDuration = MediaDuration{1, CameraExtensionShared::framesPerSecond};
  }
  return properties;
}

bool ExtensionStreamSource::startStream() {
  log_.info("source: consumer started");
  return true;
}

bool ExtensionStreamSource::stopStream() {
  log_.info("source: consumer stopped");
  return true;
}

std::optional<uint64_t> ExtensionStreamSource::hostTimeNanoseconds(double presentationSeconds) {
  double nanoseconds = presentationSeconds * 1e9;
  // 2^64: the first value a 64-bit count cannot hold. NaN fails both tests.
  if (!(nanoseconds > -1.0 && nanoseconds < 18446744073709551616.0)) return std::nullopt;
  // The cast drops the fraction: 2.9 gives 2 and -0.5 gives 0. Outside the range checked above it
  // would be undefined behaviour.
  return static_cast<uint64_t>(nanoseconds);
}

bool ExtensionStreamSource::send(const SampleBuffer& buffer) {
  auto hostTime = hostTimeNanoseconds(buffer.presentationSeconds);
  if (!hostTime) return false;
  stream_->sendSampleBuffer(buffer, *hostTime);
  return true;
}

void ExtensionStreamSource::stopObservingConsumers() {
  std::unique_ptr<StreamingClientsObservation> observation;
  {
    std::lock_guard lock(observationMutex_);
    // Moving the pointer out leaves null, so a second stop, or the destructor after one, finds
    // nothing to invalidate.
    observation = std::move(consumersObservation_);
  }
  // Runs with the mutex released, so a report that itself stops the observation does not block on
  // it.
  if (observation) observation->invalidate();
}

}  // namespace mervanto
