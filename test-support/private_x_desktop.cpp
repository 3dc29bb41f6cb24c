// Starting, watching and stopping a private X desktop for one test.
#include "test-support/private_x_desktop.h"

#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "test-support/test_daemons.h"

namespace mervanto {

namespace {

// Whether a window manager has announced itself on `display`'s screen: the root's
// _NET_SUPPORTING_WM_CHECK names a window (set by openbox once it manages it).
bool windowManagerRuns(const std::string& display) {
  xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
  bool runs = false;
  if (!xcb_connection_has_error(connection)) {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
    if (atom && atom->atom != XCB_ATOM_NONE) {
      xcb_get_property_reply_t* property = xcb_get_property_reply(
          connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1),
          nullptr);
      runs = property && xcb_get_property_value_length(property) == 4;
      free(property);
    }
    free(atom);
  }
  xcb_disconnect(connection);
  return runs;
}

}  // namespace

PrivateXDesktop::PrivateXDesktop()
    : root_(makeTemporaryDirectory("mervanto-xdesktop")),
      runtime_(root_ + "/runtime"),
      bus_(root_ + "/bus", runtime_ + "/bus") {
  for (const char* name : {"/runtime", "/home", "/config", "/data", "/cache", "/state"})
    std::filesystem::create_directories(root_ + name);
  ::chmod(runtime_.c_str(), 0700);
}

PrivateXDesktop::~PrivateXDesktop() {
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::map<std::string, std::string> PrivateXDesktop::environment() const {
  std::map<std::string, std::string> environment{
      {"HOME", root_ + "/home"},
      {"XDG_RUNTIME_DIR", runtime_},
      {"XDG_CONFIG_HOME", root_ + "/config"},
      {"XDG_DATA_HOME", root_ + "/data"},
      {"XDG_CACHE_HOME", root_ + "/cache"},
      {"XDG_STATE_HOME", root_ + "/state"},
      {"GSETTINGS_BACKEND", "memory"},
  };
  if (!display_.empty()) environment["DISPLAY"] = display_;
  if (!bus_.address().empty()) environment["DBUS_SESSION_BUS_ADDRESS"] = bus_.address();
  return environment;
}

bool PrivateXDesktop::start(bool windowManager, double seconds, std::string* error) {
  double deadline = monotonicSeconds() + seconds;
  std::string log = root_ + "/daemons.log";
  // The server picks a free display itself and writes its number, once it accepts
  // clients, to the descriptor -displayfd names: here our pipe on its standard output.
  SpawnedProcess server =
      spawnProcess({"Xvfb", "-displayfd", "1", "-screen", "0",
                    std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24",
                    "-nolisten", "tcp"},
                   environment(), log, true);
  server_ = server.pid;
  std::string number =
      readOutputUntil(server.output, deadline - monotonicSeconds(),
                      [](const std::string& text) { return text.find('\n') != std::string::npos; });
  ::close(server.output);
  if (number.find('\n') == std::string::npos) {
    *error = "Xvfb did not start (see " + log + ")";
    return false;
  }
  display_ = ":" + number.substr(0, number.find('\n'));

  if (!bus_.start(environment(), deadline - monotonicSeconds(), error)) return false;
  if (!windowManager) return true;

  windowManager_ = spawnProcess({"openbox", "--sm-disable"}, environment(), log, false).pid;
  while (monotonicSeconds() < deadline) {
    if (windowManagerRuns(display_)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  *error = "openbox did not manage the screen";
  return false;
}

void PrivateXDesktop::stop() {
  endProcess(windowManager_);
  windowManager_ = -1;
  bus_.stop();
  endProcess(server_);
  server_ = -1;
  display_.clear();
}

pid_t PrivateXDesktop::spawn(const std::vector<std::string>& command) {
  return spawnProcess(command, environment(), root_ + "/clients.log", false).pid;
}

void PrivateXDesktop::end(pid_t pid) {
  endProcess(pid);
}

std::optional<std::string> PrivateXDesktop::run(const std::vector<std::string>& command,
                                                double seconds) {
  return runProcess(command, environment(), root_ + "/clients.log", seconds);
}

}  // namespace mervanto
