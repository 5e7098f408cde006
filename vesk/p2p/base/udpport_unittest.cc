/*
 * Tests UDPPort over real loopback sockets: the candidate it publishes, the remote candidates it
 * accepts, creation without a socket, and the way from first contact to data. The fixture plays
 * the owner of the ports: it hears of unknown senders and, when answer_unknown_ is set, makes a
 * connection and replies. Everything runs on the test's own thread, so the tests wait through
 * WaitFor, which processes that thread's messages.
 */
#include "vesk/p2p/base/udpport.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/basicpacketsocketfactory.h"
#include "vesk/base/logging.h"
#include "vesk/base/stringstream.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"

namespace p2p {
namespace {

using vesk_base::IPAddress;
using vesk_base::SocketAddress;

// Gives null for every kind of socket, which drives UDPPort::Create into its failure path whatever
// the machine allows.
class NoSocketFactory : public vesk_base::PacketSocketFactory {
 public:
  vesk_base::AsyncPacketSocket* CreateUdpSocket(const SocketAddress&, int,
                                                int) override {
    return nullptr;
  }
  vesk_base::AsyncPacketSocket* CreateServerTcpSocket(const SocketAddress&, int,
                                                      int, bool) override {
    return nullptr;
  }
  vesk_base::AsyncPacketSocket* CreateClientTcpSocket(
      const SocketAddress&, const SocketAddress&, const vesk_base::ProxyInfo&,
      const std::string&, bool) override {
    return nullptr;
  }
};

class UDPPortTest : public ::testing::Test, public sig::has_slots<> {
 protected:
  UDPPortTest()
      : thread_(vesk_base::ThreadManager::Instance()->WrapCurrentThread()),
        factory_(thread_),
        network_("0", "lo", IPAddress(0x7F000000), 8) {}

  std::unique_ptr<UDPPort> MakePort(const std::string& ufrag,
                                    const std::string& pwd) {
    std::unique_ptr<UDPPort> port(UDPPort::Create(thread_, &factory_, &network_,
                                                  IPAddress(0x7F000001), 0, 0,
                                                  ufrag, pwd));
    // A null port is handed on as it is, for the test to assert on.
    if (port) {
      port->SignalUnknownAddress.connect(this, &UDPPortTest::OnUnknownAddress);
      port->PrepareAddress();
    }
    return port;
  }
  bool WaitFor(const std::function<bool()>& done) {
    uint32_t start = vesk_base::Time();
    while (!done() && vesk_base::TimeDiff(vesk_base::Time(), start) < 5000) {
      thread_->ProcessMessages(5);
    }
    // Asked once more after the loop, so a condition met by the last batch of messages still
    // counts after the 5000 ms are over.
    return done();
  }
  void OnUnknownAddress(Port* port, const SocketAddress& addr, IceMessage* msg,
                        const std::string& remote_ufrag, bool) {
    // Counted even when no answer is wanted, so a test can tell how often a packet found no
    // connection.
    ++unknown_;
    if (!answer_unknown_) return;
    // What the channel does: a connection for the peer, then the answer.
    Candidate remote;
    remote.set_protocol(kUdpProtocolName);
    remote.set_address(addr);
    remote.set_username(remote_ufrag);
    // The channel knows the password from the peer's candidates.
    remote.set_password(peer_password_);
    // Made before the answer goes out, so the peer's next packets find a connection instead of
    // coming back here.
    made_ = port->CreateConnection(remote, Port::ORIGIN_MESSAGE);
    port->SendBindingResponse(msg, addr);
  }

 public:
  // Public because test bodies are derived classes, and C++ does not let them form
  // &UDPPortTest::OnData for a protected member.
  void OnData(Connection*, const char* data, size_t size) {
    data_.emplace_back(data, size);
  }

 protected:
  // Declared before factory_, which is built from it; members are initialized in declaration
  // order.
  vesk_base::Thread* thread_;
  vesk_base::BasicPacketSocketFactory factory_;
  vesk_base::Network network_;
  int unknown_ = 0;
  bool answer_unknown_ = false;
  std::string peer_password_ = "lpass";
  // Belongs to a port of the current round and is not deleted here; it must not be used once that
  // port is gone.
  Connection* made_ = nullptr;
  std::vector<std::string> data_;
};

TEST_F(UDPPortTest, HostCandidateAndCompatibleConnections) {
  std::unique_ptr<UDPPort> port = MakePort("lfrag", "lpass");
  ASSERT_NE(nullptr, port);
  ASSERT_TRUE(WaitFor([&] { return !port->candidates().empty(); }));
  const Candidate& c = port->candidates()[0];
  EXPECT_EQ("udp", c.protocol());
  EXPECT_EQ("local", c.type());
  EXPECT_EQ(IPAddress(0x7F000001), c.address().ipaddr());
  EXPECT_NE(0, c.address().port());
  EXPECT_EQ(port->socket()->GetLocalAddress(), c.address());

  IPAddress v6;
  ASSERT_TRUE(vesk_base::IPFromString("::1", &v6));
  struct Case {
    const char* protocol;
    SocketAddress addr;
    bool made;
  } cases[] = {
      {"tcp", SocketAddress("127.0.0.1", 9), false},
      {"ssltcp", SocketAddress("127.0.0.1", 9), false},
      {"udp", SocketAddress(v6, 9), false},
      {"udp", SocketAddress("127.0.0.1", 9), true},
  };
  // Protocol and address family must both match. The first two cases fail on the protocol and the
  // third on IPv6 against an IPv4 port, so the last one alone leaves a connection.
  for (const Case& cs : cases) {
    Candidate remote;
    remote.set_protocol(cs.protocol);
    remote.set_address(cs.addr);
    EXPECT_EQ(cs.made, port->CreateConnection(
                           remote, Port::ORIGIN_OTHER_PORT) != nullptr)
        << cs.protocol << " " << cs.addr.ToString();
  }
  EXPECT_EQ(1u, port->connections().size());
}

TEST_F(UDPPortTest, CreateFailsWithoutASocket) {
  std::string log;
  vesk_base::StringStream log_stream(log);
  // Init logs the failure as a warning, so the stream has to take that level.
  vesk_base::LogMessage::AddLogToStream(&log_stream, vesk_base::LS_WARNING);
  NoSocketFactory none;
  EXPECT_EQ(nullptr, UDPPort::Create(thread_, &none, &network_,
                                     IPAddress(0x7F000001), 0, 0, "a", "b"));
  // Must come before log_stream goes out of scope, or later log lines would be written to a
  // destroyed stream.
  vesk_base::LogMessage::RemoveLogToStream(&log_stream);
  EXPECT_NE(std::string::npos, log.find("UDP socket creation failed"));
}

// Two ports on loopback check each other over real sockets and pass data.
TEST_F(UDPPortTest, ChecksAndDataOverLoopback) {
  for (IceProtocolType protocol : {ICEPROTO_LEGACY, ICEPROTO_RFC5245}) {
    SCOPED_TRACE(protocol);
    // Both rounds share one fixture, so the results of the first are cleared before the second.
    unknown_ = 0;
    data_.clear();
    made_ = nullptr;
    std::unique_ptr<UDPPort> lport = MakePort("lfrag", "lpass");
    std::unique_ptr<UDPPort> rport = MakePort("rfrag", "rpass");
    ASSERT_TRUE(lport && rport);
    for (UDPPort* port : {lport.get(), rport.get()}) {
      port->SetIceProtocolType(protocol);
      ASSERT_TRUE(WaitFor([&] { return !port->candidates().empty(); }));
    }
    // The two ends need opposite roles, set before the first check is sent.
    lport->SetRole(ROLE_CONTROLLING);
    rport->SetRole(ROLE_CONTROLLED);
    Connection* lconn =
        lport->CreateConnection(rport->candidates()[0], Port::ORIGIN_MESSAGE);
    ASSERT_NE(nullptr, lconn);

    // First contact: rport knows nothing of lport and asks its owner.
    answer_unknown_ = true;
    // A ping proves one direction to each side: its arrival makes made_ readable, and the answer
    // makes lconn writable. The other two states need a ping from made_, which follows below.
    lconn->Ping(vesk_base::Time());
    ASSERT_TRUE(WaitFor([&] { return lconn->writable(); }));
    EXPECT_EQ(1, unknown_);
    ASSERT_NE(nullptr, made_);
    EXPECT_TRUE(made_->readable());

    // From now on packets from lport reach the connection, not the owner.
    made_->SignalReadPacket.connect(this, &UDPPortTest::OnData);
    lconn->Ping(vesk_base::Time());
    made_->Ping(vesk_base::Time());
    ASSERT_TRUE(
        WaitFor([&] { return made_->writable() && lconn->readable(); }));
    // Still 1: the second ping from lconn was matched to made_ by its address.
    EXPECT_EQ(1, unknown_);
    ASSERT_EQ(7, lconn->Send("payload", 7));
    ASSERT_TRUE(WaitFor([&] { return !data_.empty(); }));
    EXPECT_EQ("payload", data_[0]);
    // Just the 7 bytes of "payload"; the pings received before are not expected in this count.
    EXPECT_EQ(7u, made_->recv_total_bytes());
    answer_unknown_ = false;
  }
}

}  // namespace
}  // namespace p2p
