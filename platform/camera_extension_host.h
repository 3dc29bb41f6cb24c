// The camera-extension host as the extension sees it: a provider to which devices
// are added, devices with their streams, the streams' clients, pixel buffers and
// sample buffers, the properties each level answers, and the host-time clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/pixel_buffer.h"
#include "platform/uuid.h"

namespace mervanto {

// The one format of a stream.
struct StreamFormat {
  uint32_t pixelFormat = 0x42475241;  // 'BGRA'
  int width = 0;
  int height = 0;
  MediaDuration frameDuration;
  bool operator==(const StreamFormat&) const = default;
};

enum class StreamDirection : int { source = 0, sink = 1 };
enum class StreamClockType : int { hostTime = 0 };

// The stream properties a sink source reports.
enum class StreamProperty {
  activeFormatIndex,
  frameDuration,
  sinkBufferQueueSize,
  sinkBuffersRequiredForStartup,
  sinkBufferUnderrunCount,
  sinkEndOfData,
};

// Stream properties answered to the host: each is set only when it was requested.
struct StreamProperties {
  std::optional<int> activeFormatIndex;
  std::optional<MediaDuration> frameDuration;
  std::optional<int> sinkBufferQueueSize;
  std::optional<int> sinkBuffersRequiredForStartup;
  std::optional<int> sinkBufferUnderrunCount;
  std::optional<int> sinkEndOfData;
  bool operator==(const StreamProperties&) const = default;
};

// The properties a device source reports.
enum class DeviceProperty { transportType, model };

struct DeviceProperties {
  std::optional<uint32_t> transportType;
  std::optional<std::string> model;
  bool operator==(const DeviceProperties&) const = default;
};

// The properties a provider source reports.
enum class ProviderProperty { manufacturer };

struct ProviderProperties {
  std::optional<std::string> manufacturer;
  bool operator==(const ProviderProperties&) const = default;
};

// A process connected to a stream. Two client objects are the same client only when
// they are the same object (compare the shared pointers).
class CameraExtensionClient {
 public:
  virtual ~CameraExtensionClient() = default;
  // The process identifier, from the kernel's credentials of the connection.
  virtual int32_t pid() const = 0;
  // The signing identifier the host reports for the client, if any.
  virtual std::optional<std::string> signingID() const = 0;
};
using ClientRef = std::shared_ptr<CameraExtensionClient>;

// An error the host reports for a request.
struct HostError {
  int64_t code = 0;
  std::string description;
};

// What one consume request from a client came back with.
struct ConsumeResult {
  std::optional<SampleBuffer> buffer;  // nothing when the client had no frame ready
  uint64_t sequenceNumber = 0;
  uint32_t discontinuity = 0;
  bool hasMoreSampleBuffers = false;
  std::optional<HostError> error;
};

// What a stream's owner implements; the host calls these on threads of its own.
class CameraExtensionStreamSource {
 public:
  virtual ~CameraExtensionStreamSource() = default;
  virtual std::vector<StreamFormat> formats() const = 0;
  virtual std::set<StreamProperty> availableProperties() const = 0;
  virtual StreamProperties streamProperties(const std::set<StreamProperty>& requested) const = 0;
  // Answers whether the host accepted the values; the values are the source's to judge.
  virtual bool setStreamProperties(const StreamProperties& properties) = 0;
  virtual bool authorizedToStartStream(const ClientRef& client) = 0;
  // Both answer whether the host should consider the call successful.
  virtual bool startStream() = 0;
  virtual bool stopStream() = 0;
};

// Registered interest in a stream's streaming clients; destroying it (or calling
// invalidate) ends the observation, after which the handler never starts again.
class StreamingClientsObservation {
 public:
  virtual ~StreamingClientsObservation() = default;
  virtual void invalidate() = 0;
};

// A stream the host publishes.
class CameraExtensionStream {
 public:
  virtual ~CameraExtensionStream() = default;

  // Sink streams. Asks `client` for its next sample buffer; `completion` runs once,
  // on a host thread, possibly before this returns.
  virtual void consumeSampleBuffer(const ClientRef& client,
                                   std::function<void(ConsumeResult)> completion) = 0;
  // Tells the host that the frame with `sequenceNumber` was put out at `hostTimeNanoseconds`.
  virtual void notifyScheduledOutputChanged(uint64_t sequenceNumber,
                                            uint64_t hostTimeNanoseconds) = 0;

  // Source streams. Hands `buffer` to every streaming client, with no discontinuity,
  // stamped with `hostTimeNanoseconds`; the pixels are shared, not copied.
  virtual void sendSampleBuffer(const SampleBuffer& buffer, uint64_t hostTimeNanoseconds) = 0;
  // The clients reading the stream now, in the order they began.
  virtual std::vector<ClientRef> streamingClients() const = 0;
  // Reports every later change of streamingClients() (not the current value) to
  // `changed`, on a host thread, one report at a time.
  virtual std::unique_ptr<StreamingClientsObservation> observeStreamingClients(
      std::function<void(std::vector<ClientRef>)> changed) = 0;
};

// What a device's owner implements.
class CameraExtensionDeviceSource {
 public:
  virtual ~CameraExtensionDeviceSource() = default;
  virtual std::set<DeviceProperty> availableProperties() const = 0;
  virtual DeviceProperties deviceProperties(const std::set<DeviceProperty>& requested) const = 0;
  virtual bool setDeviceProperties(const DeviceProperties& properties) = 0;
};

// A virtual camera: its identity and its streams.
class CameraExtensionDevice {
 public:
  virtual ~CameraExtensionDevice() = default;
  virtual const std::string& localizedName() const = 0;
  virtual const Uuid& deviceID() const = 0;
  virtual const std::string& legacyDeviceID() const = 0;
  // Attaches `stream` (made by the same host); an error when it cannot be.
  virtual std::optional<HostError> addStream(
      const std::shared_ptr<CameraExtensionStream>& stream) = 0;
};

// What the provider's owner implements.
class CameraExtensionProviderSource {
 public:
  virtual ~CameraExtensionProviderSource() = default;
  // Whether a client process may talk to the provider.
  virtual bool connect(const ClientRef& client) = 0;
  virtual void disconnect(const ClientRef& client) = 0;
  virtual std::set<ProviderProperty> availableProperties() const = 0;
  virtual ProviderProperties providerProperties(
      const std::set<ProviderProperty>& requested) const = 0;
  virtual bool setProviderProperties(const ProviderProperties& properties) = 0;
};

// The extension's provider: the devices it adds are the virtual cameras the
// system shows to other processes.
class CameraExtensionProvider {
 public:
  virtual ~CameraExtensionProvider() = default;
  // Publishes `device` with its streams; an error when the host refuses it.
  virtual std::optional<HostError> addDevice(
      const std::shared_ptr<CameraExtensionDevice>& device) = 0;
  // Withdraws `device`; an error when the host refuses.
  virtual std::optional<HostError> removeDevice(
      const std::shared_ptr<CameraExtensionDevice>& device) = 0;
};

class CameraExtensionHost {
 public:
  virtual ~CameraExtensionHost() = default;
  // A new stream whose calls go to `source`; the host does not own `source`, which
  // must outlive the stream.
  virtual std::shared_ptr<CameraExtensionStream> makeStream(
      const std::string& localizedName, const std::string& streamID, StreamDirection direction,
      StreamClockType clockType, CameraExtensionStreamSource& source) = 0;
  // A new device whose property calls go to `source`, which must outlive it.
  virtual std::shared_ptr<CameraExtensionDevice> makeDevice(
      const std::string& localizedName, const Uuid& deviceID, const std::string& legacyDeviceID,
      CameraExtensionDeviceSource& source) = 0;
  // The provider whose calls go to `source`, which must outlive it.
  virtual std::shared_ptr<CameraExtensionProvider> makeProvider(
      CameraExtensionProviderSource& source) = 0;
  // Starts serving `provider`'s devices to other processes.
  virtual void startService(const std::shared_ptr<CameraExtensionProvider>& provider) = 0;
  // A pool of `width` × `height` buffers of `pixelFormat`; null when it cannot be made.
  virtual std::unique_ptr<PixelBufferPool> makePixelBufferPool(uint32_t pixelFormat, int width,
                                                               int height) = 0;
};

// The host-time clock: the monotonic clock, in nanoseconds.
inline uint64_t hostTimeNanoseconds(const Clock& clock) {
  double seconds = clock.now();
  return seconds <= 0 ? 0 : static_cast<uint64_t>(seconds * 1e9);
}

}  // namespace mervanto
