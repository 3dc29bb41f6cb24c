// An in-memory camera system for unit tests: properties set per object, reads that
// fail at the size or the data step, a count of the device-list reads, and sink
// buffer queues that keep what was enqueued, with starts and stops recorded.
#pragma once

#include <algorithm>
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/media_devices.h"
#include "test-support/fake_camera_extension_host.h"

namespace mervanto {

// A sink queue in memory: the test consumes what was enqueued, sets the capacity
// (fill it to make it full) and makes enqueues fail. Thread-safe.
class FakeSinkBufferQueue : public SinkBufferQueue {
 public:
  int32_t count() override {
    std::lock_guard lock(mutex_);
    return static_cast<int32_t>(waiting_.size());
  }
  int32_t capacity() override {
    std::lock_guard lock(mutex_);
    return capacity_;
  }
  OSStatus enqueue(SampleBuffer buffer) override {
    std::lock_guard lock(mutex_);
    ++enqueueCalls_;
    if (enqueueFailure_ != kCMIOHardwareNoError) return enqueueFailure_;
    if (static_cast<int32_t>(waiting_.size()) >= capacity_) return kCMSimpleQueueErrorQueueIsFull;
    waiting_.push_back(std::move(buffer));
    return kCMIOHardwareNoError;
  }

  void setCapacity(int32_t capacity) {
    std::lock_guard lock(mutex_);
    capacity_ = capacity;
  }
  // Every later enqueue answers `status` (kCMIOHardwareNoError to succeed again).
  void failEnqueues(OSStatus status) {
    std::lock_guard lock(mutex_);
    enqueueFailure_ = status;
  }
  // The oldest frame waiting, taken out of the queue.
  std::optional<SampleBuffer> consume() {
    std::lock_guard lock(mutex_);
    if (waiting_.empty()) return std::nullopt;
    SampleBuffer buffer = std::move(waiting_.front());
    waiting_.pop_front();
    return buffer;
  }
  // Every frame waiting, taken out of the queue, oldest first.
  std::vector<SampleBuffer> consumeAll() {
    std::lock_guard lock(mutex_);
    std::vector<SampleBuffer> all(std::make_move_iterator(waiting_.begin()),
                                  std::make_move_iterator(waiting_.end()));
    waiting_.clear();
    return all;
  }
  // Enqueue calls so far, successful or not.
  int enqueueCalls() {
    std::lock_guard lock(mutex_);
    return enqueueCalls_;
  }

 private:
  std::mutex mutex_;
  int32_t capacity_ = 4;
  OSStatus enqueueFailure_ = kCMIOHardwareNoError;
  std::deque<SampleBuffer> waiting_;
  int enqueueCalls_ = 0;
};

class FakeMediaDevices : public MediaDevices {
 public:
  using Value = std::variant<std::string, uint32_t, std::vector<CMIOObjectID>>;

  void setDevices(std::vector<CMIOObjectID> ids) {
    set(kCMIOObjectSystemObject, kCMIOHardwarePropertyDevices, std::move(ids));
  }
  void set(CMIOObjectID object, uint32_t selector, Value value) {
    properties_[{object, selector}] = std::move(value);
  }
  void remove(CMIOObjectID object, uint32_t selector) { properties_.erase({object, selector}); }
  // Reads of the size, or of the data, of the property fail with `status`.
  void failSize(CMIOObjectID object, uint32_t selector, OSStatus status) {
    sizeFailures_[{object, selector}] = status;
  }
  void failData(CMIOObjectID object, uint32_t selector, OSStatus status) {
    dataFailures_[{object, selector}] = status;
  }
  int deviceListReads() const { return deviceListReads_; }

  // The queue copyBufferQueue answers for `stream`; none answers
  // kCMIOHardwareBadStreamError, a set failure answers that status.
  std::shared_ptr<FakeSinkBufferQueue> addSinkQueue(CMIOObjectID stream) {
    auto queue = std::make_shared<FakeSinkBufferQueue>();
    sinkQueues_[stream] = queue;
    return queue;
  }
  void failCopyBufferQueue(OSStatus status) { copyFailure_ = status; }
  // Starts, and stops, answer `status` from now on (and are still recorded).
  void failStart(OSStatus status) { startFailure_ = status; }
  void failStop(OSStatus status) { stopFailure_ = status; }
  // Every start and stop asked for, as (device, stream), in order.
  const std::vector<std::pair<CMIOObjectID, CMIOObjectID>>& starts() const { return starts_; }
  const std::vector<std::pair<CMIOObjectID, CMIOObjectID>>& stops() const { return stops_; }
  // makePixelBufferPool answers null while this is set.
  void failPools(bool failing) { poolsFail_ = failing; }
  // Pixel buffers made by every pool so far; while `failingPixelBuffers` is set the
  // pools make none.
  int pixelBuffersCreated() const { return *pixelBuffersCreated_; }
  void failPixelBuffers(bool failing) { *failingPixelBuffers_ = failing; }

  OSStatus copyBufferQueue(CMIOObjectID stream, std::shared_ptr<SinkBufferQueue>* queue) override {
    if (copyFailure_ != kCMIOHardwareNoError) return copyFailure_;
    auto it = sinkQueues_.find(stream);
    if (it == sinkQueues_.end()) return kCMIOHardwareBadStreamError;
    *queue = it->second;
    return kCMIOHardwareNoError;
  }
  OSStatus startStream(CMIOObjectID device, CMIOObjectID stream) override {
    starts_.emplace_back(device, stream);
    return startFailure_;
  }
  OSStatus stopStream(CMIOObjectID device, CMIOObjectID stream) override {
    stops_.emplace_back(device, stream);
    return stopFailure_;
  }
  std::unique_ptr<PixelBufferPool> makePixelBufferPool(int width, int height) override {
    if (poolsFail_) return nullptr;
    return std::make_unique<FakePixelBufferPool>(width, height, pixelBuffersCreated_,
                                                 failingPixelBuffers_);
  }

  OSStatus getPropertyDataSize(CMIOObjectID object, const CMIOObjectPropertyAddress& address,
                               uint32_t* size) override {
    if (object == kCMIOObjectSystemObject) ++deviceListReads_;
    const Value* value = nullptr;
    if (OSStatus status = find(object, address, sizeFailures_, &value)) return status;
    if (auto* ids = std::get_if<std::vector<CMIOObjectID>>(value)) {
      *size = static_cast<uint32_t>(ids->size() * sizeof(CMIOObjectID));
    } else if (std::holds_alternative<std::string>(*value)) {
      *size = sizeof(void*);
    } else {
      *size = sizeof(uint32_t);
    }
    return kCMIOHardwareNoError;
  }
  OSStatus getObjectListData(CMIOObjectID object, const CMIOObjectPropertyAddress& address,
                             std::vector<CMIOObjectID>* ids) override {
    const Value* value = nullptr;
    if (OSStatus status = find(object, address, dataFailures_, &value)) return status;
    auto* list = std::get_if<std::vector<CMIOObjectID>>(value);
    if (!list) return kCMIOHardwareUnknownPropertyError;
    ids->resize(std::min(ids->size(), list->size()));
    std::copy(list->begin(), list->begin() + static_cast<long>(ids->size()), ids->begin());
    return kCMIOHardwareNoError;
  }
  OSStatus getUInt32Data(CMIOObjectID object, const CMIOObjectPropertyAddress& address,
                         uint32_t* result) override {
    const Value* value = nullptr;
    if (OSStatus status = find(object, address, dataFailures_, &value)) return status;
    auto* number = std::get_if<uint32_t>(value);
    if (!number) return kCMIOHardwareUnknownPropertyError;
    *result = *number;
    return kCMIOHardwareNoError;
  }
  OSStatus getStringData(CMIOObjectID object, const CMIOObjectPropertyAddress& address,
                         std::string* result) override {
    const Value* value = nullptr;
    if (OSStatus status = find(object, address, dataFailures_, &value)) return status;
    auto* text = std::get_if<std::string>(value);
    if (!text) return kCMIOHardwareUnknownPropertyError;
    *result = *text;
    return kCMIOHardwareNoError;
  }

 private:
  using Key = std::pair<CMIOObjectID, uint32_t>;

  OSStatus find(CMIOObjectID object, const CMIOObjectPropertyAddress& address,
                const std::map<Key, OSStatus>& failures, const Value** value) const {
    if (address.mScope != kCMIOObjectPropertyScopeGlobal ||
        address.mElement != kCMIOObjectPropertyElementMain) {
      return kCMIOHardwareUnknownPropertyError;
    }
    Key key{object, address.mSelector};
    if (auto failure = failures.find(key); failure != failures.end()) return failure->second;
    auto it = properties_.find(key);
    if (it == properties_.end()) return kCMIOHardwareUnknownPropertyError;
    *value = &it->second;
    return kCMIOHardwareNoError;
  }

  std::map<Key, Value> properties_;
  std::map<Key, OSStatus> sizeFailures_;
  std::map<Key, OSStatus> dataFailures_;
  int deviceListReads_ = 0;
  std::map<CMIOObjectID, std::shared_ptr<FakeSinkBufferQueue>> sinkQueues_;
  OSStatus copyFailure_ = kCMIOHardwareNoError;
  OSStatus startFailure_ = kCMIOHardwareNoError;
  OSStatus stopFailure_ = kCMIOHardwareNoError;
  std::vector<std::pair<CMIOObjectID, CMIOObjectID>> starts_;
  std::vector<std::pair<CMIOObjectID, CMIOObjectID>> stops_;
  bool poolsFail_ = false;
  std::shared_ptr<std::atomic<int>> pixelBuffersCreated_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<bool>> failingPixelBuffers_ =
      std::make_shared<std::atomic<bool>>(false);
};

}  // namespace mervanto
