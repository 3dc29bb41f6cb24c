// The audio graph of a PipeWire server as plain values, and which of its input
// streams record from a microphone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mervanto::linuxdesk {

using PipeWireProperties = std::map<std::string, std::string>;

// A link from a port of one node to a port of another.
struct PipeWireLink {
  uint32_t outputNode = 0;
  uint32_t inputNode = 0;
  bool operator==(const PipeWireLink&) const = default;
};

// What the server shows of its nodes, clients and links at one moment. A node's
// properties are complete where it was bound (the input streams), else those of its
// registry entry (which hold its media class).
struct PipeWireGraph {
  std::map<uint32_t, PipeWireProperties> nodes;
  std::map<uint32_t, PipeWireProperties> clients;
  std::vector<PipeWireLink> links;
  bool operator==(const PipeWireGraph&) const = default;
};

// One audio input stream (a node of class "Stream/Input/Audio").
struct AudioInputStream {
  uint32_t node = 0;
  // Linked from an audio source (a microphone or a virtual source), not only from a
  // sink's monitor or another stream.
  bool fromMicrophone = false;
  // The pid the stream declares: its application.process.id, else its client's.
  // The client's word (recordingProcess weighs it).
  std::optional<int32_t> declaredPid;
  // The client's pipewire.sec.pid: the process that connected, as the kernel saw it.
  // The server sets it and a client cannot change it; a node's own properties may
  // carry any pipewire.sec.pid its client likes, so only the client's counts.
  std::optional<int32_t> connectedPid;
  // Who the stream says it is: application.process.binary, else application.name
  // (the stream's, then its client's), else the node's name; may be empty. At most
  // kStreamNameLimit bytes of UTF-8 (see streamName).
  std::string binary;
  bool operator==(const AudioInputStream&) const = default;
};

// The longest name a stream is given, in bytes: a name fits a line of the report.
inline constexpr size_t kStreamNameLimit = 255;

// `text` as a stream's name: its start, cut at a character boundary to at most
// kStreamNameLimit bytes, with each ill-formed UTF-8 sequence replaced by U+FFFD
// (a name is written as JSON text, which must be UTF-8).
std::string streamName(std::string_view text);

// Every audio input stream of `graph`, by node id.
std::vector<AudioInputStream> audioInputStreams(const PipeWireGraph& graph);

}  // namespace mervanto::linuxdesk
