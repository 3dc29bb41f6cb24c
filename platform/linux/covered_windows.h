// Which windows of a front-to-back list the windows in front of them cover entirely.
#pragma once

#include <vector>

#include "platform/geometry.h"

namespace mervanto::linuxdesk {

// For each frame of `frontToBack`, whether the frames before it (in front of it)
// together cover every point of it: several windows may cover one between them. A
// frame of no area shows nothing and counts as covered. Frames are standardised
// first (a negative width or height is flipped).
std::vector<bool> coveredWindows(const std::vector<Rect>& frontToBack);

}  // namespace mervanto::linuxdesk
