// One step of the badge's level envelope.
#include "camera-helper/audio_level_envelope.h"

#include <algorithm>
#include <cmath>

namespace mervanto {

double AudioLevelEnvelope::advance(double target, double now) {
  // A non-number would stick in the peak and silence every later level.
  if (std::isnan(target)) target = 0;
  const double dt = now - lastUpdate;
  lastUpdate = now;
  const double step = dt < maxStep ? dt : maxStep;

  peak = std::max(target, peak * std::exp(-step / peakDecay));
  double norm = target / std::max(peak, normFloor);
  norm = std::isnan(norm) ? 0 : std::clamp(norm, 0.0, 1.0);
  const double shaped = std::pow(norm, shapingPower);

  const double tau = shaped > displayed ? riseTime : fallTime;
  displayed += (1 - std::exp(-step / tau)) * (shaped - displayed);
  return displayed;
}

void AudioLevelEnvelope::reset() {
  peak = initialPeak;
  displayed = 0;
}

}  // namespace mervanto
