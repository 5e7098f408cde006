// The kit path's per-packet wire work on 1200-byte packets: writing the
// TFRC and session-sequence elements, parsing them into the packet's
// attributes, the loss-event and NACK tracker updates and storing the packet
// in a sender cache and finding it again. "vs_memcpy" is its time over a
// memcpy of the same packet in the same run (goal: at most 20). The rate
// tracker's update and query per sample is beside a plain 64-bit add of the
// same amounts ("vs_add").
#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "benchmark/benchmark.h"
#include "dez/session/dezlosseventtracker.h"
#include "dez/session/deznacktracker.h"
#include "dez/session/dezratetracker.h"
#include "dez/session/dezrtpextensionheader.h"
#include "dez/session/dezrtppacketcache.h"
#include "platform/dez/dezrtp.h"

namespace {

// Times two pieces of work against a cheap floor measured in the same iteration. KitWirePerPacket
// chains its steps: the extension written into the packet is parsed back into attributes, the
// values read from these drive the loss tracker, and packet and attributes together go into the
// cache. KitRateTrackerUpdateAndQuery feeds a tracker from a simulated clock. Trackers and cache
// live across iterations and so are measured while carrying state, whereas area and attributes are
// made and destroyed for each packet.
constexpr size_t kKitBenchPacket = 1200;
// Both timed loops in a benchmark run this many rounds, so the ratio of their total times is also
// the ratio per round; batching keeps the cost of reading the clock small beside the work.
constexpr int kKitBenchBatch = 64;

void KitWirePerPacket(benchmark::State& state) {
  const platform::DezAllocator* a = platform::DezGetDefaultAllocator();
  dez::DezRtpExtensionHeaderParser parser;
  dez::DezRtpExtensionHeaderParserConstruct(&parser);
  // Ids 6 and 7 must be the ones the elements are written with below, or the parser would not
  // match them.
  dez::DezRtpExtensionHeaderParserRegister(&parser, 6, dez::DezRtpExtensionHeaderParseTfrc, 0);
  dez::DezRtpExtensionHeaderParserRegister(&parser, 7, dez::DezRtpExtensionHeaderParseSessionSeq, 0);
  dez::DezLossEventTracker loss;
  dez::DezLossEventTrackerConstruct(&loss);
  dez::DezNackTracker nack;
  dez::DezNackTrackerConstruct(&nack, 1024, a);
  dez::DezRtpPacketCache cache;
  dez::DezRtpPacketCacheConstruct(&cache, 1024, a);
  platform::DezDataBuffer payload;
  platform::DezDataBufferConstruct(&payload, kKitBenchPacket, a);
  std::vector<uint8_t> source(kKitBenchPacket, 0x5A), copy(kKitBenchPacket);
  platform::DezRtpPacket packet;
  platform::DezRtpPacketConstruct(&packet, a);
  uint32_t n = 0;
  int64_t packets = 0;
  double path_seconds = 0, memcpy_seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int b = 0; b < kKitBenchBatch; ++b, ++n) {
      platform::DezDataBuffer area;
      platform::DezDataBufferConstructEmpty(&area, 32, a);
      const dez::DezTfrcValues tfrc = {40000, n * 10000u};
      dez::DezRtpExtensionHeaderAddTfrc(&tfrc, &area, 6);
      dez::DezRtpExtensionHeaderAddSessionSeq(n, &area, 7);
      dez::DezRtpExtensionHeaderPad(&area);
      // The packet's sequence is n cut to 16 bits, so 65535 is followed by 0, while the session
      // sequence is given the full n.
      packet.sequence = static_cast<uint16_t>(n);
      platform::DezRtpPacketSetExtensionHeader(&packet, &area, platform::kDezRtpOneByteProfile);
      platform::DezDataBufferRelease(&area);

      dez::DezMediaPayload attributes;
      dez::DezMediaPayloadConstruct(&attributes, a);
      dez::DezMediaPayloadItem item;
      dez::DezMediaPayloadItemConstructFromView(&item, 0, &payload);
      dez::DezUint32MapInsert(&attributes, dez::kDezTagPacket, &item);
      dez::DezMediaPayloadItemDestruct(&item);
      dez::DezRtpExtensionHeaderParserParseExtension(&parser, &packet.extension_data, &attributes);
      // read and seq start at zero so that the loss tracker gets defined input even if an element
      // is not found.
      dez::DezTfrcValues read = {};
      uint32_t seq = 0;
      dez::DezRtpExtensionHeaderGetTfrc(&attributes, &read);
      dez::DezRtpExtensionHeaderGetSessionSeq(&attributes, &seq);
      uint8_t event = 0;
      // The time is widened before the multiplication: from n = 4295 on, n * 1000000 no longer
      // fits in 32 bits.
      dez::DezLossEventTrackerUpdate(&loss, seq, read.round_trip_time,
                                     static_cast<int64_t>(n) * 1000000, &event);
      dez::DezNackTrackerPacketReceived(&nack, packet.sequence);
      dez::DezRtpPacketCacheAddEntry(&cache, &packet, &attributes, true, false);
      benchmark::DoNotOptimize(dez::DezRtpPacketCacheFind(&cache, packet.sequence));
      // Still inside the timed part, so releasing the attributes counts toward the path.
      dez::DezMediaPayloadDestruct(&attributes);
    }
    auto t1 = std::chrono::steady_clock::now();
    for (int b = 0; b < kKitBenchBatch; ++b) {
      // Writing to source each round, with the barriers below, keeps the compiler from dropping
      // the repeated copies.
      source[static_cast<size_t>(b)] = static_cast<uint8_t>(b);
      std::memcpy(copy.data(), source.data(), kKitBenchPacket);
      benchmark::DoNotOptimize(copy.data());
      benchmark::ClobberMemory();
    }
    auto t2 = std::chrono::steady_clock::now();
    path_seconds += std::chrono::duration<double>(t1 - t0).count();
    memcpy_seconds += std::chrono::duration<double>(t2 - t1).count();
    packets += kKitBenchBatch;
  }
  state.counters["path_ns"] = 1e9 * path_seconds / static_cast<double>(packets);
  state.counters["memcpy_ns"] = 1e9 * memcpy_seconds / static_cast<double>(packets);
  state.counters["vs_memcpy"] = path_seconds / memcpy_seconds;
  platform::DezRtpPacketDestruct(&packet);
  platform::DezDataBufferRelease(&payload);
  dez::DezRtpPacketCacheDestruct(&cache);
  dez::DezNackTrackerDestruct(&nack);
}
BENCHMARK(KitWirePerPacket);

void KitRateTrackerUpdateAndQuery(benchmark::State& state) {
  dez::DezRateTracker tracker;
  dez::DezRateTrackerConstruct(&tracker, 1000000000, platform::DezGetDefaultAllocator());
  int64_t time = 1000000000;
  int64_t samples = 0;
  uint64_t sum = 0;
  double tracker_seconds = 0, add_seconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int b = 0; b < kKitBenchBatch; ++b) {
      // The clock is simulated, so the tracker sees the same spacing however fast the machine is.
      // 9600 equals 1200 bytes in bits, which at this pace makes 9.6 Mbit/s.
      time += 1000000;  // one sample a millisecond
      benchmark::DoNotOptimize(dez::DezRateTrackerUpdateAndGetRate(&tracker, 9600, time));
    }
    auto t1 = std::chrono::steady_clock::now();
    for (int b = 0; b < kKitBenchBatch; ++b) {
      sum += 9600;
      // Makes each sum count as used; otherwise the compiler could fold the loop into a single
      // addition of 64 * 9600 = 614400.
      benchmark::DoNotOptimize(sum);
    }
    auto t2 = std::chrono::steady_clock::now();
    tracker_seconds += std::chrono::duration<double>(t1 - t0).count();
    add_seconds += std::chrono::duration<double>(t2 - t1).count();
    samples += kKitBenchBatch;
  }
  state.counters["tracker_ns"] = 1e9 * tracker_seconds / static_cast<double>(samples);
  state.counters["add_ns"] = 1e9 * add_seconds / static_cast<double>(samples);
  state.counters["vs_add"] = tracker_seconds / add_seconds;
  dez::DezRateTrackerDestruct(&tracker);
}
BENCHMARK(KitRateTrackerUpdateAndQuery);

}  // namespace

BENCHMARK_MAIN();
