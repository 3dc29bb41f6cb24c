// The simulated desktop's system extensions: requests answered from
// system-extension.json, the candidate read from the program's own bundle.
#pragma once

#include <string>

#include "platform/bundles.h"
#include "platform/system_extensions.h"

namespace mervanto::simdesk {

// Each request is recorded in the state file at submission; its calls come after
// the state's delay, on the request's queue, all in one turn of the queue.
//
// Activation: the candidate is the bundle <main bundle>/Contents/Library/
// SystemExtensions/<identifier>.systemextension (missing: fails with code 4). An
// active, not uninstalling extension with the identifier raises the replacement
// question (cancel: fails with code 12, nothing changes). Then: needsApproval →
// approval asked, the candidate recorded as active and awaiting approval, and the
// state's error (if any) reported afterwards; an error → failed; otherwise the
// candidate becomes the active, enabled extension and the request finishes with
// the state's result.
//
// Properties: the state's error → failed; otherwise found properties, the active
// extension when it has the identifier, else none.
class SimSystemExtensions : public SystemExtensions {
 public:
  SimSystemExtensions(std::string directory, const Bundles& bundles)
      : directory_(std::move(directory)), bundles_(bundles) {}

  void submitActivationRequest(const std::string& identifier, DispatchQueue& queue,
                               std::weak_ptr<SystemExtensionRequestDelegate> delegate) override;
  void submitPropertiesRequest(const std::string& identifier, DispatchQueue& queue,
                               std::weak_ptr<SystemExtensionRequestDelegate> delegate) override;

 private:
  void activate(const std::string& identifier, SystemExtensionRequestDelegate& delegate);

  const std::string directory_;
  const Bundles& bundles_;
};

inline constexpr char kExtensionErrorDomain[] = "SystemExtensionErrorDomain";
inline constexpr int64_t kExtensionNotFoundCode = 4;
inline constexpr int64_t kRequestCanceledCode = 12;

}  // namespace mervanto::simdesk
