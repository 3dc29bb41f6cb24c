// Whole-process figures of the sink feeder on a simulated desktop: one 1920 × 1080
// camera at 30 pictures a second, cropped, badged and fed to the real extension
// while a video app reads the virtual camera. Reports the CPU share of this process
// without the simulated camera's own drawing thread (which stands for the system's
// camera service), and the delay from a picture's capture to its arrival at the app.
//
// usage: measure_feeder [SECONDS] [WARMUP_SECONDS]
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/proc_cpu.h"
#include "camera-helper/sink_feeder.h"
#include "camera-shared/camera_extension_shared.h"
#include "camera-shared/font_set.h"
#include "camera-shared/watermark_camera_record.h"
#include "platform/clock.h"
#include "platform/runtime/queue_timer.h"
#include "platform/simdesk/sim_capture_devices.h"
#include "platform/simdesk/sim_media_devices.h"
#include "platform/simdesk/sim_shared_defaults.h"
#include "test-support/capturing_log.h"
#include "test-support/process_harness.h"
#include "test-support/test_directory.h"

namespace mervanto {
namespace {

constexpr char kCameraUID[] = "MEASURE-CAMERA";
constexpr char kHelperIdentifier[] = "com.mervanto.desktop.camera";
// The simulated camera's picture thread, named after its queue's last label part.
constexpr char kCameraThread[] = "camera-capture";
constexpr double kCpuTargetPercent = 10.0;
constexpr double kDelayTargetMs = 2000.0 / 30;

const CameraExtensionShared& shared() {
  static const CameraExtensionShared value(std::nullopt);
  return value;
}

// CPU seconds of this process, and of its threads named `name`.
std::pair<double, double> cpuSeconds(const std::string& name) {
  double named = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string threadName;
    std::getline(comm, threadName);
    if (threadName == name) named += statCpuSeconds(task.path() / "stat");
  }
  return {statCpuSeconds("/proc/self/stat"), named};
}

// The capture time of the picture being composited, kept on the feeder's queue while
// its handler runs; NaN otherwise.
struct CaptureStamp {
  double seconds = NAN;
};

// Stamps every frame that comes from a camera picture with that picture's capture
// time instead of its enqueue time, so the app's delays run from the capture.
class StampingQueue : public SinkBufferQueue {
 public:
  StampingQueue(std::shared_ptr<SinkBufferQueue> inner, std::shared_ptr<CaptureStamp> stamp)
      : inner_(std::move(inner)), stamp_(std::move(stamp)) {}
  int32_t count() override { return inner_->count(); }
  int32_t capacity() override { return inner_->capacity(); }
  OSStatus enqueue(SampleBuffer buffer) override {
    if (!std::isnan(stamp_->seconds)) buffer.presentationSeconds = stamp_->seconds;
    return inner_->enqueue(std::move(buffer));
  }

 private:
  std::shared_ptr<SinkBufferQueue> inner_;
  std::shared_ptr<CaptureStamp> stamp_;
};

class StampingMedia : public simdesk::SimMediaDevices {
 public:
  StampingMedia(std::string directory, std::shared_ptr<CaptureStamp> stamp)
      : SimMediaDevices(std::move(directory)), stamp_(std::move(stamp)) {}
  OSStatus copyBufferQueue(CMIOObjectID stream, std::shared_ptr<SinkBufferQueue>* queue) override {
    std::shared_ptr<SinkBufferQueue> inner;
    OSStatus status = SimMediaDevices::copyBufferQueue(stream, &inner);
    if (status == kCMIOHardwareNoError) *queue = std::make_shared<StampingQueue>(inner, stamp_);
    return status;
  }

 private:
  std::shared_ptr<CaptureStamp> stamp_;
};

class StampingSession : public CaptureSession {
 public:
  StampingSession(std::unique_ptr<CaptureSession> inner, std::shared_ptr<CaptureStamp> stamp)
      : inner_(std::move(inner)), stamp_(std::move(stamp)) {}
  bool addInput(const std::string& uniqueID) override { return inner_->addInput(uniqueID); }
  bool addVideoOutput(DispatchQueue& queue, bool discardsLateFrames,
                      CapturedPictureHandler handler) override {
    return inner_->addVideoOutput(
        queue, discardsLateFrames,
        [stamp = stamp_, handler = std::move(handler)](const CapturedPicture& picture) {
          stamp->seconds = picture.presentationSeconds;
          handler(picture);
          stamp->seconds = NAN;
        });
  }
  void startRunning() override { inner_->startRunning(); }
  void stopRunning() override { inner_->stopRunning(); }
  bool isRunning() const override { return inner_->isRunning(); }

 private:
  std::unique_ptr<CaptureSession> inner_;
  std::shared_ptr<CaptureStamp> stamp_;
};

class StampingCapture : public simdesk::SimCaptureDevices {
 public:
  StampingCapture(std::string directory, std::shared_ptr<CaptureStamp> stamp)
      : SimCaptureDevices(std::move(directory)), stamp_(std::move(stamp)) {}
  std::unique_ptr<CaptureSession> makeSession(CaptureSessionPreset preset) override {
    auto session = SimCaptureDevices::makeSession(preset);
    if (!session) return nullptr;
    return std::make_unique<StampingSession>(std::move(session), stamp_);
  }

 private:
  std::shared_ptr<CaptureStamp> stamp_;
};

int simdesk(const std::string& desk, const std::vector<std::string>& arguments) {
  ChildProcess tool(SIMDESK_PATH, arguments, {{"MERVANTO_SIMDESK", desk}});
  std::string output = tool.readToEnd(20);
  auto status = tool.waitExit(20);
  if (status != 0)
    std::fprintf(stderr, "simdesk %s failed: %s\n", arguments[0].c_str(), output.c_str());
  return status.value_or(-1);
}

int run(double seconds, double warmup) {
  TestDirectory desk;
  const std::string dir = desk.path();
  std::string self = std::filesystem::read_symlink("/proc/self/exe");
  if (simdesk(dir, {"sign", self, "--identifier", kHelperIdentifier, "--team",
                    std::string(CameraExtensionShared::teamIdentifier), "--anchor",
                    "apple-generic"}) != 0 ||
      simdesk(dir, {"add-camera", kCameraUID, "--name", "Measure Camera"}) != 0 ||
      simdesk(dir, {"camera", kCameraUID, "format", "1920x1080", "30"}) != 0)
    return 1;

  WatermarkCameraRecord record{kCameraUID, "Measure Camera"};
  simdesk::SimSharedDefaultsSuites suites(dir);
  WatermarkCameraRecord::store(
      {record}, suites.open(std::string(CameraExtensionShared::appGroupId)).get(), shared());
  ChildProcess extension(EXTENSION_PATH, {}, {{"MERVANTO_SIMDESK", dir}});
  std::string deviceUID = record.deviceUID(shared()).uuidString();

  auto stamp = std::make_shared<CaptureStamp>();
  StampingMedia media(dir, stamp);
  StampingCapture capture(dir, stamp);
  SystemClock clock;
  CapturingLog log;
  auto fonts = FontSet::load();
  auto feeder = SinkFeeder::create(record, FeederServices{media, capture, shared(), clock, log,
                                                          fonts.get(), nullptr, dispatchTimers()});
  // The extension publishes the device shortly after it starts.
  if (!waitUntil([&] { return feeder->start(); }, 10)) {
    std::fprintf(stderr, "the feeder did not start\n");
    return 1;
  }
  feeder->setTranscribing(true);
  ChildProcess app(
      SIMDESK_PATH,
      {"camera-app", "--uid", deviceUID, "--seconds", std::to_string(seconds + warmup + 1)},
      {{"MERVANTO_SIMDESK", dir}});

  // A voice-like level, changed as often as the host sends it.
  double begin = clock.now();
  auto speak = [&](double until) {
    while (clock.now() < until) {
      double t = clock.now() - begin;
      feeder->setAudioLevel(0.5 + 0.5 * std::sin(t * 7) * std::sin(t * 1.3));
      clock.sleepFor(0.05);
    }
  };
  speak(begin + warmup);
  auto [processBefore, cameraBefore] = cpuSeconds(kCameraThread);
  double measuredFrom = clock.now();
  speak(measuredFrom + seconds);
  auto [processAfter, cameraAfter] = cpuSeconds(kCameraThread);
  double elapsed = clock.now() - measuredFrom;
  int64_t enqueued = feeder->enqueuedFrames();
  int64_t dropped = feeder->droppedFrames();

  std::string report = app.readToEnd(seconds + warmup + 10);
  app.waitExit(5);
  feeder->stop();
  extension.signal(SIGTERM);
  extension.waitExit(5);

  double helper = (processAfter - processBefore) - (cameraAfter - cameraBefore);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("feeder: %lld frames enqueued, %lld dropped\n", static_cast<long long>(enqueued),
              static_cast<long long>(dropped));
  std::printf(
      "CPU over %.1f s: process %.2f s, simulated camera thread %.2f s, helper without it "
      "%.2f s = %.2f %% of one core (target < %.0f %%)\n",
      elapsed, processAfter - processBefore, cameraAfter - cameraBefore, helper,
      100 * helper / elapsed, kCpuTargetPercent);
  auto json = nlohmann::json::parse(report, nullptr, false);
  if (json.is_discarded()) {
    std::fprintf(stderr, "camera-app said: %s%s\n", report.c_str(), app.errorOutput().c_str());
    return 1;
  }
  std::printf("video app: %s\n", json.dump().c_str());
  std::printf("capture to arrival: median %s ms, p99 %s ms (target < %.1f ms)\n",
              json["delayMedianMs"].dump().c_str(), json["delayP99Ms"].dump().c_str(),
              kDelayTargetMs);
  return 0;
}

}  // namespace
}  // namespace mervanto

int main(int argc, char** argv) {
  double seconds = argc > 1 ? std::atof(argv[1]) : 20;
  double warmup = argc > 2 ? std::atof(argv[2]) : 3;
  if (seconds <= 0 || warmup < 0) {
    std::fprintf(stderr, "usage: measure_feeder [SECONDS] [WARMUP_SECONDS]\n");
    return 2;
  }
  return mervanto::run(seconds, warmup);
}
