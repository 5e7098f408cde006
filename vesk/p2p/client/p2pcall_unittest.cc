// Two transport channels of one process gathering through the basic
// allocator: a call whose only path is the loopback relay, and one over TCP
// candidates only.
#include <functional>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"
#include "vesk/p2p/base/p2ptransportchannel.h"
#include "vesk/p2p/base/relayserver_testutil.h"
#include "vesk/p2p/client/basicportallocator.h"
#include "vesk/p2p/client/fakenetworkmanager_testutil.h"

namespace p2p {
namespace {

using vesk_base::SocketAddress;

class CallPair : public sig::has_slots<> {
 public:
  CallPair(PortAllocator* allocator1, PortAllocator* allocator2) {
    side1_ = std::make_unique<P2PTransportChannel>("call", 1, nullptr,
                                                   allocator1);
    side2_ = std::make_unique<P2PTransportChannel>("call", 1, nullptr,
                                                   allocator2);
    side1_->SignalCandidateReady.connect(this, &CallPair::OnCandidate1);
    side2_->SignalCandidateReady.connect(this, &CallPair::OnCandidate2);
    side2_->SignalReadPacket.connect(this, &CallPair::OnData2);
    side1_->SignalRequestSignaling.connect(this, &CallPair::OnRequest);
    side2_->SignalRequestSignaling.connect(this, &CallPair::OnRequest);
    side1_->SetIceProtocolType(ICEPROTO_RFC5245);
    side2_->SetIceProtocolType(ICEPROTO_RFC5245);
    side1_->SetTiebreaker(1);
    side2_->SetTiebreaker(2);
    side1_->SetRole(ROLE_CONTROLLING);
    side2_->SetRole(ROLE_CONTROLLED);
    side1_->Connect();
    side2_->Connect();
  }
  P2PTransportChannel* side1() const { return side1_.get(); }
  P2PTransportChannel* side2() const { return side2_.get(); }
  int received2 = 0;

 private:
  void OnCandidate1(TransportChannelImpl*, const Candidate& c) {
    side2_->OnCandidate(c);
  }
  void OnCandidate2(TransportChannelImpl*, const Candidate& c) {
    side1_->OnCandidate(c);
  }
  void OnRequest(TransportChannelImpl* ch) { ch->OnSignalingReady(); }
  void OnData2(TransportChannel*, const char*, size_t, int) { ++received2; }

  std::unique_ptr<P2PTransportChannel> side1_;
  std::unique_ptr<P2PTransportChannel> side2_;
};

class P2PCallTest : public ::testing::Test {
 protected:
  P2PCallTest()
      : thread_(vesk_base::ThreadManager::Instance()->WrapCurrentThread()) {
    networks_.AddNetwork("vtest0", "127.0.0.1", 8);
  }
  bool WaitFor(const std::function<bool()>& done, int ms = 15000) {
    uint32_t start = vesk_base::Time();
    while (!done() && vesk_base::TimeDiff(vesk_base::Time(), start) < ms)
      thread_->ProcessMessages(5);
    return done();
  }
  vesk_base::Thread* thread_;
  FakeNetworkManager networks_;
};

// One side gathers only relay ports, the other only host UDP: the call can
// only become writable through the relay.
TEST_F(P2PCallTest, WritableOnlyThroughTheRelay) {
  RelayServerStub relay(thread_);
  BasicPortAllocator relayed(&networks_, nullptr, SocketAddress(),
                             relay.udp_address(), SocketAddress(),
                             SocketAddress());
  relayed.set_flags(PORTALLOCATOR_DISABLE_UDP | PORTALLOCATOR_DISABLE_STUN |
                    PORTALLOCATOR_DISABLE_TCP);
  BasicPortAllocator direct(&networks_);
  direct.set_flags(PORTALLOCATOR_DISABLE_STUN | PORTALLOCATOR_DISABLE_RELAY |
                   PORTALLOCATOR_DISABLE_TCP);
  CallPair call(&relayed, &direct);
  ASSERT_TRUE(WaitFor([&] {
    return call.side1()->writable() && call.side2()->writable();
  }));
  ASSERT_NE(nullptr, call.side1()->best_connection());
  EXPECT_EQ("relay", call.side1()->best_connection()->local_candidate().type());
  EXPECT_EQ("relay",
            call.side2()->best_connection()->remote_candidate().type());
  ASSERT_EQ(5, call.side1()->SendPacket("hello", 5, 0));
  ASSERT_TRUE(WaitFor([&] { return call.received2 > 0; }));
  EXPECT_GT(relay.send_requests, 0);
  // What became writable shapes later sequences: relay over UDP on the
  // relayed side, a host UDP connection on the other.
  EXPECT_EQ(PHASE_RELAY, relayed.best_writable_phase());
  EXPECT_EQ(PHASE_UDP, direct.best_writable_phase());
}

TEST_F(P2PCallTest, WritableOverTcpCandidatesOnly) {
  BasicPortAllocator allocator1(&networks_), allocator2(&networks_);
  const uint32_t tcp_only = PORTALLOCATOR_DISABLE_UDP |
                            PORTALLOCATOR_DISABLE_STUN |
                            PORTALLOCATOR_DISABLE_RELAY;
  allocator1.set_flags(tcp_only);
  allocator2.set_flags(tcp_only);
  CallPair call(&allocator1, &allocator2);
  ASSERT_TRUE(WaitFor([&] {
    return call.side1()->writable() && call.side2()->writable();
  }));
  EXPECT_EQ("tcp", call.side1()->best_connection()->local_candidate().protocol());
  ASSERT_EQ(5, call.side1()->SendPacket("hello", 5, 0));
  ASSERT_TRUE(WaitFor([&] { return call.received2 > 0; }));
  EXPECT_EQ(PHASE_TCP, allocator1.best_writable_phase());
}

}  // namespace
}  // namespace p2p
