// The audio jitter buffer's signal side in real time.
//
// BM_JitBufModes/<rate>/<channels>: L16 packets of a voiced signal over the
// first 20 s of the bursty trace, then 2 s of comfort noise, into
// MorvaJitBuf_RecInRTPStruct, with MorvaJitBuf_RecOut (a master and a
// slave for stereo) every 10 ms. Each call is timed and counted under the
// mode it ended in; "<mode>_pct" is the mean cost of a call in that mode,
// with the packet input's share, as percent of the 10 ms it plays (goal: at
// most 0.5 in the worst mode at 32 kHz stereo, 0.1 in normal playout), and
// "<mode>_x_memcpy" sets it against a memcpy of the call's samples
// measured in the same run.
//
// BM_JitBufTrace/<trace>: 16 kHz L16 over each whole packet trace through
// ACMJitBuf: the playout delay's mean and 95 % quantile beyond the fastest
// packet, the concealment, stretch and late-discard rates beside the
// trace's D95, D100 and loss (goal on the first three traces: a mean delay
// of at most 1.5 D95 + 20 ms, concealment at most 2 points above the
// loss), and the run's cost as percent of the trace's duration. The audio
// is the 16 kHz mono WAV file named by VESK_JB_SPEECH, else a voiced test
// signal. (The concealment's spectral distance to the input is measured
// with numpy by demo/audio/jbsim/jbsim_check.py.)
//
// The traces are read from the source tree: run with VESK_SOURCE_DIR set to
// it (or from the tree's top folder).
#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/audiocodec_bench_util.h"
#include "bench/realtime_bench_util.h"
#include "benchmark/benchmark.h"
#include "morva/audio_codecs/cng/cng.h"
#include "morva/audio_coding/jitbuf/jitbuf.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"
#include "morva/audio_coding/jitbuf/testing/jbrealcodecs.h"
#include "morva/audio_coding/jitbuf/testing/jbsignals.h"
#include "morva/audio_coding/jitbuf/testing/jbtracefile.h"
#include "morva/audio_coding/testing/acmtraceplayer.h"
#include "platform/wavfile.h"

namespace {

constexpr const char* kJbBenchTraces[] = {"clean", "jitter", "bursty", "spikes"};

std::string JbBenchTracePath(const std::string& name) {
  const char* root = std::getenv("VESK_SOURCE_DIR");
  const std::string relative = "morva/audio_coding/jitbuf/traces/" + name + ".txt";
  return root && *root ? std::string(root) + "/" + relative : relative;
}

using JbBenchClock = std::chrono::steady_clock;

double JbBenchSince(JbBenchClock::time_point start) {
  return std::chrono::duration<double>(JbBenchClock::now() - start).count();
}

// The modes measured, by the mode a call ends in.
const char* JbBenchModeName(int mode) {
  switch (mode) {
    case kJitBufModeNormal:
      return "normal";
    case kJitBufModeExpand:
      return "expand";
    case kJitBufModeMerge:
      return "merge";
    case kJitBufModeSuccessAccelerate:
    case kJitBufModeLowEnergyAccelerate:
      return "accelerate";
    case kJitBufModeSuccessPreemptive:
    case kJitBufModeLowEnergyPreemptive:
      return "preemptive";
    case kJitBufModeRfc3389Cng:
      return "cng";
    default:
      return nullptr;
  }
}

void BM_JitBufModes(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  const int channels = static_cast<int>(state.range(1));
  const bool stereo = channels == 2;
  jitbuf_testing::JbTraceFile trace;
  std::string error;
  if (!trace.Read(JbBenchTracePath("bursty"), &error)) {
    state.SkipWithError(("the bursty trace: " + error + " (set VESK_SOURCE_DIR)").c_str());
    return;
  }
  const int packet_samples = rate / 50;
  const std::vector<int16_t> voice = audiocodec_bench::Voice(rate, 1);
  const int16_t speech_type = jitbuf_testing::JbRealDecoderType(true, rate, stereo);
  const int16_t cng_type = static_cast<int16_t>(rate == 8000 ? 13 : (rate == 16000 ? 98 : 99));
  const uint8_t sid[] = {45, 140, 110, 127, 130, 120, 127, 127, 127};
  // Arrivals in ms of the first 1000 packets, -1 when lost.
  std::vector<int> arrivals(1000, -1);
  for (const jitbuf_testing::JbTracePacket& p : trace.packets()) {
    if (p.seq < 1000) arrivals[static_cast<size_t>(p.seq)] = p.arrival_ms;
  }
  const int speech_ms = 20000;
  const int end_ms = speech_ms + 2000;
  std::map<std::string, double> seconds;
  std::map<std::string, double> calls;
  double input_seconds = 0;
  double all_calls = 0;
  const double memcpy_seconds = audiocodec_bench::MemcpySeconds(sizeof(int16_t) * (rate / 100) * channels);

  for (auto _ : state) {
    state.PauseTiming();
    std::vector<std::unique_ptr<jitbuf_testing::JbInstance>> jbs;
    std::vector<CngDecoderState*> decoders;
    for (int c = 0; c < channels; ++c) {
      jbs.push_back(std::make_unique<jitbuf_testing::JbInstance>(
          std::vector<int16_t>{speech_type, kJitBufDecoderCng}, rate));
      CngDecoderState* decoder = nullptr;
      MorvaCng_CreateDecoder(&decoder);
      decoders.push_back(decoder);
      jbs.back()->Add(jitbuf_testing::JbRealCodecDef(true, rate, stereo, jitbuf_testing::kJbL16PayloadType));
      jbs.back()->Add(jitbuf_testing::JbCngDecoderDef(cng_type, rate, decoder));
    }
    MorvaJitBuf_MasterSlaveInfo pair = {};
    int16_t out[320];
    int16_t length = 0;
    // Packets in arrival order.
    std::multimap<int, int> order;
    for (int k = 0; k < 1000; ++k) {
      if (arrivals[static_cast<size_t>(k)] >= 0) order.emplace(arrivals[static_cast<size_t>(k)], k);
    }
    auto next = order.begin();
    state.ResumeTiming();
    for (int now = 0; now < end_ms; now += 10) {
      const auto in_start = JbBenchClock::now();
      while (next != order.end() && next->first <= now) {
        const int k = next->second;
        ++next;
        const std::vector<uint8_t> payload =
            jitbuf_testing::JbL16Payload(voice.data() + (k * packet_samples) % (rate - packet_samples), packet_samples);
        for (auto& jb : jbs) {
          jb->Push(jitbuf_testing::kJbL16PayloadType, static_cast<uint16_t>(k),
                   static_cast<uint32_t>(k * packet_samples), payload, static_cast<uint32_t>(now * (rate / 1000)));
        }
      }
      if (now >= speech_ms && now % 100 == 0) {
        const int k = now / 20;
        for (auto& jb : jbs) {
          jb->Push(static_cast<uint8_t>(cng_type), static_cast<uint16_t>(k), static_cast<uint32_t>(k * packet_samples),
                   std::vector<uint8_t>(sid, sid + sizeof(sid)), static_cast<uint32_t>(now * (rate / 1000)));
        }
      }
      input_seconds += JbBenchSince(in_start);
      const auto out_start = JbBenchClock::now();
      if (stereo) {
        MorvaJitBuf_RecOutMasterSlave(jbs[0]->inst(), out, &length, &pair, 1);
        MorvaJitBuf_RecOutMasterSlave(jbs[1]->inst(), out, &length, &pair, 0);
      } else {
        MorvaJitBuf_RecOut(jbs[0]->inst(), out, &length);
      }
      const double spent = JbBenchSince(out_start);
      all_calls += 1;
      if (const char* mode = JbBenchModeName(jbs[0]->record()->dsp.mode)) {
        seconds[mode] += spent;
        calls[mode] += 1;
      }
    }
    benchmark::DoNotOptimize(out);
    state.PauseTiming();
    for (CngDecoderState* decoder : decoders) FreeMemory(decoder);
    jbs.clear();
    state.ResumeTiming();
  }
  const double input_per_call = all_calls > 0 ? input_seconds / all_calls : 0;
  for (const auto& [mode, spent] : seconds) {
    const double per_call = spent / calls[mode] + input_per_call;
    state.counters[mode + "_pct"] = 100.0 * per_call / 0.01;
    state.counters[mode + "_x_memcpy"] = per_call / memcpy_seconds;
  }
}
BENCHMARK(BM_JitBufModes)
    ->ArgsProduct({{8000, 16000, 32000}, {1, 2}})
    ->ArgNames({"rate", "channels"})
    ->Unit(benchmark::kMillisecond);

void BM_JitBufTrace(benchmark::State& state) {
  const std::string name = kJbBenchTraces[state.range(0)];
  jitbuf_testing::JbTraceFile trace;
  std::string error;
  if (!trace.Read(JbBenchTracePath(name), &error)) {
    state.SkipWithError(("the " + name + " trace: " + error + " (set VESK_SOURCE_DIR)").c_str());
    return;
  }
  std::vector<int16_t> audio = audiocodec_bench::Voice(16000, 1);
  const char* speech = std::getenv("VESK_JB_SPEECH");
  if (speech && *speech) {
    platform::WavAudio wav;
    if (!platform::ReadWavFile(speech, &wav, &error) || wav.rate != 16000 || wav.channels != 1) {
      state.SkipWithError(("VESK_JB_SPEECH must name a 16 kHz mono WAV file: " + error).c_str());
      return;
    }
    audio = wav.samples;
  }
  acm_testing::AcmTraceSummary summary;
  double trace_seconds = 0;
  const realtime_bench::Stopwatch clock;
  for (auto _ : state) {
    acm_testing::AcmTraceOptions options;
    options.rate = 16000;
    acm_testing::AcmTracePlayer player(options);
    summary = player.Play(trace, audio.data(), audio.size(), nullptr, nullptr);
    trace_seconds = (trace.packets().empty() ? 0 : trace.packets().size() * 0.02) + 0.2;
  }
  realtime_bench::SetPercentOfRealTime(state, clock.Seconds(), trace_seconds);
  const jitbuf_testing::JbTraceIdeal ideal = trace.Ideal();
  state.SetLabel(name);
  state.counters["mean_delay_ms"] = summary.mean_delay_ms;
  state.counters["p95_delay_ms"] = summary.p95_delay_ms;
  state.counters["d95_ms"] = ideal.d95_ms;
  state.counters["d100_ms"] = ideal.d100_ms;
  state.counters["delay_goal_ms"] = 1.5 * ideal.d95_ms + 20;
  state.counters["concealment_pct"] = summary.expand;
  state.counters["loss_pct"] = 100.0 * ideal.loss_rate;
  state.counters["stretch_pct"] = summary.accelerate + summary.preemptive;
  state.counters["discard_pct"] = summary.discard;
}
BENCHMARK(BM_JitBufTrace)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
