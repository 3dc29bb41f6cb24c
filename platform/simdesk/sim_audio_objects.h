// The simulated desktop's Core Audio process objects, from audio-processes.json.
#pragma once

#include <mutex>
#include <string>

#include "platform/audio_objects.h"
#include "platform/files.h"
#include "platform/simdesk/process_file.h"

namespace mervanto::simdesk {

// Thread-safe. The file is re-read at every read of the process-object list size
// when its stamp changed, so a scenario can start and stop recording processes
// while a program runs; a file that fails to load leaves the last good state.
//
// The system object (1) has the process-object list; each listed object has the
// running-input, bundle-identifier and process-id properties, each failing with
// the status the file gives. Anything else answers kAudioHardwareBadObjectError or
// kAudioHardwareUnknownPropertyError.
class SimAudioObjects : public AudioObjects {
 public:
  explicit SimAudioObjects(std::string directory);

  OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                               uint32_t* size) override;
  OSStatus getObjectListData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             std::vector<AudioObjectID>* ids) override;
  OSStatus getUInt32Data(AudioObjectID object, const AudioObjectPropertyAddress& address,
                         uint32_t* value) override;
  OSStatus getStringData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                         std::string* value) override;

 private:
  void refreshLocked();
  // The process object's status for reading `selector`: its configured failure,
  // or an error when the object or the property does not exist.
  OSStatus processReadLocked(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             const SimAudioProcess** process) const;

  const std::string directory_;
  std::mutex mutex_;
  FileStamp stamp_;
  bool loaded_ = false;
  AudioProcessesDescription audio_;
};

}  // namespace mervanto::simdesk
