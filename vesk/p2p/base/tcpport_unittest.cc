/*
 * Runs TCP ports over real loopback sockets and checks their candidates, connection rules, data
 * path and limit on waiting streams. MakePort builds a port, wires its SignalUnknownAddress to the
 * fixture and has it prepare its address. OnUnknownAddress plays the part of the port's owner: it
 * makes a connection for the peer and answers the check. Socket events arrive through the thread's
 * loop, so tests wait with WaitFor on a condition instead of reading such results right after a
 * call.
 */
#include "vesk/p2p/base/tcpport.h"
#include "vesk/p2p/base/waitfor_testutil.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/errors.h"
#include "vesk/base/basicpacketsocketfactory.h"
#include "vesk/base/logging.h"
#include "vesk/base/stringstream.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"

namespace p2p {
namespace {

using vesk_base::IPAddress;
using vesk_base::SocketAddress;

class TCPPortTest : public ::testing::Test, public sig::has_slots<> {
 protected:
  TCPPortTest()
      : thread_(vesk_base::ThreadManager::Instance()->WrapCurrentThread()),
        factory_(thread_),
        network_("0", "lo", IPAddress(0x7F000000), 8) {
    network_.AddIP(IPAddress(0x7F000001));
  }

  std::unique_ptr<TCPPort> MakePort(const std::string& ufrag, bool listen) {
    // A port range of 0 to 0 leaves the choice to the system, so tests do not depend on fixed
    // numbers being free. The password is |ufrag| plus "pass", a rule the tests rely on when they
    // fill in remote candidates.
    std::unique_ptr<TCPPort> port(TCPPort::Create(thread_, &factory_, &network_,
                                                  IPAddress(0x7F000001), 0, 0,
                                                  ufrag, ufrag + "pass",
                                                  listen));
    if (port) {
      port->SignalUnknownAddress.connect(this, &TCPPortTest::OnUnknownAddress);
      port->PrepareAddress();
    }
    return port;
  }
  bool WaitFor(const std::function<bool()>& done) {
    return p2p::WaitFor(thread_, done);
  }
  void OnUnknownAddress(Port* port, const SocketAddress& addr, IceMessage* msg,
                        const std::string& remote_ufrag, bool) {
    ++unknown_;
    Candidate remote;
    remote.set_protocol(kTcpProtocolName);
    remote.set_address(addr);
    remote.set_username(remote_ufrag);
    remote.set_password(remote_ufrag + "pass");
    // The origin says the peer was found through this port. The new connection takes over the
    // accepted stream, so the response below leaves through the connection's socket.
    made_ = port->CreateConnection(remote, Port::ORIGIN_THIS_PORT);
    port->SendBindingResponse(msg, addr);
  }

  vesk_base::Thread* thread_;
  vesk_base::BasicPacketSocketFactory factory_;
  vesk_base::Network network_;
  int unknown_ = 0;
  Connection* made_ = nullptr;
};

TEST_F(TCPPortTest, CandidatesWithAndWithoutListening) {
  std::unique_ptr<TCPPort> port = MakePort("lfrag", true);
  ASSERT_NE(nullptr, port);
  ASSERT_TRUE(WaitFor([&] { return !port->candidates().empty(); }));
  EXPECT_EQ("tcp", port->candidates()[0].protocol());
  EXPECT_EQ("local", port->candidates()[0].type());
  // The port the system chose is known by now, unlike the 0 of a port that does not listen.
  EXPECT_NE(0, port->candidates()[0].address().port());

  std::string log;
  vesk_base::StringStream log_stream(log);
  vesk_base::LogMessage::AddLogToStream(&log_stream, vesk_base::LS_INFO);
  std::unique_ptr<TCPPort> quiet = MakePort("qfrag", false);
  vesk_base::LogMessage::RemoveLogToStream(&log_stream);
  ASSERT_NE(nullptr, quiet);
  // No wait is needed: without a socket the candidate is added inside PrepareAddress.
  ASSERT_EQ(1u, quiet->candidates().size());
  EXPECT_EQ(0, quiet->candidates()[0].address().port());
  EXPECT_EQ(-1, quiet->SetOption(vesk_base::Socket::OPT_NODELAY, 1));
  EXPECT_NE(std::string::npos,
            log.find("Not listening due to firewall restrictions."));
}

TEST_F(TCPPortTest, ConnectionRules) {
  std::unique_ptr<TCPPort> port = MakePort("lfrag", false);
  ASSERT_NE(nullptr, port);
  struct Case {
    const char* protocol;
    Port::CandidateOrigin origin;
    bool incoming_only;
    bool made;
  } cases[] = {
      {"udp", Port::ORIGIN_MESSAGE, false, false},
      {"tcp", Port::ORIGIN_OTHER_PORT, false, false},
      {"tcp", Port::ORIGIN_MESSAGE, true, false},
      {"ssltcp", Port::ORIGIN_THIS_PORT, false, false},
      {"ssltcp", Port::ORIGIN_MESSAGE, false, true},
      {"tcp", Port::ORIGIN_THIS_PORT, true, true},
  };
  // Each case gets its own remote port, from 9000 to 9005, so that no two connections share an
  // address. Nothing has to listen there, because CreateConnection returns the connection whether
  // or not the stream is ever established.
  int remote_port = 9000;
  for (const Case& c : cases) {
    // Incoming-only refuses candidates that came in a message, not those found on this port, so
    // the last case succeeds with it set.
    port->set_incoming_only(c.incoming_only);
    Candidate remote;
    remote.set_protocol(c.protocol);
    remote.set_address(SocketAddress("127.0.0.1", remote_port++));
    EXPECT_EQ(c.made, port->CreateConnection(remote, c.origin) != nullptr)
        << c.protocol << " origin " << c.origin;
  }
}

TEST_F(TCPPortTest, SendToUnknownDestinationFails) {
  std::unique_ptr<TCPPort> port = MakePort("lfrag", true);
  ASSERT_NE(nullptr, port);
  std::string log;
  vesk_base::StringStream log_stream(log);
  vesk_base::LogMessage::AddLogToStream(&log_stream, vesk_base::LS_ERROR);
  EXPECT_EQ(-1, port->SendTo("x", 1, SocketAddress("127.0.0.1", 9), true));
  vesk_base::LogMessage::RemoveLogToStream(&log_stream);
  EXPECT_NE(std::string::npos,
            log.find("Attempted to send to an unknown destination, "));
}

// One port connects out; the check arrives on the other's accepted stream,
// which the connection made for the unknown address then takes over.
TEST_F(TCPPortTest, ChecksAndDataOverAcceptedStream) {
  std::unique_ptr<TCPPort> lport = MakePort("lfrag", true);
  std::unique_ptr<TCPPort> rport = MakePort("rfrag", true);
  ASSERT_TRUE(lport && rport);
  ASSERT_TRUE(WaitFor([&] {
    return !lport->candidates().empty() && !rport->candidates().empty();
  }));
  // Opposite roles, so that the checks meet no role conflict.
  lport->SetRole(ROLE_CONTROLLING);
  rport->SetRole(ROLE_CONTROLLED);
  Candidate target = rport->candidates()[0];
  // ICE checks are authenticated with the remote side's password, here "rfrag" plus "pass", which
  // the test supplies itself.
  target.set_password("rfragpass");
  Connection* lconn = lport->CreateConnection(target, Port::ORIGIN_MESSAGE);
  ASSERT_NE(nullptr, lconn);
  EXPECT_FALSE(lconn->connected());
  // The connection has a socket but no successful check yet, so Send answers WSAEWOULDBLOCK and
  // not WSAENOTCONN.
  EXPECT_EQ(-1, lconn->Send("x", 1));
  EXPECT_EQ(WSAEWOULDBLOCK, lconn->GetError());
  // Both ends must have the stream before the check is sent; the accepted one waits in rport's
  // list until then.
  ASSERT_TRUE(WaitFor([&] {
    return lconn->connected() && rport->incoming_count() == 1;
  }));

  lconn->Ping(vesk_base::Time());
  ASSERT_TRUE(WaitFor([&] { return lconn->writable(); }));
  EXPECT_EQ(1, unknown_);
  ASSERT_NE(nullptr, made_);
  // The connection made in OnUnknownAddress took the stream out of the list.
  EXPECT_EQ(0u, rport->incoming_count());

  std::vector<std::string> got;
  struct Sink : public sig::has_slots<> {
    std::vector<std::string>* got;
    void On(Connection*, const char* d, size_t n) { got->emplace_back(d, n); }
  } sink;
  sink.got = &got;
  made_->SignalReadPacket.connect(&sink, &Sink::On);
  ASSERT_EQ(7, lconn->Send("payload", 7));
  ASSERT_TRUE(WaitFor([&] { return !got.empty(); }));
  EXPECT_EQ("payload", got[0]);

  // The peer goes: the stream closes, the connection times out writing and,
  // never having been read from, is deleted.
  struct Gone : public sig::has_slots<> {
    bool gone = false;
    Connection::WriteState state = Connection::STATE_WRITABLE;
    void On(Connection* c) {
      gone = true;
      // Read inside the slot because the connection is deleted afterwards and lconn must not be
      // used again.
      state = c->write_state();
    }
  } gone;
  lconn->SignalDestroyed.connect(&gone, &Gone::On);
  rport.reset();
  ASSERT_TRUE(WaitFor([&] { return gone.gone; }));
  EXPECT_EQ(Connection::STATE_WRITE_TIMEOUT, gone.state);
  EXPECT_TRUE(lport->connections().empty());
}

// Streams that never become connections are capped and closed with the port.
TEST_F(TCPPortTest, UnclaimedStreamsAreBoundedAndClosed) {
  std::unique_ptr<TCPPort> port = MakePort("lfrag", true);
  ASSERT_NE(nullptr, port);
  ASSERT_TRUE(WaitFor([&] { return !port->candidates().empty(); }));
  std::vector<std::unique_ptr<vesk_base::AsyncPacketSocket>> clients;
  int closed = 0;
  struct Counter : public sig::has_slots<> {
    int* closed;
    void On(vesk_base::AsyncPacketSocket*, int) { ++*closed; }
  } counter;
  counter.closed = &closed;
  // Three past the limit, 67 streams in all, so the first three are closed to make room.
  const size_t count = TCPPort::kMaxIncoming + 3;
  for (size_t i = 0; i < count; ++i) {
    clients.emplace_back(factory_.CreateClientTcpSocket(
        SocketAddress(IPAddress(0x7F000001), 0),
        port->candidates()[0].address(), vesk_base::ProxyInfo(), "", false));
    ASSERT_NE(nullptr, clients.back());
    clients.back()->SignalClose.connect(&counter, &Counter::On);
    // With the limit of 64, i = 63 expects 64 waiting and 0 closed, i = 64 expects 64 and 1, and i
    // = 66 expects 64 and 3.
    const size_t want = std::min(i + 1, TCPPort::kMaxIncoming);
    const int dropped = i < TCPPort::kMaxIncoming
                            ? 0
                            : static_cast<int>(i + 1 - TCPPort::kMaxIncoming);
    // Each stream is accepted before the next is opened, which keeps the expected counts exact at
    // every step.
    ASSERT_TRUE(WaitFor([&] {
      return port->incoming_count() == want && closed == dropped;
    })) << i;
  }
  // The port's destructor closes the 64 streams still waiting, which with the 3 dropped earlier
  // makes 67.
  port.reset();
  ASSERT_TRUE(WaitFor([&] { return closed == static_cast<int>(count); }));
}

}  // namespace
}  // namespace p2p
