// The frame channel's messages: one fixed-size record per socket message, in the
// machine's byte order (both ends are local). Decoding believes no field: a record
// is only what its size, the socket's flags and its descriptors allow.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace mervanto::simdesk {

struct FrameMetadata {
  uint64_t sequenceNumber = 0;
  int64_t presentationTimeNs = 0;
  bool operator==(const FrameMetadata&) const = default;
};

enum class MessageKind : uint16_t {
  kFrame = 1,     // carries one descriptor
  kConsumed = 2,  // receiver to sender: the frame left the sink's queue
  kReleased = 3,  // receiver to sender: the frame's memory may be reused
  kStart = 4,     // sink sender to server: its stream begins
  kStop = 5,      // sink sender to server: its stream ends
};

inline constexpr uint32_t kMessageMagic = 0x4d564652;  // "MVFR"
inline constexpr uint16_t kMessageVersion = 1;

struct WireMessage {
  uint32_t magic = kMessageMagic;
  uint16_t version = kMessageVersion;
  uint16_t kind = 0;
  uint64_t transfer = 0;  // the sender's number for this hand-over
  uint64_t sequenceNumber = 0;
  int64_t presentationTimeNs = 0;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerRow = 0;
  uint32_t reserved = 0;
};
static_assert(sizeof(WireMessage) == 48);

WireMessage frameMessage(uint64_t transfer, FrameMetadata metadata, int32_t width, int32_t height,
                         int32_t bytesPerRow);
WireMessage controlMessage(MessageKind kind, uint64_t transfer);

// What one received message means. A frame's geometry is only what the sender
// claims: the memory it names must still be checked against it.
struct ReceivedMessage {
  enum class Meaning { kIgnored, kFrame, kConsumed, kReleased, kStart, kStop };
  Meaning meaning = Meaning::kIgnored;
  uint64_t transfer = 0;
  FrameMetadata metadata;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bytesPerRow = 0;
};

// Judges the bytes one recvmsg gave, with the msg_flags it set and the number of
// descriptors that came along. Anything not exactly one whole record of this
// version is ignored; a frame needs exactly one descriptor, all of them delivered;
// the other kinds carry none that counts.
ReceivedMessage decodeMessage(std::string_view bytes, int flags, size_t descriptors);

}  // namespace mervanto::simdesk
