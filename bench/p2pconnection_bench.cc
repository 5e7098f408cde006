// Packets through one checked connection of a channel pair on loopback,
// beside plain UDP sockets on loopback sending the same packets in the same
// run; "x_plain_udp" is the time per packet over the plain one.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "vesk/base/asyncpacketsocket.h"
#include "vesk/base/basicpacketsocketfactory.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"
#include "vesk/p2p/base/loopbackchannelpair_testutil.h"
#include "vesk/p2p/base/testportallocator_testutil.h"

namespace {

constexpr int kBenchBatch = 64;
constexpr size_t kBenchPacket = 200;

class PlainUdpCounter : public sig::has_slots<> {
 public:
  void OnRead(vesk_base::AsyncPacketSocket*, const char*, size_t,
              const vesk_base::SocketAddress&) {
    ++received;
  }
  int received = 0;
};

template <class Done>
bool BenchWait(vesk_base::Thread* thread, Done done) {
  uint32_t start = vesk_base::Time();
  while (!done() && vesk_base::TimeDiff(vesk_base::Time(), start) < 5000) {
    thread->ProcessMessages(0);
  }
  return done();
}

// Seconds per packet of plain UDP loopback, batches as below.
double PlainUdpSecondsPerPacket(vesk_base::Thread* thread, int batches) {
  vesk_base::BasicPacketSocketFactory factory(thread);
  vesk_base::SocketAddress loopback("127.0.0.1", 0);
  std::unique_ptr<vesk_base::AsyncPacketSocket> a(
      factory.CreateUdpSocket(loopback, 0, 0));
  std::unique_ptr<vesk_base::AsyncPacketSocket> b(
      factory.CreateUdpSocket(loopback, 0, 0));
  if (!a || !b) return 0;
  PlainUdpCounter counter;
  b->SignalReadPacket.connect(&counter, &PlainUdpCounter::OnRead);
  char payload[kBenchPacket];
  std::memset(payload, 'p', sizeof(payload));
  vesk_base::SocketAddress to = b->GetLocalAddress();
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < batches; ++i) {
    for (int j = 0; j < kBenchBatch; ++j)
      a->SendTo(payload, sizeof(payload), to);
    int want = (i + 1) * kBenchBatch;
    BenchWait(thread, [&] { return counter.received >= want; });
  }
  std::chrono::duration<double> spent =
      std::chrono::steady_clock::now() - start;
  return spent.count() / (static_cast<double>(batches) * kBenchBatch);
}

void BM_PacketsThroughOneConnection(benchmark::State& state) {
  vesk_base::Thread* thread =
      vesk_base::ThreadManager::Instance()->WrapCurrentThread();
  double plain = PlainUdpSecondsPerPacket(thread, 200);
  p2p::LoopbackPortAllocator allocator(false);
  p2p::LoopbackChannelPair pair(&allocator);
  pair.Start(p2p::ICEPROTO_LEGACY, p2p::ROLE_UNKNOWN, p2p::ROLE_UNKNOWN);
  if (!BenchWait(thread, [&] { return pair.writable() && pair.readable(); })) {
    state.SkipWithError("channels never became writable");
    return;
  }
  char payload[kBenchPacket];
  std::memset(payload, 'c', sizeof(payload));
  int64_t packets = 0;
  auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int j = 0; j < kBenchBatch; ++j) {
      pair.side1()->SendPacket(payload, sizeof(payload), 0);
    }
    packets += kBenchBatch;
    if (!BenchWait(thread, [&] { return pair.received2() >= packets; })) {
      state.SkipWithError("packets lost");
      break;
    }
  }
  std::chrono::duration<double> spent =
      std::chrono::steady_clock::now() - start;
  state.SetItemsProcessed(packets);
  if (packets > 0 && plain > 0) {
    state.counters["plain_udp_pps"] = 1.0 / plain;
    state.counters["x_plain_udp"] = spent.count() / packets / plain;
  }
  pair.Stop();
}
BENCHMARK(BM_PacketsThroughOneConnection)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
