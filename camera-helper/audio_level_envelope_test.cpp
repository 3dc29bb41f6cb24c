// Tests of the badge's level envelope as a table of single steps, and over time.
#include "camera-helper/audio_level_envelope.h"

#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace mervanto {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct StepCase {
  const char* name;
  double peak;       // before the step
  double displayed;  // before the step
  double dt;         // seconds since the last advance
  double target;
  double expectedPeak;
  double expectedDisplayed;
};

class AudioLevelEnvelopeStepTest : public testing::TestWithParam<StepCase> {};

TEST_P(AudioLevelEnvelopeStepTest, OneAdvance) {
  const StepCase& c = GetParam();
  AudioLevelEnvelope envelope(100);
  envelope.peak = c.peak;
  envelope.displayed = c.displayed;
  const double shown = envelope.advance(c.target, 100 + c.dt);
  EXPECT_NEAR(envelope.peak, c.expectedPeak, 1e-6);
  EXPECT_NEAR(envelope.displayed, c.expectedDisplayed, 1e-6);
  EXPECT_EQ(shown, envelope.displayed);
  EXPECT_EQ(envelope.lastUpdate, 100 + c.dt);
}

INSTANTIATE_TEST_SUITE_P(
    Steps, AudioLevelEnvelopeStepTest,
    testing::Values(
        // The peak jumps to a louder target; norm 1 rises with the 0.04 s constant.
        StepCase{"RiseIsFollowedAtOnce", 0.2, 0, 0.01, 0.5, 0.5, 0.221199},
        // Ten seconds count as 50 ms.
        StepCase{"StepIsCappedAt50Milliseconds", 0.2, 0, 10, 0.5, 0.5, 0.713495},
        // e^(-0.05 / 0.55) of the peak is left; (0.1 / 0.9131)^0.58 is approached.
        StepCase{"PeakDecaysWith055Seconds", 1.0, 0, 0.05, 0.1, 0.913101, 0.197829},
        // Falling uses the 0.12 s constant: e^(-0.05 / 0.12) of the level is left.
        StepCase{"FallIsThreeTimesSlower", 0.5, 1, 0.05, 0, 0.45655, 0.659241},
        // A peak below 0.14 normalises by 0.14: 0.07 / 0.14 = 0.5, and 0.5^0.58.
        StepCase{"NormNeverDividesByLessThanTheFloor", 0.05, 0, 0.05, 0.07, 0.07, 0.477302},
        StepCase{"NaNTargetCountsAsZero", 0.2, 0.5, 0.05, kNaN, 0.18262, 0.32962},
        StepCase{"TargetAboveOneShowsAsOne", 0.2, 0, 0.05, 3, 3, 0.713495},
        StepCase{"NoTimeNoChange", 1, 0.3, 0, 0.25, 1, 0.3},
        // One frame at 30 per second below a decaying initial peak.
        StepCase{"QuietTargetAgainstTheInitialPeak", 0.2, 0, 1.0 / 30, 0.1, 0.188239, 0.391765}),
    [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

TEST(AudioLevelEnvelopeTest, StartsAtTheInitialPeakWithNothingShown) {
  AudioLevelEnvelope envelope(5);
  EXPECT_EQ(envelope.peak, 0.2);
  EXPECT_EQ(envelope.displayed, 0);
  EXPECT_EQ(envelope.lastUpdate, 5);
}

TEST(AudioLevelEnvelopeTest, ResetRestartsTheLevelButKeepsTheTime) {
  AudioLevelEnvelope envelope(0);
  envelope.advance(0.9, 0.04);
  envelope.reset();
  EXPECT_EQ(envelope.peak, 0.2);
  EXPECT_EQ(envelope.displayed, 0);
  EXPECT_EQ(envelope.lastUpdate, 0.04);
}

TEST(AudioLevelEnvelopeTest, ANaNTargetLeavesLaterLevelsIntact) {
  AudioLevelEnvelope envelope(0);
  envelope.advance(kNaN, 0.05);
  ASSERT_FALSE(std::isnan(envelope.peak));
  EXPECT_NEAR(envelope.advance(0.5, 0.1), 0.713495, 1e-6);
}

TEST(AudioLevelEnvelopeTest, ASteadyLevelIsReachedWithinAFewFramesAndLeftSlower) {
  AudioLevelEnvelope envelope(0);
  double t = 0;
  double level = 0;
  int risingFrames = 0;
  while (level < 0.95 && risingFrames < 100) {
    t += 1.0 / 30;
    level = envelope.advance(0.6, t);
    ++risingFrames;
  }
  int fallingFrames = 0;
  while (level > 0.05 && fallingFrames < 100) {
    t += 1.0 / 30;
    level = envelope.advance(0, t);
    ++fallingFrames;
  }
  // Normalised by its own peak, a steady 0.6 shows as full level.
  EXPECT_EQ(risingFrames, 4);
  EXPECT_EQ(fallingFrames, 11);
}

}  // namespace
}  // namespace mervanto
