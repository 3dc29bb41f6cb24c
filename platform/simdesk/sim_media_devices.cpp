// The camera system of the simulated desktop, from cameras.json and the registry.
#include "platform/simdesk/sim_media_devices.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/simdesk/device_registry.h"
#include "platform/simdesk/frame_channel.h"
#include "platform/simdesk/frame_pixel_buffer.h"

namespace mervanto::simdesk {

namespace {

bool isDeviceProperty(uint32_t selector) {
  return selector == kCMIODevicePropertyDeviceUID || selector == kCMIODevicePropertyModelUID ||
         selector == kCMIODevicePropertyTransportType || selector == kCMIODevicePropertyStreams ||
         selector == kCMIODevicePropertyDeviceIsRunningSomewhere ||
         selector == kCMIOObjectPropertyName;
}

bool isStreamProperty(uint32_t selector) {
  return selector == kCMIOObjectPropertyName || selector == kCMIOStreamPropertyDirection;
}

// The size a string reference takes on the platform.
constexpr uint32_t kStringReferenceSize = sizeof(void*);

// Output buffers a pool may have: the sink's queue, the frames the extension still
// passes on to video apps, and the one being drawn.
constexpr size_t kSinkPoolMaximumBuffers = 16;

}  // namespace

// One connection to a sink stream; the sender is used from the feeder's queue and
// the service's, so every use is serialised here.
class SimMediaDevices::SinkQueue : public SinkBufferQueue {
 public:
  explicit SinkQueue(std::unique_ptr<FrameSender> sender) : sender_(std::move(sender)) {}

  int32_t count() override {
    std::lock_guard lock(mutex_);
    return static_cast<int32_t>(sender_->queueCount());
  }
  int32_t capacity() override {
    std::lock_guard lock(mutex_);
    return static_cast<int32_t>(sender_->queueCapacity());
  }
  OSStatus enqueue(SampleBuffer buffer) override {
    // Only frames in shared memory can go over as they are.
    auto* pixels = dynamic_cast<const FramePixelBuffer*>(buffer.pixels.get());
    if (!pixels) return kCMIOHardwareIllegalOperationError;
    double seconds = buffer.presentationSeconds;
    int64_t presentationNs = std::isfinite(seconds) ? std::llround(seconds * 1e9) : 0;
    std::lock_guard lock(mutex_);
    switch (sender_->enqueue(pixels->frame(), FrameMetadata{nextSequence_, presentationNs})) {
      case FrameSender::EnqueueResult::kEnqueued:
        ++nextSequence_;
        return kCMIOHardwareNoError;
      case FrameSender::EnqueueResult::kQueueFull:
        return kCMSimpleQueueErrorQueueIsFull;
      case FrameSender::EnqueueResult::kDisconnected:
        break;
    }
    return kCMIOHardwareIllegalOperationError;
  }
  OSStatus start() {
    std::lock_guard lock(mutex_);
    return sender_->start() ? kCMIOHardwareNoError : kCMIOHardwareIllegalOperationError;
  }
  OSStatus stop() {
    std::lock_guard lock(mutex_);
    return sender_->stop() ? kCMIOHardwareNoError : kCMIOHardwareIllegalOperationError;
  }
  bool connected() {
    std::lock_guard lock(mutex_);
    return sender_->connected();
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<FrameSender> sender_;
  uint64_t nextSequence_ = 0;
};

SimMediaDevices::SimMediaDevices(std::string directory)
    : directory_(std::move(directory)), cameras_(directory_) {}

CMIOObjectID SimMediaDevices::physicalCameraObjectID(const std::string& uid) {
  // FNV-1a: the same in every process, unlike std::hash. Even ids in the upper
  // half, away from the registry's ids, leave id + 1 for the camera's stream.
  uint32_t hash = 2166136261u;
  for (char c : uid) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619u;
  }
  return 0x80000000u | (hash & 0x7ffffffeu);
}

void SimMediaDevices::refreshLocked(bool listRead) {
  FileStamp camerasStamp = fileStamp(joinPath(directory_, kCamerasFile));
  FileStamp registryStamp = fileStamp(joinPath(directory_, kDeviceRegistryFile));
  if (loaded_ && !listRead && camerasStamp == camerasStamp_ && registryStamp == registryStamp_) {
    return;
  }
  loaded_ = true;
  camerasStamp_ = camerasStamp;
  registryStamp_ = registryStamp;
  rebuildLocked();
}

void SimMediaDevices::rebuildLocked() {
  const CamerasDescription& cameras = cameras_.current();
  std::vector<PublishedDevice> published = readPublishedDevices(directory_);
  order_.clear();
  devices_.clear();
  streams_.clear();
  listStatus_ = cameras.listStatus;

  // Registry ids first, so that a physical camera whose id collides moves aside.
  std::set<CMIOObjectID> taken;
  for (const PublishedDevice& device : published) {
    taken.insert(device.objectID);
    for (const PublishedStream& stream : device.streams)
      taken.insert(stream.objectID);
  }
  for (const SimCamera& camera : cameras.cameras) {
    if (!camera.plugged) continue;
    CMIOObjectID id = physicalCameraObjectID(camera.uid);
    while (taken.count(id) || taken.count(id + 1) || id < 0x80000000u)
      id = (id + 2) | 0x80000000u;
    taken.insert(id);
    taken.insert(id + 1);
    Device device;
    device.uid = camera.uid;
    device.modelUID = camera.modelUID;
    device.transport = camera.transportType();
    device.runningSomewhere = camera.inUse ? 1 : 0;
    device.name = camera.name;
    device.streams = {id + 1};
    for (const auto& [selector, status] : camera.failures)
      device.failures[*parseFourCharacterCode(selector)] = status;
    order_.push_back(id);
    devices_[id] = std::move(device);
    streams_[id + 1] = Stream{camera.name, 1, std::string()};
  }
  for (const PublishedDevice& entry : published) {
    Device device;
    device.uid = entry.deviceUID;
    device.modelUID = entry.modelUID;
    device.transport = entry.transportType;
    device.name = entry.name;
    for (const PublishedStream& stream : entry.streams) {
      device.streams.push_back(stream.objectID);
      // A client writes into the sink: that is direction 0 to clients.
      bool sink = stream.direction == StreamDirection::kSink;
      streams_[stream.objectID] =
          Stream{stream.name, sink ? 0u : 1u, sink ? stream.socketPath : std::string()};
    }
    order_.push_back(entry.objectID);
    devices_[entry.objectID] = std::move(device);
  }
}

OSStatus SimMediaDevices::findLocked(CMIOObjectID object, const CMIOObjectPropertyAddress& address,
                                     const Device** device, const Stream** stream) const {
  *device = nullptr;
  *stream = nullptr;
  if (address.mScope != kCMIOObjectPropertyScopeGlobal ||
      address.mElement != kCMIOObjectPropertyElementMain) {
    return kCMIOHardwareUnknownPropertyError;
  }
  if (auto it = devices_.find(object); it != devices_.end()) {
    if (!isDeviceProperty(address.mSelector)) return kCMIOHardwareUnknownPropertyError;
    auto failure = it->second.failures.find(address.mSelector);
    if (failure != it->second.failures.end()) return failure->second;
    if (address.mSelector == kCMIODevicePropertyModelUID && !it->second.modelUID) {
      return kCMIOHardwareUnknownPropertyError;
    }
    *device = &it->second;
    return kCMIOHardwareNoError;
  }
  if (auto it = streams_.find(object); it != streams_.end()) {
    if (!isStreamProperty(address.mSelector)) return kCMIOHardwareUnknownPropertyError;
    *stream = &it->second;
    return kCMIOHardwareNoError;
  }
  return kCMIOHardwareBadObjectError;
}

OSStatus SimMediaDevices::getPropertyDataSize(CMIOObjectID object,
                                              const CMIOObjectPropertyAddress& address,
                                              uint32_t* size) {
  std::lock_guard lock(mutex_);
  bool listRead = object == kCMIOObjectSystemObject;
  refreshLocked(listRead);
  if (listRead) {
    if (address.mSelector != kCMIOHardwarePropertyDevices) return kCMIOHardwareUnknownPropertyError;
    if (listStatus_ != 0) return listStatus_;
    *size = static_cast<uint32_t>(order_.size() * sizeof(CMIOObjectID));
    return kCMIOHardwareNoError;
  }
  const Device* device = nullptr;
  const Stream* stream = nullptr;
  if (OSStatus status = findLocked(object, address, &device, &stream)) return status;
  switch (address.mSelector) {
    case kCMIODevicePropertyStreams:
      *size = static_cast<uint32_t>(device->streams.size() * sizeof(CMIOObjectID));
      break;
    case kCMIODevicePropertyDeviceUID:
    case kCMIODevicePropertyModelUID:
    case kCMIOObjectPropertyName:
      *size = kStringReferenceSize;
      break;
    default:
      *size = sizeof(uint32_t);
  }
  return kCMIOHardwareNoError;
}

OSStatus SimMediaDevices::getObjectListData(CMIOObjectID object,
                                            const CMIOObjectPropertyAddress& address,
                                            std::vector<CMIOObjectID>* ids) {
  std::lock_guard lock(mutex_);
  const std::vector<CMIOObjectID>* list = nullptr;
  if (object == kCMIOObjectSystemObject) {
    refreshLocked(/*listRead=*/true);
    if (address.mSelector != kCMIOHardwarePropertyDevices) return kCMIOHardwareUnknownPropertyError;
    if (listStatus_ != 0) return listStatus_;
    list = &order_;
  } else {
    refreshLocked(/*listRead=*/false);
    const Device* device = nullptr;
    const Stream* stream = nullptr;
    if (OSStatus status = findLocked(object, address, &device, &stream)) return status;
    if (address.mSelector != kCMIODevicePropertyStreams) return kCMIOHardwareUnknownPropertyError;
    list = &device->streams;
  }
  size_t count = std::min(ids->size(), list->size());
  std::copy(list->begin(), list->begin() + static_cast<long>(count), ids->begin());
  ids->resize(count);
  return kCMIOHardwareNoError;
}

OSStatus SimMediaDevices::getUInt32Data(CMIOObjectID object,
                                        const CMIOObjectPropertyAddress& address, uint32_t* value) {
  std::lock_guard lock(mutex_);
  refreshLocked(/*listRead=*/false);
  const Device* device = nullptr;
  const Stream* stream = nullptr;
  if (OSStatus status = findLocked(object, address, &device, &stream)) return status;
  if (stream && address.mSelector == kCMIOStreamPropertyDirection) {
    *value = stream->direction;
  } else if (device && address.mSelector == kCMIODevicePropertyTransportType) {
    *value = device->transport;
  } else if (device && address.mSelector == kCMIODevicePropertyDeviceIsRunningSomewhere) {
    *value = device->runningSomewhere;
  } else {
    return kCMIOHardwareUnknownPropertyError;
  }
  return kCMIOHardwareNoError;
}

OSStatus SimMediaDevices::getStringData(CMIOObjectID object,
                                        const CMIOObjectPropertyAddress& address,
                                        std::string* value) {
  std::lock_guard lock(mutex_);
  refreshLocked(/*listRead=*/false);
  const Device* device = nullptr;
  const Stream* stream = nullptr;
  if (OSStatus status = findLocked(object, address, &device, &stream)) return status;
  if (stream && address.mSelector == kCMIOObjectPropertyName) {
    *value = stream->name;
  } else if (device && address.mSelector == kCMIOObjectPropertyName) {
    *value = device->name;
  } else if (device && address.mSelector == kCMIODevicePropertyDeviceUID) {
    *value = device->uid;
  } else if (device && address.mSelector == kCMIODevicePropertyModelUID) {
    *value = *device->modelUID;
  } else {
    return kCMIOHardwareUnknownPropertyError;
  }
  return kCMIOHardwareNoError;
}

OSStatus SimMediaDevices::copyBufferQueue(CMIOObjectID stream,
                                          std::shared_ptr<SinkBufferQueue>* queue) {
  std::lock_guard lock(mutex_);
  refreshLocked(/*listRead=*/false);
  auto it = streams_.find(stream);
  if (it == streams_.end()) return kCMIOHardwareBadStreamError;
  if (it->second.socketPath.empty()) return kCMIOHardwareIllegalOperationError;
  // A held queue that still has its connection is the one to answer.
  if (auto held = queues_[stream].lock(); held && held->connected()) {
    *queue = std::move(held);
    return kCMIOHardwareNoError;
  }
  auto sender = FrameSender::connect(it->second.socketPath);
  if (!sender) return kCMIOHardwareIllegalOperationError;
  auto made = std::make_shared<SinkQueue>(std::move(sender));
  queues_[stream] = made;
  *queue = std::move(made);
  return kCMIOHardwareNoError;
}

OSStatus SimMediaDevices::heldQueue(CMIOObjectID device, CMIOObjectID stream,
                                    std::shared_ptr<SinkQueue>* queue) {
  std::lock_guard lock(mutex_);
  refreshLocked(/*listRead=*/false);
  auto found = devices_.find(device);
  if (found == devices_.end()) return kCMIOHardwareBadDeviceError;
  const std::vector<CMIOObjectID>& streams = found->second.streams;
  if (std::find(streams.begin(), streams.end(), stream) == streams.end()) {
    return kCMIOHardwareBadStreamError;
  }
  auto held = queues_.find(stream);
  *queue = held == queues_.end() ? nullptr : held->second.lock();
  return *queue ? kCMIOHardwareNoError : kCMIOHardwareIllegalOperationError;
}

OSStatus SimMediaDevices::startStream(CMIOObjectID device, CMIOObjectID stream) {
  std::shared_ptr<SinkQueue> queue;
  if (OSStatus status = heldQueue(device, stream, &queue)) return status;
  return queue->start();
}

OSStatus SimMediaDevices::stopStream(CMIOObjectID device, CMIOObjectID stream) {
  std::shared_ptr<SinkQueue> queue;
  if (OSStatus status = heldQueue(device, stream, &queue)) return status;
  return queue->stop();
}

std::unique_ptr<PixelBufferPool> SimMediaDevices::makePixelBufferPool(int width, int height) {
  if (width <= 0 || height <= 0) return nullptr;
  return std::make_unique<FramePixelBufferPool>(width, height, kSinkPoolMaximumBuffers);
}

}  // namespace mervanto::simdesk
