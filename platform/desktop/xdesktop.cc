/*
 * Reads the windows, monitors and pixels of an X server over xcb. Window and monitor queries share
 * one process-wide connection, kept in Q() and guarded by its mutex; each Capture owns a
 * connection of its own, so a grab does not hold up the queries. Open has to succeed before a
 * query can answer. From then on WithQueries takes the lock, reconnects when the connection has
 * broken and runs the query's lambda. Both kinds of connection start with ConnectTo and InternAll,
 * and both use the helpers that take the connection as an argument.
 */
#include "platform/desktop/xdesktop.h"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {
namespace desktop {
namespace x11 {

// What a connection knows of its screen and the atoms it asks by.
struct XScreenFacts {
  // Filled by ConnectTo from what the server said at connect time. The size can be out of date
  // later, so Monitors and the grabs ask for the root's geometry again.
  xcb_window_t root = 0;
  int width = 0;
  int height = 0;
  uint8_t depth = 0;
};

// The server hands out these numbers, so a set is good only for the server it was interned on and
// is fetched again after each connect.
struct XAtoms {
  xcb_atom_t client_list = XCB_ATOM_NONE;
  xcb_atom_t client_list_stacking = XCB_ATOM_NONE;
  xcb_atom_t supporting_wm_check = XCB_ATOM_NONE;
  xcb_atom_t net_wm_name = XCB_ATOM_NONE;
  xcb_atom_t utf8_string = XCB_ATOM_NONE;
  xcb_atom_t compound_text = XCB_ATOM_NONE;
  xcb_atom_t wm_state = XCB_ATOM_NONE;
  xcb_atom_t net_wm_state = XCB_ATOM_NONE;
  xcb_atom_t net_wm_state_hidden = XCB_ATOM_NONE;
  xcb_atom_t net_active_window = XCB_ATOM_NONE;
};

namespace {

// Properties longer than this many 32-bit units are not read whole: a
// title or a client list that long is not believed.
constexpr uint32_t kMaxPropertyUnits = 16384;
// One grab is at most this many bytes (8192 x 8192 ARGB).
constexpr uint64_t kMaxGrabBytes = uint64_t{8192} * 8192 * 4;

// The 0 asks the server to create the atom when it does not exist yet, so XCB_ATOM_NONE here means
// that the request itself failed, not that the name is unknown.
xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  if (r == nullptr) return XCB_ATOM_NONE;
  const xcb_atom_t atom = r->atom;
  free(r);
  return atom;
}

XAtoms InternAll(xcb_connection_t* c) {
  XAtoms a;
  a.client_list = Intern(c, "_NET_CLIENT_LIST");
  a.client_list_stacking = Intern(c, "_NET_CLIENT_LIST_STACKING");
  a.supporting_wm_check = Intern(c, "_NET_SUPPORTING_WM_CHECK");
  a.net_wm_name = Intern(c, "_NET_WM_NAME");
  a.utf8_string = Intern(c, "UTF8_STRING");
  a.compound_text = Intern(c, "COMPOUND_TEXT");
  a.wm_state = Intern(c, "WM_STATE");
  a.net_wm_state = Intern(c, "_NET_WM_STATE");
  a.net_wm_state_hidden = Intern(c, "_NET_WM_STATE_HIDDEN");
  a.net_active_window = Intern(c, "_NET_ACTIVE_WINDOW");
  return a;
}

// A property's bytes and type; false when the window or the server is gone,
// the property is absent, or it is of another type than |type| (asked for
// one type, the server answers a property of another with its real type and
// no bytes). XCB_GET_PROPERTY_TYPE_ANY takes any type, told in |got_type|.
bool Property(xcb_connection_t* c, uint32_t window, xcb_atom_t property,
              xcb_atom_t type, std::string* bytes, xcb_atom_t* got_type = nullptr) {
  // An atom that could not be interned counts as an absent property, without asking the server.
  if (property == XCB_ATOM_NONE) return false;
  xcb_generic_error_t* error = nullptr;
  xcb_get_property_reply_t* r = xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, property, type, 0, kMaxPropertyUnits), &error);
  free(error);
  if (r == nullptr) return false;
  // An absent property comes back as a reply of type XCB_ATOM_NONE, not as an error. |bytes| and
  // |got_type| are written only on success, so callers may try one property after another with the
  // same string.
  const bool ok = r->type != XCB_ATOM_NONE &&
                  (type == XCB_GET_PROPERTY_TYPE_ANY || r->type == type);
  if (ok) {
    const int length = xcb_get_property_value_length(r);
    bytes->assign(static_cast<const char*>(xcb_get_property_value(r)),
                  static_cast<size_t>(std::max(length, 0)));
    if (got_type) *got_type = r->type;
  }
  free(r);
  return ok;
}

// Splits a property of 32-bit items into its values. The copy avoids reading the string's bytes
// through a pointer of another type, and bytes beyond a multiple of four are dropped: 10 bytes
// give 2 words. Callers that want the first word check for at least 4 bytes beforehand.
std::vector<uint32_t> Words(const std::string& bytes) {
  std::vector<uint32_t> words(bytes.size() / 4);
  if (!words.empty()) std::memcpy(words.data(), bytes.data(), words.size() * 4);
  return words;
}

// Latin-1 codes equal the first 256 Unicode code points, so two UTF-8 bytes are enough for the
// upper half: 0xE9 becomes 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
std::string Latin1ToUtf8(const std::string& text) {
  std::string out;
  for (unsigned char ch : text) {
    if (ch < 0x80) {
      out.push_back(static_cast<char>(ch));
    } else {
      out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
      out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
  }
  return out;
}

// Returns a working connection that the caller must disconnect, or null with the reason in |why|
// when that is given. |screen| is written only on success.
xcb_connection_t* ConnectTo(const std::string& display, XScreenFacts* screen,
                            std::string* why) {
  int number = 0;
  // Given null, xcb takes the name from $DISPLAY. |number| receives the screen part of the name: 1
  // for ":0.1", and 0 when the name has none.
  xcb_connection_t* c = xcb_connect(display.empty() ? nullptr : display.c_str(), &number);
  // xcb reports a failed connect through an error state on the object it returns, and that object
  // still has to be disconnected.
  if (c == nullptr || xcb_connection_has_error(c)) {
    if (why) *why = "cannot connect to the X server of display \"" + display + "\"";
    if (c) xcb_disconnect(c);
    return nullptr;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  // Steps to the screen the name asked for; if the list ends before that, the check below refuses
  // the name.
  for (int i = 0; i < number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem || it.data == nullptr) {
    if (why) *why = "the X server has no such screen";
    xcb_disconnect(c);
    return nullptr;
  }
  screen->root = it.data->root;
  screen->width = it.data->width_in_pixels;
  screen->height = it.data->height_in_pixels;
  screen->depth = it.data->root_depth;
  return c;
}

// Errors of requests whose replies nobody waits for arrive as events: drop
// them, so that the queue does not grow.
void DrainEvents(xcb_connection_t* c) {
  while (xcb_generic_event_t* e = xcb_poll_for_event(c)) free(e);
}

// The queries' shared connection.
struct Queries {
  // Guards the fields below and is held for the whole of a query, including its round trips.
  std::mutex mutex;
  xcb_connection_t* c = nullptr;
  XScreenFacts screen;
  XAtoms atoms;
  // Kept so that a reconnect goes to the same server.
  std::string display;
  bool opened = false;  // Open succeeded once
  // Limits reconnecting, so that a dead server does not cost a connection attempt on each query.
  std::chrono::steady_clock::time_point last_try{};
};

// Leaked on purpose of lifetime: a static object would be destroyed at exit, when another thread
// may still be inside a query.
Queries& Q() {
  static Queries* q = new Queries();  // never destroyed
  return *q;
}

// Needs Q().mutex. Connects (again) when there is no working connection:
// at once the first time, then at most once a second.
bool ConnectedLocked(bool first) {
  Queries& q = Q();
  // Looks only at the state xcb already knows; a server that has just died is noticed by the next
  // round trip.
  if (q.c != nullptr && !xcb_connection_has_error(q.c)) return true;
  const auto now = std::chrono::steady_clock::now();
  if (!first && now - q.last_try < std::chrono::seconds(1)) return false;
  q.last_try = now;
  if (q.c != nullptr) {
    xcb_disconnect(q.c);
    q.c = nullptr;
  }
  q.c = ConnectTo(q.display, &q.screen, nullptr);
  if (q.c == nullptr) return false;
  // The server may have restarted and numbered its atoms differently, so the old set cannot be
  // kept.
  q.atoms = InternAll(q.c);
  return true;
}

// Runs |fn| (connection, queries) under the lock with a working
// connection; false when there is none.
template <typename Fn>
bool WithQueries(Fn fn) {
  // The mutex is not recursive, so |fn| must not call Exists, Title or any other function here
  // that takes it; the helpers that are handed the connection are for use inside.
  Queries& q = Q();
  std::lock_guard<std::mutex> lock(q.mutex);
  if (!q.opened || !ConnectedLocked(false)) return false;
  DrainEvents(q.c);
  const bool ok = fn(q.c, q);
  // Checked again because a connection that breaks halfway makes replies come back null, which
  // |fn| may have taken for an absent property or window.
  return ok && !xcb_connection_has_error(q.c);
}

// The root property alone proves nothing, since it outlives a window manager that has crashed. It
// names a window of the manager, and that window must carry the same property naming itself.
bool WindowManagerRuns(xcb_connection_t* c, const Queries& q) {
  std::string bytes;
  if (!Property(c, q.screen.root, q.atoms.supporting_wm_check, XCB_ATOM_WINDOW, &bytes) ||
      bytes.size() < 4) {
    return false;
  }
  const uint32_t check = Words(bytes)[0];
  // The check window names itself when the manager still runs.
  std::string again;
  return Property(c, check, q.atoms.supporting_wm_check, XCB_ATOM_WINDOW, &again) &&
         again.size() >= 4 && Words(again)[0] == check;
}

// Null when the window does not exist or the connection is broken; otherwise the caller frees the
// reply. Queries use it as their test of whether a window exists.
xcb_get_window_attributes_reply_t* Attributes(xcb_connection_t* c, uint32_t window) {
  xcb_generic_error_t* error = nullptr;
  xcb_get_window_attributes_reply_t* r =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), &error);
  free(error);
  return r;
}

// Two conventions are asked, as a window manager may set either: the state word in WM_STATE, whose
// type is the property's own atom, and the hidden flag in the _NET_WM_STATE list.
bool MinimizedOn(xcb_connection_t* c, const XAtoms& atoms, uint32_t window) {
  std::string bytes;
  if (Property(c, window, atoms.wm_state, atoms.wm_state, &bytes) && bytes.size() >= 4 &&
      Words(bytes)[0] == 3) {  // IconicState
    return true;
  }
  if (Property(c, window, atoms.net_wm_state, XCB_ATOM_ATOM, &bytes)) {
    for (uint32_t atom : Words(bytes)) {
      if (atom == atoms.net_wm_state_hidden) return true;
    }
  }
  return false;
}

}  // namespace

// Null keeps the display of the last successful Open, or takes $DISPLAY if there is none.
bool Open(const char* display) {
  Queries& q = Q();
  std::lock_guard<std::mutex> lock(q.mutex);
  std::string name = display ? display : (q.opened ? q.display : "");
  if (name.empty() && display == nullptr) {
    const char* env = getenv("DISPLAY");
    name = env ? env : "";
  }
  // Always a fresh connection: an old one may not know yet that its server
  // is gone.
  if (q.c != nullptr) {
    xcb_disconnect(q.c);
    q.c = nullptr;
  }
  q.display = name;
  // Passing true skips the once-a-second limit, so an explicit Open is tried at once. After a
  // failure |opened| is false and queries fail without reconnecting until another Open succeeds.
  q.opened = ConnectedLocked(true);
  return q.opened;
}

std::string DisplayName() {
  std::lock_guard<std::mutex> lock(Q().mutex);
  return Q().display;
}

// Gives the windows top first. A running window manager's own list is preferred, since the root's
// children may be frames that the manager wrapped around the application windows; without one the
// children of the root are taken.
bool ListWindows(std::vector<uint32_t>* windows) {
  return WithQueries([&](xcb_connection_t* c, Queries& q) {
    windows->clear();
    if (WindowManagerRuns(c, q)) {
      std::string bytes;
      if (Property(c, q.screen.root, q.atoms.client_list_stacking, XCB_ATOM_WINDOW, &bytes) ||
          Property(c, q.screen.root, q.atoms.client_list, XCB_ATOM_WINDOW, &bytes)) {
        // Bottom of the stack (or the oldest) first.
        std::vector<uint32_t> list = Words(bytes);
        // Reversed to put the top first: 10, 20, 30 in the property becomes 30, 20, 10. From the
        // plain client list, which is in order of age, this gives the newest first.
        windows->assign(list.rbegin(), list.rend());
        return true;
      }
    }
    xcb_generic_error_t* error = nullptr;
    xcb_query_tree_reply_t* tree =
        xcb_query_tree_reply(c, xcb_query_tree(c, q.screen.root), &error);
    free(error);
    if (tree == nullptr) return false;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    std::vector<xcb_get_window_attributes_cookie_t> cookies;
    // Sends all the requests before waiting for the first reply, so the whole list costs about one
    // round trip instead of one per window.
    for (int i = 0; i < count; ++i) cookies.push_back(xcb_get_window_attributes(c, children[i]));
    std::vector<uint32_t> bottom_first;
    for (int i = 0; i < count; ++i) {
      xcb_generic_error_t* e = nullptr;
      xcb_get_window_attributes_reply_t* a =
          xcb_get_window_attributes_reply(c, cookies[static_cast<size_t>(i)], &e);
      free(e);
      // The window was destroyed after the tree was read.
      if (a == nullptr) continue;
      // Override-redirect windows are menus, tooltips and the like that bypass the window manager,
      // and input-only windows have no pixels to show.
      if (!a->override_redirect && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT) {
        bottom_first.push_back(children[i]);
      }
      free(a);
    }
    // |children| points into this reply, so it is freed only after the last use of the ids.
    free(tree);
    windows->assign(bottom_first.rbegin(), bottom_first.rend());
    return true;
  });
}

bool Exists(uint32_t window) {
  return WithQueries([&](xcb_connection_t* c, Queries&) {
    xcb_get_window_attributes_reply_t* a = Attributes(c, window);
    free(a);
    return a != nullptr;
  });
}

// Viewable means that the window and all its ancestors are mapped; it may still be covered by
// others.
bool Viewable(uint32_t window) {
  return WithQueries([&](xcb_connection_t* c, Queries&) {
    xcb_get_window_attributes_reply_t* a = Attributes(c, window);
    const bool viewable = a != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE;
    free(a);
    return viewable;
  });
}

bool Minimized(uint32_t window) {
  return WithQueries([&](xcb_connection_t* c, Queries& q) {
    return MinimizedOn(c, q.atoms, window);
  });
}

// 0 stands for no owner, an unknown window and a missing connection alike.
uint32_t TransientFor(uint32_t window) {
  uint32_t owner = 0;
  WithQueries([&](xcb_connection_t* c, Queries&) {
    std::string bytes;
    if (Property(c, window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, &bytes) &&
        bytes.size() >= 4) {
      owner = Words(bytes)[0];
    }
    return true;
  });
  return owner;
}

// A window without a readable name is a success with an empty title; false is kept for a window
// that is gone or a missing connection. That is why the window is looked up first: Property alone
// cannot tell the two apart.
bool Title(uint32_t window, std::string* title) {
  return WithQueries([&](xcb_connection_t* c, Queries& q) {
    xcb_get_window_attributes_reply_t* a = Attributes(c, window);
    free(a);
    if (a == nullptr) return false;
    std::string bytes;
    if (Property(c, window, q.atoms.net_wm_name, q.atoms.utf8_string, &bytes)) {
      *title = bytes;
      return true;
    }
    title->clear();
    xcb_atom_t type = XCB_ATOM_NONE;
    // WM_NAME may come in several encodings, so any type is accepted here and the type received
    // decides how the bytes are converted.
    if (!Property(c, window, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, &bytes, &type)) {
      return true;
    }
    if (type == XCB_ATOM_STRING) {
      *title = Latin1ToUtf8(bytes);
    } else if (type == q.atoms.utf8_string) {
      *title = bytes;
    } else if (type == q.atoms.compound_text &&
               bytes.find_first_of("\x1B\x9B") == std::string::npos) {
      // Compound text begins in Latin-1 and changes its character sets only
      // by escape (or, for direction, control) sequences: without one it is
      // Latin-1 throughout. A text with them stays unread.
      *title = Latin1ToUtf8(bytes);
    }
    return true;
  });
}

bool ClassName(uint32_t window, std::string* name) {
  return WithQueries([&](xcb_connection_t* c, Queries&) {
    xcb_get_window_attributes_reply_t* a = Attributes(c, window);
    free(a);
    if (a == nullptr) return false;
    std::string bytes;
    name->clear();
    if (Property(c, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, &bytes)) {
      // "instance\0class\0"
      const size_t end = bytes.find('\0');
      if (end != std::string::npos) {
        const std::string rest = bytes.substr(end + 1);
        *name = Latin1ToUtf8(rest.substr(0, rest.find('\0')));
      }
    }
    return true;
  });
}

// True means that the server took the request. With a window manager running the raise is up to
// the manager and may come later, or not at all.
bool Raise(uint32_t window) {
  return WithQueries([&](xcb_connection_t* c, Queries& q) {
    xcb_get_window_attributes_reply_t* a = Attributes(c, window);
    free(a);
    if (a == nullptr) return false;
    if (WindowManagerRuns(c, q)) {
      xcb_client_message_event_t event;
      std::memset(&event, 0, sizeof(event));
      event.response_type = XCB_CLIENT_MESSAGE;
      event.format = 32;
      event.window = window;
      event.type = q.atoms.net_active_window;
      event.data.data32[0] = 2;  // from a pager: the user asked for it
      event.data.data32[1] = XCB_CURRENT_TIME;
      // Sent to the root with the two substructure masks, which is how a request reaches the
      // window manager.
      xcb_send_event(c, 0, q.screen.root,
                     XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                     reinterpret_cast<const char*>(&event));
    } else {
      const uint32_t above = XCB_STACK_MODE_ABOVE;
      xcb_configure_window(c, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    // xcb only buffers requests that have no reply. Waiting for this small one flushes them and
    // makes sure that the server has handled them before Raise returns.
    xcb_get_input_focus_reply_t* sync =
        xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    free(sync);
    return true;
  });
}

bool Size(uint32_t window, int* width, int* height) {
  return WithQueries([&](xcb_connection_t* c, Queries&) {
    xcb_generic_error_t* error = nullptr;
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), &error);
    free(error);
    if (g == nullptr) return false;
    *width = g->width;
    *height = g->height;
    free(g);
    return true;
  });
}

bool Monitors(std::vector<RECT>* monitors) {
  return WithQueries([&](xcb_connection_t* c, Queries& q) {
    monitors->clear();
    // This reply is cached and owned by xcb, so it is not freed, unlike the others.
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_randr_id);
    if (ext != nullptr && ext->present) {
      xcb_randr_query_version_reply_t* v = xcb_randr_query_version_reply(
          c, xcb_randr_query_version(c, 1, 5), nullptr);
      // The monitor list came with RandR 1.5: a server that answers 1.4 goes to the fallback
      // below, one that answers 1.5 or 2.0 does not.
      const bool has_monitors =
          v != nullptr && (v->major_version > 1 || v->minor_version >= 5);
      free(v);
      if (has_monitors) {
        xcb_randr_get_monitors_reply_t* m = xcb_randr_get_monitors_reply(
            c, xcb_randr_get_monitors(c, q.screen.root, 1), nullptr);
        if (m != nullptr) {
          for (xcb_randr_monitor_info_iterator_t it =
                   xcb_randr_get_monitors_monitors_iterator(m);
               it.rem; xcb_randr_monitor_info_next(&it)) {
            const xcb_randr_monitor_info_t* info = it.data;
            if (info->width == 0 || info->height == 0) continue;
            // The primary monitor first, as the system's enumeration has it.
            RECT r{info->x, info->y, info->x + info->width, info->y + info->height};
            if (info->primary) {
              // With monitors A, B and C of which B is primary, the result is B, A, C.
              monitors->insert(monitors->begin(), r);
            } else {
              monitors->push_back(r);
            }
          }
          free(m);
        }
      }
    }
    // Reached without RandR 1.5, after a failed request, or when no monitor had a size: the whole
    // root then counts as one monitor.
    if (monitors->empty()) {
      // The root's size as the server has it now (RandR may have changed it).
      xcb_get_geometry_reply_t* g =
          xcb_get_geometry_reply(c, xcb_get_geometry(c, q.screen.root), nullptr);
      if (g == nullptr) return false;
      monitors->push_back({0, 0, g->width, g->height});
      free(g);
    }
    return true;
  });
}

// ---------------------------------------------------------------------------

struct Capture::Impl {
  // Owned by this object and used without Q().mutex.
  xcb_connection_t* c = nullptr;
  XScreenFacts screen;
  XAtoms atoms;
  bool shm = false;
  // Stays set once a failure has been seen; a Capture does not reconnect.
  bool lost = false;
  int bits_per_pixel = 0;  // of the root's depth
  // The shared segment, grown as grabs need.
  xcb_shm_seg_t seg = 0;
  int shmid = -1;
  uint8_t* data = nullptr;
  size_t size = 0;

  // The detach request needs the connection, so the segment goes first.
  ~Impl() {
    FreeSegment();
    if (c) xcb_disconnect(c);
  }

  void FreeSegment() {
    if (data == nullptr) return;
    // Only the server's side needs the connection; our own mapping is released either way.
    if (!lost && c != nullptr) xcb_shm_detach(c, seg);
    shmdt(data);
    data = nullptr;
    size = 0;
  }

  bool Lost() {
    if (!lost && (c == nullptr || xcb_connection_has_error(c))) lost = true;
    return lost;
  }

  // Keeps a segment that is large enough, so repeated grabs of one size reuse it. One made for
  // 1280 x 720 (3686400 bytes) also serves 640 x 480, while 1920 x 1080 (8294400 bytes) replaces
  // it. On false no segment is held, and Get asks for the picture over the connection instead.
  bool EnsureSegment(size_t bytes) {
    if (data != nullptr && size >= bytes) return true;
    FreeSegment();
    shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shmid < 0) return false;
    void* at = shmat(shmid, nullptr, 0);
    if (at == reinterpret_cast<void*>(-1)) {
      shmctl(shmid, IPC_RMID, nullptr);
      return false;
    }
    seg = xcb_generate_id(c);
    // The checked request waits for the server's answer, so the server has attached, or refused,
    // before the id is marked for removal. A server on another machine is refused here, as it
    // cannot reach this memory.
    xcb_generic_error_t* error =
        xcb_request_check(c, xcb_shm_attach_checked(c, seg, static_cast<uint32_t>(shmid), 0));
    // Freed by the system once both sides have let go of it.
    shmctl(shmid, IPC_RMID, nullptr);
    if (error != nullptr) {
      free(error);
      shmdt(at);
      return false;
    }
    data = static_cast<uint8_t*>(at);
    size = bytes;
    return true;
  }

  // |width| x |height| pixels of |drawable| at (x, y) into |out| (rows of
  // |out_stride| bytes, at |out_x|, |out_y|).
  bool Get(uint32_t drawable, int x, int y, int width, int height, uint8_t* out,
           size_t out_stride, int out_x, int out_y, std::string* why) {
    // Connect admits only screens of 32 bits per pixel, so a row is exactly four bytes per pixel
    // without padding.
    const size_t row = static_cast<size_t>(width) * 4;
    const size_t bytes = row * static_cast<size_t>(height);
    const uint8_t* pixels = nullptr;
    xcb_shm_get_image_reply_t* shm_reply = nullptr;
    xcb_get_image_reply_t* plain_reply = nullptr;
    xcb_generic_error_t* error = nullptr;
    // The server writes the picture straight into the segment, and the reply only says that it is
    // done; the plain request carries the pixels over the connection.
    if (shm && EnsureSegment(bytes)) {
      shm_reply = xcb_shm_get_image_reply(
          c,
          xcb_shm_get_image(c, drawable, static_cast<int16_t>(x), static_cast<int16_t>(y),
                            static_cast<uint16_t>(width), static_cast<uint16_t>(height),
                            ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, seg, 0),
          &error);
      if (shm_reply != nullptr) pixels = data;
    } else {
      plain_reply = xcb_get_image_reply(
          c,
          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, drawable, static_cast<int16_t>(x),
                        static_cast<int16_t>(y), static_cast<uint16_t>(width),
                        static_cast<uint16_t>(height), ~0u),
          &error);
      if (plain_reply != nullptr &&
          static_cast<size_t>(xcb_get_image_data_length(plain_reply)) >= bytes) {
        pixels = xcb_get_image_data(plain_reply);
      }
    }
    // |pixels| points into the segment or into |plain_reply|, so the replies are freed only after
    // the copy.
    const bool ok = pixels != nullptr;
    if (ok) {
      for (int r = 0; r < height; ++r) {
        const uint8_t* src = pixels + row * static_cast<size_t>(r);
        uint8_t* dst = out + out_stride * static_cast<size_t>(out_y + r) +
                       static_cast<size_t>(out_x) * 4;
        std::memcpy(dst, src, row);
        // The fourth byte is unused at depth 24 and may hold anything, so it is made opaque.
        for (int i = 0; i < width; ++i) dst[i * 4 + 3] = 0xFF;
      }
    } else if (why) {
      *why = Lost() ? "the X server went away"
                    : error ? "the X server refused the picture (error " +
                                  std::to_string(error->error_code) + ")"
                            : "the X server sent a short picture";
    }
    free(error);
    free(shm_reply);
    free(plain_reply);
    return ok;
  }
};

Capture::Capture(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
Capture::~Capture() = default;

// On any failure after ConnectTo, the Impl's destructor closes the connection.
std::unique_ptr<Capture> Capture::Connect(const std::string& display, std::string* why) {
  auto impl = std::make_unique<Impl>();
  impl->c = ConnectTo(display, &impl->screen, why);
  if (impl->c == nullptr) return nullptr;
  impl->atoms = InternAll(impl->c);
  // Depth and storage size differ: a depth of 24 is commonly stored in 32 bits, and the server
  // lists the storage size for each depth.
  for (xcb_format_iterator_t it = xcb_setup_pixmap_formats_iterator(xcb_get_setup(impl->c));
       it.rem; xcb_format_next(&it)) {
    if (it.data->depth == impl->screen.depth) impl->bits_per_pixel = it.data->bits_per_pixel;
  }
  if (impl->bits_per_pixel != 32 || impl->screen.depth < 24) {
    if (why) {
      *why = "the X server's pixels are not 32-bit true colour (depth " +
             std::to_string(impl->screen.depth) + ")";
    }
    return nullptr;
  }
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(impl->c, &xcb_shm_id);
  if (ext != nullptr && ext->present) {
    xcb_shm_query_version_reply_t* v =
        xcb_shm_query_version_reply(impl->c, xcb_shm_query_version(impl->c), nullptr);
    // An answer shows only that the server knows the extension; whether it can share memory with
    // this process is settled by the attach in EnsureSegment.
    impl->shm = v != nullptr;
    free(v);
  }
  return std::unique_ptr<Capture>(new Capture(std::move(impl)));
}

bool Capture::lost() const { return impl_->Lost(); }

bool Capture::Alive() {
  if (impl_->Lost()) return false;
  // Lost alone sees only failures xcb has already met. This round trip makes a dead connection
  // show itself.
  free(xcb_get_input_focus_reply(impl_->c, xcb_get_input_focus(impl_->c), nullptr));
  return !impl_->Lost();
}

Capture::State Capture::WindowState(uint32_t window) {
  if (impl_->Lost()) return kLost;
  DrainEvents(impl_->c);
  xcb_get_window_attributes_reply_t* a = Attributes(impl_->c, window);
  // A null reply can mean a destroyed window or a broken connection, so the connection is asked
  // before the window is called gone.
  if (a == nullptr) return impl_->Lost() ? kLost : kGone;
  const bool viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
  free(a);
  // A window that is not mapped counts as minimized, whatever its properties say.
  if (!viewable || MinimizedOn(impl_->c, impl_->atoms, window)) {
    return impl_->Lost() ? kLost : kMinimized;
  }
  return kShown;
}

bool Capture::GrabRoot(const RECT& bounds, std::vector<uint8_t>* argb, int* width,
                       int* height, std::string* why) {
  if (impl_->Lost()) {
    if (why) *why = "the X server went away";
    return false;
  }
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(
      impl_->c, xcb_get_geometry(impl_->c, impl_->screen.root), nullptr);
  if (g == nullptr) {
    if (why) *why = impl_->Lost() ? "the X server went away" : "no root geometry";
    return false;
  }
  // A request that reaches beyond the root is refused by the server, so the bounds are cut to it:
  // a monitor from 1280 to 3200 on a root 2560 wide gives a picture 1280 wide.
  const long left = std::max<long>(bounds.left, 0);
  const long top = std::max<long>(bounds.top, 0);
  const long right = std::min<long>(bounds.right, g->width);
  const long bottom = std::min<long>(bounds.bottom, g->height);
  free(g);
  if (right <= left || bottom <= top ||
      static_cast<uint64_t>(right - left) * static_cast<uint64_t>(bottom - top) * 4 >
          kMaxGrabBytes) {
    if (why) *why = "the monitor lies outside the screen or is too large";
    return false;
  }
  const int w = static_cast<int>(right - left);
  const int h = static_cast<int>(bottom - top);
  argb->resize(static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  if (!impl_->Get(impl_->screen.root, static_cast<int>(left), static_cast<int>(top), w, h,
                  argb->data(), static_cast<size_t>(w) * 4, 0, 0, why)) {
    return false;
  }
  *width = w;
  *height = h;
  return true;
}

// The picture has the window's full size even when part of it lies off the screen; the pixels that
// cannot be read come out as opaque black.
bool Capture::GrabWindow(uint32_t window, std::vector<uint8_t>* argb, int* width,
                         int* height, std::string* why) {
  if (impl_->Lost()) {
    if (why) *why = "the X server went away";
    return false;
  }
  xcb_connection_t* c = impl_->c;
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, window), nullptr);
  if (g == nullptr) {
    if (why) *why = impl_->Lost() ? "the X server went away" : "the window is gone";
    return false;
  }
  const int w = g->width;
  const int h = g->height;
  free(g);
  // Where the window's top left corner lies on the root; negative when it is off the left or top
  // edge.
  xcb_translate_coordinates_reply_t* at = xcb_translate_coordinates_reply(
      c, xcb_translate_coordinates(c, window, impl_->screen.root, 0, 0), nullptr);
  xcb_get_geometry_reply_t* root = xcb_get_geometry_reply(
      c, xcb_get_geometry(c, impl_->screen.root), nullptr);
  if (at == nullptr || root == nullptr) {
    free(at);
    free(root);
    if (why) *why = impl_->Lost() ? "the X server went away" : "the window is gone";
    return false;
  }
  // The part of the window on the screen, in the window's coordinates.
  const int x0 = std::max(0, -at->dst_x);
  const int y0 = std::max(0, -at->dst_y);
  const int x1 = std::min(w, root->width - at->dst_x);
  const int y1 = std::min(h, root->height - at->dst_y);
  free(at);
  free(root);
  // Checked before the buffer is allocated, as the size comes from another program's window.
  if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4 > kMaxGrabBytes) {
    if (why) *why = "the window is too large";
    return false;
  }
  argb->assign(static_cast<size_t>(w) * static_cast<size_t>(h) * 4, 0);
  // A window wholly off the screen has no part to ask for and still succeeds, with an all-black
  // picture.
  if (x1 > x0 && y1 > y0 &&
      !impl_->Get(window, x0, y0, x1 - x0, y1 - y0, argb->data(), static_cast<size_t>(w) * 4,
                  x0, y0, why)) {
    return false;
  }
  // Get has set the alpha of the part it copied; this covers the rest.
  for (size_t i = 3; i < argb->size(); i += 4) (*argb)[i] = 0xFF;
  *width = w;
  *height = h;
  return true;
}

}  // namespace x11
}  // namespace desktop
}  // namespace platform
