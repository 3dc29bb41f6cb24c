// One poll of the meeting apps: running applications to window snapshots, read by
// the workers one application each, window snapshots to one reading per app.
#include "Parleyscope/meeting_window_reader.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace mervanto {

// What one collectWindows call shares between the reads of its applications.
class MeetingWindowReader::Poll {
 public:
  explicit Poll(double pollDeadline) : deadline(pollDeadline) {}

  const double deadline;

  // The frames of the on-screen windows of `pid`, absent when it has none. The list
  // is fetched once per poll, by the first read that needs it; the others wait for it.
  std::optional<std::vector<Rect>> framesOf(int32_t pid, WindowServer& windowServer) {
    std::lock_guard lock(mutex_);
    if (!frames_) frames_ = AX::onScreenWindowFrames(windowServer);
    auto own = frames_->find(pid);
    if (own == frames_->end()) return std::nullopt;
    return own->second;
  }

 private:
  std::mutex mutex_;
  std::optional<std::map<int32_t, std::vector<Rect>>> frames_;
};

MeetingReader* MeetingReaders::forApp(MeetingApp app) const {
  switch (app) {
    case MeetingApp::meet:
      return meet;
    case MeetingApp::teams:
      return teams;
    case MeetingApp::zoom:
      return zoom;
  }
  return nullptr;
}

MeetingWindowReader::MeetingWindowReader(MonitorServices services, MeetingReaders readers,
                                         size_t workers,
                                         std::chrono::steady_clock::duration helpAfter)
    : services_(services), readers_(readers), workers_(workers, helpAfter) {}

void MeetingWindowReader::setResolver(
    std::function<MeetingReading(const MeetingReading&)> resolve) {
  resolve_ = std::move(resolve);
}

void MeetingWindowReader::setWebAccessibility(WebAccessibilityPreparer* preparer) {
  webAccessibility_ = preparer;
}

std::vector<MeetingReading> MeetingWindowReader::readMeetings(const MeetingAppSet& apps) {
  double pollDeadline = services_.clock.now() + kPollTimeLimit;
  std::map<MeetingApp, AppWindows> windows = collectWindows(apps, pollDeadline);

  // The zoom reader sees every zoom window before any of them is read.
  auto zoomWindows = windows.find(MeetingApp::zoom);
  if (zoomWindows != windows.end() && readers_.zoom) {
    std::vector<const AXNode*> roots;
    roots.reserve(zoomWindows->second.windows.size());
    for (const WindowSnapshot& window : zoomWindows->second.windows)
      roots.push_back(&window.root);
    readers_.zoom->learnFromWindows(roots);
  }

  std::vector<MeetingReading> readings;
  for (MeetingApp app : kAllMeetingApps) {
    if (std::optional<MeetingReading> reading = choose(app, windows)) {
      readings.push_back(std::move(*reading));
    }
  }

  // The trees are done with; the next poll copies its windows into their storage.
  spare_.clear();
  for (auto& [app, appWindows] : windows) {
    for (WindowSnapshot& window : appWindows.windows)
      spare_[window.pid].push_back(std::move(window.root));
  }
  return readings;
}

std::map<MeetingApp, AppWindows> MeetingWindowReader::collectWindows(const MeetingAppSet& apps,
                                                                     double pollDeadline) {
  // One read per running application of a monitored app, each with its own results
  // and spare trees, so that the workers share nothing but the poll.
  struct ApplicationRead {
    RunningApplication application;
    MeetingApp kind;
    NodePredicate prune;
    NodePredicate sized;
    std::vector<AXNode> spare;
    AppWindows windows;
  };
  std::vector<ApplicationRead> reads;
  for (const RunningApplication& application : services_.workspace.runningApplications()) {
    if (!application.bundleIdentifier || application.terminated) continue;
    std::optional<MeetingApp> kind = meetingAppForBundleIdentifier(*application.bundleIdentifier);
    if (!kind || !apps.contains(*kind)) continue;

    // On the poll's thread, before any application is read.
    if ((*kind == MeetingApp::meet || *kind == MeetingApp::teams) && webAccessibility_) {
      webAccessibility_->prepare(application, *kind);
    }

    // Without a reader nothing is pruned or sized (and nothing will be read). The
    // predicates are const and keep no state, so workers may call them at once, two
    // applications of one app through the same reader included.
    const MeetingReader* reader = readers_.forApp(*kind);
    NodePredicate prune = AX::never;
    NodePredicate sized = AX::never;
    if (reader && *kind == MeetingApp::meet) {
      prune = [reader](const AXNode& node) { return reader->prune(node); };
    }
    if (reader && *kind == MeetingApp::zoom) {
      sized = [reader](const AXNode& node) { return reader->sized(node); };
    }
    std::vector<AXNode> spare;
    if (auto taken = spare_.extract(application.pid)) spare = std::move(taken.mapped());
    reads.push_back({application, *kind, std::move(prune), std::move(sized), std::move(spare), {}});
  }

  Poll poll(pollDeadline);
  std::vector<std::function<void()>> tasks;
  tasks.reserve(reads.size());
  for (ApplicationRead& read : reads) {
    tasks.push_back([this, &read, &poll] {
      readWindows(read.application, read.windows, read.prune, read.sized, read.spare, poll);
    });
  }
  workers_.runAll(tasks);

  // Several applications of one app share its entry, in the workspace's order.
  std::map<MeetingApp, AppWindows> windows;
  for (ApplicationRead& read : reads) {
    AppWindows& appWindows = windows[read.kind];
    if (read.windows.truncated) appWindows.truncated = true;
    for (WindowSnapshot& window : read.windows.windows)
      appWindows.windows.push_back(std::move(window));
  }
  return windows;
}

void MeetingWindowReader::readWindows(const RunningApplication& application, AppWindows& appWindows,
                                      const NodePredicate& prune, const NodePredicate& sized,
                                      std::vector<AXNode>& spare, Poll& poll) {
  const Clock& clock = services_.clock;
  AXElement element = AX::application(services_.accessibility, application.pid);
  std::vector<AXElement> windows = AX::windows(element);

  struct Candidate {
    AXElement window;
    bool visible;
  };
  std::vector<Candidate> candidates;
  candidates.reserve(windows.size());
  for (const AXElement& window : windows) {
    if (!(clock.now() < poll.deadline)) {
      appWindows.truncated = true;
      return;
    }
    AXWindowState state = AX::windowState(window);
    bool visible = !application.hidden && !state.minimized;
    if (visible) {
      visible = AX::isOnScreen(state.frame, poll.framesOf(application.pid, services_.windowServer));
    }
    candidates.push_back({window, visible});
  }

  // Visible windows first, so the poll's time goes to the windows that matter.
  std::stable_partition(candidates.begin(), candidates.end(),
                        [](const Candidate& c) { return c.visible; });

  for (const Candidate& candidate : candidates) {
    if (!(clock.now() < poll.deadline)) {
      if (candidate.visible) appWindows.truncated = true;
      return;
    }
    AXBudget budget = AXBudget::window(poll.deadline, clock);
    // An application's windows usually come in the same order poll after poll, so
    // the spare tree at a window's place is most likely that window's previous copy.
    AXNode recycled;
    size_t place = appWindows.windows.size();
    if (place < spare.size()) recycled = std::move(spare[place]);
    std::optional<AXNode> root =
        AX::snapshot(candidate.window, budget, 0, prune, sized, std::move(recycled));
    if (!root) {
      if (budget.truncated && candidate.visible) appWindows.truncated = true;
      continue;
    }
    appWindows.windows.push_back(
        {std::move(*root), candidate.visible, budget.truncated, application.pid});
  }
}

std::optional<MeetingReading> MeetingWindowReader::choose(
    MeetingApp app, const std::map<MeetingApp, AppWindows>& windows) {
  MeetingReader* reader = readers_.forApp(app);
  auto found = windows.find(app);
  if (!reader || found == windows.end()) return std::nullopt;
  const AppWindows& appWindows = found->second;

  std::vector<MeetingReading> visibleReadings;
  std::vector<MeetingReading> allReadings;
  for (const WindowSnapshot& window : appWindows.windows) {
    std::optional<MeetingReading> reading = reader->read(window.root);
    if (!reading) continue;
    if (window.truncated) reading->truncated = true;
    if (window.visible) visibleReadings.push_back(*reading);
    allReadings.push_back(std::move(*reading));
  }
  bool seenByVisibleWindow = !visibleReadings.empty();
  std::vector<MeetingReading>& pool = seenByVisibleWindow ? visibleReadings : allReadings;

  // Complete readings win over truncated ones, whatever their counts.
  if (std::any_of(pool.begin(), pool.end(), [](const MeetingReading& r) { return !r.truncated; })) {
    std::erase_if(pool, [](const MeetingReading& r) { return r.truncated; });
  }
  if (pool.empty()) return std::nullopt;

  auto chosen = std::max_element(pool.begin(), pool.end(),
                                 [](const MeetingReading& a, const MeetingReading& b) {
                                   return a.participants < b.participants;
                                 });
  MeetingReading reading = std::move(*chosen);
  if (appWindows.truncated) reading.truncated = true;
  if (resolve_) reading = resolve_(reading);
  // Speaker information from a window nobody sees is withheld.
  if (!seenByVisibleWindow) {
    reading.speakers.clear();
    reading.blind = true;
  }
  return reading;
}

}  // namespace mervanto
