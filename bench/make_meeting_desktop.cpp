// parleyscope_bench_desktop DIRECTORY [ELEMENTS]: writes the benchmark desktop, so
// that whole-process measurements run on the same window as the benchmarks.
#include <cstdio>
#include <stdexcept>
#include <string>

#include "bench/meeting_desktop.h"

int main(int argc, char** argv) {
  using namespace mervanto::bench;
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s DIRECTORY [ELEMENTS]\n", argv[0]);
    return 64;
  }
  int elements = kWindowElements;
  if (argc == 3) {
    try {
      size_t end = 0;
      elements = std::stoi(argv[2], &end);
      if (argv[2][end] != '\0' || elements < 1) throw std::invalid_argument("elements");
    } catch (const std::exception&) {
      std::fprintf(stderr, "ELEMENTS must be a positive integer\n");
      return 64;
    }
  }
  if (!writeMeetingDesktop(argv[1], elements)) {
    std::fprintf(stderr, "cannot write the desktop in %s\n", argv[1]);
    return 1;
  }
  return 0;
}
