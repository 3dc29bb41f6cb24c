// Averaging interleaved float frames to one channel.
#include "platform/linux/mono_mix.h"

#include <cstring>

namespace mervanto::linuxdesk {

void averageToMono(const void* interleaved, size_t frames, uint32_t channels,
                   std::vector<float>* mono) {
  mono->clear();
  // Must come before the division below; the cleared vector is the result.
  if (channels == 0) return;
  mono->resize(frames);
  const auto* bytes = static_cast<const unsigned char*>(interleaved);
  const float scale = 1.0f / static_cast<float>(channels);
  for (size_t f = 0; f < frames; ++f) {
    float sum = 0;
    for (uint32_t c = 0; c < channels; ++c) {
      float value;
      // Copied bytewise because reading through a float pointer needs alignment. In stereo, frame
      // 1's first value is at byte (1 * 2 + 0) * 4 = 8.
      std::memcpy(&value, bytes + (f * channels + c) * sizeof(float), sizeof(float));
      sum += value;
    }
    (*mono)[f] = channels == 1 ? sum : sum * scale;
  }
}

}  // namespace mervanto::linuxdesk
