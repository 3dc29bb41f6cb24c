// The monitor process.
#include "Parleyscope/monitor_process.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <string_view>

#include "Parleyscope/monitor_options.h"
#include "Parleyscope/monitor_output.h"
#include "Parleyscope/tree_dump.h"
#include "platform/files.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/runtime/input_reader.h"
#include "platform/runtime/repeating_timer.h"
#include "platform/runtime/signal_source.h"

namespace mervanto {
namespace {

// Every accessibility call of the process gives up after this long.
constexpr double kMessagingTimeout = 0.25;
// The accessibility permission is tested again every this many polls.
constexpr int kTrustCheckInterval = 10;
// Periods beyond this cannot be represented by the timer; they mean "hardly ever".
constexpr double kLongestPollInterval = 1e7;

class Monitor {
 public:
  Monitor(const MonitorOptions& options, MonitorServices services, MonitorComponents components,
          MonitorStreams streams)
      : options_(options),
        services_(services),
        components_(std::move(components)),
        streams_(streams),
        windowReader_(services, components_.readers),
        emitter_([this](const std::string& line) { return writeAll(streams_.output, line); }),
        monitoredApps_(options.initialApps) {
    windowReader_.setResolver(components_.resolve);
    windowReader_.setWebAccessibility(components_.webAccessibility);
  }

  [[noreturn]] void run() {
    if (components_.webAccessibility) components_.webAccessibility->recover();
    SerialQueue control("com.mervanto.parleyscope.control");
    SignalSource signals(control, {SIGTERM, SIGINT}, [this](int) { restoreAndExit(0); });
    InputReader input(streams_.input,
                      [this, &control](std::string_view chunk) { handleInput(chunk, control); });
    RepeatingTimer timer(main_, std::min(options_.pollInterval, kLongestPollInterval),
                         [this] { poll(); });
    main_.run();
    restoreAndExit(0);
  }

 private:
  // Runs on the input reader's thread, one chunk at a time.
  void handleInput(std::string_view chunk, DispatchQueue& control) {
    if (chunk.empty()) {
      control.async([this] { restoreAndExit(0); });
      return;
    }
    for (const auto& line : pending_.append(chunk)) {
      auto command = parseMonitorCommand(line);
      if (auto* apps = std::get_if<AppsCommand>(&command)) {
        main_.async([this, set = apps->apps] { setMonitoredApps(set); });
      } else if (auto* markers = std::get_if<MarkersCommand>(&command)) {
        main_.async([this, map = markers->markers] {
          if (components_.applyMarkers) components_.applyMarkers(map);
        });
      }
    }
  }

  void setMonitoredApps(const MeetingAppSet& apps) {
    MeetingAppSet removed;
    std::set_difference(monitoredApps_.begin(), monitoredApps_.end(), apps.begin(), apps.end(),
                        std::inserter(removed, removed.end()));
    monitoredApps_ = apps;
    if (components_.webAccessibility) components_.webAccessibility->restore(removed);
  }

  void poll() {
    ++pollCount_;
    if (pollCount_ % kTrustCheckInterval == 0 && !services_.accessibility.isProcessTrusted()) {
      restoreAndExit(2);
    }
    double startedAt = services_.clock.wallNow();
    double started = services_.clock.now();
    auto readings = windowReader_.readMeetings(monitoredApps_);
    long long pollMs = roundedMilliseconds(services_.clock.now() - started);
    if (emitter_.emit(readings, startedAt, pollMs, services_.clock.wallNow()) ==
        Emitter::Outcome::writeFailed) {
      restoreAndExit(0);
    }
  }

  // The one way out once running: the first caller restores and ends the process;
  // any later caller waits on the lock until it has.
  [[noreturn]] void restoreAndExit(int status) {
    exitLock_.lock();
    if (components_.webAccessibility) components_.webAccessibility->restoreAll();
    ::_exit(status);
  }

  const MonitorOptions options_;
  MonitorServices services_;
  MonitorComponents components_;
  MonitorStreams streams_;
  MainQueue main_;
  MeetingWindowReader windowReader_;
  Emitter emitter_;
  MeetingAppSet monitoredApps_;
  PendingInput pending_;
  long long pollCount_ = 0;
  std::mutex exitLock_;
};

}  // namespace

void runMonitor(const std::vector<std::string>& arguments, MonitorServices services,
                MonitorComponents components, MonitorStreams streams) {
  // A closed output pipe must show up as a failed write, not kill the process.
  ::signal(SIGPIPE, SIG_IGN);
  if (!services.accessibility.isProcessTrusted()) {
    writeAll(streams.error, "Accessibility permission is required\n");
    ::_exit(2);
  }
  services.accessibility.setMessagingTimeout(kMessagingTimeout);
  MonitorOptions options = parseMonitorOptions(arguments);
  if (options.dump) {
    if (components.webAccessibility) components.webAccessibility->setPersists(false);
    std::string document =
        dumpTrees(options.initialApps, services, components.readers, components.webAccessibility);
    writeAll(streams.output, document);
    if (components.webAccessibility) components.webAccessibility->restoreAll();
    ::_exit(0);
  }
  Monitor monitor(options, services, std::move(components), streams);
  monitor.run();
}

}  // namespace mervanto
