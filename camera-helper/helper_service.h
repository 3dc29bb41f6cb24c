// The camera service: the host's JSON-lines control protocol, the status events,
// the heartbeat, and the control loop that keeps one feeder per virtual camera and
// ends the process for a respawn when the extension and the helper lost each other.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "camera-helper/camera_discovery.h"
#include "camera-helper/camera_feeder.h"
#include "camera-helper/helper_commands.h"
#include "camera-helper/helper_log.h"
#include "camera-shared/camera_extension_shared.h"
#include "camera-shared/placeholder_message.h"
#include "camera-shared/watermark_camera_record.h"
#include "platform/capture_devices.h"
#include "platform/clock.h"
#include "platform/media_devices.h"
#include "platform/notify_center.h"
#include "platform/processes.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/runtime/input_reader.h"
#include "platform/runtime/pending_input.h"
#include "platform/runtime/queue_timer.h"
#include "platform/runtime/signal_source.h"
#include "platform/shared_defaults.h"
#include "platform/unified_log.h"
#include "platform/uuid.h"
#include "platform/workspace.h"

namespace mervanto {

// Everything the service takes from the platform and the program.
struct HelperServiceDependencies {
  MediaDevices& media;
  CaptureDevices& capture;
  SharedDefaultsSuites& defaults;
  NotifyCenter& notifyCenter;
  // For the owning application of a camera's reader.
  Workspace& workspace;
  Processes& processes;
  // now() times the waits; wallNow() dates the heartbeat.
  const Clock& clock;
  UnifiedLog& log;
  const CameraExtensionShared& shared;
  CameraFeederFactory makeFeeder;
  // The 2-second status timer.
  QueueTimerFactory startTimer;
  // Standard input, read on a thread of its own; negative: not read (tests hand
  // the input over with receiveInput).
  int input = 0;
  // Writes one whole event line and answers whether that succeeded; empty: to
  // standard output.
  std::function<bool(std::string_view line)> writeOutput;
  // Ends the process with a status; empty: _exit. When it returns (tests), the
  // service does nothing more.
  std::function<void(int status)> exit;
  // Whether SIGTERM ends the service in order (clearing the heartbeat).
  bool handleTermination = true;
};

class HelperService {
 public:
  static constexpr double statusPeriod = 2.0;
  // Grace after publishing a changed camera list before missing devices count.
  static constexpr double awaitedDevicesGrace = 2.0;
  // How long a read camera may stay unserved before the respawn.
  static constexpr double unservedLimit = 6.0;
  // An unread camera's feeder stops on this many consecutive idle ticks.
  static constexpr int idleTicksBeforeStop = 3;
  // Seconds from 1970-01-01 to 2001-01-01, the heartbeat's origin.
  static constexpr double heartbeatEpochOffset = 978307200.0;

  // One virtual camera's feeder and what the loop knows about it.
  struct Feed {
    std::shared_ptr<CameraFeeder> feeder;
    bool feeding = false;
    int idleTicks = 0;
    std::optional<double> unservedSince;
  };

  explicit HelperService(HelperServiceDependencies dependencies);
  // Ends the observations and timers and waits for the work under way. Standard
  // input, when read, must have ended before (its reader cannot be interrupted).
  ~HelperService();
  HelperService(const HelperService&) = delete;
  HelperService& operator=(const HelperService&) = delete;

  // Start-up on the calling (main) thread: the "ready" event, the first camera
  // list, the hot-plug observation, the status timer, the consumer notification,
  // standard input and SIGTERM.
  void start();

  // One chunk of standard input as read; an empty chunk is the end of input.
  // Called from one thread at a time.
  void receiveInput(std::string_view chunk);

  // Waits until the state and output work submitted so far has run.
  void drain();

 private:
  // The app group's suite, opened anew for each use; null when it cannot be.
  std::unique_ptr<SharedDefaults> openDefaults();
  // Logs the outcome of a write of `what` to the suite when it differs from the
  // last one's (so an unwritable suite logs once, not on every heartbeat): the
  // service goes on with the values it holds in memory either way.
  void noteDefaultsWrite(bool written, const char* what);
  std::vector<WatermarkCameraRecord> records() const;
  bool ended() const { return ended_.load(); }
  // Ends the process; in tests, marks the service ended.
  void end(int status);

  void execute(const HelperCommand& command);
  void forEachFeeder(const std::function<void(CameraFeeder&)>& call);
  void publishStatus(bool force);
  void emit(const nlohmann::json& event);
  void writeHeartbeat();
  void exitClearingHeartbeat();

  void refreshCameras();
  void observeCameraHotplug();
  void startStatusTimer();
  void tick();
  Feed& ensureFeed(const WatermarkCameraRecord& record);
  // True when it ended the process.
  bool respawnIfAwaitedDevicesMissing(const std::vector<WatermarkCameraRecord>& records);
  void respawn(const std::string& reason);

  HelperServiceDependencies deps_;
  CameraDiscovery discovery_;
  HelperLog logger_;
  std::atomic<bool> ended_ = false;
  // Whether the last write of the suite failed; written from several queues.
  std::atomic<bool> defaultsFailing_ = false;

  SerialQueue outputQueue_;
  SerialQueue stateQueue_;
  SerialQueue heartbeatQueue_;

  // Owned by stateQueue_ (the first refreshCameras runs before anything else can).
  std::map<Uuid, Feed> feeds_;
  std::optional<double> awaitingDevicesSince_;
  bool extensionSeen_ = false;
  std::vector<WatermarkCameraRecord> cameras_;
  bool camerasPublished_ = false;
  bool transcribing_ = false;
  bool preview_ = false;
  bool usageMonitoring_ = false;
  std::optional<std::string> appName_;
  std::map<PlaceholderMessage, std::string> placeholderTexts_;
  nlohmann::json lastStatus_ = nlohmann::json::object();

  // Owned by heartbeatQueue_.
  bool terminating_ = false;

  // Touched only by the thread that delivers standard input.
  PendingInput pendingInput_;

  // Sources, declared last so that they end before the queues they deliver to.
  std::unique_ptr<QueueTimer> statusTimer_;
  std::unique_ptr<CaptureDeviceObservation> hotplug_;
  std::unique_ptr<NotifyObservation> consumersChanged_;
  std::unique_ptr<SignalSource> terminationSource_;
  std::unique_ptr<InputReader> inputReader_;
};

// The program's service mode: runs the service on the calling (main) thread for
// the life of the process; returns only when the service cannot run at all.
int runHelperService(HelperServiceDependencies dependencies);

}  // namespace mervanto
