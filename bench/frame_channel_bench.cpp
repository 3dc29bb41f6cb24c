// Benchmarks of the frame channel between two processes with 1280 × 720 frames:
// a sender feeding a sink, and a source sending to a video-app reader. Each
// iteration is one frame; the delay counters are from hand-over to arrival.
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "platform/frame_buffer.h"
#include "platform/simdesk/frame_channel.h"

namespace mervanto::simdesk {
namespace {

int64_t nowNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

std::string socketPath(const char* name) {
  return "/tmp/mervanto-bench-" + std::to_string(::getpid()) + "-" + name + ".sock";
}

// Forked before any thread exists in this process; it talks over two pipes.
struct Peer {
  pid_t pid = -1;
  int command = -1;  // to the peer
  int answer = -1;   // from the peer

  template <typename Body>
  static Peer start(Body body) {
    int toPeer[2], fromPeer[2];
    if (::pipe(toPeer) != 0 || ::pipe(fromPeer) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(toPeer[1]);
      ::close(fromPeer[0]);
      body(toPeer[0], fromPeer[1]);
      ::_exit(0);
    }
    ::close(toPeer[0]);
    ::close(fromPeer[1]);
    return {pid, toPeer[1], fromPeer[0]};
  }
  void stop() {
    ::close(command);
    ::close(answer);
    int status;
    ::waitpid(pid, &status, 0);
  }
};

void reportDelays(benchmark::State& state, std::vector<int64_t>& delays) {
  if (delays.empty()) return;
  std::sort(delays.begin(), delays.end());
  state.counters["delay_median_us"] = double(delays[delays.size() / 2]) / 1000;
  state.counters["delay_p99_us"] = double(delays[delays.size() * 99 / 100]) / 1000;
  state.counters["frames_per_s"] =
      benchmark::Counter(double(delays.size()), benchmark::Counter::kIsRate);
}

// The peer enqueues one frame (its first row rewritten) per command byte. The
// sink consumes as the extension does, without waiting; here it asks again at once.
void BM_SinkEnqueueToConsume(benchmark::State& state) {
  std::string path = socketPath("sink");
  Peer peer = Peer::start([&](int command, int answer) {
    std::unique_ptr<FrameSender> sender;
    FramePool pool(kDefaultFrameWidth, kDefaultFrameHeight, 8);
    char byte;
    uint64_t sequence = 0;
    while (::read(command, &byte, 1) == 1) {
      if (!sender) sender = FrameSender::connect(path);
      if (sender) sender->queueCount();  // takes in the sink's releases
      auto frame = sender ? pool.acquire() : nullptr;
      if (!frame) break;
      std::memset(frame->data(), int(sequence & 0xff), size_t(frame->bytesPerRow()));
      sender->enqueue(frame, FrameMetadata{sequence++, nowNs()});
    }
    ::close(answer);
  });
  auto server = FrameChannelServer::listen(path, FrameDirection::kSink, {});
  if (!server || peer.pid < 0) {
    state.SkipWithError("no channel");
    return;
  }
  std::vector<int64_t> delays;
  uint64_t client = 0;
  for (auto _ : state) {
    (void)!::write(peer.command, "f", 1);
    std::optional<ChannelFrame> frame;
    while (!frame) {
      if (client == 0) {
        auto clients = server->clients();
        if (!clients.empty()) client = clients[0].id;
      }
      if (client != 0) frame = server->consume(client);
    }
    delays.push_back(nowNs() - frame->metadata.presentationTimeNs);
    benchmark::DoNotOptimize(frame->buffer->data()[0]);
  }
  reportDelays(state, delays);
  peer.stop();
}
BENCHMARK(BM_SinkEnqueueToConsume)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The peer is a video app: it waits for each frame and answers its delay.
void BM_SourceToReader(benchmark::State& state) {
  std::string path = socketPath("source");
  Peer peer = Peer::start([&](int command, int answer) {
    char byte;
    if (::read(command, &byte, 1) != 1) return;
    auto reader = FrameReader::connect(path);
    if (!reader) return;
    (void)!::write(answer, "r", 1);
    while (auto frame = reader->next(5)) {
      int64_t delay = nowNs() - frame->metadata.presentationTimeNs;
      benchmark::DoNotOptimize(frame->buffer->data()[0]);
      frame.reset();  // done with it, as an app is once it has the picture
      if (::write(answer, &delay, sizeof(delay)) != sizeof(delay)) break;
    }
  });
  auto server = FrameChannelServer::listen(path, FrameDirection::kSource, {});
  char ready;
  if (!server || peer.pid < 0 || ::write(peer.command, "c", 1) != 1 ||
      ::read(peer.answer, &ready, 1) != 1) {
    state.SkipWithError("no channel");
    return;
  }
  while (server->clients().empty())
    ::usleep(1000);
  FramePool pool(kDefaultFrameWidth, kDefaultFrameHeight, 8);
  std::vector<int64_t> delays;
  uint64_t sequence = 0;
  for (auto _ : state) {
    // The reader's release of the previous frame may still be on its way: a
    // frame that was not taken is sent again.
    for (;;) {
      auto frame = pool.acquire();
      if (!frame) continue;
      std::memset(frame->data(), int(sequence & 0xff), size_t(frame->bytesPerRow()));
      if (server->broadcast(frame, FrameMetadata{sequence, nowNs()}) == 1) break;
    }
    ++sequence;
    int64_t delay = 0;
    if (::read(peer.answer, &delay, sizeof(delay)) != sizeof(delay)) break;
    delays.push_back(delay);
  }
  reportDelays(state, delays);
  server.reset();
  peer.stop();
}
BENCHMARK(BM_SourceToReader)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace mervanto::simdesk

BENCHMARK_MAIN();
