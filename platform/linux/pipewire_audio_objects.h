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
// | bundle identifier 'pbid'            | application.process.binary (stream, client),    |
// |                                     | else application.name, else node.name; at most  |
// |                                     | 255 bytes of valid UTF-8 (streamName)           |
// | process id 'ppid'                   | application.process.id (stream, else client);   |
// |                                     | unknown property when neither has one; a pid    |
// |                                     | from inside a sandbox's pid namespace is placed |
// |                                     | through the client's pipewire.sec.pid           |
//
// When the server is not there (or has gone), every read fails and the next list
// read connects again.
#pragma once

#include <memory>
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
  // `procRoot`: where this machine's processes are read to place sandboxed pids.
  explicit PipeWireAudioObjects(std::string procRoot = "/proc") : procRoot_(std::move(procRoot)) {}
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
  // Reads the streams afresh into streams_; false when the server did not answer.
  bool refresh();
  const AudioInputStream* stream(AudioObjectID object) const;
  void disconnect();

  std::unique_ptr<PipeWireSession> session_;
  std::unique_ptr<PipeWireGraphWatch> watch_;
  std::vector<AudioInputStream> streams_;
  std::string procRoot_;
};

}  // namespace mervanto::linuxdesk
