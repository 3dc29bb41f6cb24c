// A window for the X window tests: made with the given class, geometry and type,
// placed where asked (the window manager is told the user chose the position), its
// id written on standard output once the window is mapped. It stays until killed.
// --pid names another pid in _NET_WM_PID than the program's own, --no-pid none;
// --count makes that many windows of the class, each a little below and right of the
// last, and writes the first one's id once all are mapped.
//
//   x11_test_window INSTANCE CLASS WIDTHxHEIGHT+X+Y [--no-pid | --pid PID]
//                   [--type dock|utility|desktop] [--count N]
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
    std::fprintf(stderr,
                 "usage: %s INSTANCE CLASS WxH+X+Y [--no-pid | --pid PID] [--type TYPE] "
                 "[--count N]\n",
                 argv[0]);
    return 64;
  }
  unsigned width = 0, height = 0;
  int x = 0, y = 0;
  if (std::sscanf(argv[3], "%ux%u+%d+%d", &width, &height, &x, &y) != 4) return 64;
  bool withPid = true;
  auto namedPid = static_cast<uint32_t>(::getpid());
  std::string type;
  int count = 1;
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-pid") == 0) withPid = false;
    if (std::strcmp(argv[i], "--pid") == 0 && i + 1 < argc)
      namedPid = static_cast<uint32_t>(std::strtoul(argv[++i], nullptr, 10));
    if (std::strcmp(argv[i], "--type") == 0 && i + 1 < argc) type = argv[++i];
    if (std::strcmp(argv[i], "--count") == 0 && i + 1 < argc) count = std::atoi(argv[++i]);
  }
  if (count < 1) return 64;

  int screenNumber = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(connection)) return 1;
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screenNumber; ++i)
    xcb_screen_next(&screens);
  xcb_screen_t* screen = screens.data;

  std::string windowClass = std::string(argv[1]) + '\0' + argv[2] + '\0';
  xcb_atom_t pidAtom = atom(connection, "_NET_WM_PID");
  xcb_atom_t typeAtom = atom(connection, "_NET_WM_WINDOW_TYPE");
  xcb_atom_t kind = XCB_ATOM_NONE;
  if (!type.empty()) {
    std::string upper;
    for (char ch : type)
      upper += static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 'a' + 'A' : ch);
    kind = atom(connection, "_NET_WM_WINDOW_TYPE_" + upper);
  }
  xcb_window_t first = XCB_WINDOW_NONE;
  for (int i = 0; i < count; ++i) {
    xcb_window_t window = xcb_generate_id(connection);
    if (i == 0) first = window;
    int left = x + i % 50;
    int top = y + i % 40;
    uint32_t values[] = {screen->white_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root,
                      static_cast<int16_t>(left), static_cast<int16_t>(top),
                      static_cast<uint16_t>(width), static_cast<uint16_t>(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS,
                        XCB_ATOM_STRING, 8, static_cast<uint32_t>(windowClass.size()),
                        windowClass.data());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, static_cast<uint32_t>(std::strlen(argv[2])), argv[2]);
    // WM_NORMAL_HINTS: position and size chosen by the user (USPosition | USSize).
    uint32_t hints[18] = {1 | 2, static_cast<uint32_t>(left), static_cast<uint32_t>(top), width,
                          height};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_NORMAL_HINTS,
                        XCB_ATOM_WM_SIZE_HINTS, 32, 18, hints);
    if (withPid) {
      xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, pidAtom, XCB_ATOM_CARDINAL, 32,
                          1, &namedPid);
    }
    if (kind != XCB_ATOM_NONE) {
      xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, typeAtom, XCB_ATOM_ATOM, 32, 1,
                          &kind);
    }
    xcb_map_window(connection, window);
  }
  xcb_flush(connection);

  int mapped = 0;
  while (xcb_generic_event_t* event = xcb_wait_for_event(connection)) {
    if ((event->response_type & 0x7f) == XCB_MAP_NOTIFY && ++mapped == count) {
      std::printf("0x%x\n", first);
      std::fflush(stdout);
    }
    std::free(event);
  }
  xcb_disconnect(connection);
  return 0;
}
