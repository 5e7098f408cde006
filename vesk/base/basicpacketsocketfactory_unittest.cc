/*
 * Runs the factory over real loopback sockets and checks port selection, layering, packet exchange
 * and failures. The fixture joins a socket server, a thread and the factory; nothing arrives until
 * a test pumps that server, so tests create a socket, attach a recorder and then call PumpUntil.
 * Raw sockets either occupy ports to force bind results or act as a scripted peer that sees the
 * exact bytes on the wire. Failures are recognised by a null socket and the captured log text.
 */
#include "vesk/base/basicpacketsocketfactory.h"
#include "vesk/base/common_testutil.h"
#include "vesk/base/socketadapters_testutil.h"

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/errors.h"
#include "vesk/base/asyncsslsocket.h"
#include "vesk/base/logging.h"
#include "vesk/base/physicalsocketserver.h"
#include "vesk/base/stringstream.h"
#include "vesk/base/thread.h"

namespace vesk_base {
namespace {

using testing_util::LengthPrefixed;

using testing_util::LogCapture;

// Turns a packet socket's signals into plain data that a test can poll. It is declared after the
// socket it watches, so it goes away first and has_slots disconnects it.
class FactoryPacketRecorder : public sig::has_slots<> {
 public:
  // Attach before pumping: a signal fired with no slot connected is lost. The same recorder type
  // serves listeners, clients and accepted connections.
  void Attach(AsyncPacketSocket* s) {
    s->SignalReadPacket.connect(this, &FactoryPacketRecorder::OnPacket);
    s->SignalConnect.connect(this, &FactoryPacketRecorder::OnConnect);
    s->SignalClose.connect(this, &FactoryPacketRecorder::OnClose);
    s->SignalNewConnection.connect(this, &FactoryPacketRecorder::OnNewConnection);
  }
  std::vector<std::string> packets;
  int connects = 0;
  std::vector<int> closes;
  std::vector<std::unique_ptr<AsyncPacketSocket>> accepted;

 private:
  void OnPacket(AsyncPacketSocket*, const char* data, size_t size,
                const SocketAddress&) {
    // Copies by length, so the bytes outlive the callback and may include NULs.
    packets.emplace_back(data, size);
  }
  void OnConnect(AsyncPacketSocket*) { ++connects; }
  void OnClose(AsyncPacketSocket*, int err) { closes.push_back(err); }
  void OnNewConnection(AsyncPacketSocket*, AsyncPacketSocket* s) {
    // The recorder takes ownership of the accepted socket and keeps the connection open until the
    // recorder is destroyed.
    accepted.emplace_back(s);
  }
};

class BasicPacketSocketFactoryTest : public ::testing::Test {
 protected:
  BasicPacketSocketFactoryTest() : thread_(&ss_), factory_(&thread_) {}

  // Gives up after 300 waits of up to 10 ms, about three seconds. |done| runs before each wait and
  // once more for the result, so it is called again after it has returned true; a predicate with
  // side effects must stand that.
  bool PumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 300 && !done(); ++i) ss_.Wait(10, true);
    return done();
  }

  // A socket of |type| holding 127.0.0.1:|port|, or null when it is taken.
  std::unique_ptr<AsyncSocket> Hold(int type, int port) {
    std::unique_ptr<AsyncSocket> s(ss_.CreateAsyncSocket(type));
    if (!s || s->Bind(SocketAddress("127.0.0.1", port)) != 0) return nullptr;
    // A TCP port counts as held only once listening works too. On either failure the unique_ptr
    // closes the socket.
    if (type == SOCK_STREAM && s->Listen(5) != 0) return nullptr;
    return s;
  }

  // Holds three consecutive free ports of |type|; returns the first.
  int HoldThreePorts(int type, std::unique_ptr<AsyncSocket> held[3]) {
    std::mt19937 rng(std::random_device{}());
    // A random base makes a clash with other programs or parallel runs unlikely. The highest port
    // tried is 60002, well inside the valid range.
    std::uniform_int_distribution<int> dist(20000, 60000);
    for (int attempt = 0; attempt < 50; ++attempt) {
      int base = dist(rng);
      bool ok = true;
      for (int i = 0; i < 3 && ok; ++i) {
        held[i] = Hold(type, base + i);
        ok = held[i] != nullptr;
      }
      if (ok) return base;
      // Frees a partial run before the next attempt: if base and base + 1 were held but base + 2
      // was taken, the first two must not stay occupied.
      for (int i = 0; i < 3; ++i) held[i].reset();
    }
    // ADD_FAILURE does not end the test, so callers also have to check for the 0 returned here.
    ADD_FAILURE() << "no three consecutive free ports";
    return 0;
  }

  // The order of these members matters: the thread is built with a pointer to |ss_| and the
  // factory with one to |thread_|, and destruction runs in reverse.
  PhysicalSocketServer ss_;
  Thread thread_;
  BasicPacketSocketFactory factory_;
  // Port 0 lets the system pick a free port, so tests read the real one back from GetLocalAddress.
  const SocketAddress any_local_{"127.0.0.1", 0};
};

TEST_F(BasicPacketSocketFactoryTest, UdpSocketIsBoundWithinThePortRange) {
  std::unique_ptr<AsyncSocket> held[3];
  const int p = HoldThreePorts(SOCK_DGRAM, held);
  ASSERT_NE(0, p);

  // The expected log numbers separate the causes: 10048 when the last Bind met a taken port, 10022
  // for the WSAEINVAL that BindSocket sets itself, and 0 when no Bind was tried.
  struct Case {
    const char* name;
    bool keep_held[3];  // which of p, p+1, p+2 stay taken
    int local_port;
    int min_port, max_port;
    int expected_port;  // -1: no socket; 0: any port the system picks
    const char* log;    // expected log line when there is no socket
  } cases[] = {
      {"0-0 binds the address as given", {true, false, true}, p + 1, 0, 0, p + 1, nullptr},
      {"0-0 with port 0 lets the system pick", {true, true, true}, 0, 0, 0, 0, nullptr},
      {"first free port after taken ones", {true, true, false}, 0, p, p + 2, p + 2, nullptr},
      {"the range ignores the address's own port", {false, true, true}, p + 2, p, p + 2, p, nullptr},
      {"every port taken", {true, true, true}, 0, p, p + 2, -1,
       "UDP bind failed with error 10048"},
      {"minimum above maximum tries nothing", {true, true, true}, 0, 6000, 5999, -1,
       "UDP bind failed with error 0"},
      {"minimum 0 lets the system pick first", {true, true, true}, 0, 0, p, 0, nullptr},
      {"ports beyond 65535 are refused", {false, false, false}, 0, 65000, 70000, -1,
       "UDP bind failed with error 10022"},
      {"negative ports are refused", {false, false, false}, 0, -5, 10, -1,
       "UDP bind failed with error 10022"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share |held|, so each one first brings the three ports to its own pattern.
    for (int i = 0; i < 3; ++i) {
      if (!c.keep_held[i]) {
        held[i].reset();
      } else if (!held[i]) {
        // The previous case may have bound this port, but its socket was destroyed at the end of
        // that iteration. The first case uses p + 1, for example, and the second takes it back.
        held[i] = Hold(SOCK_DGRAM, p + i);
        ASSERT_TRUE(held[i]);
      }
    }
    LogCapture log(LS_INFO);
    std::unique_ptr<AsyncPacketSocket> s(
        factory_.CreateUdpSocket(SocketAddress("127.0.0.1", c.local_port),
                                 c.min_port, c.max_port));
    if (c.expected_port < 0) {
      EXPECT_FALSE(s);
      EXPECT_NE(std::string::npos, log.text().find(c.log)) << log.text();
      continue;
    }
    ASSERT_TRUE(s);
    EXPECT_EQ(AsyncPacketSocket::STATE_BOUND, s->GetState());
    EXPECT_EQ("127.0.0.1", s->GetLocalAddress().ipaddr().ToString());
    if (c.expected_port > 0) {
      EXPECT_EQ(c.expected_port, s->GetLocalAddress().port());
    } else {
      // The system chose the port, so all that can be checked is that a real one was assigned.
      EXPECT_NE(0, s->GetLocalAddress().port());
    }
  }
}

TEST_F(BasicPacketSocketFactoryTest, ServerAndClientTcpSocketsExchangePackets) {
  std::unique_ptr<AsyncSocket> held[3];
  const int p = HoldThreePorts(SOCK_STREAM, held);
  ASSERT_NE(0, p);
  // Leaves p and p + 1 taken, so the server has to walk the range up to p + 2.
  held[2].reset();

  std::unique_ptr<AsyncPacketSocket> server(
      factory_.CreateServerTcpSocket(any_local_, p, p + 2, false));
  ASSERT_TRUE(server);
  EXPECT_EQ(p + 2, server->GetLocalAddress().port());
  EXPECT_EQ(AsyncPacketSocket::STATE_BOUND, server->GetState());
  FactoryPacketRecorder server_rec;
  server_rec.Attach(server.get());

  std::unique_ptr<AsyncPacketSocket> client(factory_.CreateClientTcpSocket(
      any_local_, server->GetLocalAddress(), ProxyInfo(), "agent", false));
  ASSERT_TRUE(client);
  // The connect is still under way because nothing has been pumped since the call. This also
  // leaves time to attach the recorder before SignalConnect fires.
  EXPECT_EQ(AsyncPacketSocket::STATE_CONNECTING, client->GetState());
  FactoryPacketRecorder client_rec;
  client_rec.Attach(client.get());
  // Waits for both ends, since the client's connect and the server's accept may be reported in
  // either order.
  ASSERT_TRUE(PumpUntil([&] {
    return client_rec.connects == 1 && server_rec.accepted.size() == 1;
  }));
  EXPECT_EQ(AsyncPacketSocket::STATE_CONNECTED, client->GetState());

  int nodelay = -1;
  EXPECT_EQ(0, client->GetOption(Socket::OPT_NODELAY, &nodelay));
  // Any nonzero value means the option is on.
  EXPECT_NE(0, nodelay);

  FactoryPacketRecorder conn_rec;
  // The accepted connection is a separate socket with its own signals; packets sent by the client
  // arrive there and not at the listener.
  conn_rec.Attach(server_rec.accepted[0].get());
  // Send reports the payload size, without the framing bytes added on the wire.
  ASSERT_EQ(4, client->Send("ping", 4));
  ASSERT_TRUE(PumpUntil([&] { return conn_rec.packets.size() == 1; }));
  ASSERT_EQ(4, server_rec.accepted[0]->Send("pong", 4));
  ASSERT_TRUE(PumpUntil([&] { return client_rec.packets.size() == 1; }));
  EXPECT_EQ("ping", conn_rec.packets[0]);
  EXPECT_EQ("pong", client_rec.packets[0]);

  // With the hello flag the listener (wrapped in the hello layer) still
  // listens and accepts.
  std::unique_ptr<AsyncPacketSocket> hello_server(
      factory_.CreateServerTcpSocket(any_local_, 0, 0, true));
  ASSERT_TRUE(hello_server);
  EXPECT_EQ(AsyncPacketSocket::STATE_BOUND, hello_server->GetState());
  FactoryPacketRecorder hello_rec;
  hello_rec.Attach(hello_server.get());
  // This client sends no hello, so the check goes no further than the accept.
  std::unique_ptr<AsyncPacketSocket> plain(factory_.CreateClientTcpSocket(
      any_local_, hello_server->GetLocalAddress(), ProxyInfo(), "agent", false));
  ASSERT_TRUE(plain);
  EXPECT_TRUE(PumpUntil([&] { return hello_rec.accepted.size() == 1; }));
}

// What a peer expects to read and what it answers, step by step.
struct Step {
  std::string expect;  // exact bytes; with |until_blank_line| a prefix
  bool until_blank_line;
  std::string reply;
};

// Plays the far end by hand to show which layers the factory adds and in what order. Each case
// lists what the peer must read and answer before the client may report a connection; afterwards
// one framed packet goes each way.
TEST_F(BasicPacketSocketFactoryTest, ClientSocketIsWrappedInProxyAndHelloLayers) {
  // A raw socket instead of a packet socket, so that handshake and framing bytes are seen as sent.
  std::unique_ptr<AsyncSocket> listener(ss_.CreateAsyncSocket(SOCK_STREAM));
  ASSERT_EQ(0, listener->Bind(any_local_));
  ASSERT_EQ(0, listener->Listen(5));
  // The peer plays both the proxy and the destination.
  const SocketAddress peer = listener->GetLocalAddress();
  // The hello is binary, so its size is passed explicitly instead of relying on a terminator.
  const std::string client_hello(reinterpret_cast<const char*>(kSslClientHello),
                                 kSslClientHelloSize);
  const std::string server_hello(reinterpret_cast<const char*>(kSslServerHello),
                                 kSslServerHelloSize);
  // Only this first line is compared; the header lines after it are read up to the blank line and
  // dropped.
  const std::string connect_line =
      "CONNECT " + peer.ToString() + " HTTP/1.0\r\n";
  // A SOCKS 5 connect request: version 5, command 1, a reserved 0, address type 1 for IPv4, then
  // 127.0.0.1. The port follows with its high byte first, so 50000 (0xC350) is sent as C3 50.
  std::string socks_request("\x05\x01\x00\x01\x7f\x00\x00\x01", 8);
  socks_request.push_back(static_cast<char>(peer.port() >> 8));
  socks_request.push_back(static_cast<char>(peer.port() & 0xFF));
  // The reply has the same layout with status 0 for success, so the address and port are reused
  // from offset 4 of the request.
  const std::string socks_reply = std::string("\x05\x00\x00\x01", 4) +
                                  socks_request.substr(4);

  struct Case {
    const char* name;
    ProxyType proxy;
    bool ssl;
    std::vector<Step> steps;
  } cases[] = {
      {"direct", PROXY_TYPE_NONE, false, {}},
      {"hello only", PROXY_TYPE_NONE, true, {{client_hello, false, server_hello}}},
      {"hello over the HTTPS proxy tunnel", PROXY_TYPE_HTTPS, true,
       {{connect_line, true, "HTTP/1.0 200 Connection established\r\n\r\n"},
        {client_hello, false, server_hello}}},
      {"SOCKS 5 tunnel", PROXY_TYPE_SOCKS5, false,
       {{std::string("\x05\x01\x00", 3), false, std::string("\x05\x00", 2)},
        {socks_request, false, socks_reply}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProxyInfo proxy;
    proxy.type = c.proxy;
    // Set in every case, but without effect for PROXY_TYPE_NONE, where the factory adds no proxy
    // layer.
    proxy.address = peer;
    std::unique_ptr<AsyncPacketSocket> client(
        factory_.CreateClientTcpSocket(any_local_, peer, proxy, "agent", c.ssl));
    ASSERT_TRUE(client);
    FactoryPacketRecorder rec;
    rec.Attach(client.get());

    std::unique_ptr<AsyncSocket> conn;
    ASSERT_TRUE(PumpUntil([&] {
      // The guard matters because PumpUntil runs the predicate again after success; a second
      // Accept would replace the connection, most likely with null.
      if (!conn) conn.reset(listener->Accept(nullptr));
      return conn != nullptr;
    }));

    std::string got;
    char buf[4096];
    auto read_more = [&] {
      int n = conn->Recv(buf, sizeof(buf));
      // Zero or negative results mean there is nothing to add yet. Bytes collect in |got| because
      // one message may arrive in several pieces.
      if (n > 0) got.append(buf, n);
    };
    for (const Step& step : c.steps) {
      // Checked before each answer: a layer must hold back the connect signal until its own
      // handshake is over.
      EXPECT_EQ(0, rec.connects) << "connected before the handshake ended";
      size_t end = 0;
      ASSERT_TRUE(PumpUntil([&] {
        read_more();
        if (step.until_blank_line) {
          size_t blank = got.find("\r\n\r\n");
          // |end| is the size of the complete message including the 4-byte terminator, or 0 while
          // more is needed.
          end = blank == std::string::npos ? 0 : blank + 4;
        } else {
          end = got.size() >= step.expect.size() ? step.expect.size() : 0;
        }
        return end > 0;
      })) << "peer got: " << got.size() << " bytes";
      EXPECT_EQ(step.expect, got.substr(0, step.until_blank_line ? step.expect.size() : end));
      // Removes just this step's bytes, so anything sent early stays in |got| and shows up in a
      // later comparison.
      got.erase(0, end);
      ASSERT_EQ(static_cast<int>(step.reply.size()),
                conn->Send(step.reply.data(), step.reply.size()));
    }
    // The direct case has no steps and reaches this point at once.
    ASSERT_TRUE(PumpUntil([&] { return rec.connects == 1; }));
    // Nothing beyond the scripted handshake may have been sent before the first packet.
    EXPECT_EQ("", got);

    // Framed packets pass through every layer unchanged.
    ASSERT_EQ(3, client->Send("pkt", 3));
    ASSERT_TRUE(PumpUntil([&] {
      read_more();
      // Two framing bytes and the three of "pkt".
      return got.size() >= 5;
    }));
    EXPECT_EQ(LengthPrefixed("pkt"), got);
    const std::string answer = LengthPrefixed("ans");
    ASSERT_EQ(5, conn->Send(answer.data(), answer.size()));
    ASSERT_TRUE(PumpUntil([&] { return rec.packets.size() == 1; }));
    EXPECT_EQ("ans", rec.packets[0]);
  }
}

// Each of these failures happens inside the factory call itself, so nothing is pumped. The log
// text shows whether Bind or Connect refused.
TEST_F(BasicPacketSocketFactoryTest, ClientSocketFailuresGiveNoSocketAndALogLine) {
  std::unique_ptr<AsyncSocket> taken(ss_.CreateAsyncSocket(SOCK_STREAM));
  ASSERT_EQ(0, taken->Bind(any_local_));
  ASSERT_EQ(0, taken->Listen(5));
  const SocketAddress taken_address = taken->GetLocalAddress();

  ProxyInfo long_user;
  long_user.type = PROXY_TYPE_SOCKS5;
  long_user.address = taken_address;
  // SOCKS 5 sends the user name's length in one byte, so 255 is the limit and 256 is the first
  // length that cannot be sent.
  long_user.username = std::string(256, 'u');

  struct Case {
    const char* name;
    SocketAddress local;
    SocketAddress remote;
    ProxyInfo proxy;
    const char* log;
  } cases[] = {
      {"local port taken", taken_address, taken_address, ProxyInfo(),
       "TCP bind failed with error 10048"},
      {"IPv6 peer for an IPv4 socket", any_local_, SocketAddress("::1", 80), ProxyInfo(),
       "TCP connect failed with error 10047"},
      {"SOCKS user name too long", any_local_, taken_address, long_user,
       "TCP connect failed with error 10022"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log(LS_INFO);
    std::unique_ptr<AsyncPacketSocket> s(
        factory_.CreateClientTcpSocket(c.local, c.remote, c.proxy, "agent", false));
    EXPECT_FALSE(s);
    EXPECT_NE(std::string::npos, log.text().find(c.log)) << log.text();
  }

  // A listening socket on a taken port fails the same way.
  LogCapture log(LS_INFO);
  // The 0-0 range makes the factory bind |taken_address| with its own port, which |taken| still
  // holds.
  EXPECT_FALSE(factory_.CreateServerTcpSocket(taken_address, 0, 0, false));
  EXPECT_NE(std::string::npos, log.text().find("TCP bind failed with error 10048"))
      << log.text();
}

// A null thread leaves the factory with no source of sockets, so each call returns before any bind
// or connect and the addresses are never used.
TEST(BasicPacketSocketFactoryNoServerTest, NoSocketServerGivesNoSockets) {
  BasicPacketSocketFactory factory(nullptr);
  const SocketAddress local("127.0.0.1", 0);
  EXPECT_FALSE(factory.CreateUdpSocket(local, 0, 0));
  EXPECT_FALSE(factory.CreateServerTcpSocket(local, 0, 0, false));
  EXPECT_FALSE(factory.CreateClientTcpSocket(local, SocketAddress("127.0.0.1", 9),
                                             ProxyInfo(), "", false));
}

}  // namespace
}  // namespace vesk_base
