// A second process for the frame channel tests: feeds a sink or reads a source.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/frame_buffer.h"
#include "platform/simdesk/frame_channel.h"

namespace {

void say(const std::string& line) {
  (void)mervanto::writeAll(1, line + "\n");
}

std::string readLine() {
  std::string line;
  char byte;
  while (::read(0, &byte, 1) == 1) {
    if (byte == '\n') return line;
    line.push_back(byte);
  }
  return line.empty() ? "eof" : line;
}

}  // namespace

// Usage:
//   frame_peer send SOCKET COUNT   enqueues COUNT frames (frame i filled with byte
//                                  i + 1), says each result, then answers "count"
//                                  and "peek" (byte 0 of the first frame) lines
//                                  until standard input ends
//   frame_peer read SOCKET COUNT   says "ready", then "frame SEQUENCE BYTE0" for
//                                  each of COUNT frames ("timeout" when none came)
int main(int argc, char** argv) {
  using namespace mervanto;
  using namespace mervanto::simdesk;
  std::string command = argc > 1 ? argv[1] : "";
  long count = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 0;
  if (command == "send" && argc == 4) {
    auto sender = FrameSender::connect(argv[2]);
    if (!sender) return 1;
    std::vector<std::shared_ptr<FrameBuffer>> frames;
    for (long i = 0; i < count; ++i) {
      auto frame = FrameBuffer::create();
      if (!frame) return 1;
      std::fill(frame->data(), frame->data() + frame->byteCount(), uint8_t(i + 1));
      frames.push_back(frame);
      auto result = sender->enqueue(frame, FrameMetadata{uint64_t(i), i * 1000});
      say(result == FrameSender::EnqueueResult::kEnqueued    ? "enqueued"
          : result == FrameSender::EnqueueResult::kQueueFull ? "full"
                                                             : "disconnected");
    }
    for (std::string line = readLine(); line != "eof"; line = readLine()) {
      if (line == "count") {
        say("count " + std::to_string(sender->queueCount()) + " capacity " +
            std::to_string(sender->queueCapacity()));
      } else if (line == "peek" && !frames.empty()) {
        say("peek " + std::to_string(int(frames[0]->data()[0])));
      }
    }
    return 0;
  }
  if (command == "read" && argc == 4) {
    auto reader = FrameReader::connect(argv[2]);
    if (!reader) return 1;
    say("ready");
    for (long i = 0; i < count; ++i) {
      auto frame = reader->next(5);
      if (!frame) {
        say("timeout");
        return 1;
      }
      say("frame " + std::to_string(frame->metadata.sequenceNumber) + " " +
          std::to_string(int(frame->buffer->data()[0])));
    }
    return 0;
  }
  std::fputs("usage: frame_peer send|read SOCKET COUNT\n", stderr);
  return 2;
}
