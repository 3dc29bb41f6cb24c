// The camera service and its control loop.
#include "camera-helper/helper_service.h"

#include <signal.h>
#include <unistd.h>

#include "camera-helper/helper_entry.h"
#include "camera-helper/helper_status.h"
#include "platform/files.h"
#include "process-lookup/owning_application.h"

namespace mervanto {

// Runs the camera service: input lines become commands, and a control loop matches the feeders to
// the current cameras and their readers. Commands, timer ticks, device changes and consumer
// notices go to stateQueue_, which guards the feeders and settings once start() has set everything
// up. Output lines go through outputQueue_ and heartbeat writes through heartbeatQueue_, so their
// order is kept. The loop starts and stops feeders, reports changed status, and ends the process
// for a respawn when expected devices stay missing or a bound one is lost.
HelperService::HelperService(HelperServiceDependencies dependencies)
    : deps_(std::move(dependencies)),
      discovery_(deps_.media, deps_.capture, deps_.shared),
      logger_(deps_.log, "helper"),
      outputQueue_("com.mervanto.desktop.camera-helper.output"),
      stateQueue_("com.mervanto.desktop.camera-helper.service"),
      heartbeatQueue_("com.mervanto.desktop.camera-helper.heartbeat") {
  if (!deps_.writeOutput) {
    deps_.writeOutput = [](std::string_view line) { return writeAll(STDOUT_FILENO, line); };
  }
  // _exit runs no destructors or exit handlers, so the process can end from a queue's own thread
  // while the service still exists.
  if (!deps_.exit) deps_.exit = [](int status) { ::_exit(status); };
}

HelperService::~HelperService() {
  terminationSource_.reset();
  consumersChanged_.reset();
  hotplug_.reset();
  statusTimer_.reset();
  // Nothing submits any more: let what was submitted finish before the fields go.
  stateQueue_.sync([] {});
  // Work on the state queue can still submit output and heartbeat writes, so that queue is emptied
  // before these two.
  outputQueue_.sync([] {});
  heartbeatQueue_.sync([] {});
  inputReader_.reset();
}

std::unique_ptr<SharedDefaults> HelperService::openDefaults() {
  return deps_.defaults.open(std::string(CameraExtensionShared::appGroupId));
}

void HelperService::noteDefaultsWrite(bool written, const char* what) {
  // Logs only a change of state. The exchange returns the old failing flag: a first failure finds
  // false and logs, a second finds true and returns. The exchange is atomic because the state and
  // heartbeat queues both report here.
  if (defaultsFailing_.exchange(!written) == !written) return;
  if (written) {
    logger_.notice("defaults: the suite is written again (%s)", what);
  } else {
    logger_.error(
        "defaults: cannot write %s: the suite cannot be opened, read or written; "
        "going on with the values in memory",
        what);
  }
}

std::vector<WatermarkCameraRecord> HelperService::records() const {
  // Without a physical camera the loop still has one record to feed and report.
  if (cameras_.empty()) return {WatermarkCameraRecord::fallback()};
  return cameras_;
}

void HelperService::end(int status) {
  // Set before the exit call, so that queued work stops if an injected exit function returns.
  ended_.store(true);
  deps_.exit(status);
}

void HelperService::start() {
  // Queued before anything else can be, so "ready" is the first line the host reads.
  emit(nlohmann::json{{"event", "ready"}});
  // Once true, this stays true for the life of the process, and later checks skip the query.
  extensionSeen_ = discovery_.isExtensionPublishing();
  refreshCameras();
  observeCameraHotplug();
  startStatusTimer();
  consumersChanged_ =
      deps_.notifyCenter.observe(deps_.shared.consumersChangedNotification(), stateQueue_, [this] {
        if (!ended()) tick();
      });
  // A negative descriptor means that no input is read.
  if (deps_.input >= 0) {
    inputReader_ = std::make_unique<InputReader>(
        deps_.input, [this](std::string_view chunk) { receiveInput(chunk); });
  }
  if (deps_.handleTermination) {
    // The signal is handled on the heartbeat queue, so the exit path runs there directly.
    terminationSource_ =
        std::make_unique<SignalSource>(heartbeatQueue_, std::initializer_list<int>{SIGTERM},
                                       [this](int) { exitClearingHeartbeat(); });
  }
}

void HelperService::drain() {
  // Work on the state queue emits lines, so it has to finish before the output queue is waited
  // for.
  stateQueue_.sync([] {});
  outputQueue_.sync([] {});
}

// Input and commands ------------------------------------------------------------

void HelperService::receiveInput(std::string_view chunk) {
  // An empty chunk marks the end of the input: the host has closed it, and the service ends in the
  // orderly way.
  if (chunk.empty()) {
    exitClearingHeartbeat();
    return;
  }
  for (const std::string& line : pendingInput_.append(chunk)) {
    HelperCommand command = parseHelperCommand(line);
    if (std::holds_alternative<IgnoredCommand>(command)) continue;
    // Commands are parsed here but executed on the state queue, in the order of their lines.
    stateQueue_.async([this, command = std::move(command)] {
      if (!ended()) execute(command);
    });
  }
}

void HelperService::forEachFeeder(const std::function<void(CameraFeeder&)>& call) {
  for (auto& [uid, feed] : feeds_)
    call(*feed.feeder);
}

void HelperService::execute(const HelperCommand& command) {
  if (const auto* set = std::get_if<SetTranscribing>(&command)) {
    transcribing_ = set->active;
    // The badge covers both settings, so it stays on when transcribing stops during a preview.
    bool badge = transcribing_ || preview_;
    forEachFeeder([&](CameraFeeder& feeder) {
      feeder.setTranscribing(badge);
      // Clears the last level, which would otherwise remain after transcribing has stopped.
      if (!transcribing_) feeder.setAudioLevel(0);
    });
    // Forced, so the host gets a status line even if nothing in it changed.
    publishStatus(true);
  } else if (const auto* preview = std::get_if<SetPreview>(&command)) {
    // No status field depends on the preview, so nothing is published here.
    preview_ = preview->active;
    bool badge = transcribing_ || preview_;
    forEachFeeder([&](CameraFeeder& feeder) { feeder.setTranscribing(badge); });
  } else if (const auto* usage = std::get_if<SetUsageMonitoring>(&command)) {
    usageMonitoring_ = usage->active;
    publishStatus(true);
  } else if (const auto* level = std::get_if<SetAudioLevel>(&command)) {
    // The level is not remembered: a feeder made later does not receive it.
    forEachFeeder([&](CameraFeeder& feeder) { feeder.setAudioLevel(level->level); });
  } else if (const auto* branding = std::get_if<SetBranding>(&command)) {
    // Kept for feeders made later. The stored name gets a suffix: "Acme" becomes "Acme Watermark".
    appName_ = branding->appName;
    forEachFeeder([&](CameraFeeder& feeder) { feeder.setAppName(branding->appName); });
    auto defaults = openDefaults();
    noteDefaultsWrite(defaults && defaults->set(deps_.shared.cameraNameDefaultsKey(),
                                                branding->appName + " Watermark"),
                      "the camera name");
  } else if (const auto* texts = std::get_if<SetPlaceholderTexts>(&command)) {
    placeholderTexts_ = texts->texts;
    forEachFeeder([&](CameraFeeder& feeder) { feeder.setPlaceholderTexts(placeholderTexts_); });
    auto defaults = openDefaults();
    // Stores every received entry, including those whose key the feeders do not know.
    noteDefaultsWrite(
        defaults && defaults->set(deps_.shared.placeholderMessagesDefaultsKey(), texts->received),
        "the placeholder texts");
  }
}

// Status and output -------------------------------------------------------------

void HelperService::publishStatus(bool force) {
  std::vector<WatermarkCameraRecord> list = records();
  auto defaults = openDefaults();
  HelperStatus status;
  // One feeding camera is enough to make the sink ready.
  for (const auto& [uid, feed] : feeds_)
    status.sinkReady = status.sinkReady || feed.feeding;
  status.watermarkConsumers =
      consumerIdentities(list, defaults.get(), deps_.shared, [this](int32_t pid) {
        return owningAppBundleIdentifier(pid, deps_.workspace, deps_.processes);
      });
  // With monitoring off, the cameras are not queried and the value is false.
  status.physicalCameraInUse = usageMonitoring_ && discovery_.isAnyPhysicalCameraInUse();
  status.cameraPermission = deps_.capture.authorizationStatus();
  status.cameraNames = cameraNames(list, defaults.get(), discovery_, deps_.shared);
  nlohmann::json record = statusRecord(status);
  // An unforced status equal to the last one is dropped, so the regular ticks stay silent until
  // something changes.
  if (!force && record == lastStatus_) return;
  lastStatus_ = record;
  emit(record);
}

void HelperService::emit(const nlohmann::json& event) {
  std::string line;
  try {
    // dump() without indentation escapes line feeds inside strings, so each event takes exactly
    // one line.
    line = event.dump() + "\n";
  } catch (const nlohmann::json::exception&) {
    return;  // Not serialisable (a name that is not UTF-8): dropped.
  }
  outputQueue_.async([this, line = std::move(line)] {
    if (ended()) return;
    // The host has gone: end at once, leaving the heartbeat to go stale.
    if (!deps_.writeOutput(line)) end(1);
  });
}

// Heartbeat and the orderly exit ------------------------------------------------

void HelperService::writeHeartbeat() {
  // Waits for the write, so a tick goes on only after its heartbeat has been handled.
  heartbeatQueue_.sync([this] {
    // Read and set on this queue only. Once the orderly exit has begun, a late tick cannot bring
    // the removed heartbeat back.
    if (terminating_) return;
    auto defaults = openDefaults();
    noteDefaultsWrite(defaults && defaults->set(deps_.shared.helperHeartbeatDefaultsKey(),
                                                deps_.clock.wallNow() - heartbeatEpochOffset),
                      "the heartbeat");
  });
}

void HelperService::exitClearingHeartbeat() {
  auto clearAndExit = [this] {
    terminating_ = true;
    auto defaults = openDefaults();
    noteDefaultsWrite(defaults && defaults->remove(deps_.shared.helperHeartbeatDefaultsKey()),
                      "the heartbeat");
    end(0);
  };
  // A sync onto the queue that is already running would deadlock, and the termination signal
  // arrives on that queue.
  if (heartbeatQueue_.isCurrent()) {
    clearAndExit();
  } else {
    heartbeatQueue_.sync(clearAndExit);
  }
}

// The control loop --------------------------------------------------------------

void HelperService::refreshCameras() {
  std::vector<WatermarkCameraRecord> list = discovery_.physicalCameras();
  // The flag lets the first call through even when no camera is found and the list equals the
  // initial empty one.
  if (camerasPublished_ && list == cameras_) return;
  camerasPublished_ = true;
  cameras_ = list;
  auto defaults = openDefaults();
  // Has to come before the store below, after which the two lists would match. A list that differs
  // from the stored one starts the wait for its devices to appear.
  if (WatermarkCameraRecord::load(defaults.get(), deps_.shared) != list) {
    awaitingDevicesSince_ = deps_.clock.now();
  }
  noteDefaultsWrite(WatermarkCameraRecord::store(list, defaults.get(), deps_.shared),
                    "the camera list");
  // Posted after the store, so that a listener that loads the list finds the new one.
  deps_.notifyCenter.post(deps_.shared.camerasChangedNotification());
  logger_.info("published %d camera(s)", list.size());
}

void HelperService::observeCameraHotplug() {
  hotplug_ = deps_.capture.observeDeviceChanges([this](CaptureDeviceChange, const std::string&) {
    // The change is handled on the state queue, where the camera list and the feeders may be
    // touched.
    stateQueue_.async([this] {
      if (ended()) return;
      refreshCameras();
      tick();
    });
  });
}

void HelperService::startStatusTimer() {
  statusTimer_ = deps_.startTimer(stateQueue_, statusPeriod, [this] {
    if (ended()) return;
    // Refreshing first lets the tick work on the current cameras, even if no device change was
    // reported.
    refreshCameras();
    tick();
  });
}

HelperService::Feed& HelperService::ensureFeed(const WatermarkCameraRecord& record) {
  Uuid uid = record.deviceUID(deps_.shared);
  auto found = feeds_.find(uid);
  if (found != feeds_.end()) return found->second;
  Feed feed;
  feed.feeder = deps_.makeFeeder(record);
  // A new feeder is brought up to date with the settings that arrived before it existed.
  feed.feeder->setTranscribing(transcribing_ || preview_);
  if (appName_) feed.feeder->setAppName(*appName_);
  feed.feeder->setPlaceholderTexts(placeholderTexts_);
  return feeds_.emplace(uid, std::move(feed)).first->second;
}

void HelperService::tick() {
  // Comes before every early return, so a tick that ends in a respawn has also reported the
  // service as alive.
  writeHeartbeat();
  std::vector<WatermarkCameraRecord> list = records();
  if (respawnIfAwaitedDevicesMissing(list)) return;

  std::vector<Uuid> wanted;
  for (const WatermarkCameraRecord& record : list)
    wanted.push_back(record.deviceUID(deps_.shared));
  // Drops the feeders of cameras that are gone. erase() returns the next entry, so only the branch
  // that keeps one advances the iterator.
  for (auto it = feeds_.begin(); it != feeds_.end();) {
    if (std::find(wanted.begin(), wanted.end(), it->first) != wanted.end()) {
      ++it;
      continue;
    }
    if (it->second.feeding) it->second.feeder->stop();
    it = feeds_.erase(it);
  }

  auto defaults = openDefaults();
  for (const WatermarkCameraRecord& record : list) {
    Feed& feed = ensureFeed(record);
    // A feeder that has lost its device is not bound again here; the process ends and a fresh one
    // takes over.
    if (feed.feeding && !feed.feeder->isBoundToLiveDevice()) {
      respawn("extension restarted");
      return;
    }
    // A missing count, or one that is not an integer, leaves 0 and is treated as no readers.
    int64_t readers = 0;
    if (defaults) {
      auto stored =
          defaults->object(deps_.shared.consumerCountDefaultsKey(record.deviceUID(deps_.shared)));
      if (stored && stored->integer()) readers = *stored->integer();
    }
    if (readers > 0) {
      feed.idleTicks = 0;
      if (feed.feeding) {
        feed.feeder->ensureCaptureIfAuthorized();
        feed.unservedSince.reset();
      } else {
        // A failed start is tried again on the next tick as long as there are readers.
        feed.feeding = feed.feeder->start();
        if (feed.feeding) {
          feed.unservedSince.reset();
        } else {
          double now = deps_.clock.now();
          // Keeps the time of the first failure in a row. If that was at 10.0, the limit is
          // reached on the first tick at or after 10.0 + unservedLimit. A successful start or a
          // tick without readers begins the count anew.
          if (!feed.unservedSince) feed.unservedSince = now;
          if (now - *feed.unservedSince >= unservedLimit) {
            if (!extensionSeen_) extensionSeen_ = discovery_.isExtensionPublishing();
            // While the extension has not been seen publishing, the loop keeps trying instead of
            // ending the process again and again.
            if (extensionSeen_) {
              respawn("consumed device stays unbound");
              return;
            }
          }
        }
      }
    } else {
      feed.unservedSince.reset();
      // Counts only while feeding. Any tick with readers sets it back to 0, so a short gap between
      // two readers does not stop the feeder.
      if (feed.feeding && ++feed.idleTicks >= idleTicksBeforeStop) {
        feed.feeder->stop();
        feed.feeding = false;
        feed.idleTicks = 0;
      }
    }
  }
  publishStatus(false);
}

bool HelperService::respawnIfAwaitedDevicesMissing(const std::vector<WatermarkCameraRecord>& list) {
  // Nothing is awaited unless a changed camera list was published.
  if (!awaitingDevicesSince_) return false;
  for (const WatermarkCameraRecord& record : list) {
    if (discovery_.findWatermarkDevice(record.deviceUID(deps_.shared))) continue;
    // Within the grace period the start time is kept, so later ticks measure from the same moment.
    if (deps_.clock.now() - *awaitingDevicesSince_ < awaitedDevicesGrace) return false;
    if (!extensionSeen_) {
      extensionSeen_ = discovery_.isExtensionPublishing();
      // Without the extension its devices cannot be expected, so the wait goes on past the grace
      // period.
      if (!extensionSeen_) return false;
    }
    respawn("published cameras never appeared");
    return true;
  }
  // Reached only when every listed device was found, which ends the wait until the list changes
  // again.
  awaitingDevicesSince_.reset();
  return false;
}

void HelperService::respawn(const std::string& reason) {
  logger_.info("%@, exiting so the supervisor respawns a fresh helper", reason);
  // The default exit runs no destructors, so running feeders are stopped by hand. The heartbeat is
  // left in place, unlike in the orderly exit.
  for (auto& [uid, feed] : feeds_)
    if (feed.feeding) feed.feeder->stop();
  end(exitRespawn);
}

int runHelperService(HelperServiceDependencies dependencies) {
  // A host that has gone must show as a failed write, not kill the process.
  ::signal(SIGPIPE, SIG_IGN);
  HelperService service(std::move(dependencies));
  service.start();
  MainQueue main;
  // The service works on its own queues; this call keeps the process running until one of them
  // ends it.
  main.run();
  return 0;
}

}  // namespace mervanto
