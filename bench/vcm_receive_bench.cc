// The video coding module's receive path beside a memcpy of the same bytes
// in the same run: 640x480 I420 pictures (460,800 bytes) in 384 payloads of
// 1200 bytes, with the headers the RTP receiver gives, go through
// IncomingPacket and Decode with the raw decoder to FrameToRender. "fps" is
// pictures per second through the module, "memcpy_fps" the pictures per
// second of copying 460,800 bytes, timed in turns with the pictures so that
// both see the same machine, and "fps_ratio" the first over the second
// (the goal is at least 0.1: over a hundred times real time at 30 fps).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "morva/rtp_rtcp/rtpheaderparser.h"
#include "morva/video_modules/video_coding/test/vcmtestclock.h"
#include "morva/video_modules/video_coding/videocodingmoduleimpl.h"

namespace {

constexpr int kRxBenchPackets = 384;
constexpr int kRxBenchPayload = 1200;
constexpr uint32_t kRxBenchWidth = 640;
constexpr uint32_t kRxBenchHeight = 480;
constexpr size_t kRxBenchFrameBytes = size_t{kRxBenchPackets} * kRxBenchPayload;

double RxBenchSeconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

class RxBenchRenderer : public morva::VCMReceiveCallback {
 public:
  int32_t FrameToRender(morva::VideoFrame& frame) override {
    if (frame.Length() == kRxBenchFrameBytes) ++rendered;
    benchmark::DoNotOptimize(frame.Buffer());
    return 0;
  }
  int64_t rendered = 0;
};

void BM_RawPicturesToRender(benchmark::State& state) {
  std::vector<uint8_t> picture(kRxBenchFrameBytes);
  for (size_t i = 0; i < picture.size(); ++i) {
    picture[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  }
  std::vector<uint8_t> copyTarget(picture.size());
  morva::VCMTestClock clock;
  morva::VideoCodingModuleImpl vcm(1, &clock, false);
  RxBenchRenderer renderer;
  vcm.InitializeReceiver();
  morva::VideoCodec codec;
  morva::VideoCodingModule::Codec(1, &codec);
  codec.width = kRxBenchWidth;
  codec.height = kRxBenchHeight;
  vcm.RegisterReceiveCodec(&codec, 1, false);
  vcm.RegisterReceiveCallback(&renderer);

  std::vector<morva::RtpHeaderInfo> headers(kRxBenchPackets);
  for (int i = 0; i < kRxBenchPackets; ++i) {
    headers[i].payloadType = codec.plType;
    headers[i].marker = i == kRxBenchPackets - 1;
    headers[i].isFirstPacket = i == 0;
    headers[i].frameType = morva::kVideoFrameKey;
    headers[i].codec = 0;  // generic
  }
  double copySeconds = 0;
  double moduleSeconds = 0;
  uint16_t seq = 0;
  uint32_t timestamp = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    const auto copyStart = std::chrono::steady_clock::now();
    std::memcpy(copyTarget.data(), picture.data(), picture.size());
    benchmark::DoNotOptimize(copyTarget.data());
    benchmark::ClobberMemory();
    copySeconds += RxBenchSeconds(copyStart);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRxBenchPackets; ++i) {
      morva::RtpHeaderInfo& header = headers[i];
      header.sequenceNumber = static_cast<uint16_t>(seq + i);
      header.timestamp = timestamp;
      if (vcm.IncomingPacket(picture.data() + size_t{kRxBenchPayload} * i,
                             kRxBenchPayload, header) != 0) {
        state.SkipWithError("packet refused");
        return;
      }
    }
    if (vcm.Decode(0) != 0) {
      state.SkipWithError("no picture decoded");
      return;
    }
    moduleSeconds += RxBenchSeconds(start);
    seq = static_cast<uint16_t>(seq + kRxBenchPackets);
    timestamp += 3000;
    clock.AdvanceTimeMs(33);
    ++frames;
  }
  if (renderer.rendered != frames) {
    state.SkipWithError("a picture was not rendered whole");
    return;
  }
  const double fps = frames / moduleSeconds;
  const double memcpyFps = frames / copySeconds;
  state.counters["fps"] = fps;
  state.counters["memcpy_fps"] = memcpyFps;
  state.counters["fps_ratio"] = fps / memcpyFps;
  state.SetBytesProcessed(frames * static_cast<int64_t>(kRxBenchFrameBytes));
}
BENCHMARK(BM_RawPicturesToRender)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
