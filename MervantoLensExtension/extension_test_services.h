// Fakes of everything the extension takes from the platform, with timers the test
// fires by hand, for the extension's unit tests.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "MervantoLensExtension/extension_services.h"
#include "camera-shared/font_set.h"
#include "test-support/capturing_log.h"
#include "test-support/fake_camera_extension_host.h"
#include "test-support/fake_clock.h"
#include "test-support/fake_code_signing.h"
#include "test-support/fake_notify_center.h"
#include "test-support/fake_processes.h"
#include "test-support/fake_shared_defaults.h"

namespace mervanto {

// Timers that tick only when the test says so, each tick run on the timer's queue.
class ManualTimers {
 public:
  ExtensionTimerFactory factory() {
    return [this](DispatchQueue& queue, double periodSeconds, std::function<void()> tick) {
      auto timer = std::make_shared<Timer>(queue, periodSeconds, std::move(tick));
      std::lock_guard lock(mutex_);
      timers_.push_back(timer);
      return std::make_unique<Handle>(timer);
    };
  }

  // Runs one tick of every timer not cancelled; returns how many ticked.
  int tick() {
    int ticked = 0;
    for (const auto& timer : all()) {
      if (timer->cancelled) continue;
      timer->queue.sync([&] {
        if (!timer->cancelled) timer->tick();
      });
      ++ticked;
    }
    return ticked;
  }
  // Runs a tick of the newest timer even when it was cancelled: a tick that was
  // already under way when the timer was stopped.
  void tickNewestRegardless() {
    auto timers = all();
    if (!timers.empty()) timers.back()->queue.sync(timers.back()->tick);
  }
  int started() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(timers_.size());
  }
  int running() const {
    int n = 0;
    for (const auto& timer : all())
      n += timer->cancelled ? 0 : 1;
    return n;
  }
  std::vector<double> periods() const {
    std::vector<double> periods;
    for (const auto& timer : all())
      periods.push_back(timer->period);
    return periods;
  }

 private:
  struct Timer {
    Timer(DispatchQueue& q, double p, std::function<void()> t)
        : queue(q), period(p), tick(std::move(t)) {}
    DispatchQueue& queue;
    double period;
    std::function<void()> tick;
    std::atomic<bool> cancelled = false;
  };
  class Handle : public ExtensionTimer {
   public:
    explicit Handle(std::shared_ptr<Timer> timer) : timer_(std::move(timer)) {}
    ~Handle() override { timer_->cancelled = true; }

   private:
    std::shared_ptr<Timer> timer_;
  };

  std::vector<std::shared_ptr<Timer>> all() const {
    std::lock_guard lock(mutex_);
    return timers_;
  }

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<Timer>> timers_;
};

// The stable channel's platform, all fake.
struct TestServices {
  static constexpr char kNamespace[] = "com.mervanto.desktop.camera";
  // Seconds from 1970 to 2001, the heartbeat's origin.
  static constexpr double kHeartbeatOrigin = 978307200.0;

  ExtensionServices services() {
    return {host,
            defaults,
            notifyCenter,
            codeSigning,
            processes,
            clock,
            log,
            shared,
            fonts.get(),
            [this](double seconds, std::function<void()> work) {
              retries.schedule(seconds, std::move(work));
            },
            timers.factory(),
            [this](const std::string& message) {
              std::lock_guard lock(mutex);
              stops.push_back(message);
            }};
  }

  // Stores a heartbeat `age` seconds old by the fake wall clock.
  void heartbeat(double age) {
    defaults.put(shared.helperHeartbeatDefaultsKey(), clock.wallNow() - kHeartbeatOrigin - age);
  }
  std::vector<std::string> stopMessages() {
    std::lock_guard lock(mutex);
    return stops;
  }

  FakeCameraExtensionHost host;
  FakeSharedDefaultsSuites defaults;
  FakeNotifyCenter notifyCenter;
  FakeCodeSigning codeSigning;
  FakeProcesses processes;
  FakeClock clock;
  CapturingLog log;
  CameraExtensionShared shared{std::string(kNamespace)};
  std::unique_ptr<FontSet> fonts = FontSet::load();
  ManualScheduler retries;
  ManualTimers timers;
  std::mutex mutex;
  std::vector<std::string> stops;
};

}  // namespace mervanto
