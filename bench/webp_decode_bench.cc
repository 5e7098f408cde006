// WebP decoding speed: a 1024x768 key frame (mid quantiser, normal filter,
// mixed intra modes with residual tokens), with and without an alpha chunk,
// into external BGRA memory and into YUV planes, with the plain and the SSE2
// kernels, in megapixels per second ("mpix_s"), beside memcpy of the
// 1024 x 768 x 4 decoded bytes in the same run ("memcpy_ratio", decode speed
// over copy speed) and the VP8 core's decoder on the same frame
// ("core_ratio", its time over ours).
#include <chrono>
#include <cstring>
#include <vector>

#include "bench/webp_bench_util.h"
#include "benchmark/benchmark.h"
#include "vpk/decoder/vp8_decoder.h"
#include "webpdec/container.h"
#include "webpdec/decode.h"
#include "webpdec/dsp.h"
#include "webpdec/output_buffer.h"
#include "webpdec/testing/alpha_writer.h"
#include "webpdec/testing/lossy_frame_writer.h"
#include "webpdec/testing/riff_writer.h"
#include "webpdec/yuv.h"

namespace {

using namespace webpdec;

// Decodes one synthetic picture over and over, and in each iteration also times a plain copy and
// the VP8 core's decoder, so that the ratios compare sums gathered side by side. Frame builds the
// bitstream once and File wraps it in a container, with or without alpha. BM_WebpDecode chooses
// the kernels through the process-wide CpuFeatureQuery before it decodes and puts the usual query
// back at the end.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// Comes to 3145728 bytes. The YUV runs are compared with a copy of this same size.
constexpr size_t kOutBytes = size_t{kWidth} * kHeight * 4;

// Built on the first call and kept until the process ends. The seed is fixed, so each run decodes
// the same picture.
const std::vector<uint8_t>& Frame() {
  static const std::vector<uint8_t>* frame = [] {
    testing::LossyFrameSpec s;
    s.width = kWidth;
    s.height = kHeight;
    s.base_q = 60;
    s.level = 24;
    s.sharpness = 2;
    s.partitions_log2 = 2;
    s.seed = 11;
    return new std::vector<uint8_t>(testing::LossyFrameBytes(s));
  }();
  return *frame;
}

// Keeps one file per variant, indexed by the flag and built when first asked for, so BM_WebpDecode
// calls it ahead of its timed section.
const std::vector<uint8_t>& File(bool alpha) {
  static const std::vector<uint8_t>* files[2] = {};
  if (files[alpha] == nullptr) {
    if (!alpha) {
      files[0] = new std::vector<uint8_t>(testing::Riff({testing::Chunk("VP8 ", Frame())}));
    } else {
      std::vector<uint8_t> plane(size_t{kWidth} * kHeight);
      for (int y = 0; y < kHeight; ++y) {
        // A diagonal ramp; its largest value is (1023 + 767) / 8 = 223, which fits a byte without
        // wrapping.
        for (int x = 0; x < kWidth; ++x) plane[y * kWidth + x] = static_cast<uint8_t>((x + y) / 8);
      }
      files[1] = new std::vector<uint8_t>(testing::Riff(
          {testing::Chunk("VP8X", testing::Vp8xPayload(0x10, kWidth, kHeight)),
           testing::Chunk("ALPH", testing::AlphaPayload(plane, kWidth, kHeight, 1, 1)),
           testing::Chunk("VP8 ", Frame())}));
    }
  }
  return *files[alpha];
}

using webp_bench::Seconds;
double MemcpySeconds() { return webp_bench::MemcpySeconds<kOutBytes>(); }

// Takes the bare frame, without container or alpha, and times only the receive call; creating and
// removing the decoder stay outside.
double CoreSeconds() {
  const std::vector<uint8_t>& frame = Frame();
  vp8_decoder_config config;
  vp8_decoder* pbi = vp8_decoder_create(&config);
  const auto start = std::chrono::steady_clock::now();
  vp8_decoder_receive(pbi, frame.size(), frame.data(), 0);
  const double s = Seconds(start);
  vp8_decoder_remove(pbi);
  return s;
}

void BM_WebpDecode(benchmark::State& state) {
  const bool sse2 = state.range(0) != 0;
  const bool alpha = state.range(1) != 0;
  const int cs = static_cast<int>(state.range(2));
  if (sse2 && !CpuHasFeature(0)) {
    state.SkipWithError("no SSE2");
    return;
  }
  // The replacement query denies every feature, which leaves the plain kernels. It must be stored
  // before the two Init calls, so that they choose by it.
  CpuFeatureQuery.store(sse2 ? CpuHasFeature : [](int) { return 0; });
  InitDecoderDsp();
  InitUpsamplers();
  const std::vector<uint8_t>& file = File(alpha);
  std::vector<uint8_t> pixels(kOutBytes);
  double ours = 0, copy = 0, core = 0;
  for (auto _ : state) {
    WebPDecodeSetup setup;
    WebPInitDecoderConfigInternal(&setup, 3);
    setup.output.colourspace = cs;
    // Only the BGRA runs write into pixels, with rows of 4096 bytes. For YUV no external memory is
    // named, and ReleaseOutputBuffer gives back what the decode set up.
    if (cs == kWebPBGRA) {
      setup.output.external_memory = 1;
      setup.output.planes.rgba = {pixels.data(), kWidth * 4, static_cast<int32_t>(kOutBytes)};
    }
    const auto start = std::chrono::steady_clock::now();
    const WebPStatus status = WebPDecode(file.data(), file.size(), &setup);
    ours += Seconds(start);
    if (status != kWebPOk) {
      state.SkipWithError("decode failed");
      break;
    }
    ReleaseOutputBuffer(&setup.output);
    copy += MemcpySeconds();
    core += CoreSeconds();
  }
  const double n = static_cast<double>(state.iterations());
  // Guards the divisions below when no decode has been timed.
  if (n > 0 && ours > 0) {
    // A picture has 786432 pixels, so a mean decode of 4 ms gives about 196.6.
    state.counters["mpix_s"] = n * kWidth * kHeight / ours / 1e6;
    state.counters["memcpy_ratio"] = copy / ours;
    state.counters["core_ratio"] = core / ours;
  }
  CpuFeatureQuery.store(CpuHasFeature);
}

// Makes eight runs. The time the library itself reports also includes the copy and the core's
// decode of each iteration, so the decoder's own speed is to be read from the counters.
BENCHMARK(BM_WebpDecode)
    ->ArgNames({"sse2", "alpha", "cs"})
    ->ArgsProduct({{0, 1}, {0, 1}, {kWebPBGRA, kWebPYUV}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
