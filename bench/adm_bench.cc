// Cost of the 10 ms hand-overs of the audio device: a capture plus a
// playout block through the device buffer to a transport that does
// nothing, one stepped tick of a virtual render endpoint with a loopback
// capture, one 10 ms block each way through the Core Audio shared-mode
// clients, and one tick of the wave audio thread. Each reports "x_memcpy":
// its time over that of a memcpy of the same 1920 bytes (10 ms of 48 kHz
// stereo) measured in the same run, and "pct_of_10ms": its time in percent
// of the 10 ms of audio it moves.
#include <chrono>
#include <cstring>
#include <vector>

#include "benchmark/benchmark.h"
#include "morva/audio_device/audiodevicebuffer.h"
#include "morva/audio_device/audiodevicewindowswave.h"
#include "platform/clock.h"
#include "platform/audio/coreaudio.h"
#include "platform/audio/virtualaudio.h"
#include "platform/audio/virtualaudiofixture.h"
#include "platform/audio/waveapi.h"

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
  // Every body moves 10 ms of audio.
  state.counters["pct_of_10ms"] = 100.0 * each / 1e7;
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

// One 10 ms block each way through the shared-mode clients as the Core
// Audio streaming threads move it: render client buffer, playout request,
// one stepped tick, capture packet into a sync buffer, hand-over to the
// transport.
void BM_CoreAudioBlockPaths(benchmark::State& state) {
  platform::VirtualAudioEngine engine(platform::VirtualAudioEngine::Clock::kStepped);
  platform::CoreAudioSystem system(&engine);
  platform::CoreAudioEndpoint spk;
  spk.stream.id = "spk";
  spk.stream.flow = platform::AudioFlow::kRender;
  spk.idString = "spk";
  platform::CoreAudioEndpoint mic = spk;
  mic.stream.id = mic.idString = "mic";
  mic.stream.flow = platform::AudioFlow::kCapture;
  mic.stream.source.kind = platform::AudioSourceConfig::Kind::kLoopback;
  mic.stream.source.loopbackOf = "spk";
  mic.stream.source.delayMs = 60;
  system.AddEndpoints({spk, mic}, nullptr);
  platform::InstallCoreAudioSystem(&system);

  platform::IMMDeviceEnumerator* e = nullptr;
  platform::CoCreateInstance(platform::CLSID_MMDeviceEnumerator, nullptr,
                             platform::CLSCTX_ALL,
                             platform::IID_IMMDeviceEnumerator,
                             reinterpret_cast<void**>(&e));
  platform::IAudioClient* clients[2] = {};
  platform::WaitableEvent events[2];
  for (int i = 0; i < 2; ++i) {
    platform::IMMDevice* d = nullptr;
    e->GetDefaultAudioEndpoint(i == 0 ? platform::eRender : platform::eCapture,
                               platform::eCommunications, &d);
    d->Activate(platform::IID_IAudioClient, platform::CLSCTX_ALL, nullptr,
                reinterpret_cast<void**>(&clients[i]));
    d->Release();
    platform::WAVEFORMATEX f = {platform::WAVE_FORMAT_PCM, 2, 48000, 192000,
                                4, 16, 0};
    clients[i]->Initialize(platform::AUDCLNT_SHAREMODE_SHARED,
                           platform::AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0, 0, &f,
                           nullptr);
    clients[i]->SetEventHandle(&events[i]);
  }
  platform::IAudioRenderClient* render = nullptr;
  platform::IAudioCaptureClient* capture = nullptr;
  clients[0]->GetService(platform::IID_IAudioRenderClient,
                         reinterpret_cast<void**>(&render));
  clients[1]->GetService(platform::IID_IAudioCaptureClient,
                         reinterpret_cast<void**>(&capture));
  clients[0]->Start();
  clients[1]->Start();

  morva::AudioDeviceBuffer buffer;
  NoOpTransport transport;
  buffer.RegisterAudioCallback(&transport);
  buffer.SetRecordingSampleRate(48000);
  buffer.SetRecordingChannels(2);
  buffer.SetPlayoutSampleRate(48000);
  buffer.SetPlayoutChannels(2);
  std::vector<uint8_t> sync(2 * kBytes);
  RunAgainstMemcpy(state, [&] {
    uint8_t* data = nullptr;
    render->GetBuffer(kFrames, &data);
    buffer.RequestPlayoutBlock(kFrames);
    buffer.GetPlayoutData(data);
    render->ReleaseBuffer(kFrames, 0);
    engine.Step();
    events[0].TryConsume();
    events[1].TryConsume();
    uint32_t frames = 0;
    uint32_t flags = 0;
    uint64_t pos = 0;
    uint64_t qpc = 0;
    if (capture->GetBuffer(&data, &frames, &flags, &pos, &qpc) == platform::S_OK) {
      memcpy(sync.data(), data, size_t{frames} * 4);
      capture->ReleaseBuffer(frames);
      buffer.SetRecordedBlock(sync.data(), kFrames);
      buffer.SetDelaysAndDrift(20, 10, 0);
      buffer.DeliverRecordedBlock();
    }
    benchmark::DoNotOptimize(sync.data());
  });
  render->Release();
  capture->Release();
  clients[0]->Release();
  clients[1]->Release();
  e->Release();
  platform::InstallCoreAudioSystem(nullptr);
}
BENCHMARK(BM_CoreAudioBlockPaths);

// One tick of the wave audio device's thread that queues a 10 ms playout
// block and drains a recorded one, on the stepped engine (the goal for
// "pct_of_10ms" is at most 0.05).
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
  platform::SetSharedVirtualAudioEngineForTesting(&engine);
  platform::WaveSystem wave;
  wave.outputs.push_back({"Speakers", 1, 1, 1, 0xC000, 2, 0xC, ""});
  wave.inputs.push_back({"Microphone", 1, 2, 1, 0xC000, 1, 0, ""});
  platform::SetWaveSystem(wave);
  platform::SetFakeClockMs(1000);
  {
    morva::AudioDeviceBuffer buffer;
    NoOpTransport transport;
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
    device.ProcessTick();
    RunAgainstMemcpy(state, [&] {
      engine.Step();
      platform::AdvanceFakeClockMs(10);
      device.ProcessTick();
    });
    device.StopPlayout();
    device.StopRecording();
  }
  platform::ClearFakeClock();
  platform::SetSharedVirtualAudioEngineForTesting(nullptr);
}
BENCHMARK(BM_WaveAudioThreadTick);

}  // namespace

BENCHMARK_MAIN();
