// Packets through a kit media connection (DezMediaConnectionSendRtp with
// the vendor elements, loopback UDP, the RTP session's receive path and its
// callback) beside a bare pair of loopback UDP sockets with a reader thread,
// measured in the same run: "x_baseline" is our time per packet over the
// bare pair's.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "dez/session/dezaba.h"
#include "dez/session/dezconnection.h"
#include "dez/session/dezmediaconnection.h"
#include "platform/dez/dezudptransport.h"

namespace {

// Times bursts of packets over loopback, first through plain sockets and then through a pair of
// media connections. Both benchmarks send kBurst packets, then wait in WaitFor until the shared
// g_received has caught up with the total sent, so the time per packet covers sending and
// receiving. BM_BareUdp is registered first and leaves its figure in g_bare_ns_per_packet, which
// BM_MediaConnection divides by.
constexpr int kBurst = 32;
constexpr size_t kPayload = 1000;
// Stays 0 until BM_BareUdp has run, for example when a filter leaves it out.
double g_bare_ns_per_packet = 0;

std::atomic<int64_t> g_received{0};

// target is the total since g_received was last zeroed, not the size of one burst. There is no
// timeout, so the benchmarks rely on each packet arriving. The acquire load pairs with the release
// additions on the receiving side.
void WaitFor(int64_t target) {
  while (g_received.load(std::memory_order_acquire) < target) std::this_thread::yield();
}

void BM_BareUdp(benchmark::State& state) {
  const int rx = socket(AF_INET, SOCK_DGRAM, 0);
  const int tx = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  // The port is still 0, so the system picks a free one. getsockname then writes it back into
  // address, which serves as the destination from there on.
  bind(rx, reinterpret_cast<sockaddr*>(&address), sizeof address);
  getsockname(rx, reinterpret_cast<sockaddr*>(&address), &size);
  // Asks for 1 MiB, far above one burst of 32 * 1012 = 32384 bytes, so that a burst fits while the
  // reader is not running.
  int buffer = 1 << 20;
  setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
  std::atomic<bool> stop{false};
  g_received = 0;
  std::thread reader([&] {
    std::vector<uint8_t> in(65536);
    while (!stop) {
      if (recv(rx, in.data(), in.size(), 0) > 0) g_received.fetch_add(1, std::memory_order_release);
    }
  });
  // 12 bytes, the size of a fixed RTP header, on top of the payload, so the datagrams are close in
  // size to those of the media connection.
  std::vector<uint8_t> out(12 + kPayload, 0x80);
  int64_t sent = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) {
      sendto(tx, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    sent += kBurst;
    WaitFor(sent);
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() -
                                                              start).count();
  // The reader may be blocked in recv, so one more byte is sent to wake it. stop has to be set
  // first, or the reader could take that byte, find stop still false and block again. The byte
  // also raises g_received, but the time has been taken and the next run starts from zero.
  stop = true;
  sendto(tx, out.data(), 1, 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
  reader.join();
  close(rx);
  close(tx);
  // The library may call this function several times with growing iteration counts; the last
  // call's figure is the one that stays.
  g_bare_ns_per_packet = ns / static_cast<double>(sent);
  state.SetItemsProcessed(sent);
  state.counters["ns_per_packet"] = g_bare_ns_per_packet;
}
BENCHMARK(BM_BareUdp)->UseRealTime();

void OnRtp(platform::DezRtpSession*, const platform::DezRtpPacket*, const platform::DezDataBuffer*,
           const platform::DezRtpReceiveInfo*) {
  // Stands in for the bare pair's reader: it only counts, so the time measured is that of the
  // connection and session.
  g_received.fetch_add(1, std::memory_order_release);
}

// Two components, ids 0 and 1, plus the vendor extensions. No codecs are set, as the packets go
// straight to DezMediaConnectionSendRtp.
bool Describe(dez::DezConnection* c, platform::DezTransport* transport) {
  const platform::DezAllocator* a = platform::DezGetDefaultAllocator();
  if (dez::DezConnectionConstruct(c, 0, dez::DEZ_MEDIA_VIDEO, dez::kDezProfileFeedback, a) == nullptr) {
    return false;
  }
  for (int32_t id = 0; id < 2; ++id) {
    platform::DezVector<platform::DezTransportAddress> addresses;
    platform::DezVectorConstruct(&addresses, a);
    const platform::DezTransportAddress any = platform::DezUdpTransportAddress(transport, 0);
    platform::DezVectorPushBack(&addresses, &any);
    dez::DezConnectionComponent component;
    dez::DezConnectionComponentConstruct(&component, id, &addresses, a);
    platform::DezVectorDestruct(&addresses);
    dez::DezConnectionAddComponent(c, &component);
    dez::DezConnectionComponentDestruct(&component);
  }
  return dez::DezConnectionAddVendorExtensions(c, a);
}

void BM_MediaConnection(benchmark::State& state) {
  const platform::DezAllocator* a = platform::DezGetDefaultAllocator();
  platform::DezTimerManager manager;
  platform::DezTimerManagerConstruct(&manager, "DezVideoEngine", 1, 0, a);
  platform::DezTransport* transport = platform::DezUdpTransportCreate();
  platform::DezRtpSessionSettings settings{};
  settings.on_rtp = OnRtp;
  settings.timer_manager = &manager;
  settings.period = 5000000000;
  settings.clock_rate = 90000;
  settings.allocator = a;
  settings.transport = transport;
  dez::DezConnection da, db;
  // Static objects outlive a call, so each run constructs them again here and destructs them at
  // its end.
  static dez::DezMediaConnection ma, mb;
  dez::DezAba aba;
  // The order matters: both connections are built before either takes the other's local
  // description as its remote, and both have their remote before they are restarted. The chain
  // stops at the first step that fails.
  if (!Describe(&da, transport) || !Describe(&db, transport) ||
      dez::DezAbaConstruct(&aba, nullptr, "bench", nullptr, a) == nullptr ||
      dez::DezMediaConnectionConstruct(&ma, &settings, &da, "a", "", 1, nullptr, nullptr, a) ==
          nullptr ||
      dez::DezMediaConnectionConstruct(&mb, &settings, &db, "b", "", 1, nullptr, nullptr, a) ==
          nullptr ||
      !dez::DezMediaConnectionSetRemoteConnection(&ma, &mb.local, false) ||
      !dez::DezMediaConnectionSetRemoteConnection(&mb, &ma.local, false) ||
      !dez::DezMediaConnectionRestart(&ma) || !dez::DezMediaConnectionRestart(&mb)) {
    state.SkipWithError("cannot build the media connections");
    return;
  }
  // The same size as the bare pair asks for, since a full burst has to fit here too.
  platform::DezRtpSessionSetReceiveBufferSize(&mb.rtp_session, 1 << 20);
  platform::DezRtpPacket packet;
  platform::DezRtpPacketConstruct(&packet, a);
  packet.payload_type = 100;
  packet.ssrc = 0x1234;
  platform::DezDataBuffer payload;
  platform::DezDataBufferConstruct(&payload, kPayload, a);
  g_received = 0;
  int64_t sent = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (int i = 0; i < kBurst; ++i) {
      // One packet and one payload object serve the whole run and only the number moves on. In RTP
      // a repeated sequence number would mark a duplicate.
      ++packet.sequence;
      dez::DezMediaConnectionSendRtp(&ma, &packet, nullptr, &payload, platform::kDezTimeInfinite, 0,
                                     &aba, nullptr);
    }
    sent += kBurst;
    WaitFor(sent);
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() -
                                                              start).count();
  state.SetItemsProcessed(sent);
  state.counters["ns_per_packet"] = ns / static_cast<double>(sent);
  // Skipped when there is no bare figure to divide by. With 6000 ns here and 3000 ns for the bare
  // pair the counter shows 2.
  if (g_bare_ns_per_packet > 0) {
    state.counters["x_baseline"] = ns / static_cast<double>(sent) / g_bare_ns_per_packet;
  }
  platform::DezDataBufferRelease(&payload);
  platform::DezRtpPacketDestruct(&packet);
  // The connections go before aba, the transport and the timer manager, because they were given
  // pointers to the last two in settings.
  dez::DezMediaConnectionDestruct(&ma);
  dez::DezMediaConnectionDestruct(&mb);
  dez::DezAbaDestruct(&aba);
  dez::DezConnectionDestruct(&da);
  dez::DezConnectionDestruct(&db);
  transport->ops->delete_object(transport);
  platform::DezTimerManagerDestruct(&manager);
}
BENCHMARK(BM_MediaConnection)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
