// A simulated desktop for the end-to-end camera tests: the simdesk command and the
// camera programs run on it, the devices the extension publishes, a video app's
// reading of a virtual camera, and the cards the camera pair draws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "camera-shared/font_set.h"
#include "platform/frame_buffer.h"
#include "platform/simdesk/device_registry.h"
#include "platform/simdesk/frame_channel.h"
#include "test-support/process_harness.h"
#include "test-support/test_directory.h"

namespace mervanto {

// The fonts the camera pair draws with, loaded once; null when there are none.
const FontSet* cameraTestFonts();

// The card with `text` as the camera pair draws it over a whole frame.
std::vector<uint8_t> cardPixels(const std::string& text);

// The stream of `device` in `direction`; null when it has none.
const simdesk::PublishedStream* streamOf(const simdesk::PublishedDevice& device,
                                         simdesk::StreamDirection direction);

// Reads frames until `accept` holds of one; answers the seconds from `since` (a
// SystemClock time), or nothing once `seconds` have passed since then.
std::optional<double> secondsUntilFrame(simdesk::FrameReader& reader,
                                        const std::function<bool(const FrameBuffer&)>& accept,
                                        double since, double seconds);

class CameraDesktop {
 public:
  using DeviceMatch = std::function<bool(const simdesk::PublishedDevice&)>;

  // A fresh desktop in a temporary directory; `simdeskPath` is the simdesk command.
  explicit CameraDesktop(std::string simdeskPath) : simdeskPath_(std::move(simdeskPath)) {}

  const std::string& path() const { return directory_.path(); }
  std::string file(const std::string& name) const { return directory_.file(name); }

  struct ToolRun {
    std::optional<int> status;
    std::string output;
    std::string errors;
  };
  // Runs the simdesk command on this desktop, waiting at most `seconds`.
  ToolRun simdesk(const std::vector<std::string>& arguments, double seconds = 20) const;

  // Starts `executable` on this desktop.
  std::unique_ptr<ChildProcess> start(const std::string& executable,
                                      const std::vector<std::string>& arguments = {}) const;
  // Ends a program started here, also a stopped one: SIGCONT, SIGTERM and a bounded wait.
  static void stop(std::unique_ptr<ChildProcess>& program);

  // The published devices once `condition` holds of them, or as last read after `seconds`.
  std::vector<simdesk::PublishedDevice> devicesWhen(
      const std::function<bool(const std::vector<simdesk::PublishedDevice>&)>& condition,
      double seconds) const;
  // The first published device that `match` picks, waited for at most `seconds`.
  std::optional<simdesk::PublishedDevice> deviceWhere(const DeviceMatch& match,
                                                      double seconds) const;
  // A video app's reader of the source stream of the device that `match` picks, once
  // it is published (within `seconds`); null when it is not or cannot be read.
  std::unique_ptr<simdesk::FrameReader> openCamera(const DeviceMatch& match, double seconds) const;

 private:
  TestDirectory directory_;
  std::string simdeskPath_;
};

}  // namespace mervanto
