// The simulated desktop's camera system as CoreMediaIO shows it: the plugged
// physical cameras of cameras.json and the virtual devices of the device registry.
#pragma once

#include <map>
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

  // The object id every process gives the physical camera `uid` when no other
  // camera's UID leads to the same id.
  static CMIOObjectID physicalCameraObjectID(const std::string& uid);

 private:
  struct Stream {
    std::string name;
    uint32_t direction = 0;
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

  void refreshLocked(bool listRead);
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
};

}  // namespace mervanto::simdesk
