// Activation of the camera extension and the replacement decision.
#include "camera-helper/extension_installer.h"

#include <algorithm>

#include "camera-helper/extension_job_removal.h"

namespace mervanto {

std::optional<std::string> extensionBundleIdentifier(const Bundles& bundles) {
  auto main = bundles.mainBundle();
  if (!main || !main->bundleIdentifier) return std::nullopt;
  return *main->bundleIdentifier + ".extension";
}

std::shared_ptr<ExtensionInstaller> ExtensionInstaller::create(InstallerServices services) {
  return std::shared_ptr<ExtensionInstaller>(new ExtensionInstaller(std::move(services)));
}

void ExtensionInstaller::activate(bool replaceOnlyDifferentBuild,
                                  std::function<void(Outcome)> completion) {
  replaceOnlyDifferentBuild_ = replaceOnlyDifferentBuild;
  auto identifier = extensionBundleIdentifier(services_.bundles);
  if (!identifier) {
    completion(Outcome::failed(kMissingBundleIdentifier));
    return;
  }
  completion_ = std::move(completion);
  services_.extensions.submitActivationRequest(*identifier, services_.mainQueue, weak_from_this());
}

ExtensionInstaller::ReplacementPreparation ExtensionInstaller::prepareReplacement(
    const VersionPair& existing, const VersionPair& bundled, bool replaceOnlyDifferentBuild,
    const std::function<bool()>& removeJob) {
  if (existing.shortVersion != bundled.shortVersion || existing.build != bundled.build) {
    return removeJob() ? ReplacementPreparation::ready : ReplacementPreparation::failed;
  }
  return replaceOnlyDifferentBuild ? ReplacementPreparation::upToDate
                                   : ReplacementPreparation::ready;
}

ExtensionReplacementAction ExtensionInstaller::actionForReplacingExtension(
    const SystemExtensionProperties& existing, const SystemExtensionProperties& extension) {
  auto preparation = prepareReplacement(
      {existing.bundleShortVersion, existing.bundleVersion},
      {extension.bundleShortVersion, extension.bundleVersion}, replaceOnlyDifferentBuild_, [&] {
        ExtensionJobRemoval removal(services_.tasks, services_.userID, services_.system,
                                    services_.launchctlURL);
        return removal.remove(existing.bundleIdentifier);
      });
  switch (preparation) {
    case ReplacementPreparation::upToDate:
      declinedReplacement_ = true;
      return ExtensionReplacementAction::cancel;
    case ReplacementPreparation::failed:
      replacementFailure_ = kJobRemovalFailed;
      return ExtensionReplacementAction::cancel;
    case ReplacementPreparation::ready:
      break;
  }
  services_.log.notice("install: replacing extension %@ (%@) with %@ (%@)",
                       existing.bundleShortVersion, existing.bundleVersion,
                       extension.bundleShortVersion, extension.bundleVersion);
  return ExtensionReplacementAction::replace;
}

void ExtensionInstaller::requestNeedsUserApproval() {
  complete(Outcome::awaitingApproval());
}

void ExtensionInstaller::didFinishWithResult(ExtensionRequestResult result) {
  switch (result) {
    case ExtensionRequestResult::completed:
      complete(Outcome::installed());
      return;
    case ExtensionRequestResult::willCompleteAfterReboot:
      complete(Outcome::awaitingApproval());
      return;
  }
  complete(Outcome::failed(kUnknownResult));
}

void ExtensionInstaller::didFailWithError(const SystemExtensionError& error) {
  if (declinedReplacement_) {
    complete(Outcome::upToDate());
  } else if (replacementFailure_) {
    complete(Outcome::failed(*replacementFailure_));
  } else {
    complete(Outcome::failed(error.localizedDescription));
  }
}

void ExtensionInstaller::complete(Outcome outcome) {
  // Called at most once: later answers find no completion.
  auto completion = std::move(completion_);
  completion_ = nullptr;
  if (completion) completion(std::move(outcome));
}

std::shared_ptr<ExtensionPropertiesQuery> ExtensionPropertiesQuery::create(
    InstallerServices services) {
  return std::shared_ptr<ExtensionPropertiesQuery>(
      new ExtensionPropertiesQuery(std::move(services)));
}

void ExtensionPropertiesQuery::isEnabled(std::function<void(bool)> completion) {
  auto identifier = extensionBundleIdentifier(services_.bundles);
  if (!identifier) {
    completion(false);
    return;
  }
  completion_ = std::move(completion);
  services_.extensions.submitPropertiesRequest(*identifier, services_.mainQueue, weak_from_this());
}

void ExtensionPropertiesQuery::foundProperties(
    const std::vector<SystemExtensionProperties>& properties) {
  complete(std::any_of(properties.begin(), properties.end(), [](const auto& entry) {
    return entry.isEnabled && !entry.isUninstalling && !entry.isAwaitingUserApproval;
  }));
}

ExtensionReplacementAction ExtensionPropertiesQuery::actionForReplacingExtension(
    const SystemExtensionProperties&, const SystemExtensionProperties&) {
  return ExtensionReplacementAction::cancel;
}

void ExtensionPropertiesQuery::didFinishWithResult(ExtensionRequestResult) {
  complete(false);
}

void ExtensionPropertiesQuery::didFailWithError(const SystemExtensionError&) {
  complete(false);
}

void ExtensionPropertiesQuery::complete(bool enabled) {
  auto completion = std::move(completion_);
  completion_ = nullptr;
  if (completion) completion(enabled);
}

}  // namespace mervanto
