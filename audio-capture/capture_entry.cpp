// The Soundsiphon program's modes: status, microphone status, probe and capture.
#include "audio-capture/capture_entry.h"

#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string_view>

#include "platform/files.h"
#include "platform/runtime/input_reader.h"
#include "platform/runtime/signal_source.h"

namespace mervanto {

namespace {

// The capture shared by the main flow and the handlers that end the process, so
// that whichever ends it stops the capture first.
class CaptureHolder {
 public:
  void hold(std::unique_ptr<Soundsiphon> capture) {
    std::lock_guard lock(mutex_);
    capture_ = std::move(capture);
  }
  Soundsiphon* get() {
    std::lock_guard lock(mutex_);
    return capture_.get();
  }
  // Stops the capture and empties the holder.
  void stopAndEmpty() {
    std::unique_ptr<Soundsiphon> capture;
    {
      std::lock_guard lock(mutex_);
      capture = std::move(capture_);
    }
    if (capture) capture->stop();
  }
  // Stops the capture and ends the process with `status` at once. The stopped
  // capture is not destroyed: its IO queue may be blocked on a full output pipe.
  [[noreturn]] void stopAndExit(int status) {
    std::unique_ptr<Soundsiphon> capture;
    {
      std::lock_guard lock(mutex_);
      capture = std::move(capture_);
    }
    if (capture) capture->stop();
    (void)capture.release();
    std::_Exit(status);
  }

 private:
  std::mutex mutex_;
  std::unique_ptr<Soundsiphon> capture_;
};

void writeError(int fd, std::string_view text) {
  (void)writeAll(fd, text);
}

// The preflight's raw result for System Audio Recording.
int32_t audioCapturePreflight(const SoundsiphonServices& services) {
  return (*services.preflight)(kTCCServiceAudioCapture, nullptr);
}

bool tapTestGranted(Soundsiphon& capture) {
  return capture.setTapDescription() != kAudioDevicePermissionsError;
}

int runStatus(const SoundsiphonServices& services, CaptureHolder& holder) {
  bool granted =
      services.preflight ? audioCapturePreflight(services) == 0 : tapTestGranted(*holder.get());
  holder.stopAndEmpty();
  return granted ? 0 : exitDenied;
}

int runProbe(const SoundsiphonServices& services, CaptureHolder& holder) {
  double deadline = services.clock.now() + probeTimeoutSeconds;
  while (services.clock.now() < deadline) {
    if (services.preflight) {
      int32_t result = audioCapturePreflight(services);
      if (result == 1 || result == 0) {
        holder.stopAndEmpty();
        return result == 0 ? 0 : exitDenied;
      }
    } else if (Soundsiphon* capture = holder.get(); capture && tapTestGranted(*capture)) {
      holder.stopAndEmpty();
      return 0;
    }
    services.clock.sleepFor(probePollInterval / 1e6);
  }
  holder.stopAndEmpty();
  return exitDenied;
}

[[noreturn]] void runCapture(CaptureHolder& holder, std::atomic<bool>& outputAllowed, int inputFd,
                             int errorFd) {
  if (!tapTestGranted(*holder.get())) {
    writeError(errorFd, kPermissionMissingMessage);
    holder.stopAndExit(exitPermissionLost);
  }
  // Ignored before the first write: a closed output then fails the write instead.
  ::signal(SIGPIPE, SIG_IGN);
  outputAllowed.store(true);
  // Lives until the process ends, as do the sources on it.
  auto* signals = new SerialQueue(kSignalsQueueLabel);
  new SignalSource(*signals, {SIGINT, SIGTERM}, [&holder](int) { holder.stopAndExit(0); });
  new InputReader(inputFd, [signals, &holder](std::string_view bytes) {
    // Input is discarded; only its end (or a read error) ends the capture.
    if (bytes.empty()) signals->async([&holder] { holder.stopAndExit(0); });
  });
  MainQueue main;
  for (;;)
    main.run();
}

}  // namespace

std::optional<Mode> parseMode(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return Mode::capture;
  if (arguments.size() != 1) return std::nullopt;
  if (arguments[0] == "--status") return Mode::status;
  if (arguments[0] == "--mic-status") return Mode::micStatus;
  if (arguments[0] == "--probe") return Mode::probe;
  return std::nullopt;
}

int runSoundsiphon(const std::vector<std::string>& arguments, const SoundsiphonServices& services,
                   int inputFd, int outputFd, int errorFd) {
  if (!services.system.isOperatingSystemAtLeastVersion(kMinimumSystemVersion)) {
    return exitUnsupported;
  }
  std::optional<Mode> mode = parseMode(arguments);
  if (!mode) return exitUnsupported;
  if (*mode == Mode::micStatus) {
    if (!services.preflight) return exitUnsupported;
    int32_t result = (*services.preflight)(kTCCServiceMicrophone, nullptr);
    if (result == 0) return 0;
    if (result == 1) return exitDenied;
    return exitUnsupported;
  }

  // Static: capture mode ends the process from other threads while it still holds.
  static CaptureHolder holder;
  // The device runs from creation on, but records reach standard output only once
  // the permission test has passed; the few milliseconds before are dropped.
  static std::atomic<bool> outputAllowed{false};
  RecordOutput output{[outputFd](std::string_view bytes) {
                        return !outputAllowed.load() || writeAll(outputFd, bytes);
                      },
                      [] { std::_Exit(exitDenied); }};
  // A device that dies under a running capture (its audio server went away) ends the
  // program as a failed creation would have: the error line and status 1.
  auto onDeviceDied = [errorFd] {
    writeError(errorFd, deviceDiedError().fullDescription() + "\n");
    holder.stopAndExit(exitDenied);
  };
  auto created = Soundsiphon::create(*mode, services.audio, std::move(output), onDeviceDied);
  if (auto* error = std::get_if<SoundsiphonError>(&created)) {
    writeError(errorFd, error->fullDescription() + "\n");
    return exitDenied;
  }
  holder.hold(std::move(std::get<std::unique_ptr<Soundsiphon>>(created)));

  switch (*mode) {
    case Mode::status:
      return runStatus(services, holder);
    case Mode::probe:
      return runProbe(services, holder);
    case Mode::capture:
      runCapture(holder, outputAllowed, inputFd, errorFd);
    case Mode::micStatus:
      break;
  }
  return exitUnsupported;
}

}  // namespace mervanto
