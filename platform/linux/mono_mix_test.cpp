/*
 * Checks averageToMono on a table of channel layouts, then on input that is not aligned for float.
 * Both tests pass the frame count themselves, as the function counts frames, not floats.
 */
#include "platform/linux/mono_mix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace mervanto::linuxdesk {
namespace {

TEST(MonoMixTest, AveragesEachFrame) {
  struct Case {
    const char* name;
    std::vector<float> interleaved;
    uint32_t channels;
    std::vector<float> mono;
  };
  const Case cases[] = {
      {"mono passes through", {0.25f, -1.0f, 1.0f}, 1, {0.25f, -1.0f, 1.0f}},
      // Equal channels keep their level: no +3 dB.
      {"stereo of equal channels", {0.5f, 0.5f, -0.5f, -0.5f}, 2, {0.5f, -0.5f}},
      {"stereo of opposite channels", {1.0f, -1.0f}, 2, {0.0f}},
      {"one loud channel of two", {1.0f, 0.0f}, 2, {0.5f}},
      {"six channels", {0.6f, 0.6f, 0.6f, 0.6f, 0.6f, 0.6f}, 6, {0.6f}},
      {"no channels", {0.5f}, 0, {}},
  };
  for (const Case& c : cases) {
    // Six floats in six channels are one frame; the case without channels must not divide by zero.
    size_t frames = c.channels ? c.interleaved.size() / c.channels : 0;
    // The old value shows that the output is replaced, not appended to, even when no channels
    // leave it empty.
    std::vector<float> mono{9.0f};
    averageToMono(c.interleaved.data(), frames, c.channels, &mono);
    ASSERT_EQ(mono.size(), c.mono.size()) << c.name;
    for (size_t k = 0; k < mono.size(); ++k)
      EXPECT_NEAR(mono[k], c.mono[k], 1e-6) << c.name << " frame " << k;
  }
}

TEST(MonoMixTest, ReadsUnalignedFrames) {
  // The extra byte in front shifts the floats off their alignment.
  std::vector<unsigned char> bytes(1 + 4 * sizeof(float));
  const float values[4] = {0.25f, 0.75f, -0.5f, 0.0f};
  std::memcpy(bytes.data() + 1, values, sizeof values);
  std::vector<float> mono;
  averageToMono(bytes.data() + 1, 2, 2, &mono);
  // Exact comparison works because these values and their averages have exact binary forms.
  EXPECT_EQ(mono, (std::vector<float>{0.5f, -0.25f}));
}

}  // namespace
}  // namespace mervanto::linuxdesk
