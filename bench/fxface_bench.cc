// Background replacement and a face-following, rotated and face-scaled
// overlay on a 640x480 ARGB frame. Each reports "core_at_30fps" (per cent
// of one core that 30 frames a second take) and "x_memcpy", its time over
// memcpy of the frame's bytes in the same run (pixan_bench_util.h). Goals:
// background replacement at most 25 core_at_30fps, the overlay at most 3.
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>

#include "bench/pixan_bench_util.h"
#include "benchmark/benchmark.h"
#include "vesk/base/json.h"
#include "vesk/effects/backgroundreplacementeffect.h"
#include "vesk/effects/effectimage.h"
#include "vesk/effects/facedetector_testutil.h"
#include "vesk/effects/overlayeffect.h"
#include "vesk/effects/resource.h"
#include "vesk/effects/resourcemanager.h"

namespace {

constexpr int kWidth = 640, kHeight = 480;

void FxReport(benchmark::State& state, double op_seconds) {
  const double per_frame = op_seconds / static_cast<double>(state.iterations());
  state.counters["core_at_30fps"] = per_frame * 30 * 100;
  state.counters["x_memcpy"] = 1.0 / state.counters["vs_memcpy"];
}

Json::Value FxJson(const char* text) {
  Json::Value value;
  vesk_base::ParseJson(text, &value, nullptr);
  return value;
}

// A textured wall with a block standing for the person at |x|.
void FxCamera(vesk_effects::EffectImage* frame, int x) {
  frame->Create(kWidth, kHeight);
  std::mt19937 rng(5);
  for (int y = 0; y < kHeight; ++y) {
    for (int i = 0; i < kWidth; ++i) {
      const uint32_t grain = rng() % 8;
      const bool person = i >= x && i < x + 120 && y >= 140 && y < 340;
      const uint32_t colour = person ? 0xFFD83838u + grain : 0xFF687848u + grain * 0x010101u;
      frame->DrawFilledRectangle({i, y}, {i, y}, colour);
    }
  }
}

void AddImage(vesk_effects::ResourceManager* manager, const char* key, int w, int h,
              uint32_t colour) {
  auto resource = std::make_unique<vesk_effects::ImageResource>(key);
  vesk_effects::EffectImage* image = resource->NewImage();
  image->Create(w, h);
  image->DrawFilledRectangle({0, 0}, {w - 1, h - 1}, colour);
  image->set_alpha_state(vesk_effects::kAlphaStraight);
  manager->AddResource(std::move(resource));
}

// The model has learnt (more than 40 frames in its history), so every part
// of the work runs; each frame is a copy of one of eight camera frames.
void BM_BackgroundReplacement(benchmark::State& state) {
  vesk_effects::ResourceManager manager;
  AddImage(&manager, "wall", 320, 240, 0xFF2040C0u);
  vesk_effects::BackgroundReplacementEffect effect(&manager);
  effect.Init(FxJson(R"({"resource": "wall"})"));
  effect.SetEnabled(true);
  vesk_effects::EffectImage camera[8];
  for (int i = 0; i < 8; ++i) FxCamera(&camera[i], 40 + i * 60);
  vesk_effects::EffectImage frame;
  effect.set_add_probability(1.0);
  uint32_t n = 0;
  for (; n < 48; ++n) {
    frame.CopyFrom(&camera[n % 8]);
    effect.ProcessVideo(n, &frame);
  }
  effect.set_add_probability(0.15);
  const double seconds = pixan_bench::RunAgainstMemcpy(
      state,
      [&] {
        frame.CopyFrom(&camera[n % 8]);
        effect.ProcessVideo(n++, &frame);
      },
      size_t{4} * kWidth * kHeight, true);
  FxReport(state, seconds);
}

// A 100 by 40 overlay at the nose tip of a face that moves and rolls, scaled
// with the face to about 170 by 70 pixels.
void BM_FaceOverlay(benchmark::State& state) {
  vesk_effects::ResourceManager manager;
  AddImage(&manager, "arrow", 100, 40, 0xFFFF0000u);
  vesk_effects::ScriptedFaceDetector detector;
  vesk_effects::OverlayEffect effect(&manager, &detector);
  effect.Init(FxJson(R"({"resource": "arrow", "location": "nose_tip", "use_face_rotation": true,
      "scale_reference_frame": "face", "scale": 20, "affinity": "medium"})"));
  effect.SetEnabled(true);
  vesk_effects::EffectImage frame;
  FxCamera(&frame, 260);
  uint32_t n = 0;
  auto move_face = [&] {
    const double a = n * 0.05;
    const float x = static_cast<float>(320 + 80 * std::cos(a));
    const float y = static_cast<float>(240 + 80 * std::sin(a));
    detector.SetFace(x, y);
    detector.SetPoint(11, x, y - 25);
    detector.SetPoint(8, x, y + 30);
    detector.pose = {0, 0, static_cast<float>(30 * std::sin(a))};
  };
  const double seconds = pixan_bench::RunAgainstMemcpy(
      state,
      [&] {
        move_face();
        effect.ProcessVideo(n++, &frame);
      },
      size_t{4} * kWidth * kHeight, true);
  FxReport(state, seconds);
}

BENCHMARK(BM_BackgroundReplacement)->UseRealTime();
BENCHMARK(BM_FaceOverlay)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
