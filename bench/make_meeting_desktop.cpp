// parleyscope_bench_desktop [--three-apps] DIRECTORY [ELEMENTS]: writes a benchmark
// desktop, so that whole-process measurements run on the same windows as the benchmarks.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/meeting_desktop.h"

int main(int argc, char** argv) {
  using namespace mervanto::bench;
  std::vector<std::string> arguments(argv + 1, argv + argc);
  bool threeApps = !arguments.empty() && arguments.front() == "--three-apps";
  if (threeApps) arguments.erase(arguments.begin());
  if (arguments.empty() || arguments.size() > 2) {
    std::fprintf(stderr, "usage: %s [--three-apps] DIRECTORY [ELEMENTS]\n", argv[0]);
    return 64;
  }
  int elements = kWindowElements;
  if (arguments.size() == 2) {
    try {
      size_t end = 0;
      elements = std::stoi(arguments[1], &end);
      if (end != arguments[1].size() || elements < 1) throw std::invalid_argument("elements");
    } catch (const std::exception&) {
      std::fprintf(stderr, "ELEMENTS must be a positive integer\n");
      return 64;
    }
  }
  const std::string& directory = arguments[0];
  if (!writeDesktop(directory, threeApps ? threeAppDesktop(elements) : meetingDesktop(elements))) {
    std::fprintf(stderr, "cannot write the desktop in %s\n", directory.c_str());
    return 1;
  }
  return 0;
}
