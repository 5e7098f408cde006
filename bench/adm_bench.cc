// Cost of the 10 ms hand-overs of the audio device: a capture plus a
// playout block through the device buffer to a transport that does
// nothing, and one stepped tick of a virtual render endpoint with a
// loopback capture. Each reports "x_memcpy": its time over that of a memcpy
// of the same 1920 bytes (10 ms of 48 kHz stereo) measured in the same run.
#include <chrono>
#include <cstring>
#include <vector>

#include "benchmark/benchmark.h"
#include "morva/audio_device/audiodevicebuffer.h"
#include "platform/virtualaudio.h"

namespace {

constexpr uint32_t kFrames = 480;
constexpr size_t kBytes = kFrames * 4;

// Nanoseconds of one memcpy of kBytes, averaged over many.
double MemcpyNanos() {
  std::vector<uint8_t> from(kBytes, 1);
  std::vector<uint8_t> to(kBytes);
  constexpr int kRounds = 200000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    memcpy(to.data(), from.data(), kBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() /
         kRounds;
}

class NoOpTransport : public morva::AudioTransport {
 public:
  int32_t RecordedDataIsAvailable(const void*, const uint32_t, const uint8_t,
                                  const uint8_t, const uint32_t,
                                  const uint32_t, const int32_t,
                                  const uint32_t, uint32_t& newMicLevel) override {
    newMicLevel = 0;
    return 0;
  }
  int32_t NeedMorePlayData(const uint32_t nSamples, const uint8_t,
                           const uint8_t, const uint32_t, void*,
                           uint32_t& nSamplesOut) override {
    nSamplesOut = nSamples;
    return 0;
  }
};

// Runs |body| for the benchmark's iterations and adds the ratio counter.
template <typename Body>
void RunAgainstMemcpy(benchmark::State& state, Body body) {
  const double baseline = MemcpyNanos();
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state)
    body();
  const auto end = std::chrono::steady_clock::now();
  const double each =
      std::chrono::duration<double, std::nano>(end - start).count() /
      static_cast<double>(state.iterations());
  state.counters["memcpy_ns"] = baseline;
  state.counters["x_memcpy"] = each / baseline;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBytes);
}

void BM_CaptureAndPlayoutHandOver(benchmark::State& state) {
  morva::AudioDeviceBuffer buffer;
  NoOpTransport transport;
  buffer.RegisterAudioCallback(&transport);
  buffer.SetRecordingSampleRate(48000);
  buffer.SetRecordingChannels(2);
  buffer.SetPlayoutSampleRate(48000);
  buffer.SetPlayoutChannels(2);
  std::vector<int16_t> recorded(kFrames * 2, 3);
  std::vector<int16_t> played(kFrames * 2);
  RunAgainstMemcpy(state, [&] {
    buffer.SetRecordedBlock(recorded.data(), kFrames);
    buffer.SetDelaysAndDrift(20, 30, 0);
    buffer.DeliverRecordedBlock();
    buffer.RequestPlayoutBlock(kFrames);
    buffer.GetPlayoutData(played.data());
    benchmark::DoNotOptimize(played.data());
  });
}
BENCHMARK(BM_CaptureAndPlayoutHandOver);

void BM_SteppedRenderAndLoopbackTick(benchmark::State& state) {
  platform::VirtualAudioEngine engine(platform::VirtualAudioEngine::Clock::kStepped);
  platform::VirtualEndpointConfig render;
  render.id = "spk";
  render.flow = platform::AudioFlow::kRender;
  render.rate = 48000;
  render.channels = 2;
  platform::VirtualEndpointConfig capture = render;
  capture.id = "mic";
  capture.flow = platform::AudioFlow::kCapture;
  capture.source.kind = platform::AudioSourceConfig::Kind::kLoopback;
  capture.source.loopbackOf = "spk";
  capture.source.delayMs = 80;
  capture.source.gainDb = -6;
  engine.AddEndpoints({render, capture}, nullptr);
  auto out = engine.OpenStream("spk", 4 * kFrames);
  auto in = engine.OpenStream("mic", 4 * kFrames);
  engine.StartTogether({out.get(), in.get()});
  std::vector<int16_t> block(kFrames * 2);
  for (size_t i = 0; i < block.size(); ++i)
    block[i] = static_cast<int16_t>(i * 31);
  std::vector<int16_t> heard(kFrames * 2);
  RunAgainstMemcpy(state, [&] {
    out->Write(block.data(), kFrames);
    engine.Step();
    in->Read(heard.data(), kFrames);
    benchmark::DoNotOptimize(heard.data());
  });
}
BENCHMARK(BM_SteppedRenderAndLoopbackTick);

}  // namespace

BENCHMARK_MAIN();
