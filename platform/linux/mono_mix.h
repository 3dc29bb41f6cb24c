// The mono mix a tap delivers: the plain average of a frame's channels, without the
// positional weighting (and its +3 dB) of the audio server's own downmix.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mervanto::linuxdesk {

// Replaces *mono with one float per frame of `frames` interleaved frames of
// `channels` floats at `interleaved` (not necessarily aligned for float): the sum
// of the frame's values over `channels`. Nothing for no channels.
void averageToMono(const void* interleaved, size_t frames, uint32_t channels,
                   std::vector<float>* mono);

}  // namespace mervanto::linuxdesk
