// Benchmarks of one monitor poll on the simulated desktop with free accessibility
// calls: the whole window reading, the snapshot alone, the node queries a reader
// makes, and the whitespace collapse of node texts.
#include <benchmark/benchmark.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Parleyscope/ax.h"
#include "Parleyscope/ax_node.h"
#include "Parleyscope/meeting_reader.h"
#include "Parleyscope/meeting_window_reader.h"
#include "bench/meeting_desktop.h"
#include "platform/clock.h"
#include "platform/simdesk/sim_desktop.h"
#include "platform/test_directory.h"

namespace mervanto::bench {
namespace {

// The benchmark desktop in a temporary directory, opened as the monitor opens it.
struct BenchDesktop {
  TestDirectory directory;
  SystemClock clock;
  std::optional<simdesk::SimDesktop> desktop;
  std::string error;

  BenchDesktop() {
    if (directory.path().empty() || !writeMeetingDesktop(directory.path(), kWindowElements)) {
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

// Stands in for the meeting reader that does not exist yet: finds the tiles and
// reads each one's name, the queries every reader makes on every poll.
class TileNameReader : public MeetingReader {
 public:
  std::optional<MeetingReading> read(const AXNode& root) override {
    std::vector<const AXNode*> tiles = root.outermost(isTile);
    if (tiles.empty()) return std::nullopt;
    MeetingReading reading;
    reading.app = "meet";
    reading.participants = static_cast<int>(tiles.size());
    for (const AXNode* tile : tiles) {
      if (std::optional<std::string> name = tile->firstStaticText()) {
        reading.remotes.push_back(std::move(*name));
      } else {
        ++reading.unnamed;
      }
    }
    return reading;
  }
};

// Checks that a poll reads the whole window, untruncated, so that a change of the
// budget or the generator cannot make the figures silently cheaper.
bool readsWholeWindow(benchmark::State& state, MeetingWindowReader& reader, const Clock& clock) {
  auto windows =
      reader.collectWindows({MeetingApp::meet}, clock.now() + MeetingWindowReader::kPollTimeLimit);
  const AppWindows& meet = windows[MeetingApp::meet];
  if (meet.windows.size() != 1 || meet.truncated || meet.windows.front().truncated ||
      nodeCount(meet.windows.front().root) != kWindowElements) {
    state.SkipWithError("the poll does not read the whole benchmark window");
    return false;
  }
  state.counters["nodes"] = kWindowElements;
  return true;
}

void pollBenchmark(benchmark::State& state, MeetingReaders readers) {
  BenchDesktop bench;
  if (!bench.error.empty()) {
    state.SkipWithError(bench.error.c_str());
    return;
  }
  MeetingWindowReader reader(bench.services(), readers);
  if (!readsWholeWindow(state, reader, bench.clock)) return;
  const MeetingAppSet apps{MeetingApp::meet};
  for (auto _ : state) {
    std::vector<MeetingReading> readings = reader.readMeetings(apps);
    benchmark::DoNotOptimize(readings);
  }
}

// One poll as the monitor makes it today: no reader, so the window is listed and
// snapshotted and the snapshot is discarded.
void BM_ReadMeetings(benchmark::State& state) {
  pollBenchmark(state, MeetingReaders{});
}
BENCHMARK(BM_ReadMeetings)->Unit(benchmark::kMillisecond);

// One poll with a reader that finds the 49 tiles and their names.
void BM_ReadMeetingsWithTileReader(benchmark::State& state) {
  TileNameReader tileReader;
  pollBenchmark(state, MeetingReaders{&tileReader, nullptr, nullptr});
}
BENCHMARK(BM_ReadMeetingsWithTileReader)->Unit(benchmark::kMillisecond);

void BM_Snapshot(benchmark::State& state) {
  BenchDesktop bench;
  if (!bench.error.empty()) {
    state.SkipWithError(bench.error.c_str());
    return;
  }
  std::optional<AXElement> window = bench.window();
  if (!window) {
    state.SkipWithError("the benchmark desktop has no single Chrome window");
    return;
  }
  for (auto _ : state) {
    AXBudget budget = AXBudget::window(bench.clock.now() + 1.0, bench.clock);
    std::optional<AXNode> root = AX::snapshot(*window, budget, 0, AX::never);
    benchmark::DoNotOptimize(root);
  }
  state.counters["nodes"] = kWindowElements;
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond);

// The snapshot of the benchmark window, taken once for the query benchmarks.
std::optional<AXNode> benchSnapshot(benchmark::State& state) {
  BenchDesktop bench;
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
