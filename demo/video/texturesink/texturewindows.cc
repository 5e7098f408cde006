/*
 * Shows video textures in X11 windows, one window for each texture id, and tells the caller
 * whether a frame went out. Draw takes a frame of B, G, R, A pixels, makes or resizes the window,
 * converts the rows into an image buffer and sends it, through shared memory where the server
 * accepts that and with XPutImage otherwise. Open has to come first, as it chooses the pixel
 * format without which Draw refuses frames. Events are taken in by HandleEvents, both from the
 * caller's poll loop and from Draw itself; they repaint exposed parts, note closed windows and
 * count finished puts. X errors and a lost connection reach the shared state through Xlib handlers
 * as flags, which the methods test after their requests.
 */
#include "demo/video/texturesink/texturewindows.h"

// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
// clang-format on
#include <errno.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <utility>

#include "platform/clock.h"

namespace texturesink {

namespace {

// How long a put may take the server before its segment is given up.
constexpr int kPutTimeoutMs = 2000;
// The minor code of the extension's attach request.
constexpr int kShmAttachRequest = 1;

// The names stand in the order of X's visual class numbers, StaticGray 0 to DirectColor 5. Open
// passes -1 when the server described no default visual, which gives "unknown".
const char* VisualClassName(int c) {
  static const char* const kNames[] = {"StaticGray",  "GrayScale", "StaticColor",
                                       "PseudoColor", "TrueColor", "DirectColor"};
  return c >= 0 && c < 6 ? kNames[c] : "unknown";
}

std::string Hex(unsigned long v) {
  char text[24];
  snprintf(text, sizeof(text), "0x%lx", v);
  return text;
}

void Log(const std::string& line) {
  fprintf(stderr, "texturesink: %s\n", line.c_str());
  fflush(stderr);
}

// One channel value |v| (8 bits) in the bits of |mask|: cut to fewer bits,
// or widened by repeating its bits (so that 255 stays all ones).
uint32_t Place(uint8_t v, unsigned long mask) {
  // Counting the trailing zeros of 0 is undefined, so an empty mask leaves here. For mask 0xf800
  // and v 255, shift is 11 and bits is 5; 255 loses its low 3 bits, becomes 31 and lands as
  // 0xf800.
  if (mask == 0) return 0;
  const int shift = __builtin_ctzl(mask);
  int bits = __builtin_popcountl(mask);
  if (bits > 24) bits = 24;
  uint64_t x = 0;
  int have = 0;
  // A mask wider than 8 bits takes several rounds: for 10 bits, v 0x80 becomes 0x8080 with have at
  // 16, and dropping the low 6 bits leaves 0x202.
  while (have < bits) {
    x = x << 8 | v;
    have += 8;
  }
  x >>= have - bits;
  return static_cast<uint32_t>((x << shift) & mask);
}

}  // namespace

// How the server wants a pixel: bytes a pixel, their order, and per channel
// the bits each 8-bit value becomes.
struct PixelFormat {
  bool direct = false;  // B, G, R, A bytes as they are
  int bytes = 4;
  bool msb_first = false;
  uint32_t fill = 0;  // the bits of a 32-bit pixel that no colour uses
  // One entry per 8-bit value, already shifted into place, so a pixel is just the OR of three
  // lookups and fill.
  uint32_t red[256], green[256], blue[256];

  PixelFormat(unsigned long red_mask, unsigned long green_mask, unsigned long blue_mask,
              int bits_per_pixel, bool msb) {
    // Open lets through 8, 16, 24 or 32 bits a pixel, so the division leaves no remainder.
    bytes = bits_per_pixel / 8;
    msb_first = msb;
    // With these masks and the least significant byte first, a 32-bit pixel lies in memory as
    // blue, green, red and a spare byte, which is the layout of the input.
    direct = bytes == 4 && !msb && red_mask == 0xff0000 && green_mask == 0xff00 &&
             blue_mask == 0xff;
    // For the masks 0xff0000, 0xff00 and 0xff this gives 0xff000000. If the visual uses the spare
    // bits as alpha, the converted pixel is opaque.
    if (bytes == 4) fill = ~static_cast<uint32_t>(red_mask | green_mask | blue_mask);
    for (int v = 0; v < 256; ++v) {
      red[v] = Place(static_cast<uint8_t>(v), red_mask);
      green[v] = Place(static_cast<uint8_t>(v), green_mask);
      blue[v] = Place(static_cast<uint8_t>(v), blue_mask);
    }
  }

  // Converts one row; the input takes 4 bytes a pixel whatever the output takes, and out must have
  // room for width times bytes. The fourth input byte is carried over only in the direct case.
  void Row(const uint8_t* in, uint8_t* out, uint32_t width) const {
    if (direct) {
      memcpy(out, in, size_t{width} * 4);
      return;
    }
    for (uint32_t x = 0; x < width; ++x, in += 4, out += bytes) {
      const uint32_t p = blue[in[0]] | green[in[1]] | red[in[2]] | fill;
      for (int b = 0; b < bytes; ++b) {
        // Picks which byte of p goes out next. For a 2-byte pixel 0xf800, most significant first
        // writes 0xf8 then 0x00, and the other order writes 0x00 then 0xf8.
        const int at = msb_first ? bytes - 1 - b : b;
        out[b] = static_cast<uint8_t>(p >> (8 * at));
      }
    }
  }
};

// Everything tied to one display connection. display is null before Open succeeds and again after
// the connection is lost; Connected makes that second change and is asked before further use of
// the server.
struct TextureWindows::State {
  // An image of the texture's size, in a segment the server attached or in
  // memory of ours sent with each put.
  struct Buffer {
    XImage* image = nullptr;
    XShmSegmentInfo shm = {};
    // Tells who owns the pixels of image: the segment when true, else heap memory that
    // XDestroyImage frees.
    bool attached = false;
    int pending = 0;  // puts from the segment the server has not finished
  };

  struct Texture {
    ::Window window = 0;
    GC gc = nullptr;
    // The size last given to the window, and the size its buffers are made for. It must be set
    // before MakeBuffers, which reads it.
    uint32_t width = 0, height = 0;
    // Two segments take turns, so that a frame need not wait for the
    // server to finish the one before; one buffer without segments.
    Buffer buffers[2];
    // Buffers in use, 0 to 2. It is 0 after FreeBuffers and stays 0 when new ones cannot be made,
    // which tells Draw to try again.
    int count = 0;
    int latest = -1;      // the buffer of the frame shown; -1: none yet
    bool closed = false;  // closed by the user
    // Neither this nor closed is cleared again, so Draw refuses the texture id from then on.
    bool failed = false;  // an X error on its window or images
  };

  Display* display = nullptr;
  std::string name;  // of the display
  std::string channel;
  std::unique_ptr<PixelFormat> format;  // null: no usable visual
  Visual* visual = nullptr;
  int depth = 0;
  Colormap colormap = 0;
  // Starts as whether the server has the extension and turns false for good once it refuses a
  // segment.
  bool shm = false;
  int shm_opcode = 0;
  // The event number is assigned by the server at run time; -1 matches no event while there is no
  // extension.
  int shm_completion = -1;
  // Set by OnError and read by MakeShm after its XSync, which is how a failed attach gets back to
  // the code that asked for it.
  bool shm_refused = false;
  Atom wm_protocols = 0, wm_delete = 0;
  bool io_error = false;
  // Entries stay until State goes, even those of closed windows, so that a closed texture's later
  // updates do not open a new window.
  std::map<uint32_t, std::unique_ptr<Texture>> textures;
  std::set<std::pair<uint32_t, std::string>> logged;

  // Xlib hands an error handler the display but no pointer of ours, so OnError finds its State
  // here. Only the State opened last is reachable this way.
  static State* current;

  ~State() {
    if (display == nullptr) {
      for (auto& [id, t] : textures) FreeBuffers(t.get());
      return;
    }
    // The server's resources are released while the connection still exists; XCloseDisplay has to
    // come last.
    for (auto& [id, t] : textures) {
      FreeBuffers(t.get());
      if (t->gc != nullptr) XFreeGC(display, t->gc);
      if (t->window != 0) XDestroyWindow(display, t->window);
    }
    XCloseDisplay(display);
  }

  // The cause is part of the key, so one texture can log several different causes, each a single
  // time.
  void LogOnce(uint32_t texture, const std::string& cause, const std::string& line) {
    if (logged.insert({texture, cause}).second) Log(line);
  }

  std::string TextureName(uint32_t texture) const {
    return "texture " + std::to_string(texture) + " of " + channel;
  }

  // False once the connection is lost; the first time logs it and lets go
  // of everything that needs the server.
  bool Connected() {
    // The handler only raises io_error, since it runs inside an Xlib call. The cleanup waits for
    // this point, and setting display to null makes it happen once.
    if (display != nullptr && io_error) {
      Log("the connection to display " + name +
          " was lost: its windows are gone, updates are answered 0 from now on");
      for (auto& [id, t] : textures) {
        FreeBuffers(t.get());
        t->window = 0;
        t->gc = nullptr;
      }
      // Xlib makes no request on a connection it has marked broken: this
      // only frees the client's side.
      XCloseDisplay(display);
      display = nullptr;
    }
    return display != nullptr;
  }

  // Does nothing on an unused buffer, so it can be called on both of a texture's buffers whatever
  // count says.
  void FreeBuffer(Buffer* b) {
    if (b->image == nullptr) return;
    if (b->attached) {
      // A request needs a working connection; our own mapping is let go of in either case.
      if (display != nullptr && !io_error) XShmDetach(display, &b->shm);
      shmdt(b->shm.shmaddr);
      b->attached = false;
      b->image->data = nullptr;  // the segment's, not the image's
    }
    XDestroyImage(b->image);
    *b = Buffer();
  }

  // Resetting latest keeps an Expose event from repainting out of a freed image.
  void FreeBuffers(Texture* t) {
    for (Buffer& b : t->buffers) FreeBuffer(&b);
    t->count = 0;
    t->latest = -1;
  }

  // Finds the texture that owns an X id, be it a window, a graphics context or an attached
  // segment, because an X error may name any of them. Id 0 is turned away first, as a closed
  // texture's window is 0 and would match.
  Texture* Find(unsigned long resource) {
    if (resource == 0) return nullptr;
    for (auto& [id, t] : textures) {
      if (t->window == resource || (t->gc != nullptr && XGContextFromGC(t->gc) == resource)) {
        return t.get();
      }
      for (const Buffer& b : t->buffers) {
        if (b.attached && b.shm.shmseg == resource) return t.get();
      }
    }
    return nullptr;
  }

  uint32_t IdOf(const Texture* texture) const {
    for (auto& [id, t] : textures) {
      if (t.get() == texture) return id;
    }
    return 0;
  }

  // A place right of the windows of every texturesink on the screen, or
  // below them where the screen ends: where no window manager places
  // windows, the two pages of a call on one display do not cover each
  // other. (Under a window manager they are its windows' children, and it
  // places ours.)
  void Place(Window root, uint32_t width, int* x, int* y) {
    Window root_return = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    // On failure x and y keep the caller's values, which MakeWindow sets to 0.
    if (!XQueryTree(display, root, &root_return, &parent, &children, &count)) return;
    int right = 0, bottom = 0;
    for (unsigned i = 0; i < count; ++i) {
      XClassHint hint = {};
      if (!XGetClassHint(display, children[i], &hint)) continue;
      const bool ours = hint.res_name != nullptr && strcmp(hint.res_name, "texturesink") == 0;
      if (hint.res_name != nullptr) XFree(hint.res_name);
      if (hint.res_class != nullptr) XFree(hint.res_class);
      XWindowAttributes a;
      // The class name is what MakeWindow gives its windows, so those of other texturesink
      // processes count too.
      if (!ours || !XGetWindowAttributes(display, children[i], &a) || a.map_state == IsUnmapped) {
        continue;
      }
      right = std::max(right, a.x + a.width);
      bottom = std::max(bottom, a.y + a.height);
    }
    if (children != nullptr) XFree(children);
    // With windows covering x 0 to 1280, a 640 wide one goes to x 1280 on a screen of 1920. On a
    // screen of 1600 it would end at 1920, so it goes to x 0 below the lowest window.
    if (right + int(width) <= DisplayWidth(display, DefaultScreen(display))) {
      *x = right;
    } else {
      *y = bottom;
    }
  }

  void MakeWindow(uint32_t texture, Texture* t, uint32_t width, uint32_t height) {
    // Border pixel and colormap are given explicitly because X rejects a window whose visual or
    // depth differs from its parent's without them.
    XSetWindowAttributes a = {};
    a.background_pixel = 0;
    a.border_pixel = 0;
    a.colormap = colormap;
    // Only Expose has to be selected; close messages and shared memory completions arrive without
    // a mask.
    a.event_mask = ExposureMask;
    const Window root = RootWindow(display, DefaultScreen(display));
    int x = 0, y = 0;
    Place(root, width, &x, &y);
    t->window = XCreateWindow(display, root, x, y, width, height, 0, depth, InputOutput, visual,
                              CWBackPixel | CWBorderPixel | CWColormap | CWEventMask, &a);
    const std::string title = channel + " texture " + std::to_string(texture);
    XStoreName(display, t->window, title.c_str());
    XClassHint hint;
    hint.res_name = const_cast<char*>("texturesink");
    hint.res_class = const_cast<char*>("Texturesink");
    XSetClassHint(display, t->window, &hint);
    // Asks the window manager to send a message on closing, handled in OnEvent, instead of cutting
    // the whole connection.
    XSetWMProtocols(display, t->window, &wm_delete, 1);
    t->gc = XCreateGC(display, t->window, 0, nullptr);
    XMapWindow(display, t->window);
    t->width = width;
    t->height = height;
  }

  // |b| in a segment the server attached; false when it could not be
  // (logged; a segment the server refuses ends their use on this display).
  bool MakeShm(uint32_t texture, Texture* t, Buffer* b) {
    b->image = XShmCreateImage(display, visual, depth, ZPixmap, nullptr, &b->shm, t->width,
                               t->height);
    if (b->image == nullptr) return false;
    // The row length comes from the image, as Xlib may pad rows beyond the width.
    const size_t size = size_t(b->image->bytes_per_line) * t->height;
    b->shm.shmid = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
    void* const none = reinterpret_cast<void*>(-1);
    void* at = b->shm.shmid >= 0 ? shmat(b->shm.shmid, nullptr, 0) : none;
    if (at == none) {
      // Kept before the calls below, which may change errno.
      const int e = errno;
      if (b->shm.shmid >= 0) shmctl(b->shm.shmid, IPC_RMID, nullptr);
      XDestroyImage(b->image);
      *b = Buffer();
      LogOnce(texture, "segment",
              TextureName(texture) + ": no shared memory segment of " + std::to_string(size) +
                  " bytes (" + strerror(e) + ")");
      return false;
    }
    b->shm.shmaddr = b->image->data = static_cast<char*>(at);
    b->shm.readOnly = True;
    // An attach gets no reply, so a refusal is seen only when its error comes in. The flag is
    // cleared first, and XSync waits until the server has handled the request and OnError has run.
    shm_refused = false;
    XShmAttach(display, &b->shm);
    XSync(display, False);
    // Gone once both sides have let go of it, whatever ends us.
    shmctl(b->shm.shmid, IPC_RMID, nullptr);
    if (!Connected() || shm_refused) {
      shmdt(b->shm.shmaddr);
      b->image->data = nullptr;
      XDestroyImage(b->image);
      *b = Buffer();
      if (shm_refused) {
        // MakeBuffers falls through to MakePlain after this; segments already attached stay in
        // use.
        shm = false;
        Log("display " + name +
            " refused a shared memory segment (a server on another machine?): drawing with "
            "XPutImage from now on");
      }
      return false;
    }
    b->attached = true;
    return true;
  }

  bool MakePlain(uint32_t texture, Texture* t, Buffer* b) {
    // The 0 at the end lets Xlib work out the row length from the width and the 32-bit padding.
    b->image = XCreateImage(display, visual, depth, ZPixmap, 0, nullptr, t->width, t->height,
                            32, 0);
    if (b->image == nullptr) {
      LogOnce(texture, "image", TextureName(texture) + ": Xlib made no image: not drawn");
      return false;
    }
    // The memory has to come from the malloc family, because XDestroyImage releases it with free.
    b->image->data = static_cast<char*>(calloc(size_t(b->image->bytes_per_line) * t->height, 1));
    if (b->image->data == nullptr) {
      XDestroyImage(b->image);
      *b = Buffer();
      LogOnce(texture, "memory", TextureName(texture) + ": no memory for its image: not drawn");
      return false;
    }
    return true;
  }

  // The buffers of the texture's size: two segments, one when the second
  // cannot be made, else one image sent with each put.
  bool MakeBuffers(uint32_t texture, Texture* t) {
    // Expects the texture's buffers to be free and its size set. With one segment drawing still
    // works, but each frame then waits for the one before it.
    t->latest = -1;
    if (shm && MakeShm(texture, t, &t->buffers[0])) {
      t->count = MakeShm(texture, t, &t->buffers[1]) ? 2 : 1;
      return true;
    }
    if (!Connected() || !MakePlain(texture, t, &t->buffers[0])) return false;
    t->count = 1;
    return true;
  }

  // Waits until the server is done with every put from the segment of |b|,
  // so that writing it cannot change a frame being drawn.
  bool WaitForPuts(uint32_t texture, Buffer* b) {
    // The deadline is fixed once, so unrelated events that wake the poll do not prolong the wait.
    // A buffer without a segment has no pending puts and passes straight through.
    const int64_t deadline = platform::RealMonotonicMillis() + kPutTimeoutMs;
    while (Connected() && b->pending > 0) {
      // Completion events handled here bring pending down. The same call may handle the closing of
      // the window, which frees this buffer and zeroes pending, so callers must check the window
      // again afterwards.
      HandleEvents();
      // Tested again before polling, since the awaited event may just have been read and the
      // descriptor might then stay quiet until the timeout.
      if (b->pending == 0 || !Connected()) break;
      const int64_t left = deadline - platform::RealMonotonicMillis();
      if (left <= 0) {
        LogOnce(texture, "slow",
                TextureName(texture) + ": the server did not finish drawing it within " +
                    std::to_string(kPutTimeoutMs) + " ms: not drawn");
        return false;
      }
      pollfd p = {ConnectionNumber(display), POLLIN, 0};
      poll(&p, 1, static_cast<int>(left));
    }
    return Connected();
  }

  void Put(Texture* t, Buffer* b, int x, int y, unsigned width, unsigned height) {
    if (b->attached) {
      // The last argument asks for a completion event. Until it comes the server may still read
      // the segment, which is what pending keeps track of.
      XShmPutImage(display, t->window, t->gc, b->image, x, y, x, y, width, height, True);
      ++b->pending;
    } else {
      // XPutImage copies the pixels into the request, so the buffer can be written again at once.
      XPutImage(display, t->window, t->gc, b->image, x, y, x, y, width, height);
    }
  }

  void OnEvent(XEvent* e) {
    if (e->type == ClientMessage) {
      const XClientMessageEvent& m = e->xclient;
      if (m.message_type != wm_protocols || m.format != 32 ||
          static_cast<Atom>(m.data.l[0]) != wm_delete) {
        return;
      }
      Texture* t = Find(m.window);
      // Find also matches other kinds of id, hence the comparison with the window itself.
      if (t == nullptr || t->window != m.window) return;
      const uint32_t id = IdOf(t);
      FreeBuffers(t);
      XFreeGC(display, t->gc);
      XDestroyWindow(display, t->window);
      t->gc = nullptr;
      t->window = 0;
      t->closed = true;
      Log("the window of " + TextureName(id) +
          " was closed: it is not drawn again, its updates are answered 0");
    } else if (e->type == Expose) {
      Texture* t = Find(e->xexpose.window);
      if (t == nullptr || t->window != e->xexpose.window || t->latest < 0) return;
      const XExposeEvent& x = e->xexpose;
      // The window may be larger than the texture when the user stretches it, so the exposed area
      // is cut to the image. For a 640 wide texture, an area at x 600 that is 200 wide is cut to
      // 40.
      if (x.x < 0 || x.y < 0 || uint32_t(x.x) >= t->width || uint32_t(x.y) >= t->height) return;
      const unsigned w = std::min<unsigned>(x.width, t->width - x.x);
      const unsigned h = std::min<unsigned>(x.height, t->height - x.y);
      Put(t, &t->buffers[t->latest], x.x, x.y, w, h);
    } else if (e->type == shm_completion) {
      const auto* c = reinterpret_cast<XShmCompletionEvent*>(e);
      Texture* t = Find(c->drawable);
      if (t == nullptr || t->window != c->drawable) return;
      // Matched by segment id, so a late completion for a buffer already freed changes nothing.
      for (Buffer& b : t->buffers) {
        if (b.attached && b.shm.shmseg == c->shmseg && b.pending > 0) --b.pending;
      }
    }
  }

  // Works through what Xlib has queued as well as what waits on the connection: events read in
  // during an XSync no longer make the descriptor readable, so poll alone would miss them. The
  // flush at the end sends repaints made by OnEvent.
  void HandleEvents() {
    while (Connected() && XPending(display) > 0) {
      XEvent e;
      XNextEvent(display, &e);
      OnEvent(&e);
    }
    if (Connected()) XFlush(display);
  }

  // Runs inside whichever Xlib call reads the error, often long after the request that caused it,
  // and must not send requests itself. It therefore only sets flags and logs.
  static int OnError(Display* d, XErrorEvent* e) {
    State* s = current;
    if (s == nullptr || s->display != d) return 0;
    // A refused attach is an expected answer, for instance from a remote server, and MakeShm deals
    // with it.
    if (s->shm && e->request_code == s->shm_opcode && e->minor_code == kShmAttachRequest) {
      s->shm_refused = true;
      return 0;
    }
    char text[160] = "";
    XGetErrorText(d, e->error_code, text, sizeof(text));
    Texture* t = s->Find(e->resourceid);
    std::string what = "X error " + std::string(text) + " (request " +
                       std::to_string(e->request_code) + "." + std::to_string(e->minor_code) +
                       ") on " + Hex(e->resourceid);
    if (t != nullptr && !t->failed) {
      t->failed = true;
      Log(what + ": " + s->TextureName(s->IdOf(t)) +
          " is not drawn again, its updates are answered 0");
    } else if (t == nullptr) {
      Log(what);
    }
    return 0;
  }

  // Returning lets Xlib go on to the exit handler below, which replaces its default of ending the
  // process.
  static int OnIoError(Display*) { return 0; }

  static void OnIoErrorExit(Display*, void* self) { static_cast<State*>(self)->io_error = true; }
};

TextureWindows::State* TextureWindows::State::current = nullptr;

TextureWindows::TextureWindows() : state_(std::make_unique<State>()) {}

TextureWindows::~TextureWindows() {
  // Cleared before State is destroyed, so errors that come in while the display is being closed
  // find no State.
  if (State::current == state_.get()) State::current = nullptr;
}

// False means that no display could be opened, with the reason in error. True can still mean that
// nothing will be drawn: format then stays null and Draw returns false for each frame.
bool TextureWindows::Open(const char* display, const std::string& channel, std::string* error) {
  State& s = *state_;
  // Serves the error message only; XOpenDisplay looks up DISPLAY itself when given null.
  const char* wanted = display != nullptr ? display : getenv("DISPLAY");
  // Xlib's own handlers end the process.
  XSetErrorHandler(State::OnError);
  XSetIOErrorHandler(State::OnIoError);
  s.display = XOpenDisplay(display);
  if (s.display == nullptr) {
    *error = wanted == nullptr || wanted[0] == '\0'
                 ? std::string("no X display: DISPLAY is not set")
                 : "cannot open X display \"" + std::string(wanted) + "\"";
    return false;
  }
  State::current = &s;
  XSetIOErrorExitHandler(s.display, State::OnIoErrorExit, &s);
  s.name = DisplayString(s.display);
  s.channel = channel;
  const int screen = DefaultScreen(s.display);

  // The default visual when it is TrueColor, else a 24- or 32-bit TrueColor
  // one.
  XVisualInfo info = {};
  XVisualInfo want = {};
  want.visualid = XVisualIDFromVisual(DefaultVisual(s.display, screen));
  int count = 0;
  XVisualInfo* found = XGetVisualInfo(s.display, VisualIDMask, &want, &count);
  bool usable = false;
  int default_class = -1, default_depth = DefaultDepth(s.display, screen);
  if (found != nullptr && count > 0) {
    default_class = found[0].c_class;
    if (found[0].c_class == TrueColor) {
      info = found[0];
      usable = true;
    }
  }
  if (found != nullptr) XFree(found);
  if (!usable) {
    usable = XMatchVisualInfo(s.display, screen, 24, TrueColor, &info) ||
             XMatchVisualInfo(s.display, screen, 32, TrueColor, &info);
  }
  if (!usable) {
    Log("display " + s.name + ": its visual is " + std::to_string(default_depth) + "-bit " +
        VisualClassName(default_class) +
        " and it has no 24- or 32-bit TrueColor visual: textures are not drawn, their updates "
        "are answered 0");
    return true;
  }
  s.visual = info.visual;
  s.depth = info.depth;
  // A colormap belongs to one visual, so the screen's default one fits only when the default
  // visual was chosen.
  s.colormap = info.visualid == want.visualid
                   ? DefaultColormap(s.display, screen)
                   : XCreateColormap(s.display, RootWindow(s.display, screen), s.visual, AllocNone);
  int bits_per_pixel = 0;
  int formats = 0;
  XPixmapFormatValues* pixmaps = XListPixmapFormats(s.display, &formats);
  for (int i = 0; i < formats; ++i) {
    // Storage can be wider than depth: pixels of depth 24 commonly take 32 bits.
    if (pixmaps[i].depth == s.depth) bits_per_pixel = pixmaps[i].bits_per_pixel;
  }
  if (pixmaps != nullptr) XFree(pixmaps);
  if (bits_per_pixel != 8 && bits_per_pixel != 16 && bits_per_pixel != 24 &&
      bits_per_pixel != 32) {
    Log("display " + s.name + ": " + std::to_string(s.depth) + "-bit pixels take " +
        std::to_string(bits_per_pixel) +
        " bits: textures are not drawn, their updates are answered 0");
    return true;
  }
  s.format = std::make_unique<PixelFormat>(info.red_mask, info.green_mask, info.blue_mask,
                                           bits_per_pixel, ImageByteOrder(s.display) == MSBFirst);
  int event = 0, first_error = 0;
  // The second call is made for the major opcode, by which OnError recognises a failed attach.
  s.shm = XShmQueryExtension(s.display) &&
          XQueryExtension(s.display, "MIT-SHM", &s.shm_opcode, &event, &first_error);
  if (s.shm) s.shm_completion = XShmGetEventBase(s.display) + ShmCompletion;
  s.wm_protocols = XInternAtom(s.display, "WM_PROTOCOLS", False);
  s.wm_delete = XInternAtom(s.display, "WM_DELETE_WINDOW", False);
  std::string line = "drawing the textures of " + channel + " on display " + s.name + ", " +
                     std::to_string(s.depth) + "-bit TrueColor, " +
                     (s.shm ? "MIT-SHM" : "XPutImage (the server lacks MIT-SHM)");
  if (!s.format->direct) {
    line += "; pixels converted to red " + Hex(info.red_mask) + ", green " +
            Hex(info.green_mask) + ", blue " + Hex(info.blue_mask) + " in " +
            std::to_string(bits_per_pixel) + " bits" +
            (ImageByteOrder(s.display) == MSBFirst ? ", most significant byte first" : "");
    if (s.depth < 24) line += ": colours are reduced";
  }
  Log(line);
  return true;
}

// Gives -1 as soon as the loss is flagged, even before Connected has cleaned up, so the caller
// stops polling a dead descriptor.
int TextureWindows::fd() const {
  return state_->display != nullptr && !state_->io_error ? ConnectionNumber(state_->display) : -1;
}

void TextureWindows::HandleEvents() { state_->HandleEvents(); }

// Pixels must hold height rows, stride bytes apart, with width times 4 readable bytes in each.
// True means that the put was sent without a known error, not that the server has finished it, so
// an error it causes may show only in a later call.
bool TextureWindows::Draw(uint32_t texture, const uint8_t* pixels, uint32_t width,
                          uint32_t height, uint32_t stride) {
  State& s = *state_;
  // Comes first so that a window closed since the last frame, or a connection lost, is known
  // before anything is drawn.
  s.HandleEvents();
  if (!s.Connected()) return false;
  if (!s.format) return false;  // logged when the display was opened
  auto& slot = s.textures[texture];
  if (!slot) slot = std::make_unique<State::Texture>();
  State::Texture* t = slot.get();
  if (t->closed || t->failed) return false;  // logged when it happened
  if (width == 0 || height == 0 || width > kMaxSide || height > kMaxSide) {
    s.LogOnce(texture, "size " + std::to_string(width) + "x" + std::to_string(height),
              s.TextureName(texture) + ": " + std::to_string(width) + "x" +
                  std::to_string(height) + " is outside 1x1 to " + std::to_string(kMaxSide) +
                  "x" + std::to_string(kMaxSide) + ": not drawn");
    return false;
  }
  if (t->window == 0) {
    s.MakeWindow(texture, t, width, height);
    if (!s.MakeBuffers(texture, t)) return false;
    // Waits for the server's verdict on the new window, so that failed is up to date before the
    // first frame is written.
    XSync(s.display, False);
    if (!s.Connected() || t->failed) return false;
    Log(s.TextureName(texture) + ": window " + Hex(t->window) + " of " + std::to_string(width) +
        "x" + std::to_string(height) +
        (t->buffers[0].attached ? " (MIT-SHM, " + std::to_string(t->count) + " segments)"
                                : std::string(" (XPutImage)")));
  } else if (width != t->width || height != t->height) {
    // Both buffers are drained before they are freed, and a close handled during the wait ends the
    // draw.
    for (State::Buffer& b : t->buffers) {
      if (!s.WaitForPuts(texture, &b) || t->window == 0) return false;
    }
    s.FreeBuffers(t);
    XResizeWindow(s.display, t->window, width, height);
    t->width = width;
    t->height = height;
    if (!s.MakeBuffers(texture, t)) return false;
    XSync(s.display, False);
    if (!s.Connected() || t->failed) return false;
    Log(s.TextureName(texture) + ": window " + Hex(t->window) + " resized to " +
        std::to_string(width) + "x" + std::to_string(height));
  }
  // Reached with no buffers when an earlier attempt to make them failed after the window existed.
  // Without this retry the remainder below would divide by 0.
  if (t->count == 0 && !s.MakeBuffers(texture, t)) return false;
  // From -1 the first frame goes to buffer 0; two buffers then alternate 1, 0, 1, while a single
  // one stays at 0.
  const int next = (t->latest + 1) % t->count;
  State::Buffer* b = &t->buffers[next];
  // If the window was closed during the wait, the buffer has been freed and its image is null.
  if (!s.WaitForPuts(texture, b) || t->window == 0) return false;
  XImage* image = b->image;
  // Copied row by row because the two sides may space their rows differently.
  for (uint32_t y = 0; y < height; ++y) {
    s.format->Row(pixels + uint64_t{y} * stride,
                  reinterpret_cast<uint8_t*>(image->data) + uint64_t{y} * image->bytes_per_line,
                  width);
  }
  s.Put(t, b, 0, 0, width, height);
  t->latest = next;
  // Sends the request without waiting for the server, so the caller can answer the renderer
  // promptly.
  XFlush(s.display);
  return s.Connected() && !t->failed;
}

}  // namespace texturesink
