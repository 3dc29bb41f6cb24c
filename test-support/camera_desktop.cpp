// The simulated desktop of the end-to-end camera tests.
#include "test-support/camera_desktop.h"

#include <signal.h>

#include <map>

#include "camera-shared/buffer_drawing.h"
#include "camera-shared/camera_extension_shared.h"
#include "camera-shared/placeholder_renderer.h"
#include "platform/clock.h"
#include "platform/memory_pixel_buffer.h"

// Pango's font thread keeps part of fontconfig's parsed configuration unreachable;
// that memory is fontconfig's own.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

namespace mervanto {

const FontSet* cameraTestFonts() {
  static const std::unique_ptr<FontSet> set = FontSet::load();
  return set.get();
}

std::vector<uint8_t> cardPixels(const std::string& text) {
  constexpr int W = CameraExtensionShared::frameWidth;
  constexpr int H = CameraExtensionShared::frameHeight;
  MemoryPixelBuffer buffer(W, H);
  drawInPixelBuffer(buffer, [&](cairo_t* context) {
    PlaceholderRenderer::draw(context, W, H, text, cameraTestFonts());
  });
  return {buffer.bytes(), buffer.bytes() + buffer.dataSize()};
}

const simdesk::PublishedStream* streamOf(const simdesk::PublishedDevice& device,
                                         simdesk::StreamDirection direction) {
  for (const auto& candidate : device.streams)
    if (candidate.direction == direction) return &candidate;
  return nullptr;
}

std::optional<double> secondsUntilFrame(simdesk::FrameReader& reader,
                                        const std::function<bool(const FrameBuffer&)>& accept,
                                        double since, double seconds) {
  SystemClock clock;
  while (clock.now() - since < seconds) {
    auto frame = reader.next(1.0);
    if (frame && accept(*frame->buffer)) return clock.now() - since;
  }
  return std::nullopt;
}

CameraDesktop::ToolRun CameraDesktop::simdesk(const std::vector<std::string>& arguments,
                                              double seconds) const {
  auto tool = start(simdeskPath_, arguments);
  ToolRun run;
  run.output = tool->readToEnd(seconds);
  run.status = tool->waitExit(seconds);
  run.errors = tool->errorOutput();
  return run;
}

std::unique_ptr<ChildProcess> CameraDesktop::start(
    const std::string& executable, const std::vector<std::string>& arguments) const {
  return std::make_unique<ChildProcess>(
      executable, arguments, std::map<std::string, std::string>{{"MERVANTO_SIMDESK", path()}});
}

void CameraDesktop::stop(std::unique_ptr<ChildProcess>& program) {
  if (!program) return;
  program->signal(SIGCONT);
  program->signal(SIGTERM);
  program->waitExit(5);
  program.reset();
}

std::vector<simdesk::PublishedDevice> CameraDesktop::devicesWhen(
    const std::function<bool(const std::vector<simdesk::PublishedDevice>&)>& condition,
    double seconds) const {
  std::vector<simdesk::PublishedDevice> devices;
  waitUntil(
      [&] {
        devices = simdesk::readPublishedDevices(path());
        return condition(devices);
      },
      seconds);
  return devices;
}

std::optional<simdesk::PublishedDevice> CameraDesktop::deviceWhere(const DeviceMatch& match,
                                                                   double seconds) const {
  std::optional<simdesk::PublishedDevice> found;
  waitUntil(
      [&] {
        for (const auto& device : simdesk::readPublishedDevices(path()))
          if (match(device)) {
            found = device;
            return true;
          }
        return false;
      },
      seconds);
  return found;
}

std::unique_ptr<simdesk::FrameReader> CameraDesktop::openCamera(const DeviceMatch& match,
                                                                double seconds) const {
  auto device = deviceWhere(match, seconds);
  if (!device) return nullptr;
  auto* source = streamOf(*device, simdesk::StreamDirection::kSource);
  return source ? simdesk::FrameReader::connect(source->socketPath) : nullptr;
}

}  // namespace mervanto
