// Authorisation of the sink client and the pull loop of its frames.
#include "MervantoLensExtension/extension_sink_stream_source.h"

#include "camera-shared/camera_extension_shared.h"

namespace mervanto {

// Admits a client to the sink stream, then draws its buffers one after another and hands each to
// onFrame_. authorizedToStartStream() stores the accepted client, startStream() begins the loop
// for it, and pull(), completed() and retry() then keep it going until client_ is cleared or
// replaced. mutex_ guards client_ and consumed_ and is released before callbacks and stream calls.
// signingIdentifier() gives no value if any lookup fails, and here its result only feeds the log;
// admission rests on signatureVerdict() and, failing a verdict, on the executable's path.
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
  // Shared ownership is required: pull() and retry() use weak_from_this(), which is empty for an
  // object without a shared owner, and every completion would then be dropped.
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
  // Made last, once the other members are set, because the host receives a reference to this
  // object.
  stream_ = services_.host.makeStream(localizedName, streamID, StreamDirection::sink,
                                      StreamClockType::hostTime, *this);
}

std::set<StreamProperty> ExtensionSinkStreamSource::availableProperties() const {
  // Keep this set in step with the switch in streamProperties(), which supplies a value for each
  // of these.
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
        // The duration of one frame as a fraction of a second: a rate of 25 would give 1/25 s.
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
  // Both parts must hold: the leaf certificate's organisational unit is the team identifier, and
  // the signed identifier is the helper's. The two strings are inserted as they are between
  // quotes, so neither may contain a double quote.
  return "anchor apple generic and certificate leaf[subject.OU] = \"" + teamIdentifier_ +
         "\" and identifier \"" + helperBundleIdentifier_ + "\"";
}

// The system's verdict on the client's signature. Only a process that cannot be
// inspected, a requirement that cannot be compiled, or a check that fails outside
// code signing (out of memory, an I/O error, ...) leave it undetermined; every answer
// of code signing itself other than success refuses: the requirement not satisfied
// (-67050, which is also the answer for ad-hoc signed code), unsigned code (-67062),
// a broken signature (-67061) and the rest.
ExtensionSinkStreamSource::Verdict ExtensionSinkStreamSource::signatureVerdict(int32_t pid) {
  CodeSigning& signing = services_.codeSigning;
  auto code = signing.copyGuestWithPid(pid);
  if (code.status != kSecSuccess || !code.value) {
    services_.log.error("sink: cannot inspect client pid=%d status=%d", pid, code.status);
    return Verdict::undetermined;
  }
  auto requirement = signing.createRequirement(codeRequirement());
  // A requirement that does not compile says nothing about the client, so the decision passes to
  // the path check in authorizedToStartStream().
  if (requirement.status != kSecSuccess || !requirement.value) return Verdict::undetermined;
  OSStatus status = signing.checkValidity(code.value, requirement.value);
  if (status == kSecSuccess) return Verdict::valid;
  // Tested before the general code-signing range, which would give the same verdict but also log a
  // status; here the caller's refusal line is enough.
  if (status == kSecCSReqFailed) return Verdict::invalid;
  if (isCodeSigningStatus(status)) {
    services_.log.error("sink: signature rejected pid=%d status=%d", pid, status);
    return Verdict::invalid;
  }
  services_.log.error("sink: signature check unavailable pid=%d status=%d", pid, status);
  return Verdict::undetermined;
}

bool ExtensionSinkStreamSource::isInstalledHelper(const std::string& path) {
  auto bundle = services_.applications.applicationBundle(helperBundleIdentifier_);
  // The bundle found must itself bear the helper's identifier; the lookup's answer alone is not
  // enough.
  if (!bundle || bundle->bundleIdentifier != helperBundleIdentifier_) return false;
  auto executable = bundleExecutablePath(*bundle);
  // The paths are compared as exact text, so another spelling of the same file does not match, and
  // an empty executable path never does.
  return executable && !executable->empty() && *executable == path;
}

bool ExtensionSinkStreamSource::authorizedToStartStream(const ClientRef& client) {
  if (!client) return false;
  int32_t pid = client->pid();
  // What the client or the host say of it are only logged: the verdict rests on the
  // signature, and without one on where the kernel says the client's executable is.
  std::string signingIdentity = client->signingID().value_or("nil");
  std::string resolvedIdentity = signingIdentifier(services_.codeSigning, pid).value_or("nil");
  std::string path = services_.processes.executablePath(pid).value_or("");

  bool accepted = false;
  // The path counts in one case only: an invalid signature is refused even at the helper's own
  // path, and a valid one is accepted wherever the executable lies.
  switch (signatureVerdict(pid)) {
    case Verdict::valid:
      accepted = true;
      break;
    case Verdict::invalid:
      accepted = false;
      break;
    case Verdict::undetermined:
      accepted = isInstalledHelper(path);
      break;
  }

  // Every text a client controls is escaped, so that none can forge a log line.
  if (!accepted) {
    services_.log.error(
        "sink: refused client pid=%d signingID=%{public}@ resolved=%{public}@ path=%{public}@", pid,
        escapeLogText(signingIdentity), escapeLogText(resolvedIdentity), escapeLogText(path));
    // A refusal leaves client_ as it was, so a client admitted earlier keeps its place.
    return false;
  }
  services_.log.info(
      "sink: authorized client pid=%d signingID=%{public}@ resolved=%{public}@ path=%{public}@",
      pid, escapeLogText(signingIdentity), escapeLogText(resolvedIdentity), escapeLogText(path));
  std::lock_guard lock(mutex_);
  // The newest admitted client replaces the former one, whose loop ends at its next completion
  // because completed() compares against client_.
  client_ = client;
  return true;
}

bool ExtensionSinkStreamSource::startStream() {
  ClientRef client;
  {
    std::lock_guard lock(mutex_);
    client = client_;
    // The count starts anew with each start, so the "first buffer" line appears once per run.
    if (client) consumed_ = 0;
  }
  if (!client) {
    services_.log.error("sink: startStream without client");
    // The start still counts as successful, but feeding is not announced and no buffer is asked
    // for.
    return true;
  }
  services_.log.info("sink: startStream");
  // Announced before the first pull, so that the listener hears of feeding before a frame can
  // arrive.
  onFeedingChanged_(true);
  pull(client);
  return true;
}

bool ExtensionSinkStreamSource::stopStream() {
  int64_t consumed = 0;
  {
    std::lock_guard lock(mutex_);
    consumed = consumed_;
    // Clearing the client ends the loop: a completion still under way no longer matches and asks
    // for nothing more. Another start needs a new authorisation first. consumed_ is kept, so
    // consumedCount() still gives the total after the stop.
    client_ = nullptr;
  }
  services_.log.info("sink: stopStream after %d buffers", consumed);
  onFeedingChanged_(false);
  return true;
}

void ExtensionSinkStreamSource::pull(const ClientRef& client) {
  std::weak_ptr<ExtensionSinkStreamSource> weakSelf = weak_from_this();
  // The completion holds the sink weakly, so a pending request does not keep it alive, and carries
  // its own logger for the case where the sink is gone.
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
  // Sorts the outcomes: -1 for a client that is no longer current, 0 for an error or a missing
  // buffer, otherwise the buffer's ordinal. The third buffer of a run gives 3.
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
    // There is no limit on retries; they go on at retryInterval until a buffer arrives or the
    // client changes.
    retry(client);
    return;
  }
  // No error and no buffer means nothing is ready yet. Pulling again at once could spin, so this
  // waits as well.
  if (!result.buffer) {
    retry(client);
    return;
  }
  if (consumed == 1) services_.log.info("sink: first buffer consumed");
  // Runs without the lock, so the callback may call currentClient() or consumedCount().
  onFrame_(*result.buffer);
  stream_->notifyScheduledOutputChanged(result.sequenceNumber,
                                        hostTimeNanoseconds(services_.hostClock));
  // The next buffer is requested only after this one has been handed on and reported, so the
  // frames of one loop do not overlap.
  pull(client);
}

void ExtensionSinkStreamSource::retry(const ClientRef& client) {
  std::weak_ptr<ExtensionSinkStreamSource> weakSelf = weak_from_this();
  // The client is not checked again when the delay ends; if it has been replaced meanwhile,
  // completed() drops the answer and the loop stops there.
  services_.scheduleRetry(retryInterval, [weakSelf, client] {
    // A sink that is gone has no stream left to ask.
    if (auto self = weakSelf.lock()) self->pull(client);
  });
}

// Set from admission on, even before the stream starts, and null again after stopStream().
ClientRef ExtensionSinkStreamSource::currentClient() const {
  std::lock_guard lock(mutex_);
  return client_;
}

int64_t ExtensionSinkStreamSource::consumedCount() const {
  std::lock_guard lock(mutex_);
  return consumed_;
}

}  // namespace mervanto
