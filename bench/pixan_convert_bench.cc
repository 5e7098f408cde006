// Conversions into and out of I420, the plane scaler and the rotation at
// 640x480 and 1280x720, with the detected CPU features and with
// "PIXAN_DISABLE_ASM". Each reports the bytes per second of its destination
// and "vs_memcpy", that rate over memcpy of as many bytes in the same run.
// The motion-JPEG conversion also reports "vs_library_decode": the JPEG
// library's own raw decode of the same frame over our conversion (time over
// time). Goals with SIMD: ARGB to I420 and I420 to ARGB at least 0.5 of
// memcpy; MJPG at least 0.9 of the library's own decode.
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "bench/pixan_bench_util.h"
#include "benchmark/benchmark.h"
#include "pixan/convert_to_i420.h"
#include "pixan/fourcc.h"
#include "pixan/from_i420.h"
#include "pixan/jpeg_test_util.h"
#include "pixan/rotate.h"
#include "pixan/scale.h"

namespace {

using pixan_bench::Buffer;

// An I420 image with packed planes.
struct I420Image {
  I420Image(int w, int h)
      : w(w), h(h), y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(size_t(w / 2) * (h / 2)) {}
  size_t Bytes() const { return size_t(w) * h * 3 / 2; }
  int w, h;
  Buffer y, u, v;
};

int Width(const benchmark::State& s) { return static_cast<int>(s.range(0)); }
int Height(const benchmark::State& s) { return static_cast<int>(s.range(1)); }

void ToI420(benchmark::State& state, uint32_t fourcc, int bytes_per_pixel2, bool simd) {
  const int w = Width(state), h = Height(state);
  Buffer sample(size_t(w) * h * bytes_per_pixel2 / 2);
  I420Image out(w, h);
  pixan_bench::RunAgainstMemcpy(
      state,
      [&] {
        pixan::ConvertToI420(sample.get(), 0, out.y.get(), w, out.u.get(), w / 2, out.v.get(),
                             w / 2, 0, 0, w, h, w, h, 0, fourcc);
      },
      out.Bytes(), simd);
}

void FromI420(benchmark::State& state, uint32_t fourcc, int bytes_per_pixel, bool simd) {
  const int w = Width(state), h = Height(state);
  I420Image in(w, h);
  const size_t bytes = size_t(w) * h * bytes_per_pixel;
  Buffer out(bytes);
  pixan_bench::RunAgainstMemcpy(
      state,
      [&] {
        pixan::ConvertFromI420(in.y.get(), w, in.u.get(), w / 2, in.v.get(), w / 2, out.get(), 0,
                               w, h, fourcc);
      },
      bytes, simd);
}

void Scale(benchmark::State& state, int num, int den, int filter, bool simd) {
  const int w = Width(state), h = Height(state);
  const int dw = w * num / den, dh = h * num / den;
  I420Image in(w, h), out(dw, dh);
  pixan_bench::RunAgainstMemcpy(
      state,
      [&] {
        pixan::I420Scale(in.y.get(), w, in.u.get(), w / 2, in.v.get(), w / 2, w, h, out.y.get(),
                         dw, out.u.get(), dw / 2, out.v.get(), dw / 2, dw, dh, filter);
      },
      out.Bytes(), simd);
}

void Rotate90(benchmark::State& state, bool simd) {
  const int w = Width(state), h = Height(state);
  I420Image in(w, h), out(h, w);
  pixan_bench::RunAgainstMemcpy(
      state,
      [&] {
        pixan::I420Rotate(in.y.get(), w, in.u.get(), w / 2, in.v.get(), w / 2, out.y.get(), h,
                          out.u.get(), h / 2, out.v.get(), h / 2, w, h, 90);
      },
      out.Bytes(), simd);
}

void Mjpg(benchmark::State& state, bool simd) {
  const int w = Width(state), h = Height(state);
  const std::vector<uint8_t> jpeg = pixan::testing_util::MakeJpeg({.width = w, .height = h});
  I420Image out(w, h);
  const double ours = pixan_bench::RunAgainstMemcpy(
      state,
      [&] {
        pixan::ConvertToI420(jpeg.data(), static_cast<int64_t>(jpeg.size()), out.y.get(), w,
                             out.u.get(), w / 2, out.v.get(), w / 2, 0, 0, w, h, w, h, 0,
                             pixan::FOURCC_MJPG);
      },
      out.Bytes(), simd);
  // The library's own raw decode of the frame, as often.
  const auto start = std::chrono::steady_clock::now();
  for (int64_t i = 0; i < state.iterations(); ++i) {
    benchmark::DoNotOptimize(pixan::testing_util::RawDecode(jpeg));
  }
  const double library_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  state.counters["vs_library_decode"] = library_seconds / ours;
}

#define TO(FOURCC, B2) ([&](bool simd) { ToI420(state, pixan::FOURCC, B2, simd); })
PIXAN_BENCH_PAIR(YUY2ToI420, TO(FOURCC_YUY2, 4))
PIXAN_BENCH_PAIR(NV12ToI420, TO(FOURCC_NV12, 3))
PIXAN_BENCH_PAIR(ARGBToI420, TO(FOURCC_ARGB, 8))
PIXAN_BENCH_PAIR(RGB24ToI420, TO(FOURCC_24BG, 6))
#undef TO
#define FROM(FOURCC, B) ([&](bool simd) { FromI420(state, pixan::FOURCC, B, simd); })
PIXAN_BENCH_PAIR(I420ToARGB, FROM(FOURCC_ARGB, 4))
PIXAN_BENCH_PAIR(I420ToRGB565, FROM(FOURCC_RGBP, 2))
PIXAN_BENCH_PAIR(I420ToYUY2, FROM(FOURCC_YUY2, 2))
#undef FROM
PIXAN_BENCH_PAIR(I420ScaleHalfBox,
                 ([&](bool simd) { Scale(state, 1, 2, pixan::kFilterBox, simd); }))
PIXAN_BENCH_PAIR(I420ScaleThreeQuarters,
                 ([&](bool simd) { Scale(state, 3, 4, pixan::kFilterBox, simd); }))
PIXAN_BENCH_PAIR(I420ScaleDoubleBilinear,
                 ([&](bool simd) { Scale(state, 2, 1, pixan::kFilterBilinear, simd); }))
PIXAN_BENCH_PAIR(I420Rotate90, ([&](bool simd) { Rotate90(state, simd); }))
PIXAN_BENCH_PAIR(MJPGToI420, ([&](bool simd) { Mjpg(state, simd); }))

}  // namespace

BENCHMARK_MAIN();
