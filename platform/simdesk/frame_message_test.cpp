/*
 * Checks that records survive a round trip through decodeMessage and that damaged ones are
 * refused. No socket is opened: the tests pass the receive flags and the descriptor count by hand,
 * next to bytes copied straight from a record.
 */
#include "platform/simdesk/frame_message.h"

#include <sys/socket.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace mervanto::simdesk {
namespace {

using Meaning = ReceivedMessage::Meaning;

// The members fill the record without padding (4 + 2 + 2 + 3 * 8 + 4 * 4 = 48), so every copied
// byte belongs to a member.
std::string bytesOf(const WireMessage& message) {
  return std::string(reinterpret_cast<const char*>(&message), sizeof(message));
}

TEST(FrameMessageTest, AFrameRecordDecodesToWhatWasEncoded) {
  // The negative time shows that the sign survives the trip; 2560 is 640 * 4.
  auto bytes = bytesOf(frameMessage(7, FrameMetadata{42, -5}, 640, 480, 2560));
  auto decoded = decodeMessage(bytes, 0, 1);
  EXPECT_EQ(decoded.meaning, Meaning::kFrame);
  EXPECT_EQ(decoded.transfer, 7u);
  EXPECT_EQ(decoded.metadata, (FrameMetadata{42, -5}));
  EXPECT_EQ(decoded.width, 640);
  EXPECT_EQ(decoded.height, 480);
  EXPECT_EQ(decoded.bytesPerRow, 2560);
}

TEST(FrameMessageTest, EachControlKindDecodesWithItsTransfer) {
  struct Case {
    MessageKind kind;
    Meaning meaning;
  };
  for (auto c :
       {Case{MessageKind::kConsumed, Meaning::kConsumed},
        Case{MessageKind::kReleased, Meaning::kReleased},
        Case{MessageKind::kStart, Meaning::kStart}, Case{MessageKind::kStop, Meaning::kStop}}) {
    // A stray descriptor does not make a control message count less.
    for (size_t descriptors : {size_t{0}, size_t{1}}) {
      auto decoded = decodeMessage(bytesOf(controlMessage(c.kind, 9)), 0, descriptors);
      EXPECT_EQ(decoded.meaning, c.meaning) << int(c.kind);
      EXPECT_EQ(decoded.transfer, 9u);
    }
  }
}

TEST(FrameMessageTest, AnythingButOneWholeRecordIsIgnored) {
  // With one descriptor and no flags this record decodes as a frame, so a case built from it is
  // refused for its one change alone.
  auto frame = bytesOf(frameMessage(1, {}, 2, 2, 8));
  auto withMagic = [&](uint32_t magic) {
    auto copy = frame;
    std::memcpy(copy.data(), &magic, sizeof(magic));
    return copy;
  };
  auto withVersion = [&](uint16_t version) {
    auto copy = frame;
    // The version sits right behind the four bytes of the magic.
    std::memcpy(copy.data() + 4, &version, sizeof(version));
    return copy;
  };
  struct Case {
    const char* what;
    std::string bytes;
    int flags;
    size_t descriptors;
  };
  // The unknown kinds come with no flags and no descriptors, which leaves the kind as the only
  // ground for refusal.
  const Case cases[] = {
      {"empty", "", 0, 1},
      {"one byte short", frame.substr(0, frame.size() - 1), 0, 1},
      {"cut by the socket", frame, MSG_TRUNC, 1},
      {"longer than a record", frame + "x", 0, 1},
      {"wrong magic", withMagic(0x52465650), 0, 1},
      {"another version", withVersion(2), 0, 1},
      {"frame without its descriptor", frame, 0, 0},
      {"frame with two descriptors", frame, 0, 2},
      {"frame whose descriptors were cut", frame, MSG_CTRUNC, 1},
      {"unknown kind", bytesOf(controlMessage(MessageKind(77), 1)), 0, 0},
      {"kind zero", bytesOf(controlMessage(MessageKind(0), 1)), 0, 0},
  };
  for (const Case& c : cases) {
    // EXPECT lets the remaining cases run after a failure, and the label tells which one failed.
    EXPECT_EQ(decodeMessage(c.bytes, c.flags, c.descriptors).meaning, Meaning::kIgnored) << c.what;
  }
}

}  // namespace
}  // namespace mervanto::simdesk
