// The extension installer: activates the camera extension through the system,
// decides whether an active extension is replaced, and asks whether it is enabled.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "camera-helper/helper_log.h"
#include "platform/bundles.h"
#include "platform/child_task.h"
#include "platform/operating_system.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/system_extensions.h"

namespace mervanto {

// The main bundle identifier followed by ".extension"; none without one.
std::optional<std::string> extensionBundleIdentifier(const Bundles& bundles);

// What the installer and the query work with. Everything outlives them.
struct InstallerServices {
  SystemExtensions& extensions;
  // Where the system's answers arrive.
  DispatchQueue& mainQueue;
  const Bundles& bundles;
  ChildTasks& tasks;
  const OperatingSystem& system;
  uint32_t userID;
  std::string launchctlURL;
  HelperLog log;
};

// The delegate of one activation request; lives on the main queue.
class ExtensionInstaller : public SystemExtensionRequestDelegate,
                           public std::enable_shared_from_this<ExtensionInstaller> {
 public:
  struct Outcome {
    enum class Kind { failed, installed, upToDate, awaitingApproval };
    Kind kind = Kind::failed;
    // Why it failed; empty otherwise.
    std::string reason;
    static Outcome failed(std::string why) { return {Kind::failed, std::move(why)}; }
    static Outcome installed() { return {Kind::installed, {}}; }
    static Outcome upToDate() { return {Kind::upToDate, {}}; }
    static Outcome awaitingApproval() { return {Kind::awaitingApproval, {}}; }
    bool operator==(const Outcome&) const = default;
  };

  enum class ReplacementPreparation { ready, upToDate, failed };

  // A short version and a build.
  struct VersionPair {
    std::string shortVersion;
    std::string build;
  };

  static std::shared_ptr<ExtensionInstaller> create(InstallerServices services);

  // Submits the activation; `completion` gets the outcome once, on the main queue
  // (at once when there is no bundle identifier).
  void activate(bool replaceOnlyDifferentBuild, std::function<void(Outcome)> completion);

  // Replace only when the version or the build differs, after removing the old
  // job; with both equal, replace anyway unless `replaceOnlyDifferentBuild`.
  static ReplacementPreparation prepareReplacement(const VersionPair& existing,
                                                   const VersionPair& bundled,
                                                   bool replaceOnlyDifferentBuild,
                                                   const std::function<bool()>& removeJob);

  ExtensionReplacementAction actionForReplacingExtension(
      const SystemExtensionProperties& existing,
      const SystemExtensionProperties& extension) override;
  void requestNeedsUserApproval() override;
  void didFinishWithResult(ExtensionRequestResult result) override;
  void didFailWithError(const SystemExtensionError& error) override;

  static constexpr char kMissingBundleIdentifier[] = "missing-bundle-identifier";
  static constexpr char kJobRemovalFailed[] = "extension-job-removal-failed";
  static constexpr char kUnknownResult[] = "unknown-result";

 private:
  explicit ExtensionInstaller(InstallerServices services) : services_(std::move(services)) {}
  void complete(Outcome outcome);

  InstallerServices services_;
  std::function<void(Outcome)> completion_;
  bool replaceOnlyDifferentBuild_ = false;
  bool declinedReplacement_ = false;
  std::optional<std::string> replacementFailure_;
};

// The delegate of one properties request: is the extension enabled?
class ExtensionPropertiesQuery : public SystemExtensionRequestDelegate,
                                 public std::enable_shared_from_this<ExtensionPropertiesQuery> {
 public:
  static std::shared_ptr<ExtensionPropertiesQuery> create(InstallerServices services);

  // `completion` gets the answer once, on the main queue (at once, false, when
  // there is no bundle identifier).
  void isEnabled(std::function<void(bool)> completion);

  void foundProperties(const std::vector<SystemExtensionProperties>& properties) override;
  ExtensionReplacementAction actionForReplacingExtension(
      const SystemExtensionProperties& existing,
      const SystemExtensionProperties& extension) override;
  void requestNeedsUserApproval() override {}
  void didFinishWithResult(ExtensionRequestResult result) override;
  void didFailWithError(const SystemExtensionError& error) override;

 private:
  explicit ExtensionPropertiesQuery(InstallerServices services) : services_(std::move(services)) {}
  void complete(bool enabled);

  InstallerServices services_;
  std::function<void(bool)> completion_;
};

}  // namespace mervanto
