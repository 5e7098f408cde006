// Encoding speed of the frame driver held at one quantiser, 640×480 of
// the moving pattern (Q 40, fixed speed 6, breakout 800): key-frame and inter-frame
// encode time each as percent of the 33.3 ms frame time of 30 fps
// ("key_pct_frame_time", "inter_pct_frame_time"; below 100 is faster than
// real time),
// beside memcpy of the same frame bytes in the same run.
#include <chrono>
#include <cstring>
#include <vector>

#include "bench/realtime_bench_util.h"
#include "bench/vp8_bench_util.h"
#include "benchmark/benchmark.h"
#include "vpk/testing/vp8_test_encoder.h"
#include "vpk/testing/vp8_stream_builder.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 30;
constexpr double kFrameSeconds = 1.0 / 30;

void BM_EncodePinnedQ640(benchmark::State& state) {
  std::vector<std::vector<uint8_t>> pictures(kFrames);
  for (int i = 0; i < kFrames; ++i) vp8_test_pattern_frame(kWidth, kHeight, i, &pictures[i]);
  double key_seconds = 0;
  double inter_seconds = 0;
  double memcpy_seconds = 0;
  size_t bytes = 0;
  for (auto _ : state) {
    auto encoder = vp8_bench::PinnedQ40Encoder(kWidth, kHeight);
    std::vector<uint8_t> packet;
    for (int i = 0; i < kFrames; ++i) {
      const uint8_t* y = pictures[i].data();
      const vp8_raw_picture raw{y, y + kWidth * kHeight, y + kWidth * kHeight * 5 / 4, kWidth,
                                kWidth / 2};
      const auto start = std::chrono::steady_clock::now();
      encoder->Encode(raw, i == 0, 1 << 22, &packet);
      const double s =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      (i == 0 ? key_seconds : inter_seconds) += s;
      bytes += packet.size();
    }
    std::vector<uint8_t> copy(pictures[0].size());
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kFrames; ++i) {
      memcpy(copy.data(), pictures[i].data(), copy.size());
      benchmark::DoNotOptimize(copy.data());
    }
    memcpy_seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  const double n = static_cast<double>(state.iterations());
  using realtime_bench::SetPercentOfRealTime;
  SetPercentOfRealTime(state, key_seconds, kFrameSeconds, "key_pct_frame_time");
  SetPercentOfRealTime(state, inter_seconds, (kFrames - 1) * kFrameSeconds,
                       "inter_pct_frame_time");
  SetPercentOfRealTime(state, memcpy_seconds, kFrames * kFrameSeconds, "memcpy_pct_frame_time");
  state.counters["kbytes_per_frame"] = bytes / n / kFrames / 1000.0;
}
BENCHMARK(BM_EncodePinnedQ640)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace

BENCHMARK_MAIN();
