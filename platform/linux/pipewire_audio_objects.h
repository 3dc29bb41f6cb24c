// Core Audio's audio process objects answered by PipeWire. The translation:
//
// | Core Audio                          | PipeWire                                        |
// |-------------------------------------|-------------------------------------------------|
// | the process object list 'prs#'      | the audio input streams ("Stream/Input/Audio"), |
// |                                     | read afresh (two round trips) when its size is  |
// |                                     | asked; the other reads answer from that reading |
// | is running input 'piri'             | 1 when the stream is linked from an audio      |
// |                                     | source ("Audio/Source…") or a duplex device     |
// |                                     | ("Audio/Duplex"), not from a sink's monitor     |
// | bundle identifier 'pbid'            | the file name of the program of the process id  |
// |                                     | below (/proc/PID/exe); when it cannot be read,  |
// |                                     | application.process.binary (stream, client),    |
// |                                     | else application.name, else node.name; at most  |
// |                                     | 255 bytes of valid UTF-8 (streamName)           |
// | process id 'ppid'                   | the process the kernel vouches for              |
// |                                     | (recordingProcess): none (unknown property)     |
// |                                     | without the client's pipewire.sec.pid (the      |
// |                                     | process that connected); for a relay of our uid |
// |                                     | (its exe pipewire, pipewire-pulse or            |
// |                                     | xdg-desktop-portal) the declared                |
// |                                     | application.process.id (stream, else client)    |
// |                                     | if that process is ours, else none; for any     |
// |                                     | other client the declared process if it is the  |
// |                                     | one that connected or its descendant, else the  |
// |                                     | one that connected. A pid declared inside a     |
// |                                     | sandbox's pid namespace is first placed through |
// |                                     | the process that connected                      |
//
// When the server is not there (or has gone), every read fails and the next list
// read connects again.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio_objects.h"
#include "platform/linux/audio_input_streams.h"
#include "platform/linux/pipewire_graph_watch.h"
#include "platform/linux/pipewire_session.h"

namespace mervanto::linuxdesk {

// How long a connection or a round trip may take before a reading counts as failed.
inline constexpr double kGraphAnswerSeconds = 1;

// For one thread at a time.
class PipeWireAudioObjects : public AudioObjects {
 public:
  // `procRoot`: where this machine's processes are read to find the recording
  // process of each stream; `uid`: ours, as whom the session's relays run.
  explicit PipeWireAudioObjects(std::string procRoot = "/proc", uint32_t uid = ::geteuid())
      : procRoot_(std::move(procRoot)), uid_(uid) {}
  ~PipeWireAudioObjects() override;

  OSStatus getPropertyDataSize(AudioObjectID object, const AudioObjectPropertyAddress& address,
                               uint32_t* size) override;
  OSStatus getObjectListData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                             std::vector<AudioObjectID>* ids) override;
  OSStatus getUInt32Data(AudioObjectID object, const AudioObjectPropertyAddress& address,
                         uint32_t* value) override;
  OSStatus getStringData(AudioObjectID object, const AudioObjectPropertyAddress& address,
                         std::string* value) override;

 private:
  // A stream and the pid of the process that records it, if the kernel vouches for
  // one (recordingProcess).
  struct Recording {
    AudioInputStream stream;
    std::optional<int32_t> pid;
  };

  // Reads the streams afresh into streams_; false when the server did not answer.
  bool refresh();
  const Recording* stream(AudioObjectID object) const;
  void disconnect();

  std::unique_ptr<PipeWireSession> session_;
  std::unique_ptr<PipeWireGraphWatch> watch_;
  std::vector<Recording> streams_;
  std::string procRoot_;
  uint32_t uid_;
};

}  // namespace mervanto::linuxdesk
