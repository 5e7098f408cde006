// The rate shaper's pacing on the real timer: the bits sent over a 1 s
// window at avBw 0.5, 2 and 10 Mbit/s as a ratio to avBw ("vs_avbw", goal
// 0.97..1.03), and the p99 lateness of its timer runs beside a bare
// clock_nanosleep to the same kind of expiries in the same run
// ("vs_nanosleep", goal at most 2). The ABA receive side per packet beside
// a memcpy of the packet ("vs_memcpy", goal at most 10).
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "benchmark/benchmark.h"
#include "dez/session/dezaba.h"
#include "dez/session/dezrateshaper.h"
#include "platform/dez/dezkit.h"
#include "platform/dez/deztimer.h"

namespace {

// Runs two independent measurements. KitPacing keeps a shaper's queue filled from a source thread
// while the shaper calls PacingSend, which adds up bytes and lateness in a PacingSink; the main
// thread samples the byte count around a timed window, stops the source, tears the shaper down and
// then sleeps to expiries of its own. AbaReceivePerPacket feeds made-up packets to a DezAba in
// batches of 64 and times each batch next to 64 memcpy calls.
constexpr uint32_t kPacingBytes = 1200;

// Shared between the shaper's callback and the benchmark thread: bytes is atomic because it is
// read while sending goes on, and lateness is appended under mutex. KitPacing reads lateness
// without the lock, which relies on the shaper having been destructed first.
struct PacingSink {
  std::mutex mutex;
  std::atomic<uint64_t> bytes{0};
  std::vector<int64_t> lateness;
  dez::DezRateShaper* shaper = nullptr;
};

bool PacingSend(void* user, void*, int, uint32_t) {
  PacingSink* sink = static_cast<PacingSink*>(user);
  sink->bytes += kPacingBytes;
  const int64_t now = platform::DezTimeGetCurrentMonotonicTime();
  const int64_t late = now - dez::DezRateShaperGetExpiry(sink->shaper, 0);
  std::lock_guard<std::mutex> hold(sink->mutex);
  // An expiry still ahead of now gives a negative difference, which is no lateness, so the packet
  // counts in bytes but adds no sample.
  if (late >= 0) sink->lateness.push_back(late);
  return true;
}

void PacingDrop(void*, void*) {}

int64_t PacingP99(std::vector<int64_t> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // The index stays below the size for any non-empty input: 200 samples give 198, the second
  // largest, and one sample gives 0.
  return v[v.size() * 99 / 100];
}

void KitPacing(benchmark::State& state) {
  const uint32_t av_bw = static_cast<uint32_t>(state.range(0));
  const platform::DezAllocator* a = platform::DezGetDefaultAllocator();
  platform::DezTimerManager manager;
  platform::DezTimerManagerConstruct(&manager, "pacingbench", 1, 0, a);
  double ratio = 0, lateness_ratio = 0;
  for (auto _ : state) {
    PacingSink sink;
    dez::DezRateShaper shaper;
    sink.shaper = &shaper;
    const uint32_t* params[5] = {dez::kDezShaperVideoParams, nullptr, nullptr, nullptr, nullptr};
    dez::DezRateShaperConstruct(&shaper, a, &manager, &sink, &PacingSend, &PacingDrop, params);
    dez::DezRateShaperSetBandwidth(&shaper, 0, av_bw);
    std::atomic<bool> quit{false};
    std::thread source([&] {
      uint16_t seq = 0;
      while (!quit) {
        // Tops the queue up to 20 packets, or 192000 bits, which last 19.2 ms at 10 Mbit/s, so a
        // source that wakes about every millisecond keeps the shaper from running dry. A refused
        // packet ends the round instead of spinning.
        while (dez::DezRateShaperGetQueueCount(&shaper, 0, dez::kDezShaperNorm) < 20) {
          ++seq;
          if (!dez::DezRateShaperFeed(&shaper, 0, &sink, kPacingBytes, seq, seq,
                                      dez::kDezShaperNorm, 0, 1)) {
            break;
          }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // settle
    const uint64_t before = sink.bytes;
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const uint64_t after = sink.bytes;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    quit = true;
    // The source must be gone before the shaper is shut down, since it calls into the shaper until
    // it sees quit.
    source.join();
    dez::DezRateShaperShutdown(&shaper, dez::kDezShaperAllMedia);
    dez::DezRateShaperDestruct(&shaper);
    ratio = (after - before) * 8.0 / seconds / av_bw;

    // The bare sleep to expiries of the same spacing as the shaper's runs.
    const int64_t spacing = static_cast<int64_t>(kPacingBytes) * 8 * 1000000000 / av_bw;
    std::vector<int64_t> bare;
    int64_t expiry = platform::DezTimeGetCurrentMonotonicTime();
    for (int i = 0; i < 200; ++i) {
      // 9600 bits take 19.2 ms at 0.5 Mbit/s, 4.8 ms at 2 and 0.96 ms at 10, so the last two are
      // raised to 5 ms. Expiries add up from one start, so a late wake-up does not shift the later
      // ones.
      expiry += std::max<int64_t>(spacing, 5000000);
      timespec ts{static_cast<time_t>(expiry / 1000000000), static_cast<long>(expiry % 1000000000)};
      clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
      bare.push_back(platform::DezTimeGetCurrentMonotonicTime() - expiry);
    }
    const int64_t bare_p99 = std::max<int64_t>(PacingP99(bare), 1);
    lateness_ratio = static_cast<double>(PacingP99(sink.lateness)) / bare_p99;
  }
  platform::DezTimerManagerDestruct(&manager);
  state.counters["vs_avbw"] = ratio;
  state.counters["vs_nanosleep"] = lateness_ratio;
}
BENCHMARK(KitPacing)->Arg(500000)->Arg(2000000)->Arg(10000000)->Iterations(1)->UseRealTime();

void AbaReceivePerPacket(benchmark::State& state) {
  const platform::DezAllocator* a = platform::DezGetDefaultAllocator();
  dez::DezAba aba;
  dez::DezAbaConstruct(&aba, nullptr, "bench", nullptr, a);
  std::vector<uint8_t> source(kPacingBytes, 0x5A), copy(kPacingBytes);
  uint32_t n = 0;
  int64_t arrival = 1000000000;
  double aba_seconds = 0, memcpy_seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int b = 0; b < 64; ++b, ++n) {
      arrival += 1000000;
      const dez::DezTfrcValues tfrc{40000, n * 1000u};
      // Keeps the sequence to 24 bits, so 16777215 is followed by 0.
      const uint32_t seq = n & 0xFFFFFF;
      dez::DezAbaRtpPacketReceived(&aba, &tfrc, &seq, arrival, 2000000, nullptr);
    }
    auto t1 = std::chrono::steady_clock::now();
    for (int b = 0; b < 64; ++b) {
      source[b] = static_cast<uint8_t>(n + b);
      memcpy(copy.data(), source.data(), kPacingBytes);
      benchmark::DoNotOptimize(copy.data());
      benchmark::ClobberMemory();
    }
    auto t2 = std::chrono::steady_clock::now();
    aba_seconds += std::chrono::duration<double>(t1 - t0).count();
    memcpy_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  dez::DezAbaDestruct(&aba);
  state.counters["vs_memcpy"] = memcpy_seconds > 0 ? aba_seconds / memcpy_seconds : 0;
}
BENCHMARK(AbaReceivePerPacket);

}  // namespace

BENCHMARK_MAIN();
