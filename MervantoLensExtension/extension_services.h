// Everything the camera extension takes from the platform, gathered in one place
// so that the program fills it once and tests fill it with fakes.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "MervantoLensExtension/extension_sink_stream_source.h"
#include "camera-shared/camera_extension_shared.h"
#include "platform/application_registry.h"
#include "platform/camera_extension_host.h"
#include "platform/clock.h"
#include "platform/code_signing.h"
#include "platform/notify_center.h"
#include "platform/processes.h"
#include "platform/runtime/dispatch_queue.h"
#include "platform/runtime/queue_timer.h"
#include "platform/shared_defaults.h"
#include "platform/unified_log.h"

namespace mervanto {

class FontSet;

struct ExtensionServices {
  CameraExtensionHost& host;
  SharedDefaultsSuites& defaults;
  NotifyCenter& notifyCenter;
  CodeSigning& codeSigning;
  // Executable paths of sink clients, from the kernel.
  Processes& processes;
  // Where the camera helper is installed: the sink client admitted when the system
  // can give no verdict on a signature.
  ApplicationRegistry& applications;
  // now() is the host-time clock; wallNow() dates the helper's heartbeat.
  const Clock& clock;
  UnifiedLog& log;
  const CameraExtensionShared& shared;
  // The card's fonts; without them the card is drawn without text.
  const FontSet* fonts;
  // Stands for the global user-interactive queue: the sink's retries.
  DelayedWorkScheduler scheduleRetry;
  // The placeholder frame timers.
  QueueTimerFactory startTimer;
  // Ends the program with `message` when a device cannot be built. The program
  // does not come back; when it does (tests), the device is discarded.
  std::function<void(const std::string& message)> stopProgram;

  // The extension's logger: subsystem "com.mervanto.desktop.camera", category "extension".
  Logger logger() const { return Logger(log, "com.mervanto.desktop.camera", "extension"); }
};

}  // namespace mervanto
