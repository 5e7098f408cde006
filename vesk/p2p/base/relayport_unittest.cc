/*
 * Runs relay ports against a stub server on the loopback address, with the port, the peer and the
 * stub sharing the test's own thread. Nothing arrives unless that thread processes messages, so
 * the tests wait through WaitFor or ProcessMessages and then read the stub's counters. They cover
 * connectivity checks over each server protocol, the bytes of a send request, the choice of
 * entries, the order of servers, duplicate candidates, malformed server packets and the move to
 * the next server after a time-out.
 */
#include "vesk/p2p/base/relayport.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/basicpacketsocketfactory.h"
#include "vesk/base/bytebuffer.h"
#include "vesk/base/logging.h"
#include "vesk/base/stringstream.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"
#include "vesk/p2p/base/relayentry.h"
#include "vesk/p2p/base/relaymessage.h"
#include "vesk/p2p/base/relayserver_testutil.h"
#include "vesk/p2p/base/udpport.h"
#include "vesk/p2p/base/waitfor_testutil.h"

namespace p2p {
namespace {

using vesk_base::IPAddress;
using vesk_base::SocketAddress;

class RelayPortTest : public ::testing::Test, public sig::has_slots<> {
 protected:
  RelayPortTest()
      : thread_(vesk_base::ThreadManager::Instance()->WrapCurrentThread()),
        factory_(thread_),
        network_("0", "lo", IPAddress(0x7F000000), 8),
        server_(thread_) {
    network_.AddIP(IPAddress(0x7F000001));
  }

  std::unique_ptr<RelayPort> MakePort(ProtocolType proto) {
    std::unique_ptr<RelayPort> port(RelayPort::Create(
        thread_, &factory_, &network_, IPAddress(0x7F000001), 0, 0, "rfrag",
        "rpass"));
    // Gives the port a single server address, the stub's listener for the chosen protocol; a test
    // that needs a second server adds it afterwards.
    SocketAddress addr = proto == PROTO_UDP   ? server_.udp_address()
                         : proto == PROTO_TCP ? server_.tcp_address()
                                              : server_.ssltcp_address();
    port->AddServerAddress(ProtocolAddress(addr, proto));
    port->SignalConnectFailure.connect(this, &RelayPortTest::OnFailure);
    return port;
  }
  bool WaitFor(const std::function<bool()>& done, int ms = 5000) {
    // The qualified name is needed: a plain WaitFor would find this member and hide the free
    // function.
    return p2p::WaitFor(thread_, done, ms);
  }
 public:
  void OnFailure(const ProtocolAddress*) {
    ++failures_;
    // Copied inside the handler because requests to the next server may already have been counted
    // by the time a waiting test looks.
    requests_at_failure_ = server_.allocate_requests;
  }
  // Plays the answering side for the UDP peer: a check from an address it does not know yields a
  // remote candidate, a connection back to it and a binding response. The response is what lets
  // the relay port's connection become writable. The password must be the one MakePort gives the
  // relay port.
  void OnUnknownAddress(Port* port, const SocketAddress& addr, IceMessage* msg,
                        const std::string& remote_ufrag, bool) {
    Candidate remote;
    remote.set_protocol(kUdpProtocolName);
    remote.set_address(addr);
    remote.set_username(remote_ufrag);
    remote.set_password("rpass");
    made_ = port->CreateConnection(remote, Port::ORIGIN_MESSAGE);
    port->SendBindingResponse(msg, addr);
  }

 protected:
  vesk_base::Thread* thread_;
  vesk_base::BasicPacketSocketFactory factory_;
  vesk_base::Network network_;
  RelayServerStub server_;
  int failures_ = 0;
  int requests_at_failure_ = 0;
  // Points to a connection made by a test's peer port, so it is good only while that port lives.
  Connection* made_ = nullptr;
};

// A relay port checks a UDP port through the stub over each server protocol;
// the connect time-out of a stream that allocated in time does nothing.
TEST_F(RelayPortTest, ChecksThroughTheRelay) {
  for (ProtocolType proto : {PROTO_UDP, PROTO_TCP, PROTO_SSLTCP}) {
    SCOPED_TRACE(ProtoToString(proto));
    // The fixture outlives each pass of the loop. Without the reset, the pointer from the pass
    // before would satisfy the check for a new connection.
    made_ = nullptr;
    failures_ = 0;
    std::unique_ptr<RelayPort> port = MakePort(proto);
    port->PrepareAddress();
    ASSERT_TRUE(WaitFor([&] { return port->IsReady(); }));
    ASSERT_EQ(1u, port->candidates().size());
    EXPECT_EQ("relay", port->candidates()[0].type());
    EXPECT_EQ("udp", port->candidates()[0].protocol());
    EXPECT_EQ(port->candidates()[0].address(), port->related_address());

    std::unique_ptr<UDPPort> peer(UDPPort::Create(thread_, &factory_, &network_,
                                                  IPAddress(0x7F000001), 0, 0,
                                                  "ufrag", "upass"));
    peer->SignalUnknownAddress.connect(this, &RelayPortTest::OnUnknownAddress);
    peer->PrepareAddress();
    ASSERT_FALSE(peer->candidates().empty());
    // The two ends need opposite ICE roles, one controlling and one controlled.
    port->SetRole(ROLE_CONTROLLING);
    peer->SetRole(ROLE_CONTROLLED);
    Candidate remote = peer->candidates()[0];
    // Set by hand to the password the peer was created with, so that the relay port's checks can
    // be verified there.
    remote.set_password("upass");
    // CreateConnection accepts this origin because the candidate is UDP; it would return null for
    // another protocol or for a relay candidate.
    Connection* conn = port->CreateConnection(remote, Port::ORIGIN_MESSAGE);
    ASSERT_NE(nullptr, conn);
    conn->Ping(vesk_base::Time());
    ASSERT_TRUE(WaitFor([&] { return conn->writable(); }));
    ASSERT_NE(nullptr, made_);
    // The peer sees the checks coming from the address the server allocated, not from the relay
    // port's own socket.
    EXPECT_EQ(port->candidates()[0].address(), made_->remote_candidate().address());
    if (proto != PROTO_UDP) {
      // Past the 3000 ms connect time-out: the working entry stays put.
      thread_->ProcessMessages(RelayPort::kConnectTimeoutMs + 200);
      EXPECT_EQ(0, failures_);
      EXPECT_EQ(0u, port->entries()[0]->server_index());
    }
  }
}

TEST_F(RelayPortTest, SendRequestBytesAndEntries) {
  std::unique_ptr<RelayPort> idle = MakePort(PROTO_UDP);
  // This port was never prepared, so entry 0 is claimed for the destination but is not connected.
  // SendTo returns -1 and sets WSAEWOULDBLOCK, which is 10035.
  EXPECT_EQ(-1, idle->SendTo("x", 1, SocketAddress("127.0.0.1", 7), true));
  EXPECT_EQ(10035, idle->GetError());
  std::unique_ptr<RelayPort> port = MakePort(PROTO_UDP);
  port->PrepareAddress();
  ASSERT_TRUE(WaitFor([&] { return port->IsReady(); }));

  const SocketAddress peer_a("127.0.0.1", 7001), peer_b("127.0.0.1", 7002);
  // The result is the 5 bytes of payload, although the packet that reaches the server is longer.
  EXPECT_EQ(5, port->SendTo("hello", 5, peer_a, true));
  ASSERT_TRUE(WaitFor([&] { return server_.send_requests == 1; }));
  const std::string& bytes = server_.last_send_request;
  ASSERT_GE(bytes.size(), 28u);
  EXPECT_EQ(std::string("\x00\x04", 2), bytes.substr(0, 2));
  // The length field is big-endian and leaves out the 20-byte header. The casts keep bytes above
  // 0x7F from being sign-extended where char is signed.
  EXPECT_EQ(bytes.size() - 20, (static_cast<uint8_t>(bytes[2]) << 8 |
                                static_cast<uint8_t>(bytes[3])));
  EXPECT_EQ(std::string(16, '0'), bytes.substr(4, 16));
  // The explicit length of 8 keeps the zero bytes, at the first of which the literal would
  // otherwise end. These are the cookie's attribute type 0x000F, its length 4 and its value.
  EXPECT_EQ(std::string("\x00\x0F\x00\x04\x72\xC6\x4B\xC6", 8),
            bytes.substr(20, 8));
  RelayMessage msg;
  vesk_base::ByteBuffer in(bytes.data(), bytes.size());
  ASSERT_TRUE(msg.Read(&in));
  ASSERT_NE(nullptr, msg.GetByteString(STUN_ATTR_USERNAME));
  EXPECT_EQ(port->username_fragment(),
            msg.GetByteString(STUN_ATTR_USERNAME)->GetString());
  EXPECT_EQ(peer_a, msg.GetAddress(RELAY_ATTR_DESTINATION_ADDRESS)->GetAddress());
  ASSERT_NE(nullptr, msg.GetUInt32(RELAY_ATTR_OPTIONS));
  EXPECT_EQ(1u, msg.GetUInt32(RELAY_ATTR_OPTIONS)->value());
  EXPECT_EQ("hello", msg.GetByteString(RELAY_ATTR_DATA)->GetString());
  std::vector<uint16_t> order;
  for (const auto& attr : msg.attributes()) order.push_back(attr->type());
  // The cookie has to be the first attribute: 20 bytes of header and 4 of attribute header put its
  // value at offset 24, where HasRelayMagicCookie looks.
  EXPECT_EQ((std::vector<uint16_t>{RELAY_ATTR_MAGIC_COOKIE, STUN_ATTR_USERNAME,
                                   RELAY_ATTR_DESTINATION_ADDRESS,
                                   RELAY_ATTR_OPTIONS, RELAY_ATTR_DATA}),
            order);
  // Entry 0 started with a nil address and took that of the first payload destination.
  EXPECT_EQ(peer_a, port->entries()[0]->address());
  // The server locked the entry to its peer: later packets go unwrapped.
  ASSERT_TRUE(WaitFor([&] { return port->entries()[0]->locked(); }));
  EXPECT_EQ(5, port->SendTo("again", 5, peer_a, true));
  // Time for a wrapped packet to reach the stub, so that the unchanged count means something.
  thread_->ProcessMessages(50);
  EXPECT_EQ(1, server_.send_requests);

  // Another peer gets an entry of its own; meanwhile the first carries its
  // packets, without the lock option.
  EXPECT_EQ(3, port->SendTo("bye", 3, peer_b, true));
  ASSERT_EQ(2u, port->entries().size());
  EXPECT_EQ(peer_b, port->entries()[1]->address());
  ASSERT_TRUE(WaitFor([&] { return server_.send_requests == 2; }));
  EXPECT_FALSE(port->entries()[1]->locked());
  RelayMessage second;
  vesk_base::ByteBuffer in2(server_.last_send_request.data(),
                            server_.last_send_request.size());
  ASSERT_TRUE(second.Read(&in2));
  EXPECT_EQ(nullptr, second.GetUInt32(RELAY_ATTR_OPTIONS));
  EXPECT_EQ(peer_b,
            second.GetAddress(RELAY_ATTR_DESTINATION_ADDRESS)->GetAddress());
}

TEST_F(RelayPortTest, RunningOutOfServersIsAnAddressError) {
  std::unique_ptr<RelayPort> port(RelayPort::Create(
      thread_, &factory_, &network_, IPAddress(0x7F000001), 0, 0, "", ""));
  int errors = 0;
  struct Counter : public sig::has_slots<> {
    int* n;
    void On(Port*) { ++*n; }
  } counter;
  counter.n = &errors;
  port->SignalAddressError.connect(&counter, &Counter::On);
  port->PrepareAddress();
  // No server address was added, so the error is raised within PrepareAddress itself and needs no
  // wait.
  EXPECT_EQ(1, errors);
  EXPECT_FALSE(port->IsReady());
}

TEST_F(RelayPortTest, ServerOrderBehindHttpsProxy) {
  std::unique_ptr<RelayPort> port(RelayPort::Create(
      thread_, &factory_, &network_, IPAddress(0x7F000001), 0, 0, "", ""));
  vesk_base::ProxyInfo proxy;
  proxy.type = vesk_base::PROXY_TYPE_HTTPS;
  // The proxy must be set before the addresses, because AddServerAddress reads its type on each
  // call to choose the end of the list.
  port->set_proxy("agent", proxy);
  port->AddServerAddress(ProtocolAddress(SocketAddress("127.0.0.1", 1), PROTO_UDP));
  port->AddServerAddress(ProtocolAddress(SocketAddress("127.0.0.1", 2), PROTO_TCP));
  port->AddServerAddress(
      ProtocolAddress(SocketAddress("127.0.0.1", 3), PROTO_SSLTCP));
  ASSERT_EQ(3u, port->server_address_count());
  // UDP and TCP were appended in turn, then SSL-TCP went in front of both, giving SSL-TCP, UDP,
  // TCP.
  EXPECT_EQ(PROTO_SSLTCP, port->ServerAddress(0)->proto);
  EXPECT_EQ(PROTO_UDP, port->ServerAddress(1)->proto);
  EXPECT_EQ(PROTO_TCP, port->ServerAddress(2)->proto);
  EXPECT_EQ(nullptr, port->ServerAddress(3));
}

TEST_F(RelayPortTest, RedundantExternalAddressIsReported) {
  std::unique_ptr<RelayPort> port = MakePort(PROTO_UDP);
  int redundant = 0;
  struct Counter : public sig::has_slots<> {
    int* n;
    void On(Port*) { ++*n; }
  } counter;
  counter.n = &redundant;
  port->SignalRedundantAddress.connect(&counter, &Counter::On);
  const SocketAddress configured("127.0.0.1", 5555);
  port->AddExternalAddress(ProtocolAddress(configured, PROTO_UDP), false);
  // The same address under another protocol is no duplicate, so there are now two candidates.
  port->AddExternalAddress(ProtocolAddress(configured, PROTO_TCP), false);
  // Makes the server allocate the address already configured. The allocated UDP candidate then
  // equals the first one: it is reported once, the count stays at 2 and the port still becomes
  // ready.
  server_.mapped_override = configured;
  port->PrepareAddress();
  ASSERT_TRUE(WaitFor([&] { return port->IsReady(); }));
  EXPECT_EQ(2u, port->candidates().size());
  EXPECT_EQ(1, redundant);
}

// What the server sends back, fed straight into the entry's socket.
TEST_F(RelayPortTest, BadServerPacketsAreDroppedWithALine) {
  std::unique_ptr<RelayPort> port = MakePort(PROTO_UDP);
  port->PrepareAddress();
  ASSERT_TRUE(WaitFor([&] { return port->IsReady(); }));
  vesk_base::AsyncPacketSocket* socket =
      port->entries()[0]->current_connection()->socket();

  // Builds a data indication that is well formed except for what the arguments leave out. Family 2
  // gives an IPv6 source address, any other value an IPv4 one.
  auto indication = [](int family, bool with_source, bool with_data) {
    RelayMessage msg;
    msg.SetType(RELAY_DATA_INDICATION);
    auto cookie = CreateStunByteStringAttribute(RELAY_ATTR_MAGIC_COOKIE);
    cookie->CopyBytes(kRelayMagicCookie, kRelayMagicCookieLength);
    msg.AddAttribute(std::move(cookie));
    if (with_source) {
      IPAddress v6;
      vesk_base::IPFromString("::1", &v6);
      msg.AddAttribute(std::make_unique<StunAddressAttribute>(
          RELAY_ATTR_SOURCE_ADDRESS2,
          family == 2 ? SocketAddress(v6, 9) : SocketAddress("127.0.0.1", 9)));
    }
    if (with_data) {
      auto data = CreateStunByteStringAttribute(RELAY_ATTR_DATA);
      data->CopyBytes("x", 1);
      msg.AddAttribute(std::move(data));
    }
    vesk_base::ByteBuffer out;
    msg.Write(&out);
    return std::string(out.Data(), out.Length());
  };
  // 27 bytes with three cookie bytes at offsets 24 to 26, one byte short of the minimum. It
  // therefore counts as a peer's unwrapped packet, which an entry that is not locked drops.
  std::string short_with_cookie(27, '\0');
  short_with_cookie.replace(24, 3, "\x72\xC6\x4B", 3);
  // Has the whole cookie in place, so it passes as a relay message, but the 0x7F bytes around it
  // do not parse as STUN.
  std::string garbage_with_cookie(40, '\x7F');
  garbage_with_cookie.replace(24, 4, "\x72\xC6\x4B\xC6", 4);
  std::string other_type = indication(1, true, true);
  // Changes the low byte of the type, turning 0x0115 into 0x0105, which is the 261 in the expected
  // line.
  other_type[1] = 0x05;
  struct Case {
    std::string packet;
    const char* line;
  } cases[] = {
      {short_with_cookie, "Dropping packet: entry not locked"},
      {"plain peer data", "Dropping packet: entry not locked"},
      {garbage_with_cookie, "Incoming packet was not STUN"},
      {indication(1, false, true), "Data indication has no source address"},
      {indication(2, true, true), "Source address has bad family"},
      {indication(1, true, false), "Data indication has no data"},
      {other_type, "Received BAD stun type from server: 261"},
  };
  for (const Case& c : cases) {
    // A fresh log for each case keeps a line from an earlier packet from satisfying a later check.
    std::string log;
    vesk_base::StringStream log_stream(log);
    vesk_base::LogMessage::AddLogToStream(&log_stream, vesk_base::LS_INFO);
    socket->SignalReadPacket(socket, c.packet.data(), c.packet.size(),
                             server_.udp_address());
    // The stream has to be detached before it and its string go out of scope at the end of the
    // pass.
    vesk_base::LogMessage::RemoveLogToStream(&log_stream);
    EXPECT_NE(std::string::npos, log.find(c.line)) << c.line;
  }
}

// Allocate requests go out at 0, 200, 400, 800 and 1600 ms after the one
// before; after the fifth the entry moves on to the next server address.
TEST_F(RelayPortTest, AllocateTimeoutMovesToTheNextServer) {
  server_.answer_allocate = false;
  std::unique_ptr<RelayPort> port = MakePort(PROTO_UDP);
  // The second address gives the entry somewhere to go when the first stays silent.
  port->AddServerAddress(ProtocolAddress(server_.tcp_address(), PROTO_TCP));
  server_.answer_allocate = false;
  uint32_t start = vesk_base::Time();
  port->PrepareAddress();
  ASSERT_TRUE(WaitFor([&] { return failures_ == 1; }, 6000));
  const int elapsed = vesk_base::TimeDiff(vesk_base::Time(), start);
  // The terms add up to 3200 ms, so with the 50 ms allowance the move must come between 3150 and
  // 4000 ms after the start. The 6000 ms wait is longer, leaving these bounds to judge a late
  // move.
  EXPECT_GE(elapsed, 200 + 200 + 400 + 800 + 1600 - 50);
  EXPECT_LE(elapsed, 3200 + 800);
  EXPECT_EQ(1u, port->entries()[0]->server_index());
  EXPECT_EQ(5, requests_at_failure_);
  // From here the stub answers, so the entry can finish its allocation at the second address and
  // make the port ready.
  server_.answer_allocate = true;
  ASSERT_TRUE(WaitFor([&] { return port->IsReady(); }));
}

}  // namespace
}  // namespace p2p
