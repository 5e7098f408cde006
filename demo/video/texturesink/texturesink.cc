// A receiver that stands in for the browser's 3D plugin: it serves a channel
// name, accepts the renderers' pipe ends, answers their messages, maps the
// frame buffers they register and reports every texture update on standard
// output, with a CRC-32 of the frame's pixels. Frames can also be saved as
// PNG files. With an X display it draws each texture into a window of its
// own (texturewindows.h).
//
//   texturesink --name NAME [--reply one|zero|none] [--silent] [--busy-ms N]
//               [--read-ms N] [--png-dir DIR] [--png-frames N] [--png-every N]
//               [--png-period-ms N] [--x11]
//
// --reply zero answers texture updates with 0 (not drawn), none leaves them
// unanswered; --silent never answers the process id exchange; --busy-ms
// keeps the channel's backlog full for N ms after start, so that connecting
// finds it busy; --read-ms takes N ms over each texture update before it
// reads on (a sink that falls behind). Frames are saved as DIR/frameK.png (K
// counts the updates):
// the first N of --png-frames, every N-th of --png-every, and with
// --png-period-ms the first update that arrives N ms or more after the
// last one of its texture saved. Saving never holds up reading: the files and the output
// lines are written on a thread of their own, in order, and a frame to be
// saved while many wait before it is not (said on standard error).
//
// With DISPLAY set, or with --x11, the textures are drawn into windows of
// that X server, and an update is answered 1 only once its drawing request
// has gone out, 0 when it could not be drawn (a closed window, a lost
// display, a texture that does not fit). Without them, or when DISPLAY names
// a server that cannot be reached (--x11 then ends the program), an update
// is answered 1 as soon as its frame is copied out. What stops a texture
// from being drawn, and when its renderer goes, how many of its updates were
// answered 1, is logged on standard error as "texturesink: ..." lines.
//
// Output lines:
//   listening NAME
//   hello
//   maxfps VALUE
//   register ID SIZE
//   update BYTES ID TEXTURE WIDTH HEIGHT OFFSET STRIDE CRC NS
// NS is the instant the update arrived, in nanoseconds of CLOCK_MONOTONIC.
//   closed
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "demo/common/bgra_png.h"
#include "demo/video/texturesink/texturewindows.h"
#include "platform/clock.h"
#include "platform/desktop/vchan.h"
#include "vesk/base/crc32.h"

namespace {

struct Options {
  std::string name;
  std::string reply = "one";
  bool silent = false;
  int busy_ms = 0;
  int read_ms = 0;
  std::string png_dir;
  int png_frames = 0;
  int png_every = 0;
  int png_period_ms = 0;
  bool x11 = false;
};

struct Memory {
  uint8_t* view = nullptr;
  uint64_t size = 0;
};

// Updates of one texture while drawing into windows, and those answered 1.
struct Tally {
  uint64_t updates = 0;
  uint64_t drawn = 0;
};

struct Sink {
  Options options;
  std::unique_ptr<texturesink::TextureWindows> windows;  // null: no display
  std::map<uint32_t, Tally> tallies;
  std::map<int, std::set<uint32_t>> textures_of_end;
  std::set<std::string> logged;
  std::map<uint32_t, Memory> memories;
  uint32_t next_id = 100;
  int frames = 0;
  // The instant the last frame of each texture saved arrived, ns of
  // CLOCK_MONOTONIC.
  std::map<uint32_t, uint64_t> last_saved;
};

uint32_t Word(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

void Log(const std::string& line) {
  fprintf(stderr, "texturesink: %s\n", line.c_str());
  fflush(stderr);
}

// Standard output and the PNG files, written on a thread of their own, so
// that reading the renderers' updates never waits on a PNG being encoded (a
// real plugin draws and reads on; a sink that fell behind here would have
// the renderer let frames go). Lines come out in order, a saved frame's
// after its file is whole. At most kMaxQueuedSaves frames wait to be saved;
// a frame to be saved beyond them is not.
class Writer {
 public:
  static constexpr size_t kMaxQueuedSaves = 16;

  Writer() { std::thread([this] { Run(); }).detach(); }

  void Line(std::string line) { Push({std::move(line), {}, {}, 0, 0}); }

  // False when the frame is not saved, too many waiting before it.
  bool LineAfterPng(std::string line, std::string path, std::vector<uint8_t> pixels,
                    uint32_t width, uint32_t height) {
    std::lock_guard<std::mutex> lock(mu_);
    const bool save = queued_saves_ < kMaxQueuedSaves;
    if (save) {
      ++queued_saves_;
      items_.push_back({std::move(line), std::move(path), std::move(pixels), width, height});
    } else {
      ++skipped_;
      items_.push_back({std::move(line), {}, {}, 0, 0});
    }
    cv_.notify_one();
    return save;
  }

  uint64_t skipped() {
    std::lock_guard<std::mutex> lock(mu_);
    return skipped_;
  }

 private:
  struct Item {
    std::string line;
    std::string png;  // empty: a line only
    std::vector<uint8_t> pixels;
    uint32_t width, height;
  };

  void Push(Item item) {
    std::lock_guard<std::mutex> lock(mu_);
    items_.push_back(std::move(item));
    cv_.notify_one();
  }

  void Run() {
    for (;;) {
      Item item;
      {
        std::unique_lock<std::mutex> lock(mu_);
        cv_.wait(lock, [this] { return !items_.empty(); });
        item = std::move(items_.front());
        items_.pop_front();
      }
      if (!item.png.empty()) {
        // Renamed once whole: a sink stopped meanwhile leaves no half file.
        const std::string part = item.png + ".part";
        if (demo::WriteBgraPng(part, item.pixels.data(), item.width, item.height,
                               item.width * 4)) {
          rename(part.c_str(), item.png.c_str());
        }
        std::lock_guard<std::mutex> lock(mu_);
        --queued_saves_;
      }
      fputs(item.line.c_str(), stdout);
      fputc('\n', stdout);
      fflush(stdout);
    }
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<Item> items_;
  size_t queued_saves_ = 0;
  uint64_t skipped_ = 0;
};

Writer& Out() {
  static Writer* writer = new Writer;  // lives until the process ends
  return *writer;
}

void Emit(std::string line) { Out().Line(std::move(line)); }

// Logs |line| the first time |key| comes up.
void LogOnce(Sink* sink, const std::string& key, const std::string& line) {
  if (sink->logged.insert(key).second) Log(line);
}

bool Reply(int fd, uint32_t value) {
  platform::ChannelRange range = {&value, 4};
  platform::ChannelMessage message;
  message.ranges = &range;
  message.range_count = 1;
  return platform::SendMessageOn(fd, &message, 0) == 4;
}

// Logs, once per texture and cause, why an update's frame is not read.
void LogMisfit(Sink* sink, uint32_t id, uint32_t texture, uint32_t width, uint32_t height,
               uint32_t shm, uint32_t offset, uint32_t stride) {
  const std::string which = "update of texture " + std::to_string(texture);
  auto it = sink->memories.find(shm);
  if (id == 3) {
    // The oldest form: nothing to check without a window.
    if (sink->windows) {
      LogOnce(sink, which + " form",
              which + " not drawn: its form (id 3) carries no image size");
    }
  } else if (it == sink->memories.end()) {
    LogOnce(sink, which + " memory",
            which + " names shared memory " + std::to_string(shm) + ", which is not registered");
  } else if (width == 0 || height == 0) {
    LogOnce(sink, which + " empty",
            which + " has an empty image of " + std::to_string(width) + "x" +
                std::to_string(height));
  } else if (stride < uint64_t{width} * 4) {
    LogOnce(sink, which + " stride",
            which + ": its rows of " + std::to_string(width) + " pixels are " +
                std::to_string(stride) + " bytes apart");
  } else {
    LogOnce(sink, which + " outside",
            which + ": its image of " + std::to_string(width) + "x" + std::to_string(height) +
                " at offset " + std::to_string(offset) + ", rows " + std::to_string(stride) +
                " bytes apart, lies outside the " + std::to_string(it->second.size) +
                " bytes of shared memory " + std::to_string(shm));
  }
}

// Receives one record of up to |size| bytes and one descriptor.
int ReceiveRecord(int fd, uint8_t* data, uint32_t size, int* handle, uint32_t flags,
                  size_t* handle_count) {
  platform::ChannelRange range = {data, size};
  platform::ChannelMessage message;
  message.ranges = &range;
  message.range_count = 1;
  message.handles = handle;
  message.handle_count = 1;
  int got = platform::ReceiveMessage(fd, &message, flags);
  *handle_count = got >= 0 ? message.handle_count : 0;
  return got;
}

// One record on a renderer's pipe end; false when the end is done.
bool ServeRenderer(Sink* sink, int fd) {
  uint8_t data[64];
  int handle = -1;
  size_t handles = 0;
  int got = ReceiveRecord(fd, data, sizeof(data), &handle, 0, &handles);
  if (got < 4) {
    if (handles == 1) close(handle);
    return false;
  }
  const uint32_t id = Word(data);
  if (id == 9 && got == 8) {
    Emit("maxfps " + std::to_string(Word(data + 4)));
    return Reply(fd, 1);
  }
  if (id == 4 && got == 8 && handles == 1) {
    Memory memory;
    memory.size = Word(data + 4);
    // Reading a view past the end of its object would kill us.
    struct stat object = {};
    if (fstat(handle, &object) != 0 || uint64_t(object.st_size) < memory.size) {
      Log("shared memory of " + std::to_string(memory.size) + " bytes refused: its object holds " +
          std::to_string(object.st_size) + " bytes");
      close(handle);
      return Reply(fd, 0);
    }
    memory.view = static_cast<uint8_t*>(platform::MapSharedMemory(
        nullptr, memory.size, platform::kMapRead, platform::kMapShared, handle, 0));
    close(handle);
    if (memory.view == nullptr) return Reply(fd, 0) && false;
    uint32_t shm_id = sink->next_id++;
    sink->memories[shm_id] = memory;
    Emit("register " + std::to_string(shm_id) + " " + std::to_string(memory.size));
    return Reply(fd, shm_id);
  }
  if (handles == 1) close(handle);
  if ((id == 3 && got == 24) || (id == 6 && got == 40) || (id == 10 && got == 56)) {
    const uint64_t arrived = platform::MonotonicNanos();
    uint32_t texture = Word(data + 4);
    uint32_t width = 0, height = 0, shm, offset, last;
    const uint8_t* tail = data + got - 12;
    shm = Word(tail);
    offset = Word(tail + 4);
    last = Word(tail + 8);
    if (id != 3) {
      width = Word(data + got - 20);
      height = Word(data + got - 16);
    }
    uint32_t stride = id == 3 ? 0 : last;
    uint32_t crc = 0;
    bool save = false;
    auto it = sink->memories.find(shm);
    const uint64_t row = uint64_t{width} * 4;
    bool fits = it != sink->memories.end() && width > 0 && height > 0 && stride >= row &&
                uint64_t{offset} + uint64_t{stride} * (height - 1) + row <= it->second.size;
    if (!fits) LogMisfit(sink, id, texture, width, height, shm, offset, stride);
    // The frame is copied out and answered at once: the renderer may reuse
    // its buffer while the copy is checked and saved. Drawn into a window,
    // it is answered once the drawing request has gone out.
    std::vector<uint8_t> pixels;
    if (fits) {
      pixels.resize(row * height);
      for (uint32_t y = 0; y < height; ++y) {
        memcpy(pixels.data() + row * y, it->second.view + offset + uint64_t{y} * stride, row);
      }
    }
    bool replied = true;
    uint32_t answer = sink->options.reply == "zero" ? 0 : 1;
    if (sink->windows) {
      if (!fits || !sink->windows->Draw(texture, pixels.data(), width, height,
                                        static_cast<uint32_t>(row))) {
        answer = 0;
      }
      sink->textures_of_end[fd].insert(texture);
      Tally& tally = sink->tallies[texture];
      ++tally.updates;
      if (answer == 1 && sink->options.reply != "none") ++tally.drawn;
    }
    if (sink->options.reply != "none") replied = Reply(fd, answer);
    if (fits) {
      crc = vesk_base::UpdateCrc32(0, pixels.data(), pixels.size());
      save =
          sink->frames < sink->options.png_frames ||
          (sink->options.png_every > 0 && sink->frames % sink->options.png_every == 0) ||
          (sink->options.png_period_ms > 0 &&
           (!sink->last_saved.count(texture) ||
            arrived - sink->last_saved[texture] >=
                uint64_t{1000000} * sink->options.png_period_ms));
      save = save && !sink->options.png_dir.empty();
    }
    std::string line = "update " + std::to_string(got) + " " + std::to_string(id) + " " +
                       std::to_string(texture) + " " + std::to_string(width) + " " +
                       std::to_string(height) + " " + std::to_string(offset) + " " +
                       std::to_string(stride) + " " + std::to_string(crc) + " " +
                       std::to_string(arrived);
    if (save) {
      const std::string png =
          sink->options.png_dir + "/frame" + std::to_string(sink->frames) + ".png";
      if (Out().LineAfterPng(std::move(line), png, std::move(pixels), width, height)) {
        sink->last_saved[texture] = arrived;
      } else {
        LogOnce(sink, "png behind",
                "frame " + std::to_string(sink->frames) +
                    " not saved: the PNG writer is behind (the count at each renderer's end)");
      }
    } else {
      Emit(std::move(line));
    }
    ++sink->frames;
    if (sink->options.read_ms > 0) usleep(static_cast<useconds_t>(sink->options.read_ms) * 1000);
    return replied;
  }
  Emit("unknown " + std::to_string(id) + " " + std::to_string(got));
  return Reply(fd, 0);
}

// The command line, printed by --help.
constexpr char kUsage[] =
    "usage: texturesink --name NAME [OPTION ...]   serves NAME until killed, a line per event\n"
    "       texturesink --help                     this text\n"
    "  --name NAME            the channel name the renderers connect to\n"
    "  --reply one|zero|none  answer texture updates with 1 (drawn), 0, or not at all (one)\n"
    "  --silent               never answer the process id exchange\n"
    "  --busy-ms N            keep the channel's backlog full for N ms after start\n"
    "  --read-ms N            take N ms over each texture update before reading on\n"
    "  --png-dir DIR          save frames as DIR/frameK.png (K counts the updates)\n"
    "  --png-frames N         save the first N updates\n"
    "  --png-every N          save every N-th update\n"
    "  --png-period-ms N      save the first update N ms or more after the last one of its\n"
    "                         texture saved\n"
    "  --x11                  draw each texture into an X11 window (also when DISPLAY is set)\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    fputs(kUsage, stdout);
    return 0;
  }
  signal(SIGPIPE, SIG_IGN);
  Sink sink;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value = i + 1 < argc ? argv[i + 1] : "";
    if (arg == "--name") {
      sink.options.name = value, ++i;
    } else if (arg == "--reply") {
      sink.options.reply = value, ++i;
    } else if (arg == "--png-dir") {
      sink.options.png_dir = value, ++i;
    } else if (arg == "--png-frames") {
      sink.options.png_frames = atoi(value.c_str()), ++i;
    } else if (arg == "--png-every") {
      sink.options.png_every = atoi(value.c_str()), ++i;
    } else if (arg == "--png-period-ms") {
      sink.options.png_period_ms = atoi(value.c_str()), ++i;
    } else if (arg == "--busy-ms") {
      sink.options.busy_ms = atoi(value.c_str()), ++i;
    } else if (arg == "--read-ms") {
      sink.options.read_ms = atoi(value.c_str()), ++i;
    } else if (arg == "--silent") {
      sink.options.silent = true;
    } else if (arg == "--x11") {
      sink.options.x11 = true;
    } else {
      fprintf(stderr, "unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  const char* display = getenv("DISPLAY");
  if (sink.options.x11 || (display != nullptr && display[0] != '\0')) {
    sink.windows = std::make_unique<texturesink::TextureWindows>();
    std::string error;
    if (!sink.windows->Open(nullptr, sink.options.name, &error)) {
      if (sink.options.x11) {
        fprintf(stderr, "texturesink: --x11: %s\n", error.c_str());
        return 1;
      }
      Log(error + ": no windows, updates are answered as without a display");
      sink.windows.reset();
    }
  }
  int listener = platform::CreateListeningPipe(sink.options.name.c_str());
  if (listener < 0) {
    fprintf(stderr, "cannot listen on %s: error %d (%s)\n", sink.options.name.c_str(),
            platform::ChannelLastError(),
            platform::ChannelErrorText(platform::ChannelLastError()).c_str());
    return 1;
  }
  int filler = -1;
  if (sink.options.busy_ms > 0) {
    // A backlog of one, taken by a client of our own that is not accepted.
    listen(listener, 0);
    filler = platform::ConnectToChannel(sink.options.name.c_str());
  }
  Emit("listening " + sink.options.name);
  if (filler >= 0) {
    usleep(static_cast<useconds_t>(sink.options.busy_ms) * 1000);
    int queued = accept(listener, nullptr, nullptr);
    if (queued >= 0) close(queued);
    close(filler);
    listen(listener, 16);
    Emit("ready");
  }
  std::vector<int> ends;
  std::vector<int> silent_clients;
  for (;;) {
    std::vector<pollfd> fds;
    fds.push_back({listener, POLLIN, 0});
    for (int fd : ends) fds.push_back({fd, POLLIN, 0});
    const int x11 = sink.windows ? sink.windows->fd() : -1;
    if (x11 >= 0) fds.push_back({x11, POLLIN, 0});
    if (poll(fds.data(), fds.size(), -1) < 0) continue;
    if (x11 >= 0) {
      if (fds.back().revents != 0) sink.windows->HandleEvents();
      fds.pop_back();
    }
    if (fds[0].revents & POLLIN) {
      if (sink.options.silent) {
        // Take the connection and never answer it.
        int client = accept(listener, nullptr, nullptr);
        if (client >= 0) silent_clients.push_back(client);
      } else {
        uint8_t data[16];
        int handle = -1;
        size_t handles = 0;
        int got = ReceiveRecord(listener, data, sizeof(data), &handle,
                                platform::kChannelDoNotWait, &handles);
        if (got == 4 && Word(data) == 1 && handles == 1) {
          Emit("hello");
          ends.push_back(handle);
          Reply(handle, 1);
        } else if (handles == 1) {
          close(handle);
        }
      }
    }
    for (size_t i = 1; i < fds.size(); ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      if (!ServeRenderer(&sink, fds[i].fd)) {
        for (uint32_t texture : sink.textures_of_end[fds[i].fd]) {
          const Tally& tally = sink.tallies[texture];
          Log("texture " + std::to_string(texture) + " of " + sink.options.name + ": " +
              std::to_string(tally.updates) + " updates, " + std::to_string(tally.drawn) +
              " answered 1");
        }
        if (const uint64_t skipped = Out().skipped()) {
          Log(std::to_string(skipped) + " frames not saved so far: the PNG writer was behind");
        }
        sink.textures_of_end.erase(fds[i].fd);
        Emit("closed");
        close(fds[i].fd);
        ends.erase(std::find(ends.begin(), ends.end(), fds[i].fd));
      }
    }
  }
}
