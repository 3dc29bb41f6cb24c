// The simulated desktop's capture framework: device discovery from the plugged
// cameras of cameras.json and the virtual cameras the extension publishes, the
// camera permission of permissions.json, and capture sessions of the cameras.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "platform/capture_devices.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/simdesk/camera_file.h"

namespace mervanto::simdesk {

// Thread-safe. Lists the plugged cameras of the requested types in file order,
// then, when external cameras are asked for, the registry's devices as external
// cameras (uniqueID = device UID, localizedName = device name): the capture
// framework offers a published virtual camera like any other, and discovery must
// tell them apart itself. Only the cameras of cameras.json can be captured.
class SimCaptureDevices : public CaptureDevices {
 public:
  explicit SimCaptureDevices(std::string directory);
  ~SimCaptureDevices() override;

  std::vector<CaptureDevice> discoverVideoDevices(
      const std::vector<CaptureDeviceType>& types) override;
  CaptureAuthorizationStatus authorizationStatus() override;
  // An unanswered prompt stays open: the answer is looked for every 0.1 seconds
  // until the desktop's user gives one ("camera-prompt grant|deny"). A request
  // still open when this object goes away never completes.
  void requestAccess(std::function<void(bool granted)> completion) override;
  std::unique_ptr<CaptureSession> makeSession(CaptureSessionPreset preset) override;
  // Announces the cameras of cameras.json that become plugged or unplugged, from a
  // thread watching the file (see camera_hotplug_watch.h).
  std::unique_ptr<CaptureDeviceObservation> observeDeviceChanges(
      CaptureDeviceChangeHandler handler) override;

 private:
  void askForAccess(std::function<void(bool granted)> completion);

  const std::string directory_;
  std::mutex mutex_;
  CamerasFileWatcher cameras_;
  // Answers access requests; declared last, so it stops first.
  SerialQueue permissionQueue_;
};

}  // namespace mervanto::simdesk
