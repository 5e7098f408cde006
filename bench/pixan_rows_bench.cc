// Colour-library conversions at 640x480 and 1280x720, with the detected CPU
// features and with "PIXAN_DISABLE_ASM". Each reports the bytes per second of
// its destination and "vs_memcpy": that rate divided by the rate of memcpy
// of the same number of bytes, measured in the same run. Goals with SIMD:
// ARGBToI420 and I422ToARGB at least 0.5, I420Copy at least 0.9.
#include <cstdint>
#include <functional>

#include "bench/pixan_bench_util.h"
#include "benchmark/benchmark.h"
#include "pixan/argb_convert.h"
#include "pixan/cpuid.h"
#include "pixan/planes.h"
#include "pixan/rgb_to_i420.h"

namespace {

using pixan_bench::Buffer;

// Source and destination images of one size: I420 (w, w/2 strides), I422
// planes, ARGB and RGB24.
struct Images {
  Images(int w, int h)
      : w(w), h(h), y(w * h), u(w / 2 * h), v(w / 2 * h), y2(w * h), u2(w / 2 * h / 2),
        v2(w / 2 * h / 2), argb(4 * w * h), rgb24(3 * w * h) {}
  int w, h;
  Buffer y, u, v, y2, u2, v2, argb, rgb24;
};

using Op = std::function<void(Images&)>;

void RunConversion(benchmark::State& state, const Op& op, size_t dst_bytes, bool simd) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Images images(w, h);
  const size_t bytes = dst_bytes * static_cast<size_t>(w) * h / 2;  // half bytes per pixel
  pixan_bench::RunAgainstMemcpy(state, [&] { op(images); }, bytes, simd);
}

// Destination sizes in half bytes per pixel: I420 3, ARGB 8.
void ArgbToI420(Images& m) {
  const int w = m.w;
  pixan::ARGBToI420(m.argb.get(), 4 * w, m.y2.get(), w, m.u2.get(), w / 2, m.v2.get(), w / 2, w,
                    m.h);
}
void Rgb24ToI420(Images& m) {
  const int w = m.w;
  pixan::RGB24ToI420(m.rgb24.get(), 3 * w, m.y2.get(), w, m.u2.get(), w / 2, m.v2.get(), w / 2,
                     w, m.h);
}
void I422ToArgb(Images& m) {
  const int w = m.w;
  pixan::I422ToARGB(m.y.get(), w, m.u.get(), w / 2, m.v.get(), w / 2, m.argb.get(), 4 * w, w,
                    m.h);
}
void I420CopyOp(Images& m) {
  const int w = m.w;
  pixan::I420Copy(m.y.get(), w, m.u.get(), w / 2, m.v.get(), w / 2, m.y2.get(), w, m.u2.get(),
                  w / 2, m.v2.get(), w / 2, w, m.h);
}
void I420MirrorOp(Images& m) {
  const int w = m.w;
  pixan::I420Mirror(m.y.get(), w, m.u.get(), w / 2, m.v.get(), w / 2, m.y2.get(), w, m.u2.get(),
                    w / 2, m.v2.get(), w / 2, w, m.h);
}

#define PIXAN_BENCH(NAME, OP, HALF_BYTES)                                                    \
  void BM_##NAME(benchmark::State& state) { RunConversion(state, OP, HALF_BYTES, true); }    \
  void BM_##NAME##_NoAsm(benchmark::State& state) {                                          \
    RunConversion(state, OP, HALF_BYTES, false);                                             \
  }                                                                                          \
  BENCHMARK(BM_##NAME)->Args({640, 480})->Args({1280, 720})->UseRealTime();                  \
  BENCHMARK(BM_##NAME##_NoAsm)->Args({640, 480})->Args({1280, 720})->UseRealTime();

PIXAN_BENCH(ARGBToI420, ArgbToI420, 3)
PIXAN_BENCH(RGB24ToI420, Rgb24ToI420, 3)
PIXAN_BENCH(I422ToARGB, I422ToArgb, 8)
PIXAN_BENCH(I420Copy, I420CopyOp, 3)
PIXAN_BENCH(I420Mirror, I420MirrorOp, 3)

}  // namespace

BENCHMARK_MAIN();
