// The video jitter buffer's receive path beside a memcpy of the same bytes
// in the same run: 640×480 I420-sized frames (460,800 bytes) in 384
// payloads of 1200 bytes go through GetFrame and InsertPacket and come out
// through GetCompleteFrameForDecoding and ReleaseFrame, in order
// (BM_InOrder) and with every eighth pair of packets swapped
// (BM_EveryEighthPairSwapped). "fps" is frames per second through the
// buffer, "memcpy_fps" the frames per second of copying 460,800 bytes, timed
// in turns with the frames so that both see the same machine, and
// "fps_ratio" the first over the second (the goal is at least 0.25: taking
// a packet must not grow with the packets the frame already holds).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "morva/rtp_rtcp/rtpheaderparser.h"
#include "morva/video_modules/video_coding/test/vcmtestclock.h"
#include "morva/video_modules/video_coding/vcmjitterbuffer.h"
#include "morva/video_modules/video_coding/vcmpacket.h"

namespace {

constexpr int kJbBenchPackets = 384;
constexpr int kJbBenchPayload = 1200;
constexpr size_t kJbBenchFrameBytes = size_t{kJbBenchPackets} * kJbBenchPayload;

double JbBenchSeconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

void JbBenchRun(benchmark::State& state, bool swapPairs) {
  std::vector<uint8_t> payloads(kJbBenchFrameBytes);
  for (size_t i = 0; i < payloads.size(); ++i) {
    payloads[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  }
  // The order in which a frame's packets arrive.
  std::vector<int> order(kJbBenchPackets);
  for (int i = 0; i < kJbBenchPackets; ++i) order[i] = i;
  if (swapPairs) {
    for (int pair = 7; pair < kJbBenchPackets / 2; pair += 8) {
      std::swap(order[2 * pair], order[2 * pair + 1]);
    }
  }
  std::vector<uint8_t> copyTarget(payloads.size());
  double copySeconds = 0;
  double bufferSeconds = 0;

  // The packets as the RTP receiver hands them over; each frame renumbers
  // them.
  std::vector<morva::VCMPacket> packets;
  for (int i : order) {
    morva::RtpHeaderInfo header;
    header.payloadType = 124;
    header.marker = i == kJbBenchPackets - 1;
    header.isFirstPacket = i == 0;
    header.frameType = morva::kVideoFrameKey;
    header.codec = morva::kRtpCodecI420;
    packets.emplace_back(payloads.data() + size_t{kJbBenchPayload} * i,
                         kJbBenchPayload, header);
  }

  morva::VCMTestClock clock;
  morva::VCMJitterBuffer jb(&clock);
  jb.Start();
  uint16_t seq = 0;
  uint32_t timestamp = 0;
  int64_t frames = 0;
  for (auto _ : state) {
    const auto copyStart = std::chrono::steady_clock::now();
    std::memcpy(copyTarget.data(), payloads.data(), payloads.size());
    benchmark::DoNotOptimize(copyTarget.data());
    benchmark::ClobberMemory();
    copySeconds += JbBenchSeconds(copyStart);
    const auto start = std::chrono::steady_clock::now();
    for (size_t k = 0; k < packets.size(); ++k) {
      morva::VCMPacket& packet = packets[k];
      packet.seqNum = static_cast<uint16_t>(seq + order[k]);
      packet.timestamp = timestamp;
      morva::VCMEncodedFrame* frame = nullptr;
      if (jb.GetFrame(packet, frame) != morva::kVcmOk ||
          jb.InsertPacket(frame, packet) <= 0) {
        state.SkipWithError("packet refused");
        return;
      }
    }
    morva::VCMEncodedFrame* frame = jb.GetCompleteFrameForDecoding(0);
    if (frame == nullptr || frame->Length() != kJbBenchFrameBytes) {
      state.SkipWithError("no complete frame");
      return;
    }
    benchmark::DoNotOptimize(frame->Buffer());
    jb.ReleaseFrame(frame);
    bufferSeconds += JbBenchSeconds(start);
    seq = static_cast<uint16_t>(seq + kJbBenchPackets);
    timestamp += 3000;
    clock.AdvanceTimeMs(33);
    ++frames;
  }
  const double fps = frames / bufferSeconds;
  const double memcpyFps = frames / copySeconds;
  state.counters["fps"] = fps;
  state.counters["memcpy_fps"] = memcpyFps;
  state.counters["fps_ratio"] = fps / memcpyFps;
  state.SetBytesProcessed(frames * static_cast<int64_t>(kJbBenchFrameBytes));
}

void BM_InOrder(benchmark::State& state) { JbBenchRun(state, false); }
BENCHMARK(BM_InOrder)->Unit(benchmark::kMicrosecond);

void BM_EveryEighthPairSwapped(benchmark::State& state) {
  JbBenchRun(state, true);
}
BENCHMARK(BM_EveryEighthPairSwapped)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
