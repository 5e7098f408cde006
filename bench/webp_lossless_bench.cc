// Lossless WebP decoding speed: a 1024x768 photo-like synthetic image
// (smooth gradients, texture and noise) encoded with all four transforms'
// kinds that apply (subtract green, predictor, cross colour) and a colour
// cache, decoded into external BGRA memory, in megapixels per second
// ("mpix_s"), beside memcpy of the 1024 x 768 x 4 decoded bytes in the same
// run ("memcpy_ratio", decode speed over copy speed).
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "bench/webp_bench_util.h"
#include "benchmark/benchmark.h"
#include "webpdec/container.h"
#include "webpdec/decode.h"
#include "webpdec/testing/lossless_writer.h"

namespace {

using namespace webpdec;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
constexpr size_t kOutBytes = size_t{kWidth} * kHeight * 4;

const std::vector<uint8_t>& File() {
  static const std::vector<uint8_t>* file = [] {
    std::vector<uint32_t> img(size_t{kWidth} * kHeight);
    uint32_t seed = 5;
    for (int y = 0; y < kHeight; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int noise = static_cast<int>(seed >> 29);
        const double t = std::sin(x * 0.013) * std::cos(y * 0.021);
        const int r = static_cast<int>(128 + 100 * t) + noise;
        const int g = static_cast<int>(110 + 80 * std::sin((x + y) * 0.007)) + noise;
        const int b = (x / 5 + y / 7) % 64 + 90 + noise;
        img[size_t{static_cast<size_t>(y)} * kWidth + x] =
            0xff000000u | static_cast<uint32_t>(r & 255) << 16 |
            static_cast<uint32_t>(g & 255) << 8 | static_cast<uint32_t>(b & 255);
      }
    }
    testing::LosslessOptions o;
    o.transforms = {kVP8LSubtractGreen, kVP8LPredictor, kVP8LCrossColour};
    o.predictor_bits = 4;
    o.cross_colour_bits = 5;
    o.cache_bits = 10;
    o.meta_bits = 6;
    return new std::vector<uint8_t>(testing::LosslessWriter(o).EncodeFile(img, kWidth, kHeight));
  }();
  return *file;
}

using webp_bench::Seconds;
double MemcpySeconds() { return webp_bench::MemcpySeconds<kOutBytes>(); }

void BM_LosslessDecodeBgra(benchmark::State& state) {
  const std::vector<uint8_t>& file = File();
  std::vector<uint8_t> out(kOutBytes);
  double ours = 0, copy = 0;
  for (auto _ : state) {
    WebPDecodeSetup setup;
    WebPInitDecoderConfigInternal(&setup, kWebPInterfaceVersion);
    setup.output.colourspace = kWebPBGRA;
    setup.output.external_memory = 1;
    setup.output.planes.rgba = {out.data(), kWidth * 4, static_cast<int32_t>(kOutBytes)};
    const auto start = std::chrono::steady_clock::now();
    if (WebPDecode(file.data(), file.size(), &setup) != kWebPOk) {
      state.SkipWithError("decode failed");
      return;
    }
    ours += Seconds(start);
    benchmark::DoNotOptimize(out.data());
    copy += MemcpySeconds();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["mpix_s"] = n * kWidth * kHeight / 1e6 / ours;
  state.counters["memcpy_ratio"] = copy / ours;
  state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_LosslessDecodeBgra)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
