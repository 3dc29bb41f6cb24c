#include "platform/linux/capture_timeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace mervanto::linuxdesk {

void PrintTo(const BufferPlacement& placement, std::ostream* out) {
  *out << "{silence " << placement.silence << ", skipped " << placement.skipped << "}";
}

namespace {

constexpr int64_t kMs = 1000000;
// A minute at 48 kHz.
constexpr uint64_t kMaxSilence = 60 * 48000;

// One buffer as the stream delivers it, and where it should go.
struct Step {
  // From this buffer on, the cycles begin this much later (a gap, or drift).
  int64_t shiftNs = 0;
  // This buffer's cycle alone begins this much later.
  int64_t jitterNs = 0;
  // The stream joined another driver: its tick count did not move.
  bool newDriver = false;
  uint32_t frames = 2048;
  // Whether the queue had room for it.
  bool handedOn = true;
  BufferPlacement expect{};
  bool noTime = false;
};

// Steps of 48 kHz buffers on a 48 kHz graph, each on the schedule of the one
// before (plus the shifts) unless it says otherwise.
std::vector<Step> repeat(int count, const Step& step = {}) {
  return std::vector<Step>(static_cast<size_t>(count), step);
}

std::vector<Step> operator+(std::vector<Step> a, const std::vector<Step>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(CaptureTimelineTest, PlacesEachBufferByTheGraphsClock) {
  struct Case {
    std::string name;
    std::vector<Step> steps;
  };
  const int64_t hourNs = 3600LL * 1000 * kMs;
  // A buffer of 2048 frames lasts 42.67 ms; 1000 ppm of it is 42.67 µs.
  const int64_t ppm1000 = 42667;
  std::vector<Case> cases = {
      {"back to back", repeat(100)},
      // Cycle times that wobble around their schedule, early and late.
      {"jitter",
       {{},
        {.jitterNs = 4 * kMs},
        {.jitterNs = -4 * kMs},
        {.jitterNs = 3 * kMs},
        {},
        {.jitterNs = -4 * kMs},
        {.jitterNs = 4 * kMs},
        {.jitterNs = -2 * kMs}}},
      // 1000 ppm either way for an hour: never silence, never a frame left out.
      {"a card slower than the system clock", repeat(84375, {.shiftNs = ppm1000})},
      {"a card faster than the system clock", repeat(84375, {.shiftNs = -ppm1000})},
      // Cycles the driver skipped (the graph stalled): their time comes as silence.
      {"a gap",
       repeat(3) + std::vector<Step>{{.shiftNs = 85 * kMs, .expect = {4080, 0}}} + repeat(3)},
      {"a gap just above the jitter", {{}, {.shiftNs = 6 * kMs, .expect = {288, 0}}, {}}},
      {"a difference just within it", {{}, {.shiftNs = 4900000}, {}}},
      // The stream moves to another sink: whatever the new driver's cycle is off
      // the end of the last buffer counts, however small.
      {"a move to another driver",
       repeat(3) +
           std::vector<Step>{{.shiftNs = 26 * kMs, .newDriver = true, .expect = {1248, 0}}} +
           repeat(3)},
      {"a small difference at a move",
       {{}, {.shiftNs = 2 * kMs, .newDriver = true, .expect = {96, 0}}, {}}},
      // The new driver's cycle began before the last buffer ended: the head that
      // overlaps goes, so that no span of time comes twice.
      {"an overlap at a move",
       {{}, {.shiftNs = -16 * kMs, .newDriver = true, .expect = {0, 768}}, {}, {}}},
      {"an overlap longer than a buffer",
       {{},
        {.shiftNs = -60 * kMs, .newDriver = true, .expect = {0, 2048}},
        {.expect = {0, 832}},
        {}}},
      // A graph at 44.1 kHz while the stream stays at 48 kHz: a change of the
      // tick rate is another driver too.
      {"a change of the graph's rate", {{}, {.shiftNs = 3 * kMs, .expect = {144, 0}}, {}}},
      {"buffers of other lengths", {{.frames = 256}, {.frames = 4096}, {.frames = 2048}}},
      // An hour without buffers owes at most a minute.
      {"the cap", {{}, {.shiftNs = hourNs, .expect = {kMaxSilence, 0}}, {}}},
      // Buffers the queue had no room for are owed before the next one that goes on,
      // with any gap meanwhile.
      {"dropped buffers",
       {{},
        {.handedOn = false},
        {.handedOn = false, .expect = {2048, 0}},
        {.shiftNs = 30 * kMs, .handedOn = false, .expect = {2 * 2048 + 1440, 0}},
        {.expect = {3 * 2048 + 1440, 0}},
        {}}},
      {"dropped for longer than the cap",
       std::vector<Step>{{}} +
           [] {
             std::vector<Step> steps;
             for (uint64_t k = 0; k < 1500; ++k)
               steps.push_back({.handedOn = false, .expect = {std::min(k * 2048, kMaxSilence), 0}});
             return steps;
           }() +
           std::vector<Step>{{.expect = {kMaxSilence, 0}}, {}}},
      {"an overlap makes up for dropped frames",
       {{},
        {.shiftNs = -20 * kMs, .newDriver = true, .handedOn = false, .expect = {0, 960}},
        {.expect = {2048 - 960, 0}},
        {}}},
      // Without a time the next buffer has nothing to follow; what is owed stays.
      {"a buffer without a time",
       {{},
        {.handedOn = false},
        {.expect = {2048, 0}, .noTime = true},
        {.shiftNs = 20 * kMs},
        {.shiftNs = 20 * kMs, .expect = {960, 0}}}},
  };
  for (const Case& c : cases) {
    CaptureTimeline timeline(48000);
    double scheduleNs = 1e12;
    uint64_t ticks = 0;
    uint32_t rateDenom = 48000;
    uint32_t framesBefore = 0;
    for (size_t k = 0; k < c.steps.size(); ++k) {
      const Step& step = c.steps[k];
      if (k > 0) {
        scheduleNs += framesBefore * 1e9 / 48000;
        if (!step.newDriver) ticks += framesBefore;
      }
      scheduleNs += static_cast<double>(step.shiftNs);
      if (c.name == "a change of the graph's rate" && k == 1) rateDenom = 44100;
      std::optional<GraphCycle> cycle;
      if (!step.noTime) {
        cycle = GraphCycle{std::llround(scheduleNs) + step.jitterNs, ticks, 1, rateDenom};
      }
      ASSERT_EQ(timeline.place(cycle, step.frames), step.expect) << c.name << ", buffer " << k;
      if (step.handedOn) {
        timeline.handedOn();
      } else {
        timeline.dropped();
      }
      framesBefore = step.frames;
    }
  }
}

// A graph at 44.1 kHz resampled to the stream's 48 kHz: 2229 or 2230 frames a
// cycle of 2048 ticks, which never add up to a gap.
TEST(CaptureTimelineTest, ResampledBuffersOfVaryingLengthNeedNothing) {
  CaptureTimeline timeline(48000);
  for (int k = 0; k < 100000; ++k) {
    GraphCycle cycle{std::llround(k * 2048 * 1e9 / 44100), 2048ULL * k, 1, 44100};
    auto frames = static_cast<uint32_t>(k % 8 == 0 ? 2230 : 2229);
    ASSERT_EQ(timeline.place(cycle, frames), BufferPlacement{}) << "buffer " << k;
    timeline.handedOn();
  }
}

}  // namespace
}  // namespace mervanto::linuxdesk
