// Captured frames to the renderer: 300 frames of a virtual camera (640 x
// 480 YUY2 at 30 fps, on the real clock) through the capture graph and the
// capturer's double to a render stream's external callback, over two VP8
// paths at 500 kbit/s: the coders alone, and the preprocessor with two video
// coding modules over an RTP path in this process (with the receiver's
// Delay); capture-to-render latency (p50, p99) over the 33.3 ms frame
// interval. And the capture module's YUY2 -> I420 input beside a memcpy of
// the same frame, as a ratio.
#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "benchmark/benchmark.h"
#include "morva/system/processthread.h"
#include "morva/system/ticktime.h"
#include "morva/video_modules/video_coding/test/vcmchanneldouble.h"
#include "morva/video_modules/video_coding/test/vcmencoderstagedouble.h"
#include "morva/video_modules/video_coding/test/vcmrtppath.h"
#include "morva/video_modules/video_coding/videocodingmodule.h"
#include "morva/video_modules/video_processing/videoprocessingmodule.h"
#include "morva/video_modules/video_capture/testing/capturerdouble.h"
#include "morva/video_modules/video_capture/testing/vp8loopback.h"
#include "morva/video_modules/video_capture/videocaptureimpl.h"
#include "morva/video_modules/video_render/videorender.h"
#include "platform/dez/dez.h"

namespace {

// Measures how old a frame is when it reaches the render callback, and what the capture input
// costs beside a plain copy. For latency, LoopbackCapture runs the virtual camera, its deliver
// function sends frames through a coding path into the render stream, and LoopbackLatencySink
// collects the ages that LoopbackReport turns into counters. The benchmark thread waits on the
// sink while frames arrive, so the sink's mutex guards the latencies and capture times. Capture
// has to stop before the objects the deliver function refers to go away. The input benchmark uses
// no camera and pushes a synthetic frame into an external capture module.
constexpr int kLoopWidth = 640;
constexpr int kLoopHeight = 480;
constexpr int kLoopFrames = 300;
constexpr double kLoopIntervalMs = 1000.0 / 30;

// The render stream's external callback: each frame's age since its
// capture (its render time, or the capture time its RTP time names).
class LoopbackLatencySink : public morva::VideoRenderCallback {
 public:
  int32_t RenderFrame(const uint32_t, morva::VideoFrame& frame) override {
    std::lock_guard<std::mutex> lock(mu);
    int64_t captured = frame.RenderTimeMs();
    if (byTimeStamp) {
      // A time stamp that was not recorded gives -1, so the check below leaves the frame out
      // instead of counting a false age.
      auto it = captureTimes.find(frame.TimeStamp());
      captured = it == captureTimes.end() ? -1 : it->second;
    }
    // Frames of another width are not counted, so a picture that was not coded at the bench size
    // cannot enter the percentiles.
    if (frame.Width() == kLoopWidth && captured >= 0)
      latencies.push_back(morva::TickTime::Now() - captured);
    // Wakes LoopbackCapture even when the frame was not counted; its predicate checks the number
    // of latencies again.
    cv.notify_all();
    return 0;
  }
  // Has to run before the frame enters the coding path, or the rendered frame could look up its
  // time stamp before it is stored.
  void Captured(uint32_t timeStamp, int64_t ms) {
    std::lock_guard<std::mutex> lock(mu);
    captureTimes[timeStamp] = ms;
  }
  std::mutex mu;
  std::condition_variable cv;
  std::vector<int64_t> latencies;
  bool byTimeStamp = false;
  std::map<uint32_t, int64_t> captureTimes;
};

// Runs the virtual camera into |deliver| until |sink| has the frames.
void LoopbackCapture(LoopbackLatencySink* sink,
                     std::function<void(morva::VideoFrame&)> deliver) {
  // Declared before the module is registered with it and deregistered below, so the callback
  // outlives its registration.
  morva::capturetest::CapturerDouble capturer(std::move(deliver));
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
    std::unique_lock<std::mutex> lock(sink->mu);
    // 300 frames at 30 fps take about 10 s. The 60 s limit ends a stalled run, which then reports
    // the latencies it has. The wait gives up the mutex while it sleeps, so RenderFrame can add to
    // them.
    sink->cv.wait_for(lock, std::chrono::seconds(60), [sink] {
      return sink->latencies.size() >= kLoopFrames;
    });
  }
  // Capture stops before the callback is removed and the reference is dropped, because |deliver|
  // refers to the caller's locals, which may go once this returns.
  module->StopCapture();
  module->DeRegisterCaptureDataCallback();
  module->Release();
}

// The percentiles of |sink|'s latencies as counters; false without any.
bool LoopbackReport(benchmark::State& state, LoopbackLatencySink* sink) {
  std::vector<int64_t> l;
  {
    std::lock_guard<std::mutex> lock(sink->mu);
    // Copied under the lock so that sorting neither blocks a late frame nor races with it.
    l = sink->latencies;
  }
  if (l.empty()) {
    state.SkipWithError("no frames rendered");
    return false;
  }
  std::sort(l.begin(), l.end());
  state.counters["frames"] = static_cast<double>(l.size());
  // Indexes into the sorted ages: with 300 frames p50 is entry 150 and p99 entry 297. Both stay
  // below the size for a list that is not empty; a single frame gives entry 0 for both.
  state.counters["p50_ms"] = static_cast<double>(l[l.size() / 2]);
  state.counters["p99_ms"] = static_cast<double>(l[l.size() * 99 / 100]);
  // A p50 of 50 ms gives 1.5, that is, one and a half frame intervals.
  state.counters["p50_over_interval"] = l[l.size() / 2] / kLoopIntervalMs;
  state.counters["p99_over_interval"] = l[l.size() * 99 / 100] / kLoopIntervalMs;
  return true;
}

// Installs the one-camera list, or passes null to take it away. The list is static because its
// address is handed over and has to stay valid after this returns; it is filled on the first call
// and reused after that.
void LoopbackCameras(bool set) {
  static std::vector<platform::DezVirtualCamera> cams;
  if (cams.empty()) {
    platform::DezVirtualCamera cam;
    cam.name = "Bench Camera";
    cam.id = "bench";
    platform::DezCameraFormat f;
    f.subtype = "YUY2";
    f.width = kLoopWidth;
    f.height = kLoopHeight;
    f.frame_duration = 333333;
    cam.formats = {f};
    cams.push_back(cam);
  }
  platform::DezSetCamerasForTesting(set ? &cams : nullptr);
}

void BM_CaptureToRenderLatency(benchmark::State& state) {
  LoopbackCameras(true);
  for (auto _ : state) {
    morva::VideoRender* render = morva::VideoRender::CreateVideoRender(1, nullptr, false);
    morva::VideoRenderCallback* stream = render->AddIncomingRenderStream(0, 0, 0, 0, 1, 1);
    LoopbackLatencySink sink;
    render->AddExternalRenderCallback(0, &sink);
    render->StartRender(0);
    morva::capturetest::Vp8Loopback vp8(stream, 0);
    vp8.Init(kLoopWidth, kLoopHeight, 500, 30);
    // Each captured frame is handed to the loopback, which was given |stream|, so the rendered
    // result comes back through the sink registered on that stream.
    LoopbackCapture(&sink, [&vp8](morva::VideoFrame& frame) { vp8.Process(frame); });
    render->StopRender(0);
    const bool ok = LoopbackReport(state, &sink);
    // Divides by the nominal 10 s of 300 frames at 30 fps, not by elapsed time: 625000 bytes are
    // 5000 kbit, so 500 kbit/s.
    state.counters["kbit_per_s"] =
        vp8.EncodedBytes() * 8.0 / 1000 / (kLoopFrames / 30.0);
    morva::VideoRender::DestroyVideoRender(render);
    // After SkipWithError the loop has to be left by hand; the cameras are still taken away below.
    if (!ok) break;
  }
  LoopbackCameras(false);
}
// One pass already averages over 300 paced frames. Real time is used because the benchmark thread
// mostly sleeps while others work.
BENCHMARK(BM_CaptureToRenderLatency)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The same through the preprocessor and two coding modules over an RTP path
// in this process (no loss, 5 ms each way).
void BM_CaptureToRenderThroughVcm(benchmark::State& state) {
  using morva::VideoCodingModule;
  LoopbackCameras(true);
  for (auto _ : state) {
    morva::VideoRender* render = morva::VideoRender::CreateVideoRender(1, nullptr, false);
    morva::VideoRenderCallback* stream = render->AddIncomingRenderStream(0, 0, 0, 0, 1, 1);
    LoopbackLatencySink sink;
    // Set before the callback is registered, since RenderFrame reads it. On this path a picture's
    // capture time is found by the RTP time stamp it carries.
    sink.byTimeStamp = true;
    render->AddExternalRenderCallback(0, &sink);
    render->StartRender(0);

    morva::vcmtest::ChannelDouble channel(2);
    morva::vcmtest::EncoderStageDouble stage(1);
    std::unique_ptr<VideoCodingModule> sender(VideoCodingModule::Create(1));
    std::unique_ptr<VideoCodingModule> receiver(VideoCodingModule::Create(2));
    morva::vcmtest::LossyPathConfig config;
    config.delayMs = 5;
    morva::vcmtest::VCMRtpPath path(config, &channel, &stage);
    morva::VideoCodec codec;
    VideoCodingModule::Codec(0, &codec);
    codec.width = kLoopWidth;
    codec.height = kLoopHeight;
    codec.startBitrate = 500;
    codec.maxBitrate = 500;
    codec.maxFramerate = 30;
    path.RegisterCodec(codec);
    path.Sender().SetStartTimestamp(0);  // the time stamps name the pictures
    // The channel double stands at the receiving end and the stage double at the sending end. Both
    // exist before the path, which takes their addresses, and get their RTP and coding modules
    // only now that those exist.
    channel.SetRtpRtcp(&path.Receiver());
    channel.SetVcm(receiver.get());
    stage.SetRtpRtcp(&path.Sender());
    stage.SetVcm(sender.get());
    morva::VideoFrame rendered;
    // The decoded frame is const but RenderFrame takes a mutable one, so it is copied. Width and
    // time stamp have to come along: the sink filters on the first and looks up the capture time
    // by the second.
    channel.SetRenderSink([&](const morva::VideoFrame& f) {
      rendered.CopyFrame(f);
      rendered.SetWidth(f.Width());
      rendered.SetHeight(f.Height());
      rendered.SetTimeStamp(f.TimeStamp());
      stream->RenderFrame(0, rendered);
    });
    sender->InitializeSender();
    // The payload limit comes from the path's own RTP sender, so that the coder's packets fit what
    // that sender carries.
    sender->RegisterSendCodec(&codec, 1, path.Sender().MaxDataPayloadLength());
    sender->RegisterTransportCallback(&stage);
    sender->RegisterSendStatisticsCallback(&stage);
    sender->RegisterProtectionCallback(&stage);
    sender->RegisterQMCallback(&stage);
    receiver->InitializeReceiver();
    receiver->RegisterReceiveCodec(&codec, 1, true);
    receiver->RegisterReceiveCallback(&channel);
    receiver->RegisterFrameTypeCallback(&channel);
    receiver->RegisterPacketRequestCallback(&channel);
    receiver->RegisterReceiveStatisticsCallback(&channel);
    receiver->SetReceiveChannelParameters(path.BaseRttMs());
    std::unique_ptr<morva::VideoProcessingModule> vpm(
        morva::VideoProcessingModule::Create(1));
    vpm->EnableContentAnalysis(true);
    vpm->SetTargetResolution(kLoopWidth, kLoopHeight, 30);

    std::unique_ptr<morva::ProcessThread> process(
        morva::ProcessThread::CreateProcessThread());
    process->RegisterModule(sender.get());
    process->RegisterModule(receiver.get());
    process->RegisterModule(&path.Sender());
    process->RegisterModule(&path.Receiver());
    process->Start();
    path.StartDelivery();
    // The decode loop has its own thread, so decoding does not hold up the capture callback. It
    // tests the flag between Decode calls, so a call under way finishes before the join returns.
    std::atomic<bool> decoding{true};
    std::thread decoder([&] {
      while (decoding) receiver->Decode(50);
    });

    LoopbackCapture(&sink, [&](morva::VideoFrame& frame) {
      const int64_t captured = frame.RenderTimeMs();
      // RTP video time runs at 90 kHz, 90 ticks per millisecond: 1000 ms becomes 90000. The cast
      // wraps after about 13 hours, but the same wrapped value is sent and stored as the key, so
      // the lookup still matches.
      const uint32_t ts = static_cast<uint32_t>(captured * 90);
      frame.SetTimeStamp(ts);
      sink.Captured(ts, captured);
      morva::VideoFrame* processed = nullptr;
      // A frame that preprocessing fails on is dropped here. Its stored time stays unused, and
      // capture goes on until enough other frames are rendered.
      if (vpm->PreprocessFrame(&frame, &processed) != 0)
        return;
      // A null |processed| means there is no separate output picture, so the captured frame itself
      // is sent.
      sender->AddVideoFrame(processed ? *processed : frame, vpm->ContentMetrics());
    });

    // Capture has ended by now. The decoder is joined and the process thread stopped before the
    // modules they use are deregistered and destroyed.
    decoding = false;
    decoder.join();
    process->Stop();
    process->DeRegisterModule(sender.get());
    process->DeRegisterModule(receiver.get());
    process->DeRegisterModule(&path.Sender());
    process->DeRegisterModule(&path.Receiver());
    path.StopDelivery();
    render->StopRender(0);
    state.counters["receiver_delay_ms"] = receiver->Delay();
    const bool ok = LoopbackReport(state, &sink);
    morva::VideoRender::DestroyVideoRender(render);
    if (!ok) break;
  }
  LoopbackCameras(false);
}
BENCHMARK(BM_CaptureToRenderThroughVcm)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// Reads a byte of the converted frame so that the compiler has to treat the result as used, at
// almost no cost to the timing.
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
  // YUY2 takes two bytes per pixel, so the frame has 614400 bytes. The factor 7 runs through all
  // 256 byte values before repeating, so the input is not flat.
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
    // The capture time goes up by one per pass, so no two frames carry the same time.
    input->IncomingFrame(yuy2.data(), static_cast<int32_t>(yuy2.size()), info, time++);
    auto t1 = std::chrono::steady_clock::now();
    std::memcpy(copy.data(), yuy2.data(), yuy2.size());
    benchmark::ClobberMemory();
    auto t2 = std::chrono::steady_clock::now();
    inputNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    copyNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  // Nanoseconds summed over the passes become microseconds per pass. With 200 us for the input and
  // 50 us for the copy, the ratio below is 0.25.
  state.counters["input_us"] = inputNs / state.iterations() / 1000;
  state.counters["memcpy_us"] = copyNs / state.iterations() / 1000;
  state.counters["ratio_to_memcpy"] = copyNs / inputNs;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * yuy2.size()));
  module->Release();
}
BENCHMARK(BM_IncomingFrameYuy2VsMemcpy);

}  // namespace

BENCHMARK_MAIN();
