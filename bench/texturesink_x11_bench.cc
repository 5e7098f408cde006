// What drawing into a window costs the 3D plugin's stand-in: a renderer
// sends 640x400 frames at 30 fps for 5 s to texturesink (beside this
// program), which draws them into a window of a private Xvfb server; its CPU
// time (user + system, from /proc) as percent of one core over the run,
// against the same run of a texturesink without a display, with the ratio
// and the difference. The server's own CPU is printed beside them.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vesk/vernostin/i420testframe_testutil.h"
#include "vesk/vernostin/quorlvideorenderer.h"
#include "vesk/vernostin/texturesink_testutil.h"

namespace {

constexpr int kWidth = 640, kHeight = 400, kFps = 30, kSeconds = 5;

// CPU seconds (user + system) of process |pid| so far; -1 when unreadable.
double CpuSeconds(pid_t pid) {
  std::string path = "/proc/" + std::to_string(pid) + "/stat";
  FILE* f = fopen(path.c_str(), "r");
  if (f == nullptr) return -1;
  char text[1024];
  size_t n = fread(text, 1, sizeof(text) - 1, f);
  fclose(f);
  text[n] = 0;
  const char* p = strrchr(text, ')');
  if (p == nullptr) return -1;
  // Fields after the name: state is the 3rd field; utime and stime the 14th
  // and 15th.
  unsigned long utime = 0, stime = 0;
  if (sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2) {
    return -1;
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Xvfb on a display number of its own choosing; stopped by its pid.
class Xvfb {
 public:
  bool Start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      std::string fd = std::to_string(fds[1]);
      int null = open("/dev/null", O_RDWR);
      dup2(null, 1);
      dup2(null, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    char number[32] = {};
    size_t got = 0;
    ssize_t n;
    while (got < sizeof(number) - 1 && (n = read(fds[0], number + got, 1)) == 1) {
      if (number[got] == '\n') break;
      ++got;
    }
    close(fds[0]);
    number[got] = 0;
    if (got == 0) return false;
    display_ = std::string(":") + number;
    return true;
  }
  ~Xvfb() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& display() const { return display_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
};

struct RunFigures {
  double sink_pct = -1;  // of one core
  double server_pct = 0;
  int frames = 0;  // requested updates
};

// One run of kSeconds at kFps; with |server|, the sink draws into it.
bool Run(const Xvfb* server, const std::string& name, RunFigures* out) {
  std::vector<std::string> args = {"--name", name};
  if (server != nullptr) {
    setenv("DISPLAY", server->display().c_str(), 1);
    args.push_back("--x11");
  } else {
    unsetenv("DISPLAY");
  }
  ostin::TextureSinkProcess sink;
  if (!sink.Start(args)) return false;
  std::thread drain([&] {
    while (!sink.ReadLine(1000).empty()) {
    }
  });
  ostin::QuorlVideoRenderer renderer(-1, name.c_str(), 1, kWidth, kHeight, 4, "0.1.44.0");
  renderer.Initialize();
  ostin::I420TestFrame frame(kWidth, kHeight);
  frame.Paint(0);
  for (int i = 0; i < 500 && !renderer.IsReady(); ++i) {
    renderer.RenderFrame(&frame);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  bool ok = renderer.IsReady();
  if (ok) {
    const double sink0 = CpuSeconds(sink.pid());
    const double server0 = server ? CpuSeconds(server->pid()) : 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFps * kSeconds; ++i) {
      frame.Paint(i + 1);
      if (renderer.RenderFrame(&frame)) ++out->frames;
      std::this_thread::sleep_until(start + std::chrono::microseconds(1000000LL * (i + 1) / kFps));
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    out->sink_pct = 100 * (CpuSeconds(sink.pid()) - sink0) / wall;
    if (server) out->server_pct = 100 * (CpuSeconds(server->pid()) - server0) / wall;
  }
  sink.Stop();
  drain.join();
  return ok;
}

void BM_SinkDrawingCpu(benchmark::State& state) {
  char tmpl[] = "/tmp/sinkx11benchXXXXXX";
  if (mkdtemp(tmpl) == nullptr) return state.SkipWithError("no folder");
  setenv("VESK_HOME", tmpl, 1);
  Xvfb server;
  if (!server.Start()) return state.SkipWithError("no Xvfb");
  RunFigures headless, drawing;
  for (auto _ : state) {
    if (!Run(nullptr, "lumet-x11-bench-0", &headless) ||
        !Run(&server, "lumet-x11-bench-1", &drawing)) {
      state.SkipWithError("the renderer did not get ready");
      break;
    }
  }
  state.counters["sink_core_pct"] = drawing.sink_pct;
  state.counters["sink_core_pct_no_display"] = headless.sink_pct;
  state.counters["ratio"] = headless.sink_pct > 0 ? drawing.sink_pct / headless.sink_pct : 0;
  state.counters["drawing_core_pct"] = drawing.sink_pct - headless.sink_pct;
  state.counters["xvfb_core_pct"] = drawing.server_pct;
  state.counters["frames"] = drawing.frames;
  state.counters["frames_no_display"] = headless.frames;
  std::string cmd = std::string("rm -rf '") + tmpl + "'";
  if (system(cmd.c_str()) != 0) state.SkipWithError("cleanup");
}
BENCHMARK(BM_SinkDrawingCpu)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
