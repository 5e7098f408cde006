// Drawing frames into the 3D plugin's textures: RenderFrame of a frame that
// fits its texture, with the receiver (texturesink, beside this program)
// answering at once, against a plain copy of the frame's ARGB bytes and a
// socket-pair ping-pong of one update record and its reply.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vesk/vernostin/i420testframe_testutil.h"
#include "vesk/vernostin/quorlvideorenderer.h"
#include "vesk/vernostin/texturesink_testutil.h"

namespace {

void BM_RenderFrame(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = static_cast<int>(state.range(1));
  char tmpl[] = "/tmp/quorlbenchXXXXXX";
  if (mkdtemp(tmpl) == nullptr) return state.SkipWithError("no folder");
  setenv("VESK_HOME", tmpl, 1);
  ostin::TextureSinkProcess sink;
  if (!sink.Start({"--name", "lumet-bench"})) return state.SkipWithError("no texturesink");
  ostin::QuorlVideoRenderer renderer(-1, "lumet-bench", 1, w, h, 4, "0.1.44.0");
  renderer.Initialize();
  for (int i = 0; i < 200 && renderer.state() < ostin::QuorlVideoRenderer::STATE_READY; ++i) {
    renderer.RenderFrame(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (renderer.state() != ostin::QuorlVideoRenderer::STATE_READY) {
    return state.SkipWithError("renderer not ready");
  }
  ostin::I420TestFrame frame(w, h);
  frame.Paint(1);
  int64_t drawn = 0;
  std::thread drain([&] {
    // Keep the sink's report pipe empty.
    while (!sink.ReadLine(500).empty()) {
    }
  });
  // One drawn frame per iteration: while every buffer waits for the
  // receiver the frame is offered again (a drop), so the figure includes the
  // receiver's round trip whenever the ring is full.
  for (auto _ : state) {
    while (!renderer.RenderFrame(&frame)) {
      if (renderer.state() != ostin::QuorlVideoRenderer::STATE_READY) break;
    }
    ++drawn;
  }
  state.counters["drawn"] = static_cast<double>(drawn);
  state.SetBytesProcessed(state.iterations() * int64_t{w} * h * 4);
  sink.Stop();
  drain.join();
  std::string cmd = std::string("rm -rf '") + tmpl + "'";
  if (system(cmd.c_str()) != 0) state.SkipWithError("cleanup");
}
BENCHMARK(BM_RenderFrame)->Args({640, 480})->Args({1280, 720})->UseRealTime();

void BM_MemcpyFrame(benchmark::State& state) {
  const size_t bytes = size_t(state.range(0)) * state.range(1) * 4;
  std::vector<uint8_t> from(bytes, 7), to(bytes);
  for (auto _ : state) {
    memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * int64_t(bytes));
}
BENCHMARK(BM_MemcpyFrame)->Args({640, 480})->Args({1280, 720})->UseRealTime();

void BM_SocketPairPingPong(benchmark::State& state) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return state.SkipWithError("socketpair");
  std::thread peer([&] {
    uint8_t record[56 + 16];
    for (;;) {
      size_t got = 0;
      while (got < sizeof(record)) {
        ssize_t n = read(fds[1], record + got, sizeof(record) - got);
        if (n <= 0) return;
        got += size_t(n);
      }
      uint8_t reply[4 + 16] = {};
      if (write(fds[1], reply, sizeof(reply)) != sizeof(reply)) return;
    }
  });
  uint8_t record[56 + 16] = {};
  uint8_t reply[4 + 16];
  for (auto _ : state) {
    if (write(fds[0], record, sizeof(record)) != sizeof(record)) break;
    size_t got = 0;
    while (got < sizeof(reply)) {
      ssize_t n = read(fds[0], reply + got, sizeof(reply) - got);
      if (n <= 0) break;
      got += size_t(n);
    }
  }
  close(fds[0]);
  peer.join();
  close(fds[1]);
}
BENCHMARK(BM_SocketPairPingPong)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
