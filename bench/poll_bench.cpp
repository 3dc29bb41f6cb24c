// Benchmarks of the monitor's poll on the simulated desktop with free accessibility
// calls: one Chrome window and three meeting apps' windows read whole, each real
// reader's read, the snapshot alone, the node queries a reader makes, and the
// whitespace collapse of node texts; and the poll at a real desktop's cost per call.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Parleyscope/ax.h"
#include "Parleyscope/ax_node.h"
#include "Parleyscope/meet_reader.h"
#include "Parleyscope/meeting_reader.h"
#include "Parleyscope/meeting_window_reader.h"
#include "Parleyscope/speaker_resolver.h"
#include "Parleyscope/teams_reader.h"
#include "Parleyscope/zoom_reader.h"
#include "bench/meeting_desktop.h"
#include "platform/clock.h"
#include "platform/simdesk/sim_desktop.h"
#include "test-support/test_directory.h"

namespace mervanto::bench {
namespace {

// A benchmark desktop in a temporary directory, opened as the monitor opens it.
struct BenchDesktop {
  TestDirectory directory;
  SystemClock clock;
  std::optional<simdesk::SimDesktop> desktop;
  std::string error;

  explicit BenchDesktop(const simdesk::DesktopDescription& description) {
    if (directory.path().empty() || !writeDesktop(directory.path(), description)) {
      error = "cannot write the benchmark desktop";
      return;
    }
    desktop.emplace(directory.path(), clock);
  }

  MonitorServices services() { return MonitorServices{*desktop, *desktop, *desktop, clock}; }

  // The window element of the Chrome application.
  std::optional<AXElement> window() {
    std::vector<AXElement> windows = AX::windows(AX::application(*desktop, kChromePid));
    if (windows.size() != 1) return std::nullopt;
    return windows.front();
  }
};

int nodeCount(const AXNode& node) {
  int count = 1;
  for (const AXNode& child : node.children)
    count += nodeCount(child);
  return count;
}

bool isTile(const AXNode& node) {
  return node.hasClass(kTileClass);
}

// The readers the monitor process creates, one of each, kept across polls.
struct RealReaders {
  MeetReader meet;
  TeamsReader teams;
  ZoomReader zoom;
  MeetingReaders all() { return MeetingReaders{&meet, &teams, &zoom}; }
};

// The windows of one poll of `apps`, or nothing (the state skipped with an error) when
// a window is missing, cut short or not of the benchmark size, so that a change of the
// budget or the generator cannot make the figures silently cheaper.
std::optional<std::map<MeetingApp, AppWindows>> wholeWindows(benchmark::State& state,
                                                             MeetingWindowReader& reader,
                                                             const MeetingAppSet& apps,
                                                             const Clock& clock) {
  std::map<MeetingApp, AppWindows> windows =
      reader.collectWindows(apps, clock.now() + MeetingWindowReader::kPollTimeLimit);
  for (MeetingApp app : apps) {
    const AppWindows& appWindows = windows[app];
    if (appWindows.windows.size() != 1 || appWindows.truncated ||
        appWindows.windows.front().truncated ||
        nodeCount(appWindows.windows.front().root) != kWindowElements) {
      state.SkipWithError("the poll does not read every benchmark window whole");
      return std::nullopt;
    }
  }
  state.counters["nodes"] = static_cast<double>(kWindowElements * apps.size());
  return windows;
}

void pollBenchmark(benchmark::State& state, const simdesk::DesktopDescription& description,
                   const MeetingAppSet& apps, MeetingReaders readers, bool resolve) {
  BenchDesktop bench(description);
  if (!bench.error.empty()) {
    state.SkipWithError(bench.error.c_str());
    return;
  }
  MeetingWindowReader reader(bench.services(), readers);
  SpeakerResolver resolver;
  if (resolve) {
    reader.setResolver([&resolver](const MeetingReading& r) { return resolver.resolve(r); });
  }
  // A first poll pays for one-time work (and, under valgrind, for translating the
  // code), which could otherwise cut the checked poll short.
  reader.readMeetings(apps);
  if (!wholeWindows(state, reader, apps, bench.clock)) return;
  // With readers, every app must yield its reading, or the poll would be cheaper than
  // the one measured.
  const size_t expected = readers.meet || readers.teams || readers.zoom ? apps.size() : 0;
  if (reader.readMeetings(apps).size() != expected) {
    state.SkipWithError("the poll does not read every benchmark meeting");
    return;
  }
  uint64_t callsBefore = bench.desktop->callCounts().total();
  for (auto _ : state) {
    std::vector<MeetingReading> readings = reader.readMeetings(apps);
    benchmark::DoNotOptimize(readings);
  }
  state.counters["calls"] =
      benchmark::Counter(static_cast<double>(bench.desktop->callCounts().total() - callsBefore),
                         benchmark::Counter::kAvgIterations);
}

// The poll benchmarks count the CPU time of the whole process, whichever of its
// threads reads the windows, and report the wall-clock time beside it.

// One poll of the Chrome window as the monitor makes it: window listing, snapshot and
// the real Meet reader.
void BM_ReadMeetings(benchmark::State& state) {
  RealReaders readers;
  pollBenchmark(state, meetingDesktop(kWindowElements), {MeetingApp::meet},
                MeetingReaders{&readers.meet, nullptr, nullptr}, false);
}
BENCHMARK(BM_ReadMeetings)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The same poll without a reader: the window is listed and snapshotted and the
// snapshot is discarded; the difference to BM_ReadMeetings is the reading.
void BM_ReadMeetingsWithoutReader(benchmark::State& state) {
  pollBenchmark(state, meetingDesktop(kWindowElements), {MeetingApp::meet}, MeetingReaders{},
                false);
}
BENCHMARK(BM_ReadMeetingsWithoutReader)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

const MeetingAppSet kThreeApps{MeetingApp::meet, MeetingApp::teams, MeetingApp::zoom};

// One poll of the three-app desktop as the process makes it: three windows listed and
// snapshotted, read by the real readers, speakers resolved.
void BM_ReadMeetingsThreeApps(benchmark::State& state) {
  RealReaders readers;
  pollBenchmark(state, threeAppDesktop(kWindowElements), kThreeApps, readers.all(), true);
}
BENCHMARK(BM_ReadMeetingsThreeApps)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The same three windows listed and snapshotted with the readers' pruning and sizing
// but not read, each poll's trees built from nothing (readMeetings builds them in the
// storage of the previous poll's).
void BM_CollectWindowsThreeApps(benchmark::State& state) {
  BenchDesktop bench(threeAppDesktop(kWindowElements));
  if (!bench.error.empty()) {
    state.SkipWithError(bench.error.c_str());
    return;
  }
  RealReaders readers;
  MeetingWindowReader reader(bench.services(), readers.all());
  if (!wholeWindows(state, reader, kThreeApps, bench.clock)) return;
  for (auto _ : state) {
    auto windows =
        reader.collectWindows(kThreeApps, bench.clock.now() + MeetingWindowReader::kPollTimeLimit);
    benchmark::DoNotOptimize(windows);
  }
}
BENCHMARK(BM_CollectWindowsThreeApps)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// The cost of one accessibility call on a Mac: a round trip to the meeting application.
constexpr double kRealCallCost = 0.00014;
// A realistic window size for a Meet page, a Teams call and a Zoom gallery.
constexpr int kRealWindowElements = 2500;

// One poll of the three-app desktop of 2,500 elements per window at 140 µs per
// accessibility call, as the monitor process makes it (readers, resolver). Argument 0
// to 2 monitors only Meet, Teams or Zoom, 3 all three. The time is wall-clock time:
// the poll mostly waits for the applications. Counters: accessibility calls per poll,
// the share of polls in which every monitored app gave its whole reading (all
// participants, not truncated), and the slowest poll.
void BM_ReadMeetingsAtCallCost(benchmark::State& state) {
  static const MeetingApp kEach[] = {MeetingApp::meet, MeetingApp::teams, MeetingApp::zoom};
  const int which = static_cast<int>(state.range(0));
  const MeetingAppSet apps =
      which < 3 ? MeetingAppSet{kEach[which]} : MeetingAppSet{kEach[0], kEach[1], kEach[2]};
  simdesk::DesktopDescription description = threeAppDesktop(kRealWindowElements);
  description.accessibilityCallCost = kRealCallCost;
  BenchDesktop bench(description);
  if (!bench.error.empty()) {
    state.SkipWithError(bench.error.c_str());
    return;
  }
  RealReaders readers;
  MeetingWindowReader reader(bench.services(), readers.all());
  SpeakerResolver resolver;
  reader.setResolver([&resolver](const MeetingReading& r) { return resolver.resolve(r); });
  // The zoom reader learns the account in the first poll, as it does in the process.
  reader.readMeetings(apps);

  uint64_t callsBefore = bench.desktop->callCounts().total();
  int complete = 0;
  double slowest = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    std::vector<MeetingReading> readings = reader.readMeetings(apps);
    slowest = std::max(
        slowest, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    bool whole = readings.size() == apps.size() &&
                 std::all_of(readings.begin(), readings.end(), [](const MeetingReading& r) {
                   return r.participants == kGalleryTiles && !r.truncated;
                 });
    if (whole) ++complete;
  }
  state.counters["calls"] =
      benchmark::Counter(static_cast<double>(bench.desktop->callCounts().total() - callsBefore),
                         benchmark::Counter::kAvgIterations);
  state.counters["complete"] = benchmark::Counter(complete, benchmark::Counter::kAvgIterations);
  state.counters["slowest_ms"] = slowest * 1000.0;
  state.SetLabel(which < 3 ? std::string(rawValue(kEach[which])) + " alone" : "three apps");
}
BENCHMARK(BM_ReadMeetingsAtCallCost)
    ->DenseRange(0, 3)
    ->Iterations(20)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

// One real reader's read of its app's window, snapshotted as the poll snapshots it.
void BM_Read(benchmark::State& state, MeetingApp app) {
  BenchDesktop bench(threeAppDesktop(kWindowElements));
  if (!bench.error.empty()) {
    state.SkipWithError(bench.error.c_str());
    return;
  }
  RealReaders readers;
  MeetingWindowReader windowReader(bench.services(), readers.all());
  auto windows = wholeWindows(state, windowReader, {app}, bench.clock);
  if (!windows) return;
  const AXNode& root = (*windows)[app].windows.front().root;
  MeetingReader& reader = *readers.all().forApp(app);
  reader.learnFromWindows({&root});
  std::optional<MeetingReading> first = reader.read(root);
  if (!first || first->participants != kGalleryTiles || first->speakers.size() != 1) {
    state.SkipWithError("the reader does not read the benchmark meeting");
    return;
  }
  for (auto _ : state) {
    std::optional<MeetingReading> reading = reader.read(root);
    benchmark::DoNotOptimize(reading);
  }
  state.counters["tiles"] = first->participants;
}
BENCHMARK_CAPTURE(BM_Read, meet, MeetingApp::meet)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Read, teams, MeetingApp::teams)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_Read, zoom, MeetingApp::zoom)->Unit(benchmark::kMicrosecond);

// Argument 0: the whole window within the poll's time limit; 1: without the time
// limit, so that a run under callgrind, slowed down a hundredfold, still reads the
// whole window. `recycle`: each snapshot is built in the storage of the one before,
// as the poll does; otherwise every snapshot starts from nothing.
void snapshotWindow(benchmark::State& state, bool recycle) {
  BenchDesktop bench(meetingDesktop(kWindowElements));
  if (!bench.error.empty()) {
    state.SkipWithError(bench.error.c_str());
    return;
  }
  std::optional<AXElement> window = bench.window();
  if (!window) {
    state.SkipWithError("the benchmark desktop has no single Chrome window");
    return;
  }
  bool unlimited = state.range(0) == 1;
  int64_t nodes = 0;
  AXNode previous;
  if (recycle) {
    // The first snapshot, outside the measurement: every measured one then has a
    // predecessor, as every poll but the first has.
    AXBudget budget(kWindowElements, std::numeric_limits<double>::infinity(), bench.clock);
    if (std::optional<AXNode> first = AX::snapshot(*window, budget, 0, AX::never)) {
      previous = std::move(*first);
    }
  }
  for (auto _ : state) {
    AXBudget budget = AXBudget::window(bench.clock.now() + 1.0, bench.clock);
    if (unlimited) budget.deadline = std::numeric_limits<double>::infinity();
    int64_t before = budget.remainingNodes;
    std::optional<AXNode> root = AX::snapshot(*window, budget, 0, AX::never, AX::never,
                                              recycle ? std::move(previous) : AXNode());
    benchmark::DoNotOptimize(root);
    nodes = before - budget.remainingNodes;
    if (recycle && root) previous = std::move(*root);
  }
  state.counters["nodes"] = static_cast<double>(nodes);
}

void BM_Snapshot(benchmark::State& state) {
  snapshotWindow(state, false);
}
BENCHMARK(BM_Snapshot)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_SnapshotRecycled(benchmark::State& state) {
  snapshotWindow(state, true);
}
BENCHMARK(BM_SnapshotRecycled)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// The snapshot of the benchmark window, taken once for the query benchmarks.
std::optional<AXNode> benchSnapshot(benchmark::State& state) {
  BenchDesktop bench(meetingDesktop(kWindowElements));
  std::optional<AXElement> window;
  if (bench.error.empty()) window = bench.window();
  if (!window) {
    state.SkipWithError("cannot open the benchmark window");
    return std::nullopt;
  }
  AXBudget budget = AXBudget::window(bench.clock.now() + 1.0, bench.clock);
  std::optional<AXNode> root = AX::snapshot(*window, budget, 0, AX::never);
  if (!root || budget.truncated || nodeCount(*root) != kWindowElements) {
    state.SkipWithError("the snapshot is not the whole benchmark window");
    return std::nullopt;
  }
  return root;
}

void BM_Outermost(benchmark::State& state) {
  std::optional<AXNode> root = benchSnapshot(state);
  if (!root) return;
  for (auto _ : state) {
    std::vector<const AXNode*> tiles = root->outermost(isTile);
    benchmark::DoNotOptimize(tiles);
  }
}
BENCHMARK(BM_Outermost)->Unit(benchmark::kMicrosecond);

// A search that matches nothing visits every node: the worst case of first(where:).
void BM_FirstWithoutMatch(benchmark::State& state) {
  std::optional<AXNode> root = benchSnapshot(state);
  if (!root) return;
  for (auto _ : state) {
    const AXNode* found = root->first([](const AXNode& node) { return node.role == "AXSlider"; });
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FirstWithoutMatch)->Unit(benchmark::kMicrosecond);

// The name of every tile, as a reader takes it.
void BM_FirstStaticTextPerTile(benchmark::State& state) {
  std::optional<AXNode> root = benchSnapshot(state);
  if (!root) return;
  std::vector<const AXNode*> tiles = root->outermost(isTile);
  for (auto _ : state) {
    for (const AXNode* tile : tiles) {
      std::optional<std::string> name = tile->firstStaticText();
      benchmark::DoNotOptimize(name);
    }
  }
  state.counters["tiles"] = static_cast<double>(tiles.size());
}
BENCHMARK(BM_FirstStaticTextPerTile)->Unit(benchmark::kMicrosecond);

void visitTexts(const AXNode& node) {
  benchmark::DoNotOptimize(node.text().size());
  for (const AXNode& child : node.children)
    visitTexts(child);
}

// text of every node of the window.
void BM_TextOfEveryNode(benchmark::State& state) {
  std::optional<AXNode> root = benchSnapshot(state);
  if (!root) return;
  for (auto _ : state)
    visitTexts(*root);
}
BENCHMARK(BM_TextOfEveryNode)->Unit(benchmark::kMicrosecond);

// Texts as they come from the window: clean and messy ASCII, non-ASCII names, emoji.
struct CollapseCase {
  const char* label;
  std::string_view text;
};
constexpr std::array<CollapseCase, 6> kCollapseCases = {{
    {"clean ASCII name", "Alice Smith"},
    {"ASCII name with stray spaces", "  Alice \n Smith "},
    {"clean non-ASCII name", "Søren Müller"},
    {"non-ASCII name with a line break", "Renée\nGarcía"},
    {"message with emoji", "Merci à tous, à la semaine prochaine 👋"},
    {"long ASCII message",
     "The link is in the invite.\nSlides  are on the shared drive, and the numbers for Q3\n"
     "\trevenue up 4%\n\tcosts flat\nCould you go back one slide please?   Thanks!"},
}};

void BM_CollapseWhitespace(benchmark::State& state) {
  const CollapseCase& c = kCollapseCases[static_cast<size_t>(state.range(0))];
  for (auto _ : state) {
    std::string collapsed = collapseWhitespace(c.text);
    benchmark::DoNotOptimize(collapsed);
  }
  state.SetLabel(c.label);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(c.text.size()));
}
BENCHMARK(BM_CollapseWhitespace)->DenseRange(0, kCollapseCases.size() - 1);

// The same through one reused collapser, as the snapshot walk does it.
void BM_WhitespaceCollapser(benchmark::State& state) {
  const CollapseCase& c = kCollapseCases[static_cast<size_t>(state.range(0))];
  WhitespaceCollapser collapser;
  for (auto _ : state) {
    std::string collapsed = collapser.collapse(c.text);
    benchmark::DoNotOptimize(collapsed);
  }
  state.SetLabel(c.label);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(c.text.size()));
}
BENCHMARK(BM_WhitespaceCollapser)->DenseRange(0, kCollapseCases.size() - 1);

}  // namespace
}  // namespace mervanto::bench

BENCHMARK_MAIN();
