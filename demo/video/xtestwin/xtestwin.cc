// Top-level windows of known content on an X server, for the tests of
// screen and window sharing: each shows the virtual desktop's picture
// (platform/desktop/desktopfixture.h, FillVirtualPicture) of its seed, with
// the frame number in its band counting at --fps. Commands come one a line
// on standard input; each is answered by one line on standard output.
//
//   xtestwin [--display NAME] [--fps N]
//   open NAME SEED WIDTH HEIGHT X Y TITLE...   -> "window NAME XID"
//   open-legacy NAME SEED WIDTH HEIGHT X Y TITLE...
//                   the same, titled as an older toolkit writes it: WM_NAME
//                   of type STRING, and a _NET_WM_NAME of another type
//                   (COMPOUND_TEXT), which is no title
//   minimise NAME   unmapped, WM_STATE iconic (as a window manager leaves it)
//   restore NAME    mapped again, WM_STATE normal
//   close NAME      destroyed
//   shot XID PATH   a PNG of window XID (any client's; "root" for the
//                   screen) -> "shot WIDTHxHEIGHT"
//   quit
// Errors answer "error WHAT"; the program goes on.
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "demo/common/bgra_png.h"
#include "platform/desktop/desktopfixture.h"

namespace {

// Runs a single loop that animates a set of X windows and obeys commands between frames. Each pass
// in main redraws the mapped windows when a frame is due, repaints those the server reports as
// exposed, and waits briefly for input; complete lines go to Command, whose returned string is the
// answer. Command keeps the windows in a map by name, and Draw computes a picture afresh from the
// seed and frame number, so no pixels are kept between paintings. The connection, screen and
// graphics context are globals that main sets before any other function uses them.
struct TestWindow {
  xcb_window_t id = 0;
  uint64_t seed = 0;
  int width = 0;
  int height = 0;
  // Read by the frame loop to decide whether to paint; minimise clears it and restore sets it.
  bool mapped = true;
};

xcb_connection_t* g_c = nullptr;
xcb_screen_t* g_screen = nullptr;
// One context serves every window because it is made on the root, whose depth the windows copy; X
// wants the depths to match.
xcb_gcontext_t g_gc = 0;

// Asks the server and waits for the reply, one round trip a call. The 0 lets the server create a
// name it does not know yet. A failed request gives XCB_ATOM_NONE, and the reply is the caller's
// to free.
xcb_atom_t Atom(const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
      g_c, xcb_intern_atom(g_c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
  const xcb_atom_t atom = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  free(r);
  return atom;
}

void Answer(const std::string& line) {
  // endl flushes, so that a program waiting on a pipe gets the answer at once.
  std::cout << line << std::endl;
}

// The window's picture of |frame|, in row bands within the request size.
void Draw(const TestWindow& w, uint32_t frame) {
  std::vector<uint8_t> argb(static_cast<size_t>(w.width) * w.height * 4);
  platform::desktop::FillVirtualPicture(w.seed, w.width, w.height, frame, argb.data());
  const size_t row = static_cast<size_t>(w.width) * 4;
  // The server's limit counts units of four bytes, and 64 bytes are kept back for the request's
  // header. With a limit of 65535 units, 262076 bytes remain; a 640 pixel row takes 2560, so a
  // band has 102 rows and a height of 480 goes out as four bands of 102 and one of 72.
  const size_t limit = static_cast<size_t>(xcb_get_maximum_request_length(g_c)) * 4 - 64;
  const int rows = static_cast<int>(std::max<size_t>(1, limit / row));
  for (int y = 0; y < w.height; y += rows) {
    const int n = std::min(rows, w.height - y);
    xcb_put_image(g_c, XCB_IMAGE_FORMAT_Z_PIXMAP, w.id, g_gc, static_cast<uint16_t>(w.width),
                  static_cast<uint16_t>(n), 0, static_cast<int16_t>(y), 0, g_screen->root_depth,
                  static_cast<uint32_t>(row * n), argb.data() + row * y);
  }
}

void SetWmState(xcb_window_t window, uint32_t state) {
  const xcb_atom_t wm_state = Atom("WM_STATE");
  // The property holds the state and an icon window, here none. State 1 is normal and 3 is iconic.
  const uint32_t value[2] = {state, XCB_NONE};
  xcb_change_property(g_c, XCB_PROP_MODE_REPLACE, window, wm_state, wm_state, 32, 2, value);
}

std::string Shot(xcb_window_t window, const std::string& path) {
  // The size comes from the server because the window may belong to another client. An id that
  // names no window gives a null reply.
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(g_c, xcb_get_geometry(g_c, window), nullptr);
  if (g == nullptr) return "error no window";
  const int width = g->width, height = g->height;
  free(g);
  xcb_get_image_reply_t* image = xcb_get_image_reply(
      g_c, xcb_get_image(g_c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                         static_cast<uint16_t>(width), static_cast<uint16_t>(height), ~0u),
      nullptr);
  if (image == nullptr) return "error no picture";
  // Guards the four bytes a pixel that the PNG writer is told of: a 100x50 window needs 20000
  // bytes, and a 16-bit screen would deliver only 10000, which answers "error png".
  const bool ok = xcb_get_image_data_length(image) >= width * height * 4 &&
                  demo::WriteBgraPng(path, xcb_get_image_data(image), static_cast<uint32_t>(width),
                                   static_cast<uint32_t>(height), static_cast<uint32_t>(width) * 4);
  // The pixel data lies inside the reply, so it is freed only after the PNG is written.
  free(image);
  return ok ? "shot " + std::to_string(width) + "x" + std::to_string(height) : "error png";
}

// Carries out one line and returns its answer, errors included, as text. The requests are only
// queued here; main flushes them after each command.
std::string Command(const std::string& line, std::map<std::string, TestWindow>* windows,
                    uint32_t frame) {
  std::istringstream in(line);
  std::string verb, name;
  in >> verb;
  if (verb == "open" || verb == "open-legacy") {
    TestWindow w;
    int x = 0, y = 0;
    in >> name >> w.seed >> w.width >> w.height >> x >> y;
    std::string title;
    // Takes the rest of the line, so a title may contain spaces. If an earlier field did not
    // parse, the stream has already failed, the title stays empty and the usage error follows.
    std::getline(in >> std::ws, title);
    if (!in && title.empty()) return "error usage: open NAME SEED WIDTH HEIGHT X Y TITLE";
    // Keeps the size within the 16-bit fields of the requests and the picture buffer within 8192 *
    // 8192 * 4 bytes, 256 MiB.
    if (w.width < 1 || w.height < 1 || w.width > 8192 || w.height > 8192) return "error size";
    w.id = xcb_generate_id(g_c);
    // The values have to stand in the order of their mask bits, background pixel before event
    // mask.
    const uint32_t values[2] = {g_screen->black_pixel, XCB_EVENT_MASK_EXPOSURE};
    xcb_create_window(g_c, XCB_COPY_FROM_PARENT, w.id, g_screen->root, static_cast<int16_t>(x),
                      static_cast<int16_t>(y), static_cast<uint16_t>(w.width),
                      static_cast<uint16_t>(w.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      g_screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    // The type of this property is the only thing in which the two open verbs differ.
    xcb_change_property(g_c, XCB_PROP_MODE_REPLACE, w.id, Atom("_NET_WM_NAME"),
                        Atom(verb == "open" ? "UTF8_STRING" : "COMPOUND_TEXT"), 8,
                        static_cast<uint32_t>(title.size()), title.data());
    xcb_change_property(g_c, XCB_PROP_MODE_REPLACE, w.id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        static_cast<uint32_t>(title.size()), title.data());
    // WM_CLASS is two strings, each ended by a null. sizeof counts the literal's closing null as
    // well, which makes 18 bytes.
    static const char kClass[] = "xtestwin\0XTestWin";
    xcb_change_property(g_c, XCB_PROP_MODE_REPLACE, w.id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                        sizeof(kClass), kClass);
    SetWmState(w.id, 1);
    xcb_map_window(g_c, w.id);
    // Painted now so as not to wait for the next frame; if the window is not yet visible, its
    // expose event brings another painting.
    Draw(w, frame);
    (*windows)[name] = w;
    return "window " + name + " " + std::to_string(w.id);
  }
  // Handled ahead of the name lookup, since its operand is a window id and not a name in the map.
  if (verb == "shot") {
    std::string id, path;
    in >> id >> path;
    if (path.empty()) return "error usage: shot XID PATH";
    // Base 0 accepts both decimal and 0x ids.
    return Shot(id == "root" ? g_screen->root
                             : static_cast<xcb_window_t>(strtoul(id.c_str(), nullptr, 0)),
                path);
  }
  in >> name;
  // The remaining verbs need an open window, so an unknown name is answered before the verb is
  // checked.
  auto it = windows->find(name);
  if (it == windows->end()) return "error no window " + name;
  TestWindow& w = it->second;
  if (verb == "minimise") {
    xcb_unmap_window(g_c, w.id);
    SetWmState(w.id, 3);
    w.mapped = false;
  } else if (verb == "restore") {
    SetWmState(w.id, 1);
    xcb_map_window(g_c, w.id);
    w.mapped = true;
    Draw(w, frame);
  } else if (verb == "close") {
    xcb_destroy_window(g_c, w.id);
    // |w| refers into the map, so the erase comes after its last use.
    windows->erase(it);
  } else {
    return "error unknown command " + verb;
  }
  return "done " + verb + " " + name;
}

}  // namespace

int main(int argc, char** argv) {
  std::string display;
  int fps = 12;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--display" && i + 1 < argc) {
      display = argv[++i];
    } else if (arg == "--fps" && i + 1 < argc) {
      // At least 1, since the frame period is a division by it; text that is no number gives 1
      // too.
      fps = std::max(1, atoi(argv[++i]));
    } else {
      fprintf(stderr, "usage: xtestwin [--display NAME] [--fps N]\n");
      return 2;
    }
  }
  int number = 0;
  g_c = xcb_connect(display.empty() ? nullptr : display.c_str(), &number);
  // xcb_connect returns an object even when it fails, so the error has to be asked for.
  if (xcb_connection_has_error(g_c)) {
    fprintf(stderr, "xtestwin: cannot connect to the X server\n");
    return 1;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(g_c));
  // |number| is the screen taken from the display name; the iterator is stepped that many times.
  for (int i = 0; i < number && it.rem; ++i) xcb_screen_next(&it);
  g_screen = it.data;
  g_gc = xcb_generate_id(g_c);
  xcb_create_gc(g_c, g_gc, g_screen->root, 0, nullptr);
  xcb_flush(g_c);
  Answer("ready");

  std::map<std::string, TestWindow> windows;
  uint32_t frame = 0;
  // 83333 microseconds at the default of 12.
  const auto period = std::chrono::microseconds(1000000 / fps);
  auto next = std::chrono::steady_clock::now() + period;
  std::string pending;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= next) {
      ++frame;
      for (auto& entry : windows) {
        if (entry.second.mapped) Draw(entry.second, frame);
      }
      // Added to the schedule and not to the present time, so small delays do not add up. After a
      // long stall the next frame is set one period from now, so missed frames are dropped and not
      // painted in a burst.
      next += period;
      if (next < now) next = now + period;
      xcb_flush(g_c);
    }
    while (xcb_generic_event_t* e = xcb_poll_for_event(g_c)) {
      // The mask strips the bit that marks events sent by another client.
      if ((e->response_type & 0x7F) == XCB_EXPOSE) {
        const auto* expose = reinterpret_cast<xcb_expose_event_t*>(e);
        for (auto& entry : windows) {
          // A count of 0 marks the last of a run of expose events, so the whole window is painted
          // once for the run.
          if (entry.second.id == expose->window && expose->count == 0) Draw(entry.second, frame);
        }
      }
      free(e);
    }
    if (xcb_connection_has_error(g_c)) {
      fprintf(stderr, "xtestwin: the X server went away\n");
      return 1;
    }
    // Sends out the repaints before the wait; otherwise they would sit in the client's buffer.
    xcb_flush(g_c);
    pollfd fds[1] = {{STDIN_FILENO, POLLIN, 0}};
    // Never below 0, because a negative timeout makes poll wait without end.
    const int wait = static_cast<int>(std::max<int64_t>(
        0, std::chrono::duration_cast<std::chrono::milliseconds>(
               next - std::chrono::steady_clock::now()).count()));
    // Only standard input is polled, so the wait is cut to 20 ms to have X events looked at in
    // time.
    if (poll(fds, 1, std::min(wait, 20)) > 0) {
      char buffer[4096];
      const ssize_t got = read(STDIN_FILENO, buffer, sizeof(buffer));
      // End of input closes the program just as quit does.
      if (got <= 0) break;
      pending.append(buffer, static_cast<size_t>(got));
      // One read may bring several lines or part of one; whole lines are taken off and the
      // remainder waits in |pending| for the next read.
      for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (line == "quit") {
          xcb_disconnect(g_c);
          return 0;
        }
        if (!line.empty()) Answer(Command(line, &windows, frame));
        xcb_flush(g_c);
      }
    }
  }
  // With the connection closed the server destroys this client's windows, so none is destroyed by
  // hand.
  xcb_disconnect(g_c);
  return 0;
}
