// Small pieces the camera tests share: extension sources that admit by a rule and
// count what the host asked, a frame filled with one byte, and a descriptor's inode.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/camera_extension_host.h"
#include "platform/frame_buffer.h"

namespace mervanto {

// A stream source without formats or properties that admits clients by a rule
// (all or none, or a test's own), remembers who asked and who was admitted, and
// counts starts and stops.
class AdmittingStreamSource : public CameraExtensionStreamSource {
 public:
  using Rule = std::function<bool(const ClientRef&)>;

  explicit AdmittingStreamSource(bool admit = true) { admitAll(admit); }

  void admitAll(bool admit) {
    admitOnly([admit](const ClientRef&) { return admit; });
  }
  void admitOnly(Rule rule) {
    std::lock_guard lock(mutex_);
    rule_ = std::move(rule);
  }

  std::vector<StreamFormat> formats() const override { return {}; }
  std::set<StreamProperty> availableProperties() const override { return {}; }
  StreamProperties streamProperties(const std::set<StreamProperty>&) const override { return {}; }
  bool setStreamProperties(const StreamProperties&) override { return true; }
  bool authorizedToStartStream(const ClientRef& client) override {
    std::lock_guard lock(mutex_);
    asked_.push_back(client);
    if (!rule_(client)) return false;
    admitted_ = client;
    return true;
  }
  bool startStream() override { return ++started, true; }
  bool stopStream() override { return ++stopped, true; }

  // The last client that asked, admitted or not; null before any did.
  ClientRef lastAsked() const {
    std::lock_guard lock(mutex_);
    return asked_.empty() ? nullptr : asked_.back();
  }
  // The last client admitted; null before any was.
  ClientRef lastAdmitted() const {
    std::lock_guard lock(mutex_);
    return admitted_;
  }

  std::atomic<int> started{0};
  std::atomic<int> stopped{0};

 private:
  mutable std::mutex mutex_;
  Rule rule_;
  std::vector<ClientRef> asked_;
  ClientRef admitted_;
};

// A provider source that lets every client connect and counts connections.
class OpenProviderSource : public CameraExtensionProviderSource {
 public:
  bool connect(const ClientRef&) override { return ++connects, true; }
  void disconnect(const ClientRef&) override { ++disconnects; }
  std::set<ProviderProperty> availableProperties() const override { return {}; }
  ProviderProperties providerProperties(const std::set<ProviderProperty>&) const override {
    return {};
  }
  bool setProviderProperties(const ProviderProperties&) override { return true; }

  std::atomic<int> connects{0};
  std::atomic<int> disconnects{0};
};

// A device source that reports fixed properties; the model is listed as available
// when it has one.
class PlainDeviceSource : public CameraExtensionDeviceSource {
 public:
  explicit PlainDeviceSource(DeviceProperties reported = {}) : reported_(std::move(reported)) {}
  std::set<DeviceProperty> availableProperties() const override {
    if (!reported_.model) return {};
    return {DeviceProperty::model};
  }
  DeviceProperties deviceProperties(const std::set<DeviceProperty>&) const override {
    return reported_;
  }
  bool setDeviceProperties(const DeviceProperties&) override { return true; }

 private:
  DeviceProperties reported_;
};

// A 64 × 16 frame with every byte `byte`; null when no frame could be made.
std::shared_ptr<FrameBuffer> filledFrame(uint8_t byte);

// The inode of what `fd` refers to (0 when it cannot be read), to tell whether two
// descriptors share one memory.
ino_t inodeOf(int fd);

}  // namespace mervanto
