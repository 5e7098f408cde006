// The voice engine's building blocks per 10 ms: Resampler::Push on a block
// of speech-like audio in modes 1, 2, 6, 13, 15, 17 and 19 as a fraction of
// the 10 ms converted ("realtime_fraction"; goal <= 0.0005), beside a memcpy
// of the same input and output bytes measured in the same run ("x_memcpy");
// and one round of the conference mixer with 1, 3 and 10 participants, three
// of them speaking, at 16 and 32 kHz as a fraction of 10 ms (goal <= 0.003
// with 10).
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "benchmark/benchmark.h"
#include "morva/audio_processing/spl/resampler.h"
#include "morva/voice_engine/conference_mixer.h"

namespace {

// Two tones and a little noise, a second long.
std::vector<int16_t> BenchSignal(int rate) {
  std::vector<int16_t> signal(static_cast<size_t>(rate));
  // The seed is fixed, so each call with the same rate returns the same samples and runs can be
  // compared.
  uint32_t noise = 1;
  for (int i = 0; i < rate; ++i) {
    // A linear congruential step; the unsigned arithmetic wraps modulo 2^32, which is well
    // defined.
    noise = noise * 1664525u + 1013904223u;
    // The top byte of the noise less 128 lies in -128..127, so the sum stays within about 6000 +
    // 2000 + 128 = 8128 and fits an int16_t without clamping.
    signal[i] = static_cast<int16_t>(6000 * std::sin(2 * M_PI * 440.0 * i / rate) +
                                     2000 * std::sin(2 * M_PI * 2100.0 * i / rate) +
                                     static_cast<int>(noise >> 24) - 128);
  }
  return signal;
}

void BM_ResamplerPush(benchmark::State& state) {
  const int in_rate = static_cast<int>(state.range(0));
  const int out_rate = static_cast<int>(state.range(1));
  morva::Resampler resampler(in_rate, out_rate, morva::Resampler::kSynchronousMono);
  const std::vector<int16_t> signal = BenchSignal(in_rate);
  // 10 ms of samples: 480 at 48000 Hz and 80 at 8000 Hz.
  const int block = in_rate / 100;
  const int out_block = out_rate / 100;
  std::vector<int16_t> out(static_cast<size_t>(out_block));
  std::vector<int16_t> copy(static_cast<size_t>(block + out_block));
  using Clock = std::chrono::steady_clock;
  double push_seconds = 0, memcpy_seconds = 0;
  // Each clock reading covers 16 calls, so the cost of reading the clock is spread over them.
  constexpr int kRounds = 16;
  int index = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
      int length = 0;
      // Walks the one-second signal in its 100 blocks and then starts again. The index runs on
      // across iterations, so the resampler gets consecutive audio except where the signal wraps.
      const int16_t* in = &signal[static_cast<size_t>(index % 100) * block];
      ++index;
      benchmark::DoNotOptimize(resampler.Push(in, block, out.data(), out_block, length));
      benchmark::DoNotOptimize(out.data());
    }
    auto t1 = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
      // The rounds copy blocks 0 to 15, the first 160 ms of the signal, and put the output bytes
      // behind the input bytes in one buffer.
      std::memcpy(copy.data(), &signal[static_cast<size_t>(i) * block],
                  sizeof(int16_t) * block);
      std::memcpy(copy.data() + block, out.data(), sizeof(int16_t) * out_block);
      benchmark::DoNotOptimize(copy.data());
      // Makes the compiler treat the copied bytes as read, so that it cannot drop the repeated
      // copies.
      benchmark::ClobberMemory();
    }
    auto t2 = Clock::now();
    push_seconds += std::chrono::duration<double>(t1 - t0).count();
    memcpy_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  state.SetLabel("mode " + std::to_string(resampler.mode()));
  const double pushes = static_cast<double>(state.iterations()) * kRounds;
  // Seconds per push over the 0.01 s of audio in a block: 5 us per push gives 0.0005.
  state.counters["realtime_fraction"] = push_seconds / pushes / 0.01;
  // Both sums cover the same number of rounds, so their ratio needs no further scaling.
  state.counters["x_memcpy"] = memcpy_seconds > 0 ? push_seconds / memcpy_seconds : 0;
}
BENCHMARK(BM_ResamplerPush)
    ->Args({8000, 16000})
    ->Args({16000, 48000})
    ->Args({32000, 48000})
    ->Args({48000, 16000})
    ->Args({48000, 8000})
    ->Args({48000, 32000})
    ->Args({44000, 16000});

// Hands out 10 ms pieces of a signal at the mixer's rate.
class BenchParticipant : public morva::MixerParticipant {
 public:
  BenchParticipant(int32_t id, int rate, bool speaking)
      : id_(id), rate_(rate), speaking_(speaking), signal_(BenchSignal(rate)) {
    // Speakers peak near 8128 / 2 = 4064 and the others near 8128 / 40 = 203, so the level agrees
    // with the voice activity that GetAudioFrame reports.
    for (int16_t& sample : signal_) sample = static_cast<int16_t>(sample / (speaking ? 2 : 40));
  }
  int32_t GetAudioFrame(int32_t, morva::AudioFrame& frame) override {
    const int samples = rate_ / 100;
    // The index only grows; the modulo keeps the piece inside the signal, whose 100 pieces repeat
    // after a second.
    const int16_t* piece = &signal_[static_cast<size_t>(index_++ % 100) * samples];
    return frame.UpdateFrame(id_, 0, piece, samples, rate_, morva::AudioFrame::kNormalSpeech,
                             speaking_ ? morva::AudioFrame::kVadActive
                                       : morva::AudioFrame::kVadPassive);
  }
  int32_t NeededFrequency(int32_t) override { return rate_; }

 private:
  const int32_t id_;
  const int rate_;
  const bool speaking_;
  std::vector<int16_t> signal_;
  int index_ = 0;
};

class BenchMixReceiver : public morva::MixedStreamReceiver {
 public:
  void NewMixedAudio(int32_t, const morva::AudioFrame& frame, const morva::AudioFrame**,
                     uint32_t) override {
    // Reading a sample of the mixed frame makes the result count as used.
    benchmark::DoNotOptimize(frame.data_[0]);
  }
};

void BM_ConferenceMixerRound(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const int rate = static_cast<int>(state.range(1));
  std::unique_ptr<morva::ConferenceMixer> mixer(morva::ConferenceMixer::Create(0));
  std::vector<std::unique_ptr<BenchParticipant>> participants;
  for (int i = 0; i < count; ++i) {
    // Ids start at 1 and the first three participants speak: with 10 there are seven passive ones,
    // with 1 the only one speaks.
    participants.push_back(std::make_unique<BenchParticipant>(i + 1, rate, i < 3));
    mixer->SetMixabilityStatus(*participants.back(), true);
  }
  BenchMixReceiver receiver;
  mixer->RegisterMixedStreamCallback(receiver);
  for (int i = 0; i < 10; ++i) mixer->Process();  // past the first fades
  for (auto _ : state) benchmark::DoNotOptimize(mixer->Process());
  // The library computes iterations * 0.01 / time and inverts it, which leaves the time per round
  // over 10 ms: 30 us per round gives 0.003.
  state.counters["realtime_fraction"] = benchmark::Counter(
      0.01, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["pool_frames"] = mixer->frame_pool().frames_created();
}
BENCHMARK(BM_ConferenceMixerRound)
    ->Args({1, 16000})
    ->Args({3, 16000})
    ->Args({10, 16000})
    ->Args({1, 32000})
    ->Args({3, 32000})
    ->Args({10, 32000});

}  // namespace

BENCHMARK_MAIN();
