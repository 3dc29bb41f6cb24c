// An in-memory application registry for unit tests: bundles set in code.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/application_registry.h"

namespace mervanto {

class FakeApplicationRegistry : public ApplicationRegistry {
 public:
  // Registers the bundle at `bundlePath` under `identifier`, with that executable name.
  void add(const std::string& identifier, const std::string& bundlePath,
           std::optional<std::string> executableName) {
    std::lock_guard lock(mutex_);
    bundles_[identifier] =
        BundleInfo{bundlePath, identifier, std::nullopt, std::nullopt, std::move(executableName)};
  }
  void remove(const std::string& identifier) {
    std::lock_guard lock(mutex_);
    bundles_.erase(identifier);
  }
  int lookups() const {
    std::lock_guard lock(mutex_);
    return lookups_;
  }

  std::optional<BundleInfo> applicationBundle(const std::string& bundleIdentifier) override {
    std::lock_guard lock(mutex_);
    ++lookups_;
    auto it = bundles_.find(bundleIdentifier);
    if (it == bundles_.end()) return std::nullopt;
    return it->second;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, BundleInfo> bundles_;
  int lookups_ = 0;
};

}  // namespace mervanto
