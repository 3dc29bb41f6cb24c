// Benchmark of one placeholder tick of a virtual camera once its card is cached:
// the state check, the choice of the cached frame and the send. Each tick is handed
// to the camera's timer queue and waited for, as the timer would run it there.
#include <atomic>

#include <benchmark/benchmark.h>

#include "MervantoLensExtension/extension_device_source.h"
#include "MervantoLensExtension/extension_test_services.h"

namespace mervanto {
namespace {

// A source stream that counts what it is given instead of keeping it.
class CountingStream : public FakeStream {
 public:
  void sendSampleBuffer(const SampleBuffer&, uint64_t) override { ++sent; }
  std::atomic<int64_t> sent = 0;
};

class CountingHost : public FakeCameraExtensionHost {
 public:
  std::shared_ptr<CameraExtensionStream> makeStream(const std::string&, const std::string&,
                                                    StreamDirection, StreamClockType,
                                                    CameraExtensionStreamSource&) override {
    auto stream = std::make_shared<CountingStream>();
    streams.push_back(stream);
    return stream;
  }
  std::vector<std::shared_ptr<CountingStream>> streams;
};

void BM_PlaceholderTickFromCache(benchmark::State& state) {
  TestServices t;
  CountingHost host;
  ExtensionServices services = t.services();
  ExtensionServices withHost{host,
                             services.defaults,
                             services.notifyCenter,
                             services.codeSigning,
                             services.processes,
                             services.applications,
                             services.clock,
                             services.log,
                             services.shared,
                             services.fonts,
                             services.scheduleRetry,
                             services.startTimer,
                             services.stopProgram};
  auto device = ExtensionDeviceSource::create({}, "Mervanto Watermark", withHost,
                                              std::make_shared<std::mutex>());
  host.streams.at(0)->setStreamingClients({std::make_shared<FakeClient>(501, "app")});
  device->consumers();
  t.timers.tick();
  t.clock.advance(2.0);
  t.timers.tick();  // draws the card once
  if (device->placeholderTexts().size() != 1) {
    state.SkipWithError("the card was not drawn");
    return;
  }
  for (auto _ : state)
    t.timers.tick();
  state.counters["sent"] = static_cast<double>(host.streams.at(0)->sent.load());
}
BENCHMARK(BM_PlaceholderTickFromCache)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace mervanto

BENCHMARK_MAIN();
