// The camera commands of the simdesk tool.
#include "tools/simdesk/camera_commands.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <thread>

#include <cairo.h>
#include <nlohmann/json.hpp>

#include "platform/bundles.h"
#include "platform/files.h"
#include "platform/frame_buffer.h"
#include "platform/simdesk/camera_faults.h"
#include "platform/simdesk/camera_file.h"
#include "platform/simdesk/desktop_file.h"
#include "platform/simdesk/device_registry.h"
#include "platform/simdesk/frame_channel.h"
#include "platform/simdesk/sim_application_registry.h"
#include "platform/simdesk/sim_code_signing.h"
#include "tools/simdesk/command_words.h"

namespace mervanto::simdesk {
namespace {

namespace fs = std::filesystem;

// Carries out the simdesk commands that deal with cameras and application bundles.
// runCameraCommand picks a handler by the first word; the handler parses the remaining words, then
// either edits one of the desktop's files while holding the desktop lock, or exchanges frames over
// the socket of a published device's stream. Handlers report trouble by throwing: a UsageError
// becomes the usageError text, a CommandError or filesystem error a message and kFailed.
// push-frames takes two processes: it copies the simdesk program to a chosen path and runs that
// copy with the sender command, which reaches sendFrames.
constexpr int kOk = 0;
constexpr int kFailed = 1;

// The run of push-frames inside the copied executable; not for people.
constexpr char kSenderCommand[] = "push-frames-sender";

double parseNumber(const std::string& text, const char* what, double low, double high) {
  size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  // Text after the number is refused: "5s" uses 1 of 2 characters. isfinite is needed because stod
  // also parses "nan", which would pass both range comparisons.
  if (used != text.size() || !std::isfinite(value) || value < low || value > high) {
    throw UsageError(std::string(what) + " must be a number from " + std::to_string(low) + " to " +
                     std::to_string(high));
  }
  return value;
}

// Stamps frames in sendFrames and times arrivals in runCameraApp. The clock is shared by the
// processes of one machine, so a stamp from one can be subtracted from a reading in another.
int64_t monotonicNanoseconds() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// Lets streamSocket compare UIDs without regard to case. The lambda takes unsigned char because
// toupper is undefined for negative values, which a plain char may hold.
std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return char(std::toupper(c)); });
  return text;
}

// --name NAME | --uid UID, as the words give it.
struct DeviceChoice {
  std::optional<std::string> name;
  std::optional<std::string> uid;
  // False means the option is not one of these two; nothing was taken from words then, so the
  // caller can go on matching it. When an option is repeated, the last value wins.
  bool takeOption(const std::string& option, Words& words) {
    if (option == "--name") {
      name = words.take("device name");
    } else if (option == "--uid") {
      uid = words.take("device UID");
    } else {
      return false;
    }
    return true;
  }
  // Equal has_value() results mean both were given or neither was. Callers run this before
  // streamSocket, which reads *uid whenever name is empty.
  void check() const {
    if (name.has_value() == uid.has_value()) throw UsageError("give one of --name and --uid");
  }
};

// The socket of the chosen device's stream of `direction`.
std::string streamSocket(const std::string& directory, const DeviceChoice& choice,
                         StreamDirection direction) {
  // The first device that matches decides: names must match exactly, UIDs in any case. If that
  // device has no stream of the wanted direction the search ends with an error, even if a later
  // device has the same name.
  for (const auto& device : readPublishedDevices(directory)) {
    bool chosen =
        choice.name ? device.name == *choice.name : upper(device.deviceUID) == upper(*choice.uid);
    if (!chosen) continue;
    for (const auto& stream : device.streams) {
      if (stream.direction == direction) return stream.socketPath;
    }
    throw CommandError("the device has no " +
                       std::string(direction == StreamDirection::kSink ? "sink" : "source") +
                       " stream");
  }
  throw CommandError("no published camera device " +
                     (choice.name ? "named '" + *choice.name + "'" : "with UID " + *choice.uid));
}

void copyExecutable(const std::string& from, const std::string& to) {
  std::error_code error;
  // A failure here is not reported by itself; without the directory copy_file fails too, and its
  // error makes the message.
  fs::create_directories(fs::path(to).parent_path(), error);
  // A fresh file: a process may still run the old one.
  fs::remove(to, error);
  if (!fs::copy_file(from, to, fs::copy_options::overwrite_existing, error)) {
    throw CommandError("cannot copy " + from + " to " + to + ": " + error.message());
  }
  // Sets mode 0755 in place of whatever bits the source had, so the copy can be executed.
  fs::permissions(to,
                  fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                      fs::perms::others_read | fs::perms::others_exec,
                  error);
}

void writeInfo(const std::string& bundle, const std::string& identifier, const std::string& version,
               const std::string& build, const std::string& executable) {
  std::error_code error;
  fs::create_directories(fs::path(bundle) / "Contents", error);
  // ordered_json keeps the keys in the order given here, where the plain json type would sort
  // them.
  nlohmann::ordered_json info = {{"CFBundleIdentifier", identifier},
                                 {"CFBundleShortVersionString", version},
                                 {"CFBundleVersion", build},
                                 {"CFBundleExecutable", executable}};
  if (!writeFileAtomically(joinPath(bundle, kBundleInfoFile), info.dump(2) + "\n", 0644)) {
    throw CommandError("cannot write " + joinPath(bundle, kBundleInfoFile));
  }
}

// Read-modify-write of applications.json under the desktop's lock.
template <typename Change>
void changeApplications(const std::string& directory, Change change) {
  // The lock lives until the function returns and so spans load, change and save. Without it, two
  // commands could load the same registry and the later save would drop the earlier one's change.
  auto lock = FileLock::acquire(joinPath(directory, kDesktopLockFile));
  if (!lock) throw CommandError("cannot open the desktop " + directory + " (run create first)");
  std::string error;
  auto applications = loadRegisteredApplications(directory, &error);
  // Stopping on an unreadable registry keeps the save below from replacing it with one that holds
  // just this change.
  if (!applications) throw CommandError(joinPath(directory, kApplicationsFile) + ": " + error);
  change(*applications);
  if (!saveRegisteredApplications(directory, *applications)) {
    throw CommandError("cannot write the application registry");
  }
}

void registerApplication(const std::string& directory, const std::string& identifier,
                         const std::string& bundlePath) {
  changeApplications(directory, [&](RegisteredApplications& applications) {
    // An identifier that is already registered moves to the new path.
    applications.bundles[identifier] = bundlePath;
  });
}

// register-app BUNDLE: the bundle is where the registry finds the application its
// information file names.
int registerApp(const std::string& directory, Words& words) {
  std::string bundle = words.take("bundle directory");
  words.finish();
  std::error_code error;
  // The canonical path is absolute and free of symbolic links, so the registry entry does not
  // depend on the directory the command was run from.
  std::string resolved = fs::canonical(bundle, error).string();
  if (error) throw CommandError("no bundle at " + bundle);
  auto info = readBundle(resolved);
  // The identifier becomes the key in the registry, so a missing or empty one cannot be
  // registered.
  if (!info || !info->bundleIdentifier || info->bundleIdentifier->empty()) {
    throw CommandError(bundle + " has no " + kBundleInfoFile + " with a CFBundleIdentifier");
  }
  registerApplication(directory, *info->bundleIdentifier, resolved);
  return kOk;
}

// unregister-app ID
int unregisterApp(const std::string& directory, Words& words) {
  std::string identifier = words.take("bundle identifier");
  words.finish();
  // Whether the identifier was registered is not checked; the command answers kOk in both cases.
  changeApplications(directory, [&](RegisteredApplications& applications) {
    applications.bundles.erase(identifier);
  });
  return kOk;
}

// install-camera-pair --into DIR [--helper EXE] [--extension EXE] [--identifier ID]
//                     [--version V] [--build B] [--team T] [--unsigned]
int installCameraPair(const std::string& directory, Words& words, std::ostream& out) {
  std::optional<std::string> into, helper, extension;
  std::string identifier = "com.mervanto.desktop.camera", version = "1.0", build = "1",
              team = "M7RV4NT0QX";
  bool sign = true;
  while (!words.empty()) {
    std::string option = words.take("option");
    if (option == "--into") {
      into = words.take("directory");
    } else if (option == "--helper") {
      helper = words.take("helper executable");
    } else if (option == "--extension") {
      extension = words.take("extension executable");
    } else if (option == "--identifier") {
      identifier = words.take("identifier");
    } else if (option == "--version") {
      version = words.take("version");
    } else if (option == "--build") {
      build = words.take("build");
    } else if (option == "--team") {
      team = words.take("team identifier");
    } else if (option == "--unsigned") {
      sign = false;
    } else {
      throw UsageError("unknown option '" + option + "'");
    }
  }
  if (!into) throw UsageError("install-camera-pair needs --into");
  std::error_code error;
  fs::create_directories(*into, error);
  // Run in /work, an --into of "out/../apps" gives /work/apps/MervantoLens.app. lexically_normal
  // works on the text alone and does not look at symbolic links.
  std::string app = (fs::absolute(*into) / "MervantoLens.app").lexically_normal().string();
  std::string appExecutable = app + "/Contents/MacOS/MervantoLens";
  // The extension bundle sits inside the application's and is named after its own identifier:
  // "x.cam" gives x.cam.extension.systemextension.
  std::string extensionBundle =
      app + "/Contents/Library/SystemExtensions/" + identifier + ".extension.systemextension";
  std::string extensionExecutable = extensionBundle + "/Contents/MacOS/MervantoLensExtension";
  // Both information files are written even when no executable was given. This has to come before
  // the registration below: fs::canonical throws for a path that does not exist, and writeInfo is
  // what creates the bundle's directories.
  writeInfo(app, identifier, version, build, "MervantoLens");
  writeInfo(extensionBundle, identifier + ".extension", version, build, "MervantoLensExtension");
  // Installed, the helper is where the application registry finds it, signed or not.
  registerApplication(directory, identifier, fs::canonical(app).string());

  // Identities are looked up by the kernel's path of a running executable.
  std::vector<std::pair<std::string, std::string>> installed;  // path, identifier
  // The copy comes first because fs::canonical needs the file to exist. Each executable is
  // optional, and those left out get no signing entry and no output line.
  if (helper) {
    copyExecutable(*helper, appExecutable);
    installed.emplace_back(fs::canonical(appExecutable).string(), identifier);
  }
  if (extension) {
    copyExecutable(*extension, extensionExecutable);
    installed.emplace_back(fs::canonical(extensionExecutable).string(), identifier + ".extension");
  }
  // With --unsigned, or with no executable installed, the signing registry is neither read nor
  // written.
  if (sign && !installed.empty()) {
    // A second locked section, separate from the one inside registerApplication. Between the two,
    // another process can find the application registered while its executables are not yet
    // signed.
    auto lock = FileLock::acquire(joinPath(directory, kDesktopLockFile));
    if (!lock) throw CommandError("cannot open the desktop " + directory + " (run create first)");
    std::string loadError;
    auto registry = loadSigningRegistry(directory, &loadError);
    if (!registry) throw CommandError(joinPath(directory, kSigningFile) + ": " + loadError);
    for (const auto& [path, id] : installed) {
      // Keyed by path, so installing again to the same place replaces the identity. Helper and
      // extension share the team and differ in identifier.
      registry->executables[path] =
          SignedExecutable{{id, team, SigningAnchor::appleGeneric}, std::nullopt};
    }
    if (!saveSigningRegistry(directory, *registry)) {
      throw CommandError("cannot write the signing registry");
    }
  }
  // One path to a line, the helper before the extension, for a caller that wants to run what was
  // installed.
  for (const auto& [path, id] : installed)
    out << path << "\n";
  return kOk;
}

// camera-fault refuse-add|refuse-remove NAME_OR_UID | clear
int changeCameraFaults(const std::string& directory, Words& words) {
  std::string kind = words.take("refuse-add, refuse-remove or clear");
  std::optional<std::string> target;
  // target is filled for exactly the two kinds that dereference it further down; "clear" takes no
  // further value.
  if (kind == "refuse-add" || kind == "refuse-remove") {
    target = words.take("device name or UID");
  } else if (kind != "clear") {
    throw UsageError("camera-fault takes refuse-add, refuse-remove or clear");
  }
  words.finish();
  auto lock = FileLock::acquire(joinPath(directory, kDesktopLockFile));
  if (!lock) throw CommandError("cannot open the desktop " + directory + " (run create first)");
  CameraFaults faults = loadCameraFaults(directory);
  // Assigning an empty value drops both lists at once. The refuse kinds add to what was loaded, so
  // faults pile up over several calls until a clear.
  if (kind == "clear") faults = {};
  if (kind == "refuse-add") faults.refuseAdd.push_back(*target);
  if (kind == "refuse-remove") faults.refuseRemove.push_back(*target);
  if (!saveCameraFaults(directory, faults)) throw CommandError("cannot write the camera faults");
  return kOk;
}

// Read-modify-write of cameras.json under the desktop's lock.
template <typename Change>
void changeCameras(const std::string& directory, Change change) {
  // Held until return, so that load, change and save are one step for every command that takes
  // this lock.
  auto lock = FileLock::acquire(joinPath(directory, kDesktopLockFile));
  if (!lock) throw CommandError("cannot open the desktop " + directory + " (run create first)");
  std::string error;
  auto cameras = loadCameras(directory, &error);
  if (!cameras) throw CommandError(joinPath(directory, kCamerasFile) + ": " + error);
  // change may throw, as for a UID that is unknown or already taken; the save is then skipped and
  // the file stays as it was.
  change(*cameras);
  if (!saveCameras(directory, *cameras)) throw CommandError("cannot write the cameras");
}

// add-camera UID --name NAME [--type builtIn|external|continuity] [--model M]
//            [--transport CODE]
int addCamera(const std::string& directory, Words& words) {
  SimCamera camera;
  camera.uid = words.take("camera UID");
  if (camera.uid.empty()) throw UsageError("a camera UID must not be empty");
  std::optional<std::string> name;
  while (!words.empty()) {
    std::string option = words.take("option");
    if (option == "--name") {
      name = words.take("camera name");
    } else if (option == "--type") {
      auto type = parseCameraType(words.take("camera type"));
      if (!type) throw UsageError("--type takes builtIn, external or continuity");
      camera.type = *type;
    } else if (option == "--model") {
      camera.modelUID = words.take("model UID");
    } else if (option == "--transport") {
      // An empty result means the text was no valid code. Without the option, camera.transport
      // keeps the default of SimCamera.
      camera.transport = parseFourCharacterCode(words.take("transport code"));
      if (!camera.transport) throw UsageError("a transport code has four characters");
    } else {
      throw UsageError("unknown option '" + option + "' of add-camera");
    }
  }
  if (!name) throw UsageError("add-camera needs --name");
  camera.name = *name;
  changeCameras(directory, [&](CamerasDescription& cameras) {
    // Checked inside the locked change, not before it, so two add-camera runs with the same UID
    // cannot both find it free.
    if (cameras.camera(camera.uid)) throw CommandError("a camera " + camera.uid + " exists");
    cameras.cameras.push_back(camera);
  });
  return kOk;
}

// camera UID plug|unplug|in-use|idle|remove | format WxH FPS | deliver on|off
int changeCamera(const std::string& directory, Words& words) {
  std::string uid = words.take("camera UID");
  std::string action = words.take("action");
  // Filled while parsing and applied later under the lock; an empty one leaves its field of the
  // camera alone. Bad words are thus refused before the file is touched.
  std::optional<int> width, height;
  std::optional<double> fps;
  std::optional<bool> delivering;
  if (action == "format") {
    std::string size = words.take("picture size WxH");
    std::string rate = words.take("frame rate");
    int w = 0, h = 0, used = 0;
    // %n stores how many characters were read and does not count towards the 2 that sscanf
    // returns. "640x480" gives used 7, its full length; "640x480p" also gives 7, but of 8, and is
    // refused.
    if (std::sscanf(size.c_str(), "%dx%d%n", &w, &h, &used) != 2 || size_t(used) != size.size() ||
        w < 1 || h < 1 || w > 8192 || h > 8192) {
      throw UsageError("a picture size is WxH, each between 1 and 8192");
    }
    char* end = nullptr;
    double f = std::strtod(rate.c_str(), &end);
    // For empty text *end is '\0' as well, hence the separate test. The range is written as a
    // negation so that "nan", for which every comparison is false, is refused too.
    if (rate.empty() || *end != '\0' || !(f >= 1 && f <= 240)) {
      throw UsageError("a frame rate is between 1 and 240");
    }
    width = w;
    height = h;
    fps = f;
  } else if (action == "deliver") {
    std::string onOff = words.take("on or off");
    if (onOff != "on" && onOff != "off") throw UsageError("camera deliver takes on or off");
    delivering = onOff == "on";
  } else if (action != "plug" && action != "unplug" && action != "in-use" && action != "idle" &&
             action != "remove") {
    throw UsageError("camera takes plug, unplug, in-use, idle, remove, format or deliver, not '" +
                     action + "'");
  }
  words.finish();
  changeCameras(directory, [&](CamerasDescription& cameras) {
    SimCamera* camera = cameras.camera(uid);
    if (!camera) throw CommandError("no camera " + uid);
    // Each pair of actions sets one flag: the first word of the pair turns it on, the second off.
    if (action == "plug" || action == "unplug") camera->plugged = action == "plug";
    if (action == "in-use" || action == "idle") camera->inUse = action == "in-use";
    if (width) camera->width = *width;
    if (height) camera->height = *height;
    if (fps) camera->fps = *fps;
    if (delivering) camera->delivering = *delivering;
    if (action == "remove") {
      // camera points into the vector, so its distance from data() is its index: 2 for the third
      // camera. Erasing makes the pointer invalid, so this has to stay the last use of it.
      cameras.cameras.erase(cameras.cameras.begin() + (camera - cameras.cameras.data()));
    }
  });
  return kOk;
}

// Takes no lock. The output is written anew from the loaded cameras, so it can differ in layout
// from the file itself.
int listCameras(const std::string& directory, Words& words, std::ostream& out) {
  words.finish();
  std::string error;
  auto cameras = loadCameras(directory, &error);
  if (!cameras) throw CommandError(joinPath(directory, kCamerasFile) + ": " + error);
  out << serializeCameras(*cameras);
  return kOk;
}

double percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  size_t index = size_t(std::ceil(fraction * double(values.size()))) - 1;
  return values[std::min(index, values.size() - 1)];
}

bool savePng(FrameBuffer& frame, const std::string& path) {
  // BGRA in memory is cairo's ARGB32 on this machine; the PNG writer un-premultiplies.
  cairo_surface_t* surface = cairo_image_surface_create_for_data(
      frame.data(), CAIRO_FORMAT_ARGB32, frame.width(), frame.height(), frame.bytesPerRow());
  // The surface borrows the frame's pixels, so the frame must outlive it. When creation fails
  // cairo still returns a surface object, in an error state, so it is destroyed on both paths.
  bool saved = cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS &&
               cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(surface);
  return saved;
}

// camera-app (--name NAME | --uid UID) [--seconds S] [--snapshot FILE.png]
//            [--snapshot-after SECONDS]
int runCameraApp(const std::string& directory, Words& words, std::ostream& out, std::ostream& err) {
  DeviceChoice choice;
  double seconds = 5;
  std::optional<std::string> snapshot;
  std::optional<double> snapshotAfter;
  while (!words.empty()) {
    std::string option = words.take("option");
    if (choice.takeOption(option, words)) continue;
    if (option == "--seconds") {
      seconds = parseNumber(words.take("seconds"), "--seconds", 0, 86400);
    } else if (option == "--snapshot") {
      snapshot = words.take("PNG file");
    } else if (option == "--snapshot-after") {
      snapshotAfter = parseNumber(words.take("seconds"), "--snapshot-after", 0, 86400);
    } else {
      throw UsageError("unknown option '" + option + "'");
    }
  }
  choice.check();
  std::string socket = streamSocket(directory, choice, StreamDirection::kSource);
  auto reader = FrameReader::connect(socket);
  if (!reader) throw CommandError("cannot connect to the camera's stream at " + socket);

  using Steady = std::chrono::steady_clock;
  auto start = Steady::now();
  auto end = start + std::chrono::duration<double>(seconds);
  size_t frames = 0;
  std::optional<double> firstFrameDelay;
  std::vector<double> delaysMs;
  bool monotonicTimes = true;
  std::optional<ChannelFrame> kept;
  bool snapshotTaken = false;
  for (auto now = Steady::now(); now < end; now = Steady::now()) {
    // Waits no longer than what is left of the run, so a silent camera cannot hold the command
    // past its end.
    auto frame = reader->next(std::chrono::duration<double>(end - now).count());
    if (!frame) {
      // No frame means either a lost connection, which ends the run early, or a wait that ran out,
      // after which the loop condition decides.
      if (!reader->connected()) break;
      continue;
    }
    int64_t arrival = monotonicNanoseconds();
    double sinceStart = std::chrono::duration<double>(Steady::now() - start).count();
    ++frames;
    if (!firstFrameDelay) firstFrameDelay = sinceStart;
    // A presentation time on the monotonic clock lies shortly before the arrival.
    int64_t delay = arrival - frame->metadata.presentationTimeNs;
    // A stamp of 5,000,000,000 ns that arrives at 5,012,000,000 counts as 12 ms. A stamp that is
    // not positive, lies in the future or is over 60 seconds old is taken as not being on this
    // clock, and one such frame is enough to report both delays as null.
    if (frame->metadata.presentationTimeNs <= 0 || delay < 0 || delay > 60'000'000'000) {
      monotonicTimes = false;
    } else {
      delaysMs.push_back(double(delay) / 1e6);
    }
    // The last frame, or the first one at or after --snapshot-after.
    if (!snapshotAfter || !snapshotTaken) {
      // Moves the frame out, so its metadata has to be read before this. With --snapshot-after 2
      // and frames at 1.9 and 2.1 seconds, the second replaces the first and is then kept; if the
      // run ends sooner, the last frame stays.
      kept = std::move(*frame);
      snapshotTaken = snapshotAfter && sinceStart >= *snapshotAfter;
    }
  }
  double elapsed = std::chrono::duration<double>(Steady::now() - start).count();
  // The rate is taken over the whole run, the wait for the first frame included: 120 frames in 5
  // seconds give 24.
  nlohmann::ordered_json report = {{"frames", frames},
                                   {"rate", elapsed > 0 ? double(frames) / elapsed : 0.0}};
  report["firstFrameDelay"] = firstFrameDelay ? nlohmann::json(*firstFrameDelay) : nullptr;
  if (monotonicTimes && !delaysMs.empty()) {
    report["delayMedianMs"] = percentile(delaysMs, 0.5);
    report["delayP99Ms"] = percentile(delaysMs, 0.99);
  } else {
    report["delayMedianMs"] = nullptr;
    report["delayP99Ms"] = nullptr;
  }
  // A snapshot that cannot be written is reported as null and does not change the exit status. If
  // no frame came, the report has no snapshot key.
  if (snapshot && kept) {
    if (!savePng(*kept->buffer, *snapshot)) {
      err << "simdesk: cannot write " << *snapshot << "\n";
      report["snapshot"] = nullptr;
    } else {
      report["snapshot"] = *snapshot;
    }
  }
  out << report.dump() << "\n";
  if (frames == 0) {
    err << "simdesk: no frames came from the camera\n";
    return kFailed;
  }
  return kOk;
}

// Runs `executable` with `arguments`, its standard output copied to `out`;
// answers its exit status.
int runAndRelay(const std::string& executable, const std::vector<std::string>& arguments,
                std::ostream& out) {
  int pipeFds[2];
  // O_CLOEXEC closes both pipe ends in the child at execv; the copy that dup2 puts on descriptor 1
  // does not inherit the flag and stays open as standard output.
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw CommandError("cannot make a pipe");
  // Built before the fork, so the child has nothing to allocate. The pointers refer to the
  // caller's strings, which outlive the call to execv.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(executable.c_str()));
  for (const auto& argument : arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
    throw CommandError("cannot start " + executable);
  }
  if (pid == 0) {
    ::dup2(pipeFds[1], 1);
    ::execv(executable.c_str(), argv.data());
    ::_exit(127);
  }
  ::close(pipeFds[1]);
  char buffer[4096];
  // Reading ends when the last write end is closed, which is why the parent gives up its own
  // first. The pipe is drained before waitpid because a child that fills it would otherwise block
  // and not exit.
  for (;;) {
    ssize_t got = ::read(pipeFds[0], buffer, sizeof(buffer));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    out.write(buffer, got);
  }
  ::close(pipeFds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // 127 is what the child answers when execv fails, so it is turned into kFailed, as is death by a
  // signal.
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 127 ? kFailed : WEXITSTATUS(status);
  return kFailed;
}

// "3366CC" becomes the bytes CC 66 33 FF: blue, green, red, then full alpha.
std::array<uint8_t, 4> parseColour(const std::string& text) {
  // The digits are checked first because stoul alone would also accept a sign, leading blanks or a
  // 0x prefix.
  bool hex = text.size() == 6 && std::all_of(text.begin(), text.end(),
                                             [](unsigned char c) { return std::isxdigit(c) != 0; });
  if (!hex) throw UsageError("--colour takes RRGGBB in hexadecimal");
  unsigned long rgb = std::stoul(text, nullptr, 16);
  // BGRA, opaque.
  return {uint8_t(rgb & 0xff), uint8_t((rgb >> 8) & 0xff), uint8_t((rgb >> 16) & 0xff), 0xff};
}

// push-frames (--name NAME | --uid UID) --as PATH [--count N] [--fps F] [--colour RRGGBB]
int pushFrames(const std::string& directory, Words& words, const std::string& simdeskExecutable,
               std::ostream& out) {
  DeviceChoice choice;
  std::optional<std::string> as;
  // Kept as text because they go on as arguments to the sender, which parses them again. Parsing
  // here just checks them, so a bad value is a usage error before anything is copied or started.
  std::string count = "60", fps = "30", colour = "3366CC";
  while (!words.empty()) {
    std::string option = words.take("option");
    if (choice.takeOption(option, words)) continue;
    if (option == "--as") {
      as = words.take("executable path");
    } else if (option == "--count") {
      count = words.take("count");
      parseNumber(count, "--count", 0, 1e6);
    } else if (option == "--fps") {
      fps = words.take("frames per second");
      parseNumber(fps, "--fps", 0.1, 1000);
    } else if (option == "--colour") {
      colour = words.take("colour");
      parseColour(colour);
    } else {
      throw UsageError("unknown option '" + option + "'");
    }
  }
  choice.check();
  if (!as) throw UsageError("push-frames needs --as");
  std::string socket = streamSocket(directory, choice, StreamDirection::kSink);
  std::string path = fs::absolute(*as).lexically_normal().string();
  // The sender runs from this copy so that the kernel reports the --as path as its executable, the
  // path by which the signing registry finds an identity.
  copyExecutable(simdeskExecutable, path);
  // The four values after the command name must stay in the order in which sendFrames takes them.
  return runAndRelay(path, {"--desktop", directory, kSenderCommand, socket, count, fps, colour},
                     out);
}

// The sender itself, in the process of the chosen executable.
int sendFrames(Words& words, std::ostream& out) {
  std::string socket = words.take("socket");
  auto count = size_t(parseNumber(words.take("count"), "count", 0, 1e6));
  double fps = parseNumber(words.take("fps"), "fps", 0.1, 1000);
  auto colour = parseColour(words.take("colour"));
  words.finish();
  size_t enqueued = 0, queueFull = 0;
  bool refused = false;
  auto sender = FrameSender::connect(socket);
  // refused also guards the sender: when connect gave none, the loop, the wait and stop() below
  // are all skipped, and none of them dereferences it.
  if (!sender || !sender->start()) refused = true;
  // Four buffers more than the queue's capacity, so a full queue alone does not use up the pool.
  FramePool pool(kDefaultFrameWidth, kDefaultFrameHeight, kFrameQueueCapacity + 4);
  auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < count && !refused; ++i) {
    // Due times count from the start, not from the previous frame, so one late frame does not
    // delay the rest: at 30 frames per second, frame 60 is due after 2 seconds.
    std::this_thread::sleep_until(start + std::chrono::duration<double>(double(i) / fps));
    auto frame = pool.acquire();
    // With no free buffer the frame is dropped and counted as queue-full; it is not tried again.
    if (!frame) {
      ++queueFull;
      continue;
    }
    // Four bytes to a pixel, over the whole buffer including any padding at the end of the rows.
    for (size_t p = 0; p < frame->byteCount(); p += 4)
      std::copy(colour.begin(), colour.end(), frame->data() + p);
    // The time is read at the moment of queueing, after the pixels are filled, so a receiver's
    // delay figure leaves out the drawing. i keeps counting over dropped frames, which leaves gaps
    // in the sequence.
    switch (sender->enqueue(frame, FrameMetadata{i, monotonicNanoseconds()})) {
      case FrameSender::EnqueueResult::kEnqueued:
        ++enqueued;
        break;
      case FrameSender::EnqueueResult::kQueueFull:
        ++queueFull;
        break;
      case FrameSender::EnqueueResult::kDisconnected:
        refused = true;
        break;
    }
  }
  // Frames still queued go with the connection: wait (bounded) until they are taken.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  // A connection lost during the wait counts as refused. Running into the 2 second limit does not;
  // stop() then follows with frames still queued.
  while (!refused && std::chrono::steady_clock::now() < deadline) {
    if (!sender->connected()) {
      refused = true;
    } else if (sender->queueCount() == 0) {
      break;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  if (!refused) refused = !sender->stop();
  nlohmann::ordered_json report = {
      {"enqueued", enqueued}, {"queueFull", queueFull}, {"refused", refused}};
  out << report.dump() << "\n" << std::flush;
  // Every frame must have been queued: a single dropped one gives kFailed although refused is
  // false in the report.
  return !refused && enqueued == count ? kOk : kFailed;
}

}  // namespace

// Has to name the same commands as runCameraCommand, the internal sender command among them, since
// the copied program receives it as an ordinary command.
bool isCameraCommand(const std::string& name) {
  return name == "install-camera-pair" || name == "camera-app" || name == "push-frames" ||
         name == "camera-fault" || name == "add-camera" || name == "camera" ||
         name == "camera-list" || name == "register-app" || name == "unregister-app" ||
         name == kSenderCommand;
}

std::optional<int> runCameraCommand(const std::string& directory,
                                    const std::vector<std::string>& command,
                                    const std::string& simdeskExecutable, std::ostream& out,
                                    std::ostream& err, std::string& usageError) {
  // An empty answer goes together with a filled usageError; in the other cases the answer is an
  // exit status. Exceptions of types not caught below pass on to the caller.
  try {
    Words words(command);
    std::string name = words.take("command");
    if (name == "install-camera-pair") return installCameraPair(directory, words, out);
    if (name == "camera-app") return runCameraApp(directory, words, out, err);
    if (name == "push-frames") return pushFrames(directory, words, simdeskExecutable, out);
    if (name == "camera-fault") return changeCameraFaults(directory, words);
    if (name == "add-camera") return addCamera(directory, words);
    if (name == "camera") return changeCamera(directory, words);
    if (name == "camera-list") return listCameras(directory, words, out);
    if (name == "register-app") return registerApp(directory, words);
    if (name == "unregister-app") return unregisterApp(directory, words);
    if (name == kSenderCommand) return sendFrames(words, out);
    throw UsageError("unknown command '" + name + "'");
  } catch (const UsageError& e) {
    usageError = e.what();
    return std::nullopt;
  } catch (const CommandError& e) {
    err << "simdesk: " << e.what() << "\n";
    return kFailed;
  } catch (const fs::filesystem_error& e) {
    // Reached from the filesystem calls made without an error code, such as fs::canonical in
    // installCameraPair and fs::absolute in pushFrames.
    err << "simdesk: " << e.what() << "\n";
    return kFailed;
  }
}

}  // namespace mervanto::simdesk
