// Benchmarks of the transcription badge drawn onto a 1280 × 720 BGRA frame in its own
// memory, with the mark and with names, beside a plain copy of such a frame. One
// renderer draws every frame, as a feeder does, so a name is laid out once.
#include <cairo.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "camera-helper/badge_renderer.h"
#include "camera-shared/camera_extension_shared.h"
#include "camera-shared/font_set.h"

namespace mervanto {
namespace {

constexpr int kWidth = CameraExtensionShared::frameWidth;
constexpr int kHeight = CameraExtensionShared::frameHeight;
constexpr int kStride = 4 * kWidth;

// A frame of the camera's picture, grey, as the feeder would hand it over.
std::vector<uint8_t> picture() {
  return std::vector<uint8_t>(static_cast<size_t>(kStride) * kHeight, 128);
}

// Wraps the frame memory in a context and draws the badge, as once per output frame.
void drawBadge(benchmark::State& state, const std::string& appName) {
  auto fonts = FontSet::load();
  if (!fonts) {
    state.SkipWithError("the URW base fonts are not installed");
    return;
  }
  std::vector<uint8_t> frame = picture();
  BadgeRenderer renderer(appName);
  double time = 0;
  for (auto _ : state) {
    cairo_surface_t* surface = cairo_image_surface_create_for_data(
        frame.data(), CAIRO_FORMAT_ARGB32, kWidth, kHeight, kStride);
    cairo_t* context = cairo_create(surface);
    renderer.draw(context, kWidth, kHeight, 0.6, time, fonts.get());
    cairo_destroy(context);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    benchmark::DoNotOptimize(frame.data());
    time += 1.0 / 30;
  }
}

void BM_DrawBadgeMark(benchmark::State& state) {
  drawBadge(state, std::string(CameraExtensionShared::defaultAppName));
}
BENCHMARK(BM_DrawBadgeMark)->Unit(benchmark::kMicrosecond);

void BM_DrawBadgeName(benchmark::State& state) {
  drawBadge(state, "Acme Meeting Notes");
}
BENCHMARK(BM_DrawBadgeName)->Unit(benchmark::kMicrosecond);

void BM_DrawBadgeLongName(benchmark::State& state) {
  drawBadge(state, "Transcribed by an application with a very long name indeed");
}
BENCHMARK(BM_DrawBadgeLongName)->Unit(benchmark::kMicrosecond);

// A 60,000-character name: cut to what the badge can show and laid out once, so each
// frame costs what a long name costs.
void BM_DrawBadgeHugeName(benchmark::State& state) {
  std::string name;
  while (name.size() < 60000)
    name += "Acme ";
  drawBadge(state, name);
}
BENCHMARK(BM_DrawBadgeHugeName)->Unit(benchmark::kMicrosecond);

// The memory floor: one 1280 × 720 BGRA frame copied.
void BM_CopyFrame(benchmark::State& state) {
  std::vector<uint8_t> source = picture();
  std::vector<uint8_t> target(source.size());
  for (auto _ : state) {
    std::memcpy(target.data(), source.data(), source.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_CopyFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mervanto

BENCHMARK_MAIN();
