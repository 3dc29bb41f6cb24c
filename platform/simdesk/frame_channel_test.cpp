// Tests of the frame channel: who a client is comes from the kernel, frames cross
// processes without copying, the sink's queue is bounded and readable by the
// sender, every source client gets each frame, departures are noticed, and no
// descriptor is left behind.
#include "platform/simdesk/frame_channel.h"

#include <dirent.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

#include "test-support/process_harness.h"
#include "test-support/test_directory.h"

namespace mervanto::simdesk {
namespace {

// The total also takes in the "." and ".." entries and the descriptor opendir itself holds, so the
// number means nothing alone; only the difference between two calls does.
size_t openDescriptorCount() {
  size_t count = 0;
  DIR* directory = ::opendir("/proc/self/fd");
  while (::readdir(directory) != nullptr)
    ++count;
  ::closedir(directory);
  return count;
}

// Answers null when no buffer could be made. All bytes get the same value, so a test can check any
// one of them to tell frames apart.
std::shared_ptr<FrameBuffer> filledFrame(uint8_t byte) {
  auto frame = FrameBuffer::create(64, 16);
  if (frame) std::memset(frame->data(), byte, frame->byteCount());
  return frame;
}

// A sink reads frames off the socket on its own thread: the next one, waited for.
std::optional<ChannelFrame> consumeWithin(FrameChannelServer& server, uint64_t id) {
  std::optional<ChannelFrame> frame;
  // The predicate has to keep what it finds: consume takes the frame out of the queue, so asking
  // first and fetching afterwards would lose it. On timeout the result stays empty.
  waitUntil([&] { return (frame = server.consume(id)).has_value(); }, 5);
  return frame;
}

// The handlers run on the server's thread while the test body reads what they recorded, so the
// lists are shared under mutex_. The handlers capture the fixture; the servers are locals of the
// test bodies and so end before these members do.
class FrameChannelTest : public ::testing::Test {
 protected:
  // All servers of a test use the same path, so one has to be gone before the next is made.
  std::unique_ptr<FrameChannelServer> listen(FrameDirection direction) {
    return FrameChannelServer::listen(socket_, direction,
                                      {[this](const ChannelPeer& peer) {
                                         std::lock_guard lock(mutex_);
                                         connected_.push_back(peer);
                                         // Recorded before the verdict is given, so a refused
                                         // client leaves a "connected" entry too.
                                         events_.push_back("connected");
                                         return admit_.load();
                                       },
                                       [this](const ChannelPeer& peer) {
                                         std::lock_guard lock(mutex_);
                                         disconnected_.push_back(peer);
                                         events_.push_back("disconnected");
                                       },
                                       [this](const ChannelPeer&) { record("started"); },
                                       [this](const ChannelPeer&) { record("stopped"); }});
  }
  void record(const std::string& event) {
    std::lock_guard lock(mutex_);
    events_.push_back(event);
  }
  // Answers a copy, so the caller can compare or index it after the lock is released.
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  size_t disconnectedCount() {
    std::lock_guard lock(mutex_);
    return disconnected_.size();
  }

  TestDirectory dir_;
  // Built from dir_, which therefore must stay declared above it: members are initialized in
  // declaration order.
  std::string socket_ = dir_.file("stream.sock");
  std::mutex mutex_;
  std::vector<ChannelPeer> connected_;
  std::vector<ChannelPeer> disconnected_;
  std::vector<std::string> events_;
  std::atomic<bool> admit_{true};
};

TEST_F(FrameChannelTest, ASinkTakesAnotherProcessFramesInPlaceAndTellsItsQueue) {
  auto server = listen(FrameDirection::kSink);
  ASSERT_TRUE(server);
  ChildProcess sender(FRAME_PEER_PATH, {"send", socket_, "5"});
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(sender.readLine(5), "enqueued");
  // The fifth frame is refused because nothing has been consumed yet. The server's thread taking
  // frames off the socket does not make room; only consume does.
  EXPECT_EQ(sender.readLine(5), "full");
  ASSERT_TRUE(waitUntil([&] { return server->clients().size() == 1; }, 5));

  // The peer's identity is the kernel's, not anything it said.
  auto peer = server->clients()[0];
  EXPECT_EQ(peer.pid, sender.pid());
  // The kernel reports the resolved path of the executable, so the expected one must have its
  // symbolic links resolved as well.
  EXPECT_EQ(peer.executablePath, std::filesystem::canonical(FRAME_PEER_PATH).string());
  {
    std::lock_guard lock(mutex_);
    ASSERT_EQ(connected_.size(), 1u);
    EXPECT_EQ(connected_[0].pid, sender.pid());
  }

  sender.write("count\n");
  EXPECT_EQ(sender.readLine(5), "count 4 capacity 4");
  auto first = server->consume(peer.id);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->metadata, (FrameMetadata{0, 0}));
  EXPECT_EQ(first->buffer->width(), 1280);
  EXPECT_EQ(first->buffer->data()[0], 1);
  // The last byte shows that the mapping covers the whole buffer, not just its start.
  EXPECT_EQ(first->buffer->data()[first->buffer->byteCount() - 1], 1);
  // The very memory the sender filled: a byte written here is seen there.
  first->buffer->data()[0] = 0x7f;
  sender.write("peek\ncount\n");
  // The peer prints the byte in decimal: 0x7f comes back as 127.
  EXPECT_EQ(sender.readLine(5), "peek 127");
  // `first` is still held here, yet the count fell from 4 to 3: a frame leaves the queue when it
  // is consumed, not when its memory is released.
  EXPECT_EQ(sender.readLine(5), "count 3 capacity 4");

  for (uint64_t sequence = 1; sequence < 4; ++sequence) {
    auto frame = server->consume(peer.id);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->metadata.sequenceNumber, sequence);
    EXPECT_EQ(frame->metadata.presentationTimeNs, int64_t(sequence * 1000));
    // The peer fills frame n with the byte n + 1 and stamps it n * 1000 ns, so frame 3 holds 4 and
    // carries 3000.
    EXPECT_EQ(frame->buffer->data()[1], sequence + 1);
  }
  // An empty queue answers nothing at once.
  EXPECT_FALSE(server->consume(peer.id));
  // An id that belongs to no client gets the same answer as an empty queue.
  EXPECT_FALSE(server->consume(peer.id + 1));

  sender.closeInput();
  EXPECT_EQ(sender.waitExit(5), 0);
  ASSERT_TRUE(waitUntil([&] { return disconnectedCount() == 1; }, 5));
  // Read without the lock: the wait above saw this entry under mutex_, and no other client is
  // there to add one.
  EXPECT_EQ(disconnected_[0].pid, peer.pid);
  EXPECT_TRUE(server->clients().empty());
  EXPECT_FALSE(server->consume(peer.id));
}

TEST_F(FrameChannelTest, EverySourceClientGetsEachFrame) {
  auto server = listen(FrameDirection::kSource);
  ASSERT_TRUE(server);
  ChildProcess first(FRAME_PEER_PATH, {"read", socket_, "3"});
  ChildProcess second(FRAME_PEER_PATH, {"read", socket_, "3"});
  EXPECT_EQ(first.readLine(5), "ready");
  EXPECT_EQ(second.readLine(5), "ready");
  // "ready" speaks for the readers' side only. The server accepts on its own thread, and a
  // broadcast before both are in its table would reach fewer than two.
  ASSERT_TRUE(waitUntil([&] { return server->clients().size() == 2; }, 5));
  for (uint8_t i = 0; i < 3; ++i) {
    // The only reference the test has to the buffer ends with this statement; the readers must
    // still find its contents. The bytes are 10, 11 and 12, so the last line read below is "frame
    // 2 12".
    EXPECT_EQ(server->broadcast(filledFrame(10 + i), FrameMetadata{i, 0}), 2u);
  }
  for (auto* reader : {&first, &second}) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(reader->readLine(5), "frame " + std::to_string(i) + " " + std::to_string(10 + i));
    }
    EXPECT_EQ(reader->waitExit(5), 0);
  }
  ASSERT_TRUE(waitUntil([&] { return disconnectedCount() == 2; }, 5));
  EXPECT_TRUE(server->clients().empty());
  EXPECT_EQ(server->broadcast(filledFrame(1), {}), 0u);
}

TEST_F(FrameChannelTest, AReaderThatHoldsFramesMissesNewOnesUntilItLetsGo) {
  auto server = listen(FrameDirection::kSource);
  ASSERT_TRUE(server);
  auto reader = FrameReader::connect(socket_);
  ASSERT_TRUE(reader);
  ASSERT_TRUE(waitUntil([&] { return server->clients().size() == 1; }, 5));
  // One buffer serves for all the sends. The limit counts frames sent and unreleased, not distinct
  // buffers, so four sends of this one fill it.
  auto frame = filledFrame(3);
  for (size_t i = 0; i < kFrameQueueCapacity; ++i) {
    EXPECT_EQ(server->broadcast(frame, FrameMetadata{i, 0}), 1u);
  }
  EXPECT_EQ(server->broadcast(frame, FrameMetadata{99, 0}), 0u);
  std::vector<ChannelFrame> held;
  for (size_t i = 0; i < kFrameQueueCapacity; ++i) {
    auto received = reader->next(5);
    ASSERT_TRUE(received);
    EXPECT_EQ(received->metadata.sequenceNumber, i);
    // The copy shares the buffer, which keeps the frame unreleased after `received` goes out of
    // scope. Without it each pass would hand its frame back and the reader would no longer be at
    // its limit.
    held.push_back(*received);
  }
  // This wait is expected to run out, so it is kept short.
  EXPECT_FALSE(reader->next(0.05));  // the missed frame never came
  held.clear();
  // The release takes a moment to reach the server, so the broadcast itself is the probe: it
  // answers 0 while the reader still counts as full, and 1 once frame 7 is on its way.
  EXPECT_TRUE(waitUntil([&] { return server->broadcast(frame, FrameMetadata{7, 0}) == 1; }, 5));
  auto after = reader->next(5);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->metadata.sequenceNumber, 7u);
}

TEST_F(FrameChannelTest, ASenderKeepsItsBufferUntilTheSinkLetsGo) {
  auto server = listen(FrameDirection::kSink);
  ASSERT_TRUE(server);
  auto sender = FrameSender::connect(socket_);
  ASSERT_TRUE(sender);
  ASSERT_TRUE(waitUntil([&] { return server->clients().size() == 1; }, 5));
  uint64_t id = server->clients()[0].id;

  // With a single buffer in the pool, acquire doubles as a test of ownership: it answers null for
  // as long as anyone still refers to that buffer.
  FramePool pool(64, 16, 1);
  auto buffer = pool.acquire();
  ASSERT_TRUE(buffer);
  EXPECT_EQ(sender->enqueue(buffer, FrameMetadata{1, 5}), FrameSender::EnqueueResult::kEnqueued);
  // From here only the channel keeps the buffer from going back to the pool.
  buffer.reset();
  EXPECT_EQ(pool.acquire(), nullptr);  // still in flight
  auto consumed = consumeWithin(*server, id);
  ASSERT_TRUE(consumed);
  EXPECT_EQ(sender->queueCount(), 0u);
  EXPECT_EQ(pool.acquire(), nullptr);  // consumed, but the sink still holds it
  consumed.reset();
  EXPECT_TRUE(waitUntil(
      [&] {
        // The count is ignored. FrameSender declares no thread of its own, so the call gives it an
        // occasion to take in the sink's release and drop its reference.
        sender->queueCount();
        return pool.acquire() != nullptr;
      },
      5));
}

TEST_F(FrameChannelTest, TheEndOfAServerIsNoticedAndNothingLeaks) {
  // Taken before anything is opened. The inner block makes servers, clients and frames end before
  // the second count, which would otherwise include them.
  size_t before = openDescriptorCount();
  {
    auto server = listen(FrameDirection::kSink);
    ASSERT_TRUE(server);
    auto sender = FrameSender::connect(socket_);
    ASSERT_TRUE(sender);
    ASSERT_TRUE(waitUntil([&] { return server->clients().size() == 1; }, 5));
    uint64_t id = server->clients()[0].id;
    auto frame = filledFrame(9);
    for (size_t i = 0; i < kFrameQueueCapacity; ++i) {
      EXPECT_EQ(sender->enqueue(frame, {}), FrameSender::EnqueueResult::kEnqueued);
    }
    EXPECT_EQ(sender->enqueue(frame, {}), FrameSender::EnqueueResult::kQueueFull);
    EXPECT_EQ(sender->queueCount(), kFrameQueueCapacity);
    auto kept = consumeWithin(*server, id);
    ASSERT_TRUE(kept);
    // Consuming `kept` made room for one more although it is still held. The queue is full again,
    // so the server ends with four frames waiting and one in use.
    EXPECT_EQ(sender->enqueue(frame, {}), FrameSender::EnqueueResult::kEnqueued);
    // Frames left queued at the end are closed with the server.
    server.reset();
    EXPECT_FALSE(std::filesystem::exists(socket_));
    EXPECT_FALSE(sender->connected());
    EXPECT_EQ(sender->enqueue(frame, {}), FrameSender::EnqueueResult::kDisconnected);
    // The four frames that were waiting no longer count once the connection is gone.
    EXPECT_EQ(sender->queueCount(), 0u);

    auto source = listen(FrameDirection::kSource);
    ASSERT_TRUE(source);
    auto reader = FrameReader::connect(socket_);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(waitUntil([&] { return source->clients().size() == 1; }, 5));
    EXPECT_EQ(source->broadcast(frame, {}), 1u);
    source.reset();
    EXPECT_TRUE(reader->next(5));  // what was sent before the end still arrives
    // Nothing comes because the source has ended; the next check tells this apart from a mere
    // timeout.
    EXPECT_FALSE(reader->next(5));
    EXPECT_FALSE(reader->connected());
    EXPECT_EQ(FrameReader::connect(socket_), nullptr);
  }
  EXPECT_EQ(openDescriptorCount(), before);
}

TEST_F(FrameChannelTest, ASinkHearsStartAndStopAroundItsFrames) {
  auto server = listen(FrameDirection::kSink);
  ASSERT_TRUE(server);
  auto sender = FrameSender::connect(socket_);
  ASSERT_TRUE(sender);
  ASSERT_TRUE(sender->start());
  // A full queue is read on once a frame is consumed, so the stop behind it arrives.
  for (uint64_t i = 0; i < kFrameQueueCapacity; ++i) {
    ASSERT_EQ(sender->enqueue(filledFrame(uint8_t(i)), FrameMetadata{i, 0}),
              FrameSender::EnqueueResult::kEnqueued);
  }
  ASSERT_TRUE(sender->stop());
  // Two events are "connected" and "started". The stop has been sent but sits behind four
  // unconsumed frames, so it is not waited for here.
  ASSERT_TRUE(waitUntil([&] { return events().size() == 2; }, 5));
  uint64_t id = server->clients()[0].id;
  for (uint64_t i = 0; i < kFrameQueueCapacity; ++i) {
    auto frame = consumeWithin(*server, id);
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->metadata.sequenceNumber, i);
  }
  ASSERT_TRUE(waitUntil([&] { return events().size() == 3; }, 5));
  // Started again and gone without a stop: stopped, then gone.
  ASSERT_TRUE(sender->start());
  ASSERT_TRUE(waitUntil([&] { return events().size() == 4; }, 5));
  sender.reset();
  // Dropping the sender adds two events to the four: the "stopped" it never sent itself, then
  // "disconnected".
  ASSERT_TRUE(waitUntil([&] { return events().size() == 6; }, 5));
  EXPECT_EQ(events(), (std::vector<std::string>{"connected", "started", "stopped", "started",
                                                "stopped", "disconnected"}));
  EXPECT_FALSE(server->hasClient(id));
}

TEST_F(FrameChannelTest, ARefusedClientIsClosedAndNeverHeardOfAgain) {
  auto server = listen(FrameDirection::kSink);
  ASSERT_TRUE(server);
  admit_ = false;
  auto sender = FrameSender::connect(socket_);
  // Connecting succeeds even for a client about to be refused, since the kernel completes it
  // before the server gives its verdict.
  ASSERT_TRUE(sender);
  // The results of this and the next call are not checked, because the server may close the
  // connection before, between or after them.
  sender->start();
  sender->enqueue(filledFrame(1), {});
  ASSERT_TRUE(waitUntil([&] { return !sender->connected(); }, 5));
  EXPECT_TRUE(server->clients().empty());
  EXPECT_EQ(events(), std::vector<std::string>{"connected"});
}

TEST_F(FrameChannelTest, TheServerCanDisconnectAClient) {
  // Runs across both passes, since the fixture's lists are not emptied between the two servers:
  // one departure is expected after the sink, two after the source.
  size_t departures = 0;
  for (auto direction : {FrameDirection::kSink, FrameDirection::kSource}) {
    auto server = listen(direction);
    ASSERT_TRUE(server);
    // A reader serves for the sink as well: it sends nothing and is only watched for the closing
    // of its connection.
    auto reader = FrameReader::connect(socket_);
    ASSERT_TRUE(reader);
    ASSERT_TRUE(waitUntil([&] { return server->clients().size() == 1; }, 5));
    uint64_t id = server->clients()[0].id;
    EXPECT_TRUE(server->hasClient(id));
    server->disconnect(id);
    EXPECT_FALSE(reader->next(5));
    EXPECT_FALSE(reader->connected());
    ASSERT_TRUE(waitUntil([&] { return !server->hasClient(id); }, 5));
    // The client leaves the table before its departure is reported.
    ++departures;
    EXPECT_TRUE(waitUntil([&] { return disconnectedCount() == departures; }, 5));
    EXPECT_EQ(events().back(), "disconnected");
  }
}

TEST_F(FrameChannelTest, MalformedMessagesAreDroppedWithTheirDescriptors) {
  size_t before = openDescriptorCount();
  {
    auto server = listen(FrameDirection::kSink);
    ASSERT_TRUE(server);
    // A bare socket, since FrameSender offers no way to send malformed messages. SOCK_SEQPACKET
    // keeps message boundaries, so the 5 bytes and the 48 arrive as two messages.
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the field holds; the address was zeroed, so the path stays
    // terminated.
    std::strncpy(address.sun_path, socket_.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_TRUE(waitUntil([&] { return server->clients().size() == 1; }, 5));
    // A short message, then a message-sized one with the wrong magic and a pipe.
    ASSERT_EQ(::send(fd, "hello", 5, 0), 5);
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    char body[48] = {};
    iovec part{body, sizeof(body)};
    // CMSG_SPACE includes the padding and sizes the buffer, while CMSG_LEN below gives the length
    // without trailing padding. The alignment is needed because the buffer is accessed as a
    // cmsghdr.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr header{};
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof(control);
    cmsghdr* c = CMSG_FIRSTHDR(&header);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &pipeFds[0], sizeof(int));
    // The result counts body bytes only, not the control data. The message carries its own
    // reference to the pipe end, so closing both ends here does not take it back.
    ASSERT_EQ(::sendmsg(fd, &header, 0), 48);
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    EXPECT_FALSE(server->consume(server->clients()[0].id));
    ::close(fd);
    ASSERT_TRUE(waitUntil([&] { return disconnectedCount() == 1; }, 5));
  }
  // The server runs in this same process, so a descriptor it received with the bad message and
  // kept would show up here as one more.
  EXPECT_EQ(openDescriptorCount(), before);
}

}  // namespace
}  // namespace mervanto::simdesk
