// The pixel effects on a 640x480 and a 1280x720 ARGB frame, and the rotated
// composite of a 320x240 overlay over such a frame. Each reports
// "core_at_30fps" (per cent of one core that 30 frames a second take) and
// "x_memcpy", its time over memcpy of the frame's bytes in the same run
// (pixan_bench_util.h; "vs_memcpy" is the inverse). Goals: the colour and
// geometry effects at most 4 x_memcpy, blur 8, vignetting (its mask kept
// from frame to frame) 6, convolution with a 3x3 kernel 60, the rotated
// composite 4.
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "bench/pixan_bench_util.h"
#include "benchmark/benchmark.h"
#include "vesk/base/json.h"
#include "vesk/effects/effectimage.h"
#include "vesk/effects/pixeleffects.h"

namespace {

void FillRandom(vesk_effects::EffectImage* image, int w, int h, uint32_t seed) {
  image->Create(w, h);
  std::mt19937 rng(seed);
  for (int i = 0; i < image->padded_count() * 4; ++i) {
    image->data()[i] = static_cast<uint8_t>(rng());
  }
}

void Report(benchmark::State& state, double op_seconds) {
  const double per_frame = op_seconds / static_cast<double>(state.iterations());
  state.counters["core_at_30fps"] = per_frame * 30 * 100;
  state.counters["x_memcpy"] = 1.0 / state.counters["vs_memcpy"];
}

void RunEffect(benchmark::State& state, const char* type, const char* properties) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Json::Value props;
  vesk_base::ParseJson(properties, &props, nullptr);
  std::unique_ptr<vesk_effects::Effect> effect = vesk_effects::CreatePixelEffect(type);
  effect->Init(props);
  effect->SetEnabled(true);
  vesk_effects::EffectImage image;
  FillRandom(&image, w, h, 7);
  const bool resizes = std::string(type) == "crop";
  uint32_t n = 0;
  effect->ProcessVideo(n++, &image);  // masks, accumulated and frozen frames made
  if (resizes) image.Create(w, h);
  const double seconds = pixan_bench::RunAgainstMemcpy(
      state,
      [&] {
        if (resizes) image.Create(w, h);
        effect->ProcessVideo(n++, &image);
      },
      size_t{4} * w * h, true);
  Report(state, seconds);
}

void BM_RotatedComposite(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  vesk_effects::EffectImage frame, overlay;
  FillRandom(&frame, w, h, 3);
  FillRandom(&overlay, 320, 240, 5);
  overlay.set_alpha_state(vesk_effects::kAlphaStraight);
  vesk_effects::PlacementTransform t;
  t.x = w * 0.5f;
  t.y = h * 0.2f;
  t.angle = 0.5f;
  t.m00 = t.m11 = std::cos(t.angle);
  t.m01 = -std::sin(t.angle);
  t.m10 = std::sin(t.angle);
  const double seconds = pixan_bench::RunAgainstMemcpy(
      state, [&] { vesk_effects::EffectImage::CompositeAOverB(&overlay, &frame, &t); },
      size_t{4} * w * h, true);
  Report(state, seconds);
}

#define EFFECTS_BENCH(NAME, TYPE, PROPERTIES)                                     \
  void BM_##NAME(benchmark::State& state) { RunEffect(state, TYPE, PROPERTIES); } \
  BENCHMARK(BM_##NAME)->Args({640, 480})->Args({1280, 720})->UseRealTime();

EFFECTS_BENCH(Grayscale, "grayscale", "{}")
EFFECTS_BENCH(Sepia, "sepia", "{}")
EFFECTS_BENCH(Warmify, "warmify", "{}")
EFFECTS_BENCH(Negative, "negative", "{}")
EFFECTS_BENCH(Quantize, "quantize", "{}")
EFFECTS_BENCH(ColorMatrix, "color_matrix",
              R"({"matrix": [0.5, 0.2, 0.1, 0, 0.1, 0.8, 0.1, 0, 0.3, 0.2, 0.4, 0]})")
EFFECTS_BENCH(Backlight, "backlight", "{}")
EFFECTS_BENCH(Flip, "flip", R"({"horizontal": true, "vertical": true})")
EFFECTS_BENCH(Crop, "crop", R"({"top_left": {"x": 0.25, "y": 0.25}, "width": 0.5, "height": 0.5})")
EFFECTS_BENCH(TemporalBlur, "temporal_blur", "{}")
EFFECTS_BENCH(FreezeFrame, "freeze_frame", "{}")
EFFECTS_BENCH(Vignetting, "vignetting", "{}")
EFFECTS_BENCH(Blur, "blur", "{}")
EFFECTS_BENCH(
    Convolution3x3, "convolution",
    R"({"kernel_width": 3, "kernel_height": 3, "kernel": [0, -1, 0, -1, 5, -1, 0, -1, 0]})")
#undef EFFECTS_BENCH

BENCHMARK(BM_RotatedComposite)->Args({640, 480})->Args({1280, 720})->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
