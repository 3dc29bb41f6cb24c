// What the camera service asks of the feeder that keeps one virtual camera supplied
// with pictures, so that the service can be driven with feeders of its tests.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "camera-shared/placeholder_message.h"
#include "camera-shared/watermark_camera_record.h"

namespace mervanto {

class CameraFeeder {
 public:
  virtual ~CameraFeeder() = default;

  // Settings of the frames; each is handed to the feeder's own queue and returns
  // at once.
  virtual void setTranscribing(bool transcribing) = 0;
  // Clamped to 0…1; a non-number counts as 0.
  virtual void setAudioLevel(double level) = 0;
  virtual void setAppName(const std::string& name) = 0;
  virtual void setPlaceholderTexts(const std::map<PlaceholderMessage, std::string>& texts) = 0;

  // Opens and starts the virtual camera's sink stream and the frame production;
  // false (logged) when that fails, and the feeder stays stopped.
  virtual bool start() = 0;
  // Stops everything start began; once it returns no frame is being produced.
  virtual void stop() = 0;
  // While started without a capture, tries again to capture the physical camera.
  virtual void ensureCaptureIfAuthorized() = 0;
  // Started, and not stopped since.
  virtual bool isFeeding() const = 0;
  // Started, and the virtual device published now for the record is the one the
  // feeder opened (false after the extension re-created it).
  virtual bool isBoundToLiveDevice() const = 0;
};

// Makes the feeder of a record; nothing is opened until start().
using CameraFeederFactory =
    std::function<std::shared_ptr<CameraFeeder>(const WatermarkCameraRecord& record)>;

}  // namespace mervanto
