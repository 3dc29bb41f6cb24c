// Fakes of everything the extension takes from the platform, for the extension's
// unit tests.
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
#include "test-support/fake_application_registry.h"
#include "test-support/fake_camera_extension_host.h"
#include "test-support/fake_clock.h"
#include "test-support/fake_code_signing.h"
#include "test-support/fake_notify_center.h"
#include "test-support/fake_processes.h"
#include "test-support/fake_shared_defaults.h"
#include "test-support/manual_timers.h"

namespace mervanto {

// The stable channel's platform, all fake.
struct TestServices {
  // Initialises shared below, so the keys and names derived there belong to this namespace.
  static constexpr char kNamespace[] = "com.mervanto.desktop.camera";
  // Seconds from 1970 to 2001, the heartbeat's origin.
  static constexpr double kHeartbeatOrigin = 978307200.0;

  // The result holds a raw pointer to fonts and callbacks that capture this, so this object must
  // outlive whatever uses the services.
  ExtensionServices services() {
    return {host,
            defaults,
            notifyCenter,
            codeSigning,
            processes,
            applications,
            clock,
            log,
            shared,
            fonts.get(),
            [this](double seconds, std::function<void()> work) {
              // Work is handed to the manual scheduler with its delay, in place of a real queue.
              retries.schedule(seconds, std::move(work));
            },
            timers.factory(),
            [this](const std::string& message) {
              // Records the message and returns, so code after a stop request goes on running
              // here, unlike in a process that exits.
              std::lock_guard lock(mutex);
              stops.push_back(message);
            }};
  }

  // Stores a heartbeat `age` seconds old by the fake wall clock.
  void heartbeat(double age) {
    // With the wall clock at 978307300 and an age of 10, the stored value is 100 - 10 = 90.
    defaults.put(shared.helperHeartbeatDefaultsKey(), clock.wallNow() - kHeartbeatOrigin - age);
  }
  std::vector<std::string> stopMessages() {
    std::lock_guard lock(mutex);
    // The copy is made while the lock is held, so the caller can read it as further stops arrive.
    return stops;
  }

  FakeCameraExtensionHost host;
  FakeSharedDefaultsSuites defaults;
  FakeNotifyCenter notifyCenter;
  FakeCodeSigning codeSigning;
  FakeProcesses processes;
  FakeApplicationRegistry applications;
  FakeClock clock;
  CapturingLog log;
  CameraExtensionShared shared{std::string(kNamespace)};
  std::unique_ptr<FontSet> fonts = FontSet::load();
  ManualScheduler retries;
  ManualTimers timers;
  // Guards stops, which the stop callback writes and stopMessages reads.
  std::mutex mutex;
  std::vector<std::string> stops;
};

}  // namespace mervanto
