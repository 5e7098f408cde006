// The voice call of one engine through its base interface, on the engine's
// own device module over virtual endpoints:
//  - BM_CallRound: one 10 ms round on the stepped clock, the engine's two
//    device callbacks called as the device threads call them: the capture
//    callback (transmit mixer with Init's audio processing, channel 0's
//    send path with PCMU, the application transport straight into channel
//    1's receive path) and the playout callback (output mixer, channel 1's
//    playout path) at 48 kHz. "fraction_of_10ms" is its time over the 10 ms
//    of audio it moves (goal <= 0.02), beside a memcpy of the round's 3840
//    bytes of device audio measured in the same run ("x_memcpy").
//  - BM_ApiCallRound: the same round with the processing the API call
//    sets through the audio processing interface (noise suppression mode
//    6, gain control mode 3, the mobile echo canceller), "fraction_of_10ms"
//    (goal <= 0.03), beside the same call's round with all three off
//    measured in the same run before it ("off_fraction_of_10ms", and the
//    ratio "x_off").
//  - BM_RealTimeCallDelay: a 10 s call in real time over UDP on 127.0.0.1,
//    from a WAV file of speech-like noise on the microphone to a WAV file on
//    the speaker. The mouth-to-ear delay is found by correlating the two
//    files (and the speaker's later start on the devices' time line);
//    "delay_ratio" is it over the receiver's delay estimate plus both
//    devices' reported delays (goal 0.8-1.25) and "mouth_to_ear_ms" should
//    stay under 120. The delay is the median of each second's, and
//    "correlation" the mean of each second's at its own delay:
//    "lost_frames" counts what late device threads lost (each loss shifts
//    the delay from there on) and "seconds_at_that_delay" how many seconds
//    kept the median's.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "benchmark/benchmark.h"
#include "morva/audio_device/audiotransport.h"
#include "morva/voice_engine/testing/test_signals.h"
#include "morva/voice_engine/testing/virtual_audio_devices.h"
#include "morva/voice_engine/testing/voice_call.h"
#include "morva/voice_engine/voe_audio_processing.h"
#include "morva/voice_engine/voice_engine_impl.h"
#include "platform/wavfile.h"

namespace {

using CallClock = std::chrono::steady_clock;

// |seconds| of speech-like noise at |rate|: band-limited noise in syllables
// of about 200 ms with pauses.
std::vector<int16_t> CallBenchSpeech(int rate, double seconds) {
  std::mt19937 random(7);
  std::normal_distribution<double> noise(0.0, 1.0);
  const size_t n = static_cast<size_t>(rate * seconds);
  std::vector<int16_t> out(n);
  double low = 0, band = 0;
  for (size_t i = 0; i < n; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double syllable =
        std::max(0.0, std::sin(2 * M_PI * 2.3 * t)) * (0.6 + 0.4 * std::sin(2 * M_PI * 0.31 * t));
    // Two one-pole stages: a band of about 150 Hz .. 2.5 kHz.
    const double v = noise(random);
    low += 0.02 * (v - low);
    band += 0.3 * (v - band);
    out[i] = static_cast<int16_t>(std::lround(6000.0 * syllable * (band - low)));
  }
  return out;
}

// The first channel of 48 kHz |samples| through a 300-3400 Hz band-pass
// (a windowed-sinc difference of 95 taps), every sixth sample.
std::vector<int16_t> CallBenchBandAt8k(const std::vector<int16_t>& samples, int channels) {
  constexpr int kTaps = 95;
  double taps[kTaps];
  for (int k = 0; k < kTaps; ++k) {
    const double n = k - (kTaps - 1) / 2.0;
    auto sinc = [&](double hz) {
      const double w = 2.0 * hz / 48000.0;
      return n == 0 ? w : std::sin(M_PI * w * n) / (M_PI * n);
    };
    const double window = 0.54 - 0.46 * std::cos(2.0 * M_PI * k / (kTaps - 1));
    taps[k] = (sinc(3400.0) - sinc(300.0)) * window;
  }
  const size_t frames = samples.size() / channels;
  std::vector<int16_t> out;
  for (size_t i = kTaps; i < frames; i += 6) {
    double sum = 0;
    for (int k = 0; k < kTaps; ++k) sum += taps[k] * samples[(i - k) * channels];
    out.push_back(static_cast<int16_t>(std::clamp(sum, -32768.0, 32767.0)));
  }
  return out;
}

// The call on the stepped clock over the external loop, PCMU.
struct CallBenchSteppedCall {
  CallBenchSteppedCall() : call(Options()) {}
  static morva::voe_test::VoiceCallOptions Options() {
    morva::voe_test::VoiceCallOptions options;
    options.external_transport = true;
    return options;
  }
  // False after skipping |state| with the reason.
  bool Start(benchmark::State& state) {
    std::string error;
    if (devices.ok() && call.Start(&error)) return true;
    state.SkipWithError(devices.ok() ? error.c_str() : devices.error().c_str());
    return false;
  }

  morva::voe_test::VirtualAudioDevices devices;
  morva::voe_test::VoiceCall call;
};

// One 10 ms round of the call's two device callbacks on 480 frames of
// |speech| from |offset|; its time in seconds.
double CallBenchRound(morva::AudioTransport& transport, const std::vector<int16_t>& speech,
                      size_t& offset, uint32_t& mic_level, std::vector<int16_t>& played) {
  const auto t0 = CallClock::now();
  uint32_t new_level = 0;
  transport.RecordedDataIsAvailable(speech.data() + offset, 480, 2, 1, 48000, 20, 0, mic_level,
                                    new_level);
  if (new_level != 0) mic_level = new_level;
  uint32_t written = 0;
  transport.NeedMorePlayData(480, 4, 2, 48000, played.data(), written);
  benchmark::DoNotOptimize(played.data());
  const auto t1 = CallClock::now();
  offset = (offset + 480) % (speech.size() - 480);
  return std::chrono::duration<double>(t1 - t0).count();
}

void BM_ApiCallRound(benchmark::State& state) {
  CallBenchSteppedCall stepped;
  if (!stepped.Start(state)) return;
  morva::voe_test::VoiceCall& call = stepped.call;
  morva::VoEAudioProcessing* processing = morva::VoEAudioProcessing::GetInterface(
      morva::VoiceEngineImpl::FromSharedData(&call.shared()));
  morva::AudioTransport& transport = call.transport();
  const std::vector<int16_t> speech = CallBenchSpeech(48000, 1.0);
  std::vector<int16_t> played(960);
  size_t offset = 0;
  uint32_t mic_level = 128;
  // The same call with the three off first.
  processing->SetNsStatus(false);
  processing->SetAgcStatus(false);
  processing->SetEcStatus(false);
  constexpr int kOffRounds = 1000;
  double off_seconds = 0;
  for (int i = 0; i < kOffRounds; ++i)
    off_seconds += CallBenchRound(transport, speech, offset, mic_level, played);
  if (processing->SetNsStatus(true, morva::kNsVeryHighSuppression) != 0 ||
      processing->SetAgcStatus(true, morva::kAgcAdaptiveDigital) != 0 ||
      processing->SetEcStatus(true, morva::kEcAecm) != 0) {
    state.SkipWithError("the processing settings were refused");
  }
  double on_seconds = 0;
  for (auto _ : state) on_seconds += CallBenchRound(transport, speech, offset, mic_level, played);
  const double on = on_seconds / static_cast<double>(state.iterations()) / 0.01;
  const double off = off_seconds / kOffRounds / 0.01;
  state.counters["fraction_of_10ms"] = on;
  state.counters["off_fraction_of_10ms"] = off;
  state.counters["x_off"] = off > 0 ? on / off : 0;
  processing->Release();
  call.Stop();
}
BENCHMARK(BM_ApiCallRound)->Unit(benchmark::kMicrosecond);

void BM_CallRound(benchmark::State& state) {
  CallBenchSteppedCall stepped;
  if (!stepped.Start(state)) return;
  morva::voe_test::VoiceCall& call = stepped.call;
  morva::AudioTransport& transport = call.transport();
  const std::vector<int16_t> speech = CallBenchSpeech(48000, 1.0);
  std::vector<int16_t> played(960);
  constexpr size_t kRoundBytes = (480 + 960) * sizeof(int16_t) + 960 * sizeof(int16_t);
  std::vector<uint8_t> source(kRoundBytes, 1), copy(kRoundBytes);
  double round_seconds = 0, memcpy_seconds = 0;
  size_t offset = 0;
  uint32_t mic_level = 128;
  for (auto _ : state) {
    round_seconds += CallBenchRound(transport, speech, offset, mic_level, played);
    const auto t1 = CallClock::now();
    std::memcpy(copy.data(), source.data(), kRoundBytes);
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
    memcpy_seconds += std::chrono::duration<double>(CallClock::now() - t1).count();
  }
  const double rounds = static_cast<double>(state.iterations());
  state.counters["fraction_of_10ms"] = round_seconds / rounds / 0.01;
  state.counters["x_memcpy"] = memcpy_seconds > 0 ? round_seconds / memcpy_seconds : 0;
  call.Stop();
}
BENCHMARK(BM_CallRound)->Unit(benchmark::kMicrosecond);

void BM_RealTimeCallDelay(benchmark::State& state) {
  char folder_template[] = "/tmp/voe_call_bench_XXXXXX";
  const char* folder = mkdtemp(folder_template);
  if (folder == nullptr) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string speech_path = std::string(folder) + "/speech.wav";
  const std::string out_path = std::string(folder) + "/out.wav";
  platform::WavAudio speech;
  speech.rate = 48000;
  speech.channels = 1;
  speech.samples = CallBenchSpeech(48000, 9.0);
  std::string error;
  if (!platform::WriteWavFile(speech_path, speech, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string fixture = std::string(R"({"endpoints": [
    {"id": "spk", "flow": "render", "rate": 48000, "channels": 2, "period_ms": 10,
     "buffer_ms": 10, "latency_ms": 0, "sink": {"type": "wav", "path": ")") +
                              out_path + R"("}},
    {"id": "mic", "flow": "capture", "rate": 48000, "channels": 1, "period_ms": 10,
     "buffer_ms": 10, "latency_ms": 0,
     "source": {"type": "wav", "path": ")" +
                              speech_path + R"(", "loop": false}}]})";
  for (auto _ : state) {
    morva::voe_test::VirtualAudioDevices devices(fixture,
                                                 platform::VirtualAudioEngine::Clock::kRealTime);
    morva::voe_test::VoiceCall call(morva::voe_test::VoiceCallOptions{});
    if (!devices.ok() || !call.Start(&error)) {
      state.SkipWithError(devices.ok() ? error.c_str() : devices.error().c_str());
      break;
    }
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double estimate =
        call.DelayEstimateMs() + call.PlayoutDelayMs() + call.RecordingDelayMs();
    call.Stop();
    const double start_offset_ms = 1000.0 *
                                   (static_cast<double>(devices.engine().StartFrame("spk")) -
                                    static_cast<double>(devices.engine().StartFrame("mic"))) /
                                   48000.0;
    state.counters["lost_frames"] = static_cast<double>(devices.engine().LostFrames("spk") +
                                                        devices.engine().LostFrames("mic"));
    platform::WavAudio out;
    if (!platform::ReadWavFile(out_path, &out, &error)) {
      state.SkipWithError(error.c_str());
      break;
    }
    // Both in the band PCMU carries above the high-pass filter, at 8 kHz;
    // the speaker's left channel.
    const std::vector<int16_t> a = CallBenchBandAt8k(speech.samples, 1);
    const std::vector<int16_t> b = CallBenchBandAt8k(out.samples, 2);
    // The delay of each second of speech; their median is the call's, as a
    // device period lost to a late thread shifts what follows.
    std::vector<int> lags;
    double correlation = 0;
    for (size_t start = 0; start + 8000 + 2400 <= b.size() && start + 8000 <= a.size();
         start += 8000) {
      const std::vector<int16_t> piece(a.begin() + start, a.begin() + start + 8000);
      const std::vector<int16_t> heard(b.begin() + start, b.begin() + start + 8000 + 2400);
      int lag = 0;
      correlation += morva::voe_test::BestCorrelation(piece, heard, 2400, &lag);
      lags.push_back(lag);
    }
    if (lags.empty()) {
      state.SkipWithError("out.wav is too short");
      break;
    }
    correlation /= static_cast<double>(lags.size());
    std::vector<int> sorted = lags;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const int lag = sorted[sorted.size() / 2];
    int agreeing = 0;
    for (int l : lags) agreeing += std::abs(l - lag) <= 16 ? 1 : 0;
    state.counters["seconds_at_that_delay"] = agreeing;
    const double mouth_to_ear = lag / 8.0 + start_offset_ms;
    state.counters["mouth_to_ear_ms"] = mouth_to_ear;
    state.counters["estimate_ms"] = estimate;
    state.counters["delay_ratio"] = estimate > 0 ? mouth_to_ear / estimate : 0;
    state.counters["correlation"] = correlation;
  }
  std::remove(speech_path.c_str());
  std::remove(out_path.c_str());
  rmdir(folder);
}
BENCHMARK(BM_RealTimeCallDelay)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
