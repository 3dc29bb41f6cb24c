// Tests of the input reader over pipes: chunks in order, one final empty chunk, teardown.
#include "platform/runtime/input_reader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <future>
#include <iterator>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/runtime/test_recorder.h"

namespace mervanto {
namespace {

// Owns both ends of a pipe, with -1 marking an end that was never opened or is already closed. A
// test can close the write end early, which is how the reader gets to see the end of input.
class Pipe {
 public:
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) == 0) {
      readEnd_ = fds[0];
      writeEnd_ = fds[1];
    }
  }
  ~Pipe() {
    closeWriteEnd();
    if (readEnd_ >= 0) ::close(readEnd_);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  bool valid() const { return readEnd_ >= 0; }
  int readEnd() const { return readEnd_; }

  // Writes all of `bytes`; false on a write error.
  bool write(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      // A write may take fewer bytes than asked, so the loop goes on from `done`. On a full pipe
      // it blocks until the reader drains some.
      ssize_t count = ::write(writeEnd_, bytes.data() + done, bytes.size() - done);
      if (count < 0) return false;
      done += static_cast<std::size_t>(count);
    }
    return true;
  }

  void closeWriteEnd() {
    if (writeEnd_ >= 0) ::close(writeEnd_);
    // Makes a second call, such as the destructor's after a test's own, do nothing instead of
    // closing a number that may be in use again.
    writeEnd_ = -1;
  }

 private:
  int readEnd_ = -1;
  int writeEnd_ = -1;
};

// What a reader handed over, and a signal that its thread has let go of the handler,
// after which no call can come any more.
class ReaderProbe {
 public:
  // The future has to be taken before handler() moves the promise away.
  ReaderProbe() : released_(releasedPromise_.get_future()) {}

  // A handler that records chunks and owns the release signal, so that the signal
  // fires when the last copy of the handler is destroyed.
  std::function<void(std::string_view)> handler() {
    // Moves the promise out, so a probe can give only one handler. The shared pointer is there
    // because std::function needs a copyable callable and a promise cannot be copied.
    auto release = std::make_shared<ReleaseSignal>(std::move(releasedPromise_));
    // Captures the recorder rather than `this`, so a thread that outlives the probe still has
    // somewhere to record.
    return [chunks = chunks_, release](std::string_view chunk) {
      (void)release;  // held only for its lifetime
      // The view is valid only during the call, so the bytes are copied.
      chunks->add(std::string(chunk));
    };
  }

  bool waitForChunks(std::size_t count) { return chunks_->waitFor(count); }
  bool waitUntilReleased() { return released_.wait_for(kTestTimeout) == std::future_status::ready; }
  std::vector<std::string> chunks() const { return chunks_->events(); }

 private:
  struct ReleaseSignal {
    explicit ReleaseSignal(std::promise<void> p) : promise(std::move(p)) {}
    ~ReleaseSignal() { promise.set_value(); }
    std::promise<void> promise;
  };

  std::shared_ptr<TestRecorder<std::string>> chunks_ =
      std::make_shared<TestRecorder<std::string>>();
  std::promise<void> releasedPromise_;
  std::future<void> released_;
};

TEST(InputReaderTest, HandsOverEachChunkAsItArrives) {
  Pipe pipe;
  ASSERT_TRUE(pipe.valid());
  ReaderProbe probe;
  InputReader reader(pipe.readEnd(), probe.handler());

  const std::vector<std::string> writes{"a", "{\"apps\":null}\n", "bc"};
  for (std::size_t i = 0; i < writes.size(); ++i) {
    ASSERT_TRUE(pipe.write(writes[i]));
    // Waiting here keeps two writes from being merged into one read, which would change the list
    // of chunks.
    ASSERT_TRUE(probe.waitForChunks(i + 1)) << "chunk " << i;
  }
  pipe.closeWriteEnd();

  ASSERT_TRUE(probe.waitUntilReleased());
  EXPECT_EQ(probe.chunks(), (std::vector<std::string>{"a", "{\"apps\":null}\n", "bc", ""}));
}

TEST(InputReaderTest, LargeInputComesInOrderInBoundedChunksThenOneEmptyChunk) {
  std::string payload(300000, '\0');
  // The pattern repeats every 251 bytes, which does not divide 65536: byte 65536 holds 25, not 0,
  // so chunks lost or swapped would show in the comparison.
  for (std::size_t i = 0; i < payload.size(); ++i)
    payload[i] = static_cast<char>(i % 251);
  Pipe pipe;
  ASSERT_TRUE(pipe.valid());
  ReaderProbe probe;
  InputReader reader(pipe.readEnd(), probe.handler());

  std::thread writer([&] {
    // Writes of several sizes, some larger than one read.
    std::size_t sizes[] = {1, 4095, 70000, 100000, 7};
    std::size_t at = 0;
    for (std::size_t i = 0; at < payload.size(); ++i) {
      // One round of sizes adds up to 174103 bytes. The second round reaches 248199 after its
      // 70000, so its 100000 is cut to the last 51801.
      std::size_t size = std::min(sizes[i % std::size(sizes)], payload.size() - at);
      if (!pipe.write(payload.substr(at, size))) break;
      at += size;
    }
    pipe.closeWriteEnd();
  });
  // Kept and asserted only after the join, since an assertion returning early would destroy a
  // joinable thread and end the process.
  bool released = probe.waitUntilReleased();
  writer.join();

  ASSERT_TRUE(released);
  auto chunks = probe.chunks();
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks.back(), "");
  std::string received;
  for (std::size_t i = 0; i + 1 < chunks.size(); ++i) {
    EXPECT_FALSE(chunks[i].empty()) << "only the last chunk is empty, not chunk " << i;
    EXPECT_LE(chunks[i].size(), 65536u);
    received += chunks[i];
  }
  // A plain comparison keeps a failure from printing 300000 bytes.
  EXPECT_TRUE(received == payload) << "received " << received.size() << " bytes";
}

struct EndCase {
  const char* name;
  // Makes the descriptor to read; returns the descriptor the test must close, or -1.
  int (*open)(Pipe& pipe);
};

void PrintTo(const EndCase& c, std::ostream* out) {
  *out << c.name;
}

class InputReaderEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(InputReaderEndTest, EndsWithExactlyOneEmptyChunk) {
  Pipe pipe;
  ASSERT_TRUE(pipe.valid());
  int fd = GetParam().open(pipe);
  ReaderProbe probe;
  {
    InputReader reader(fd, probe.handler());
    // The thread stores its finished flag before it lets go of the handler, so the reader's
    // destructor then joins.
    ASSERT_TRUE(probe.waitUntilReleased());
  }
  // The pipe closes its own read end, so only the directory's descriptor is closed here.
  if (fd != pipe.readEnd() && fd >= 0) ::close(fd);

  EXPECT_EQ(probe.chunks(), std::vector<std::string>{""});
}

INSTANTIATE_TEST_SUITE_P(Ends, InputReaderEndTest,
                         ::testing::Values(EndCase{"EndOfInput",
                                                   [](Pipe& pipe) {
                                                     pipe.closeWriteEnd();
                                                     return pipe.readEnd();
                                                   }},
                                           EndCase{"BadDescriptor", [](Pipe&) { return -1; }},
                                           EndCase{"ReadErrorOnADirectory",
                                                   [](Pipe&) {
                                                     // A directory opens for reading, but read() on it
                                                     // fails, which takes the reader's error path.
                                                     return ::open(
                                                         "/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                                                   }}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST(InputReaderTest, DestructionLeavesAReaderBlockedInReadBehind) {
  Pipe pipe;
  ASSERT_TRUE(pipe.valid());
  ReaderProbe probe;
  auto reader = std::make_unique<InputReader>(pipe.readEnd(), probe.handler());
  ASSERT_TRUE(pipe.write("x"));
  ASSERT_TRUE(probe.waitForChunks(1));

  // Destroyed on another thread, so that a destructor that blocks shows up as a timeout here and
  // not as a hung test.
  auto destroyed = std::async(std::launch::async, [&] { reader.reset(); });
  bool returned = destroyed.wait_for(kTestTimeout) == std::future_status::ready;
  // Ending the input lets the thread finish either way, so nothing outlives the test.
  pipe.closeWriteEnd();

  EXPECT_TRUE(returned) << "the destructor waited for a blocked read";
  ASSERT_TRUE(probe.waitUntilReleased());
  // The thread left behind still delivers its final empty chunk.
  EXPECT_EQ(probe.chunks(), (std::vector<std::string>{"x", ""}));
}

}  // namespace
}  // namespace mervanto
