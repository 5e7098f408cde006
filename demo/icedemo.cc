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
#include "vesk/p2p/base/p2ptransportchannel.h"
#include "vesk/p2p/base/testportallocator_testutil.h"

namespace {

using p2p::Candidate;
using p2p::P2PTransportChannel;
using p2p::TransportChannel;
using p2p::TransportChannelImpl;

// Keep this a multiple of kDemoBatch: Run sends whole batches, 10000 / 50 = 200 of them, and works
// out the loss from this number.
constexpr int kDemoPackets = 10000;
constexpr int kDemoBatch = 50;
constexpr int kDemoTimeoutMs = 20000;

struct DemoScenario {
  const char* name;
  p2p::IceProtocolType protocol;
  p2p::TransportRole role1;
  p2p::TransportRole role2;
};

// Plays one scenario per call of Run. The slots only count packets or pass things between the two
// channels, and they do their work while Wait pumps the thread's messages, so a loop that did not
// pump would make no progress.
class IceDemo : public sig::has_slots<> {
 public:
  explicit IceDemo(vesk_base::Thread* thread) : thread_(thread) {}

  // True when both sides became writable and nothing was lost.
  bool Run(const DemoScenario& s) {
    std::printf("== %s\n", s.name);
    ch1_ = std::make_unique<P2PTransportChannel>("demo", 1, nullptr, &allocator_);
    ch2_ = std::make_unique<P2PTransportChannel>("demo", 1, nullptr, &allocator_);
    // The same object plays all scenarios, so the counts start afresh each time.
    received1_ = received2_ = 0;
    conflicts_ = 0;
    // All slots are connected before Connect starts the gathering, so that no candidate is
    // signalled without a listener.
    ch1_->SignalCandidateReady.connect(this, &IceDemo::OnCandidate1);
    ch2_->SignalCandidateReady.connect(this, &IceDemo::OnCandidate2);
    ch1_->SignalReadPacket.connect(this, &IceDemo::OnData1);
    ch2_->SignalReadPacket.connect(this, &IceDemo::OnData2);
    uint64_t tiebreaker = 0x1000;
    for (P2PTransportChannel* ch : {ch1_.get(), ch2_.get()}) {
      ch->SignalRequestSignaling.connect(this, &IceDemo::OnRequestSignaling);
      ch->SignalRoleConflict.connect(this, &IceDemo::OnRoleConflict);
      ch->SetIceProtocolType(s.protocol);
      // The sides get different values, 0x1000 and 0x1001, because ICE settles a role conflict by
      // comparing them.
      ch->SetTiebreaker(tiebreaker++);
    }
    ch1_->SetRole(s.role1);
    ch2_->SetRole(s.role2);

    uint32_t start = vesk_base::Time();
    ch1_->Connect();
    ch2_->Connect();
    bool writable = Wait([&] { return ch1_->writable() && ch2_->writable(); });
    int32_t to_writable = vesk_base::TimeDiff(vesk_base::Time(), start);
    // The result is not used: this only gives the checks time to finish in the other direction
    // before the connections are listed.
    Wait([&] { return ch1_->readable() && ch2_->readable(); });
    for (P2PTransportChannel* ch : {ch1_.get(), ch2_.get()}) {
      std::printf("%s\n", ch->ToString().c_str());
      for (p2p::Connection* conn : ch->connections()) {
        std::printf("  %s%s\n", conn->ToString().c_str(),
                    conn == ch->best_connection() ? "  (best)" : "");
      }
    }
    if (!writable) {
      std::printf("not writable after %d ms\n", kDemoTimeoutMs);
      Finish();
      return false;
    }
    std::printf("writable after %d ms; role conflicts signalled: %d\n",
                to_writable, conflicts_);

    char payload[100];
    std::memset(payload, 'x', sizeof(payload));
    int failed = 0;
    for (int sent = 0; sent < kDemoPackets; sent += kDemoBatch) {
      for (int i = 0; i < kDemoBatch; ++i) {
        if (ch1_->SendPacket(payload, sizeof(payload), 0) <= 0) ++failed;
        if (ch2_->SendPacket(payload, sizeof(payload), 0) <= 0) ++failed;
      }
      // Let the receiving sockets drain before the next batch.
      Wait([&] { return received1_ >= sent + kDemoBatch &&
                        received2_ >= sent + kDemoBatch; },
           1000);
    }
    Wait([&] { return received1_ >= kDemoPackets && received2_ >= kDemoPackets; });
    // Both directions together: 10000 and 9997 received give 3 lost.
    int lost = 2 * kDemoPackets - received1_ - received2_;
    std::printf("sent %d each way, received %d and %d, send failures %d, lost %d\n",
                kDemoPackets, received2_, received1_, failed, lost);
    Finish();
    return lost == 0 && failed == 0;
  }

 private:
  template <class Done>
  bool Wait(Done done, int ms = kDemoTimeoutMs) {
    uint32_t start = vesk_base::Time();
    while (!done() && vesk_base::TimeDiff(vesk_base::Time(), start) < ms) {
      thread_->ProcessMessages(1);
    }
    return done();
  }
  void Finish() {
    ch1_.reset();
    ch2_.reset();
  }
  // Hands a candidate straight to the other side, in place of a signalling channel. Both channels
  // must exist before either connects.
  void OnCandidate1(TransportChannelImpl*, const Candidate& c) { ch2_->OnCandidate(c); }
  void OnCandidate2(TransportChannelImpl*, const Candidate& c) { ch1_->OnCandidate(c); }
  // Answered at once, since there is no outside signalling to wait for.
  void OnRequestSignaling(TransportChannelImpl* ch) { ch->OnSignalingReady(); }
  void OnData1(TransportChannel*, const char*, size_t, int) { ++received1_; }
  void OnData2(TransportChannel*, const char*, size_t, int) { ++received2_; }
  void OnRoleConflict(TransportChannelImpl* ch) {
    // If both sides reversed, they would again hold equal roles, so only the first conflict of a
    // scenario changes one.
    ++conflicts_;
    // The side told of the conflict takes the other role, once.
    if (conflicts_ > 1) return;
    auto* channel = static_cast<P2PTransportChannel*>(ch);
    p2p::TransportRole reversed = channel->role() == p2p::ROLE_CONTROLLING
                                      ? p2p::ROLE_CONTROLLED
                                      : p2p::ROLE_CONTROLLING;
    std::printf("role conflict on %s: reversing its role\n",
                channel == ch1_.get() ? "side 1" : "side 2");
    channel->SetRole(reversed);
  }

  vesk_base::Thread* thread_;
  // Declared before the channels, which hold a pointer to it, so it is destroyed after them.
  p2p::LoopbackPortAllocator allocator_;
  std::unique_ptr<P2PTransportChannel> ch1_;
  std::unique_ptr<P2PTransportChannel> ch2_;
  int received1_ = 0;
  int received2_ = 0;
  int conflicts_ = 0;
};

// Runs the scenarios on the worker thread and creates the IceDemo there too. |ok| is written by
// the worker, and main reads it only after Join.
class IceDemoRunnable : public vesk_base::Runnable {
 public:
  void Run(vesk_base::Thread* thread) override {
    // Legacy checks run without roles. The last two entries give both sides the same role, which
    // OnRoleConflict has to resolve for the run to pass.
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
      // A failure is remembered, but the remaining scenarios still run.
      if (!demo.Run(s)) ok = false;
    }
  }
  bool ok = true;
};

}  // namespace

int main(int argc, char** argv) {
  bool verbose = argc > 1 && std::strcmp(argv[1], "-v") == 0;
  // Without -v the threshold lies one above LS_ERROR, which keeps even error lines out of the
  // output.
  vesk_base::LogMessage::LogToDebug(verbose ? vesk_base::LS_INFO
                                            : vesk_base::LS_ERROR + 1);
  vesk_base::Thread worker;
  IceDemoRunnable runnable;
  if (!worker.Start(&runnable)) {
    std::fprintf(stderr, "cannot start the worker thread\n");
    return 1;
  }
  worker.Join();
  std::printf(runnable.ok ? "all scenarios passed\n" : "some scenario failed\n");
  return runnable.ok ? 0 : 1;
}
