/*
 * Checks the SOCKS 5 client handshake of AsyncSocksProxySocket byte by byte over a fake socket,
 * then end to end through a real proxy server. In the fake tests Make builds a fake, a client and
 * a recorder, Connected() and Feed() play the proxy's side, and TakeSent() and the recorder's
 * counters show how the client answered. The steps have to be fed in protocol order: greeting,
 * optional login, connect reply, then payload. The tests with a server write its configuration,
 * start it on a free port and pass thirteen bytes to an echo server behind it.
 */
#include "vesk/base/asyncsocksproxysocket.h"

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/testing/missing.h"
#include "vesk/base/socketadapters_testutil.h"

namespace vesk_base {
namespace {

using testing_util::FakeAsyncSocket;
using testing_util::LogCapture;
using testing_util::Password;
using testing_util::SignalRecorder;

// The fake tests open no connection to this address; it is compared with the one the fake was
// asked to reach.
const SocketAddress kSocksProxy("127.0.0.1", 1080);

// Takes ints so that values above 127, such as 0xff, can stand in a braced list without a
// narrowing error. Zero bytes stay in the string, where a plain literal would end at the first
// one.
std::string B(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s.push_back(static_cast<char>(b));
  return s;
}

class SocksFakeTest : public testing::Test {
 protected:
  // May run again within a test, once per table row. Replacing socks_ deletes the earlier proxy
  // socket together with its fake, so checks on the old pair must come first and fake_ must be
  // read anew.
  void Make(const std::string& user = "",
            const CryptString& pass = CryptString()) {
    fake_ = new FakeAsyncSocket;
    socks_.reset(new AsyncSocksProxySocket(fake_, kSocksProxy, user, pass));
    rec_.reset(new SignalRecorder(socks_.get()));
  }
  FakeAsyncSocket* fake_ = nullptr;  // owned by socks_
  std::unique_ptr<AsyncSocksProxySocket> socks_;
  std::unique_ptr<SignalRecorder> rec_;
};

TEST_F(SocksFakeTest, GreetingOffersLoginOnlyWithAUserName) {
  Make();
  ASSERT_EQ(0, socks_->Connect(SocketAddress("127.0.0.1", 7)));
  EXPECT_EQ(kSocksProxy, fake_->remote);
  fake_->Connected();
  // Version 5, a count of one, then method 0, no login. With a user name the count becomes 2 and
  // method 2, user name and password, joins the list.
  EXPECT_EQ(B({5, 1, 0}), fake_->TakeSent());

  Make("u", Password("p"));
  socks_->Connect(SocketAddress("127.0.0.1", 7));
  fake_->Connected();
  EXPECT_EQ(B({5, 2, 0, 2}), fake_->TakeSent());
}

TEST_F(SocksFakeTest, ConnectRequestCarriesTheDestinationKind) {
  // The fourth byte is 1 for IPv4, 3 for a name and 4 for IPv6. A name is sent unresolved behind
  // its length, 10 for relay.test, and the port comes last in network order: 443 is 0x01bb, hence
  // the bytes 1 and 0xbb.
  struct Case {
    SocketAddress dest;
    std::string request;
  } cases[] = {
      {SocketAddress("127.0.0.1", 0x1234),
       B({5, 1, 0, 1, 127, 0, 0, 1, 0x12, 0x34})},
      {SocketAddress("relay.test", 443),
       B({5, 1, 0, 3, 10}) + "relay.test" + B({1, 0xbb})},
      {SocketAddress("::1", 80),
       B({5, 1, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0,
          80})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dest.ToString());
    Make();
    socks_->Connect(c.dest);
    fake_->Connected();
    // Drops the greeting, so that the next TakeSent holds the connect request alone.
    fake_->TakeSent();
    fake_->Feed(B({5, 0}));
    EXPECT_EQ(c.request, fake_->TakeSent());
    EXPECT_EQ(AsyncSocksProxySocket::SS_CONNECT, socks_->socks_state());
  }
}

TEST_F(SocksFakeTest, LoginThenSplitConnectReplyThenTunnelData) {
  Make("alice", Password("secret"));
  socks_->Connect(SocketAddress("127.0.0.1", 7));
  fake_->Connected();
  fake_->TakeSent();
  // Choosing method 2 starts the login exchange, which has a version byte of its own, 1. The
  // length and text of the user name follow (5, alice), then those of the password (6, secret).
  // The connect request goes out after the reply 1, 0.
  fake_->Feed(B({5, 2}));
  EXPECT_EQ(B({1, 5}) + "alice" + B({6}) + "secret", fake_->TakeSent());
  fake_->Feed(B({1, 0}));
  EXPECT_EQ(B({5, 1, 0, 1, 127, 0, 0, 1, 0, 7}), fake_->TakeSent());

  // The reply comes in two reads; nothing happens until it is whole.
  fake_->Feed(B({5, 0, 0, 1, 127, 0}));
  EXPECT_EQ(0, rec_->connects);
  EXPECT_EQ(Socket::CS_CONNECTING, socks_->GetState());
  // Four bytes complete the ten-byte reply, whose bound port 0x3039 is 12345. The payload behind
  // them is already off the wire, so it needs a read signal from the proxy socket itself; no
  // further socket event would announce it.
  fake_->Feed(B({0, 1, 0x30, 0x39}) + "data");
  EXPECT_EQ(1, rec_->connects);
  EXPECT_EQ(1, rec_->reads);
  EXPECT_EQ(Socket::CS_CONNECTED, socks_->GetState());
  // The remote address is the destination asked for, neither the proxy nor the bound address from
  // the reply.
  EXPECT_EQ(SocketAddress("127.0.0.1", 7), socks_->GetRemoteAddress());
  char buf[16];
  ASSERT_EQ(4, socks_->Recv(buf, sizeof(buf)));
  EXPECT_EQ("data", std::string(buf, 4));
}

TEST_F(SocksFakeTest, BoundAddressOfEveryKindIsAccepted) {
  // Both kinds have their own length: 4 + 1 + 4 + 2 = 11 bytes for the name and 4 + 16 + 2 = 22
  // for IPv6. Holding back the last byte shows that the parser waits for exactly that many.
  const std::string replies[] = {
      B({5, 0, 0, 3, 4}) + "host" + B({0, 1}),
      B({5, 0, 0, 4, 0x20, 1, 0xd, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1,
         0, 2}),
  };
  for (const std::string& reply : replies) {
    // Made anew for each reply, because the check below accepts either text and the first reply's
    // log would otherwise satisfy it for the second.
    LogCapture log;
    Make();
    socks_->Connect(SocketAddress("127.0.0.1", 7));
    fake_->Connected();
    fake_->Feed(B({5, 0}));
    fake_->Feed(reply.substr(0, reply.size() - 1));
    EXPECT_EQ(0, rec_->connects);
    fake_->Feed(reply.substr(reply.size() - 1));
    EXPECT_EQ(1, rec_->connects);
    EXPECT_TRUE(log.Contains("Bound on host:1") ||
                log.Contains("Bound on 2001:db8::1:2"))
        << log.text();
  }
}

TEST_F(SocksFakeTest, RefusalsCloseWithTheirErrors) {
  struct Case {
    const char* name;
    bool login;
    std::vector<std::string> replies;
    // What the close signal carries: WSAEACCES when the login step fails, 0 for the other rows.
    int close_error;
  } cases[] = {
      {"wrong version", false, {B({4, 0})}, 0},
      {"no acceptable method", false, {B({5, 0xff})}, 0},
      {"login refused", true, {B({5, 2}), B({1, 1})}, WSAEACCES},
      {"login reply of another version", true, {B({5, 2}), B({5, 0})},
       WSAEACCES},
      {"connect refused", false, {B({5, 0}), B({5, 5, 0, 1, 0, 0, 0, 0, 0, 0})},
       0},
      {"unknown address type", false, {B({5, 0}), B({5, 0, 0, 9, 0, 0})}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make(c.login ? "u" : "", Password("p"));
    socks_->Connect(SocketAddress("127.0.0.1", 7));
    fake_->Connected();
    for (const std::string& r : c.replies) fake_->Feed(r);
    EXPECT_EQ(0, rec_->connects);
    EXPECT_EQ(1, rec_->closes);
    EXPECT_EQ(c.close_error, rec_->close_error);
    // The socket's own error says "access" whatever went wrong.
    EXPECT_EQ(WSAEACCES, socks_->GetError());
    EXPECT_EQ(Socket::CS_CLOSED, socks_->GetState());
    // A failed handshake must not leave the connection to the proxy open, nor close it twice.
    EXPECT_EQ(1, fake_->closes);
  }
}

TEST_F(SocksFakeTest, FieldsLongerThanTheLengthByteAreRefusedUntouched) {
  // SOCKS puts a one-byte length before user name, password and host name, so 255 is the longest
  // that fits and 256 would wrap to 0. Connect itself refuses such a field, before the proxy is
  // dialled, as the connects count of 0 shows.
  const std::string n255(255, 'n'), n256(256, 'n');
  struct Case {
    std::string user, pass, host;
    bool ok;
  } cases[] = {
      {n255, n255, n255, true},
      {n256, "p", "relay.test", false},
      {"u", n256, "relay.test", false},
      {"", "", n256, false},
  };
  for (const Case& c : cases) {
    LogCapture log(LS_WARNING);
    Make(c.user, Password(c.pass));
    int rc = socks_->Connect(SocketAddress(c.host, 443));
    if (c.ok) {
      EXPECT_EQ(0, rc);
      EXPECT_EQ(1, fake_->connects);
    } else {
      EXPECT_EQ(-1, rc);
      EXPECT_EQ(WSAEINVAL, socks_->GetError());
      EXPECT_EQ(0, fake_->connects);
      EXPECT_TRUE(log.Contains("longer than 255 bytes"));
    }
  }
}

// Through a real SOCKS 5 server on loopback.
class DanteTest : public testing::Test {
 protected:
  void SetUp() override {
    binary_ = testing_util::FindProgram("danted");
    if (binary_.empty()) VESK_TEST_MISSING() << "danted is not installed";
    ASSERT_TRUE(dir_.ok());
    // Shares ss_ with the client sockets, so the pumping in RoundTrip serves the echo end as well.
    echo_.reset(new testing_util::EchoServer(&ss_));
  }

  // The server's configuration file for listening on |port|.
  std::string Config(const std::string& method, int port) {
    // |method| decides the login inside the SOCKS dialogue, while clientmethod stays none. The
    // rules admit loopback clients and let them connect to loopback destinations.
    return dir_.Write("danted.conf",
                      "logoutput: " + dir_.Track(dir_.path() + "/danted.log") +
                          "\ninternal: 127.0.0.1 port = " + std::to_string(port) +
                          "\nexternal: 127.0.0.1\nclientmethod: none\nsocksmethod: " + method +
                          "\nuser.privileged: root\nuser.unprivileged: nobody\n"
                          "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
                          "socks pass { from: 127.0.0.0/8 to: 127.0.0.0/8 command: connect }\n");
  }

  // Opens a tunnel to |dest| through the proxy on port_, which must be running, and waits for 13
  // bytes to come back. Returns -1 when the tunnel opened and otherwise the error of the close
  // signal; 0 is one of those errors, so it can't stand for success. Input is appended, so callers
  // clear |echoed| between trips.
  int RoundTrip(const std::string& user, const CryptString& pass,
                const SocketAddress& dest, std::string* echoed) {
    AsyncSocksProxySocket socket(ss_.CreateAsyncSocket(SOCK_STREAM),
                                 SocketAddress("127.0.0.1", port_), user, pass);
    SignalRecorder rec(&socket);
    rec.on_read = [&](AsyncSocket* s) {
      char buf[256];
      int n;
      while ((n = s->Recv(buf, sizeof(buf))) > 0) echoed->append(buf, n);
    };
    int rc = socket.Connect(dest);
    // A non-blocking connect usually reports that it is still under way, which is no failure.
    EXPECT_TRUE(rc == 0 || IsBlockingError(socket.GetError()));
    EXPECT_TRUE(testing_util::PumpUntil(
        &ss_, [&] { return rec.connects > 0 || rec.closes > 0; }));
    if (rec.closes > 0) return rec.close_error;
    EXPECT_EQ(13, socket.Send("through socks", 13));
    EXPECT_TRUE(
        testing_util::PumpUntil(&ss_, [&] { return echoed->size() >= 13; }));
    return -1;
  }

  std::string binary_;
  // Declared before echo_, which is built on it: members are destroyed in reverse order, so the
  // echo server goes first.
  PhysicalSocketServer ss_;
  testing_util::TempFolder dir_;
  std::unique_ptr<testing_util::EchoServer> echo_;
  testing_util::ProxyProcess proxy_;
  // Filled in by StartOnFreePort, then dialled by RoundTrip.
  int port_ = 0;
};

TEST_F(DanteTest, TunnelWithoutLoginReachesEchoServer) {
  // The command is a function of the port because the configuration has to name the port that was
  // picked.
  ASSERT_TRUE(proxy_.StartOnFreePort(
      [&](int port) { return std::vector<std::string>{binary_, "-f", Config("none", port)}; },
      &port_))
      << proxy_.error();
  std::string echoed;
  EXPECT_EQ(-1, RoundTrip("", CryptString(), echo_->address(), &echoed));
  EXPECT_EQ("through socks", echoed);

  // A loopback port nobody listens on: the proxy's connect fails.
  echoed.clear();
  int closed = testing_util::FreeLoopbackPort();
  // 0 is the close error of a refused connect, as in the fake tests; -1 would mean that the tunnel
  // opened.
  EXPECT_EQ(0, RoundTrip("", CryptString(), SocketAddress("127.0.0.1", closed),
                         &echoed));
}

// The login is checked against the account database. The test account lives
// only in a private mount namespace of the server, over copies of the
// account files that hold nothing but it and the server's own users.
TEST_F(DanteTest, LoginIsAcceptedOrRefused) {
  std::string unshare = testing_util::FindProgram("unshare");
  std::string mount = testing_util::FindProgram("mount");
  std::string openssl = testing_util::FindProgram("openssl");
  if (geteuid() != 0) GTEST_SKIP() << "a test account in a private mount namespace needs root";
  if (unshare.empty() || mount.empty() || openssl.empty())
    VESK_TEST_MISSING() << "unshare, mount and openssl make the test account; missing:"
                        << (unshare.empty() ? " unshare" : "") << (mount.empty() ? " mount" : "")
                        << (openssl.empty() ? " openssl" : "");

  // The account's password hash, from an independent tool.
  std::string hash;
  {
    std::string cmd = openssl + " passwd -6 -salt vesktest s3cret";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    char buf[256];
    while (fgets(buf, sizeof(buf), p)) hash += buf;
    pclose(p);
    // The line end printed by the tool has to go, or it would break the shadow entry in two.
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r'))
      hash.pop_back();
  }
  ASSERT_FALSE(hash.empty());

  std::string passwd = dir_.Write(
      "passwd",
      "root:x:0:0:root:/root:/bin/sh\n"
      "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n"
      "veskproxy:x:64999:64999::/nonexistent:/usr/sbin/nologin\n");
  std::string shadow = dir_.Write(
      "shadow", "root:*:19000:0:99999:7:::\nnobody:*:19000:0:99999:7:::\n"
                "veskproxy:" + hash + ":19000:0:99999:7:::\n");
  const auto command = [&](int port) {
    // The mounts precede the server in the same shell, so it sees the copies from its first look
    // at the accounts, while the host's own files stay as they are. With exec the server takes the
    // shell's place, and the started process is the server itself.
    std::string script = mount + " --bind " + passwd + " /etc/passwd && " + mount +
                         " --bind " + shadow + " /etc/shadow && exec " + binary_ + " -f " +
                         Config("username", port);
    return std::vector<std::string>{unshare, "-m", "/bin/sh", "-c", script};
  };
  if (!proxy_.StartOnFreePort(command, &port_))
    VESK_TEST_MISSING() << "the server did not start in a private mount namespace: "
                        << proxy_.error();

  std::string echoed;
  EXPECT_EQ(-1, RoundTrip("veskproxy", Password("s3cret"), echo_->address(),
                          &echoed));
  EXPECT_EQ("through socks", echoed);

  echoed.clear();
  // The same running server now gets a wrong password: the login refusal comes back as WSAEACCES
  // and no byte is echoed.
  EXPECT_EQ(WSAEACCES, RoundTrip("veskproxy", Password("wrong"),
                                 echo_->address(), &echoed));
  EXPECT_EQ("", echoed);
}

}  // namespace
}  // namespace vesk_base
