// Cost of the audio processing module per 10 ms capture frame with the
// high-pass filter, voice detection and level estimator on, as percent
// of the 10 ms of audio ("pct_realtime"; goal <= 0.1); the same with
// every component on (echo canceller with its SSE2 kernels where the
// processor has them, noise suppression, adaptive analog gain control,
// high-pass, voice detection, level; goal <= 1); and the cost
// of serialising a 32 kHz stereo-to-mono STREAM event of the debug dump as
// a multiple of a memcpy of its sample bytes in the same run ("x_memcpy";
// goal <= 3).
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/realtime_bench_util.h"
#include "benchmark/benchmark.h"
#include "morva/audio_processing/audio_processing.h"
#include "morva/audio_processing/debug_messages.h"

namespace {

// Drives the audio processing module through 10 ms frames cut from one second of made-up sine
// signals that loops, and separately times how a debug event turns into bytes. The two frame
// benchmarks configure a module first, refill one reused frame in the timed loop, and divide the
// loop's time by the 10 ms each iteration stands for. The run with the larger set of components
// also hands over a far-end frame before each capture frame and carries the analog level from one
// frame to the next. The serialising benchmark keeps its own clocks, because its figure is a ratio
// of two loops run side by side.
void BM_ProcessStream(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int channels = static_cast<int>(state.range(1));
  std::unique_ptr<morva::AudioProcessing> apm(morva::AudioProcessing::Create(0));
  apm->set_sample_rate_hz(rate);
  apm->set_num_channels(channels, 1);
  apm->high_pass_filter()->Enable(true);
  apm->voice_detection()->Enable(true);
  apm->level_estimator()->Enable(true);
  const int per_channel = rate / 100;
  // One second of interleaved samples: 160 * 1 * 100 = 16000 for 16 kHz mono, 320 * 2 * 100 =
  // 64000 for 32 kHz stereo.
  std::vector<int16_t> tone(per_channel * channels * 100);
  for (size_t i = 0; i < tone.size(); ++i) {
    // The two sines peak at 8000 + 500 = 8500 together, well inside int16_t, so the cast cannot
    // overflow.
    tone[i] = static_cast<int16_t>(8000 * std::sin(i * 0.05) + 500 * std::sin(i * 1.3));
  }
  morva::AudioFrame frame;
  int index = 0;
  const realtime_bench::Stopwatch clock;
  for (auto _ : state) {
    // Format and samples are written again before each call, because ProcessStream takes the frame
    // by pointer and the module is set to give one channel: a stereo run must not start from what
    // the last call left. This refill is part of the measured time.
    frame.sample_rate_hz_ = rate;
    frame.num_channels_ = channels;
    frame.samples_per_channel_ = per_channel;
    std::memcpy(frame.data_, &tone[(index % 100) * per_channel * channels],
                sizeof(int16_t) * per_channel * channels);
    ++index;
    benchmark::DoNotOptimize(apm->ProcessStream(&frame));
  }
  realtime_bench::SetPercentOfRealTime(state, clock.Seconds(), 0.01);
  apm->level_estimator()->RMS();
}
BENCHMARK(BM_ProcessStream)->Args({16000, 1})->Args({32000, 2});

void BM_ProcessStreamAllComponents(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int channels = static_cast<int>(state.range(1));
  std::unique_ptr<morva::AudioProcessing> apm(morva::AudioProcessing::Create(0));
  apm->set_sample_rate_hz(rate);
  apm->set_num_channels(channels, 1);
  apm->echo_cancellation()->set_device_sample_rate_hz(rate);
  apm->echo_cancellation()->Enable(true);
  apm->noise_suppression()->set_level(morva::NoiseSuppression::kHigh);
  apm->noise_suppression()->Enable(true);
  apm->gain_control()->Enable(true);
  apm->high_pass_filter()->Enable(true);
  apm->voice_detection()->Enable(true);
  apm->level_estimator()->Enable(true);
  const int per_channel = rate / 100;
  // The far end is mono whatever the capture format; the near end is interleaved with |channels|
  // samples per instant.
  std::vector<int16_t> far(per_channel * 100), near(per_channel * channels * 100);
  for (size_t i = 0; i < far.size(); ++i) {
    far[i] = static_cast<int16_t>(6000 * std::sin(i * 0.031) + 900 * std::sin(i * 0.9));
  }
  for (size_t i = 0; i < near.size(); ++i) {
    // The near end is the far end at a third of its size, 160 samples late, plus a weak tone.
    // Adding far.size() before the subtraction keeps the unsigned index from wrapping below zero:
    // at 16 kHz, i = 0 reads far[15840], the tail of the clip, so the echo still fits when both
    // clips start over after 100 frames.
    near[i] = static_cast<int16_t>(far[(i / channels + far.size() - 160) % far.size()] / 3 +
                                   300 * std::sin(i * 1.7));
  }
  morva::AudioFrame frame;
  int index = 0;
  int level = apm->gain_control()->stream_analog_level();
  const realtime_bench::Stopwatch clock;
  for (auto _ : state) {
    const int f = index % 100;
    ++index;
    frame.sample_rate_hz_ = rate;
    // One frame object serves both directions, so the channel count switches to 1 for the far end
    // and back to |channels| before the capture samples go in.
    frame.num_channels_ = 1;
    frame.samples_per_channel_ = per_channel;
    std::memcpy(frame.data_, &far[f * per_channel], sizeof(int16_t) * per_channel);
    apm->AnalyzeReverseStream(&frame);
    frame.num_channels_ = channels;
    std::memcpy(frame.data_, &near[f * per_channel * channels],
                sizeof(int16_t) * per_channel * channels);
    // Delay and level belong to the coming capture frame and are set before ProcessStream; the
    // level the gain control then asks for is read back and given to the next frame, as a sound
    // device following its advice would do.
    apm->set_stream_delay_ms(20);
    apm->gain_control()->set_stream_analog_level(level);
    benchmark::DoNotOptimize(apm->ProcessStream(&frame));
    level = apm->gain_control()->stream_analog_level();
  }
  realtime_bench::SetPercentOfRealTime(state, clock.Seconds(), 0.01);
  apm->level_estimator()->RMS();
}
BENCHMARK(BM_ProcessStreamAllComponents)->Args({16000, 1})->Args({32000, 2});

void BM_SerializeStreamEvent(benchmark::State& state) {
  // 10 ms at 32 kHz is 320 samples: two channels of 2 bytes make 1280 bytes of input, one channel
  // makes 640 bytes of output.
  std::vector<char> input(1280, 3), output(640, 5);
  morva::audioproc::Event event;
  event.set_type(morva::audioproc::Event::STREAM);
  morva::audioproc::Stream* stream = event.mutable_stream();
  stream->set_input_data(input.data(), input.size());
  stream->set_output_data(output.data(), output.size());
  stream->set_delay(40);
  stream->set_drift(-1);
  stream->set_level(127);
  std::string bytes;
  std::vector<char> copy(input.size() + output.size());
  using Clock = std::chrono::steady_clock;
  double serialise_seconds = 0, memcpy_seconds = 0;
  // Each clock reading spans 64 repetitions, so the cost of reading the clock hardly weighs on
  // either sum.
  constexpr int kRounds = 64;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
      event.SerializeToString(&bytes);
      benchmark::DoNotOptimize(bytes.data());
    }
    auto t1 = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
      std::memcpy(copy.data(), input.data(), input.size());
      std::memcpy(copy.data() + input.size(), output.data(), output.size());
      benchmark::DoNotOptimize(copy.data());
      // Makes the compiler treat the copied bytes as used; otherwise it could drop repeated copies
      // of unchanged data and the baseline would shrink.
      benchmark::ClobberMemory();
    }
    auto t2 = Clock::now();
    serialise_seconds += std::chrono::duration<double>(t1 - t0).count();
    memcpy_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  // Both sums cover the same number of rounds, so their quotient is the cost per event over the
  // cost per copy. The framework's own time per iteration spans both loops and can't serve for
  // this.
  state.counters["x_memcpy"] = memcpy_seconds > 0 ? serialise_seconds / memcpy_seconds : 0;
  state.SetBytesProcessed(state.iterations() * kRounds * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_SerializeStreamEvent);

}  // namespace

BENCHMARK_MAIN();
