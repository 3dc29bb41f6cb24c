// Starting, watching and stopping a private PipeWire for one test.
#include "test-support/private_pipewire.h"

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

#include "test-support/test_daemons.h"

namespace mervanto {

namespace {

// Runs a PipeWire stack inside one temporary directory tree: a session bus, pipewire, wireplumber
// and, on request, pipewire-pulse, each started with the variables environment() builds. Access
// limits and the second sink's rate are only stored until start() writes them into configuration
// files, so setting them later does not reach a running server. Startup is watched by polling for
// sockets and for metadata in the pw-dump output. The daemons' pids stay in members, -1 meaning
// none, and stop() ends them in the reverse of their starting order.
void sleepBriefly() {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The null sinks and the virtual microphone, added to the server's own objects. The
// first sink's higher priority makes it the default. SECOND_RATE is the second
// sink's rate, which the graph may take while that sink drives it.
constexpr char kConfiguration[] = R"(context.properties = {
  default.clock.allowed-rates = [ 48000 SECOND_RATE ]
}
context.objects = [
  { factory = adapter
    args = {
      factory.name = support.null-audio-sink
      node.name = "mervanto-test-sink"
      node.description = "Mervanto test sink"
      media.class = "Audio/Sink"
      audio.position = [ FL FR ]
      priority.session = 2000
    }
  }
  { factory = adapter
    args = {
      factory.name = support.null-audio-sink
      node.name = "mervanto-test-sink-2"
      node.description = "Mervanto second test sink"
      media.class = "Audio/Sink"
      audio.position = [ FL FR ]
      audio.rate = SECOND_RATE
      priority.session = 1000
    }
  }
  { factory = adapter
    args = {
      factory.name = support.null-audio-sink
      node.name = "mervanto-test-microphone"
      node.description = "Mervanto test microphone"
      media.class = "Audio/Source/Virtual"
      audio.position = [ FL FR ]
    }
  }
]
)";

// The server's own configuration with `args` added to its access module's; empty
// when the installed configuration has no such module.
std::string withAccessArguments(const std::string& args) {
  // A file that cannot be opened reads as empty text, which then fails the module search below and
  // gives the same empty answer.
  std::ifstream in("/usr/share/pipewire/pipewire.conf");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A second access module would not do: the first one marks every client's access,
  // and the second then leaves it alone.
  size_t module = text.find("libpipewire-module-access");
  if (module == std::string::npos) return "";
  constexpr std::string_view kArgs = "args = {";
  // The search starts at the module's name, so argument blocks of modules listed earlier are
  // passed over.
  size_t open = text.find(kArgs, module);
  if (open == std::string::npos) return "";
  return text.insert(open + kArgs.size(), "\n" + args);
}

// The items are separated by spaces alone, which PipeWire's relaxed JSON accepts: a and b give [
// "a" "b" ], and no items give [ ]. Nothing is escaped, so an item must not hold a quote or a
// backslash.
std::string jsonList(const std::vector<std::string>& items) {
  std::string list = "[";
  for (const auto& item : items)
    list += " \"" + item + "\"";
  return list + " ]";
}

}  // namespace

// The initializers rely on the members' declaration order: runtime_ is built from root_, and bus_
// from both.
PrivatePipeWire::PrivatePipeWire()
    : root_(makeTemporaryDirectory("mervanto-pipewire")),
      runtime_(root_ + "/runtime"),
      bus_(root_ + "/bus", runtime_ + "/bus") {
  for (const char* name : {"/runtime", "/home", "/state", "/config", "/data", "/config/pipewire",
                           "/config/pipewire/pipewire.conf.d"}) {
    std::filesystem::create_directories(root_ + name);
  }
  ::chmod(runtime_.c_str(), 0700);
}

PrivatePipeWire::~PrivatePipeWire() {
  // The daemons have to end first, since they keep their sockets, logs and state in the tree
  // removed next. The error code keeps a failed removal from throwing out of the destructor.
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::map<std::string, std::string> PrivatePipeWire::environment() const {
  std::map<std::string, std::string> environment{
      {"XDG_RUNTIME_DIR", runtime_},
      {"PIPEWIRE_RUNTIME_DIR", runtime_},
      {"PIPEWIRE_REMOTE", "pipewire-0"},
      {"HOME", root_ + "/home"},
      {"XDG_STATE_HOME", root_ + "/state"},
      {"XDG_CONFIG_HOME", root_ + "/config"},
      {"XDG_DATA_HOME", root_ + "/data"},
      // PulseAudio clients reach our layer or nothing, never the user's server.
      {"PULSE_RUNTIME_PATH", runtime_ + "/pulse"},
      {"PULSE_SERVER", "unix:" + runtime_ + "/pulse/native"},
  };
  // The bus itself is started with this environment, before it has an address. Whatever is spawned
  // after it gets the variable.
  if (!bus_.address().empty()) environment["DBUS_SESSION_BUS_ADDRESS"] = bus_.address();
  return environment;
}

void PrivatePipeWire::limitAccess(const std::string& executable, Access access) {
  (access == Access::rejected ? rejected_ : restricted_).push_back(executable);
}

void PrivatePipeWire::runSecondSinkAt(int rate) {
  secondSinkRate_ = rate;
}

bool PrivatePipeWire::start(double seconds, std::string* error) {
  double deadline = monotonicSeconds() + seconds;
  std::string log = root_ + "/daemons.log";
  std::string devices = kConfiguration;
  // Replaces every placeholder, and ends because the digits put in never contain it. With 44100
  // the allowed rates become [ 48000 44100 ] and the second sink's audio.rate becomes 44100.
  for (size_t at; (at = devices.find("SECOND_RATE")) != std::string::npos;)
    devices.replace(at, std::string_view("SECOND_RATE").size(), std::to_string(secondSinkRate_));
  // The temporary stream closes at the end of the statement, so the file is complete before
  // pipewire is spawned to read it.
  std::ofstream(root_ + "/config/pipewire/pipewire.conf.d/mervanto-test.conf") << devices;
  if (!rejected_.empty() || !restricted_.empty()) {
    std::string configuration =
        withAccessArguments("access.rejected = " + jsonList(rejected_) +
                            "\naccess.restricted = " + jsonList(restricted_) + "\n");
    if (configuration.empty()) {
      *error = "the installed pipewire.conf has no access module";
      return false;
    }
    // The user's pipewire.conf replaces the installed one (drop-ins still apply).
    std::ofstream(root_ + "/config/pipewire/pipewire.conf") << configuration;
    // WirePlumber grants restricted clients read and execute by default; without
    // rules it grants them nothing.
    std::filesystem::create_directories(root_ + "/config/wireplumber/main.lua.d");
    std::ofstream(root_ + "/config/wireplumber/main.lua.d/51-mervanto-test-access.lua")
        << "default_access.rules = {}\n";
  }
  // The bus comes before the daemons so that their environment names it. All the waits draw on one
  // deadline, so each gets what the earlier ones left. After a failure, daemons already spawned
  // keep running until stop() or the destructor.
  if (!bus_.start(environment(), deadline - monotonicSeconds(), error)) return false;

  server_ = spawnProcess({"pipewire"}, environment(), log, false).pid;
  std::string socket = runtime_ + "/pipewire-0";
  while (!std::filesystem::exists(socket) && monotonicSeconds() < deadline)
    sleepBriefly();
  if (!std::filesystem::exists(socket)) {
    *error = "pipewire made no socket";
    return false;
  }
  sessionManager_ = spawnProcess({"wireplumber"}, environment(), log, false).pid;
  // Ready once the session manager has made our sink the default.
  while (monotonicSeconds() < deadline) {
    for (const auto& object : dump()) {
      if (object.value("type", "") != "PipeWire:Interface:Metadata") continue;
      // The object is const here, and its operator[] must not be given a missing key, so contains
      // is asked first.
      if (!object.contains("metadata") || !object["metadata"].is_array()) continue;
      for (const auto& entry : object["metadata"]) {
        // This key holds the default in effect, unlike default.configured.audio.sink, which holds
        // the user's choice. The value must be an object before its name is read, because value()
        // throws on other types.
        if (entry.value("key", "") == "default.audio.sink" && entry.contains("value") &&
            entry["value"].is_object() && entry["value"].value("name", "") == kSinkName) {
          return true;
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  *error = "the sink never became the default";
  return false;
}

bool PrivatePipeWire::pulseLayerInstalled() {
  return ::access("/usr/bin/pipewire-pulse", X_OK) == 0 && ::access("/usr/bin/parec", X_OK) == 0;
}

bool PrivatePipeWire::startPulseLayer(double seconds, std::string* error) {
  double deadline = monotonicSeconds() + seconds;
  // The pid is stored before the wait, so stop() can still end a layer whose socket never
  // appeared.
  pulseLayer_ = spawnProcess({"pipewire-pulse"}, environment(), root_ + "/daemons.log", false).pid;
  std::string socket = runtime_ + "/pulse/native";
  while (!std::filesystem::exists(socket) && monotonicSeconds() < deadline)
    sleepBriefly();
  if (!std::filesystem::exists(socket)) {
    *error = "pipewire-pulse made no socket";
    return false;
  }
  return true;
}

void PrivatePipeWire::stop() {
  endProcess(pulseLayer_);
  pulseLayer_ = -1;
  endProcess(sessionManager_);
  sessionManager_ = -1;
  endProcess(server_);
  server_ = -1;
  bus_.stop();
}

void PrivatePipeWire::killServer() {
  // The guard matters because kill() takes -1 as every process we may signal and 0 as our own
  // process group.
  if (server_ <= 0) return;
  ::kill(server_, SIGKILL);
  int status = 0;
  ::waitpid(server_, &status, 0);
  // Once reaped, the pid may be given to another process, so it is forgotten and a later stop()
  // cannot signal it.
  server_ = -1;
}

pid_t PrivatePipeWire::spawn(const std::vector<std::string>& command) {
  // The pid is not kept, so stop() does not end this process; the caller passes it to end().
  return spawnProcess(command, environment(), root_ + "/clients.log", false).pid;
}

void PrivatePipeWire::end(pid_t pid) {
  endProcess(pid);
}

std::optional<std::string> PrivatePipeWire::run(const std::vector<std::string>& command,
                                                double seconds) {
  return runProcess(command, environment(), root_ + "/clients.log", seconds);
}

// Success means that pw-metadata stored the choice. The session manager acts on it afterwards, so
// the default in effect may still be the old one on return.
bool PrivatePipeWire::chooseDefaultSink(const std::string& name) {
  return run({"pw-metadata", "-n", "default", "0", "default.configured.audio.sink",
              R"({ "name": ")" + name + R"(" })", "Spa:String:JSON"},
             10)
      .has_value();
}

bool PrivatePipeWire::forceGraphRate(int rate) {
  return run({"pw-metadata", "-n", "settings", "0", "clock.force-rate", std::to_string(rate)}, 10)
      .has_value();
}

// A failed run, unparsable text and JSON of another type all become an empty array, so start() can
// loop over the result and simply try again.
nlohmann::json PrivatePipeWire::dump() {
  auto text = run({"pw-dump"}, 10);
  if (!text) return nlohmann::json::array();
  auto json = nlohmann::json::parse(*text, nullptr, false);
  return json.is_array() ? json : nlohmann::json::array();
}

}  // namespace mervanto
