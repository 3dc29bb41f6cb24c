// Starting, watching and stopping a private X desktop for one test.
#include "test-support/private_x_desktop.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "test-support/test_daemons.h"

namespace mervanto {

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
      nullptr);
  xcb_atom_t result = XCB_ATOM_NONE;
  if (reply) result = reply->atom;
  std::free(reply);
  return result;
}

// Whether a window manager has announced itself on `display`'s screen: the root's
// _NET_SUPPORTING_WM_CHECK names a window.
bool windowManagerAnnounced(xcb_connection_t* connection, xcb_window_t root) {
  xcb_atom_t check = atom(connection, "_NET_SUPPORTING_WM_CHECK");
  if (check == XCB_ATOM_NONE) return false;
  xcb_get_property_reply_t* property = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, root, check, XCB_ATOM_WINDOW, 0, 1), nullptr);
  bool announced = property && xcb_get_property_value_length(property) == 4;
  std::free(property);
  return announced;
}

// Whether the root's _NET_CLIENT_LIST holds `window`.
bool listsClient(xcb_connection_t* connection, xcb_window_t root, xcb_window_t window) {
  xcb_atom_t list = atom(connection, "_NET_CLIENT_LIST");
  xcb_get_property_reply_t* property = xcb_get_property_reply(
      connection, xcb_get_property(connection, 0, root, list, XCB_ATOM_WINDOW, 0, 4096), nullptr);
  bool listed = false;
  if (property) {
    auto* windows = static_cast<xcb_window_t*>(xcb_get_property_value(property));
    int count = xcb_get_property_value_length(property) / 4;
    listed = std::find(windows, windows + count, window) != windows + count;
  }
  std::free(property);
  return listed;
}

// Whether the window manager maps a probe window within `seconds`. Announced is not
// yet ready: openbox can leave a request that comes during its start unanswered
// until some later event wakes it, so the probe pokes it with a root property change
// now and then.
bool windowManagerMaps(xcb_connection_t* connection, xcb_screen_t* screen, double seconds) {
  xcb_window_t probe = xcb_generate_id(connection);
  uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, screen->root, 0, 0, 10, 10, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
  xcb_map_window(connection, probe);
  xcb_flush(connection);
  xcb_atom_t poke = atom(connection, "_MERVANTO_TEST_POKE");
  double deadline = monotonicSeconds() + seconds;
  bool mapped = false;
  while (!mapped && monotonicSeconds() < deadline && !xcb_connection_has_error(connection)) {
    pollfd p{xcb_get_file_descriptor(connection), POLLIN, 0};
    if (::poll(&p, 1, 200) == 0) {
      uint32_t value = 1;
      xcb_change_property(connection, XCB_PROP_MODE_REPLACE, screen->root, poke, XCB_ATOM_CARDINAL,
                          32, 1, &value);
      xcb_flush(connection);
    }
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection)) {
      if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY) mapped = true;
      std::free(event);
    }
  }
  xcb_destroy_window(connection, probe);
  xcb_delete_property(connection, screen->root, poke);
  xcb_flush(connection);
  // The window manager is done with the probe before anything else is asked of it.
  while (mapped && listsClient(connection, screen->root, probe) && monotonicSeconds() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  return mapped;
}

// Waits at most `seconds` until a window manager manages the screen of `connection`.
bool windowManagerReady(xcb_connection_t* connection, double seconds) {
  double deadline = monotonicSeconds() + seconds;
  if (xcb_connection_has_error(connection)) return false;
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
  while (!windowManagerAnnounced(connection, screen->root) && monotonicSeconds() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return windowManagerMaps(connection, screen, deadline - monotonicSeconds());
}

// What the daemons wrote, for a failure's message.
std::string logText(const std::string& path) {
  std::ifstream file(path);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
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
  // Without -noreset it resets whenever its last client leaves, and refuses the
  // clients that come meanwhile (the readiness check below is such a client).
  SpawnedProcess server =
      spawnProcess({"Xvfb", "-displayfd", "1", "-screen", "0",
                    std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24",
                    "-nolisten", "tcp", "-noreset"},
                   environment(), log, true);
  server_ = server.pid;
  std::string number =
      readOutputUntil(server.output, deadline - monotonicSeconds(),
                      [](const std::string& text) { return text.find('\n') != std::string::npos; });
  ::close(server.output);
  if (number.find('\n') == std::string::npos) {
    *error = "Xvfb did not start: " + logText(log);
    return false;
  }
  display_ = ":" + number.substr(0, number.find('\n'));

  if (!bus_.start(environment(), deadline - monotonicSeconds(), error)) return false;
  if (!windowManager) return true;

  windowManager_ = spawnProcess({"openbox", "--sm-disable"}, environment(), log, false).pid;
  // The probe's connection stays open while the desktop runs: the X server gives a
  // closed client's window ids to the next client, and the window manager, not quite
  // done with the probe, took that client's first window for it (a 12×35 frame).
  probeConnection_ = xcb_connect(display_.c_str(), nullptr);
  if (windowManagerReady(probeConnection_, deadline - monotonicSeconds())) return true;
  *error = "openbox did not manage the screen " + display_ + " (server " +
           (::kill(server_, 0) == 0 ? "alive" : "gone") + "): " + logText(log);
  return false;
}

void PrivateXDesktop::stop() {
  if (probeConnection_) xcb_disconnect(probeConnection_);
  probeConnection_ = nullptr;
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
