/*
 * Builds the fixed-size records of the frame channel and turns received bytes back into a meaning.
 * The two builders leave magic and version at the struct's defaults, and decodeMessage compares
 * both before it looks at the kind. Nothing is shared between calls, and a refusal is reported as
 * kIgnored.
 */
#include "platform/simdesk/frame_message.h"

#include <sys/socket.h>

#include <cstring>

namespace mervanto::simdesk {

WireMessage frameMessage(uint64_t transfer, FrameMetadata metadata, int32_t width, int32_t height,
                         int32_t bytesPerRow) {
  WireMessage message;
  message.kind = uint16_t(MessageKind::kFrame);
  message.transfer = transfer;
  message.sequenceNumber = metadata.sequenceNumber;
  message.presentationTimeNs = metadata.presentationTimeNs;
  message.width = width;
  message.height = height;
  message.bytesPerRow = bytesPerRow;
  return message;
}

WireMessage controlMessage(MessageKind kind, uint64_t transfer) {
  WireMessage message;
  message.kind = uint16_t(kind);
  message.transfer = transfer;
  return message;
}

ReceivedMessage decodeMessage(std::string_view bytes, int flags, size_t descriptors) {
  using Meaning = ReceivedMessage::Meaning;
  ReceivedMessage received;
  WireMessage message;
  // The flag matters besides the size: a longer message cut to a 48-byte buffer would pass the
  // size test alone.
  if (bytes.size() != sizeof(message) || (flags & MSG_TRUNC) != 0) return received;
  // Copied because the bytes may not be aligned for the record's 64-bit members.
  std::memcpy(&message, bytes.data(), sizeof(message));
  if (message.magic != kMessageMagic || message.version != kMessageVersion) return received;
  // Set before the kind is judged, so even an ignored message can carry a number; only meaning
  // tells whether it counts.
  received.transfer = message.transfer;
  // With no default case, an unlisted kind such as 77 leaves meaning at kIgnored.
  switch (MessageKind(message.kind)) {
    case MessageKind::kFrame:
      if (descriptors != 1 || (flags & MSG_CTRUNC) != 0) return received;
      received.meaning = Meaning::kFrame;
      received.metadata = {message.sequenceNumber, message.presentationTimeNs};
      received.width = message.width;
      received.height = message.height;
      received.bytesPerRow = message.bytesPerRow;
      break;
    case MessageKind::kConsumed:
      received.meaning = Meaning::kConsumed;
      break;
    case MessageKind::kReleased:
      received.meaning = Meaning::kReleased;
      break;
    case MessageKind::kStart:
      received.meaning = Meaning::kStart;
      break;
    case MessageKind::kStop:
      received.meaning = Meaning::kStop;
      break;
  }
  return received;
}

}  // namespace mervanto::simdesk
