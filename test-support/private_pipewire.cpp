// Starting, watching and stopping a private PipeWire for one test.
#include "test-support/private_pipewire.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <thread>

#include "test-support/process_harness.h"

namespace mervanto {

namespace {

double monotonic() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

void sleepBriefly() {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

// The null sinks and the virtual microphone, added to the server's own objects. The
// first sink's higher priority makes it the default.
constexpr char kConfiguration[] = R"(context.objects = [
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

// Whether `pid` is gone or a zombie that someone else has to reap.
bool gone(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// Reaps our child `pid` when it has ended; true once it is gone.
bool reaped(pid_t pid) {
  int status = 0;
  pid_t rc = ::waitpid(pid, &status, WNOHANG);
  return rc == pid || (rc < 0 && gone(pid));
}

// Ends our child `pid`: SIGTERM, then SIGKILL after 5 seconds; reaps it.
void endProcess(pid_t pid) {
  if (pid <= 0) return;
  auto over = [&] { return reaped(pid); };
  ::kill(pid, SIGTERM);
  double deadline = monotonic() + 5;
  while (!over() && monotonic() < deadline)
    sleepBriefly();
  if (over()) return;
  ::kill(pid, SIGKILL);
  deadline = monotonic() + 5;
  while (!over() && monotonic() < deadline)
    sleepBriefly();
}

struct Spawned {
  pid_t pid = -1;
  // Our end of the child's standard output, when asked for.
  int output = -1;
};

Spawned spawnWith(const std::vector<std::string>& command,
                  const std::map<std::string, std::string>& environment, const std::string& log,
                  bool captureOutput) {
  std::vector<std::string> envStrings = environmentWith(environment);
  std::vector<char*> envp;
  for (auto& e : envStrings)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> args = command;
  std::vector<char*> argv;
  for (auto& a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  int out[2] = {-1, -1};
  if (captureOutput) {
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  }
  posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  Spawned spawned;
  int rc = posix_spawnp(&spawned.pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (captureOutput) {
    ::close(out[1]);
    spawned.output = out[0];
  }
  if (rc != 0) {
    if (spawned.output >= 0) ::close(spawned.output);
    throw std::runtime_error("cannot start " + command[0]);
  }
  return spawned;
}

// Reads `fd` until `done` holds for what was read, it ends, or `seconds` pass.
std::string readFrom(int fd, double seconds, const std::function<bool(const std::string&)>& done) {
  std::string text;
  double deadline = monotonic() + seconds;
  while (!done(text)) {
    double left = deadline - monotonic();
    if (left <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left * 1000) + 1) <= 0) continue;
    char chunk[65536];
    ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) break;
    text.append(chunk, static_cast<size_t>(n));
  }
  return text;
}

}  // namespace

PrivatePipeWire::PrivatePipeWire() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "mervanto-pipewire-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  root_ = pattern;
  runtime_ = root_ + "/runtime";
  for (const char* name : {"/runtime", "/home", "/state", "/config", "/data", "/config/pipewire",
                           "/config/pipewire/pipewire.conf.d"}) {
    std::filesystem::create_directories(root_ + name);
  }
  ::chmod(runtime_.c_str(), 0700);
  std::ofstream(root_ + "/config/pipewire/pipewire.conf.d/mervanto-test.conf") << kConfiguration;
}

PrivatePipeWire::~PrivatePipeWire() {
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::map<std::string, std::string> PrivatePipeWire::environment() const {
  std::map<std::string, std::string> environment{
      {"XDG_RUNTIME_DIR", runtime_},        {"PIPEWIRE_RUNTIME_DIR", runtime_},
      {"PIPEWIRE_REMOTE", "pipewire-0"},    {"HOME", root_ + "/home"},
      {"XDG_STATE_HOME", root_ + "/state"}, {"XDG_CONFIG_HOME", root_ + "/config"},
      {"XDG_DATA_HOME", root_ + "/data"},
  };
  if (!busAddress_.empty()) environment["DBUS_SESSION_BUS_ADDRESS"] = busAddress_;
  return environment;
}

bool PrivatePipeWire::start(double seconds, std::string* error) {
  double deadline = monotonic() + seconds;
  std::string log = root_ + "/daemons.log";
  // The bus forks; its first process prints the address and the daemon's pid. As
  // a subreaper we inherit the daemon, so that we can reap it once it is stopped.
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  Spawned bus = spawnWith({"dbus-daemon", "--session", "--fork", "--print-address=1",
                           "--print-pid=1", "--address=unix:path=" + runtime_ + "/bus"},
                          environment(), log, true);
  std::string printed = readFrom(bus.output, deadline - monotonic(), [](const std::string& text) {
    return std::count(text.begin(), text.end(), '\n') >= 2;
  });
  ::close(bus.output);
  int status = 0;
  ::waitpid(bus.pid, &status, 0);
  auto newline = printed.find('\n');
  if (newline == std::string::npos || printed.find('\n', newline + 1) == std::string::npos) {
    *error = "the session bus did not start";
    return false;
  }
  busAddress_ = printed.substr(0, newline);
  bus_ = std::atoi(printed.c_str() + newline + 1);

  server_ = spawnWith({"pipewire"}, environment(), log, false).pid;
  std::string socket = runtime_ + "/pipewire-0";
  while (!std::filesystem::exists(socket) && monotonic() < deadline)
    sleepBriefly();
  if (!std::filesystem::exists(socket)) {
    *error = "pipewire made no socket";
    return false;
  }
  sessionManager_ = spawnWith({"wireplumber"}, environment(), log, false).pid;
  // Ready once the session manager has made our sink the default.
  while (monotonic() < deadline) {
    for (const auto& object : dump()) {
      if (object.value("type", "") != "PipeWire:Interface:Metadata") continue;
      if (!object.contains("metadata") || !object["metadata"].is_array()) continue;
      for (const auto& entry : object["metadata"]) {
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

void PrivatePipeWire::stop() {
  endProcess(sessionManager_);
  sessionManager_ = -1;
  endProcess(server_);
  server_ = -1;
  endProcess(bus_);
  bus_ = -1;
}

void PrivatePipeWire::killServer() {
  if (server_ <= 0) return;
  ::kill(server_, SIGKILL);
  int status = 0;
  ::waitpid(server_, &status, 0);
  server_ = -1;
}

pid_t PrivatePipeWire::spawn(const std::vector<std::string>& command) {
  return spawnWith(command, environment(), root_ + "/clients.log", false).pid;
}

void PrivatePipeWire::end(pid_t pid) {
  endProcess(pid);
}

std::optional<std::string> PrivatePipeWire::run(const std::vector<std::string>& command,
                                                double seconds) {
  Spawned child = spawnWith(command, environment(), root_ + "/clients.log", true);
  std::string output = readFrom(child.output, seconds, [](const std::string&) { return false; });
  ::close(child.output);
  double deadline = monotonic() + 1;
  int status = 0;
  pid_t rc;
  while ((rc = ::waitpid(child.pid, &status, WNOHANG)) == 0 && monotonic() < deadline)
    sleepBriefly();
  if (rc != child.pid) {
    endProcess(child.pid);
    return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

bool PrivatePipeWire::chooseDefaultSink(const std::string& name) {
  return run({"pw-metadata", "-n", "default", "0", "default.configured.audio.sink",
              R"({ "name": ")" + name + R"(" })", "Spa:String:JSON"},
             10)
      .has_value();
}

nlohmann::json PrivatePipeWire::dump() {
  auto text = run({"pw-dump"}, 10);
  if (!text) return nlohmann::json::array();
  auto json = nlohmann::json::parse(*text, nullptr, false);
  return json.is_array() ? json : nlohmann::json::array();
}

}  // namespace mervanto
