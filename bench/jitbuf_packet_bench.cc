// The jitter buffer's packet side in real time: the bursty packet trace's
// 20 ms PCMU packets (one about every other call) into the packet input at
// their arrival times, and the playout controller every 10 ms answering a
// stand-in for the signal half that only counts samples. One iteration is
// the whole 60 s trace. "rt_fraction" is the time taken as a fraction of the
// trace's real time (goal: at most 0.0005, that is 0.05 %); "x_memcpy" sets
// it against a memcpy of the same payloads, measured in the same run.
//
// The trace is read from the source tree: run with VESK_SOURCE_DIR set to it
// (or from the tree's top folder).
#include <chrono>
#include <cstdlib>
#include <string>

#include "bench/audiocodec_bench_util.h"
#include "benchmark/benchmark.h"
#include "morva/audio_coding/jitbuf/jitbuf_codes.h"
#include "morva/audio_coding/jitbuf/packet_input.h"
#include "morva/audio_coding/jitbuf/testing/jbcontroller.h"
#include "morva/audio_coding/jitbuf/testing/jbsignaldouble.h"
#include "morva/audio_coding/jitbuf/testing/jbtestcodecs.h"
#include "morva/audio_coding/jitbuf/testing/jbtracefeed.h"
#include "morva/audio_coding/jitbuf/testing/jbtracefile.h"

namespace {

std::string JitBufBenchTracePath() {
  const char* root = std::getenv("VESK_SOURCE_DIR");
  const std::string relative = "morva/audio_coding/jitbuf/traces/bursty.txt";
  return root && *root ? std::string(root) + "/" + relative : relative;
}

void BM_JitBufPacketSide(benchmark::State& state) {
  jitbuf_testing::JbTraceFile trace;
  std::string error;
  if (!trace.Read(JitBufBenchTracePath(), &error)) {
    state.SkipWithError(("the bursty trace: " + error + " (set VESK_SOURCE_DIR)").c_str());
    return;
  }
  const jitbuf_testing::JbTestCodec& codec = *jitbuf_testing::JbFindTestCodec("pcmu");
  const jitbuf_testing::JbTraceFeed feed(trace, codec, {});
  const int end_ms = feed.packets().back().arrival_ms + 200;
  const double trace_seconds = end_ms / 1000.0;
  const double memcpy_seconds =
      audiocodec_bench::MemcpySeconds(static_cast<size_t>(codec.bytes_per_packet)) *
      static_cast<double>(feed.packets().size());
  double busy = 0;
  for (auto _ : state) {
    state.PauseTiming();
    jitbuf_testing::JbController controller({codec.decoder_type}, codec.sample_rate);
    MorvaJitBuf_McuInst* mcu = controller.mcu();
    const MorvaJitBuf_CodecDef def = jitbuf_testing::JbTestCodecDef(codec);
    MorvaJitBuf_DbAdd(&mcu->codec_db, &def);
    jitbuf_testing::JbSignalDouble signal(mcu);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    size_t next = 0;
    for (int now = 0; now < end_ms; now += 10) {
      while (next < feed.packets().size() && feed.packets()[next].arrival_ms <= now) {
        const MorvaJitBuf_Packet packet = feed.packets()[next++].Packet();
        MorvaJitBuf_RecInInternal(mcu, &packet, static_cast<uint32_t>(now) * 8);
      }
      signal.Step();
    }
    busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(signal.end_timestamp());
  }
  const double per_trace = busy / static_cast<double>(state.iterations());
  state.counters["rt_fraction"] = per_trace / trace_seconds;
  state.counters["x_memcpy"] = per_trace / memcpy_seconds;
}
BENCHMARK(BM_JitBufPacketSide)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
