// The simulated desktop's camera system as CoreMediaIO shows it: the plugged
// physical cameras of cameras.json and the virtual devices of the device registry.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/media_devices.h"
#include "platform/simdesk/camera_file.h"

namespace mervanto::simdesk {

// Thread-safe. cameras.json is re-read whenever its stamp changed; the registry at
// every read of the device list and whenever its stamp changed, so plugging,
// unplugging and an extension's restart show on the next read.
//
// The system object (1) has the device list: physical cameras in file order, then
// the registry's devices in its order. A physical camera's object id is derived
// from its UID, so it is the same in every process and run; it has one stream (id
// + 1) named like the camera with direction 1. A registry device keeps the object
// ids the registry gives it and its streams; the sink stream reads direction 0 and
// the source stream 1, as clients see them. 'gone' of a registry device reads 0:
// the registry does not say who reads a stream.
//
// A sink stream's buffer queue is a frame sender connected to the stream's socket:
// start and stop go over it as the channel's start and stop, frames go as they are
// (their shared memory, never a copy). The extension closes the connection of a
// client it refuses; the queue learns it at the next start or enqueue and answers
// kCMIOHardwareIllegalOperationError from then on.
class SimMediaDevices : public MediaDevices {
 public:
  explicit SimMediaDevices(std::string directory);

  OSStatus getPropertyDataSize(CMIOObjectID object, const CMIOObjectPropertyAddress& address,
                               uint32_t* size) override;
  OSStatus getObjectListData(CMIOObjectID object, const CMIOObjectPropertyAddress& address,
                             std::vector<CMIOObjectID>* ids) override;
  OSStatus getUInt32Data(CMIOObjectID object, const CMIOObjectPropertyAddress& address,
                         uint32_t* value) override;
  OSStatus getStringData(CMIOObjectID object, const CMIOObjectPropertyAddress& address,
                         std::string* value) override;
  OSStatus copyBufferQueue(CMIOObjectID stream, std::shared_ptr<SinkBufferQueue>* queue) override;
  OSStatus startStream(CMIOObjectID device, CMIOObjectID stream) override;
  OSStatus stopStream(CMIOObjectID device, CMIOObjectID stream) override;
  // Frames in shared memory (FramePixelBufferPool).
  std::unique_ptr<PixelBufferPool> makePixelBufferPool(int width, int height) override;

  // The object id every process gives the physical camera `uid` when no other
  // camera's UID leads to the same id.
  static CMIOObjectID physicalCameraObjectID(const std::string& uid);

 private:
  struct Stream {
    std::string name;
    uint32_t direction = 0;
    std::string socketPath;  // of a registry device's sink stream only
  };
  struct Device {
    std::string uid;
    std::optional<std::string> modelUID;
    uint32_t transport = 0;
    uint32_t runningSomewhere = 0;
    std::string name;
    std::vector<CMIOObjectID> streams;
    std::map<uint32_t, OSStatus> failures;
  };

  class SinkQueue;

  void refreshLocked(bool listRead);
  // The held queue of `stream` of `device`, or the status why there is none.
  OSStatus heldQueue(CMIOObjectID device, CMIOObjectID stream, std::shared_ptr<SinkQueue>* queue);
  void rebuildLocked();
  // The status of reading `address` of `object`, with the object found.
  OSStatus findLocked(CMIOObjectID object, const CMIOObjectPropertyAddress& address,
                      const Device** device, const Stream** stream) const;

  const std::string directory_;
  std::mutex mutex_;
  CamerasFileWatcher cameras_;
  FileStamp camerasStamp_;
  FileStamp registryStamp_;
  bool loaded_ = false;
  int32_t listStatus_ = 0;
  std::vector<CMIOObjectID> order_;
  std::map<CMIOObjectID, Device> devices_;
  std::map<CMIOObjectID, Stream> streams_;
  // The queues handed out, by stream; the holders own them.
  std::map<CMIOObjectID, std::weak_ptr<SinkQueue>> queues_;
};

}  // namespace mervanto::simdesk
