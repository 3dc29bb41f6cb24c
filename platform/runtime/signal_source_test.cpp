// Tests of the signal source: delivery on the queue instead of the default effect.
#include "platform/runtime/signal_source.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/runtime/dispatch_queue.h"
#include "platform/runtime/test_recorder.h"

namespace mervanto {
namespace {

// Sends real signals to the test process and checks that they come back as handler calls on a
// serial queue. Each test calls listen() before it sends, because the default effect is replaced
// only once the source exists, and then waits on the recorder that the handler fills from the
// queue. The fixture destroys the source on that same queue, so no handler can reach the recorder
// afterwards.
struct Delivery {
  int signal;
  bool onQueue;
};

class SignalSourceTest : public ::testing::Test {
 protected:
  // Starts listening on the test's queue and records each delivery.
  void listen(std::initializer_list<int> signals) {
    source_ = std::make_unique<SignalSource>(queue_, signals, [this](int signal) {
      deliveries_.add({signal, queue_.isCurrent()});
    });
  }

  // This body runs before the members are destroyed, so the source goes while the queue and the
  // recorder its handler uses still exist. A test that an ASSERT ends early comes through here
  // too.
  ~SignalSourceTest() override {
    queue_.sync([&] { source_.reset(); });
  }

  SerialQueue queue_{"com.mervanto.test.signals"};
  TestRecorder<Delivery> deliveries_;
  std::unique_ptr<SignalSource> source_;  // destroyed on the queue
};

struct SendCase {
  const char* name;
  int signal;
  bool toProcess;  // kill(getpid()) rather than raise() on the calling thread
};

void PrintTo(const SendCase& c, std::ostream* out) {
  *out << c.name;
}

class SignalSourceSendTest : public SignalSourceTest,
                             public ::testing::WithParamInterface<SendCase> {};

// A signal with its default effect would end the test process here.
TEST_P(SignalSourceSendTest, RunsTheHandlerOnTheQueueInsteadOfTheDefaultEffect) {
  const SendCase& c = GetParam();
  listen({c.signal});

  ASSERT_EQ(c.toProcess ? ::kill(::getpid(), c.signal) : ::raise(c.signal), 0);

  ASSERT_TRUE(deliveries_.waitFor(1));
  auto delivered = deliveries_.events();
  ASSERT_EQ(delivered.size(), 1u);
  EXPECT_EQ(delivered[0].signal, c.signal);
  EXPECT_TRUE(delivered[0].onQueue);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalSourceSendTest,
                         ::testing::Values(SendCase{"RaisedSIGUSR1", SIGUSR1, false},
                                           SendCase{"KilledSIGUSR1", SIGUSR1, true},
                                           SendCase{"KilledSIGTERM", SIGTERM, true},
                                           SendCase{"RaisedSIGINT", SIGINT, false}),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(SignalSourceTest, OneSourceDeliversEachOfItsSignals) {
  listen({SIGUSR1, SIGUSR2, SIGTERM});

  ASSERT_EQ(::raise(SIGUSR2), 0);
  ASSERT_EQ(::raise(SIGTERM), 0);
  ASSERT_EQ(::raise(SIGUSR1), 0);

  ASSERT_TRUE(deliveries_.waitFor(3));
  std::vector<int> signals;
  for (const auto& delivery : deliveries_.events()) {
    signals.push_back(delivery.signal);
    EXPECT_TRUE(delivery.onQueue);
  }
  // Sorted because the test makes no claim about the order between different signals. The expected
  // list needs sorting as well, since the numbers depend on the platform: SIGUSR1 is below SIGTERM
  // on x86 Linux (10 and 15) but above it on macOS (30 and 15).
  std::sort(signals.begin(), signals.end());
  std::vector<int> expected{SIGUSR1, SIGUSR2, SIGTERM};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(signals, expected);
}

TEST_F(SignalSourceTest, KeepsDeliveringAfterTheFirstSignal) {
  listen({SIGUSR1});

  for (std::size_t sent = 1; sent <= 3; ++sent) {
    ASSERT_EQ(::raise(SIGUSR1), 0);
    // Waiting before the next raise keeps equal signals from merging into one, which would leave
    // the count short. The second and third also depend on the source listening again after each
    // handler call.
    ASSERT_TRUE(deliveries_.waitFor(sent)) << "signal " << sent;
  }
  EXPECT_EQ(deliveries_.events().size(), 3u);
}

}  // namespace
}  // namespace mervanto
