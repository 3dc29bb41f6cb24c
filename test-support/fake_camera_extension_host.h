// In-memory camera-extension host for unit tests: streams whose consume requests wait
// until the test answers them, clients with a set pid and signing identifier.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/camera_extension_host.h"

namespace mervanto {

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

class FakePixelBuffer : public PixelBuffer {
 public:
  int width() const override { return 1280; }
  int height() const override { return 720; }
  int bytesPerRow() const override { return 1280 * 4; }
  const uint8_t* bytes() const override { return nullptr; }
};

class FakeStream : public CameraExtensionStream {
 public:
  struct Request {
    ClientRef client;
    std::function<void(ConsumeResult)> completion;
  };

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
};

class FakeCameraExtensionHost : public CameraExtensionHost {
 public:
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
    made.push_back({localizedName, streamID, direction, clockType, &source, stream});
    return stream;
  }

  std::vector<Made> made;
};

// Delayed work kept until the test runs it, so that retries happen on cue.
class ManualScheduler {
 public:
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
