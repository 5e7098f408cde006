// The kit video engine's camera frame path: a captured YUY2 frame cropped to
// the engine's capture aspect and converted to a kit I420 frame, passed
// through the video-processor signal (one processor) and handed to one
// subscriber, at 1280x720 and 640x480. "vs_convert" is the path's time over
// that of pixan::ConvertToI420 of the same frame with the same crop alone,
// in the same run (goal: at most 1.2).
#include <chrono>
#include <cstdint>
#include <vector>

#include "benchmark/benchmark.h"
#include "pixan/convert_to_i420.h"
#include "vesk/session/phone/dezfakecapturer_testutil.h"
#include "vesk/session/phone/dezvideoengine.h"
#include "vesk/session/phone/videoframe.h"
#include "vesk/session/phone/videoprocessor.h"

namespace {

class KitBenchProcessor : public phone::VideoProcessor {
 public:
  void OnFrame(uint32_t, phone::VideoFrame* frame, bool*) override {
    benchmark::DoNotOptimize(frame->GetYPlane());
  }
};

class KitBenchSubscriber : public sig::has_slots<> {
 public:
  void OnFrame(phone::VideoCapturer*, const phone::VideoFrame* frame) {
    benchmark::DoNotOptimize(frame->GetYPlane());
    ++frames;
  }
  void OnFormat(phone::VideoCapturer*, const phone::VideoFormat&) {}
  int64_t frames = 0;
};

void KitCameraPath(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  phone::DezVideoEngine engine;
  phone::DezFakeCapturer camera(w, h);
  KitBenchProcessor processor;
  KitBenchSubscriber subscriber;
  engine.SetVideoCapturer(&camera);
  engine.RegisterVideoProcessor(&processor);
  engine.SubscribeFrames(&subscriber, &KitBenchSubscriber::OnFrame, &KitBenchSubscriber::OnFormat);
  const phone::VideoFormat desired = engine.current_capture_format();
  int cw = 0, ch = 0;
  phone::DezVideoEngine::ComputeCrop(desired.width, desired.height, w, h, 1, 1, 0, &cw, &ch);

  std::vector<uint8_t> sample(static_cast<size_t>(w) * h * 2);
  for (size_t i = 0; i < sample.size(); ++i) sample[i] = static_cast<uint8_t>(i * 7);
  phone::CapturedFrame frame;
  frame.width = w;
  frame.height = h;
  frame.fourcc = phone::FOURCC_YUY2;
  frame.data_size = static_cast<uint32_t>(sample.size());
  frame.data = sample.data();
  std::vector<uint8_t> y(static_cast<size_t>(cw) * ch), u(y.size() / 4), v(y.size() / 4);

  int64_t iterations = 0;
  double path_seconds = 0, convert_seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    frame.time_stamp += 33333333;
    camera.SignalFrameCaptured(&camera, &frame);
    auto t1 = std::chrono::steady_clock::now();
    pixan::ConvertToI420(sample.data(), static_cast<int64_t>(sample.size()), y.data(), cw, u.data(),
                         cw / 2, v.data(), cw / 2, ((w - cw) / 2) & ~1, ((h - ch) / 2) & ~1, w, h,
                         cw, ch, 0, phone::FOURCC_YUY2);
    benchmark::DoNotOptimize(y.data());
    auto t2 = std::chrono::steady_clock::now();
    path_seconds += std::chrono::duration<double>(t1 - t0).count();
    convert_seconds += std::chrono::duration<double>(t2 - t1).count();
    ++iterations;
  }
  engine.UnsubscribeFrames(&subscriber);
  engine.UnregisterVideoProcessor(&processor);
  engine.SetVideoCapturer(nullptr);
  if (subscriber.frames != iterations) state.SkipWithError("frames were lost");
  state.counters["path_us"] = 1e6 * path_seconds / static_cast<double>(iterations);
  state.counters["convert_us"] = 1e6 * convert_seconds / static_cast<double>(iterations);
  state.counters["vs_convert"] = path_seconds / convert_seconds;
}

BENCHMARK(KitCameraPath)->Args({1280, 720})->Args({640, 480})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
