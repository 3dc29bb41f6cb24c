// The simdesk tool's camera commands: install the camera pair into bundles, act as
// a video-call app reading a virtual camera, push frames into a camera's sink as a
// chosen executable, and set the camera system's faults.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace mervanto::simdesk {

// The command names handled here.
bool isCameraCommand(const std::string& name);

// Runs one camera command (name first). `simdeskExecutable` is the program that
// push-frames copies and runs as its sender. Answers the exit status; a malformed
// command line answers nothing, with `usageError` set, for the caller's usage text.
std::optional<int> runCameraCommand(const std::string& directory,
                                    const std::vector<std::string>& command,
                                    const std::string& simdeskExecutable, std::ostream& out,
                                    std::ostream& err, std::string& usageError);

}  // namespace mervanto::simdesk
