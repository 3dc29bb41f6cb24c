// Camera discovery: the physical cameras to offer, the extension's virtual devices
// and their sink streams, and whether a real camera is in use, read through the
// camera system and the capture framework.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "camera-shared/camera_extension_shared.h"
#include "camera-shared/watermark_camera_record.h"
#include "platform/capture_devices.h"
#include "platform/media_devices.h"
#include "platform/uuid.h"

namespace mervanto {

// Holds only the services it reads through: every answer comes from the current
// device list, so hot-plugging and an extension restart show at the next call.
// Failed reads turn into an absent value, an empty list or false. Callable from any
// thread when the services are.
class CameraDiscovery {
 public:
  CameraDiscovery(MediaDevices& media, CaptureDevices& capture, const CameraExtensionShared& shared)
      : media_(media), capture_(capture), shared_(shared) {}

  // The address of `selector` with the global scope and the main element.
  static CMIOObjectPropertyAddress cmioProperty(uint32_t selector);

  // Every device of the system object; empty on error or when the size is 0.
  std::vector<CMIOObjectID> allDeviceIDs() const;
  // Every stream of `device`; empty on error.
  std::vector<CMIOObjectID> streams(CMIOObjectID device) const;
  // A string property: the size first, then the read; absent when either fails.
  std::optional<std::string> stringProperty(CMIOObjectID object, uint32_t selector) const;
  std::optional<std::string> deviceUID(CMIOObjectID device) const;
  std::optional<std::string> modelUID(CMIOObjectID device) const;
  std::optional<std::string> streamName(CMIOObjectID stream) const;
  // A 4-byte unsigned property; absent on error.
  std::optional<uint32_t> transportType(CMIOObjectID device) const;
  std::optional<uint32_t> streamDirection(CMIOObjectID stream) const;
  // The device's model identifier is readable and is the extension's.
  bool isWatermarkDevice(CMIOObjectID device) const;

  // Some device is the extension's.
  bool isExtensionPublishing() const;
  // The first device whose UID is `uid` in its upper-case text form, exactly.
  std::optional<CMIOObjectID> findWatermarkDevice(const Uuid& uid) const;
  // The first stream named "... Sink", else the first of direction 0.
  std::optional<CMIOObjectID> findSinkStream(CMIOObjectID device) const;
  // The capture devices that are real cameras, built-in first, then by name.
  std::vector<WatermarkCameraRecord> physicalCameras() const;
  // Whether the capture devices physicalCameras() starts from include `uniqueID`.
  bool isCaptureDevicePresent(const std::string& uniqueID) const;
  // Some device that is not the extension's is running somewhere.
  bool isAnyPhysicalCameraInUse() const;
  // The camera with capture unique ID `uniqueID` is running somewhere: a device that
  // is not the extension's, with that device UID (a physical camera's device UID is
  // its capture unique ID), reads a non-zero in-use flag.
  bool isCameraInUse(const std::string& uniqueID) const;

 private:
  // The capture devices of the kinds offered as physical cameras, unfiltered.
  std::vector<CaptureDevice> cameraCaptureDevices() const;
  std::vector<CMIOObjectID> idArray(CMIOObjectID object, uint32_t selector) const;
  std::optional<uint32_t> uint32Property(CMIOObjectID object, uint32_t selector) const;

  MediaDevices& media_;
  CaptureDevices& capture_;
  const CameraExtensionShared& shared_;
};

// Whether `text` contains `part`, ignoring case by the rules of the current locale.
bool containsIgnoringCaseInLocale(const std::string& text, const std::string& part);

}  // namespace mervanto
