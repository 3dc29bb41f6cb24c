// Placing each buffer of a capture by the graph's cycle times.
#include "platform/linux/capture_timeline.h"

#include <algorithm>
#include <cmath>

namespace mervanto::linuxdesk {

namespace {

constexpr double kNsPerSecond = 1e9;
// How much of a difference within the jitter the expected time takes up, per
// buffer.
constexpr int64_t kFollowDivisor = 16;

}  // namespace

CaptureTimeline::CaptureTimeline(double rate)
    : rate_(rate),
      maxFrames_(std::llround(kMaxSilenceSeconds * rate)),
      jitterNs_(std::llround(kJitterSeconds * kNsPerSecond)) {}

BufferPlacement CaptureTimeline::place(const std::optional<GraphCycle>& cycle, uint32_t frames) {
  frames_ = frames;
  const int64_t lengthNs = std::llround(frames * kNsPerSecond / rate_);
  if (cycle && last_) {
    const int64_t difference = cycle->nowNs - expectedNs_;
    const bool sameDriver = cycle->ticks != last_->ticks && cycle->rateNum == last_->rateNum &&
                            cycle->rateDenom == last_->rateDenom;
    if (sameDriver && std::abs(difference) <= jitterNs_) {
      // Jitter: the expectation follows it by a fraction, which takes up a card's
      // drift (a steady difference of microseconds a buffer) before it adds up,
      // while a cycle that comes early or late once moves it little.
      expectedNs_ += lengthNs + difference / kFollowDivisor;
    } else {
      // A gap or an overlap; on another driver, whose cycles keep a schedule of
      // their own, any difference is one.
      owe(std::llround(static_cast<double>(difference) * rate_ / kNsPerSecond));
      expectedNs_ = cycle->nowNs + lengthNs;
    }
  } else if (cycle) {
    expectedNs_ = cycle->nowNs + lengthNs;
  }
  last_ = cycle;
  BufferPlacement placement;
  if (behind_ > 0) {
    placement.silence = static_cast<uint64_t>(behind_);
  } else {
    placement.skipped = static_cast<uint32_t>(std::min<int64_t>(-behind_, frames));
  }
  return placement;
}

void CaptureTimeline::handedOn() {
  behind_ = behind_ > 0 ? 0 : behind_ + std::min<int64_t>(-behind_, frames_);
}

void CaptureTimeline::dropped() {
  owe(frames_);
}

void CaptureTimeline::owe(int64_t frames) {
  behind_ = std::clamp(behind_ + frames, -maxFrames_, maxFrames_);
}

}  // namespace mervanto::linuxdesk
