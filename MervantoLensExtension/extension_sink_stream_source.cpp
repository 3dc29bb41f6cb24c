// Authorisation of the sink client and the pull loop of its frames.
#include "MervantoLensExtension/extension_sink_stream_source.h"

#include <string_view>

#include "camera-shared/camera_extension_shared.h"

namespace mervanto {

namespace {

// The path of the helper's executable inside its application bundle, as installed.
constexpr std::string_view kHelperExecutableSuffix = ".app/Contents/MacOS/MervantoLens";
constexpr std::string_view kHelpersFolder = "/Contents/Helpers/";

}  // namespace

std::optional<std::string> signingIdentifier(CodeSigning& codeSigning, int32_t pid) {
  auto code = codeSigning.copyGuestWithPid(pid);
  if (code.status != kSecSuccess || !code.value) return std::nullopt;
  auto staticCode = codeSigning.copyStaticCode(code.value);
  if (staticCode.status != kSecSuccess || !staticCode.value) return std::nullopt;
  auto information = codeSigning.copySigningInformation(staticCode.value);
  if (information.status != kSecSuccess) return std::nullopt;
  auto entry = information.value.find(kSecCodeInfoIdentifier);
  if (entry == information.value.end() || !entry->second.string()) return std::nullopt;
  return *entry->second.string();
}

std::shared_ptr<ExtensionSinkStreamSource> ExtensionSinkStreamSource::create(
    const std::string& localizedName, const std::string& streamID, StreamFormat streamFormat,
    std::function<void(const SampleBuffer&)> onFrame, std::function<void(bool)> onFeedingChanged,
    std::string teamIdentifier, std::string helperBundleIdentifier, Services services) {
  return std::make_shared<ExtensionSinkStreamSource>(
      PrivateTag{}, localizedName, streamID, streamFormat, std::move(onFrame),
      std::move(onFeedingChanged), std::move(teamIdentifier), std::move(helperBundleIdentifier),
      std::move(services));
}

ExtensionSinkStreamSource::ExtensionSinkStreamSource(
    PrivateTag, const std::string& localizedName, const std::string& streamID,
    StreamFormat streamFormat, std::function<void(const SampleBuffer&)> onFrame,
    std::function<void(bool)> onFeedingChanged, std::string teamIdentifier,
    std::string helperBundleIdentifier, Services services)
    : streamFormat_(streamFormat),
      onFrame_(std::move(onFrame)),
      onFeedingChanged_(std::move(onFeedingChanged)),
      teamIdentifier_(std::move(teamIdentifier)),
      helperBundleIdentifier_(std::move(helperBundleIdentifier)),
      services_(std::move(services)) {
  stream_ = services_.host.makeStream(localizedName, streamID, StreamDirection::sink,
                                      StreamClockType::hostTime, *this);
}

std::set<StreamProperty> ExtensionSinkStreamSource::availableProperties() const {
  return {StreamProperty::activeFormatIndex,       StreamProperty::frameDuration,
          StreamProperty::sinkBufferQueueSize,     StreamProperty::sinkBuffersRequiredForStartup,
          StreamProperty::sinkBufferUnderrunCount, StreamProperty::sinkEndOfData};
}

StreamProperties ExtensionSinkStreamSource::streamProperties(
    const std::set<StreamProperty>& requested) const {
  StreamProperties properties;
  for (StreamProperty property : requested) {
    switch (property) {
      case StreamProperty::activeFormatIndex:
        properties.activeFormatIndex = 0;
        break;
      case StreamProperty::frameDuration:
        properties.frameDuration = MediaDuration{1, CameraExtensionShared::framesPerSecond};
        break;
      case StreamProperty::sinkBufferQueueSize:
        properties.sinkBufferQueueSize = 4;
        break;
      case StreamProperty::sinkBuffersRequiredForStartup:
        properties.sinkBuffersRequiredForStartup = 1;
        break;
      case StreamProperty::sinkBufferUnderrunCount:
        properties.sinkBufferUnderrunCount = 0;
        break;
      case StreamProperty::sinkEndOfData:
        properties.sinkEndOfData = 0;
        break;
    }
  }
  return properties;
}

std::string ExtensionSinkStreamSource::codeRequirement() const {
  return "anchor apple generic and certificate leaf[subject.OU] = \"" + teamIdentifier_ +
         "\" and identifier \"" + helperBundleIdentifier_ + "\"";
}

ExtensionSinkStreamSource::Verdict ExtensionSinkStreamSource::signatureVerdict(int32_t pid) {
  CodeSigning& signing = services_.codeSigning;
  auto code = signing.copyGuestWithPid(pid);
  if (code.status != kSecSuccess || !code.value) {
    services_.log.error("sink: cannot inspect client pid=%d status=%d", pid, code.status);
    return Verdict::undetermined;
  }
  auto requirement = signing.createRequirement(codeRequirement());
  if (requirement.status != kSecSuccess || !requirement.value) return Verdict::undetermined;
  OSStatus status = signing.checkValidity(code.value, requirement.value);
  if (status == kSecSuccess) return Verdict::valid;
  if (status == kSecCSReqFailed) return Verdict::invalid;
  services_.log.error("sink: signature check unavailable pid=%d status=%d", pid, status);
  return Verdict::undetermined;
}

bool ExtensionSinkStreamSource::authorizedToStartStream(const ClientRef& client) {
  if (!client) return false;
  int32_t pid = client->pid();
  std::string signingIdentity = client->signingID().value_or("nil");
  std::string resolvedIdentity = signingIdentifier(services_.codeSigning, pid).value_or("nil");
  // The kernel's record of the executable, cut at the first NUL as a C string would be.
  std::string path = services_.processes.executablePath(pid).value_or("");
  path = path.substr(0, path.find('\0'));

  bool accepted = false;
  switch (signatureVerdict(pid)) {
    case Verdict::valid:
      accepted = true;
      break;
    case Verdict::invalid:
      accepted = false;
      break;
    case Verdict::undetermined:
      accepted = signingIdentity == helperBundleIdentifier_ ||
                 resolvedIdentity == helperBundleIdentifier_ ||
                 (path.ends_with(kHelperExecutableSuffix) &&
                  path.find(kHelpersFolder) != std::string::npos);
      break;
  }

  if (!accepted) {
    services_.log.error(
        "sink: refused client pid=%d signingID=%{public}@ resolved=%{public}@ path=%{public}@", pid,
        signingIdentity, resolvedIdentity, path);
    return false;
  }
  services_.log.info(
      "sink: authorized client pid=%d signingID=%{public}@ resolved=%{public}@ path=%{public}@",
      pid, signingIdentity, resolvedIdentity, path);
  std::lock_guard lock(mutex_);
  client_ = client;
  return true;
}

bool ExtensionSinkStreamSource::startStream() {
  ClientRef client;
  {
    std::lock_guard lock(mutex_);
    client = client_;
    if (client) consumed_ = 0;
  }
  if (!client) {
    services_.log.error("sink: startStream without client");
    return true;
  }
  services_.log.info("sink: startStream");
  onFeedingChanged_(true);
  pull(client);
  return true;
}

bool ExtensionSinkStreamSource::stopStream() {
  int64_t consumed = 0;
  {
    std::lock_guard lock(mutex_);
    consumed = consumed_;
    client_ = nullptr;
  }
  services_.log.info("sink: stopStream after %d buffers", consumed);
  onFeedingChanged_(false);
  return true;
}

void ExtensionSinkStreamSource::pull(const ClientRef& client) {
  std::weak_ptr<ExtensionSinkStreamSource> weakSelf = weak_from_this();
  stream_->consumeSampleBuffer(client,
                               [weakSelf, client, log = services_.log](ConsumeResult result) {
                                 auto self = weakSelf.lock();
                                 if (!self) {
                                   log.info("sink: consume callback after client changed");
                                   return;
                                 }
                                 self->completed(client, std::move(result));
                               });
}

void ExtensionSinkStreamSource::completed(const ClientRef& client, ConsumeResult result) {
  int64_t consumed = 0;
  {
    std::lock_guard lock(mutex_);
    if (!client_ || client_ != client) {
      consumed = -1;
    } else if (!result.error && result.buffer) {
      consumed = ++consumed_;
    }
  }
  if (consumed < 0) {
    services_.log.info("sink: consume callback after client changed");
    return;
  }
  if (result.error) {
    services_.log.error("sink: consume error %{public}@", result.error->description);
    retry(client);
    return;
  }
  if (!result.buffer) {
    retry(client);
    return;
  }
  if (consumed == 1) services_.log.info("sink: first buffer consumed");
  onFrame_(*result.buffer);
  stream_->notifyScheduledOutputChanged(result.sequenceNumber,
                                        hostTimeNanoseconds(services_.hostClock));
  pull(client);
}

void ExtensionSinkStreamSource::retry(const ClientRef& client) {
  std::weak_ptr<ExtensionSinkStreamSource> weakSelf = weak_from_this();
  services_.scheduleRetry(retryInterval, [weakSelf, client] {
    // A sink that is gone has no stream left to ask.
    if (auto self = weakSelf.lock()) self->pull(client);
  });
}

ClientRef ExtensionSinkStreamSource::currentClient() const {
  std::lock_guard lock(mutex_);
  return client_;
}

int64_t ExtensionSinkStreamSource::consumedCount() const {
  std::lock_guard lock(mutex_);
  return consumed_;
}

}  // namespace mervanto
