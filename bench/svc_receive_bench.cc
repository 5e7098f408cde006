// The H.264 SVC receive path per received packet: the "H264-SVC" decoder
// plug-in's tracker, receive cache, validation and decode scheduling over
// the packets of 300 frames of 640x480 (2 spatial x 3 temporal layers),
// with the kit decoder's library call left out (its skip switch) and each
// packet's task run on the caller (the decoder's inline switch), against a
// memcpy of the same payloads, in the same run. "x_memcpy" is the receive
// path's time per packet over the memcpy's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "dez/svc/dezsvctestsupport.h"
#include "platform/dez/dezh264dec.h"

namespace {

double g_memcpy_ns = 0;

const std::vector<dez::DezSvcTestPayload>& SvcReceiveBenchPayloads() {
  static const std::vector<dez::DezSvcTestPayload> payloads = [] {
    dez::DezSvcTestStream stream("H264-SVC", 2, 3, 4, 640, 480, 1000, 1000, 2);
    return stream.Encode(300);
  }();
  return payloads;
}

std::unique_ptr<dez::DezSvcTestReceiver> SvcReceiveBenchReceiver() {
  auto r = std::make_unique<dez::DezSvcTestReceiver>("H264-SVC");
  platform::DezH264DecoderSetSkipForTesting(&r->plugin()->decoder.h264, true);
  dez::DezSvcDecoderSetInlineForTesting(&r->plugin()->decoder, true);
  return r;
}

void BM_MemcpyPayload(benchmark::State& state) {
  const std::vector<dez::DezSvcTestPayload>& payloads = SvcReceiveBenchPayloads();
  std::vector<uint8_t> to(2048);
  size_t i = 0;
  for (auto _ : state) {
    const std::vector<uint8_t>& from = payloads[i].bytes;
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
    i = (i + 1) % payloads.size();
  }
}

void BM_ReceivePath(benchmark::State& state) {
  const std::vector<dez::DezSvcTestPayload>& payloads = SvcReceiveBenchPayloads();
  std::unique_ptr<dez::DezSvcTestReceiver> r = SvcReceiveBenchReceiver();
  size_t i = 0;
  for (auto _ : state) {
    r->Feed(payloads[i]);
    if (++i == payloads.size()) {
      state.PauseTiming();
      r = SvcReceiveBenchReceiver();
      i = 0;
      state.ResumeTiming();
    }
  }
  state.counters["packets_per_stream"] = static_cast<double>(payloads.size());
}

class SvcReceiveBenchReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const double ns =
          run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      const std::string name = run.benchmark_name();
      if (name.find("BM_MemcpyPayload") == 0) g_memcpy_ns = ns;
      if (name.find("BM_ReceivePath") == 0 && g_memcpy_ns > 0) {
        std::printf(
            "x_memcpy %.2f (receive path %.0f ns a packet, memcpy of the payload %.1f ns)\n",
            ns / g_memcpy_ns, ns, g_memcpy_ns);
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

BENCHMARK(BM_MemcpyPayload)->Unit(benchmark::kNanosecond)->UseRealTime();
BENCHMARK(BM_ReceivePath)->Unit(benchmark::kNanosecond)->UseRealTime();

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  SvcReceiveBenchReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
