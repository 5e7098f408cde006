// The ARGB operations of the video effects and the ARGB scaler at 640x480
// and 1280x720, with the detected CPU features and with "PIXAN_DISABLE_ASM".
// Each reports the bytes per second of its destination and "vs_memcpy", that
// rate over memcpy of as many bytes in the same run. The blur at radius 5 and
// 25 also reports "vs_radius_1": its time over the time of radius 1 on the
// same image in the same run. Goals with SIMD: blend, attenuate and grey at
// least 0.5 of memcpy; the blur at radius 25 within 1.2 times radius 1.
#include <chrono>
#include <cstdint>
#include <vector>

#include "bench/pixan_bench_util.h"
#include "benchmark/benchmark.h"
#include "pixan/argb_ops.h"
#include "pixan/argb_scale.h"

namespace {

using pixan_bench::Buffer;

int Width(const benchmark::State& s) { return static_cast<int>(s.range(0)); }
int Height(const benchmark::State& s) { return static_cast<int>(s.range(1)); }
size_t ImageBytes(int w, int h) { return size_t{4} * w * h; }

void Blend(benchmark::State& state, bool simd) {
  const int w = Width(state), h = Height(state);
  Buffer fg(ImageBytes(w, h)), bg(ImageBytes(w, h)), out(ImageBytes(w, h));
  pixan_bench::RunAgainstMemcpy(
      state, [&] { pixan::ARGBBlend(fg.get(), 4 * w, bg.get(), 4 * w, out.get(), 4 * w, w, h); },
      ImageBytes(w, h), simd);
}

void Attenuate(benchmark::State& state, bool simd) {
  const int w = Width(state), h = Height(state);
  Buffer in(ImageBytes(w, h)), out(ImageBytes(w, h));
  pixan_bench::RunAgainstMemcpy(
      state, [&] { pixan::ARGBAttenuate(in.get(), 4 * w, out.get(), 4 * w, w, h); },
      ImageBytes(w, h), simd);
}

void Gray(benchmark::State& state, bool simd) {
  const int w = Width(state), h = Height(state);
  Buffer image(ImageBytes(w, h));
  pixan_bench::RunAgainstMemcpy(
      state, [&] { pixan::ARGBGray(image.get(), 4 * w, 0, 0, w, h); }, ImageBytes(w, h), simd);
}

void ColorMatrix(benchmark::State& state, bool simd) {
  const int w = Width(state), h = Height(state);
  Buffer image(ImageBytes(w, h));
  // Sepia-like weights.
  const int8_t matrix[12] = {17, 68, 35, 0, 22, 88, 45, 0, 24, 98, 50, 0};
  pixan_bench::RunAgainstMemcpy(
      state, [&] { pixan::ARGBColorMatrix(image.get(), 4 * w, matrix, 0, 0, w, h); },
      ImageBytes(w, h), simd);
}

void Quantize(benchmark::State& state, bool simd) {
  const int w = Width(state), h = Height(state);
  Buffer image(ImageBytes(w, h));
  pixan_bench::RunAgainstMemcpy(
      state, [&] { pixan::ARGBQuantize(image.get(), 4 * w, 2048, 32, 16, 0, 0, w, h); },
      ImageBytes(w, h), simd);
}

void Interpolate(benchmark::State& state, bool simd) {
  const int w = Width(state), h = Height(state);
  Buffer a(ImageBytes(w, h)), b(ImageBytes(w, h)), out(ImageBytes(w, h));
  pixan_bench::RunAgainstMemcpy(
      state,
      [&] {
        pixan::ARGBInterpolate(a.get(), 4 * w, b.get(), 4 * w, out.get(), 4 * w, w, h, 96);
      },
      ImageBytes(w, h), simd);
}

void Scale(benchmark::State& state, int num, int den, bool simd) {
  const int w = Width(state), h = Height(state);
  const int dw = w * num / den, dh = h * num / den;
  Buffer in(ImageBytes(w, h)), out(ImageBytes(dw, dh));
  pixan_bench::RunAgainstMemcpy(
      state,
      [&] { pixan::ARGBScale(in.get(), 4 * w, w, h, out.get(), 4 * dw, dw, dh, 1); },
      ImageBytes(dw, dh), simd);
}

void Blur(benchmark::State& state, int radius, bool simd) {
  const int w = Width(state), h = Height(state);
  Buffer in(ImageBytes(w, h)), out(ImageBytes(w, h));
  auto blur = [&](int r) {
    std::vector<int32_t> ring(size_t(2 * r + 2) * 4 * w);
    return [&in, &out, ring = std::move(ring), r, w, h]() mutable {
      pixan::ARGBBlur(in.get(), 4 * w, out.get(), 4 * w, ring.data(), 4 * w, w, h, r);
    };
  };
  auto op = blur(radius);
  const double seconds = pixan_bench::RunAgainstMemcpy(state, op, ImageBytes(w, h), simd);
  if (radius == 1) return;
  // Radius 1 as often, with the same kernel choice.
  if (!simd) setenv("PIXAN_DISABLE_ASM", "1", 1);
  pixan::InitCpuFlags();
  auto base = blur(1);
  const auto start = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < state.iterations(); ++i) {
    base();
    benchmark::ClobberMemory();
  }
  const double base_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  unsetenv("PIXAN_DISABLE_ASM");
  pixan::InitCpuFlags();
  state.counters["vs_radius_1"] = seconds / base_seconds;
}

PIXAN_BENCH_PAIR(ARGBBlend, ([&](bool simd) { Blend(state, simd); }))
PIXAN_BENCH_PAIR(ARGBAttenuate, ([&](bool simd) { Attenuate(state, simd); }))
PIXAN_BENCH_PAIR(ARGBGray, ([&](bool simd) { Gray(state, simd); }))
PIXAN_BENCH_PAIR(ARGBColorMatrix, ([&](bool simd) { ColorMatrix(state, simd); }))
PIXAN_BENCH_PAIR(ARGBQuantize, ([&](bool simd) { Quantize(state, simd); }))
PIXAN_BENCH_PAIR(ARGBInterpolate, ([&](bool simd) { Interpolate(state, simd); }))
PIXAN_BENCH_PAIR(ARGBScaleHalf, ([&](bool simd) { Scale(state, 1, 2, simd); }))
PIXAN_BENCH_PAIR(ARGBScaleBilinearThreeQuarters, ([&](bool simd) { Scale(state, 3, 4, simd); }))
PIXAN_BENCH_PAIR(ARGBBlurRadius1, ([&](bool simd) { Blur(state, 1, simd); }))
PIXAN_BENCH_PAIR(ARGBBlurRadius5, ([&](bool simd) { Blur(state, 5, simd); }))
PIXAN_BENCH_PAIR(ARGBBlurRadius25, ([&](bool simd) { Blur(state, 25, simd); }))

}  // namespace

BENCHMARK_MAIN();
