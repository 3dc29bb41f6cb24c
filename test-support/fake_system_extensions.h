// In-memory system extensions for unit tests: requests are recorded, and the test
// answers them through the delegate it finds there.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/system_extensions.h"

namespace mervanto {

class FakeSystemExtensions : public SystemExtensions {
 public:
  struct Request {
    std::string kind;  // "activation" or "properties"
    std::string identifier;
    DispatchQueue* queue = nullptr;
    std::weak_ptr<SystemExtensionRequestDelegate> delegate;
  };

  void submitActivationRequest(const std::string& identifier, DispatchQueue& queue,
                               std::weak_ptr<SystemExtensionRequestDelegate> delegate) override {
    requests.push_back({"activation", identifier, &queue, std::move(delegate)});
  }
  void submitPropertiesRequest(const std::string& identifier, DispatchQueue& queue,
                               std::weak_ptr<SystemExtensionRequestDelegate> delegate) override {
    requests.push_back({"properties", identifier, &queue, std::move(delegate)});
  }

  // The delegate of the last request; null when there is none or it is gone.
  std::shared_ptr<SystemExtensionRequestDelegate> lastDelegate() const {
    return requests.empty() ? nullptr : requests.back().delegate.lock();
  }

  std::vector<Request> requests;
};

}  // namespace mervanto
