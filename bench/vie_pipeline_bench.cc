// The video engine's path from a capture device to a decoded frame: frames
// pushed into an external capture device go through its capturer and thread,
// a channel's encoder, RTP/RTCP module and sender, an in-process link, and the
// receiving channel's module, video coding module and decoding thread to a
// frame callback. Frames are pushed at 30 per second, as a camera delivers
// them, for 3 s of video per run.
//
// BM_ViePipelineI420 (640x360, 1280x720): "cpu_us_per_frame" is the process
// CPU time per frame with the raw I420 codec, "memcpy_us_per_frame" a memcpy
// of the frame's bytes timed in the same run, and "over_memcpy" their ratio,
// the engine's own overhead per frame (the goal is at most 4).
//
// BM_ViePipelineVp8 (640x360, 500 kbit/s): "cpu_per_video_second" is the CPU
// seconds the process spent per second of video (goal at most 0.2 of one
// core).
//
// Both report "allocs_per_frame", the allocations per frame after the first
// second, and "decoded_share", the share of the frames that arrived decoded.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "bench/allocation_counter_bench_util.h"
#include "bench/vie_pipeline_bench_util.h"
#include "morva/system/processthread.h"
#include "morva/video_engine/viecapturer.h"
#include "morva/video_engine/viechannel.h"
#include "morva/video_engine/viechannelside_testutil.h"
#include "morva/video_engine/vieencoder.h"
#include "morva/video_engine/vieframecallback.h"
#include "morva/video_engine/vieinputmanager.h"
#include "morva/video_modules/video_coding/videocodingmodule.h"
#include "morva/video_modules/video_coding/videoframe.h"

namespace {

// CPU seconds of one memcpy of |bytes|, the mean over enough copies.
double ViePipelineMemcpySeconds(size_t bytes) {
  std::vector<uint8_t> from(bytes, 7), to(bytes);
  constexpr int kCopies = 200;
  const double start = ViePipelineCpuSeconds();
  for (int i = 0; i < kCopies; ++i) {
    from[i % bytes] = static_cast<uint8_t>(i);
    std::memcpy(to.data(), from.data(), bytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  return (ViePipelineCpuSeconds() - start) / kCopies;
}

constexpr int kViePipelineMeasured = kViePipelineFrames - kViePipelineWarmup;

void ViePipelineCounters(benchmark::State& state, double cpu, int64_t allocs,
                         int decoded) {
  const double runs = static_cast<double>(state.iterations());
  state.counters["allocs_per_frame"] =
      static_cast<double>(allocs) / (runs * kViePipelineMeasured);
  state.counters["decoded_share"] = decoded / (runs * kViePipelineFrames);
  state.counters["cpu_us_per_frame"] = 1e6 * cpu / (runs * kViePipelineMeasured);
}

void BM_ViePipelineI420(benchmark::State& state) {
  const int width = static_cast<int>(state.range(0));
  const int height = static_cast<int>(state.range(1));
  double cpu = 0, copy = 0;
  int64_t allocs = 0;
  int decoded = 0;
  for (auto _ : state) {
    const ViePipelineResult r =
        ViePipelineRun(morva::kVideoCodecI420, width, height);
    cpu += r.cpuSeconds;
    allocs += r.allocations;
    decoded += r.decoded;
    copy += ViePipelineMemcpySeconds(static_cast<size_t>(width) * height * 3 / 2);
  }
  ViePipelineCounters(state, cpu, allocs, decoded);
  const double runs = static_cast<double>(state.iterations());
  state.counters["memcpy_us_per_frame"] = 1e6 * copy / runs;
  const double perFrame = cpu / (runs * kViePipelineMeasured);
  state.counters["over_memcpy"] = copy > 0 ? perFrame / (copy / runs) : 0;
}
BENCHMARK(BM_ViePipelineI420)
    ->Args({640, 360})
    ->Args({1280, 720})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_ViePipelineVp8(benchmark::State& state) {
  double cpu = 0;
  int64_t allocs = 0;
  int decoded = 0;
  for (auto _ : state) {
    const ViePipelineResult r = ViePipelineRun(morva::kVideoCodecVP8, 640, 360);
    cpu += r.cpuSeconds;
    allocs += r.allocations;
    decoded += r.decoded;
  }
  ViePipelineCounters(state, cpu, allocs, decoded);
  const double runs = static_cast<double>(state.iterations());
  state.counters["cpu_per_video_second"] =
      cpu / (runs * kViePipelineMeasured / 30.0);
}
BENCHMARK(BM_ViePipelineVp8)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
