// In-memory capture framework for unit tests: discovery, a permission with a
// scripted prompt, and sessions the test drives by hand.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture_devices.h"
#include "platform/memory_pixel_buffer.h"

namespace mervanto {

// A session that delivers a picture when the test says so, on the output's queue.
class FakeCaptureSession : public CaptureSession {
 public:
  // Shared with the test, which keeps it after the session has gone.
  struct State {
    std::mutex mutex;
    std::optional<std::string> input;
    DispatchQueue* queue = nullptr;
    bool discardsLateFrames = false;
    CapturedPictureHandler handler;
    bool running = false;
    int startCount = 0;
    bool busy = false;
    int delivered = 0;
    int dropped = 0;
    bool destroyed = false;
  };

  FakeCaptureSession(std::shared_ptr<State> state, std::vector<std::string> acceptedInputs)
      : state_(std::move(state)), acceptedInputs_(std::move(acceptedInputs)) {}
  ~FakeCaptureSession() override {
    std::lock_guard lock(state_->mutex);
    state_->running = false;
    state_->destroyed = true;
  }

  bool addInput(const std::string& uniqueID) override {
    std::lock_guard lock(state_->mutex);
    if (state_->input || std::find(acceptedInputs_.begin(), acceptedInputs_.end(), uniqueID) ==
                             acceptedInputs_.end()) {
      return false;
    }
    state_->input = uniqueID;
    return true;
  }
  bool addVideoOutput(DispatchQueue& queue, bool discardsLateFrames,
                      CapturedPictureHandler handler) override {
    std::lock_guard lock(state_->mutex);
    if (state_->queue || !handler) return false;
    state_->queue = &queue;
    state_->discardsLateFrames = discardsLateFrames;
    state_->handler = std::move(handler);
    return true;
  }
  void startRunning() override {
    std::lock_guard lock(state_->mutex);
    if (!state_->input || !state_->queue || state_->running) return;
    state_->running = true;
    ++state_->startCount;
  }
  void stopRunning() override {
    std::lock_guard lock(state_->mutex);
    state_->running = false;
  }
  bool isRunning() const override {
    std::lock_guard lock(state_->mutex);
    return state_->running;
  }

  // Delivers a `width` × `height` picture filled with `fill` on the output's queue,
  // as the camera would: nothing unless running; dropped when late frames are
  // discarded and the previous picture is still queued or handled. Whether it was
  // handed on.
  static bool deliver(const std::shared_ptr<State>& state, int width, int height, uint8_t fill = 0,
                      double seconds = 0) {
    auto pixels = std::make_shared<MemoryPixelBuffer>(width, height);
    std::fill(pixels->mutableBytes(), pixels->mutableBytes() + pixels->dataSize(), fill);
    return deliver(state, std::move(pixels), seconds);
  }
  // Delivers `pixels` as the picture, in the same way.
  static bool deliver(const std::shared_ptr<State>& state,
                      std::shared_ptr<const PixelBuffer> pixels, double seconds = 0) {
    std::lock_guard lock(state->mutex);
    if (!state->running) return false;
    if (state->discardsLateFrames && state->busy) {
      ++state->dropped;
      return false;
    }
    state->busy = true;
    state->queue->async([state, picture = CapturedPicture{std::move(pixels), seconds}] {
      CapturedPictureHandler handler;
      {
        std::lock_guard inner(state->mutex);
        if (state->running) handler = state->handler;
      }
      if (handler) handler(picture);
      std::lock_guard inner(state->mutex);
      state->busy = false;
      ++state->delivered;
    });
    return true;
  }

 private:
  std::shared_ptr<State> state_;
  std::vector<std::string> acceptedInputs_;
};

class FakeCaptureDevices : public CaptureDevices {
 public:
  // The devices discovery finds, in its order.
  std::vector<CaptureDevice> devices;
  // The types of the last discovery.
  std::vector<CaptureDeviceType> askedTypes;
  // The camera permission, and what the prompt answers when it is not determined
  // (nothing: the prompt stays open and the completion never runs).
  CaptureAuthorizationStatus status = CaptureAuthorizationStatus::authorized;
  std::optional<bool> promptAnswer;
  int prompts = 0;
  // Sessions accept these device UIDs as input; makeSession fails when false.
  std::vector<std::string> capturableUIDs;
  bool sessionsAvailable = true;
  // One state per session made, in order.
  std::vector<std::shared_ptr<FakeCaptureSession::State>> sessions;

  std::vector<CaptureDevice> discoverVideoDevices(
      const std::vector<CaptureDeviceType>& types) override {
    askedTypes = types;
    std::vector<CaptureDevice> found;
    for (const CaptureDevice& device : devices) {
      if (std::find(types.begin(), types.end(), device.deviceType) != types.end()) {
        found.push_back(device);
      }
    }
    return found;
  }

  CaptureAuthorizationStatus authorizationStatus() override { return status; }

  // Completes synchronously, on the calling thread.
  void requestAccess(std::function<void(bool granted)> completion) override {
    if (status == CaptureAuthorizationStatus::notDetermined) {
      ++prompts;
      if (!promptAnswer) return;
      status = *promptAnswer ? CaptureAuthorizationStatus::authorized
                             : CaptureAuthorizationStatus::denied;
    }
    completion(status == CaptureAuthorizationStatus::authorized);
  }

  std::unique_ptr<CaptureSession> makeSession(CaptureSessionPreset) override {
    if (!sessionsAvailable) return nullptr;
    sessions.push_back(std::make_shared<FakeCaptureSession::State>());
    return std::make_unique<FakeCaptureSession>(sessions.back(), capturableUIDs);
  }

  // Observations are kept until destroyed; announce() runs their handlers on the
  // calling thread, which stands for the framework's own.
  std::unique_ptr<CaptureDeviceObservation> observeDeviceChanges(
      CaptureDeviceChangeHandler handler) override {
    auto entry = std::make_shared<ChangeObserver>(std::move(handler));
    std::lock_guard lock(observersMutex_);
    changeObservers_.push_back(entry);
    return std::make_unique<ChangeObservation>(*this, entry);
  }
  void announce(CaptureDeviceChange change, const std::string& uniqueID) {
    std::vector<std::shared_ptr<ChangeObserver>> observers;
    {
      std::lock_guard lock(observersMutex_);
      observers = changeObservers_;
    }
    for (const auto& observer : observers)
      observer->handler(change, uniqueID);
  }
  size_t changeObserverCount() const {
    std::lock_guard lock(observersMutex_);
    return changeObservers_.size();
  }

 private:
  struct ChangeObserver {
    explicit ChangeObserver(CaptureDeviceChangeHandler h) : handler(std::move(h)) {}
    CaptureDeviceChangeHandler handler;
  };
  class ChangeObservation : public CaptureDeviceObservation {
   public:
    ChangeObservation(FakeCaptureDevices& devices, std::shared_ptr<ChangeObserver> observer)
        : devices_(devices), observer_(std::move(observer)) {}
    ~ChangeObservation() override {
      std::lock_guard lock(devices_.observersMutex_);
      std::erase(devices_.changeObservers_, observer_);
    }

   private:
    FakeCaptureDevices& devices_;
    std::shared_ptr<ChangeObserver> observer_;
  };

  mutable std::mutex observersMutex_;
  std::vector<std::shared_ptr<ChangeObserver>> changeObservers_;
};

}  // namespace mervanto
