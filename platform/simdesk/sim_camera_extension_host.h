// The camera-extension host of the simulated desktop: streams served as frame
// channels under <desktop>/cameras/, devices published in camera-devices.json,
// clients identified by the kernel and, for their signing identifier, by the
// desktop's signing registry.
#pragma once

#include <memory>
#include <string>

#include "platform/camera_extension_host.h"

namespace mervanto::simdesk {

inline constexpr char kCameraSocketDirectory[] = "cameras";

class SimCameraHostCore;

class SimCameraExtensionHost : public CameraExtensionHost {
 public:
  // Streams listen on sockets under <desktopDirectory>/cameras/, devices are published
  // in the desktop's camera-devices.json. A client's signing identifier is the one
  // the desktop's signing registry gives its executable (as the kernel names it at
  // connection): the host knows who connected even when the process cannot be
  // inspected by its pid later.
  explicit SimCameraExtensionHost(std::string desktopDirectory);
  // Withdraws every published device and stops every thread of the host.
  ~SimCameraExtensionHost() override;
  SimCameraExtensionHost(const SimCameraExtensionHost&) = delete;
  SimCameraExtensionHost& operator=(const SimCameraExtensionHost&) = delete;

  std::shared_ptr<CameraExtensionStream> makeStream(const std::string& localizedName,
                                                    const std::string& streamID,
                                                    mervanto::StreamDirection direction,
                                                    StreamClockType clockType,
                                                    CameraExtensionStreamSource& source) override;
  std::shared_ptr<CameraExtensionDevice> makeDevice(const std::string& localizedName,
                                                    const Uuid& deviceID,
                                                    const std::string& legacyDeviceID,
                                                    CameraExtensionDeviceSource& source) override;
  std::shared_ptr<CameraExtensionProvider> makeProvider(
      CameraExtensionProviderSource& source) override;
  void startService(const std::shared_ptr<CameraExtensionProvider>& provider) override;
  // Buffers in sealed shared memory, sent to video apps as they are. Only BGRA.
  std::unique_ptr<PixelBufferPool> makePixelBufferPool(uint32_t pixelFormat, int width,
                                                       int height) override;

 private:
  std::shared_ptr<SimCameraHostCore> core_;
};

}  // namespace mervanto::simdesk
