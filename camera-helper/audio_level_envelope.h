// The audio level the badge shows: normalised to the recent loudest level,
// compressed, quick to rise and three times slower to fall.
#pragma once

namespace mervanto {

struct AudioLevelEnvelope {
  // The step of one advance is capped, so that a pause between frames does not
  // make the level jump.
  static constexpr double maxStep = 0.05;
  static constexpr double initialPeak = 0.2;
  // The peak decays with this time constant; the displayed level rises and falls
  // with the other two.
  static constexpr double peakDecay = 0.55;
  static constexpr double riseTime = 0.04;
  static constexpr double fallTime = 0.12;
  // The level is normalised by the peak, never by less than this.
  static constexpr double normFloor = 0.14;
  static constexpr double shapingPower = 0.58;

  // `now` is when the envelope starts, in seconds on the clock later times come from.
  explicit AudioLevelEnvelope(double now) : lastUpdate(now) {}

  // Moves towards `target` (0…1 expected; a non-number counts as 0) for the time
  // since the last advance and returns the level to show, 0…1.
  double advance(double target, double now);
  // Back to the initial peak with nothing shown; the time stays.
  void reset();

  double peak = initialPeak;
  double displayed = 0;
  double lastUpdate;
};

}  // namespace mervanto
