// The camera capture framework: discovery of video capture devices, the camera
// permission, and capture sessions that deliver a camera's pictures to a queue.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/pixel_buffer.h"
#include "platform/runtime/dispatch_queue.h"

namespace mervanto {

enum class CaptureDeviceType { builtInWideAngleCamera, external, continuityCamera };

// One capture device as discovery reports it.
struct CaptureDevice {
  std::string uniqueID;
  std::string localizedName;
  CaptureDeviceType deviceType = CaptureDeviceType::external;
  bool operator==(const CaptureDevice&) const = default;
};

// The camera permission of this program for video.
enum class CaptureAuthorizationStatus { notDetermined, restricted, denied, authorized };

// The session presets this system uses.
enum class CaptureSessionPreset { hd1280x720 };

// One captured picture: BGRA at the camera's own size, read-only once delivered.
struct CapturedPicture {
  std::shared_ptr<const PixelBuffer> pixels;
  // Capture time in seconds on the monotonic host clock.
  double presentationSeconds = 0;
};

// Runs on the output's queue for each picture that is not discarded.
using CapturedPictureHandler = std::function<void(const CapturedPicture&)>;

// One capture of one camera: an input device, a video data output, and running.
// Not thread-safe; its owner serialises the calls. Destruction stops it.
class CaptureSession {
 public:
  virtual ~CaptureSession() = default;
  // Adds the camera with `uniqueID` as input; false when there is no such plugged
  // camera or the session has an input already.
  virtual bool addInput(const std::string& uniqueID) = 0;
  // Adds a BGRA video data output that hands pictures to `handler` on `queue`
  // (which must outlive the session). With `discardsLateFrames`, a picture that
  // comes while the previous one is still queued or being handled is dropped.
  // False when the session has an output already.
  virtual bool addVideoOutput(DispatchQueue& queue, bool discardsLateFrames,
                              CapturedPictureHandler handler) = 0;
  // Starts delivering; nothing happens without an input and an output. A session
  // stops by itself when its camera goes away, and stays stopped.
  virtual void startRunning() = 0;
  // Stops; once it returns, no handler call starts that was not already running.
  virtual void stopRunning() = 0;
  virtual bool isRunning() const = 0;
};

// A camera appearing or going away.
enum class CaptureDeviceChange { connected, disconnected };

// Runs on some thread other than the observer's for every connect and disconnect.
using CaptureDeviceChangeHandler =
    std::function<void(CaptureDeviceChange change, const std::string& uniqueID)>;

// Registered interest in connects and disconnects; destroying it ends the
// observation, and once destruction returns the handler never runs again.
class CaptureDeviceObservation {
 public:
  virtual ~CaptureDeviceObservation() = default;
};

class CaptureDevices {
 public:
  virtual ~CaptureDevices() = default;

  // The video devices of any of `types`, at any position, in discovery order;
  // empty when there are none or discovery fails.
  virtual std::vector<CaptureDevice> discoverVideoDevices(
      const std::vector<CaptureDeviceType>& types) = 0;

  // The camera permission, read without prompting.
  virtual CaptureAuthorizationStatus authorizationStatus() = 0;

  // Asks for camera access. Only while the status is notDetermined does the system
  // prompt; the user's answer becomes the status. Otherwise `completion` gets the
  // stored decision without a prompt. `completion` runs once, on some other thread,
  // with true when access is granted; never while a prompt stays unanswered.
  virtual void requestAccess(std::function<void(bool granted)> completion) = 0;

  // A new session with `preset`; null when none can be made.
  virtual std::unique_ptr<CaptureSession> makeSession(CaptureSessionPreset preset) = 0;

  // From the return on, every camera connect and disconnect runs `handler` on some
  // other thread, one call at a time. Null when the framework cannot tell (the
  // default): callers then notice changes only when they look again.
  virtual std::unique_ptr<CaptureDeviceObservation> observeDeviceChanges(
      CaptureDeviceChangeHandler handler) {
    (void)handler;
    return nullptr;
  }
};

}  // namespace mervanto
