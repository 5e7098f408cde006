// Decoding speed: a 1280×720 stream of 60 built frames (a key frame of
// mixed intra modes, then inter frames of mostly zero-vector macroblocks
// with some intra ones, all with residual tokens) decoded through the codec
// interface, in frames per second ("fps"), beside memcpy of 1,382,400-byte
// frames in the same run ("memcpy_fps") and their ratio, with one decoding
// thread and with four, without post-processing and with flags 0x403
// (deblocking, demacroblocking and multi-frame quality enhancement) at
// level 4. BM_Decode720pThreads decodes the stream on one thread and on four
// in turns, and gives the speed of four over one ("four_over_one"; run it
// on four cores or more). Then thirty 37-byte key frames announcing 3662 × 3662 and
// 3600 × 3600 by turns (refused before anything is sized for them) beside
// thirty well-formed 176 × 144 frames in the same run, as the ratio of their
// times ("oversized_per_small"; at most about 1).
#include <chrono>
#include <cstring>
#include <vector>

#include "benchmark/benchmark.h"
#include "vpk/testing/vp8_stream_builder.h"
#include "vpk/vpk_codec.h"

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 60;
constexpr size_t kFrameBytes = kWidth * kHeight * 3 / 2;

const std::vector<std::vector<uint8_t>>& Stream() {
  static const auto* stream = [] {
    vp8_test_mixed_stream_config cfg;
    cfg.width = kWidth;
    cfg.height = kHeight;
    cfg.frames = kFrames;
    cfg.partition_code = 2;
    return new std::vector<std::vector<uint8_t>>(vp8_test_mixed_stream(cfg));
  }();
  return *stream;
}

double MemcpyFps() {
  std::vector<uint8_t> a(kFrameBytes, 1), b(kFrameBytes);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kFrames; ++i) {
    a[i] = static_cast<uint8_t>(i);
    memcpy(b.data(), a.data(), kFrameBytes);
    benchmark::DoNotOptimize(b.data());
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return kFrames / s;
}

// Decodes the stream once on |threads| threads (with post-processing when
// |postproc|); seconds, or a negative value when post-processing is
// refused. Bad frames are counted in |corrupt|.
double DecodeStreamSeconds(unsigned threads, bool postproc, int* corrupt) {
  const auto& stream = Stream();
  vpk_codec_context ctx;
  vpk_dec_config cfg;
  cfg.threads = threads;
  vpk_codec_dec_init_ver(&ctx, vpk_codec_vp8_dx(), &cfg, postproc ? VPK_INIT_POSTPROC : 0,
                         VPK_DECODER_ABI_VERSION);
  if (postproc) {
    vpk_postproc_config pp{0x403, 4, 0};
    if (vpk_codec_control_(&ctx, VP8_CTRL_SET_POSTPROC, &pp) != VPK_STATUS_OK) {
      vpk_codec_destroy(&ctx);
      return -1;
    }
  }
  const auto start = std::chrono::steady_clock::now();
  for (const auto& f : stream) {
    if (vpk_codec_decode(&ctx, f.data(), static_cast<unsigned>(f.size()), nullptr, 0) != 0) {
      ++*corrupt;
    }
    vpk_codec_iter iter = nullptr;
    benchmark::DoNotOptimize(vpk_codec_get_frame(&ctx, &iter));
    int flag = 0;
    vpk_codec_control_(&ctx, VP8_CTRL_GET_FRAME_CORRUPTED, &flag);
    *corrupt += flag;
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  vpk_codec_destroy(&ctx);
  return s;
}

void BM_Decode720p(benchmark::State& state) {
  const auto& stream = Stream();
  size_t bytes = 0;
  for (const auto& f : stream) bytes += f.size();
  double decode_seconds = 0;
  double memcpy_fps = 0;
  int corrupt = 0;
  for (auto _ : state) {
    const double s =
        DecodeStreamSeconds(static_cast<unsigned>(state.range(0)), state.range(1) != 0, &corrupt);
    if (s < 0) {
      state.SkipWithError("post-processing refused");
      return;
    }
    decode_seconds += s;
    memcpy_fps += MemcpyFps();
  }
  const double fps = kFrames * state.iterations() / decode_seconds;
  state.counters["fps"] = fps;
  state.counters["memcpy_fps"] = memcpy_fps / state.iterations();
  state.counters["fps_per_memcpy_fps"] = fps / (memcpy_fps / state.iterations());
  state.counters["bits_per_pixel"] = 8.0 * bytes / (double(kWidth) * kHeight * kFrames);
  state.counters["bad_frames"] = corrupt;
}
BENCHMARK(BM_Decode720p)
    ->ArgNames({"threads", "postproc_0x403"})
    ->ArgsProduct({{1, 4}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

void BM_Decode720pThreads(benchmark::State& state) {
  const bool postproc = state.range(0) != 0;
  double one_seconds = 0, four_seconds = 0;
  int corrupt = 0;
  for (auto _ : state) {
    const double one = DecodeStreamSeconds(1, postproc, &corrupt);
    const double four = DecodeStreamSeconds(4, postproc, &corrupt);
    if (one < 0 || four < 0) {
      state.SkipWithError("post-processing refused");
      return;
    }
    one_seconds += one;
    four_seconds += four;
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["one_thread_fps"] = kFrames * n / one_seconds;
  state.counters["four_threads_fps"] = kFrames * n / four_seconds;
  state.counters["four_over_one"] = one_seconds / four_seconds;
  state.counters["bad_frames"] = corrupt;
}
BENCHMARK(BM_Decode720pThreads)
    ->ArgName("postproc_0x403")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

// Seconds to decode |frames| through a fresh context that has decoded
// |first|; the frames refused are counted.
double DecodeSeconds(const std::vector<uint8_t>& first,
                     const std::vector<std::vector<uint8_t>>& frames, int* refused) {
  vpk_codec_context ctx;
  vpk_dec_config cfg;
  vpk_codec_dec_init_ver(&ctx, vpk_codec_vp8_dx(), &cfg, 0, VPK_DECODER_ABI_VERSION);
  vpk_codec_decode(&ctx, first.data(), static_cast<unsigned>(first.size()), nullptr, 0);
  const auto start = std::chrono::steady_clock::now();
  for (const auto& f : frames) {
    if (vpk_codec_decode(&ctx, f.data(), static_cast<unsigned>(f.size()), nullptr, 0) != 0) {
      ++*refused;
    }
    vpk_codec_iter iter = nullptr;
    benchmark::DoNotOptimize(vpk_codec_get_frame(&ctx, &iter));
  }
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  vpk_codec_destroy(&ctx);
  return s;
}

void BM_OversizedKeyFrames(benchmark::State& state) {
  constexpr int kCount = 30;
  vp8_test_mixed_stream_config cfg;
  cfg.frames = kCount + 1;
  std::vector<std::vector<uint8_t>> small = vp8_test_mixed_stream(cfg);
  const std::vector<uint8_t> first = small.front();
  small.erase(small.begin());
  const std::vector<std::vector<uint8_t>> oversized = vp8_test_oversized_key_frames(kCount);
  double oversized_seconds = 0, small_seconds = 0;
  int refused = 0, small_refused = 0;
  for (auto _ : state) {
    oversized_seconds += DecodeSeconds(first, oversized, &refused);
    small_seconds += DecodeSeconds(first, small, &small_refused);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["oversized_ms"] = 1000 * oversized_seconds / n;
  state.counters["small_ms"] = 1000 * small_seconds / n;
  state.counters["oversized_per_small"] = oversized_seconds / small_seconds;
  state.counters["refused_per_run"] = refused / n;
  state.counters["small_refused"] = small_refused;
}
BENCHMARK(BM_OversizedKeyFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
