// The sink stream of a virtual camera: which client may feed it, and the loop that
// pulls that client's frames and hands them to the device.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/application_registry.h"
#include "platform/camera_extension_host.h"
#include "platform/clock.h"
#include "platform/code_signing.h"
#include "platform/processes.h"
#include "platform/unified_log.h"

namespace mervanto {

// The code-signing identifier of the running process `pid`, or nothing when it
// cannot be inspected or carries none.
std::optional<std::string> signingIdentifier(CodeSigning& codeSigning, int32_t pid);

// Runs work once a delay in seconds has passed, on some thread other than the caller's.
using DelayedWorkScheduler = std::function<void(double seconds, std::function<void()> work)>;

class ExtensionSinkStreamSource : public CameraExtensionStreamSource,
                                  public std::enable_shared_from_this<ExtensionSinkStreamSource> {
 public:
  // Seconds between two requests while the client has nothing to give.
  static constexpr double retryInterval = 0.004;

  // What the sink takes from the platform. `processes` gives executable paths from
  // the kernel; `applications` finds where the helper is installed; `scheduleRetry`
  // stands for the global user-interactive work queue.
  struct Services {
    CameraExtensionHost& host;
    CodeSigning& codeSigning;
    Processes& processes;
    ApplicationRegistry& applications;
    const Clock& hostClock;
    Logger log;
    DelayedWorkScheduler scheduleRetry;
  };

  // Creates the sink stream named `localizedName` with identifier `streamID` on the
  // host. Only a client signed as `helperBundleIdentifier` by `teamIdentifier` is
  // admitted, or, when the system can give no verdict on its signature, the helper's
  // own executable where the application registry says it is installed.
  static std::shared_ptr<ExtensionSinkStreamSource> create(
      const std::string& localizedName, const std::string& streamID, StreamFormat streamFormat,
      std::function<void(const SampleBuffer&)> onFrame, std::function<void(bool)> onFeedingChanged,
      std::string teamIdentifier, std::string helperBundleIdentifier, Services services);

  const std::shared_ptr<CameraExtensionStream>& stream() const { return stream_; }

  std::vector<StreamFormat> formats() const override { return {streamFormat_}; }
  std::set<StreamProperty> availableProperties() const override;
  StreamProperties streamProperties(const std::set<StreamProperty>& requested) const override;
  bool setStreamProperties(const StreamProperties&) override { return true; }
  bool authorizedToStartStream(const ClientRef& client) override;
  bool startStream() override;
  bool stopStream() override;

  // The requirement text a sink client's signature must satisfy.
  std::string codeRequirement() const;

  // For tests and diagnostics.
  ClientRef currentClient() const;
  int64_t consumedCount() const;

 private:
  struct PrivateTag {};

 public:
  ExtensionSinkStreamSource(PrivateTag, const std::string& localizedName,
                            const std::string& streamID, StreamFormat streamFormat,
                            std::function<void(const SampleBuffer&)> onFrame,
                            std::function<void(bool)> onFeedingChanged, std::string teamIdentifier,
                            std::string helperBundleIdentifier, Services services);

 private:
  enum class Verdict { valid, invalid, undetermined };

  Verdict signatureVerdict(int32_t pid);
  // Whether `path` (the kernel's, whole) is the executable of the helper's bundle
  // where the application registry has it installed.
  bool isInstalledHelper(const std::string& path);
  // Asks the stream for the next buffer of `client`.
  void pull(const ClientRef& client);
  void completed(const ClientRef& client, ConsumeResult result);
  void retry(const ClientRef& client);

  StreamFormat streamFormat_;
  std::function<void(const SampleBuffer&)> onFrame_;
  std::function<void(bool)> onFeedingChanged_;
  std::string teamIdentifier_;
  std::string helperBundleIdentifier_;
  Services services_;
  std::shared_ptr<CameraExtensionStream> stream_;

  // The host calls in, and completions arrive, on threads of its own.
  mutable std::mutex mutex_;
  ClientRef client_;
  int64_t consumed_ = 0;
};

}  // namespace mervanto
