// The video engine through its public API against its internal parts, in the
// same run.
//
// BM_VieApiPipeline (VP8 and I420 at 640x360 and 1280x720): a channel pair
// built with the API (external capture device, send and receive codecs, an
// in-process loopback transport through ViENetwork, an external I420
// renderer) and the internal pipeline of the same parts, both fed 90 frames
// at 30 per second. "api_cpu_us_per_frame" and "internal_cpu_us_per_frame"
// are the process CPU time per frame after a one-second warm-up; "fps_ratio"
// is internal over API, the frames per CPU second the API path achieves as a
// share of the internal path's (the goal is at least 0.95: scoped access and
// lookups are cheap). "api_decoded_share" is the share of frames rendered.
//
// BM_VieApiReceivedRtpPacket: one second of VP8 640x360 packets recorded from
// the API loopback, handed to a receiving channel with
// ViENetwork::ReceivedRTPPacket, and the same packets to a bare RTP/RTCP
// module's IncomingPacket. "api_ns_per_packet", "module_ns_per_packet" and
// "over_module", their ratio (goal at most 1.3).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/vie_pipeline_bench_util.h"
#include "morva/rtp_rtcp/rtprtcp.h"
#include "morva/rtp_rtcp/transport.h"
#include "morva/video_engine/externalrenderer.h"
#include "morva/video_engine/viebase.h"
#include "morva/video_engine/viecapture.h"
#include "morva/video_engine/viecodec.h"
#include "morva/video_engine/vienetwork.h"
#include "morva/video_engine/vierender.h"
#include "morva/video_engine/viertprtcp.h"

namespace {

class VieApiRenderer : public morva::ExternalRenderer {
 public:
  int FrameSizeChange(unsigned int, unsigned int, unsigned int) override {
    return 0;
  }
  int DeliverFrame(unsigned char* buffer, int, uint32_t, int64_t) override {
    benchmark::DoNotOptimize(buffer);
    ++frames;
    return 0;
  }
  std::atomic<int> frames{0};
};

// Hands packets to the other channel; keeps a copy of the RTP when asked.
class VieApiLoopback : public morva::Transport {
 public:
  int SendPacket(int, const void* data, int length) override {
    if (record) {
      std::lock_guard<std::mutex> lock(mutex);
      const uint8_t* p = static_cast<const uint8_t*>(data);
      recorded.emplace_back(p, p + length);
    }
    network->ReceivedRTPPacket(to, data, length);
    return length;
  }
  int SendRTCPPacket(int, const void* data, int length) override {
    network->ReceivedRTCPPacket(to, data, length);
    return length;
  }
  morva::ViENetwork* network = nullptr;
  int to = -1;
  bool record = false;
  std::mutex mutex;
  std::vector<std::vector<uint8_t>> recorded;
};

struct VieApiEngine {
  morva::VideoEngine* engine = morva::VideoEngine::Create();
  morva::ViEBase* base = morva::ViEBase::GetInterface(engine);
  morva::ViECapture* capture = morva::ViECapture::GetInterface(engine);
  morva::ViECodec* codec = morva::ViECodec::GetInterface(engine);
  morva::ViENetwork* network = morva::ViENetwork::GetInterface(engine);
  morva::ViERTP_RTCP* rtp = morva::ViERTP_RTCP::GetInterface(engine);
  morva::ViERender* render = morva::ViERender::GetInterface(engine);
  VieApiEngine() { base->Init(); }
  ~VieApiEngine() {
    render->Release();
    rtp->Release();
    network->Release();
    codec->Release();
    capture->Release();
    base->Release();
    morva::VideoEngine::Delete(engine);
  }
};

// Runs |frames| frames through an API-built channel pair; the CPU seconds
// after the warm-up, and the frames rendered. With |recorded| the RTP sent
// is kept.
ViePipelineResult VieApiRun(morva::VideoCodecType type, int width, int height,
                            int frames,
                            std::vector<std::vector<uint8_t>>* recorded) {
  ViePipelineResult result;
  VieApiEngine e;
  VieApiRenderer renderer;
  VieApiLoopback toB, toA;
  int a = -1, b = -1, captureId = 0;
  morva::ExternalCapture* external = nullptr;
  e.base->CreateChannel(a);
  e.base->CreateChannel(b);
  e.capture->AllocateExternalCaptureDevice(captureId, external);
  e.capture->ConnectCaptureDevice(captureId, a);
  morva::VideoCodec codec;
  for (unsigned char i = 0; i < e.codec->NumberOfCodecs(); ++i) {
    if (e.codec->GetCodec(i, codec) == 0 && codec.codecType == type)
      break;
  }
  codec.width = static_cast<uint16_t>(width);
  codec.height = static_cast<uint16_t>(height);
  codec.maxFramerate = 30;
  const bool raw = type == morva::kVideoCodecI420;
  codec.startBitrate = raw ? 400000 : 500;
  codec.maxBitrate = raw ? 400000 : 500;
  e.codec->SetSendCodec(a, codec);
  e.codec->SetReceiveCodec(b, codec);
  toB.network = toA.network = e.network;
  toB.to = b;
  toA.to = a;
  toB.record = recorded != nullptr;
  e.network->RegisterSendTransport(a, toB);
  e.network->RegisterSendTransport(b, toA);
  e.render->AddRenderer(b, morva::kVideoI420, &renderer);
  e.render->StartRender(b);
  e.base->StartReceive(b);
  e.base->StartReceive(a);
  e.base->StartSend(a);

  std::vector<uint8_t> picture(static_cast<size_t>(width) * height * 3 / 2);
  auto next = std::chrono::steady_clock::now();
  double cpuStart = 0;
  for (int n = 0; n < frames; ++n) {
    if (n == kViePipelineWarmup)
      cpuStart = ViePipelineCpuSeconds();
    ViePipelinePushFrame(*external, picture, n, width, height, next);
  }
  result.cpuSeconds = ViePipelineCpuSeconds() - cpuStart;
  e.base->StopSend(a);
  e.base->StopReceive(a);
  e.base->StopReceive(b);
  e.render->StopRender(b);
  e.render->RemoveRenderer(b);
  e.capture->DisconnectCaptureDevice(a);
  e.capture->ReleaseCaptureDevice(captureId);
  e.network->DeregisterSendTransport(a);
  e.network->DeregisterSendTransport(b);
  e.base->DeleteChannel(a);
  e.base->DeleteChannel(b);
  result.decoded = renderer.frames.load();
  if (recorded) {
    std::lock_guard<std::mutex> lock(toB.mutex);
    *recorded = toB.recorded;
  }
  return result;
}

void BM_VieApiPipeline(benchmark::State& state) {
  const auto type = static_cast<morva::VideoCodecType>(state.range(0));
  const int width = static_cast<int>(state.range(1));
  const int height = static_cast<int>(state.range(2));
  double api = 0, internal = 0;
  int decoded = 0;
  for (auto _ : state) {
    const ViePipelineResult viaApi =
        VieApiRun(type, width, height, kViePipelineFrames, nullptr);
    const ViePipelineResult inside = ViePipelineRun(type, width, height);
    api += viaApi.cpuSeconds;
    internal += inside.cpuSeconds;
    decoded += viaApi.decoded;
  }
  const double frames = static_cast<double>(state.iterations()) *
                        (kViePipelineFrames - kViePipelineWarmup);
  state.counters["api_cpu_us_per_frame"] = 1e6 * api / frames;
  state.counters["internal_cpu_us_per_frame"] = 1e6 * internal / frames;
  state.counters["fps_ratio"] = api > 0 ? internal / api : 0;
  state.counters["api_decoded_share"] =
      decoded / (static_cast<double>(state.iterations()) * kViePipelineFrames);
}
BENCHMARK(BM_VieApiPipeline)
    ->Args({morva::kVideoCodecVP8, 640, 360})
    ->Args({morva::kVideoCodecVP8, 1280, 720})
    ->Args({morva::kVideoCodecI420, 640, 360})
    ->Args({morva::kVideoCodecI420, 1280, 720})
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond);

void BM_VieApiReceivedRtpPacket(benchmark::State& state) {
  static std::vector<std::vector<uint8_t>> packets;
  if (packets.empty())
    VieApiRun(morva::kVideoCodecVP8, 640, 360, 30, &packets);
  VieApiEngine e;
  int b = -1;
  e.base->CreateChannel(b);
  morva::VideoCodec vp8;
  e.codec->GetCodec(0, vp8);
  e.codec->SetReceiveCodec(b, vp8);
  VieApiLoopback nowhere;
  e.network->RegisterSendTransport(b, nowhere);
  nowhere.network = e.network;
  e.base->StartReceive(b);
  morva::RtpRtcp::Configuration config;
  std::unique_ptr<morva::RtpRtcp> module(
      morva::RtpRtcp::CreateRtpRtcp(config));
  module->RegisterReceivePayload(vp8);
  double apiSeconds = 0, moduleSeconds = 0;
  uint16_t seqOffset = 0;
  uint32_t timeOffset = 0;
  std::vector<uint8_t> copy;
  int64_t count = 0;
  for (auto _ : state) {
    // Each pass continues the stream: sequence numbers and timestamps move
    // on by a pass's worth.
    for (int target = 0; target < 2; ++target) {
      const auto start = std::chrono::steady_clock::now();
      for (const std::vector<uint8_t>& p : packets) {
        copy = p;
        const uint16_t seq = static_cast<uint16_t>((copy[2] << 8 | copy[3]) +
                                                   seqOffset);
        copy[2] = static_cast<uint8_t>(seq >> 8);
        copy[3] = static_cast<uint8_t>(seq);
        uint32_t ts = (uint32_t{copy[4]} << 24 | copy[5] << 16 |
                       copy[6] << 8 | copy[7]) + timeOffset;
        for (int i = 0; i < 4; ++i)
          copy[4 + i] = static_cast<uint8_t>(ts >> (24 - 8 * i));
        if (target == 0)
          e.network->ReceivedRTPPacket(b, copy.data(),
                                       static_cast<int>(copy.size()));
        else
          module->IncomingPacket(copy.data(),
                                 static_cast<uint16_t>(copy.size()));
      }
      const double took = std::chrono::duration<double>(
                              std::chrono::steady_clock::now() - start)
                              .count();
      (target == 0 ? apiSeconds : moduleSeconds) += took;
    }
    seqOffset = static_cast<uint16_t>(seqOffset + packets.size());
    timeOffset += 90000;
    count += static_cast<int64_t>(packets.size());
  }
  e.base->StopReceive(b);
  e.network->DeregisterSendTransport(b);
  e.base->DeleteChannel(b);
  const double n = static_cast<double>(count > 0 ? count : 1);
  state.counters["api_ns_per_packet"] = 1e9 * apiSeconds / n;
  state.counters["module_ns_per_packet"] = 1e9 * moduleSeconds / n;
  state.counters["over_module"] =
      moduleSeconds > 0 ? apiSeconds / moduleSeconds : 0;
  state.counters["packets_per_pass"] = static_cast<double>(packets.size());
}
BENCHMARK(BM_VieApiReceivedRtpPacket)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
