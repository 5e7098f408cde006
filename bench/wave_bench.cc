// Cost of one tick of the wave audio device's thread that queues a 10 ms
// playout block and drains a recorded one, on the stepped virtual engine
// with a transport that does nothing. "of_10ms" is its time over the 10 ms
// of audio it moves (the goal is at most 0.0005); "x_memcpy" its time over
// a memcpy of the same 1920 bytes measured in the same run.
#include <chrono>
#include <cstring>
#include <vector>

#include "benchmark/benchmark.h"
#include "morva/audio_device/audiodevicebuffer.h"
#include "morva/audio_device/audiodevicewindowswave.h"
#include "platform/clock.h"
#include "platform/virtualaudio.h"
#include "platform/virtualaudiofixture.h"
#include "platform/waveapi.h"

namespace {

// Times ProcessTick of a wave audio device on a virtual engine that is moved by hand, and sets the
// mean beside that of a memcpy timed just before the loop. The engine, the wave system and the
// fake clock are installed before the device is constructed. Each iteration steps the engine,
// moves the clock by 10 ms and runs one tick, so the reported time covers all three calls.
constexpr size_t kWaveBenchBytes = 1920;

// Returns the mean over many copies, so that the cost of reading the clock is spread thin.
// DoNotOptimize and ClobberMemory make each copy count as observed; without them the compiler
// could drop the loop.
double WaveBenchMemcpyNanos() {
  std::vector<uint8_t> from(kWaveBenchBytes, 1);
  std::vector<uint8_t> to(kWaveBenchBytes);
  constexpr int kRounds = 200000;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kRounds; ++i) {
    memcpy(to.data(), from.data(), kWaveBenchBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - start).count() /
         kRounds;
}

// Answers both callbacks at once, which keeps the cost of a real audio source or sink out of the
// measured tick.
class WaveBenchTransport : public morva::AudioTransport {
 public:
  int32_t RecordedDataIsAvailable(const void*, const uint32_t, const uint8_t,
                                  const uint8_t, const uint32_t,
                                  const uint32_t, const int32_t,
                                  const uint32_t,
                                  uint32_t& newMicLevel) override {
    newMicLevel = 0;
    return 0;
  }
  int32_t NeedMorePlayData(const uint32_t nSamples, const uint8_t,
                           const uint8_t, const uint32_t, void*,
                           uint32_t& nSamplesOut) override {
    // Claims the full request as delivered without writing a sample, so the block keeps whatever
    // its owner had put there.
    nSamplesOut = nSamples;
    return 0;
  }
};

void BM_WaveAudioThreadTick(benchmark::State& state) {
  platform::VirtualAudioEngine engine(
      platform::VirtualAudioEngine::Clock::kStepped);
  std::vector<platform::VirtualEndpointConfig> endpoints(2);
  endpoints[0].id = "spk";
  endpoints[0].flow = platform::AudioFlow::kRender;
  endpoints[1].id = "mic";
  endpoints[1].flow = platform::AudioFlow::kCapture;
  endpoints[1].channels = 1;
  engine.AddEndpoints(endpoints, nullptr);
  // Hands out the address of a local, so the pointer has to be cleared again before this function
  // returns.
  platform::SetSharedVirtualAudioEngineForTesting(&engine);
  platform::WaveSystem wave;
  wave.outputs.push_back({"Speakers", 1, 1, 1, 0xC000, 2, 0xC, ""});
  wave.inputs.push_back({"Microphone", 1, 2, 1, 0xC000, 1, 0, ""});
  platform::SetWaveSystem(wave);
  platform::SetFakeClockMs(1000);
  {
    // The inner scope destroys the device first, then the transport and the buffer, all while the
    // fake clock and the shared engine are still in place.
    morva::AudioDeviceBuffer buffer;
    WaveBenchTransport transport;
    buffer.RegisterAudioCallback(&transport);
    morva::AudioDeviceWindowsWave device(1);
    device.AttachAudioBuffer(&buffer);
    device.SetPlayoutDevice(morva::kDefaultDevice);
    device.SetRecordingDevice(morva::kDefaultDevice);
    device.InitPlayout();
    device.InitRecording();
    buffer.InitPlayout();
    buffer.InitRecording();
    device.RequestStartForTesting(true, true);
    // One tick runs outside the timing, so the work of taking up the start request does not weigh
    // on the mean.
    device.ProcessTick();
    const double baseline = WaveBenchMemcpyNanos();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
      engine.Step();
      platform::AdvanceFakeClockMs(10);
      device.ProcessTick();
    }
    const auto end = std::chrono::steady_clock::now();
    const double each =
        std::chrono::duration<double, std::nano>(end - start).count() /
        static_cast<double>(state.iterations());
    state.counters["memcpy_ns"] = baseline;
    state.counters["x_memcpy"] = each / baseline;
    // 10 ms are 1e7 ns, so a mean of 5000 ns gives 0.0005, just at the goal.
    state.counters["of_10ms"] = each / 1e7;
    device.StopPlayout();
    device.StopRecording();
  }
  platform::ClearFakeClock();
  platform::SetSharedVirtualAudioEngineForTesting(nullptr);
}
BENCHMARK(BM_WaveAudioThreadTick);

}  // namespace

BENCHMARK_MAIN();
