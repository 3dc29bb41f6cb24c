// The badge's geometry and the level meter's bar heights.
#include "camera-helper/badge_geometry.h"

#include <algorithm>
#include <cmath>

namespace mervanto::BadgeGeometry {

Rect safeRect(double width, double height) {
  const double aspect = width / height;
  // Cropping to the narrowest aspect keeps 0.45 of the height as width, and cropping to the widest
  // keeps width / 2.125 as height; each inset is half of what is lost. 1280 × 720 keeps 324 ×
  // 602.35, so x is 478 and y about 58.82.
  const double x = width * (1 - narrowestTileAspect / aspect) / 2;
  const double y = height * (1 - aspect / widestTileAspect) / 2;
  return {x, y, width - 2 * x, height - 2 * y};
}

Metrics metrics(double width, double height) {
  const Rect safe = safeRect(width, height);
  return {pillHeight * width, safe.y + bottomMargin * height, safe.width - 2 * safeMargin * height};
}

double logoWidth(double pillHeightPx) {
  return pillHeightPx * logoHeight * markWidth / markHeight;
}

double barsWidth(double pillHeightPx) {
  // Five bars and the four gaps between them, nine bar widths in all.
  return pillHeightPx * barWidth * (2 * barCount - 1);
}

double pillWidth(double pillHeightPx, double leadingWidth) {
  return barsWidth(pillHeightPx) + (2 * paddingX + innerGap) * pillHeightPx + leadingWidth;
}

double maxLeadingWidth(const Metrics& frame) {
  // The leading width enters pillWidth as a plain addend, so a pill with none gives the fixed
  // part: 295.2 - 81.92 = 213.28 at 1280 × 720. Negative when the fixed part alone exceeds the
  // maximum.
  return frame.maxPillWidth - pillWidth(frame.pillHeight, 0);
}

size_t maxNameCodePoints(const Metrics& frame) {
  const double count =
      std::ceil(maxLeadingWidth(frame) / (narrowestAdvance * fontSize * frame.pillHeight));
  // Also false for a number that is none (an empty frame).
  if (!(count >= 1)) return 1;
  // Compared as doubles before the cast, because converting a value beyond size_t's range is
  // undefined.
  return count < static_cast<double>(nameCodePointsCeiling) ? static_cast<size_t>(count)
                                                            : nameCodePointsCeiling;
}

Rect pillRect(double width, double height, double leadingWidth) {
  const Metrics frame = metrics(width, height);
  const double pw = pillWidth(frame.pillHeight, leadingWidth);
  return {(width - pw) / 2, frame.bottomInset, pw, frame.pillHeight};
}

std::array<double, barCount> barHeights(double pillHeightPx, double level, double time) {
  const double bw = barWidth * pillHeightPx;
  const double rowH = barRowHeight * pillHeightPx;
  const double energy = level > 0 ? std::min(level, 1.0) : 0.0;  // NaN fails the test
  const double breath = 2.3 * time;
  std::array<double, barCount> heights{};
  for (int i = 0; i < barCount; ++i) {
    const WaveformBar& bar = waveformBars[i];
    const double u = bar.speed * time;
    // The two amplitudes add up to 1, which keeps the wave within -1…1.
    const double wave =
        0.62 * std::sin(u + bar.phase) + 0.38 * std::sin(1.3 * bar.phase + 1.67 * u);
    const double idle = 0.34 + 0.05 * (1 - energy) * std::sin(bar.phase + breath);
    // Before weighting, the sum spans 0.29…0.39 in silence and 0.62…1.38 at full level, so the
    // middle bar can pass 1 and is capped below.
    const double q = (energy * (0.66 + 0.38 * wave) + idle) * bar.weight;
    if (q >= 1) {
      // Never shorter than the bar is wide, so the renderer's end radius of half a bar width fits.
      heights[i] = std::max(bw, rowH);
    } else if (q < 0.12) {
      heights[i] = std::max(bw, 0.12 * rowH);
    } else {
      heights[i] = std::max(bw, q * rowH);
    }
  }
  return heights;
}

}  // namespace mervanto::BadgeGeometry
