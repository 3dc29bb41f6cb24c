// The xcb requests of the display's reads.
#include "platform/linux/x11_connection.h"

#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>
#include <cstring>
#include <utility>

namespace mervanto::linuxdesk {

namespace {

// Frees what xcb hands over.
struct Freed {
  // Replies, events and errors are allocated by xcb with malloc, so they need free and not delete.
  void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Freed>;

// Answers the reply of a request through `read` (an xcb_*_reply function), freeing
// any error.
template <typename Reply, typename Read, typename Cookie>
Owned<Reply> replyTo(xcb_connection_t* connection, Read read, Cookie cookie) {
  xcb_generic_error_t* error = nullptr;
  // Null when the request failed or the connection broke, so callers test the result before
  // reading it. Freeing a null `error` does nothing.
  Owned<Reply> reply(read(connection, cookie, &error));
  std::free(error);
  return reply;
}

// Reads an EWMH reply into `out` through `read` (an xcb_ewmh_get_*_reply function);
// false when the property is missing or the window gone.
template <typename Out, typename Read>
bool ewmhReply(xcb_ewmh_connection_t* ewmh, Read read, xcb_get_property_cookie_t cookie, Out* out) {
  xcb_generic_error_t* error = nullptr;
  // On success the list and string readers leave `out` pointing into a reply it now owns, which
  // the caller must wipe; after false there is nothing to wipe and `out` may hold no value.
  bool ok = read(ewmh, cookie, out, &error) != 0;
  std::free(error);
  return ok;
}

// The first type it recognises decides, as a window lists its types in order of preference: an
// unknown atom, then DOCK, then NORMAL gives dock. An empty list, or one of unknown atoms only,
// counts as normal.
X11WindowKind kindOf(const xcb_ewmh_connection_t& ewmh, const xcb_ewmh_get_atoms_reply_t& types) {
  for (uint32_t i = 0; i < types.atoms_len; ++i) {
    xcb_atom_t type = types.atoms[i];
    if (type == ewmh._NET_WM_WINDOW_TYPE_NORMAL || type == ewmh._NET_WM_WINDOW_TYPE_DIALOG ||
        type == ewmh._NET_WM_WINDOW_TYPE_SPLASH) {
      return X11WindowKind::normal;
    }
    if (type == ewmh._NET_WM_WINDOW_TYPE_UTILITY || type == ewmh._NET_WM_WINDOW_TYPE_TOOLBAR ||
        type == ewmh._NET_WM_WINDOW_TYPE_MENU) {
      return X11WindowKind::floating;
    }
    if (type == ewmh._NET_WM_WINDOW_TYPE_DOCK) return X11WindowKind::dock;
    if (type == ewmh._NET_WM_WINDOW_TYPE_DESKTOP) return X11WindowKind::desktop;
    if (type == ewmh._NET_WM_WINDOW_TYPE_NOTIFICATION || type == ewmh._NET_WM_WINDOW_TYPE_TOOLTIP ||
        type == ewmh._NET_WM_WINDOW_TYPE_POPUP_MENU ||
        type == ewmh._NET_WM_WINDOW_TYPE_DROPDOWN_MENU || type == ewmh._NET_WM_WINDOW_TYPE_COMBO ||
        type == ewmh._NET_WM_WINDOW_TYPE_DND) {
      return X11WindowKind::popUp;
    }
  }
  return X11WindowKind::normal;
}

// WM_CLASS: two NUL-terminated strings, the instance name and the class name.
void readClass(const xcb_get_property_reply_t* reply, X11Window& window) {
  // A missing property arrives as a reply with another type, so both names stay unset.
  if (!reply || reply->type != XCB_ATOM_STRING || reply->format != 8) return;
  const char* text = static_cast<const char*>(xcb_get_property_value(reply));
  size_t length = static_cast<size_t>(xcb_get_property_value_length(reply));
  // The value may lack its final NUL, so each search is bounded by the length. For
  // "xterm\0XTerm\0" the length is 12 and `end` is 5: the class name starts at 6 with at most 6
  // bytes to search. For "xterm" alone, 6 < 5 fails and the class name stays unset.
  size_t end = strnlen(text, length);
  window.instanceName = std::string(text, end);
  if (end + 1 < length)
    window.className = std::string(text + end + 1, strnlen(text + end + 1, length - end - 1));
}

// The requests of one window, sent together.
struct WindowRequests {
  // Each cookie stands for one reply that has to be collected exactly once. The property cookies
  // share one type, so the compiler does not notice when the order here and the order of the
  // initialiser in windows() differ.
  xcb_window_t id;
  xcb_get_window_attributes_cookie_t attributes;
  xcb_get_geometry_cookie_t geometry;
  xcb_translate_coordinates_cookie_t origin;
  xcb_get_property_cookie_t pid, windowClass, state, type, extents, name, legacyName;
};

// The title: _NET_WM_NAME (UTF-8), else WM_NAME as it stands.
std::optional<std::string> readTitle(xcb_ewmh_connection_t* ewmh, xcb_connection_t* c,
                                     xcb_get_property_cookie_t name,
                                     xcb_get_property_cookie_t legacyName) {
  std::optional<std::string> title;
  xcb_ewmh_get_utf8_strings_reply_t utf8{};
  // A _NET_WM_NAME that is present but empty still counts as the title; WM_NAME does not replace
  // it.
  if (ewmhReply(ewmh, xcb_ewmh_get_wm_name_reply, name, &utf8)) {
    // The string is not NUL-terminated, hence the length, and it is copied before the wipe
    // releases it.
    title = std::string(utf8.strings, utf8.strings_len);
    xcb_ewmh_get_utf8_strings_reply_wipe(&utf8);
  }
  // Collected even when the title is already known, or the reply would stay queued in the
  // connection.
  auto legacy = replyTo<xcb_get_property_reply_t>(c, xcb_get_property_reply, legacyName);
  // The request accepts any property type, so the format is checked: only 8-bit data is text, and
  // a missing property has format 0.
  if (!title && legacy && legacy->format == 8) {
    title = std::string(static_cast<const char*>(xcb_get_property_value(legacy.get())),
                        static_cast<size_t>(xcb_get_property_value_length(legacy.get())));
  }
  return title;
}

}  // namespace

// Owns the connection and the atom table for the whole life of an X11Connection. open() fills it
// step by step and may drop it half made, so the destructor has to cope with each of those stages.
struct X11Connection::State {
  xcb_connection_t* connection = nullptr;
  xcb_ewmh_connection_t ewmh{};
  int screen = 0;
  xcb_window_t root = 0;
  // Whether the server answers X-Resource requests.
  bool resources = false;

  // The wipe only frees two pointers, which are null until the atoms are requested. xcb_disconnect
  // is also due for a connection that failed to open.
  ~State() {
    xcb_ewmh_connection_wipe(&ewmh);
    xcb_disconnect(connection);
  }
};

X11Connection::X11Connection(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined here because unique_ptr needs the complete State to destroy it, and the header only
// declares it.
X11Connection::~X11Connection() = default;

std::unique_ptr<X11Connection> X11Connection::open() {
  auto made = std::make_unique<State>();
  // A null name means the DISPLAY variable, and `screen` receives the screen number it names.
  // Failure is not a null pointer but an object in an error state, which ~State still releases on
  // the early return.
  made->connection = xcb_connect(nullptr, &made->screen);
  if (xcb_connection_has_error(made->connection)) return nullptr;
  xcb_intern_atom_cookie_t* atoms = xcb_ewmh_init_atoms(made->connection, &made->ewmh);
  xcb_generic_error_t* error = nullptr;
  bool named = xcb_ewmh_init_atoms_replies(&made->ewmh, atoms, &error) != 0;
  std::free(error);
  if (!named) {
    // Freed already by the failed call.
    made->ewmh.screens = nullptr;
    // With both pointers null, the wipe in ~State does not free them a second time.
    made->ewmh._NET_WM_CM_Sn = nullptr;
    return nullptr;
  }
  made->root = made->ewmh.screens[made->screen]->root;
  // Waits for the server's answer the first time. The result belongs to xcb's cache and must not
  // be freed.
  const xcb_query_extension_reply_t* res = xcb_get_extension_data(made->connection, &xcb_res_id);
  made->resources = res && res->present;
  // The constructor is private, so make_unique cannot call it.
  return std::unique_ptr<X11Connection>(new X11Connection(std::move(made)));
}

bool X11Connection::broken() const {
  // The error state is permanent for a connection, and reads on a broken one yield missing replies
  // that look like vanished windows. That is why a caller should ask after its reads as well as
  // before them.
  return xcb_connection_has_error(state_->connection) != 0;
}

X11Connection::ClientList X11Connection::clientList(bool treeAtOnce) {
  xcb_connection_t* c = state_->connection;
  xcb_ewmh_connection_t* ewmh = &state_->ewmh;
  xcb_get_property_cookie_t stackingCookie =
      xcb_ewmh_get_client_list_stacking(ewmh, state_->screen);
  // Sent before the stacking reply is awaited, so both answers share one round trip.
  xcb_get_property_cookie_t activeCookie = xcb_ewmh_get_active_window(ewmh, state_->screen);
  std::optional<xcb_query_tree_cookie_t> treeCookie;
  if (treeAtOnce) treeCookie = xcb_query_tree(c, state_->root);
  ClientList list;
  xcb_ewmh_get_windows_reply_t stacking;
  // `stacking` is filled only when this is true. An empty list from a window manager still counts
  // as managed, so it does not fall back to the root's children.
  list.managed =
      ewmhReply(ewmh, xcb_ewmh_get_client_list_stacking_reply, stackingCookie, &stacking);
  if (list.managed) {
    list.bottomToTop.assign(stacking.windows, stacking.windows + stacking.windows_len);
    xcb_ewmh_get_windows_reply_wipe(&stacking);
  }
  xcb_window_t active = 0;
  // Window 0 means that no window is active, so it leaves the optional empty.
  if (ewmhReply(ewmh, xcb_ewmh_get_active_window_reply, activeCookie, &active) && active != 0) {
    list.activeWindow = active;
  }
  // Costs a second round trip, and only when no list was found and the tree was not requested up
  // front.
  if (!list.managed && !treeCookie) treeCookie = xcb_query_tree(c, state_->root);
  if (treeCookie) {
    // Every reply is taken, so that none is left waiting in the connection.
    auto tree = replyTo<xcb_query_tree_reply_t>(c, xcb_query_tree_reply, *treeCookie);
    // With a managed list the tree reply is discarded. The server gives children bottom to top,
    // the order the list needs, so nothing is reversed.
    if (!list.managed && tree) {
      xcb_window_t* children = xcb_query_tree_children(tree.get());
      list.bottomToTop.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }
  }
  return list;
}

// Works in two passes, sending the requests of all windows and then collecting replies in the same
// order. The result keeps the order of `ids` but can be shorter, so match its entries by id and
// not by index.
std::vector<X11Window> X11Connection::windows(const std::vector<uint32_t>& ids, bool managed) {
  xcb_connection_t* c = state_->connection;
  xcb_ewmh_connection_t* ewmh = &state_->ewmh;
  xcb_window_t root = state_->root;
  std::vector<WindowRequests> requests;
  requests.reserve(ids.size());
  for (xcb_window_t id : ids) {
    requests.push_back(WindowRequests{
        id,
        xcb_get_window_attributes(c, id),
        xcb_get_geometry(c, id),
        xcb_translate_coordinates(c, id, root, 0, 0),
        xcb_ewmh_get_wm_pid(ewmh, id),
        xcb_get_property(c, 0, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
        xcb_ewmh_get_wm_state(ewmh, id),
        xcb_ewmh_get_wm_window_type(ewmh, id),
        xcb_ewmh_get_frame_extents(ewmh, id),
        xcb_ewmh_get_wm_name(ewmh, id),
        xcb_get_property(c, 0, id, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
    });
  }
  std::vector<X11Window> windows;
  for (const WindowRequests& r : requests) {
    // Every reply is taken, so that none is left waiting in the connection.
    auto attributes = replyTo<xcb_get_window_attributes_reply_t>(c, xcb_get_window_attributes_reply,
                                                                 r.attributes);
    auto geometry = replyTo<xcb_get_geometry_reply_t>(c, xcb_get_geometry_reply, r.geometry);
    auto origin =
        replyTo<xcb_translate_coordinates_reply_t>(c, xcb_translate_coordinates_reply, r.origin);
    auto windowClass = replyTo<xcb_get_property_reply_t>(c, xcb_get_property_reply, r.windowClass);
    uint32_t pid = 0;
    bool hasPid = ewmhReply(ewmh, xcb_ewmh_get_wm_pid_reply, r.pid, &pid);
    xcb_ewmh_get_atoms_reply_t states;
    bool hasStates = ewmhReply(ewmh, xcb_ewmh_get_wm_state_reply, r.state, &states);
    xcb_ewmh_get_atoms_reply_t types;
    bool hasTypes = ewmhReply(ewmh, xcb_ewmh_get_wm_window_type_reply, r.type, &types);
    // Zeroed so that a window without frame extents gets decorations of width 0.
    xcb_ewmh_get_extents_reply_t extents{};
    ewmhReply(ewmh, xcb_ewmh_get_frame_extents_reply, r.extents, &extents);
    std::optional<std::string> title = readTitle(ewmh, c, r.name, r.legacyName);

    X11Window window;
    window.id = r.id;
    window.title = std::move(title);
    // A declared pid of 0 is treated as none, which lets addConnectionPids fill it in.
    if (hasPid && pid != 0) window.pid = pid;
    readClass(windowClass.get(), window);
    // The type and state lists are wiped before the checks further down that skip a window, so a
    // skipped window leaks neither.
    if (hasTypes) {
      window.kind = kindOf(*ewmh, types);
      xcb_ewmh_get_atoms_reply_wipe(&types);
    }
    if (hasStates) {
      for (uint32_t i = 0; i < states.atoms_len; ++i) {
        if (states.atoms[i] == ewmh->_NET_WM_STATE_HIDDEN) window.hidden = true;
        if (states.atoms[i] == ewmh->_NET_WM_STATE_ABOVE) window.above = true;
      }
      xcb_ewmh_get_atoms_reply_wipe(&states);
    }
    // Gone meanwhile: not a window any more.
    if (!attributes || !geometry || !origin) continue;
    if (!managed &&
        (attributes->map_state != XCB_MAP_STATE_VIEWABLE || attributes->override_redirect)) {
      continue;
    }
    // With a window manager, windows that are not viewable stay in the result and are only marked
    // here.
    window.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    // The origin is inside the border; the decorations lie around the border.
    double border = geometry->border_width;
    // An origin of (105, 130), size 800x600, border 1 and extents of 4 left, 4 right, 24 top and 4
    // bottom give a frame at (100, 105) of 810x630, while the area stays (105, 130) 800x600.
    // `border` is a double so that the sums are too: the extents are unsigned, and integer
    // arithmetic would wrap for a window left of or above the root's origin.
    window.frame = Rect{origin->dst_x - border - extents.left, origin->dst_y - border - extents.top,
                        geometry->width + 2 * border + extents.left + extents.right,
                        geometry->height + 2 * border + extents.top + extents.bottom};
    window.area = Rect{static_cast<double>(origin->dst_x), static_cast<double>(origin->dst_y),
                       static_cast<double>(geometry->width), static_cast<double>(geometry->height)};
    windows.push_back(std::move(window));
  }
  return windows;
}

void X11Connection::addConnectionPids(std::vector<X11Window>& windows, ConnectionPids which) {
  if (!state_->resources) return;
  xcb_connection_t* c = state_->connection;
  // Points into `windows`, so that vector must not grow or shrink until the replies have been
  // read.
  std::vector<std::pair<X11Window*, xcb_res_query_client_ids_cookie_t>> asked;
  for (X11Window& window : windows) {
    if (which == ConnectionPids::forUndeclared && window.pid) continue;
    // Any resource id identifies the client that created it, so the window's own id is enough.
    xcb_res_client_id_spec_t spec{window.id, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
    asked.emplace_back(&window, xcb_res_query_client_ids(c, 1, &spec));
  }
  for (auto& [window, cookie] : asked) {
    auto ids = replyTo<xcb_res_query_client_ids_reply_t>(c, xcb_res_query_client_ids_reply, cookie);
    if (!ids) continue;
    for (auto it = xcb_res_query_client_ids_ids_iterator(ids.get()); it.rem;
         xcb_res_client_id_value_next(&it)) {
      // The value is read only if the entry is a pid and holds at least one word; a client without
      // a known local pid leaves the window unchanged.
      if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
          xcb_res_client_id_value_value_length(it.data) >= 1) {
        uint32_t pid = *xcb_res_client_id_value_value(it.data);
        if (which == ConnectionPids::forEvery) window->connectionPid = pid;
        // A declared pid is kept. With forEvery, a window naming 7 on a connection of process 4242
        // ends with pid 7 and connectionPid 4242; one naming none gets 4242 in both.
        if (!window->pid) window->pid = pid;
      }
    }
  }
}

// Returns one entry for each id, in the same order, so callers can pair the two by index.
std::vector<std::optional<X11Connection::WindowClass>> X11Connection::watchClasses(
    const std::vector<uint32_t>& ids) {
  xcb_connection_t* c = state_->connection;
  std::vector<xcb_get_property_cookie_t> cookies;
  cookies.reserve(ids.size());
  for (xcb_window_t id : ids) {
    // The server handles requests in order: a change after the watch is made comes as
    // an event, one before it is in the read.
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    // Sets this connection's own event mask and leaves other clients' masks alone. No reply is
    // awaited: if the window is gone, the error arrives among the events and takeChanges drops it.
    xcb_change_window_attributes(c, id, XCB_CW_EVENT_MASK, &mask);
    cookies.push_back(xcb_get_property(c, 0, id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256));
  }
  std::vector<std::optional<WindowClass>> classes;
  classes.reserve(ids.size());
  for (xcb_get_property_cookie_t cookie : cookies) {
    xcb_generic_error_t* error = nullptr;
    Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(c, cookie, &error));
    // A window that is gone answers with an error; one without a class with no value.
    bool gone = error != nullptr || !reply;
    std::free(error);
    // An empty entry means the window is gone, while a WindowClass with both names unset means it
    // exists without a class. Callers can retry the first and remember the second.
    if (gone) {
      classes.emplace_back();
      continue;
    }
    // A scratch window, used only because readClass writes its names into one.
    X11Window read;
    readClass(reply.get(), read);
    classes.push_back(WindowClass{std::move(read.instanceName), std::move(read.className)});
  }
  return classes;
}

X11Connection::Changes X11Connection::takeChanges() {
  Changes changes;
  // Polling does not wait, so the loop ends when no event is at hand. A window can appear twice in
  // a list, or in both lists, when it changed more than once.
  while (xcb_generic_event_t* event = xcb_poll_for_event(state_->connection)) {
    Owned<xcb_generic_event_t> owned(event);
    // The top bit marks events sent by another client through SendEvent; masking it off lets them
    // match the same cases.
    switch (event->response_type & 0x7f) {
      case XCB_PROPERTY_NOTIFY: {
        auto* property = reinterpret_cast<xcb_property_notify_event_t*>(event);
        // The watch reports every property of the window, so title and state changes arrive here
        // too and are ignored.
        if (property->atom == XCB_ATOM_WM_CLASS) changes.classChanged.push_back(property->window);
        break;
      }
      case XCB_DESTROY_NOTIFY:
        changes.destroyed.push_back(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
        break;
      default:
        // Errors (0), and the moves, maps and other changes of the watched windows.
        break;
    }
  }
  return changes;
}

}  // namespace mervanto::linuxdesk
