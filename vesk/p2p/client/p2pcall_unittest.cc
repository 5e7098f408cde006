// Two transport channels of one process gathering through the basic
// allocator: a call whose only path is the loopback relay, and one over TCP
// candidates only.
#include <functional>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"
#include "vesk/p2p/base/loopbackchannelpair_testutil.h"
#include "vesk/p2p/base/p2ptransportchannel.h"
#include "vesk/p2p/base/relayserver_testutil.h"
#include "vesk/p2p/client/basicportallocator.h"
#include "vesk/p2p/client/fakenetworkmanager_testutil.h"
#include "vesk/p2p/base/waitfor_testutil.h"

namespace p2p {
namespace {

using vesk_base::SocketAddress;

class P2PCallTest : public ::testing::Test {
 protected:
  P2PCallTest()
      : thread_(vesk_base::ThreadManager::Instance()->WrapCurrentThread()) {
    networks_.AddNetwork("vtest0", "127.0.0.1", 8);
  }
  bool WaitFor(const std::function<bool()>& done, int ms = 15000) {
    return p2p::WaitFor(thread_, done, ms);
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
  LoopbackChannelPair call(&relayed, &direct);
  call.Start(ICEPROTO_RFC5245, ROLE_CONTROLLING, ROLE_CONTROLLED);
  ASSERT_TRUE(WaitFor([&] {
    return call.side1()->writable() && call.side2()->writable();
  }));
  ASSERT_NE(nullptr, call.side1()->best_connection());
  EXPECT_EQ("relay", call.side1()->best_connection()->local_candidate().type());
  EXPECT_EQ("relay",
            call.side2()->best_connection()->remote_candidate().type());
  ASSERT_EQ(5, call.side1()->SendPacket("hello", 5, 0));
  ASSERT_TRUE(WaitFor([&] { return call.received2() > 0; }));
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
  LoopbackChannelPair call(&allocator1, &allocator2);
  call.Start(ICEPROTO_RFC5245, ROLE_CONTROLLING, ROLE_CONTROLLED);
  ASSERT_TRUE(WaitFor([&] {
    return call.side1()->writable() && call.side2()->writable();
  }));
  EXPECT_EQ("tcp", call.side1()->best_connection()->local_candidate().protocol());
  ASSERT_EQ(5, call.side1()->SendPacket("hello", 5, 0));
  ASSERT_TRUE(WaitFor([&] { return call.received2() > 0; }));
  EXPECT_EQ(PHASE_TCP, allocator1.best_writable_phase());
}

}  // namespace
}  // namespace p2p
