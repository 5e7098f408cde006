#include "vesk/base/physicalsocket.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "gtest/gtest.h"
#include "platform/errors.h"
#include "vesk/base/physicalsocketserver.h"
#include "vesk/base/socketaddress.h"

namespace vesk_base {
namespace {

const IPAddress kLoopback(0x7F000001u);

TEST(IsBlockingErrorTest, CoversWouldBlockAndInProgressOnly) {
  struct Case {
    int error;
    bool blocking;
  } cases[] = {
      {11, true},           {WSAEWOULDBLOCK, true}, {WSAEINPROGRESS, true},
      {0, false},           {WSAEALREADY, false},   {WSAECONNRESET, false},
      {WSAENOTCONN, false}, {EINPROGRESS, false},
  };
  for (const Case& c : cases) EXPECT_EQ(c.blocking, IsBlockingError(c.error)) << c.error;
}

class PhysicalSocketTest : public testing::Test {
 protected:
  PhysicalSocketServer ss_;
};

TEST_F(PhysicalSocketTest, CreateSetsStateAndDatagramEvents) {
  std::unique_ptr<Socket> tcp(ss_.CreateSocket(SOCK_STREAM));
  ASSERT_TRUE(tcp);
  EXPECT_EQ(Socket::CS_CLOSED, tcp->GetState());
  std::unique_ptr<Socket> udp6(ss_.CreateSocket(kAfInet6, SOCK_DGRAM));
  ASSERT_TRUE(udp6);
  // The project's IPv6 family value reaches the system as its own.
  EXPECT_EQ(0, udp6->Bind(SocketAddress("::1", 0)));
  EXPECT_EQ(kAfInet6, udp6->GetLocalAddress().family());
  // A family the system does not know gives no socket.
  EXPECT_EQ(nullptr, ss_.CreateSocket(12345, SOCK_STREAM));
  EXPECT_EQ(nullptr, ss_.CreateAsyncSocket(12345, SOCK_STREAM));
}

TEST_F(PhysicalSocketTest, BlockingStyleSocketsTalkWithoutTheLoop) {
  std::unique_ptr<Socket> server(ss_.CreateSocket(SOCK_STREAM));
  ASSERT_EQ(0, server->Bind(SocketAddress(kLoopback, 0)));
  ASSERT_EQ(0, server->Listen(1));
  std::unique_ptr<Socket> client(ss_.CreateSocket(SOCK_STREAM));
  ASSERT_EQ(0, client->Connect(server->GetLocalAddress()));
  EXPECT_EQ(Socket::CS_CONNECTED, client->GetState());
  std::unique_ptr<AsyncSocket> accepted(server->Accept(nullptr));
  ASSERT_TRUE(accepted);
  ASSERT_EQ(4, client->Send("data", 4));
  char buf[8];
  int n = -1;
  // The accepted socket is non-blocking; the bytes are on loopback already
  // or arrive within a few polls.
  for (int i = 0; i < 100 && n < 0; ++i) {
    n = accepted->Recv(buf, sizeof(buf));
    if (n < 0) ss_.Wait(5, true);
  }
  EXPECT_EQ(4, n);
}

TEST_F(PhysicalSocketTest, Options) {
  std::unique_ptr<Socket> tcp(ss_.CreateSocket(SOCK_STREAM));
  std::unique_ptr<Socket> udp(ss_.CreateSocket(SOCK_DGRAM));
  std::unique_ptr<Socket> udp6(ss_.CreateSocket(kAfInet6, SOCK_DGRAM));
  int value = -1;

  EXPECT_EQ(0, tcp->SetOption(Socket::OPT_NODELAY, 1));
  EXPECT_EQ(0, tcp->GetOption(Socket::OPT_NODELAY, &value));
  EXPECT_EQ(1, value);

  for (Socket* s : {udp.get(), udp6.get()}) {
    for (int df : {1, 0}) {
      EXPECT_EQ(0, s->SetOption(Socket::OPT_DONTFRAGMENT, df));
      EXPECT_EQ(0, s->GetOption(Socket::OPT_DONTFRAGMENT, &value));
      EXPECT_EQ(df, value);
    }
  }

  // The system reserves twice the requested buffer and reports that.
  for (Socket::Option opt : {Socket::OPT_RCVBUF, Socket::OPT_SNDBUF}) {
    EXPECT_EQ(0, udp->SetOption(opt, 32768));
    EXPECT_EQ(0, udp->GetOption(opt, &value));
    EXPECT_GE(value, 32768);
  }
}

TEST_F(PhysicalSocketTest, UnknownOptionFailsWithoutASystemCall) {
  // On a socket without a handle every real option reaches the system and
  // fails there with a bad-handle error; the unknown one never gets there.
  std::unique_ptr<Socket> s(ss_.CreateSocket(SOCK_STREAM));
  ASSERT_EQ(0, s->Close());
  int value = 7;
  EXPECT_EQ(-1, s->GetOption(Socket::OPT_NODELAY, &value));
  EXPECT_EQ(WSAEBADF, s->GetError());
  EXPECT_EQ(-1, s->GetOption(static_cast<Socket::Option>(4), &value));
  EXPECT_EQ(WSAENOPROTOOPT, s->GetError());
  EXPECT_EQ(7, value);
  EXPECT_EQ(-1, s->SetOption(static_cast<Socket::Option>(4), 1));
  EXPECT_EQ(WSAENOPROTOOPT, s->GetError());
}

TEST_F(PhysicalSocketTest, FailuresKeepTheErrorOnTheSocket) {
  std::unique_ptr<Socket> a(ss_.CreateSocket(SOCK_DGRAM));
  std::unique_ptr<Socket> b(ss_.CreateSocket(SOCK_DGRAM));
  ASSERT_EQ(0, a->Bind(SocketAddress(kLoopback, 0)));
  EXPECT_EQ(0, a->GetError());
  EXPECT_EQ(-1, b->Bind(a->GetLocalAddress()));
  EXPECT_EQ(WSAEADDRINUSE, b->GetError());
  EXPECT_EQ(0, a->GetError());

  // Address queries of an unconnected socket give an empty address.
  EXPECT_TRUE(b->GetRemoteAddress().IsNil());

  b->SetError(1234);
  EXPECT_EQ(1234, b->GetError());
  EXPECT_EQ(0, b->Close());
  EXPECT_EQ(0, b->Close());  // nothing left to close
  EXPECT_EQ(Socket::CS_CLOSED, b->GetState());
}

TEST_F(PhysicalSocketTest, EstimateMtuNeedsAConnectedSocket) {
  std::unique_ptr<Socket> udp(ss_.CreateSocket(SOCK_DGRAM));
  uint16_t mtu = 0;
  EXPECT_EQ(-1, udp->EstimateMTU(&mtu));
  EXPECT_EQ(WSAENOTCONN, udp->GetError());
  EXPECT_EQ(0, mtu);
}

// The first plateau that fits the loopback path (MTU 65536) is the largest;
// an IPv6 estimate subtracts the larger header and still fits. Needs an
// ICMP socket the system lets us open.
TEST_F(PhysicalSocketTest, EstimateMtuOnLoopback) {
  struct Case {
    const char* address;
    int family;
  } cases[] = {{"127.0.0.1", AF_INET}, {"::1", kAfInet6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    int probe_family = c.family == kAfInet6 ? AF_INET6 : AF_INET;
    int proto = c.family == kAfInet6 ? static_cast<int>(IPPROTO_ICMPV6)
                                     : static_cast<int>(IPPROTO_ICMP);
    int probe = socket(probe_family, SOCK_DGRAM, proto);
    if (probe < 0) probe = socket(probe_family, SOCK_RAW, proto);
    if (probe < 0) GTEST_SKIP() << "ICMP sockets are not permitted here";
    close(probe);

    std::unique_ptr<Socket> peer(ss_.CreateSocket(c.family, SOCK_DGRAM));
    ASSERT_EQ(0, peer->Bind(SocketAddress(c.address, 0)));
    std::unique_ptr<Socket> udp(ss_.CreateSocket(c.family, SOCK_DGRAM));
    ASSERT_EQ(0, udp->Connect(peer->GetLocalAddress()));
    uint16_t mtu = 0;
    ASSERT_EQ(0, udp->EstimateMTU(&mtu)) << udp->GetError();
    EXPECT_EQ(65535, mtu);
  }
}

}  // namespace
}  // namespace vesk_base
