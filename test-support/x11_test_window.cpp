// A window for the X window tests: made with the given class, geometry and type,
// placed where asked (the window manager is told the user chose the position), its
// id written on standard output once the window is mapped. It stays until killed.
//
//   x11_test_window INSTANCE CLASS WIDTHxHEIGHT+X+Y [--no-pid] [--type dock|utility|desktop]
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

xcb_atom_t atom(xcb_connection_t* connection, const std::string& name) {
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(name.size()), name.c_str()),
      nullptr);
  xcb_atom_t result = XCB_ATOM_NONE;
  if (reply) result = reply->atom;
  std::free(reply);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s INSTANCE CLASS WxH+X+Y [--no-pid] [--type TYPE]\n", argv[0]);
    return 64;
  }
  unsigned width = 0, height = 0;
  int x = 0, y = 0;
  if (std::sscanf(argv[3], "%ux%u+%d+%d", &width, &height, &x, &y) != 4) return 64;
  bool withPid = true;
  std::string type;
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-pid") == 0) withPid = false;
    if (std::strcmp(argv[i], "--type") == 0 && i + 1 < argc) type = argv[++i];
  }

  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(connection)) return 1;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber; ++i)
    xcb_screen_next(&screens);
  xcb_screen_t* screen = screens.data;

  xcb_window_t window = xcb_generate_id(connection);
  uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, static_cast<int16_t>(x),
                    static_cast<int16_t>(y), static_cast<uint16_t>(width),
                    static_cast<uint16_t>(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);

  std::string windowClass = std::string(argv[1]) + '\0' + argv[2] + '\0';
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
                      8, static_cast<uint32_t>(windowClass.size()), windowClass.data());
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME, XCB_ATOM_STRING,
                      8, static_cast<uint32_t>(std::strlen(argv[2])), argv[2]);
  // WM_NORMAL_HINTS: position and size chosen by the user (USPosition | USSize).
  uint32_t hints[18] = {1 | 2, static_cast<uint32_t>(x), static_cast<uint32_t>(y), width, height};
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                      XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
  if (withPid) {
    uint32_t pid = static_cast<uint32_t>(::getpid());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom(connection, "_NET_WM_PID"),
                        XCB_ATOM_CARDINAL, 32, 1, &pid);
  }
  if (!type.empty()) {
    std::string upper;
    for (char ch : type)
      upper += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    xcb_atom_t kind = atom(connection, "_NET_WM_WINDOW_TYPE_" + upper);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                        atom(connection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &kind);
  }
  xcb_map_window(connection, window);
  xcb_flush(connection);

  bool announced = false;
  while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
    if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && !announced) {
      std::printf("0x%x\n", window);
      std::fflush(stdout);
      announced = true;
    }
    std::free(event);
  }
  xcb_disconnect(connection);
  return 0;
}
