// Whole-process figures of Soundsiphon on a simulated desktop: the CPU share of
// the running program, and the delay from the end of an IO buffer to the write of
// the records it completes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "audio-capture/soundsiphon.h"
#include "bench/proc_cpu.h"
#include "platform/files.h"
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

int measureProcess(double seconds, uint32_t bufferFrames) {
  TestDirectory desk;
  configure(desk.path(), bufferFrames);
  ChildProcess program(SOUNDSIPHON_PATH, {}, {{"MERVANTO_SIMDESK", desk.path()}});
  std::string bytes;
  double deadline = monotonic() + 10;
  while (bytes.empty() && monotonic() < deadline)
    bytes = program.readToEnd(0.01);
  if (bytes.empty()) {
    std::fprintf(stderr, "no records: %s\n", program.errorOutput().c_str());
    return 1;
  }
  double cpu0 = cpuSeconds(program.pid());
  double wall0 = monotonic();
  size_t received = program.readToEnd(seconds).size();
  double wall = monotonic() - wall0;
  double cpu = cpuSeconds(program.pid()) - cpu0;
  program.closeInput();
  auto status = program.waitExit(10);
  std::printf(
      "whole process: %.1f s captured, %zu records (%.2f per second), CPU %.3f s = %.3f%% "
      "of one core, exit %d\n",
      wall, received / kRecordSize, static_cast<double>(received / kRecordSize) / wall, cpu,
      100 * cpu / wall, status.value_or(-1));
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
  double seconds = argc > 1 ? std::atof(argv[1]) : 10;
  uint32_t frames = argc > 2 ? static_cast<uint32_t>(std::atoi(argv[2])) : 512;
  if (!(seconds > 0) || frames == 0) {
    std::fprintf(stderr, "usage: measure_capture [SECONDS] [BUFFER_FRAMES]\n");
    return 2;
  }
  int status = mervanto::measureProcess(seconds, frames);
  return status != 0 ? status : mervanto::measureDelay(seconds, frames);
}
