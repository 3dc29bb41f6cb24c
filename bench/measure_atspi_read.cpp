// Whole-read measurement of the Linux accessibility service on a real Chromium: a
// private X desktop and browser showing a page of participant tiles, read as the
// monitor reads a Meet browser in each poll (its windows, their state, a snapshot of
// each with the Meet reader's pruning), twice a second for ten seconds after ten idle
// seconds. Prints the nodes read, per-read wall time and our CPU, and the browser's
// CPU (all its processes) idle and while read.
//
//   measure_atspi_read [TILES]   (default 250 tiles: some 1,000 nodes with the
//                                 browser's own interface)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Parleyscope/ax.h"
#include "Parleyscope/meet_reader.h"
#include "bench/proc_cpu.h"
#include "platform/clock.h"
#include "platform/linux/atspi_accessibility.h"
#include "test-support/private_browser.h"
#include "test-support/test_daemons.h"

namespace {

using namespace mervanto;

std::string page(int tiles) {
  std::string html =
      "<!doctype html><html><head><title>Tiles</title><style>"
      ".tile{position:relative;display:inline-block;width:60px;height:40px;margin:2px;"
      "background:#ddd}.plate{position:absolute;bottom:0;border:1px solid #555}"
      ".kssMZb{position:absolute;top:0;right:0;width:6px;height:6px;background:green}"
      "</style></head><body><div id='grid' style='position:relative'>";
  for (int i = 0; i < tiles; ++i) {
    html += "<div class='tile dkjMxf' id='t" + std::to_string(i) +
            "'><div class='plate zWGUib'>Participant " + std::to_string(i) + "</div></div>";
  }
  html +=
      "</div><script>let s=document.createElement('div');s.className='kssMZb';"
      "let i=0;setInterval(()=>{document.getElementById('t'+(i++%" +
      std::to_string(tiles) + ")).appendChild(s)},600);</script></body></html>";
  return html;
}

double browserCpuNs(const PrivateBrowser& browser) {
  double total = 0;
  for (pid_t pid : browser.browserProcesses())
    total += double(threadTotals(pid).cpuNs);
  return total;
}

size_t countNodes(const AXNode& node) {
  size_t count = 1;
  for (const AXNode& child : node.children)
    count += countNodes(child);
  return count;
}

struct Read {
  double wallMs = 0;
  double cpuMs = 0;
  size_t nodes = 0;
};

// One poll's worth of reading of the browser.
Read readOnce(Accessibility& accessibility, pid_t pid, const Clock& clock) {
  Read read;
  double wall = clock.now();
  uint64_t cpu = threadTotals(::getpid()).cpuNs;
  AXElement application = AX::application(accessibility, pid);
  for (const AXElement& window : AX::windows(application)) {
    AX::windowState(window);
    AXBudget budget(10000, clock.now() + 10, clock);
    if (auto root = AX::snapshot(window, budget, 0, MeetReader::prunesNode)) {
      read.nodes += countNodes(*root);
    }
  }
  read.wallMs = (clock.now() - wall) * 1000;
  read.cpuMs = double(threadTotals(::getpid()).cpuNs - cpu) / 1e6;
  return read;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  int tiles = argc > 1 ? std::atoi(argv[1]) : 250;
  SystemClock clock;
  PrivateXDesktop desktop;
  std::string error;
  if (!desktop.start(true, 30, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  PrivateBrowser browser(desktop);
  std::string file = desktop.root() + "/tiles.html";
  std::ofstream(file) << page(tiles);
  if (!browser.startAccessibilityBus(30, &error) ||
      !browser.startBrowser("file://" + file, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  ::setenv("AT_SPI_BUS_ADDRESS", browser.accessibilityBusAddress().c_str(), 1);
  linuxdesk::AtspiAccessibility accessibility;
  accessibility.setMessagingTimeout(0.25);

  // Until the page's tiles are all there.
  double deadline = clock.now() + 60;
  Read first;
  while (clock.now() < deadline) {
    first = readOnce(accessibility, browser.browserPid(), clock);
    if (first.nodes > size_t(tiles) * 3) break;
    clock.sleepFor(0.5);
  }
  std::printf("nodes read: %zu (tiles %d)\n", first.nodes, tiles);

  double idleStart = browserCpuNs(browser);
  clock.sleepFor(10);
  double idleCpu = (browserCpuNs(browser) - idleStart) / 1e9;

  std::vector<double> wall, cpu;
  uint64_t keptBefore = accessibility.keptReads();
  double polledStart = browserCpuNs(browser);
  double start = clock.now();
  for (int poll = 0; poll < 20; ++poll) {
    Read read = readOnce(accessibility, browser.browserPid(), clock);
    wall.push_back(read.wallMs);
    cpu.push_back(read.cpuMs);
    clock.sleepFor(start + 0.5 * (poll + 1) - clock.now());
  }
  double polledSeconds = clock.now() - start;
  uint64_t kept = accessibility.keptReads() - keptBefore;
  double polledCpu = (browserCpuNs(browser) - polledStart) / 1e9;

  std::printf("per read: wall median %.1f ms (min %.1f, max %.1f), our CPU median %.1f ms\n",
              median(wall), *std::min_element(wall.begin(), wall.end()),
              *std::max_element(wall.begin(), wall.end()), median(cpu));
  std::printf("reads that brought the kept copy up to date: %llu of 20\n",
              static_cast<unsigned long long>(kept));
  std::printf(
      "browser CPU: idle %.1f %% of a core over 10 s; read twice a second %.1f %% over "
      "%.1f s (extra %.1f %%)\n",
      idleCpu * 10, polledCpu / polledSeconds * 100, polledSeconds,
      polledCpu / polledSeconds * 100 - idleCpu * 10);
  browser.stop();
  desktop.stop();
  return 0;
}
