// The simulated camera system: each published stream is a frame channel server,
// each added device an entry of the device registry; host callbacks run on the
// servers' threads and on one callback queue of the host.
#include "platform/simdesk/sim_camera_extension_host.h"

#include <sys/un.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <utility>

#include "platform/files.h"
#include "platform/frame_buffer.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/simdesk/camera_faults.h"
#include "platform/simdesk/device_registry.h"
#include "platform/simdesk/frame_channel.h"
#include "platform/simdesk/frame_pixel_buffer.h"
#include "platform/simdesk/sim_code_signing.h"

namespace mervanto::simdesk {
namespace {

// The one format makePixelBufferPool accepts.
constexpr uint32_t kPixelFormatBGRA = 0x42475241;  // 'BGRA'
// Buffers one pool may have at once: the extension keeps a few cached placeholder
// cards and hands frames to readers that hold up to the channel's capacity.
constexpr size_t kPoolMaximumBuffers = 32;

// Host error codes, as the extension sees them.
constexpr int64_t kErrorNotThisHost = -50;
// Answered when the faults file refuses an operation, and when a device is added twice or removed
// without being there.
constexpr int64_t kErrorRefused = -1001;
// Answered when a socket path is unusable, a socket or the registry cannot be set up, or the host
// has shut down.
constexpr int64_t kErrorCannotServe = -1002;
// Set by consumeNow; it tells a client that is no longer there from one that merely has no frame
// waiting.
constexpr int64_t kErrorClientGone = -1003;

// A pixel buffer in a frame's shared memory: what the host can send on unchanged.
class SimClient : public CameraExtensionClient {
 public:
  SimClient(const ChannelPeer& peer, std::optional<std::string> signingID)
      : pid_(peer.pid), peerID_(peer.id), signingID_(std::move(signingID)) {}
  int32_t pid() const override { return pid_; }
  std::optional<std::string> signingID() const override { return signingID_; }
  // Identifies the connection to the channel server. It is not part of the client interface, which
  // is why consumeNow has to cast back to this class.
  uint64_t peerID() const { return peerID_; }

 private:
  int32_t pid_;
  uint64_t peerID_;
  std::optional<std::string> signingID_;
};

// One registration of interest in a stream's clients. Its handler runs under the
// lock, so once invalidate() returns the handler never starts again; the lock is
// recursive so that a handler may end its own observation.
struct ObserverState {
  std::recursive_mutex mutex;
  std::function<void(std::vector<ClientRef>)> changed;
  // Goes from true to false once and never back. Read and written under the mutex, so a report
  // already queued when the observation ends finds it false and does nothing.
  bool active = true;
};

bool fitsSocketAddress(const std::string& path) {
  // The path must be strictly shorter than the field to leave room for the terminating zero. On
  // Linux, where the field has 108 bytes, 107 characters fit and 108 do not.
  return !path.empty() && path.size() < sizeof(sockaddr_un{}.sun_path);
}

}  // namespace

// What the host's objects share: the desktop, the registry, the published devices
// and the callback queue.
class SimCameraHostCore {
 public:
  explicit SimCameraHostCore(std::string directory)
      : directory_(std::move(directory)),
        registry_(directory_),
        queue_(std::make_unique<SerialQueue>("com.mervanto.simdesk.camera-host")) {}

  const std::string& directory() const { return directory_; }

  // Runs `work` on the host's callback queue; false once the host is gone.
  bool post(std::function<void()> work) {
    // Held while queueing, so shutdown() cannot take the queue away between the check and the
    // call.
    std::lock_guard lock(queueMutex_);
    if (!queue_) return false;
    queue_->async(std::move(work));
    return true;
  }

  // The signing identifier the registry gives the executable of `peer`, if any.
  std::optional<std::string> signingIdentifier(const ChannelPeer& peer) {
    if (peer.executablePath.empty()) return std::nullopt;
    // Read afresh for each connecting peer, so a change to the signing registry applies to the
    // next connection. An empty path, an unreadable registry and an unlisted executable all give
    // no identifier.
    auto registry = loadSigningRegistry(directory_, nullptr);
    if (!registry) return std::nullopt;
    auto found = registry->executables.find(peer.executablePath);
    if (found == registry->executables.end()) return std::nullopt;
    return found->second.identity.identifier;
  }

  std::optional<HostError> addDevice(CameraExtensionProviderSource& provider,
                                     const std::shared_ptr<CameraExtensionDevice>& device);
  std::optional<HostError> removeDevice(const std::shared_ptr<CameraExtensionDevice>& device);
  void shutdown();

 private:
  // Must stay declared before registry_, which is initialized from it.
  std::string directory_;
  std::mutex mutex_;  // the registry and the published devices
  DeviceRegistryPublisher registry_;
  std::vector<std::shared_ptr<class SimDevice>> published_;
  // Guarded by mutex_ and never reset. Streams and providers share this core and may outlive the
  // host, so addDevice has to be able to tell.
  bool shutDown_ = false;
  // Guards queue_ alone. It is separate from mutex_ because addDevice may close streams, and so
  // wait for server threads, while holding mutex_; those threads post reports and need only this
  // lock.
  std::mutex queueMutex_;
  std::unique_ptr<SerialQueue> queue_;
};

class SimStream : public CameraExtensionStream, public std::enable_shared_from_this<SimStream> {
 public:
  // The socket path is built from core_ and streamID_, so both must stay declared before
  // socketPath_. A stream ID "front" gives "front.sock" in the desktop's camera socket directory.
  // The source is kept by reference and must outlive the stream.
  SimStream(std::shared_ptr<SimCameraHostCore> core, std::string name, std::string streamID,
            mervanto::StreamDirection direction, CameraExtensionStreamSource& source)
      : core_(std::move(core)),
        name_(std::move(name)),
        streamID_(std::move(streamID)),
        direction_(direction),
        source_(source),
        socketPath_(
            joinPath(joinPath(core_->directory(), kCameraSocketDirectory), streamID_ + ".sock")) {}
  // The server's handlers capture a bare this, so its thread has to be joined before the members
  // go away.
  ~SimStream() override { close(); }

  const std::string& name() const { return name_; }
  const std::string& streamID() const { return streamID_; }
  mervanto::StreamDirection direction() const { return direction_; }
  const std::string& socketPath() const { return socketPath_; }
  // The stream ID becomes a file name: a slash in it would lead to another directory, and an empty
  // one would give every such stream the same socket.
  bool socketPathUsable() const {
    return fitsSocketAddress(socketPath_) && !streamID_.empty() &&
           streamID_.find('/') == std::string::npos;
  }

  // Starts serving clients; false when the socket cannot be made.
  bool listen(CameraExtensionProviderSource& provider) {
    if (!socketPathUsable()) return false;
    std::error_code error;
    // The error is not examined, since a directory that already exists is fine and without one no
    // socket can be bound, so listening fails below.
    std::filesystem::create_directories(directoryOf(socketPath_), error);
    {
      std::lock_guard lock(mutex_);
      // Listening twice is harmless: the running server and its provider stay as they are.
      if (server_) return true;
      // Set before the server exists, because its first client may connect at once and
      // sinkConnected reads this pointer.
      provider_ = &provider;
    }
    FrameChannelServer::Handlers handlers;
    // A sink tells connecting from streaming, so its source starts and stops on separate events.
    // For a source stream, being connected is streaming, and the reader handlers start and stop it
    // themselves.
    if (direction_ == mervanto::StreamDirection::sink) {
      handlers.connected = [this](const ChannelPeer& peer) { return sinkConnected(peer); };
      handlers.started = [this](const ChannelPeer&) { source_.startStream(); };
      handlers.stopped = [this](const ChannelPeer&) { source_.stopStream(); };
      handlers.disconnected = [this](const ChannelPeer& peer) { sinkDisconnected(peer); };
    } else {
      handlers.connected = [this](const ChannelPeer& peer) { return readerConnected(peer); };
      handlers.disconnected = [this](const ChannelPeer& peer) { readerDisconnected(peer); };
    }
    // The lock is not held here, because handlers may already run on the server's thread and take
    // it. Until server_ is set below, frames sent to the stream are dropped.
    auto server = FrameChannelServer::listen(socketPath_,
                                             direction_ == mervanto::StreamDirection::sink
                                                 ? FrameDirection::kSink
                                                 : FrameDirection::kSource,
                                             std::move(handlers));
    if (!server) return false;
    std::lock_guard lock(mutex_);
    server_ = std::move(server);
    return true;
  }

  // Stops serving: every client is disconnected and the socket removed.
  void close() {
    std::shared_ptr<FrameChannelServer> server;
    {
      std::lock_guard lock(mutex_);
      // Leaves server_ null, so sends and consumes from now on find no server. Closing a stream
      // that never listened does nothing.
      server = std::move(server_);
    }
    // Joins the server's thread, whose handlers take the lock: outside it.
    server.reset();
    std::lock_guard lock(mutex_);
    // Cleared only after the join, when no handler of that server can add a client any more.
    clients_.clear();
  }

  void consumeSampleBuffer(const ClientRef& client,
                           std::function<void(ConsumeResult)> completion) override {
    // A frame is handed over on the host's thread, so a completion that asks again
    // never nests inside this call; an empty or failed request is answered at once,
    // sparing the wake-up of another thread for each of the sink's frequent retries.
    ConsumeResult result = consumeNow(client);
    if (!result.buffer) {
      completion(std::move(result));
      return;
    }
    core_->post([result = std::move(result), completion = std::move(completion)]() mutable {
      completion(std::move(result));
    });
  }

  void notifyScheduledOutputChanged(uint64_t, uint64_t) override {}

  void sendSampleBuffer(const SampleBuffer& buffer, uint64_t hostTimeNanoseconds) override {
    if (direction_ != mervanto::StreamDirection::source || !buffer.pixels) return;
    // The shared copy keeps the server alive through the broadcast even if close() drops the
    // stream's own reference meanwhile.
    auto server = currentServer();
    if (!server) return;
    std::shared_ptr<FrameBuffer> frame;
    // A buffer that already lives in a frame is broadcast as it is; pixels of another kind are
    // copied into a new frame first.
    if (auto* own = dynamic_cast<const FramePixelBuffer*>(buffer.pixels.get())) {
      frame = own->frame();
    } else {
      frame = copyIntoFrame(*buffer.pixels);
      if (!frame) return;
    }
    // The number is taken only here, so a buffer dropped above leaves no gap in the sequence the
    // readers see.
    server->broadcast(frame, FrameMetadata{sequence_++, int64_t(hostTimeNanoseconds)});
  }

  std::vector<ClientRef> streamingClients() const override {
    std::lock_guard lock(mutex_);
    std::vector<ClientRef> clients;
    for (const auto& [id, client] : clients_)
      clients.push_back(client);
    return clients;
  }

  std::unique_ptr<StreamingClientsObservation> observeStreamingClients(
      std::function<void(std::vector<ClientRef>)> changed) override;

  void removeObserver(const std::shared_ptr<ObserverState>& state) {
    std::lock_guard lock(mutex_);
    std::erase(observers_, state);
  }

 private:
  std::shared_ptr<FrameChannelServer> currentServer() const {
    std::lock_guard lock(mutex_);
    return server_;
  }

  static std::shared_ptr<FrameBuffer> copyIntoFrame(const PixelBuffer& pixels) {
    auto frame = FrameBuffer::create(pixels.width(), pixels.height());
    // The stride check also protects the division below from zero and the casts from negative
    // values.
    if (!frame || pixels.bytesPerRow() <= 0) return nullptr;
    // Strides may differ, so rows are copied one by one at the shorter length: with strides of
    // 7744 and 7680, 7680 bytes each.
    size_t row = std::min(size_t(pixels.bytesPerRow()), size_t(frame->bytesPerRow()));
    // Bounded by the whole rows the data really holds: 30000 bytes at a stride of 7680 give 3
    // rows, whatever height the buffer claims.
    size_t rows =
        std::min(size_t(frame->height()), pixels.dataSize() / size_t(pixels.bytesPerRow()));
    for (size_t y = 0; y < rows; ++y) {
      std::memcpy(frame->data() + y * size_t(frame->bytesPerRow()),
                  pixels.bytes() + y * size_t(pixels.bytesPerRow()), row);
    }
    return frame;
  }

  ConsumeResult consumeNow(const ClientRef& client) {
    ConsumeResult result;
    auto* sim = dynamic_cast<const SimClient*>(client.get());
    auto server = currentServer();
    // The client may have disconnected since the extension got its reference, so the server is
    // asked whether the connection still exists.
    if (direction_ != mervanto::StreamDirection::sink || !sim || !server ||
        !server->hasClient(sim->peerID())) {
      result.error = HostError{kErrorClientGone, "the client is not connected to the stream"};
      return result;
    }
    auto frame = server->consume(sim->peerID());
    // Neither buffer nor error is set: the client is connected but has no frame yet.
    if (!frame) return result;
    result.sequenceNumber = frame->metadata.sequenceNumber;
    SampleBuffer sample;
    // Nanoseconds become seconds: 1500000000 gives 1.5.
    sample.presentationSeconds = double(frame->metadata.presentationTimeNs) / 1e9;
    sample.pixels = std::make_shared<FramePixelBuffer>(std::move(frame->buffer));
    result.buffer = std::move(sample);
    return result;
  }

  bool sinkConnected(const ChannelPeer& peer) {
    auto client = std::make_shared<SimClient>(peer, core_->signingIdentifier(peer));
    CameraExtensionProviderSource* provider;
    {
      // The lock covers only the read of the pointer. The provider and the source are called
      // without it, since they may call back into this stream.
      std::lock_guard lock(mutex_);
      provider = provider_;
    }
    if (provider && !provider->connect(client)) return false;
    if (!source_.authorizedToStartStream(client)) {
      // The provider has already accepted the client, so a refusal by the source must be balanced
      // with a disconnect. A client refused by the provider itself gets none.
      if (provider) provider->disconnect(client);
      return false;
    }
    std::lock_guard lock(mutex_);
    // Recorded only once both have agreed, which is what sinkDisconnected goes by.
    clients_[peer.id] = client;
    return true;
  }

  void sinkDisconnected(const ChannelPeer& peer) {
    ClientRef client;
    CameraExtensionProviderSource* provider;
    {
      std::lock_guard lock(mutex_);
      auto found = clients_.find(peer.id);
      // A client that was never recorded was refused, and its provider call has already been
      // balanced.
      if (found == clients_.end()) return;
      client = found->second;
      clients_.erase(found);
      provider = provider_;
    }
    if (provider) provider->disconnect(client);
  }

  bool readerConnected(const ChannelPeer& peer) {
    auto client = std::make_shared<SimClient>(peer, core_->signingIdentifier(peer));
    {
      std::lock_guard lock(mutex_);
      // Recorded before the source is started, so a source that asks for its streaming clients
      // from startStream finds this one.
      clients_[peer.id] = client;
    }
    reportClients();
    // Called once for each reader, not just for the first: two readers mean two starts and, later,
    // two stops.
    source_.startStream();
    return true;
  }

  void readerDisconnected(const ChannelPeer& peer) {
    {
      std::lock_guard lock(mutex_);
      // Only a recorded reader leads to a stop, so stops never outnumber starts.
      if (clients_.erase(peer.id) == 0) return;
    }
    reportClients();
    source_.stopStream();
  }

  // Called on the server's thread only, so the reports are queued in the order of
  // the changes.
  void reportClients() {
    auto clients = streamingClients();
    std::vector<std::shared_ptr<ObserverState>> observers;
    {
      std::lock_guard lock(mutex_);
      // Copied so that nothing is posted under the stream's lock. An observer removed after this
      // point is still posted to, but its active flag keeps the handler from running.
      observers = observers_;
    }
    for (const auto& observer : observers) {
      // The handler runs on the host's queue without the stream's lock, so it may call
      // streamingClients(). It gets the list as it was at the change, not as it is when the report
      // runs.
      core_->post([observer, clients] {
        std::lock_guard lock(observer->mutex);
        if (observer->active) observer->changed(clients);
      });
    }
  }

  std::shared_ptr<SimCameraHostCore> core_;
  const std::string name_;
  const std::string streamID_;
  const mervanto::StreamDirection direction_;
  CameraExtensionStreamSource& source_;
  const std::string socketPath_;
  // Atomic because sendSampleBuffer increments it without taking the lock.
  std::atomic<uint64_t> sequence_{0};
  mutable std::mutex mutex_;
  std::shared_ptr<FrameChannelServer> server_;
  CameraExtensionProviderSource* provider_ = nullptr;
  std::map<uint64_t, ClientRef> clients_;  // by connection, so in order of arrival
  std::vector<std::shared_ptr<ObserverState>> observers_;
};

namespace {

class SimObservation : public StreamingClientsObservation {
 public:
  // The stream is held weakly: an observation neither keeps it alive nor minds outliving it.
  SimObservation(std::weak_ptr<SimStream> stream, std::shared_ptr<ObserverState> state)
      : stream_(std::move(stream)), state_(std::move(state)) {}
  ~SimObservation() override { invalidate(); }
  void invalidate() override {
    {
      // Waits for a handler running on another thread to finish. The lock is released before the
      // stream's is taken.
      std::lock_guard lock(state_->mutex);
      state_->active = false;
    }
    // Repeating this is harmless, which matters because the destructor invalidates again after an
    // explicit call.
    if (auto stream = stream_.lock()) stream->removeObserver(state_);
  }

 private:
  std::weak_ptr<SimStream> stream_;
  std::shared_ptr<ObserverState> state_;
};

}  // namespace

std::unique_ptr<StreamingClientsObservation> SimStream::observeStreamingClients(
    std::function<void(std::vector<ClientRef>)> changed) {
  // The handler hears of later changes only; clients already connected are not reported on
  // registration.
  auto state = std::make_shared<ObserverState>();
  state->changed = std::move(changed);
  {
    std::lock_guard lock(mutex_);
    observers_.push_back(state);
  }
  // weak_from_this() needs a stream owned by a shared pointer, as makeStream provides.
  return std::make_unique<SimObservation>(weak_from_this(), state);
}

class SimDevice : public CameraExtensionDevice {
 public:
  // The source is kept by reference and must outlive the device.
  SimDevice(std::string name, Uuid deviceID, std::string legacyDeviceID,
            CameraExtensionDeviceSource& source)
      : name_(std::move(name)),
        deviceID_(deviceID),
        legacyDeviceID_(std::move(legacyDeviceID)),
        source_(source) {}
  const std::string& localizedName() const override { return name_; }
  const Uuid& deviceID() const override { return deviceID_; }
  const std::string& legacyDeviceID() const override { return legacyDeviceID_; }

  std::optional<HostError> addStream(
      const std::shared_ptr<CameraExtensionStream>& stream) override {
    auto sim = std::dynamic_pointer_cast<SimStream>(stream);
    if (!sim) return HostError{kErrorNotThisHost, "the stream was not made by this host"};
    if (!sim->socketPathUsable()) {
      return HostError{kErrorCannotServe,
                       "the stream cannot listen at \"" + sim->socketPath() + "\""};
    }
    std::lock_guard lock(mutex_);
    // Adding the same stream again succeeds and changes nothing. The list is read when the device
    // is published, so a stream added later is not served until the device is removed and added
    // again.
    if (std::find(streams_.begin(), streams_.end(), sim) == streams_.end()) streams_.push_back(sim);
    return std::nullopt;
  }

  std::vector<std::shared_ptr<SimStream>> streams() const {
    std::lock_guard lock(mutex_);
    return streams_;
  }
  std::string modelUID() const {
    // Asked of the source whenever a device is published; a source without a model gives an empty
    // string.
    return source_.deviceProperties({DeviceProperty::model}).model.value_or("");
  }

 private:
  std::string name_;
  Uuid deviceID_;
  std::string legacyDeviceID_;
  CameraExtensionDeviceSource& source_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<SimStream>> streams_;
};

namespace {

class SimProvider : public CameraExtensionProvider {
 public:
  SimProvider(std::shared_ptr<SimCameraHostCore> core, CameraExtensionProviderSource& source)
      : core_(std::move(core)), source_(source) {}
  std::optional<HostError> addDevice(
      const std::shared_ptr<CameraExtensionDevice>& device) override {
    return core_->addDevice(source_, device);
  }
  std::optional<HostError> removeDevice(
      const std::shared_ptr<CameraExtensionDevice>& device) override {
    return core_->removeDevice(device);
  }

 private:
  std::shared_ptr<SimCameraHostCore> core_;
  CameraExtensionProviderSource& source_;
};

// May include streams that never started listening, for which closing does nothing.
void closeAll(const std::vector<std::shared_ptr<SimStream>>& streams) {
  for (const auto& stream : streams)
    stream->close();
}

}  // namespace

std::optional<HostError> SimCameraHostCore::addDevice(
    CameraExtensionProviderSource& provider, const std::shared_ptr<CameraExtensionDevice>& device) {
  auto sim = std::dynamic_pointer_cast<SimDevice>(device);
  if (!sim) return HostError{kErrorNotThisHost, "the device was not made by this host"};
  std::string deviceUID = sim->deviceID().uuidString();
  // The faults file is read at each call, so a refusal can be switched on or off while the program
  // runs. A match on the device's name or identifier refuses it before anything is started.
  if (namesDevice(loadCameraFaults(directory_).refuseAdd, sim->localizedName(), deviceUID)) {
    return HostError{kErrorRefused,
                     "the desktop refused to add the device \"" + sim->localizedName() + "\""};
  }
  // Held to the end, so that two additions cannot interleave and shutdown() sees a device either
  // fully published or not at all. The device source is asked for its model under this lock and
  // must not add or remove devices from there.
  std::lock_guard lock(mutex_);
  // No server may be started that would outlive the host.
  if (shutDown_) return HostError{kErrorCannotServe, "the camera system has shut down"};
  // Must come before the loop: the streams of a published device are already listening, and a
  // failure further down would close them for its present clients.
  if (std::find(published_.begin(), published_.end(), sim) != published_.end()) {
    return HostError{kErrorRefused, "the device \"" + sim->localizedName() + "\" is already added"};
  }
  auto streams = sim->streams();
  DeviceDescription description{sim->localizedName(), deviceUID, sim->modelUID(), {}};
  for (const auto& stream : streams) {
    if (!stream->listen(provider)) {
      // All or nothing: the streams that did start are closed again, so no socket stays behind for
      // a device that was not added.
      closeAll(streams);
      return HostError{kErrorCannotServe, "the stream \"" + stream->name() +
                                              "\" cannot listen at \"" + stream->socketPath() +
                                              "\""};
    }
    description.streams.push_back({stream->name(),
                                   stream->direction() == mervanto::StreamDirection::sink
                                       ? simdesk::StreamDirection::kSink
                                       : simdesk::StreamDirection::kSource,
                                   stream->streamID(), stream->socketPath()});
  }
  // Written only after every stream listens, so whoever finds the device in the registry can
  // connect at once.
  if (!registry_.add(description)) {
    closeAll(streams);
    return HostError{kErrorCannotServe, "the device registry could not be written"};
  }
  published_.push_back(sim);
  return std::nullopt;
}

std::optional<HostError> SimCameraHostCore::removeDevice(
    const std::shared_ptr<CameraExtensionDevice>& device) {
  auto sim = std::dynamic_pointer_cast<SimDevice>(device);
  if (!sim) return HostError{kErrorNotThisHost, "the device was not made by this host"};
  std::string deviceUID = sim->deviceID().uuidString();
  if (namesDevice(loadCameraFaults(directory_).refuseRemove, sim->localizedName(), deviceUID)) {
    return HostError{kErrorRefused,
                     "the desktop refused to remove the device \"" + sim->localizedName() + "\""};
  }
  {
    std::lock_guard lock(mutex_);
    auto found = std::find(published_.begin(), published_.end(), sim);
    if (found == published_.end()) {
      return HostError{kErrorRefused, "the device \"" + sim->localizedName() + "\" is not added"};
    }
    published_.erase(found);
    // Withdrawn before the sockets close, the reverse of adding, so that no new client is sent to
    // a socket about to vanish.
    registry_.remove(deviceUID);
  }
  // Outside the lock, because closing waits for server threads, and a callback running on one of
  // them might itself be adding or removing a device.
  closeAll(sim->streams());
  return std::nullopt;
}

void SimCameraHostCore::shutdown() {
  std::vector<std::shared_ptr<SimDevice>> withdrawn;
  {
    std::lock_guard lock(mutex_);
    // Set under the same lock that empties the list, so an addition either finished before and is
    // withdrawn here, or is refused.
    shutDown_ = true;
    withdrawn.swap(published_);
    for (const auto& device : withdrawn)
      registry_.remove(device->deviceID().uuidString());
  }
  for (const auto& device : withdrawn)
    closeAll(device->streams());
  // Taken out under the lock but destroyed outside it, so work still running on the queue can call
  // post() without blocking. From then on post() returns false.
  std::unique_ptr<SerialQueue> queue;
  {
    std::lock_guard lock(queueMutex_);
    queue = std::move(queue_);
  }
  queue.reset();
}

SimCameraExtensionHost::SimCameraExtensionHost(std::string desktopDirectory)
    : core_(std::make_shared<SimCameraHostCore>(std::move(desktopDirectory))) {}

SimCameraExtensionHost::~SimCameraExtensionHost() {
  // Letting go of core_ would not be enough, since streams and providers still held by the
  // extension share it and would keep the servers running.
  core_->shutdown();
}

// The clock type is ignored. The stream only refers to its source, which the caller must keep
// alive.
std::shared_ptr<CameraExtensionStream> SimCameraExtensionHost::makeStream(
    const std::string& localizedName, const std::string& streamID,
    mervanto::StreamDirection direction, StreamClockType, CameraExtensionStreamSource& source) {
  return std::make_shared<SimStream>(core_, localizedName, streamID, direction, source);
}

std::shared_ptr<CameraExtensionDevice> SimCameraExtensionHost::makeDevice(
    const std::string& localizedName, const Uuid& deviceID, const std::string& legacyDeviceID,
    CameraExtensionDeviceSource& source) {
  return std::make_shared<SimDevice>(localizedName, deviceID, legacyDeviceID, source);
}

std::shared_ptr<CameraExtensionProvider> SimCameraExtensionHost::makeProvider(
    CameraExtensionProviderSource& source) {
  return std::make_shared<SimProvider>(core_, source);
}

void SimCameraExtensionHost::startService(const std::shared_ptr<CameraExtensionProvider>&) {
  // Devices are served from the moment they are added; nothing more to start.
}

std::unique_ptr<PixelBufferPool> SimCameraExtensionHost::makePixelBufferPool(uint32_t pixelFormat,
                                                                             int width,
                                                                             int height) {
  // The signs are checked before the casts, and the product is formed in size_t: 50000 by 50000
  // pixels would already overflow an int.
  if (pixelFormat != kPixelFormatBGRA || width <= 0 || height <= 0 ||
      size_t(width) * size_t(height) * kBytesPerPixel > kMaximumFrameBytes) {
    return nullptr;
  }
  return std::make_unique<FramePixelBufferPool>(width, height, kPoolMaximumBuffers);
}

}  // namespace mervanto::simdesk
