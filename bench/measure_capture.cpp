// Whole-process figures of Soundsiphon on a simulated desktop: the CPU share of
// the running program beside the floor of one wake-up per IO cycle, and the delay
// from the end of an IO buffer to the write of the records it completes.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "audio-capture/soundsiphon.h"
#include "bench/proc_cpu.h"
#include "platform/files.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/runtime/repeating_timer.h"
#include "platform/simdesk/audio_file.h"
#include "platform/simdesk/desktop_file.h"
#include "platform/simdesk/sim_audio.h"
#include "test-support/process_harness.h"
#include "test-support/test_directory.h"

namespace mervanto {
namespace {

double monotonic() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

uint64_t monotonicNs() {
  using namespace std::chrono;
  return static_cast<uint64_t>(
      duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

// Forwards to the simulated desktop and notes, for each IO cycle, when its buffer
// ended, so the write that follows can be timed against it.
class TimingAudioHardware : public simdesk::SimAudioHardware {
 public:
  using SimAudioHardware::SimAudioHardware;
  OSStatus createIOProcIDWithBlock(AudioDeviceIOProcID* procID, AudioObjectID deviceID,
                                   std::shared_ptr<DispatchQueue> queue,
                                   AudioDeviceIOBlock block) override {
    return SimAudioHardware::createIOProcIDWithBlock(
        procID, deviceID, std::move(queue),
        [this, block = std::move(block)](const AudioTimeStamp* now, const AudioBufferList* input,
                                         const AudioTimeStamp* inputTime, AudioBufferList* output,
                                         const AudioTimeStamp* outputTime) {
          bufferEnd = inputTime->mHostTime;
          block(now, input, inputTime, output, outputTime);
        });
  }
  // Written and read only on the IO queue.
  uint64_t bufferEnd = 0;
};

void configure(const std::string& desk, uint32_t bufferFrames) {
  simdesk::createEmptyDesktop(desk);
  simdesk::AudioSettings audio;
  audio.source.sampleRate = 48000;
  audio.source.channels = 2;
  audio.source.bitsPerChannel = 32;
  audio.source.isFloat = true;
  audio.bufferFrames = bufferFrames;
  simdesk::saveAudioSettings(desk, audio);
}

// The kinds of process whose CPU share is compared, each measured over the same
// window: the two floors of one wake-up per IO cycle, then the program itself.
enum class Subject { sleepFloor, timerFloor, programPipe, programDevNull };
constexpr Subject kSubjects[] = {Subject::sleepFloor, Subject::timerFloor, Subject::programPipe,
                                 Subject::programDevNull};

const char* subjectName(Subject subject) {
  switch (subject) {
    case Subject::sleepFloor:
      return "floor: clock_nanosleep loop";
    case Subject::timerFloor:
      return "floor: RepeatingTimer, empty";
    case Subject::programPipe:
      return "Soundsiphon, stdout pipe read here";
    case Subject::programDevNull:
      return "Soundsiphon, stdout /dev/null";
  }
  return "";
}

// Time given to a process after it is ready and before its window starts, so that
// start-up (loading, first page faults, creating the device) is not counted.
constexpr double kSettleSeconds = 0.5;

struct Sample {
  double cpuPercent = 0;      // schedstat, nanosecond account
  double tickCpuPercent = 0;  // stat file, 10 ms ticks
  double switchesPerSecond = 0;
  double recordsPerSecond = -1;  // programs read over the pipe only
};

double periodOf(uint32_t bufferFrames) {
  return bufferFrames / 48000.0;
}

// Runs in a child: wakes once per IO cycle at fixed-rate deadlines and does nothing
// else, in the cheapest way the kernel offers.
[[noreturn]] void runSleepFloor(uint32_t bufferFrames) {
  std::puts("ready");
  std::fflush(stdout);
  const auto period = static_cast<int64_t>(periodOf(bufferFrames) * 1e9);
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  int64_t due = start.tv_sec * 1'000'000'000LL + start.tv_nsec;
  for (;;) {
    due += period;
    timespec at{static_cast<time_t>(due / 1'000'000'000LL),
                static_cast<long>(due % 1'000'000'000LL)};
    ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr);
  }
}

// Runs in a child: the runtime's timer on a serial queue with an empty handler,
// beside an idle main thread, as a program's IO cycle would run without its work.
[[noreturn]] void runTimerFloor(uint32_t bufferFrames) {
  SerialQueue queue("measure.floor");
  RepeatingTimer timer(queue, periodOf(bufferFrames), [] {});
  std::puts("ready");
  std::fflush(stdout);
  for (;;)
    ::pause();
}

// The program under measurement: the one built beside this bench, or another
// build's (for before/after comparisons) named by SOUNDSIPHON.
std::string programPath() {
  const char* path = std::getenv("SOUNDSIPHON");
  return path && *path ? path : SOUNDSIPHON_PATH;
}

std::unique_ptr<ChildProcess> start(Subject subject, const std::string& self,
                                    const std::string& desk, uint32_t bufferFrames) {
  std::map<std::string, std::string> environment{{"MERVANTO_SIMDESK", desk}};
  switch (subject) {
    case Subject::sleepFloor:
      return std::make_unique<ChildProcess>(
          self, std::vector<std::string>{"--floor-sleep", std::to_string(bufferFrames)});
    case Subject::timerFloor:
      return std::make_unique<ChildProcess>(
          self, std::vector<std::string>{"--floor-timer", std::to_string(bufferFrames)});
    case Subject::programPipe:
      return std::make_unique<ChildProcess>(programPath(), std::vector<std::string>{}, environment);
    case Subject::programDevNull:
      // exec keeps the pid, so the shell costs nothing in the window.
      return std::make_unique<ChildProcess>(
          "/bin/sh", std::vector<std::string>{"-c", "exec \"$0\" >/dev/null", programPath()},
          environment);
  }
  return nullptr;
}

// Starts `subject`, lets it settle, and measures it over `seconds`.
std::optional<Sample> measure(Subject subject, const std::string& self, const std::string& desk,
                              uint32_t bufferFrames, double seconds) {
  auto child = start(subject, self, desk, bufferFrames);
  const bool reads = subject == Subject::programPipe;
  if (subject == Subject::programDevNull) {
    ::usleep(static_cast<useconds_t>(kSettleSeconds * 1e6));
  } else {
    // Ready: a floor says so; the program has written its first record.
    std::string first;
    double deadline = monotonic() + 10;
    while (first.empty() && monotonic() < deadline)
      first = child->readToEnd(0.01);
    if (first.empty()) {
      std::fprintf(stderr, "%s did not start: %s\n", subjectName(subject),
                   child->errorOutput().c_str());
      return std::nullopt;
    }
    child->readToEnd(kSettleSeconds);
  }
  ThreadTotals before = threadTotals(child->pid());
  double ticksBefore = cpuSeconds(child->pid());
  double wall0 = monotonic();
  size_t received = 0;
  if (reads) {
    received = child->readToEnd(seconds).size();
  } else {
    ::usleep(static_cast<useconds_t>(seconds * 1e6));
  }
  ThreadTotals after = threadTotals(child->pid());
  double ticksAfter = cpuSeconds(child->pid());
  double wall = monotonic() - wall0;
  Sample sample;
  sample.cpuPercent = 100 * static_cast<double>(after.cpuNs - before.cpuNs) / 1e9 / wall;
  sample.tickCpuPercent = 100 * (ticksAfter - ticksBefore) / wall;
  sample.switchesPerSecond =
      static_cast<double>(after.voluntarySwitches + after.involuntarySwitches -
                          before.voluntarySwitches - before.involuntarySwitches) /
      wall;
  if (reads) sample.recordsPerSecond = static_cast<double>(received / kRecordSize) / wall;
  if (subject == Subject::programPipe || subject == Subject::programDevNull) {
    child->closeInput();
    auto status = child->waitExit(10);
    if (status != 0) {
      std::fprintf(stderr, "%s ended with %d\n", subjectName(subject), status.value_or(-1));
      return std::nullopt;
    }
  }
  return sample;
}

std::string loadAverage() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  in >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

// Interleaved rounds of every subject, each over `seconds`, then each subject's
// range, so that the program and its floors see the same phases of the machine.
int measureProcesses(const std::string& self, double seconds, uint32_t bufferFrames, int rounds) {
  TestDirectory desk;
  configure(desk.path(), bufferFrames);
  std::printf("IO cycle %.3f ms, %d rounds of %.0f s each, load average %s\n",
              1e3 * periodOf(bufferFrames), rounds, seconds, loadAverage().c_str());
  std::map<Subject, std::vector<double>> shares;
  for (int round = 1; round <= rounds; ++round) {
    for (Subject subject : kSubjects) {
      auto sample = measure(subject, self, desk.path(), bufferFrames, seconds);
      if (!sample) return 1;
      shares[subject].push_back(sample->cpuPercent);
      std::printf("round %d  %-36s CPU %.3f%% (ticks %.2f%%), %.1f switches/s", round,
                  subjectName(subject), sample->cpuPercent, sample->tickCpuPercent,
                  sample->switchesPerSecond);
      if (sample->recordsPerSecond >= 0) std::printf(", %.2f records/s", sample->recordsPerSecond);
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  std::printf("CPU share of one core, min / median / max over %d rounds (load average now %s):\n",
              rounds, loadAverage().c_str());
  for (Subject subject : kSubjects) {
    auto& values = shares[subject];
    std::sort(values.begin(), values.end());
    std::printf("  %-36s %.3f / %.3f / %.3f %%\n", subjectName(subject), values.front(),
                values[values.size() / 2], values.back());
  }
  return 0;
}

int measureDelay(double seconds, uint32_t bufferFrames) {
  TestDirectory desk;
  configure(desk.path(), bufferFrames);
  TimingAudioHardware hardware(desk.path());
  int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::vector<double> delays;
  delays.reserve(static_cast<size_t>(seconds * 200));
  RecordOutput output{
      [&](std::string_view bytes) {
        bool ok = writeAll(sink, bytes);
        delays.push_back(static_cast<double>(monotonicNs() - hardware.bufferEnd) / 1000.0);
        return ok;
      },
      [] { std::_Exit(1); }};
  auto created = Soundsiphon::create(Mode::capture, hardware, std::move(output));
  if (auto* error = std::get_if<SoundsiphonError>(&created)) {
    std::fprintf(stderr, "%s\n", error->fullDescription().c_str());
    return 1;
  }
  auto& capture = std::get<std::unique_ptr<Soundsiphon>>(created);
  ::usleep(static_cast<useconds_t>(seconds * 1e6));
  capture->stop();
  capture.reset();
  ::close(sink);
  std::sort(delays.begin(), delays.end());
  if (delays.empty()) return 1;
  double period = 1e6 * bufferFrames / 48000.0;
  std::printf(
      "buffer end to write: %zu writes, median %.1f us, p99 %.1f us, max %.1f us "
      "(IO cycle %.0f us)\n",
      delays.size(), delays[delays.size() / 2], delays[delays.size() * 99 / 100], delays.back(),
      period);
  return 0;
}

}  // namespace
}  // namespace mervanto

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--floor-sleep")
    mervanto::runSleepFloor(static_cast<uint32_t>(std::atoi(argv[2])));
  if (argc == 3 && std::string_view(argv[1]) == "--floor-timer")
    mervanto::runTimerFloor(static_cast<uint32_t>(std::atoi(argv[2])));
  // A desktop to run the program on by hand (under perf or strace, or side by side
  // with another build).
  if (argc == 4 && std::string_view(argv[1]) == "--make-desktop") {
    mervanto::configure(argv[2], static_cast<uint32_t>(std::atoi(argv[3])));
    return 0;
  }
  double seconds = argc > 1 ? std::atof(argv[1]) : 10;
  uint32_t frames = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 512;
  int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  if (!(seconds > 0) || frames == 0 || rounds < 1 || argc > 4) {
    std::fprintf(stderr,
                 "usage: measure_capture [SECONDS] [BUFFER_FRAMES] [ROUNDS]\n"
                 "       measure_capture --make-desktop DIR BUFFER_FRAMES\n");
    return 2;
  }
  int status = mervanto::measureProcesses("/proc/self/exe", seconds, frames, rounds);
  return status != 0 ? status : mervanto::measureDelay(seconds, frames);
}
