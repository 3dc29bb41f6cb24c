// Benchmarks of one composited camera frame of the sink feeder (a 1920 × 1080 picture
// scaled and cropped to 1280 × 720, plus the badge), beside a plain copy of a frame
// (the memory floor) and libyuv's bilinear scale alone; and one frame through a
// whole feeder, from the capture callback to the sink queue.
#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <libyuv/scale_argb.h>

#include "camera-helper/aspect_fill.h"
#include "camera-helper/badge_renderer.h"
#include "camera-helper/sink_feeder.h"
#include "camera-shared/buffer_drawing.h"
#include "camera-shared/camera_extension_shared.h"
#include "camera-shared/font_set.h"
#include "platform/memory_pixel_buffer.h"
#include "platform/runtime/queue_timer.h"
#include "test-support/capturing_log.h"
#include "test-support/fake_capture_devices.h"
#include "test-support/fake_clock.h"
#include "test-support/fake_media_devices.h"

namespace mervanto {
namespace {

constexpr int kWidth = CameraExtensionShared::frameWidth;
constexpr int kHeight = CameraExtensionShared::frameHeight;
// More frames than the last-level cache holds, so that every copy and scale reads
// memory as a camera's fresh picture would be: cold.
constexpr int kRotation = 8;

// A camera picture with some detail: a diagonal gradient.
std::unique_ptr<MemoryPixelBuffer> picture(int width, int height) {
  auto buffer = std::make_unique<MemoryPixelBuffer>(width, height);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = buffer->mutableBytes() + static_cast<size_t>(y) * buffer->bytesPerRow();
    for (int x = 0; x < width; ++x) {
      row[4 * x + 0] = static_cast<uint8_t>(x + y);
      row[4 * x + 1] = static_cast<uint8_t>(x);
      row[4 * x + 2] = static_cast<uint8_t>(y);
      row[4 * x + 3] = 255;
    }
  }
  return buffer;
}

std::vector<std::unique_ptr<MemoryPixelBuffer>> pictures(int width, int height) {
  std::vector<std::unique_ptr<MemoryPixelBuffer>> all;
  for (int i = 0; i < kRotation; ++i)
    all.push_back(picture(width, height));
  return all;
}

// The memory floor: one 1280 × 720 BGRA frame copied from a cold picture.
void BM_CopyFrame(benchmark::State& state) {
  auto sources = pictures(kWidth, kHeight);
  MemoryPixelBuffer target(kWidth, kHeight);
  int i = 0;
  for (auto _ : state) {
    const PixelBuffer& source = *sources[i++ % kRotation];
    std::memcpy(target.mutableBytes(), source.bytes(), source.dataSize());
    benchmark::DoNotOptimize(target.mutableBytes());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyFrame)->Unit(benchmark::kMicrosecond);

// libyuv's bilinear scale alone: a whole 1920 × 1080 picture to 1280 × 720.
void BM_ScaleBilinear(benchmark::State& state) {
  auto sources = pictures(1920, 1080);
  MemoryPixelBuffer target(kWidth, kHeight);
  int i = 0;
  for (auto _ : state) {
    const PixelBuffer& source = *sources[i++ % kRotation];
    libyuv::ARGBScale(source.bytes(), source.bytesPerRow(), source.width(), source.height(),
                      target.mutableBytes(), target.bytesPerRow(), kWidth, kHeight,
                      libyuv::kFilterBilinear);
    benchmark::DoNotOptimize(target.mutableBytes());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ScaleBilinear)->Unit(benchmark::kMicrosecond);

// What the feeder does to a camera picture while transcribing: aspect fill into the
// output buffer, then the badge drawn on it. `height` 1080 fills without crop; 1440
// (4:3) is cropped.
void BM_CompositedFrame(benchmark::State& state) {
  auto fonts = FontSet::load();
  const int sourceHeight = static_cast<int>(state.range(0));
  auto sources = pictures(1920, sourceHeight);
  MemoryPixelBuffer target(kWidth, kHeight);
  BadgeRenderer renderer(std::string(CameraExtensionShared::defaultAppName));
  double time = 0;
  int i = 0;
  for (auto _ : state) {
    scaleAspectFill(*sources[i++ % kRotation], target);
    drawInPixelBuffer(target, [&](cairo_t* context) {
      renderer.draw(context, kWidth, kHeight, 0.6, time, fonts.get());
    });
    benchmark::DoNotOptimize(target.mutableBytes());
    time += 1.0 / 30;
  }
}
BENCHMARK(BM_CompositedFrame)->Arg(1080)->Arg(1440)->Unit(benchmark::kMicrosecond);

// Output buffers that come back once the sink has let go of them, as the platform's
// pools do; fresh memory per frame would measure the allocator.
class RecyclingPool : public PixelBufferPool {
 public:
  std::shared_ptr<PixelBuffer> createPixelBuffer() override {
    for (const auto& buffer : buffers_)
      if (buffer.use_count() == 1) return buffer;
    buffers_.push_back(std::make_shared<MemoryPixelBuffer>(kWidth, kHeight));
    return buffers_.back();
  }

 private:
  std::vector<std::shared_ptr<MemoryPixelBuffer>> buffers_;
};

class RecyclingMediaDevices : public FakeMediaDevices {
 public:
  std::unique_ptr<PixelBufferPool> makePixelBufferPool(int, int) override {
    return std::make_unique<RecyclingPool>();
  }
};

// One camera picture through a started feeder on its own queue, badge included:
// the hand-off to the queue, a pool buffer, the composition, the sample and the
// enqueue. Wall time, since the work runs on the feeder's thread.
void BM_FeederCameraFrame(benchmark::State& state) {
  auto fonts = FontSet::load();
  RecyclingMediaDevices media;
  FakeCaptureDevices capture;
  const CameraExtensionShared shared(std::string("com.mervanto.desktop.camera"));
  FakeClock clock;
  CapturingLog log;
  const WatermarkCameraRecord record{"CAM-1", "Camera"};
  media.setDevices({7});
  media.set(7, kCMIODevicePropertyDeviceUID, record.deviceUID(shared).uuidString());
  media.set(7, kCMIODevicePropertyStreams, std::vector<CMIOObjectID>{9});
  media.set(9, kCMIOObjectPropertyName, std::string("Camera Sink"));
  auto sink = media.addSinkQueue(9);
  capture.devices = {{"CAM-1", "Camera", CaptureDeviceType::external}};
  capture.capturableUIDs = {"CAM-1"};
  // The timer never fires: the camera alone paces the frames.
  QueueTimerFactory noTimer = [](DispatchQueue&, double, std::function<void()>) {
    return std::unique_ptr<QueueTimer>();
  };
  auto feeder = SinkFeeder::create(
      record, FeederServices{media, capture, shared, clock, log, fonts.get(), nullptr, noTimer});
  if (!feeder->start()) {
    state.SkipWithError("the feeder did not start");
    return;
  }
  feeder->setTranscribing(true);
  feeder->setAudioLevel(0.6);
  feeder->hasCaptureSession();
  auto session = capture.sessions.back();
  std::vector<std::shared_ptr<const PixelBuffer>> sources;
  for (auto& source : pictures(1920, 1080))
    sources.push_back(std::move(source));
  int i = 0;
  for (auto _ : state) {
    FakeCaptureSession::deliver(session, sources[i++ % kRotation]);
    feeder->hasCaptureSession();  // waits for the frame
    sink->consume();
  }
  feeder->stop();
  if (feeder->enqueuedFrames() != static_cast<int64_t>(state.iterations())) {
    state.SkipWithError("not every picture became a frame");
  }
}
BENCHMARK(BM_FeederCameraFrame)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace mervanto

BENCHMARK_MAIN();
