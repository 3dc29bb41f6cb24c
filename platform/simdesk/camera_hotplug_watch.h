// Camera connects and disconnects on the simulated desktop: cameras.json is watched
// with inotify, and each change of its plugged cameras is announced.
#pragma once

#include <memory>
#include <string>

#include "platform/capture_devices.h"

namespace mervanto::simdesk {

// Watches `directory` for cameras.json being written or replaced and compares its
// plugged cameras with those seen before: every camera that appeared is announced
// as connected and every one that went as disconnected, in file order, on the
// watch's own thread. A file that fails to load changes nothing. Null when the
// directory cannot be watched.
std::unique_ptr<CaptureDeviceObservation> watchCameraHotplug(const std::string& directory,
                                                             CaptureDeviceChangeHandler handler);

}  // namespace mervanto::simdesk
