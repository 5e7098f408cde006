/*
 * Checks which layers the factory stacks up and how ProxySocketAdapter gets from Connect through
 * detection to a connected stack. FakeSocketFactory sits at the bottom and counts requests, which
 * shows whether a stack was built at all. FixedDetector supplies a chosen proxy and records the
 * URL it was asked about. Detection completes through the current thread's messages, so tests pump
 * them until the awaited state appears. The last test uses real sockets and a loopback TLS server.
 */
#include "vesk/base/sslsocketfactory.h"
#include "platform/testing/missing.h"
#include "vesk/base/common_testutil.h"

#include <functional>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "platform/errors.h"
#include "platform/tls.h"
#include "vesk/base/asynchttpsproxysocket.h"
#include "vesk/base/asyncsocksproxysocket.h"
#include "vesk/base/autodetectproxy.h"
#include "vesk/base/loggingsocketadapter.h"
#include "vesk/base/thread.h"
#include "vesk/base/tlsadapter.h"
#include "vesk/base/tlsserver_testutil.h"

namespace vesk_base {
namespace {

using testing_util::FakeAsyncSocket;
using testing_util::LogCapture;
using testing_util::SignalRecorder;

using testing_util::PumpMessagesUntil;

// Hands out scripted sockets (or none) and remembers the last one.
class FakeSocketFactory : public SocketFactory {
 public:
  Socket* CreateSocket(int, int) override { return nullptr; }
  Socket* CreateSocket(int type) override { return CreateSocket(AF_INET, type); }
  AsyncSocket* CreateAsyncSocket(int family, int type) override {
    // Counted before the failure check, so a refused request counts too.
    ++created;
    last_family = family;
    last_type = type;
    if (fail) return nullptr;
    // The caller's stack owns the socket; |last| is only for looking at it while that stack lives.
    last = new FakeAsyncSocket;
    return last;
  }
  AsyncSocket* CreateAsyncSocket(int type) override {
    return CreateAsyncSocket(AF_INET, type);
  }
  bool fail = false;
  int created = 0;
  int last_family = -1;
  int last_type = -1;
  FakeAsyncSocket* last = nullptr;
};

// The address matters only for types that use a proxy; PROXY_TYPE_NONE adds no layer and ignores
// it.
ProxyInfo Proxy(ProxyType type) {
  ProxyInfo p;
  p.type = type;
  p.address = SocketAddress("127.0.0.1", 3128);
  return p;
}

struct StackCase {
  const char* name;
  ProxyType proxy;
  const char* tls_host;
  const char* log_label;
  bool binary;
  // Checks the outermost socket.
  std::function<bool(AsyncSocket*)> outer;
};

class SslSocketFactoryStackTest : public ::testing::TestWithParam<StackCase> {};

TEST_P(SslSocketFactoryStackTest, BuildsTheLayersAskedFor) {
  const StackCase& c = GetParam();
  FakeSocketFactory base;
  SslSocketFactory factory(&base, "agent/1");
  // Also turns detection off. Otherwise CreateAsyncSocket would return a ProxySocketAdapter and
  // base.created would stay 0.
  factory.SetProxy(Proxy(c.proxy));
  factory.UseSSL(c.tls_host);
  if (c.log_label) factory.SetLogging(LS_VERBOSE, c.log_label, c.binary);
  // AF_INET6 differs from the default of the overload without a family, so a family lost on the
  // way down would show.
  std::unique_ptr<AsyncSocket> s(factory.CreateAsyncSocket(AF_INET6, SOCK_STREAM));
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(1, base.created);
  EXPECT_EQ(AF_INET6, base.last_family);
  EXPECT_EQ(SOCK_STREAM, base.last_type);
  EXPECT_TRUE(c.outer(s.get()));
}

// Looks at the outermost layer only; what lies beneath is not checked.
template <class T>
bool Is(AsyncSocket* s) {
  return dynamic_cast<T*>(s) != nullptr;
}

// SSL_WAIT shows that StartSSL was called and TLS awaits the connection; an adapter without that
// call would be in SSL_NONE.
bool IsWaitingTls(AsyncSocket* s) {
  TlsAdapter* tls = dynamic_cast<TlsAdapter*>(s);
  return tls && tls->ssl_state() == TlsAdapter::SSL_WAIT;
}

// The two logging cases differ in the binary flag: with it the logger lies below TLS and TLS stays
// outermost, without it the logger is on top.
INSTANTIATE_TEST_SUITE_P(
    Stacks, SslSocketFactoryStackTest,
    ::testing::Values(
        StackCase{"Plain", PROXY_TYPE_NONE, "", nullptr, false,
                  Is<FakeAsyncSocket>},
        StackCase{"Socks", PROXY_TYPE_SOCKS5, "", nullptr, false,
                  Is<AsyncSocksProxySocket>},
        StackCase{"Https", PROXY_TYPE_HTTPS, "", nullptr, false,
                  Is<AsyncHttpsProxySocket>},
        StackCase{"UnknownIsHttps", PROXY_TYPE_UNKNOWN, "", nullptr, false,
                  Is<AsyncHttpsProxySocket>},
        StackCase{"TlsOutermost", PROXY_TYPE_HTTPS, "example.test", nullptr,
                  false, IsWaitingTls},
        StackCase{"BinaryLogUnderTls", PROXY_TYPE_NONE, "example.test", "net",
                  true, IsWaitingTls},
        StackCase{"TextLogOverTls", PROXY_TYPE_NONE, "example.test", "app",
                  false, Is<LoggingSocketAdapter>}),
    [](const ::testing::TestParamInfo<StackCase>& i) {
      // The name becomes part of the test's name, so it must be unique and made of letters, digits
      // or underscores.
      return std::string(i.param.name);
    });

TEST(SslSocketFactoryTest, DetectsPerConnectionUntilAProxyIsSet) {
  FakeSocketFactory base;
  SslSocketFactory factory(&base, "agent/1");
  EXPECT_TRUE(factory.autodetect_proxy());
  std::unique_ptr<AsyncSocket> s(factory.CreateAsyncSocket(SOCK_STREAM));
  EXPECT_NE(nullptr, dynamic_cast<ProxySocketAdapter*>(s.get()));
  EXPECT_EQ(0, base.created);  // the stack waits for the detection

  factory.SetProxy(Proxy(PROXY_TYPE_NONE));
  EXPECT_FALSE(factory.autodetect_proxy());
  s.reset(factory.CreateAsyncSocket(SOCK_STREAM));
  // With no proxy, TLS or logging there is nothing to wrap, so the caller gets the base socket
  // itself.
  EXPECT_EQ(base.last, s.get());
  EXPECT_EQ(AF_INET, base.last_family);

  base.fail = true;
  EXPECT_EQ(nullptr, factory.CreateAsyncSocket(SOCK_STREAM));
  // The base socket is checked before any layer is added, so asking for TLS as well still gives
  // null.
  factory.UseSSL("example.test");
  EXPECT_EQ(nullptr, factory.CreateAsyncSocket(SOCK_STREAM));
}

// A detection that finds |result| without looking at any settings.
class FixedDetector : public AutoDetectProxy {
 public:
  FixedDetector(const std::string& agent, const ProxyInfo& result,
                std::string* url_seen)
      : AutoDetectProxy(agent), result_(result), url_seen_(url_seen) {}

 protected:
  bool GetProxySettings(ProxyInfo* proxy) override {
    *url_seen_ = server_url();
    *proxy = result_;
    return true;
  }

 private:
  ProxyInfo result_;
  // Points into the adapter under test, which therefore has to outlive the detector's use of it.
  std::string* url_seen_;
};

class TestProxySocketAdapter : public ProxySocketAdapter {
 public:
  TestProxySocketAdapter(SslSocketFactory* factory, const ProxyInfo& result)
      : ProxySocketAdapter(factory, AF_INET, SOCK_STREAM), result_(result) {}
  std::string url_seen;
  int detectors = 0;

 protected:
  // The count lets a test prove that a refused Connect never got as far as a detector.
  AutoDetectProxy* CreateDetector(const std::string& agent) override {
    ++detectors;
    return new FixedDetector(agent, result_, &url_seen);
  }

 private:
  ProxyInfo result_;
};

TEST(ProxySocketAdapterTest, RefusesAnEmptyDestination) {
  FakeSocketFactory base;
  SslSocketFactory factory(&base, "agent/1");
  TestProxySocketAdapter a(&factory, Proxy(PROXY_TYPE_NONE));
  LogCapture logs(LS_ERROR);
  // Three forms of an empty destination: the any address as text, as a number, and no address at
  // all. Each is refused before a detector is made, so the adapter stays closed.
  EXPECT_EQ(-1, a.Connect(SocketAddress("0.0.0.0", 443)));
  EXPECT_EQ(-1, a.Connect(SocketAddress(IPAddress(0u), 443)));
  EXPECT_EQ(-1, a.Connect(SocketAddress()));
  EXPECT_EQ(3u, logs.Count("vesk_base::ProxySocketAdapter::Connect: Empty address"));
  EXPECT_EQ(0, a.detectors);
  EXPECT_EQ(WSAEADDRNOTAVAIL, a.GetError());
  EXPECT_EQ(Socket::CS_CLOSED, a.GetState());
  char buf[4];
  EXPECT_EQ(-1, a.Send("x", 1));
  EXPECT_EQ(-1, a.Recv(buf, sizeof(buf)));
  EXPECT_EQ(0, a.Close());
}

TEST(ProxySocketAdapterTest, DetectsThenBuildsAndConnectsTheStack) {
  FakeSocketFactory base;
  SslSocketFactory factory(&base, "agent/1");
  TestProxySocketAdapter a(&factory, Proxy(PROXY_TYPE_SOCKS5));
  SignalRecorder rec(&a);
  SocketAddress dest("localhost", 443);
  EXPECT_EQ(-1, a.Connect(dest));
  EXPECT_EQ(WSAEWOULDBLOCK, a.GetError());
  EXPECT_EQ(Socket::CS_CONNECTING, a.GetState());
  // Completion clears the detector and then builds and connects in the same call, so the stack is
  // in place once detecting() turns false.
  ASSERT_TRUE(PumpMessagesUntil([&] { return !a.detecting(); }));
  EXPECT_EQ("https://localhost/", a.url_seen);
  ASSERT_NE(nullptr, base.last);
  // The SOCKS layer connects to the proxy, then the destination is asked.
  EXPECT_EQ(1, base.last->connects);
  // The base socket goes to the proxy on port 3128, not to port 443 of the destination, which only
  // the SOCKS layer knows.
  EXPECT_EQ(SocketAddress("127.0.0.1", 3128), base.last->remote);
  // A connection still under way must not be reported as a failure.
  EXPECT_EQ(0, rec.closes);
}

TEST(ProxySocketAdapterTest, FailureToBuildAfterDetectionClosesWithError) {
  FakeSocketFactory base;
  base.fail = true;
  SslSocketFactory factory(&base, "agent/1");
  TestProxySocketAdapter a(&factory, Proxy(PROXY_TYPE_NONE));
  SignalRecorder rec(&a);
  // Connect looks the same as in the good case; the lack of a socket shows only after detection,
  // as a close signal.
  EXPECT_EQ(-1, a.Connect(SocketAddress("127.0.0.1", 80)));
  ASSERT_TRUE(PumpMessagesUntil([&] { return rec.closes > 0; }));
  EXPECT_EQ("http://127.0.0.1/", a.url_seen);
  EXPECT_EQ(WSAEADDRNOTAVAIL, rec.close_error);
  EXPECT_EQ(WSAEADDRNOTAVAIL, a.GetError());
  EXPECT_EQ(Socket::CS_CLOSED, a.GetState());
}

TEST(ProxySocketAdapterTest, CloseStopsARunningDetection) {
  FakeSocketFactory base;
  SslSocketFactory factory(&base, "agent/1");
  TestProxySocketAdapter a(&factory, Proxy(PROXY_TYPE_NONE));
  SignalRecorder rec(&a);
  EXPECT_EQ(-1, a.Connect(SocketAddress("127.0.0.1", 80)));
  EXPECT_EQ(0, a.Close());
  EXPECT_FALSE(a.detecting());
  // Gives a late completion the chance to arrive; a detector that was still connected would build
  // a stack here.
  Thread::Current()->ProcessMessages(50);
  EXPECT_EQ(0, base.created);
  EXPECT_EQ(0, rec.connects + rec.closes);
}

// The whole way: detection, then TLS to a loopback server, then data.
TEST(SslSocketFactoryTlsTest, DetectedConnectionCarriesTlsToTheServer) {
  testing_util::TestCertificates certs;
  if (!certs.Make() || testing_util::FindProgram("python3").empty())
    VESK_TEST_MISSING() << "openssl (for the certificates) or python3 (the server) is not installed";
  platform::TlsClient::SetTestTrustAnchor(certs.ca());
  testing_util::TlsTestServer server;
  ASSERT_TRUE(server.Start(&certs, "echo", certs.good()));

  // The thread's own socket server makes real sockets, so the bytes cross the loopback interface.
  SslSocketFactory factory(Thread::Current()->socketserver(), "agent/1");
  // The name for the certificate check comes from here, while Connect below is given a numeric
  // address.
  factory.UseSSL("localhost");
  TestProxySocketAdapter a(&factory, Proxy(PROXY_TYPE_NONE));
  std::string got;
  SignalRecorder rec(&a);
  // Reads until Recv has nothing more, since one signal may stand for more data than the buffer
  // holds.
  rec.on_read = [&](AsyncSocket* s) {
    char buf[256];
    int n;
    while ((n = s->Recv(buf, sizeof(buf))) > 0) got.append(buf, n);
  };
  EXPECT_EQ(-1, a.Connect(SocketAddress("127.0.0.1", server.port())));
  // Waits for either outcome, so a failed handshake ends the wait at once and the next check
  // reports it.
  ASSERT_TRUE(PumpMessagesUntil([&] { return rec.connects + rec.closes > 0; }));
  ASSERT_EQ(1, rec.connects);
  EXPECT_EQ(Socket::CS_CONNECTED, a.GetState());
  EXPECT_EQ(6, a.Send("hello!", 6));
  // The echo may arrive in pieces, so the wait is for the total of six bytes and not for one read.
  ASSERT_TRUE(PumpMessagesUntil([&] { return got.size() >= 6; }));
  EXPECT_EQ("hello!", got);
  a.Close();
  platform::TlsClient::SetTestTrustAnchor("");
}

}  // namespace
}  // namespace vesk_base
