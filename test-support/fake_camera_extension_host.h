// In-memory camera-extension host for unit tests: streams whose consume requests wait
// until the test answers them and that record what is sent, streaming clients the
// test sets, clients with a set pid and signing identifier, a provider that can be
// told to refuse, and pixel buffers in ordinary memory.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/camera_extension_host.h"

namespace mervanto {

// Stands in for the camera-extension system, so a test can drive the system's side by hand.
// FakeCameraExtensionHost makes streams, devices, providers and pixel-buffer pools, and keeps the
// first three for the test to inspect. A FakeStream queues consume requests until answer completes
// one, and passes client changes to its observer. In the stream and in ManualScheduler, callbacks
// run after the mutex is released because they may call back in. The sources passed in are held by
// reference or pointer and not owned, so they must outlive their use here.
class FakeClient : public CameraExtensionClient {
 public:
  FakeClient(int32_t pid, std::optional<std::string> signingID)
      : pid_(pid), signingID_(std::move(signingID)) {}
  int32_t pid() const override { return pid_; }
  std::optional<std::string> signingID() const override { return signingID_; }

 private:
  int32_t pid_;
  std::optional<std::string> signingID_;
};

// A buffer in ordinary memory, zero-filled; a default one is 1280 × 720.
class FakePixelBuffer : public PixelBuffer {
 public:
  // Four bytes per pixel with no row padding: 1280 × 720 gives 5120 bytes per row and 3,686,400 in
  // all. The casts come before the multiplication so that the product is not computed in int.
  FakePixelBuffer(int width = 1280, int height = 720)
      : width_(width), height_(height), bytes_(size_t(width) * size_t(height) * 4) {}
  int width() const override { return width_; }
  int height() const override { return height_; }
  int bytesPerRow() const override { return width_ * 4; }
  size_t dataSize() const override { return bytes_.size(); }
  const uint8_t* bytes() const override { return bytes_.data(); }
  uint8_t* mutableBytes() override { return bytes_.data(); }

 private:
  int width_;
  int height_;
  std::vector<uint8_t> bytes_;
};

// The counter and the failure flag are shared with the host that made the pool, so the test can
// still read and flip them after the pool has been handed over, and they stay valid if the host is
// destroyed first.
class FakePixelBufferPool : public PixelBufferPool {
 public:
  FakePixelBufferPool(int width, int height, std::shared_ptr<std::atomic<int>> created,
                      std::shared_ptr<std::atomic<bool>> failing)
      : width_(width),
        height_(height),
        created_(std::move(created)),
        failing_(std::move(failing)) {}
  std::shared_ptr<PixelBuffer> createPixelBuffer() override {
    // A refused buffer is not counted, so the counter holds only buffers really made.
    if (*failing_) return nullptr;
    ++*created_;
    return std::make_shared<FakePixelBuffer>(width_, height_);
  }

 private:
  int width_;
  int height_;
  std::shared_ptr<std::atomic<int>> created_;
  std::shared_ptr<std::atomic<bool>> failing_;
};

class FakeStream : public CameraExtensionStream {
 public:
  struct Request {
    ClientRef client;
    std::function<void(ConsumeResult)> completion;
  };
  struct Sent {
    SampleBuffer buffer;
    uint64_t hostTimeNanoseconds;
  };

  // The destructor invalidates, so dropping the handle ends the observation. It refers to the
  // stream without owning it and locks the stream's mutex, so it must be destroyed while the
  // stream still exists.
  class Observation : public StreamingClientsObservation {
   public:
    explicit Observation(FakeStream& stream) : stream_(stream) {}
    ~Observation() override { invalidate(); }
    void invalidate() override {
      std::lock_guard lock(stream_.mutex_);
      stream_.observer_ = nullptr;
    }

   private:
    FakeStream& stream_;
  };

  void sendSampleBuffer(const SampleBuffer& buffer, uint64_t hostTimeNanoseconds) override {
    std::lock_guard lock(mutex_);
    sent_.push_back({buffer, hostTimeNanoseconds});
  }
  std::vector<ClientRef> streamingClients() const override {
    std::lock_guard lock(mutex_);
    return clients_;
  }
  std::unique_ptr<StreamingClientsObservation> observeStreamingClients(
      std::function<void(std::vector<ClientRef>)> changed) override {
    std::lock_guard lock(mutex_);
    // There is one observer slot, so a second registration replaces the first callback. The
    // current clients are not reported on registering; the first report comes with the next
    // setStreamingClients.
    observer_ = std::move(changed);
    return std::make_unique<Observation>(*this);
  }

  // Replaces the streaming clients and reports the change to the observer, if any,
  // on the calling thread.
  void setStreamingClients(std::vector<ClientRef> clients) {
    std::function<void(std::vector<ClientRef>)> observer;
    {
      std::lock_guard lock(mutex_);
      clients_ = clients;
      // The callback is copied under the lock and called after its release: an observer that reads
      // streamingClients would otherwise lock the same non-recursive mutex and hang.
      observer = observer_;
    }
    if (observer) observer(std::move(clients));
  }
  bool observed() const {
    std::lock_guard lock(mutex_);
    return static_cast<bool>(observer_);
  }
  std::vector<Sent> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  size_t sentCount() const {
    std::lock_guard lock(mutex_);
    return sent_.size();
  }

  void consumeSampleBuffer(const ClientRef& client,
                           std::function<void(ConsumeResult)> completion) override {
    std::lock_guard lock(mutex_);
    requests_.push_back({client, std::move(completion)});
  }
  void notifyScheduledOutputChanged(uint64_t sequenceNumber,
                                    uint64_t hostTimeNanoseconds) override {
    std::lock_guard lock(mutex_);
    scheduled_.emplace_back(sequenceNumber, hostTimeNanoseconds);
  }

  size_t pendingCount() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
  }
  // The client of the oldest waiting request.
  ClientRef pendingClient() const {
    std::lock_guard lock(mutex_);
    return requests_.empty() ? nullptr : requests_.front().client;
  }
  // Answers the oldest waiting request with `result`; false when none waits.
  bool answer(ConsumeResult result) {
    Request request;
    {
      std::lock_guard lock(mutex_);
      if (requests_.empty()) return false;
      // The request leaves the queue before its completion runs, and the completion runs unlocked,
      // so one that at once asks for the next buffer can call consumeSampleBuffer. That new
      // request waits for the next answer, and pendingCount goes from 1 to 0 and back to 1.
      request = std::move(requests_.front());
      requests_.pop_front();
    }
    request.completion(std::move(result));
    return true;
  }
  std::vector<std::pair<uint64_t, uint64_t>> scheduledOutputs() const {
    std::lock_guard lock(mutex_);
    return scheduled_;
  }

 private:
  mutable std::mutex mutex_;
  std::deque<Request> requests_;
  std::vector<std::pair<uint64_t, uint64_t>> scheduled_;
  std::vector<Sent> sent_;
  std::vector<ClientRef> clients_;
  std::function<void(std::vector<ClientRef>)> observer_;
};

// Holds the refusal choice given at construction, so flipping the host's refuseStreams later
// affects only devices made after that.
class FakeDevice : public CameraExtensionDevice {
 public:
  FakeDevice(std::string name, Uuid deviceID, std::string legacyDeviceID,
             CameraExtensionDeviceSource& source, bool refuseStreams)
      : name_(std::move(name)),
        deviceID_(deviceID),
        legacyDeviceID_(std::move(legacyDeviceID)),
        source_(source),
        refuseStreams_(refuseStreams) {}
  const std::string& localizedName() const override { return name_; }
  const Uuid& deviceID() const override { return deviceID_; }
  const std::string& legacyDeviceID() const override { return legacyDeviceID_; }
  std::optional<HostError> addStream(
      const std::shared_ptr<CameraExtensionStream>& stream) override {
    if (refuseStreams_) return HostError{-1, "stream refused"};
    streams.push_back(stream);
    return std::nullopt;
  }
  CameraExtensionDeviceSource& source() const { return source_; }

  std::vector<std::shared_ptr<CameraExtensionStream>> streams;

 private:
  std::string name_;
  Uuid deviceID_;
  std::string legacyDeviceID_;
  CameraExtensionDeviceSource& source_;
  bool refuseStreams_;
};

// A provider that keeps its devices in order of addition. Refusals are by device
// name, so a test can refuse one camera and accept the others.
class FakeProvider : public CameraExtensionProvider {
 public:
  explicit FakeProvider(CameraExtensionProviderSource& source) : source_(source) {}
  std::optional<HostError> addDevice(
      const std::shared_ptr<CameraExtensionDevice>& device) override {
    std::lock_guard lock(mutex_);
    // Refused by name before the list is touched, so a refused device does not show in devices().
    if (refuseAdding.count(device->localizedName())) return HostError{-2, "add refused"};
    devices_.push_back(device);
    return std::nullopt;
  }
  std::optional<HostError> removeDevice(
      const std::shared_ptr<CameraExtensionDevice>& device) override {
    std::lock_guard lock(mutex_);
    // The device leaves the list before the refusal is looked up, so a refused removal reports an
    // error while devices() no longer shows the device. Removing one that was not added is no
    // error in itself.
    std::erase(devices_, device);
    if (refuseRemoving.count(device->localizedName())) return HostError{-3, "remove refused"};
    return std::nullopt;
  }
  std::vector<std::shared_ptr<CameraExtensionDevice>> devices() const {
    std::lock_guard lock(mutex_);
    return devices_;
  }
  CameraExtensionProviderSource& source() const { return source_; }

  // Set before the calls they affect.
  std::set<std::string> refuseAdding;
  std::set<std::string> refuseRemoving;

 private:
  CameraExtensionProviderSource& source_;
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<CameraExtensionDevice>> devices_;
};

class FakeCameraExtensionHost : public CameraExtensionHost {
 public:
  // What makeStream was given, beside the FakeStream it returned, so that a test can call the
  // source as the system would and answer the stream's requests. The source pointer is usable only
  // while the source lives.
  struct Made {
    std::string localizedName;
    std::string streamID;
    StreamDirection direction;
    StreamClockType clockType;
    CameraExtensionStreamSource* source;
    std::shared_ptr<FakeStream> stream;
  };

  std::shared_ptr<CameraExtensionStream> makeStream(const std::string& localizedName,
                                                    const std::string& streamID,
                                                    StreamDirection direction,
                                                    StreamClockType clockType,
                                                    CameraExtensionStreamSource& source) override {
    auto stream = std::make_shared<FakeStream>();
    std::lock_guard lock(mutex_);
    made.push_back({localizedName, streamID, direction, clockType, &source, stream});
    return stream;
  }
  std::shared_ptr<CameraExtensionDevice> makeDevice(const std::string& localizedName,
                                                    const Uuid& deviceID,
                                                    const std::string& legacyDeviceID,
                                                    CameraExtensionDeviceSource& source) override {
    std::lock_guard lock(mutex_);
    auto device = std::make_shared<FakeDevice>(localizedName, deviceID, legacyDeviceID, source,
                                               refuseStreams);
    devices.push_back(device);
    return device;
  }
  std::shared_ptr<CameraExtensionProvider> makeProvider(
      CameraExtensionProviderSource& source) override {
    std::lock_guard lock(mutex_);
    // Only the latest provider is kept; making another replaces it here, and startService compares
    // against this one.
    provider = std::make_shared<FakeProvider>(source);
    return provider;
  }
  void startService(const std::shared_ptr<CameraExtensionProvider>& served) override {
    std::lock_guard lock(mutex_);
    // Records whether the provider served is the one last made here, so starting with another
    // leaves the flag false, even if an earlier start had set it.
    serviceStarted = served == provider;
  }
  std::unique_ptr<PixelBufferPool> makePixelBufferPool(uint32_t, int width, int height) override {
    if (refusePools) return nullptr;
    // Pools of one host count into the same counter and obey the same flag, whatever their sizes;
    // the first argument of the call has no effect.
    return std::make_unique<FakePixelBufferPool>(width, height, pixelBuffersCreated,
                                                 pixelBuffersFailing);
  }

  // Everything made, in order; guarded for hosts used from several threads.
  std::mutex mutex_;
  std::vector<Made> made;
  std::vector<std::shared_ptr<FakeDevice>> devices;
  std::shared_ptr<FakeProvider> provider;
  bool serviceStarted = false;
  // Set before the calls they affect.
  bool refuseStreams = false;
  bool refusePools = false;
  std::shared_ptr<std::atomic<int>> pixelBuffersCreated = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<bool>> pixelBuffersFailing =
      std::make_shared<std::atomic<bool>>(false);
};

// Delayed work kept until the test runs it, so that retries happen on cue.
class ManualScheduler {
 public:
  // The delay is only recorded for delays() to show, not waited for.
  void schedule(double seconds, std::function<void()> work) {
    std::lock_guard lock(mutex_);
    pending_.push_back({seconds, std::move(work)});
  }
  size_t pendingCount() const {
    std::lock_guard lock(mutex_);
    return pending_.size();
  }
  std::vector<double> delays() const {
    std::lock_guard lock(mutex_);
    std::vector<double> delays;
    for (const auto& item : pending_)
      delays.push_back(item.first);
    return delays;
  }
  // Runs the work scheduled so far; work it schedules waits for the next call.
  void runPending() {
    std::vector<std::pair<double, std::function<void()>>> due;
    {
      std::lock_guard lock(mutex_);
      // Swapping empties the queue first, so work that schedules more adds to a fresh list: a
      // retry that reschedules itself runs once per call rather than without end. The work also
      // runs unlocked, since schedule takes the same mutex. Order is that of scheduling, not of
      // delay: work set for 5 seconds and then work set for 1 runs the 5-second work first.
      due.swap(pending_);
    }
    for (auto& item : due)
      item.second();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<double, std::function<void()>>> pending_;
};

}  // namespace mervanto
