// The system's application registry (Launch Services): where the application with a
// given bundle identifier is installed.
#pragma once

#include <optional>
#include <string>

#include "platform/bundles.h"

namespace mervanto {

class ApplicationRegistry {
 public:
  virtual ~ApplicationRegistry() = default;

  // The bundle of the application that the registry resolves for `bundleIdentifier`
  // (as NSWorkspace's URLForApplicationWithBundleIdentifier: finds it and NSBundle
  // reads it), its path with symbolic links resolved, as the kernel gives the
  // executable paths of processes. Nothing when the registry knows no such
  // application or its bundle cannot be read.
  virtual std::optional<BundleInfo> applicationBundle(const std::string& bundleIdentifier) = 0;
};

}  // namespace mervanto
