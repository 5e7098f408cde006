// The video engine's internal pipeline from a capture device to a decoded
// frame, built from its parts (input manager, encoder, two channels over an
// in-process link), for the benchmarks that measure it or compare with it.
#ifndef BENCH_VIE_PIPELINE_BENCH_UTIL_H_
#define BENCH_VIE_PIPELINE_BENCH_UTIL_H_

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "bench/allocation_counter_bench_util.h"
#include "morva/system/processthread.h"
#include "morva/video_engine/viecapturer.h"
#include "morva/video_engine/viechannel.h"
#include "morva/video_engine/viechannelside_testutil.h"
#include "morva/video_engine/vieencoder.h"
#include "morva/video_engine/vieframecallback.h"
#include "morva/video_engine/vieinputmanager.h"
#include "morva/video_modules/video_coding/videocodingmodule.h"
#include "morva/video_modules/video_coding/videoframe.h"

// Runs a paced stream of synthetic I420 frames through a freshly built sending and receiving
// channel and returns what it cost. ViePipelineRun wires the parts, then ViePipelinePushFrame
// changes, pushes and paces each picture while ViePipelineSink counts the decoded ones. CPU time
// and allocations are taken as differences between a snapshot after the warm-up and one after the
// last push, so building and tearing down stay out of them. The process thread, sink and links are
// declared outside the scope that holds the channels, so they outlive them.
inline constexpr int kViePipelineFrames = 90;
inline constexpr int kViePipelineWarmup = 30;

// Counts the CPU time of every thread in the process, so work on the pipeline's own threads is
// included and sleeping adds nothing. Only differences between two calls are meaningful here.
inline double ViePipelineCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec * 1e-9;
}

class ViePipelineSink : public morva::ViEFrameCallback {
 public:
  void DeliverFrame(int, morva::VideoFrame& frame, int, const uint32_t*) override {
    benchmark::DoNotOptimize(frame.Buffer());
    ++frames;
  }
  void DelayChanged(int, int) override {}
  int GetPreferedFrameSettings(int&, int&, int&) override { return -1; }
  void ProviderDestroyed(int) override {}
  // Atomic because frames are delivered on another thread than the one that reads the count.
  std::atomic<int> frames{0};
};

// Pushes frame |n| (a few bytes changed in |picture|) into |external| and
// waits for the next 30 Hz slot after |next|, at least 30 ms on.
inline void ViePipelinePushFrame(morva::ExternalCapture& external,
                                 std::vector<uint8_t>& picture, int n,
                                 int width, int height,
                                 std::chrono::steady_clock::time_point& next) {
  // Touches one byte in 64, 5400 writes for a 640x360 picture, so preparing a frame stays cheap.
  // For frame 1, byte 128 becomes 2 + 3 = 5; each touched byte moves on by 3 per frame, so
  // successive pictures differ.
  for (size_t i = 0; i < picture.size(); i += 64)
    picture[i] = static_cast<uint8_t>(i / 64 + n * 3);
  external.IncomingFrame(picture.data(), static_cast<unsigned>(picture.size()),
                         static_cast<unsigned short>(width),
                         static_cast<unsigned short>(height),
                         morva::kVideoI420);
  // A push that ends 2 ms after its slot waits for the regular slot at 33.4 ms. One that ends 10
  // ms late waits until 40 ms, and later slots count from there, so a delay never causes a burst
  // of frames.
  next = std::max(next + std::chrono::microseconds(33400),
                  std::chrono::steady_clock::now() +
                      std::chrono::milliseconds(30));
  std::this_thread::sleep_until(next);
}

struct ViePipelineResult {
  double cpuSeconds = 0;  // over the frames after the warm-up
  int64_t allocations = 0;
  // Includes the warm-up frames, unlike the two costs above, so a share is taken over
  // kViePipelineFrames.
  int decoded = 0;
};

// Pushes the frames through a freshly built pipeline.
inline ViePipelineResult ViePipelineRun(morva::VideoCodecType type, int width,
                                 int height) {
  ViePipelineResult result;
  std::unique_ptr<morva::ProcessThread> thread(
      morva::ProcessThread::CreateProcessThread());
  thread->Start();
  ViePipelineSink sink;
  // The links outlive the channels, whose modules send until they go.
  morva::ViEChannelLink forward, backward;
  {
    morva::ViEInputManager input(0);
    input.SetModuleProcessThread(*thread);
    morva::ExternalCapture* external = nullptr;
    int captureId = 0;
    input.CreateExternalCaptureDevice(external, captureId);
    morva::ViEChannelSide sending(1, *thread);
    morva::ViEChannelSide receiving(2, *thread);
    morva::ViEEncoder& encoder = sending.encoder;
    morva::ViEChannel& sender = *sending.channel;
    morva::ViEChannel& receiver = *receiving.channel;
    morva::VideoCodec codec;
    morva::VideoCodingModule::CodecByType(type, &codec);
    codec.width = static_cast<uint16_t>(width);
    codec.height = static_cast<uint16_t>(height);
    codec.maxFramerate = 30;
    const bool raw = type == morva::kVideoCodecI420;
    // Raw I420 at 1280x720 and 30 fps needs about 331776 kbit/s, which fits under 400000; VP8 gets
    // 500.
    codec.startBitrate = raw ? 400000 : 500;
    codec.maxBitrate = raw ? 400000 : 500;
    encoder.SetEncoder(codec);
    sender.SetSendCodec(codec);
    receiver.SetReceiveCodec(codec);
    forward.to = &receiver;
    backward.to = &sender;
    sender.RegisterSendTransport(forward);
    receiver.RegisterSendTransport(backward);
    receiver.RegisterFrameCallback(0, &sink);
    {
      morva::ViEInputManagerScoped scoped(input);
      scoped.Capture(captureId)->RegisterFrameCallback(1, &encoder);
    }
    // Receiving starts on both sides before sending, so the first packets meet a channel that
    // already accepts them.
    receiver.StartReceive();
    sender.StartReceive();
    sender.StartSend();

    std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 3 / 2);
    auto next = std::chrono::steady_clock::now();
    double cpuStart = 0;
    int64_t allocationsStart = 0;
    for (int n = 0; n < kViePipelineFrames; ++n) {
      // Taken before frame 30 is pushed, so the differences cover frames 30 to 89, 60 in all.
      if (n == kViePipelineWarmup) {
        cpuStart = ViePipelineCpuSeconds();
        allocationsStart = benchAllocations.load();
      }
      ViePipelinePushFrame(*external, picture, n, width, height, next);
    }
    result.cpuSeconds = ViePipelineCpuSeconds() - cpuStart;
    result.allocations = benchAllocations.load() - allocationsStart;
    {
      morva::ViEInputManagerScoped scoped(input);
      // The encoder is taken off the capture device first, so no new frame reaches it while the
      // channels stop.
      scoped.Capture(captureId)->DeregisterFrameCallback(&encoder);
    }
    sender.StopSend();
    receiver.StopReceive();
    sender.StopReceive();
    receiver.DeregisterFrameCallback(&sink);
    input.DestroyCaptureDevice(captureId);
  }
  thread->Stop();
  // Read after the channels are gone and the thread has stopped, when the count can no longer
  // change.
  result.decoded = sink.frames.load();
  return result;
}

#endif  // BENCH_VIE_PIPELINE_BENCH_UTIL_H_
