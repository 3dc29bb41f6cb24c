// The source stream of a virtual camera: the stream video apps read, the frames
// handed to them, and the apps currently reading it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "MervantoLensExtension/source_consumer.h"
#include "platform/camera_extension_host.h"
#include "platform/code_signing.h"
#include "platform/unified_log.h"

namespace mervanto {

class ExtensionStreamSource : public CameraExtensionStreamSource {
 public:
  using ConsumersChanged = std::function<void(std::vector<SourceConsumer>)>;

  // Creates the source-direction stream on the host-time clock and starts observing
  // its streaming clients: every later change (not the current value) is reported to
  // `onConsumersChanged`, in the host's order, on the host's thread.
  ExtensionStreamSource(const std::string& localizedName, const std::string& streamID,
                        StreamFormat streamFormat, CameraExtensionHost& host,
                        CodeSigning& codeSigning, Logger log, ConsumersChanged onConsumersChanged);
  ~ExtensionStreamSource() override;
  ExtensionStreamSource(const ExtensionStreamSource&) = delete;
  ExtensionStreamSource& operator=(const ExtensionStreamSource&) = delete;

  const std::shared_ptr<CameraExtensionStream>& stream() const { return stream_; }

  std::vector<StreamFormat> formats() const override { return {streamFormat_}; }
  std::set<StreamProperty> availableProperties() const override;
  StreamProperties streamProperties(const std::set<StreamProperty>& requested) const override;
  bool setStreamProperties(const StreamProperties&) override { return true; }
  bool authorizedToStartStream(const ClientRef&) override { return true; }
  // Only logged: consumers are tracked through the streaming clients.
  bool startStream() override;
  bool stopStream() override;

  // Hands `buffer` to every streaming client, stamped with its presentation time in
  // nanoseconds (truncated). A frame whose time is not a number, infinite, at or
  // below -1 ns, or beyond 64 bits of nanoseconds has no host time and is dropped;
  // returns whether the frame was sent.
  bool send(const SampleBuffer& buffer);

  // Ends the observation of the streaming clients; no report starts after it.
  void stopObservingConsumers();

  // The host time of a presentation time, if it has one.
  static std::optional<uint64_t> hostTimeNanoseconds(double presentationSeconds);

 private:
  StreamFormat streamFormat_;
  Logger log_;
  std::shared_ptr<CameraExtensionStream> stream_;
  std::mutex observationMutex_;
  std::unique_ptr<StreamingClientsObservation> consumersObservation_;
};

}  // namespace mervanto
