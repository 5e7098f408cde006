// Packets per second through the UDP socket manager with 1, 2 and 4 worker
// threads, beside a single-thread recvmmsg loop on the same socket measured
// in the same run (before the socket posts its receives, the workers leave
// it alone); "x_recvmmsg" is the manager's time per batch over the loop's.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "morva/udp_transport/udpsocketmanager.h"
#include "morva/udp_transport/udpsocketwrapper.h"

namespace {

// Times bursts of 256 small loopback datagrams sent to one UDP socket, first drained by a plain
// loop and then by the manager's workers. Both measurements send through the same helper on the
// benchmark's own thread, so each includes the cost of sending. In the managed case a callback
// bumps an atomic counter, which the benchmark thread polls until the burst has been counted or a
// second has passed.
constexpr int kUdpBenchBatch = 256;
constexpr int kUdpBenchPayload = 200;

sockaddr_in UdpBenchLoopback(uint16_t port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

void UdpBenchSendBatch(int fd, const sockaddr_in& to) {
  char payload[kUdpBenchPayload] = {};
  for (int i = 0; i < kUdpBenchBatch; ++i) {
    sendto(fd, payload, sizeof(payload), 0,
           reinterpret_cast<const sockaddr*>(&to), sizeof(to));
  }
}

// Seconds per batch for one thread that receives from |rx| with recvmmsg.
double UdpBenchRecvmmsgSeconds(int rx, int tx, const sockaddr_in& to,
                               int rounds) {
  static char buffers[64][1600];
  mmsghdr msgs[64];
  iovec iov[64];
  const auto start = std::chrono::steady_clock::now();
  for (int r = 0; r < rounds; ++r) {
    UdpBenchSendBatch(tx, to);
    int got = 0;
    // UDP may drop datagrams, so a round that never reaches 256 ends after one second instead of
    // hanging.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (got < kUdpBenchBatch &&
           std::chrono::steady_clock::now() < deadline) {
      // recvmmsg writes results back into the headers, so they are rebuilt before each call.
      std::memset(msgs, 0, sizeof(msgs));
      for (int i = 0; i < 64; ++i) {
        iov[i] = {buffers[i], sizeof(buffers[i])};
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
      }
      // With MSG_DONTWAIT an empty socket gives -1 at once. The loop then spins, and the check
      // below keeps the error out of the count. A full burst takes at least four calls, 256 / 64.
      const int n = recvmmsg(rx, msgs, 64, MSG_DONTWAIT, nullptr);
      if (n > 0) got += n;
    }
  }
  const std::chrono::duration<double> d =
      std::chrono::steady_clock::now() - start;
  return d.count() / rounds;
}

void BM_UdpSocketManagerPackets(benchmark::State& state) {
  uint8_t workers = static_cast<uint8_t>(state.range(0));
  morva::UdpSocketManager* mgr = morva::UdpSocketManager::Create(1, workers);
  std::atomic<int> received{0};
  // The lambda captures nothing and reaches the counter through the object pointer given to
  // CreateSocket.
  auto handler = [](morva::CallbackObj obj, const int8_t*, int32_t,
                    const morva::SocketAddress*) {
    static_cast<std::atomic<int>*>(obj)->fetch_add(1);
  };
  morva::UdpSocketWrapper* s = morva::UdpSocketWrapper::CreateSocket(
      1, mgr, &received, handler, false, false);
  // Asks for 4,194,304 bytes so that a burst can queue before it is read; the kernel may cap the
  // size.
  const int big = 4 << 20;
  s->SetSockopt(SOL_SOCKET, SO_RCVBUF, &big, sizeof(big));
  // Port 0 lets the kernel pick a free port; getsockname below reads the real one for the sender.
  const sockaddr_in any = UdpBenchLoopback(0);
  sockaddr_storage local = {};
  std::memcpy(&local, &any, sizeof(any));
  s->Bind(local);
  sockaddr_in to;
  socklen_t len = sizeof(to);
  getsockname(s->GetFd(), reinterpret_cast<sockaddr*>(&to), &len);
  const int tx = socket(AF_INET, SOCK_DGRAM, 0);
  const double floor = UdpBenchRecvmmsgSeconds(s->GetFd(), tx, to, 200);
  s->StartReceiving(8);
  int rounds = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    // The target starts from the current count, so datagrams lost in one round are not awaited in
    // the next: at 1000 received, the round waits for 1256.
    const int target = received.load() + kUdpBenchBatch;
    UdpBenchSendBatch(tx, to);
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (received.load() < target &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    ++rounds;
  }
  const std::chrono::duration<double> spent =
      std::chrono::steady_clock::now() - start;
  close(tx);
  // The handler holds the address of a local counter, so receiving has to end before this function
  // returns.
  s->CloseBlocking();
  morva::UdpSocketManager::Return();
  // The max keeps the division valid when no round ran.
  const double perBatch = spent.count() / std::max(1, rounds);
  state.counters["pps"] = kUdpBenchBatch / perBatch;
  state.counters["recvmmsg_pps"] = kUdpBenchBatch / floor;
  state.counters["x_recvmmsg"] = perBatch / floor;
  state.SetItemsProcessed(state.iterations() * kUdpBenchBatch);
}
BENCHMARK(BM_UdpSocketManagerPackets)
    ->Arg(1)
    ->Arg(2)
    ->Arg(4)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
