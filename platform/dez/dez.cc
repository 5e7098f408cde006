/*
 * Delivers pictures from cameras, screens and windows to a caller's callback, from one thread for
 * each started capturer. A construct call registers a DezCapturer; a start call checks the
 * request, prepares the file, grabber or graph capture and hands over to DezStartThread, whose
 * loop makes or reads each picture and calls back with the capturer's lock released. Cameras come
 * from a list set by a test, else from the fixture file, else from the PipeWire graph. Devices
 * holds what capturers share; where its lock and a capturer's are both needed, its own is taken
 * first.
 */
#include "platform/dez/dez.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cerrno>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <unistd.h>

#include "platform/desktop/desktopfixture.h"
#include "platform/desktop/desktopgrabber.h"
#include "platform/dez/dezimage.h"
#include "platform/fixturejson.h"
#include "platform/pipewire/pwgraph.h"

namespace platform {

namespace {

// Puts the first character in the lowest byte: 'I', '4', '2', '0' gives 0x30323449. The casts
// through uint8_t keep a negative char from spreading its sign over the upper bytes.
constexpr uint32_t DezFourcc(char a, char b, char c, char d) {
  return static_cast<uint32_t>(static_cast<uint8_t>(a)) |
         (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(d)) << 24);
}

constexpr uint32_t kDezLiveRecord = 0x315A4544u;  // "DEZ1"
constexpr int kDezMaxSide = 8192;
constexpr size_t kDezMaxDevices = 64;

}  // namespace

enum class DezKind { kCamera, kDesktop, kWindow };

// A file descriptor, closed with its holder.
struct DezFile {
  int fd = -1;
  DezFile() = default;
  // Copying is deleted because two holders would close the same descriptor, the second time
  // perhaps after its number had been reused.
  DezFile(const DezFile&) = delete;
  DezFile& operator=(const DezFile&) = delete;
  ~DezFile() { Close(); }
  void Close() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
};

// One camera, screen or window and its capture run. mu guards the run's settings, the flags and
// the event queue; the capture loops hold it except while they wait or are inside a callback. The
// same object can be started again after a stop.
struct DezCapturer {
  // Has to stay the first member: a failed record has its marker in the first four bytes, where
  // DezLive and DezConstructionFailedRecord look.
  uint32_t header = kDezLiveRecord;
  DezKind kind = DezKind::kCamera;
  DezVirtualCamera camera;
  std::mutex mu;
  std::condition_variable cv;
  std::thread thread;
  bool started = false;
  bool quit = false;
  // Window events not yet delivered, filled by DezGrab and DezVirtualWindowEvent and drained by
  // the capture loop ahead of pictures.
  std::deque<int> events;
  uint64_t window = 0;
  int width = 0;
  int height = 0;
  int32_t format = DEZ_FORMAT_I420;
  int64_t interval = 0;
  DezFrameCallback on_frame = nullptr;
  DezWindowEventCallback on_event = nullptr;
  void* context = nullptr;
  // A file camera's Y4M file, read at the offsets kept here: each frame
  // straight into the picture it is sent in.
  DezFile y4m;
  off_t y4m_data = 0;      // where its first frame starts
  off_t y4m_next = 0;      // where the next one does
  uint32_t y4m_frame = 0;  // the index in the file of the frame read last
  std::string y4m_failure;  // the last bad frame said
  // A screen's or window's pictures, and what the window was at the last
  // look (its changes are the window events).
  std::unique_ptr<desktop::DesktopGrabber> grabber;
  int screen = -1;
  desktop::DesktopGrabber::State shown = desktop::DesktopGrabber::kShown;
  std::string grab_failure;  // the last one logged
  // A graph camera's capture, made by the start and dropped by the stop.
  std::unique_ptr<PwCapture> graph_capture;
};

namespace {

// State of the whole process. live holds the capturers that were constructed properly and are not
// yet destructed; holding mu also keeps those alive, since DezDestruct erases one here before
// deleting it.
struct DezDevices {
  std::mutex mu;
  bool cameras_set = false;
  std::vector<DezVirtualCamera> cameras;
  std::set<DezCapturer*> live;
  bool fail_next_construction = false;
  bool fail_initialize = false;
};

// Camera starts, stops and the capture instants of a file camera's frames
// (with their index in the file) on CLOCK_MONOTONIC, for latency figures.
void DezClockLine(const DezCapturer* c, const char* what, int64_t frame,
                  std::chrono::steady_clock::time_point at) {
  const long long ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
  if (frame >= 0) {
    fprintf(stderr, "dez: camera \"%s\" frame %lld %s at %lld ns monotonic\n",
            c->camera.id.c_str(), static_cast<long long>(frame), what, ns);
  } else {
    fprintf(stderr, "dez: camera \"%s\" %s at %lld ns monotonic\n", c->camera.id.c_str(),
            what, ns);
  }
}

DezDevices& Devices() {
  // Never deleted, so it is still there for calls made while static objects are being destroyed at
  // exit.
  static DezDevices* devices = new DezDevices();
  return *devices;
}

// Gives a registered capturer or, once after fail_next_construction was set, a block that only
// looks like one. That block is not in live and DezLive refuses it, so the entry points that check
// DezLive turn it away; DezFree is the way to release it.
DezCapturer* DezNewRecord(DezKind kind) {
  DezDevices& d = Devices();
  std::lock_guard<std::mutex> lock(d.mu);
  if (d.fail_next_construction) {
    d.fail_next_construction = false;
    // Raw storage that only holds the marker; it is freed, never destructed.
    void* raw = ::operator new(sizeof(DezCapturer));
    std::memset(raw, 0, sizeof(DezCapturer));
    const uint8_t marker[4] = {0xF7, 0xBE, 0xC4, 0xFF};
    std::memcpy(raw, marker, sizeof(marker));
    return static_cast<DezCapturer*>(raw);
  }
  DezCapturer* c = new DezCapturer();
  c->kind = kind;
  d.live.insert(c);
  return c;
}

// The bytes of an I420 picture of that size.
size_t DezI420Bytes(int width, int height) {
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  // An odd side rounds up in the half-size chroma planes: 5 x 3 takes 15 luma bytes and two planes
  // of 3 x 2, 27 in all.
  return w * h + 2 * (((w + 1) / 2) * ((h + 1) / 2));
}

// A moving diagonal ramp in the luma, grey chroma, at |to| (an I420
// picture's bytes).
void DezFillPattern420(uint8_t* to, int width, int height, uint32_t frame) {
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  for (size_t y = 0; y < h; ++y) {
    for (size_t x = 0; x < w; ++x) {
      // The sum wraps at 256; with 4 added for each frame the picture repeats after 64 frames.
      to[y * w + x] = static_cast<uint8_t>(x + y + frame * 4);
    }
  }
  std::fill(to + w * h, to + DezI420Bytes(width, height), 128);
}

void DezFillPattern(DezCapturer* c, std::vector<uint8_t>* buffer,
                    uint32_t frame) {
  const size_t w = static_cast<size_t>(c->width);
  const size_t h = static_cast<size_t>(c->height);
  if (c->format == DEZ_FORMAT_ARGB) {
    buffer->resize(w * h * 4);
    const uint8_t shade = static_cast<uint8_t>(frame * 8);
    for (size_t i = 0; i < w * h; ++i) {
      uint8_t* p = buffer->data() + i * 4;
      p[0] = shade;
      p[1] = static_cast<uint8_t>(i % w);
      p[2] = static_cast<uint8_t>(i / w);
      p[3] = 0xFF;
    }
    return;
  }
  buffer->resize(DezI420Bytes(c->width, c->height));
  DezFillPattern420(buffer->data(), c->width, c->height, frame);
}

// The image a camera's next I420 frame is written into: the one in
// |*image| when it is, uncropped, a whole one of that size (a frame's
// receiver may have left its own there); else a new one, null when none
// can be built.
DezImage420* DezFrameImage(DezImage420** image, int width, int height) {
  // Callers fill a picture as one run of bytes starting at y and crossing into the chroma planes,
  // so an image of another size or with a cropped view cannot serve. The check runs for each
  // frame, because the callback had the pointer's address and may have taken, replaced or cleared
  // the image.
  DezImage420* held = *image;
  if (DezImage420Valid(held)) {
    DezImage420Uncrop(held);
    if (held->width == width && held->height == height && DezImage420Whole(held)) return held;
  }
  DezImage420Destruct(held);
  *image = DezImage420Construct(width, height);
  // A failed image is freed at once and null is left behind, so this frame goes out from a plain
  // buffer and the next one tries again.
  if (!DezImage420Valid(*image)) {
    DezImage420Free(*image);
    *image = nullptr;
  }
  return *image;
}

// Up to |size| bytes of |fd| at |offset| (fewer only at the end of the
// file); -1 when it cannot be read.
ssize_t DezReadAt(int fd, void* to, size_t size, off_t offset) {
  // pread leaves the descriptor's own position alone, so the offsets in the capturer are the only
  // record of how far the file has been played. Short reads are joined until size is reached; a
  // read of 0 bytes marks the end.
  size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd, static_cast<char*>(to) + got, size - got,
                            offset + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

// The stream header line of a Y4M file (without its line feed) and where
// its frames start; false when the file cannot be read or is empty.
bool DezReadY4mHeaderLine(int fd, std::string* line, off_t* data) {
  char head[1024];
  const ssize_t n = DezReadAt(fd, head, sizeof(head), 0);
  if (n <= 0) return false;
  const char* feed = static_cast<const char*>(std::memchr(head, '\n', static_cast<size_t>(n)));
  // A file without a line feed is accepted if it is shorter than the buffer: all of it is then the
  // header, the data offset is its end, and the first frame read reports the end of the file.
  if (feed == nullptr && n == static_cast<ssize_t>(sizeof(head))) return false;  // too long
  const size_t length = feed ? static_cast<size_t>(feed - head) : static_cast<size_t>(n);
  line->assign(head, length);
  *data = static_cast<off_t>(feed ? length + 1 : length);
  return true;
}

// A header line as it may be shown: its printable characters, at most 32.
std::string DezShownLine(const char* line, size_t length) {
  std::string shown;
  for (size_t i = 0; i < length && shown.size() < 32; ++i) {
    const char ch = line[i];
    shown += ch >= 0x20 && ch < 0x7F ? ch : '?';
  }
  return shown;
}

enum class DezY4mRead { kFrame, kEnd, kBad };

// The frame at the capturer's next offset, |bytes| of picture straight into
// |to|: kEnd at the end of the file, kBad with |*why| for a frame that is
// not whole (its header line not FRAME's, fewer bytes than a picture) or
// cannot be read.
DezY4mRead DezReadY4mFrameAt(DezCapturer* c, uint8_t* to, size_t bytes, std::string* why) {
  const int fd = c->y4m.fd;
  // The usual header line is the bare "FRAME"; one with parameters is
  // looked at whole (the bytes after it are read again, into the picture).
  char head[256];
  size_t line = 0;  // the header line's bytes with its feed
  // Six bytes settle three cases: none means the end of the file, FRAME with its feed is the usual
  // header, and anything else is read again from the same offset with room for 256 bytes.
  ssize_t n = DezReadAt(fd, head, 6, c->y4m_next);
  if (n == 0) return DezY4mRead::kEnd;
  if (n == 6 && std::memcmp(head, "FRAME\n", 6) == 0) {
    line = 6;
  } else if (n > 0) {
    n = DezReadAt(fd, head, sizeof(head), c->y4m_next);
    const char* feed =
        n > 0 ? static_cast<const char*>(std::memchr(head, '\n', static_cast<size_t>(n)))
              : nullptr;
    // line counts the feed as well. For the header "FRAME Ip" it is 9, and the picture starts 9
    // bytes after y4m_next.
    if (feed != nullptr) line = static_cast<size_t>(feed - head) + 1;
    if (n >= 0 && (feed == nullptr || line < 6 || std::memcmp(head, "FRAME", 5) != 0)) {
      if (feed == nullptr && n == static_cast<ssize_t>(sizeof(head))) {
        *why = "has a header line of more than 255 bytes";
      } else if (feed == nullptr) {
        *why = "is cut short in its header line \"" +
               DezShownLine(head, static_cast<size_t>(n)) + "\"";
      } else {
        *why = "has the header line \"" + DezShownLine(head, line - 1) + "\", not FRAME's";
      }
      return DezY4mRead::kBad;
    }
  }
  if (n >= 0) n = DezReadAt(fd, to, bytes, c->y4m_next + static_cast<off_t>(line));
  if (n < 0) {
    *why = std::string("cannot be read: ") + std::strerror(errno);
    return DezY4mRead::kBad;
  }
  if (static_cast<size_t>(n) < bytes) {
    *why = "is cut short: " + std::to_string(n) + " of its " + std::to_string(bytes) +
           " bytes";
    return DezY4mRead::kBad;
  }
  // Moves on only after a whole frame, so after a bad one the offset still points at that frame
  // until the caller rewinds it.
  c->y4m_next += static_cast<off_t>(line + bytes);
  return DezY4mRead::kFrame;
}

// The next frame of the capturer's Y4M file, its |bytes| of picture
// straight into |to|; from the start again at its end, or after a frame
// that is not whole (said in a line, once for each such frame); false,
// said, when the file gives no frame.
bool DezReadY4mFrame(DezCapturer* c, uint8_t* to, size_t bytes) {
  // Two attempts are enough: the first may meet the end or a bad frame, the second reads from the
  // file's start. In a file of 3 frames the fourth call finds the end, rewinds and returns frame 0
  // again. If the second fails too, the file has no usable first frame and the capture loop ends.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string why;
    const DezY4mRead got = DezReadY4mFrameAt(c, to, bytes, &why);
    if (got == DezY4mRead::kFrame) {
      ++c->y4m_frame;
      return true;
    }
    if (got == DezY4mRead::kBad) {
      const std::string failure =
          "frame " + std::to_string(c->y4m_frame) + " of " + c->camera.y4m + " " + why;
      // Playback comes round to the same bad frame on each pass; comparing the text keeps it to
      // one line in the log.
      if (failure != c->y4m_failure) {
        c->y4m_failure = failure;
        fprintf(stderr, "dez: camera \"%s\": %s; the file plays from its start again\n",
                c->camera.id.c_str(), failure.c_str());
      }
    }
    c->y4m_next = c->y4m_data;
    c->y4m_frame = 0;
  }
  fprintf(stderr, "dez: camera \"%s\": %s gives no frame; the camera shows nothing more\n",
          c->camera.id.c_str(), c->camera.y4m.c_str());
  return false;
}

// The next picture of a screen or window capturer; a window's changes
// (closed, minimised, restored) are queued as its events. False when there
// is no picture now; why is logged once for each new reason.
bool DezGrab(DezCapturer* c, uint32_t count, std::vector<uint8_t>* buffer,
             int* width, int* height) {
  using desktop::DesktopGrabber;
  std::string why;
  bool ok = false;
  const DesktopGrabber::State state = c->grabber->Poll();
  // kGone is final: once shown has it, neither a new state nor an event follows. Before that each
  // change of a window queues one event, so going from shown to minimised and back gives
  // DEZ_WINDOW_MINIMIZED, then DEZ_WINDOW_RESTORED. The caller holds mu, which the queue needs.
  if (c->kind == DezKind::kWindow && state != c->shown &&
      c->shown != DesktopGrabber::kGone) {
    c->events.push_back(state == DesktopGrabber::kGone        ? DEZ_WINDOW_CLOSED
                        : state == DesktopGrabber::kMinimized ? DEZ_WINDOW_MINIMIZED
                                                              : DEZ_WINDOW_RESTORED);
  }
  if (c->shown != DesktopGrabber::kGone) c->shown = state;
  if (c->shown == DesktopGrabber::kGone) {
    why = c->kind == DezKind::kWindow ? "the window is gone" : "the screen is gone";
  } else if (state == DesktopGrabber::kMinimized) {
    why = "the window is minimised";
  } else {
    ok = c->grabber->Grab(count, buffer, width, height, &why);
    if (ok && (*width <= 0 || *height <= 0 || *width > kDezMaxSide || *height > kDezMaxSide)) {
      why = "a picture of " + std::to_string(*width) + "x" + std::to_string(*height) +
            " is beyond what can be sent";
      ok = false;
    }
  }
  if (ok) {
    // Forgetting the reason after a good picture lets the same failure be logged again when it
    // returns.
    c->grab_failure.clear();
  } else if (why != c->grab_failure) {
    c->grab_failure = why;
    fprintf(stderr, "dez: %s capture %s: %s; no frames until it is back\n",
            c->kind == DezKind::kWindow ? "window" : "desktop",
            (c->kind == DezKind::kWindow ? std::to_string(c->window)
                                         : std::to_string(c->screen)).c_str(),
            why.c_str());
  }
  return ok;
}

// Runs from DezStartThread until quit, or until a file camera has no frame to give. It waits for
// the next due time or an event, makes one picture under mu and calls back without it, so a
// callback may call functions that take mu, such as DezVideoCapturerIsStarted.
void DezCaptureLoop(DezCapturer* c) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<uint8_t> buffer;  // a picture that is not a camera's I420 image
  DezImage420* image = nullptr;  // the next camera frame's, which the receiver may take
  uint32_t count = 0;
  auto next = start;
  std::unique_lock<std::mutex> lock(c->mu);
  while (!c->quit) {
    // next begins at the start time, so the first picture is made at once. A queued event or a
    // stop ends the wait early.
    c->cv.wait_until(lock, next, [c] { return c->quit || !c->events.empty(); });
    if (c->quit) break;
    if (!c->events.empty()) {
      const int event = c->events.front();
      c->events.pop_front();
      DezWindowEventCallback cb = c->on_event;
      void* ctx = c->context;
      lock.unlock();
      if (cb) cb(c, event, ctx);
      lock.lock();
      continue;
    }
    int width = c->width;
    int height = c->height;
    const uint8_t* pixels = nullptr;
    size_t bytes = 0;
    DezImage420** offered = nullptr;
    if (c->grabber) {
      // This may queue a window event as well. If it succeeds with an event queued, the picture is
      // dropped and next stays put: the wait returns at once, the event goes out and a fresh
      // picture is grabbed.
      if (!DezGrab(c, count, &buffer, &width, &height)) {
        // A missed picture uses up its turn, so a minimised window is polled at the normal rate
        // instead of in a tight loop.
        ++count;
        next += std::chrono::nanoseconds(c->interval);
        const auto now = std::chrono::steady_clock::now();
        if (next < now) next = now;
        continue;
      }
      // A window's pending events go before its picture.
      if (!c->events.empty()) continue;
      pixels = buffer.data();
      bytes = buffer.size();
    } else if (c->format == DEZ_FORMAT_I420) {
      // The picture is made, or read from the file, in the image it is
      // sent in.
      bytes = DezI420Bytes(width, height);
      uint8_t* to;
      if (DezFrameImage(&image, width, height) != nullptr) {
        to = image->y;
        offered = &image;
      } else {
        buffer.resize(bytes);
        to = buffer.data();
      }
      if (c->y4m.fd >= 0) {
        // Leaving the loop ends the thread but not the run: started stays true until DezStopThread
        // is called.
        if (!DezReadY4mFrame(c, to, bytes)) break;  // nothing left to show
      } else {
        DezFillPattern420(to, width, height, count);
      }
      pixels = to;
    } else {
      DezFillPattern(c, &buffer, count);
      pixels = buffer.data();
      bytes = buffer.size();
    }
    DezFrame frame;
    frame.width = width;
    frame.height = height;
    frame.format = c->format;
    const auto now = std::chrono::steady_clock::now();
    frame.elapsed_time =
        std::chrono::duration_cast<std::chrono::nanoseconds>(now - start).count();
    frame.time_stamp = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           now.time_since_epoch()).count();
    frame.data_size = static_cast<uint32_t>(bytes);
    frame.buffer = pixels;
    // Null when the picture is in buffer; otherwise the receiver may take the image, so pixels
    // must not be used after the callback.
    frame.image = offered;
    if (c->kind == DezKind::kCamera && c->y4m.fd >= 0) {
      // The read has already advanced y4m_frame, so the frame just read is one less: 0 for the
      // file's first.
      DezClockLine(c, "captured", c->y4m_frame - 1, now);
    }
    DezFrameCallback cb = c->on_frame;
    void* ctx = c->context;
    ++count;
    next += std::chrono::nanoseconds(c->interval);
    // next grows by whole intervals, so small delays do not add up, but turns that were missed are
    // not made up in a burst. With 33 ms intervals and a callback lasting from 0 to 100 ms, the
    // picture after it finds next at 66 and sets it to 100.
    if (next < now) next = now;
    lock.unlock();
    if (cb) cb(c, &frame, ctx);
    lock.lock();
  }
  lock.unlock();
  DezImage420Destruct(image);
}

// A graph camera's frames as the graph delivers them, in I420 of the
// capturer's size, stamped with their capture times and no closer than
// three quarters of the interval. A lost capture is said once; the
// capturer then stays started without frames until it is stopped.
void DezGraphCaptureLoop(DezCapturer* c) {
  PwFrameConverter converter;
  PwFrame frame;
  std::vector<uint8_t> i420;     // a frame's picture when it is not in an image
  DezImage420* image = nullptr;  // the next frame's, which the receiver may take
  int64_t first_ns = -1, last_ns = 0;
  uint64_t refused = 0;
  std::unique_lock<std::mutex> lock(c->mu);
  // DezStopThread drops graph_capture only after joining this thread, and not at all when called
  // from the callback, since the loop goes on using this bare pointer.
  PwCapture* capture = c->graph_capture.get();
  while (!c->quit && capture != nullptr) {
    // mu is free while waiting for a frame, so a stop can set quit; the loop notices it when Next
    // returns.
    lock.unlock();
    const PwCapture::Wait got = capture->Next(&frame, 100);
    lock.lock();
    if (c->quit) break;
    if (got == PwCapture::Wait::kLost) {
      fprintf(stderr, "dez: camera \"%s\" lost: %s; it gives no more frames\n",
              c->camera.id.c_str(), capture->LostReason().c_str());
      break;
    }
    if (got != PwCapture::Wait::kFrame) continue;
    // A frame of the capturer's size is converted straight into the image
    // it is sent in.
    std::string why;
    const bool fits = frame.format.width == c->width && frame.format.height == c->height;
    const size_t bytes = DezI420Bytes(c->width, c->height);
    uint8_t* to = nullptr;
    DezImage420** offered = nullptr;
    if (fits && DezFrameImage(&image, c->width, c->height) != nullptr) {
      to = image->y;
      offered = &image;
    } else if (fits) {
      i420.resize(bytes);
      to = i420.data();
    }
    // A frame of another size is converted too, although its picture is never sent: a failed
    // conversion gives a more exact reason for the log line below.
    const bool converted =
        fits ? converter.ToI420(frame.format, frame.bytes.data(), frame.bytes.size(), to, bytes,
                                &why)
             : converter.ToI420(frame.format, frame.bytes.data(), frame.bytes.size(), &i420,
                                &why);
    if (!converted || !fits) {
      if (why.empty()) why = "a frame of another size than the capturer's";
      // Logs the 1st, 301st and 601st refusal and so on, as refused is tested before it is raised.
      if (refused++ % 300 == 0) {
        fprintf(stderr, "dez: camera \"%s\": frame dropped (%llu so far): %s\n",
                c->camera.id.c_str(), static_cast<unsigned long long>(refused), why.c_str());
      }
      continue;
    }
    // Uneven capture times are tolerated up to a quarter of the interval. At 33333333 ns the limit
    // is 24999999 ns, so a source that gives a frame about every 16.7 ms has every second one
    // dropped.
    if (first_ns >= 0 && frame.capture_ns - last_ns < c->interval * 3 / 4) continue;
    if (first_ns < 0) first_ns = frame.capture_ns;
    last_ns = frame.capture_ns;
    DezFrame out;
    out.width = c->width;
    out.height = c->height;
    out.format = DEZ_FORMAT_I420;
    out.elapsed_time = frame.capture_ns - first_ns;
    out.time_stamp = frame.capture_ns;
    out.data_size = static_cast<uint32_t>(bytes);
    out.buffer = to;
    out.image = offered;
    DezFrameCallback cb = c->on_frame;
    void* ctx = c->context;
    lock.unlock();
    if (cb) cb(c, &out, ctx);
    lock.lock();
  }
  c->cv.wait(lock, [c] { return c->quit; });
  lock.unlock();
  DezImage420Destruct(image);
}

// The common end of the start calls. It refuses with -1 a side outside 1 to 8192 and a capturer
// that is already started. The source must be in place before the call, since it decides which
// loop runs.
int DezStartThread(DezCapturer* c, int width, int height, int32_t format,
                   int64_t interval, DezFrameCallback cb,
                   DezWindowEventCallback events, void* context) {
  if (width <= 0 || height <= 0 || width > kDezMaxSide ||
      height > kDezMaxSide) {
    return -1;
  }
  std::lock_guard<std::mutex> lock(c->mu);
  if (c->started) return -1;
  c->width = width;
  c->height = height;
  c->format = format;
  // At most 1000 frames a second; the kit's own default is one a second.
  c->interval = interval > 0 ? std::max<int64_t>(interval, 1000000)
                             : 1000000000;
  c->on_frame = cb;
  c->on_event = events;
  c->context = context;
  c->quit = false;
  c->events.clear();
  c->started = true;
  // Before the first frame's line.
  if (c->kind == DezKind::kCamera) {
    DezClockLine(c, "starts", -1, std::chrono::steady_clock::now());
  }
  // The new thread needs mu first, so its loop begins only once this function has let go of it and
  // the settings are complete. The old thread object is empty by now, since DezStopThread moves it
  // out; assigning over a joinable one would end the process.
  c->thread = std::thread(c->graph_capture ? DezGraphCaptureLoop : DezCaptureLoop, c);
  return 0;
}

void DezStopThread(DezCapturer* c) {
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(c->mu);
    if (!c->started) return;
    c->quit = true;
    c->started = false;
    // Taking the thread out under mu lets just one caller join it; another call sees started false
    // and returns without waiting.
    thread = std::move(c->thread);
  }
  c->cv.notify_all();
  if (thread.joinable()) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();  // stopped from its own callback
      return;           // which still uses the graph's capture
    }
    // The join has to happen without mu, because the loop must take it to see quit.
    thread.join();
  }
  std::unique_ptr<PwCapture> capture;
  {
    std::lock_guard<std::mutex> lock(c->mu);
    capture = std::move(c->graph_capture);
  }
}

bool DezLive(const DezCapturer* c) {
  return c != nullptr && c->header == kDezLiveRecord;
}

// A graph camera's start: the node's format of that size (a raw form
// before MJPG), captured from the graph.
int DezGraphStart(DezCapturer* c, int width, int height, int64_t interval,
                  DezFrameCallback callback, void* context) {
  const DezCameraFormat* chosen = nullptr;
  // The first pass skips MJPG and the second takes nothing else, so a raw format wins wherever it
  // stands in the list. A width of 0 or less takes the first format of the pass; heights are
  // compared without their sign.
  for (int pass = 0; pass < 2 && chosen == nullptr; ++pass) {
    for (const DezCameraFormat& f : c->camera.formats) {
      const bool mjpg = f.source == "MJPG";
      if ((pass == 0) == mjpg) continue;
      if (width <= 0 || (f.width == width && std::abs(f.height) == height)) {
        chosen = &f;
        break;
      }
    }
  }
  PwVideoFormat format;
  if (chosen == nullptr || !PwPixelsFromName(chosen->source, &format.pixels)) {
    fprintf(stderr, "dez: camera \"%s\" has no format of %dx%d\n", c->camera.id.c_str(),
            width, height);
    return -1;
  }
  format.width = chosen->width;
  format.height = std::abs(chosen->height);
  if (chosen->frame_duration > 0) {
    // frame_duration is in units of 100 ns, so 333333 becomes the rate 10000000 / 333333, about 30
    // a second.
    format.rate_num = 10000000;
    format.rate_den = static_cast<int>(chosen->frame_duration);
  }
  {
    std::lock_guard<std::mutex> lock(c->mu);
    // An early refusal, so that no second capture is opened for a camera already running;
    // DezStartThread checks again when it sets the flag.
    if (c->started) return -1;
  }
  std::string why;
  std::unique_ptr<PwCapture> capture = PwGraph::Process().Capture(c->camera.id, format, &why);
  if (!capture) {
    fprintf(stderr, "dez: camera \"%s\" cannot start: %s\n", c->camera.id.c_str(),
            why.c_str());
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(c->mu);
    c->graph_capture = std::move(capture);
  }
  if (interval <= 0) interval = chosen->frame_duration > 0 ? chosen->frame_duration * 100 : 0;
  const int r = DezStartThread(c, format.width, format.height, DEZ_FORMAT_I420, interval,
                               callback, nullptr, context);
  if (r != 0) {
    std::lock_guard<std::mutex> lock(c->mu);
    // Without a started run DezStopThread returns early and would not drop the capture, so it is
    // dropped here.
    c->graph_capture.reset();
  }
  return r;
}

}  // namespace

uint32_t DezFormatToFourcc(int32_t format) {
  switch (format) {
    case DEZ_FORMAT_I420: return DezFourcc('I', '4', '2', '0');
    case DEZ_FORMAT_YUY2: return DezFourcc('Y', 'U', 'Y', '2');
    case DEZ_FORMAT_ARGB: return DezFourcc('A', 'R', 'G', 'B');
    default: return 0;
  }
}

int32_t DezFourccToFormat(uint32_t fourcc) {
  // Searches through DezFormatToFourcc, so the two directions cannot disagree; an unknown code, 0
  // included, gives DEZ_FORMAT_UNKNOWN.
  for (int32_t f : {DEZ_FORMAT_I420, DEZ_FORMAT_YUY2, DEZ_FORMAT_ARGB}) {
    if (DezFormatToFourcc(f) == fourcc) return f;
  }
  return DEZ_FORMAT_UNKNOWN;
}

bool DezOsInitialize() { return !Devices().fail_initialize; }
bool DezCameraModuleInitialize() { return !Devices().fail_initialize; }
bool DezDesktopModuleInitialize() { return !Devices().fail_initialize; }
bool DezWindowModuleInitialize() { return !Devices().fail_initialize; }

bool DezConstructionFailedRecord(const DezCapturer* capturer) {
  if (capturer == nullptr) return true;
  uint32_t word;
  // The storage may hold no constructed object, so the marker is copied out as bytes instead of
  // being read through a member.
  std::memcpy(&word, static_cast<const void*>(capturer), sizeof(word));
  return word == kDezConstructionFailed;
}

void DezFree(DezCapturer* capturer) {
  if (capturer == nullptr) return;
  // A failed record never had its constructor run, so below only its storage is given back,
  // matching the plain operator new in DezNewRecord.
  if (DezLive(capturer)) {
    DezDestruct(capturer);
    return;
  }
  ::operator delete(static_cast<void*>(capturer));
}

void DezDestruct(DezCapturer* capturer) {
  if (!DezLive(capturer)) return;
  DezStopThread(capturer);
  {
    DezDevices& d = Devices();
    std::lock_guard<std::mutex> lock(d.mu);
    d.live.erase(capturer);
  }
  delete capturer;
}

DezCapturer* DezVideoCapturerConstruct(const std::string& name,
                                       const std::string& id,
                                       const std::string& /*extra*/) {
  const std::vector<DezVirtualCamera> cameras = DezCameras();
  const DezVirtualCamera* found = nullptr;
  for (const DezVirtualCamera& cam : cameras) {
    // The id decides; the name counts only when no id is given, and then the first camera of that
    // name is taken.
    if (cam.id == id || (id.empty() && cam.name == name)) {
      found = &cam;
      break;
    }
  }
  // An unknown camera goes through the same flag as a forced failure, so the caller gets a failed
  // record instead of null and can tell it by DezConstructionFailedRecord.
  if (found == nullptr) DezFailNextConstructionForTesting();
  DezCapturer* c = DezNewRecord(DezKind::kCamera);
  if (DezLive(c)) c->camera = *found;
  return c;
}

bool DezVideoCapturerGetCapabilities(DezCapturer* capturer,
                                     std::vector<DezCapability>* caps) {
  if (!DezLive(capturer) || capturer->kind != DezKind::kCamera || !caps) {
    return false;
  }
  const DezVirtualCamera& cam = capturer->camera;
  caps->clear();
  if (cam.graph) {
    // Each size and rate of the node's raw forms (its MJPG ones where it
    // has no other), delivered as I420.
    bool raw = false;
    for (const DezCameraFormat& f : cam.formats) raw |= f.source != "MJPG";
    for (const DezCameraFormat& f : cam.formats) {
      if (raw && f.source == "MJPG") continue;
      // The factor 100 turns units of 100 ns into ns: 333333 gives 33333300. An unknown duration
      // counts as about 30 frames a second.
      const DezCapability cap{f.width, std::abs(f.height),
                              f.frame_duration > 0 ? f.frame_duration * 100 : 33333333,
                              DEZ_FORMAT_I420};
      // Different raw forms of one size and rate come out as the same I420 capability, so repeats
      // are dropped.
      const bool known = std::any_of(caps->begin(), caps->end(), [&](const DezCapability& c) {
        return c.width == cap.width && c.height == cap.height &&
               c.frame_interval == cap.frame_interval;
      });
      if (!known) caps->push_back(cap);
    }
    return !caps->empty();
  }
  if (!cam.y4m.empty()) {
    std::ifstream in(cam.y4m, std::ios::binary);
    std::string header;
    int w = 0, h = 0, fps = 0;
    if (!std::getline(in, header) || !DezParseY4mHeader(header, &w, &h, &fps)) {
      return false;
    }
    caps->push_back({w, h, 1000000000LL / fps, DEZ_FORMAT_I420});
    return true;
  }
  const int64_t interval = 1000000000LL / std::max(1, cam.fps);
  caps->push_back({cam.width, cam.height, interval, DEZ_FORMAT_I420});
  // A synthetic camera also offers half its size: 640 x 480 gives 320 x 240 too, at the same
  // interval.
  caps->push_back({cam.width / 2, cam.height / 2, interval, DEZ_FORMAT_I420});
  return true;
}

int DezVideoCapturerStart(DezCapturer* capturer, int width, int height,
                          int32_t format, int64_t interval,
                          DezFrameCallback callback, void* context) {
  if (!DezLive(capturer) || capturer->kind != DezKind::kCamera) return -1;
  if (capturer->camera.busy) return -1;  // another program holds it
  if (format != DEZ_FORMAT_I420) return -1;  // the virtual camera's only one
  if (capturer->camera.graph) {
    return DezGraphStart(capturer, width, height, interval, callback, context);
  }
  if (!capturer->camera.y4m.empty()) {
    // A file camera gives its own size only.
    std::lock_guard<std::mutex> lock(capturer->mu);
    // mu is released at the end of this block, because DezStartThread takes it again and it is not
    // recursive.
    if (capturer->started) return -1;
    capturer->y4m.Close();
    capturer->y4m.fd = open(capturer->camera.y4m.c_str(), O_RDONLY | O_CLOEXEC);
    std::string header;
    int w = 0, h = 0, fps = 0;
    off_t data = 0;
    // A width of 0 or less asks for the file's own size; any other size has to match it exactly,
    // as nothing here scales.
    if (capturer->y4m.fd < 0 || !DezReadY4mHeaderLine(capturer->y4m.fd, &header, &data) ||
        !DezParseY4mHeader(header, &w, &h, &fps) ||
        (width > 0 && (width != w || height != h))) {
      capturer->y4m.Close();
      return -1;
    }
    capturer->y4m_data = data;
    capturer->y4m_next = data;
    capturer->y4m_frame = 0;
    capturer->y4m_failure.clear();
    width = w;
    height = h;
  }
  if (width <= 0 || height <= 0) {
    width = capturer->camera.width;
    height = capturer->camera.height;
  }
  if (interval <= 0) interval = 1000000000LL / std::max(1, capturer->camera.fps);
  return DezStartThread(capturer, width, height, format, interval, callback,
                        nullptr, context);
}

bool DezVideoCapturerIsStarted(DezCapturer* capturer) {
  if (!DezLive(capturer)) return false;
  std::lock_guard<std::mutex> lock(capturer->mu);
  return capturer->started;
}

void DezVideoCapturerStop(DezCapturer* capturer) {
  if (!DezLive(capturer)) return;
  bool was_started;
  {
    std::lock_guard<std::mutex> lock(capturer->mu);
    was_started = capturer->started;
  }
  DezStopThread(capturer);
  if (was_started) DezClockLine(capturer, "stops", -1, std::chrono::steady_clock::now());
}

namespace {

// Starts a screen (|screen| 0 and up) or window capturer at the source's
// present size.
int DezStartGrabbing(DezCapturer* c, int screen, uint64_t window, DezFrameCallback callback,
                     DezWindowEventCallback events, int64_t interval, void* context) {
  std::string why;
  std::unique_ptr<desktop::DesktopGrabber> grabber =
      screen >= 0 ? desktop::DesktopGrabber::ForScreen(screen, &why)
                  : desktop::DesktopGrabber::ForWindow(window, &why);
  int width = 0, height = 0;
  if (grabber && !grabber->Size(&width, &height)) why = "its size cannot be read";
  if (!grabber || width <= 0 || height <= 0) {
    fprintf(stderr, "dez: %s capturer cannot start: %s\n", screen >= 0 ? "desktop" : "window",
            why.c_str());
    return -1;
  }
  {
    std::lock_guard<std::mutex> lock(c->mu);
    // The grabber is installed only if no run is going on, since a running loop uses the one it
    // would replace.
    if (c->started) return -1;
    c->window = window;
    c->screen = screen;
    c->shown = desktop::DesktopGrabber::kShown;
    c->grab_failure.clear();
    c->grabber = std::move(grabber);
  }
  // Frames carry the size each grab reports, not this one, so a window may be resized during the
  // run.
  width = std::clamp(width, 1, kDezMaxSide);
  height = std::clamp(height, 1, kDezMaxSide);
  return DezStartThread(c, width, height, DEZ_FORMAT_ARGB, interval, callback, events, context);
}

}  // namespace

DezCapturer* DezDesktopCapturerConstruct() {
  return DezNewRecord(DezKind::kDesktop);
}

int DezDesktopCapturerStart(DezCapturer* capturer, int screen,
                            DezFrameCallback callback, int /*flags*/,
                            int64_t interval, void* context) {
  if (!DezLive(capturer) || capturer->kind != DezKind::kDesktop) return -1;
  return DezStartGrabbing(capturer, screen, 0, callback, nullptr, interval, context);
}

void DezDesktopCapturerStop(DezCapturer* capturer) {
  if (DezLive(capturer)) DezStopThread(capturer);
}

DezCapturer* DezWindowCapturerConstruct() {
  return DezNewRecord(DezKind::kWindow);
}

int DezWindowCapturerStart(DezCapturer* capturer, const DezWindow* window,
                           DezFrameCallback callback,
                           DezWindowEventCallback events, int /*flags*/,
                           int64_t interval, void* context) {
  if (!DezLive(capturer) || capturer->kind != DezKind::kWindow || !window) {
    return -1;
  }
  return DezStartGrabbing(capturer, -1, window->handle, callback, events, interval, context);
}

void DezWindowCapturerStop(DezCapturer* capturer) {
  if (DezLive(capturer)) DezStopThread(capturer);
}

bool DezParseY4mHeader(const std::string& line, int* width, int* height,
                       int* fps) {
  if (line.size() > 512) return false;
  std::istringstream in(line);
  std::string tag;
  if (!(in >> tag) || tag != "YUV4MPEG2") return false;
  int64_t w = 0, h = 0, num = 30, den = 1;
  for (std::string field; in >> field;) {
    const char key = field[0];
    const std::string value = field.substr(1);
    char* end = nullptr;
    if (key == 'W' || key == 'H') {
      // The end pointer catches an empty value and trailing characters; an overflowing number
      // comes back as the largest or smallest value and fails the range check.
      const long long v = strtoll(value.c_str(), &end, 10);
      if (end == value.c_str() || *end != '\0' || v < 2 || v > kDezMaxSide) {
        return false;
      }
      (key == 'W' ? w : h) = v;
    } else if (key == 'F') {
      const long long n = strtoll(value.c_str(), &end, 10);
      if (end == value.c_str() || *end != ':') return false;
      const char* d = end + 1;
      const long long m = strtoll(d, &end, 10);
      if (end == d || *end != '\0' || n <= 0 || m <= 0 || n > 1000000 ||
          m > 1000000) {
        return false;
      }
      // Kept as a fraction and rounded to whole frames at the end: 30000:1001 becomes (30000 +
      // 500) / 1001 = 30, and 1:5 becomes 0, which the clamp raises to 1.
      num = n;
      den = m;
    } else if (key == 'C') {
      // A prefix match, so 420, 420jpeg and 420mpeg2 pass and 422 or 444 do not; a header without
      // this field is taken as 4:2:0.
      if (value.compare(0, 3, "420") != 0) return false;
    }
  }
  if (w == 0 || h == 0) return false;
  *width = static_cast<int>(w);
  *height = static_cast<int>(h);
  *fps = static_cast<int>(std::clamp<int64_t>((num + den / 2) / den, 1, 1000));
  return true;
}

namespace {

constexpr size_t kDezMaxFormats = 64;

// "formats", "busy", "external" and "stalls" of one camera entry.
bool DezParseCameraExtras(const Json::Value& entry, DezVirtualCamera* cam,
                          std::string* why) {
  for (const char* flag : {"busy", "external"}) {
    if (!entry.isMember(flag)) continue;
    if (!entry[flag].isBool()) {
      *why = std::string("\"") + flag + "\" must be true or false";
      return false;
    }
    (std::string(flag) == "busy" ? cam->busy : cam->external) =
        entry[flag].asBool();
  }
  const Json::Value& formats = entry["formats"];
  if (!formats.isNull() &&
      (!formats.isArray() || formats.size() > kDezMaxFormats)) {
    *why = "\"formats\" must be a short array";
    return false;
  }
  for (const Json::Value& f : formats) {
    DezCameraFormat format;
    // A format starts from the camera's own size and rate, so the caller has to set those before
    // this runs.
    int64_t w = cam->width, h = cam->height, fps = cam->fps;
    std::string type = "VideoInfo";
    if (!f.isObject() || !FixtureString(f, "subtype", &format.subtype, why) ||
        !FixtureString(f, "format", &type, why) ||
        !FixtureInt(f, "width", 1, kDezMaxSide, &w, why) ||
        !FixtureInt(f, "height", -kDezMaxSide, kDezMaxSide, &h, why) ||
        !FixtureInt(f, "fps", 0, 120, &fps, why) || h == 0 ||
        format.subtype.empty() || format.subtype.size() > 6 ||
        (type != "VideoInfo" && type != "VideoInfo2")) {
      if (why->empty()) *why = "a format needs a subtype, a size and a type";
      return false;
    }
    format.video_info2 = type == "VideoInfo2";
    format.width = static_cast<int>(w);
    format.height = static_cast<int>(h);
    // Units of 100 ns: 30 gives 333333, and 0 frames a second is kept as 0, an unknown rate.
    format.frame_duration = fps > 0 ? 10000000 / fps : 0;
    for (const char* flag : {"rate_list", "interlaced"}) {
      if (!f.isMember(flag)) continue;
      if (!f[flag].isBool()) {
        *why = std::string("\"") + flag + "\" must be true or false";
        return false;
      }
      (std::string(flag) == "rate_list" ? format.rate_list
                                         : format.interlaced) =
          f[flag].asBool();
    }
    cam->formats.push_back(format);
  }
  const Json::Value& stalls = entry["stalls"];
  if (!stalls.isNull() && (!stalls.isArray() || stalls.size() > kDezMaxFormats)) {
    *why = "\"stalls\" must be a short array";
    return false;
  }
  for (const Json::Value& st : stalls) {
    DezCameraStall stall;
    if (!st.isObject() ||
        !FixtureInt(st, "start_ms", 0, 86400000, &stall.start_ms, why) ||
        !FixtureInt(st, "length_ms", 0, 86400000, &stall.length_ms, why)) {
      if (why->empty()) *why = "a stall needs start_ms and length_ms";
      return false;
    }
    cam->stalls.push_back(stall);
  }
  return true;
}

}  // namespace

std::vector<DezCameraFormat> DezCameraFormats(const DezVirtualCamera& camera) {
  // A camera with a list of its own gives just that; otherwise three common subtypes are offered
  // at its size and rate.
  if (!camera.formats.empty()) return camera.formats;
  std::vector<DezCameraFormat> out;
  for (const char* subtype : {"YUY2", "MJPG", "RGB24"}) {
    DezCameraFormat f;
    f.subtype = subtype;
    f.width = camera.width;
    f.height = camera.height;
    f.frame_duration = 10000000 / std::max(camera.fps, 1);
    out.push_back(f);
  }
  return out;
}

bool DezParseCameraFixture(const std::string& text,
                           std::vector<DezVirtualCamera>* cameras,
                           std::string* error) {
  const std::string source = "camera fixture";
  Json::Value root;
  if (!FixtureJson(text, source, &root, error)) return false;
  if (!root.isObject()) return FixtureFail(error, source, "not an object");
  const Json::Value& list = root["cameras"];
  if (!list.isArray() || list.size() > kDezMaxDevices) {
    return FixtureFail(error, source, "\"cameras\" must be a short array");
  }
  // Collected apart and handed over at the end, so a fixture that fails part way leaves the
  // caller's list as it was.
  std::vector<DezVirtualCamera> out;
  std::string why;
  for (const Json::Value& entry : list) {
    DezVirtualCamera cam;
    int64_t w = cam.width, h = cam.height, fps = cam.fps;
    if (!entry.isObject() || !FixtureString(entry, "name", &cam.name, &why) ||
        !FixtureString(entry, "id", &cam.id, &why) ||
        !FixtureString(entry, "y4m", &cam.y4m, &why) ||
        !FixtureInt(entry, "width", 2, kDezMaxSide, &w, &why) ||
        !FixtureInt(entry, "height", 2, kDezMaxSide, &h, &why) ||
        !FixtureInt(entry, "fps", 1, 120, &fps, &why) || cam.name.empty()) {
      return FixtureFail(error, source,
                         why.empty() ? "a camera needs a name" : why);
    }
    cam.width = static_cast<int>(w);
    cam.height = static_cast<int>(h);
    cam.fps = static_cast<int>(fps);
    if (!DezParseCameraExtras(entry, &cam, &why))
      return FixtureFail(error, source, why);
    out.push_back(cam);
  }
  *cameras = out;
  return true;
}

bool DezParseDesktopFixture(const std::string& text,
                            std::vector<DezVirtualScreen>* screens,
                            std::vector<DezVirtualWindow>* windows,
                            std::string* error) {
  return desktop::ParseDesktopFixture(text, screens, windows, error);
}

std::string DezCameraFixturePath() {
  const char* path = getenv("VESK_CAMERA_FIXTURE");
  return path ? path : "";
}

namespace {

// Says once which cameras the process uses.
void DezSayCameraChoice(const std::string& text) {
  static std::once_flag once;
  std::call_once(once, [&] { fprintf(stderr, "cameras: %s\n", text.c_str()); });
}

// A graph node as a camera: its formats as the capture filter offers them,
// each carrying the node's own form.
DezVirtualCamera DezGraphCamera(const PwCameraNode& node) {
  DezVirtualCamera cam;
  cam.name = node.description;
  // The node's name serves as the id, since DezGraphStart hands the id back to the graph to open
  // the capture.
  cam.id = node.name;
  cam.graph = true;
  for (const PwVideoFormat& f : node.formats) {
    DezCameraFormat format;
    format.subtype = PwSampleSubtype(f.pixels);
    // subtype is what the camera is offered as, while source keeps the node's own pixel form, by
    // which DezGraphStart later chooses what to capture.
    format.source = PwPixelsName(f.pixels);
    format.width = f.width;
    format.height = f.height;
    // A rate of 30000/1001 gives 10000000 * 1001 / 30000 = 333666 units of 100 ns.
    format.frame_duration =
        f.rate_num > 0 ? 10000000LL * f.rate_den / f.rate_num : 10000000 / f.Fps();
    // If two pixel forms share subtype, size and rate, the first in the node's order stays, and
    // its source with it.
    const bool known =
        std::any_of(cam.formats.begin(), cam.formats.end(), [&](const DezCameraFormat& k) {
          return k.subtype == format.subtype && k.width == format.width &&
                 k.height == format.height && k.frame_duration == format.frame_duration;
        });
    if (!known) cam.formats.push_back(format);
  }
  if (!node.formats.empty()) {
    cam.width = node.formats[0].width;
    cam.height = node.formats[0].height;
    cam.fps = node.formats[0].Fps();
  }
  return cam;
}

}  // namespace

std::vector<DezVirtualCamera> DezCameras() {
  DezDevices& d = Devices();
  {
    std::lock_guard<std::mutex> lock(d.mu);
    // A list set by a test wins even when it is empty. mu is released before the file or the graph
    // is asked.
    if (d.cameras_set) return d.cameras;
  }
  const std::string path = DezCameraFixturePath();
  std::vector<DezVirtualCamera> cameras;
  if (path.empty()) {
    PwGraph& graph = PwGraph::Process();
    const std::vector<PwCameraNode> nodes = graph.Cameras();
    DezSayCameraChoice(graph.Connected()
                           ? "the Video/Source nodes of the PipeWire graph (daemon at " +
                                 graph.Where() + ")"
                           : "none: no $VESK_CAMERA_FIXTURE, and " + graph.Problem());
    for (const PwCameraNode& node : nodes) {
      if (cameras.size() < kDezMaxDevices) cameras.push_back(DezGraphCamera(node));
    }
    return cameras;
  }
  DezSayCameraChoice("the virtual cameras of $VESK_CAMERA_FIXTURE (" + path + ")");
  std::string text, why;
  if (!FixtureReadFile(path, &text, &why) ||
      !DezParseCameraFixture(text, &cameras, &why)) {
    // A fixture that cannot be read or parsed means no cameras; the graph is not tried instead.
    cameras.clear();
  }
  return cameras;
}

int DezCameraChangeFd() {
  {
    DezDevices& d = Devices();
    std::lock_guard<std::mutex> lock(d.mu);
    // Here and below, -1 means that the graph is not in use: the cameras come from a test's list
    // or from a fixture.
    if (d.cameras_set) return -1;
  }
  if (!DezCameraFixturePath().empty()) return -1;
  return PwGraph::Process().ChangeFd();
}

void DezSetCamerasForTesting(const std::vector<DezVirtualCamera>* cameras) {
  DezDevices& d = Devices();
  std::lock_guard<std::mutex> lock(d.mu);
  // A null pointer goes back to the fixture or graph; a pointer to an empty list means a machine
  // with no cameras.
  d.cameras_set = cameras != nullptr;
  d.cameras = cameras ? *cameras : std::vector<DezVirtualCamera>();
}

void DezSetDesktopForTesting(const std::vector<DezVirtualScreen>& screens,
                             const std::vector<DezVirtualWindow>& windows) {
  desktop::SetVirtualDesktop(screens, windows);
}

void DezVirtualWindowEvent(uint64_t id, int event) {
  DezDevices& d = Devices();
  std::lock_guard<std::mutex> lock(d.mu);
  // d.mu keeps the capturers in live from being deleted during the walk. Each capturer's mu is
  // taken inside it, so code that holds a capturer's mu must not ask for d.mu, or the two could
  // wait for each other.
  for (DezCapturer* c : d.live) {
    if (c->kind != DezKind::kWindow) continue;
    std::lock_guard<std::mutex> cl(c->mu);
    if (c->started && c->window == id) {
      c->events.push_back(event);
      c->cv.notify_all();
    }
  }
}

void DezFailNextConstructionForTesting() {
  DezDevices& d = Devices();
  std::lock_guard<std::mutex> lock(d.mu);
  d.fail_next_construction = true;
}

void DezFailInitializeForTesting(bool fail) { Devices().fail_initialize = fail; }

}  // namespace platform
