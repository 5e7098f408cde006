// Captured frames to the renderer: 300 frames of a virtual camera (640 x
// 480 YUY2 at 30 fps, on the real clock) through the capture graph, the
// capturer's double, the VP8 coders at 500 kbit/s and a render stream to its
// external callback; capture-to-render latency (p50, p99) over the 33.3 ms
// frame interval. And the capture module's YUY2 -> I420 input beside a
// memcpy of the same frame, as a ratio.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "benchmark/benchmark.h"
#include "morva/system/ticktime.h"
#include "morva/video_modules/video_capture/testing/capturerdouble.h"
#include "morva/video_modules/video_capture/testing/vp8loopback.h"
#include "morva/video_modules/video_capture/videocaptureimpl.h"
#include "morva/video_modules/video_render/videorender.h"
#include "platform/dez.h"

namespace {

constexpr int kLoopWidth = 640;
constexpr int kLoopHeight = 480;
constexpr int kLoopFrames = 300;
constexpr double kLoopIntervalMs = 1000.0 / 30;

class LoopbackLatencySink : public morva::VideoRenderCallback {
 public:
  int32_t RenderFrame(const uint32_t, morva::VideoFrame& frame) override {
    std::lock_guard<std::mutex> lock(mu);
    if (frame.Width() == kLoopWidth)
      latencies.push_back(morva::TickTime::Now() - frame.RenderTimeMs());
    cv.notify_all();
    return 0;
  }
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int64_t> latencies;
};

void BM_CaptureToRenderLatency(benchmark::State& state) {
  platform::DezVirtualCamera cam;
  cam.name = "Bench Camera";
  cam.id = "bench";
  platform::DezCameraFormat f;
  f.subtype = "YUY2";
  f.width = kLoopWidth;
  f.height = kLoopHeight;
  f.frame_duration = 333333;
  cam.formats = {f};
  std::vector<platform::DezVirtualCamera> cams = {cam};
  platform::DezSetCamerasForTesting(&cams);
  for (auto _ : state) {
    morva::VideoRender* render = morva::VideoRender::CreateVideoRender(1, nullptr, false);
    morva::VideoRenderCallback* stream = render->AddIncomingRenderStream(0, 0, 0, 0, 1, 1);
    LoopbackLatencySink sink;
    render->AddExternalRenderCallback(0, &sink);
    render->StartRender(0);
    morva::capturetest::Vp8Loopback vp8(stream, 0);
    vp8.Init(kLoopWidth, kLoopHeight, 500, 30);
    morva::capturetest::CapturerDouble capturer(
        [&vp8](morva::VideoFrame& frame) { vp8.Process(frame); });
    morva::VideoCaptureModule* module =
        morva::videocapturemodule::VideoCaptureImpl::Create(1, "bench");
    module->AddRef();
    module->RegisterCaptureDataCallback(capturer);
    morva::VideoCaptureCapability wanted;
    wanted.width = kLoopWidth;
    wanted.height = kLoopHeight;
    wanted.maxFPS = 30;
    wanted.rawType = morva::kVideoYUY2;
    module->StartCapture(wanted);
    {
      std::unique_lock<std::mutex> lock(sink.mu);
      sink.cv.wait_for(lock, std::chrono::seconds(60), [&sink] {
        return sink.latencies.size() >= kLoopFrames;
      });
    }
    module->StopCapture();
    module->DeRegisterCaptureDataCallback();
    module->Release();
    render->StopRender(0);
    std::vector<int64_t> l;
    {
      std::lock_guard<std::mutex> lock(sink.mu);
      l = sink.latencies;
    }
    morva::VideoRender::DestroyVideoRender(render);
    if (l.empty()) {
      state.SkipWithError("no frames rendered");
      break;
    }
    std::sort(l.begin(), l.end());
    state.counters["frames"] = static_cast<double>(l.size());
    state.counters["p50_ms"] = static_cast<double>(l[l.size() / 2]);
    state.counters["p99_ms"] = static_cast<double>(l[l.size() * 99 / 100]);
    state.counters["p50_over_interval"] = l[l.size() / 2] / kLoopIntervalMs;
    state.counters["p99_over_interval"] = l[l.size() * 99 / 100] / kLoopIntervalMs;
    state.counters["kbit_per_s"] = vp8.EncodedBytes() * 8.0 / 1000 /
                                   (static_cast<double>(l.size()) / 30);
  }
  platform::DezSetCamerasForTesting(nullptr);
}
BENCHMARK(BM_CaptureToRenderLatency)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

class LoopbackNullSink : public morva::CaptureDataCallback {
 public:
  void OnIncomingCapturedFrame(const int32_t, morva::VideoFrame& f,
                               morva::VideoCodecType) override {
    benchmark::DoNotOptimize(f.Buffer()[0]);
  }
  void OnCaptureDelayChanged(const int32_t, const int32_t) override {}
};

// The capture module's input and a memcpy of the same YUY2 frame, timed in
// turn; the ratio is memcpy time over input time (1 = as fast as a copy).
void BM_IncomingFrameYuy2VsMemcpy(benchmark::State& state) {
  morva::VideoCaptureInput* input = nullptr;
  morva::VideoCaptureModule* module =
      morva::videocapturemodule::VideoCaptureImpl::CreateExternal(1, input);
  module->AddRef();
  LoopbackNullSink sink;
  module->RegisterCaptureDataCallback(sink);
  std::vector<uint8_t> yuy2(kLoopWidth * kLoopHeight * 2);
  for (size_t i = 0; i < yuy2.size(); ++i) yuy2[i] = static_cast<uint8_t>(i * 7);
  std::vector<uint8_t> copy(yuy2.size());
  morva::VideoCaptureCapability info;
  info.width = kLoopWidth;
  info.height = kLoopHeight;
  info.rawType = morva::kVideoYUY2;
  int64_t time = 1;
  double inputNs = 0, copyNs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    input->IncomingFrame(yuy2.data(), static_cast<int32_t>(yuy2.size()), info, time++);
    auto t1 = std::chrono::steady_clock::now();
    std::memcpy(copy.data(), yuy2.data(), yuy2.size());
    benchmark::ClobberMemory();
    auto t2 = std::chrono::steady_clock::now();
    inputNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    copyNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  state.counters["input_us"] = inputNs / state.iterations() / 1000;
  state.counters["memcpy_us"] = copyNs / state.iterations() / 1000;
  state.counters["ratio_to_memcpy"] = copyNs / inputNs;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * yuy2.size()));
  module->Release();
}
BENCHMARK(BM_IncomingFrameYuy2VsMemcpy);

}  // namespace

BENCHMARK_MAIN();
