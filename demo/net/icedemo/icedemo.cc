// Loopback connectivity demo: two transport channels in one process, on a
// worker thread, gather UDP ports on 127.0.0.1 and ::1, trade candidates
// through their signals, check every pair, then carry 10,000 packets each
// way over the best one. Runs the legacy checks, the current checks with
// both role assignments, and a forced role conflict that one side resolves
// by reversing its role once.
//
//   icedemo            all scenarios
//   icedemo -v         with the transport's info log lines

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "vesk/base/logging.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"
#include "vesk/p2p/base/loopbackchannelpair_testutil.h"
#include "vesk/p2p/base/p2ptransportchannel.h"
#include "vesk/p2p/base/testportallocator_testutil.h"

namespace {

using p2p::P2PTransportChannel;

// Runs a list of ICE scenarios one after another over a single channel pair, each from Start to
// Stop. The main thread only starts a worker and joins it; the demo object lives on the worker,
// and its waits pump that thread's messages so the channels can make progress. A scenario passes
// when both sides become writable, every send is accepted and every packet arrives.
constexpr int kDemoPackets = 10000;
// Must divide kDemoPackets evenly: 10000 / 50 gives 200 batches. With 60, 167 batches would send
// 10020 packets and the loss sum would come out as -40.
constexpr int kDemoBatch = 50;
constexpr int kDemoTimeoutMs = 20000;

struct DemoScenario {
  const char* name;
  p2p::IceProtocolType protocol;
  p2p::TransportRole role1;
  p2p::TransportRole role2;
};

class IceDemo {
 public:
  explicit IceDemo(vesk_base::Thread* thread)
      : thread_(thread), pair_(&allocator_) {}

  // True when both sides became writable and nothing was lost.
  bool Run(const DemoScenario& s) {
    std::printf("== %s\n", s.name);
    uint32_t start = vesk_base::Time();
    // The pair is reused, so the loss sum below relies on the received counts starting from zero
    // in each scenario.
    pair_.Start(s.protocol, s.role1, s.role2);
    bool writable = Wait([&] { return pair_.writable(); });
    // Taken before the wait for readability, so that wait does not inflate the reported time.
    int32_t to_writable = vesk_base::TimeDiff(vesk_base::Time(), start);
    // The result is not used; the verdict rests on writability and the packet counts.
    Wait([&] { return pair_.readable(); });
    for (P2PTransportChannel* ch : {pair_.side1(), pair_.side2()}) {
      std::printf("%s\n", ch->ToString().c_str());
      for (p2p::Connection* conn : ch->connections()) {
        std::printf("  %s%s\n", conn->ToString().c_str(),
                    conn == ch->best_connection() ? "  (best)" : "");
      }
    }
    // Zero means that neither side reversed its role.
    if (pair_.reversed_side() != 0) {
      std::printf("role conflict (%d signalled): side %d reversed its role\n",
                  pair_.conflicts(), pair_.reversed_side());
    }
    if (!writable) {
      std::printf("not writable after %d ms\n", kDemoTimeoutMs);
      pair_.Stop();
      return false;
    }
    std::printf("writable after %d ms\n", to_writable);

    char payload[100];
    std::memset(payload, 'x', sizeof(payload));
    int failed = 0;
    for (int sent = 0; sent < kDemoPackets; sent += kDemoBatch) {
      for (int i = 0; i < kDemoBatch; ++i) {
        if (pair_.side1()->SendPacket(payload, sizeof(payload), 0) <= 0)
          ++failed;
        if (pair_.side2()->SendPacket(payload, sizeof(payload), 0) <= 0)
          ++failed;
      }
      // Let the receiving sockets drain before the next batch.
      Wait(
          [&] {
            // The target is cumulative: the second batch, with sent at 50, waits for 100 on each
            // side. After a loss it stays out of reach, so every later batch runs to its one
            // second limit and then goes on.
            return pair_.received1() >= sent + kDemoBatch &&
                   pair_.received2() >= sent + kDemoBatch;
          },
          1000);
    }
    Wait([&] {
      return pair_.received1() >= kDemoPackets &&
             pair_.received2() >= kDemoPackets;
    });
    // Both directions in one sum: 9990 and 10000 received leave 10 lost. Refused sends show up
    // here too, as they never arrive.
    int lost = 2 * kDemoPackets - pair_.received1() - pair_.received2();
    std::printf(
        "sent %d each way, received %d and %d, send failures %d, lost %d\n",
        kDemoPackets, pair_.received2(), pair_.received1(), failed, lost);
    // Stop is called on this path and on the early return, so the next scenario starts from a
    // stopped pair.
    pair_.Stop();
    return lost == 0 && failed == 0;
  }

 private:
  // Tests the condition before pumping, so one that already holds costs nothing. It is tested once
  // more at the end, so a condition met by the last message still counts after the time is up.
  template <class Done>
  bool Wait(Done done, int ms = kDemoTimeoutMs) {
    uint32_t start = vesk_base::Time();
    while (!done() && vesk_base::TimeDiff(vesk_base::Time(), start) < ms) {
      thread_->ProcessMessages(1);
    }
    return done();
  }

  vesk_base::Thread* thread_;
  // Declared before pair_, which keeps its address, so it is built first and destroyed last.
  p2p::LoopbackPortAllocator allocator_;
  p2p::LoopbackChannelPair pair_;
};

class IceDemoRunnable : public vesk_base::Runnable {
 public:
  // The demo is a local here, so its channels are created, used and destroyed on the worker
  // thread. A failed scenario clears ok but does not keep the remaining ones from running.
  void Run(vesk_base::Thread* thread) override {
    const DemoScenario scenarios[] = {
        {"legacy checks", p2p::ICEPROTO_LEGACY, p2p::ROLE_UNKNOWN,
         p2p::ROLE_UNKNOWN},
        {"current checks, side 1 controlling", p2p::ICEPROTO_RFC5245,
         p2p::ROLE_CONTROLLING, p2p::ROLE_CONTROLLED},
        {"current checks, side 2 controlling", p2p::ICEPROTO_RFC5245,
         p2p::ROLE_CONTROLLED, p2p::ROLE_CONTROLLING},
        {"current checks, both controlling (role conflict)",
         p2p::ICEPROTO_RFC5245, p2p::ROLE_CONTROLLING, p2p::ROLE_CONTROLLING},
        {"current checks, both controlled (role conflict)",
         p2p::ICEPROTO_RFC5245, p2p::ROLE_CONTROLLED, p2p::ROLE_CONTROLLED},
    };
    IceDemo demo(thread);
    for (const DemoScenario& s : scenarios) {
      if (!demo.Run(s)) ok = false;
    }
  }
  // Written on the worker and read by main only after Join, so it needs no lock.
  bool ok = true;
};

constexpr char kUsage[] =
    "usage: icedemo      every scenario: legacy checks, both role assignments, a role conflict\n"
    "       icedemo -v   the same with the transport's info log lines\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  bool verbose = argc > 1 && std::strcmp(argv[1], "-v") == 0;
  // One above LS_ERROR, so without -v even error lines stay out of the report.
  vesk_base::LogMessage::LogToDebug(verbose ? vesk_base::LS_INFO
                                            : vesk_base::LS_ERROR + 1);
  vesk_base::Thread worker;
  IceDemoRunnable runnable;
  if (!worker.Start(&runnable)) {
    std::fprintf(stderr, "cannot start the worker thread\n");
    return 1;
  }
  worker.Join();
  std::printf(runnable.ok ? "all scenarios passed\n"
                          : "some scenario failed\n");
  return runnable.ok ? 0 : 1;
}
