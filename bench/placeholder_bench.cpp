// Benchmarks of the placeholder card: building the pinned font set, and drawing the
// card into a 1280 × 720 frame once the fonts are loaded.
#include <cairo.h>

#include <benchmark/benchmark.h>

#include "camera-shared/camera_extension_shared.h"
#include "camera-shared/font_set.h"
#include "camera-shared/placeholder_message.h"
#include "camera-shared/placeholder_renderer.h"

namespace mervanto {
namespace {

// The font set is created inside the loop body and released at its end, so the time covers both
// loading and letting go of it.
void BM_LoadFontSet(benchmark::State& state) {
  for (auto _ : state) {
    auto fonts = FontSet::load();
    benchmark::DoNotOptimize(fonts.get());
  }
}
BENCHMARK(BM_LoadFontSet)->Unit(benchmark::kMillisecond);

void BM_DrawCard(benchmark::State& state) {
  auto fonts = FontSet::load();
  if (!fonts) {
    state.SkipWithError("the URW base fonts are not installed");
    return;
  }
  const int width = CameraExtensionShared::frameWidth;
  const int height = CameraExtensionShared::frameHeight;
  // One surface serves every iteration, which keeps its allocation out of the figure; each card is
  // drawn over the pixels of the one before.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  std::string message = fallbackText(PlaceholderMessage::openApp, std::string("Mervanto"));
  for (auto _ : state) {
    // A fresh context starts from cairo's default state, so no transform, clip or source carries
    // over between draws.
    cairo_t* context = cairo_create(surface);
    PlaceholderRenderer::draw(context, width, height, message, fonts.get());
    cairo_destroy(context);
    // Cairo requires a flush before the pixels are accessed directly, so that pending drawing has
    // reached them.
    cairo_surface_flush(surface);
    benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
  }
  cairo_surface_destroy(surface);
}
BENCHMARK(BM_DrawCard)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mervanto

BENCHMARK_MAIN();
