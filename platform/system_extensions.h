// System extensions: activation and properties requests for an extension
// identifier, answered through a delegate on a queue the caller chooses.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/runtime/dispatch_queue.h"

namespace mervanto {

// What the system knows of one extension: the active one, or the candidate
// inside the requesting application.
struct SystemExtensionProperties {
  std::string bundleIdentifier;
  std::string bundleShortVersion;
  std::string bundleVersion;
  bool isEnabled = false;
  bool isUninstalling = false;
  bool isAwaitingUserApproval = false;
  bool operator==(const SystemExtensionProperties&) const = default;
};

// The answer to the replacement question, with the system's raw values.
enum class ExtensionReplacementAction : int64_t { cancel = 0, replace = 1 };

// A request's result; the system may report values beyond these two.
enum class ExtensionRequestResult : int64_t { completed = 0, willCompleteAfterReboot = 1 };

struct SystemExtensionError {
  std::string domain;
  int64_t code = 0;
  std::string localizedDescription;
  bool operator==(const SystemExtensionError&) const = default;
};

// Receives a request's calls, one at a time, on the request's queue. A request
// keeps its delegate only weakly: once the delegate is gone, its calls are dropped.
class SystemExtensionRequestDelegate {
 public:
  virtual ~SystemExtensionRequestDelegate() = default;
  // An extension with the same identifier is active: replace it with `extension`?
  virtual ExtensionReplacementAction actionForReplacingExtension(
      const SystemExtensionProperties& existing, const SystemExtensionProperties& extension) = 0;
  virtual void requestNeedsUserApproval() = 0;
  virtual void didFinishWithResult(ExtensionRequestResult result) = 0;
  virtual void didFailWithError(const SystemExtensionError& error) = 0;
  // Properties requests only: every known extension with the identifier.
  virtual void foundProperties(const std::vector<SystemExtensionProperties>& properties) {
    (void)properties;
  }
};

class SystemExtensions {
 public:
  virtual ~SystemExtensions() = default;
  // Activates the extension `identifier` that ships inside the running program's
  // bundle; the delegate's calls arrive on `queue`.
  virtual void submitActivationRequest(const std::string& identifier, DispatchQueue& queue,
                                       std::weak_ptr<SystemExtensionRequestDelegate> delegate) = 0;
  // Asks what the system knows of the extension `identifier`.
  virtual void submitPropertiesRequest(const std::string& identifier, DispatchQueue& queue,
                                       std::weak_ptr<SystemExtensionRequestDelegate> delegate) = 0;
};

}  // namespace mervanto
