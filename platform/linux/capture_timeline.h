// The graph's clock against the frames a capture hands on: how much silence goes
// before each buffer, or how much of its head was already covered, so that the
// count of frames handed on keeps to the time the graph ran, as a device's does
// whose clock never stops.
#pragma once

#include <cstdint>
#include <optional>

namespace mervanto::linuxdesk {

// While the same driver runs the graph, a buffer that begins more than this
// before or after the end of the one before is a gap (or an overlap); a smaller
// difference is jitter of the driver's cycle times, and a sound card that drifts
// against the system clock moves each buffer by microseconds only.
inline constexpr double kJitterSeconds = 0.005;
// At most this much silence is owed at once: a longer span without audio (no sink
// for minutes, a suspended graph, a host that stopped reading) gets this much and
// the rest of it is forgotten.
inline constexpr double kMaxSilenceSeconds = 60;

// When the graph cycle of a buffer began, as the stream reports it.
struct GraphCycle {
  // The driver's time of the cycle: the server's monotonic clock, in nanoseconds,
  // the same clock for every driver.
  int64_t nowNs = 0;
  // The stream's count of the driver's ticks at the cycle, and their rate. The
  // stream goes on from its last count when it joins another driver, so a count
  // that did not move, or a rate that changed, shows a new driver.
  uint64_t ticks = 0;
  uint32_t rateNum = 0;
  uint32_t rateDenom = 0;
};

// Where one buffer goes in the frames handed on.
struct BufferPlacement {
  // Frames of silence before it.
  uint64_t silence = 0;
  // Frames at its head whose time the frames before already covered: left out.
  uint32_t skipped = 0;
  bool operator==(const BufferPlacement&) const = default;
};

// Used by one thread; a plain value.
class CaptureTimeline {
 public:
  // For buffers of `rate` frames a second.
  explicit CaptureTimeline(double rate);

  // A buffer of `frames` from `cycle` (absent when the stream did not say). Places
  // it after the buffer before, by their cycle times: behind the silence of a gap
  // and of every dropped frame still owed (at most kMaxSilenceSeconds), or without
  // the head that overlaps what went before. Exactly one of handedOn() and
  // dropped() follows.
  BufferPlacement place(const std::optional<GraphCycle>& cycle, uint32_t frames);
  // The buffer went on as placed.
  void handedOn();
  // It was dropped: its frames are owed as silence too, before the next buffer.
  void dropped();

 private:
  void owe(int64_t frames);

  double rate_;
  int64_t maxFrames_;
  int64_t jitterNs_;
  // The cycle of the buffer before, and where the next buffer's cycle should
  // begin: the end of that one, as far as the cycle times said it.
  std::optional<GraphCycle> last_;
  int64_t expectedNs_ = 0;
  // How many frames the count handed on is behind the clock (silence owed), or,
  // when negative, ahead of it (frames to leave out).
  int64_t behind_ = 0;
  // The frames of the buffer being placed.
  uint32_t frames_ = 0;
};

}  // namespace mervanto::linuxdesk
