// System-extension requests on the simulated desktop.
#include "platform/simdesk/sim_system_extensions.h"

#include "platform/files.h"
#include "platform/runtime/async_after.h"
#include "platform/simdesk/desktop_file.h"
#include "platform/simdesk/extension_state.h"

namespace mervanto::simdesk {
namespace {

// Records the request and answers the state it was made in (the default state
// when the file is malformed).
ExtensionState recordRequest(const std::string& directory, const std::string& kind,
                             const std::string& identifier) {
  // The lock spans the load, the append and the save, so two programs that record at the same
  // moment cannot overwrite each other's request.
  auto lock = FileLock::acquire(joinPath(directory, kDesktopLockFile));
  ExtensionState state = loadExtensionState(directory, nullptr).value_or(ExtensionState{});
  state.requests.push_back({kind, identifier});
  // Without the lock nothing is written, but the state is still returned, so the request gets its
  // answer even though it goes unrecorded.
  if (lock) saveExtensionState(directory, state);
  return state;
}

// Reloads the file under the lock instead of saving the caller's earlier copy, so requests
// recorded or settings edited since then survive the write. A failed lock or a malformed file
// makes it return without calling `change`.
template <typename Change>
void changeState(const std::string& directory, Change change) {
  auto lock = FileLock::acquire(joinPath(directory, kDesktopLockFile));
  if (!lock) return;
  auto state = loadExtensionState(directory, nullptr);
  if (!state) return;
  change(*state);
  saveExtensionState(directory, *state);
}

}  // namespace

void SimSystemExtensions::submitActivationRequest(
    const std::string& identifier, DispatchQueue& queue,
    std::weak_ptr<SystemExtensionRequestDelegate> delegate) {
  ExtensionState state = recordRequest(directory_, "activation", identifier);
  // Only the delay comes from the state at submission. The later task loads the file again, so
  // edits made during the delay still decide the answer. The weak delegate is not kept alive by
  // waiting, while the raw `this` requires this object to outlive the task.
  asyncAfter(queue, state.delay, [this, identifier, delegate = std::move(delegate)] {
    if (auto strong = delegate.lock()) activate(identifier, *strong);
  });
}

void SimSystemExtensions::activate(const std::string& identifier,
                                   SystemExtensionRequestDelegate& delegate) {
  ExtensionState state = loadExtensionState(directory_, nullptr).value_or(ExtensionState{});
  std::optional<BundleInfo> candidateBundle;
  if (auto main = bundles_.mainBundle()) {
    candidateBundle = readBundle(main->bundlePath + "/Contents/Library/SystemExtensions/" +
                                 identifier + ".systemextension");
  }
  // A missing main bundle, an unreadable candidate and a candidate that declares another
  // identifier all end in the same error, before any replacement question.
  if (!candidateBundle || candidateBundle->bundleIdentifier != identifier) {
    delegate.didFailWithError(
        {kExtensionErrorDomain, kExtensionNotFoundCode, "The extension could not be found."});
    return;
  }
  SystemExtensionProperties candidate{identifier,
                                      candidateBundle->shortVersion.value_or(""),
                                      candidateBundle->build.value_or(""),
                                      true,
                                      false,
                                      false};
  // The state holds a single active extension. One with another identifier, or one being
  // uninstalled, is replaced without a question.
  if (state.active && state.active->bundleIdentifier == identifier &&
      !state.active->isUninstalling) {
    if (delegate.actionForReplacingExtension(*state.active, candidate) !=
        ExtensionReplacementAction::replace) {
      delegate.didFailWithError(
          {kExtensionErrorDomain, kRequestCanceledCode, "The request was canceled."});
      return;
    }
  }
  // Approval is tested before the error because a state with both must report both, in that order.
  // With no error the request stops after the approval call and never reports a finish.
  if (state.needsApproval) {
    changeState(directory_, [&](ExtensionState& changed) {
      changed.active = candidate;
      changed.active->isEnabled = false;
      changed.active->isAwaitingUserApproval = true;
    });
    delegate.requestNeedsUserApproval();
    if (state.error) delegate.didFailWithError(*state.error);
    return;
  }
  if (state.error) {
    delegate.didFailWithError(*state.error);
    return;
  }
  // Saved before the delegate hears of it, so a delegate that reads the state on finishing finds
  // the candidate there.
  changeState(directory_, [&](ExtensionState& changed) { changed.active = candidate; });
  delegate.didFinishWithResult(static_cast<ExtensionRequestResult>(state.result));
}

void SimSystemExtensions::submitPropertiesRequest(
    const std::string& identifier, DispatchQueue& queue,
    std::weak_ptr<SystemExtensionRequestDelegate> delegate) {
  ExtensionState state = recordRequest(directory_, "properties", identifier);
  asyncAfter(queue, state.delay, [this, identifier, delegate = std::move(delegate)] {
    auto strong = delegate.lock();
    if (!strong) return;
    ExtensionState current = loadExtensionState(directory_, nullptr).value_or(ExtensionState{});
    if (current.error) {
      strong->didFailWithError(*current.error);
      return;
    }
    // No match is an answer and not an error: the delegate receives an empty list.
    std::vector<SystemExtensionProperties> found;
    if (current.active && current.active->bundleIdentifier == identifier) {
      found.push_back(*current.active);
    }
    strong->foundProperties(found);
  });
}

}  // namespace mervanto::simdesk
