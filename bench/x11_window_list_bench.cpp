// One window list of the X display (and one snapshot of its running applications)
// with 20 client windows, on a private X desktop with openbox: the round trips to the
// X server and the work on the replies, as the monitors pay them once per poll.
#include <stdlib.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/linux/x11_display.h"
#include "platform/linux/x11_window_server.h"
#include "platform/linux/x11_workspace.h"
#include "platform/proc_processes.h"
#include "test-support/x11_test_windows.h"

namespace mervanto {
namespace {

constexpr int kWindows = 20;

void windowList(benchmark::State& state, uint32_t options) {
  linuxdesk::X11Display display;
  linuxdesk::X11WindowServer server(display);
  size_t listed = 0;
  for (auto _ : state) {
    auto list = server.copyWindowList(options);
    if (!list) {
      state.SkipWithError("no window list");
      return;
    }
    listed = list->size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["listed"] = static_cast<double>(listed);
}

void BM_WindowListOnScreen(benchmark::State& state) {
  windowList(state, kWindowListOptionOnScreenOnly | kWindowListExcludeDesktopElements);
}
BENCHMARK(BM_WindowListOnScreen);

void BM_WindowListAll(benchmark::State& state) {
  windowList(state, 0);
}
BENCHMARK(BM_WindowListAll);

void BM_RunningApplications(benchmark::State& state) {
  linuxdesk::X11ClassWindows windows([](const auto&, const auto&) { return true; });
  ProcProcesses processes;
  linuxdesk::X11Workspace workspace(
      windows, linuxdesk::SettingsWindowRule(linuxdesk::desktopSettingsApplications(), processes));
  for (auto _ : state)
    benchmark::DoNotOptimize(workspace.runningApplications());
}
BENCHMARK(BM_RunningApplications);

}  // namespace
}  // namespace mervanto

int main(int argc, char** argv) {
  using namespace mervanto;
  PrivateXDesktop desktop;
  std::string error;
  if (!desktop.start(true, 20, &error)) {
    std::fprintf(stderr, "x11_window_list_bench: %s\n", error.c_str());
    return 1;
  }
  // A cascade of overlapping windows, each partly covered by the next.
  std::vector<X11TestWindow> windows;
  for (int i = 0; i < kWindows; ++i) {
    int size = 200 + 20 * (i % 5);
    std::string geometry = std::to_string(size + 100) + "x" + std::to_string(size) + "+" +
                           std::to_string(40 * i) + "+" + std::to_string(25 * i);
    windows.push_back(openTestWindow(desktop, X11_TEST_WINDOW_PATH, "window" + std::to_string(i),
                                     "Window", geometry));
    if (windows.back().id.empty()) {
      std::fprintf(stderr, "x11_window_list_bench: window %d did not open\n", i);
      return 1;
    }
  }
  ::setenv("DISPLAY", desktop.display().c_str(), 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
