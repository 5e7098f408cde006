/*
 * Checks the CONNECT handshake from two sides. The first fixture puts a fake socket under the
 * proxy socket, so a test plays the proxy byte by byte: it connects, takes the request that was
 * sent, feeds an answer and compares the signals counted by the recorder. This reaches split
 * bodies, reconnects, refusals and leftovers of earlier connections, which a real proxy would not
 * produce on demand. The second fixture runs tinyproxy on loopback with an echo server behind it
 * and sends a message through the finished tunnel. Tests that need a program or login mechanism
 * that is not installed report it as missing.
 */
#include "vesk/base/asynchttpsproxysocket.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/securityacceptor_testutil.h"
#include "platform/testing/missing.h"
#include "platform/testsupport.h"
#include "vesk/base/base64.h"
#include "vesk/base/socketadapters_testutil.h"

namespace vesk_base {
namespace {

using testing_util::FakeAsyncSocket;
using testing_util::LogCapture;
using testing_util::Password;
using testing_util::SignalRecorder;

const SocketAddress kProxy("127.0.0.1", 3128);

// The exact bytes expected of SendRequest, header order included. The text in extra goes just
// before the blank line and must bring its own line ending.
std::string Request(const std::string& dest, const std::string& host,
                    const std::string& extra = "") {
  return "CONNECT " + dest + " HTTP/1.0\r\nUser-Agent: test-agent\r\nHost: " +
         host + "\r\nContent-Length: 0\r\nProxy-Connection: Keep-Alive\r\n" +
         extra + "\r\n";
}

class HttpsProxyFakeTest : public testing::Test {
 protected:
  // May be called again within a test: each call builds a new fake, proxy socket and recorder, so
  // the signal counts start over.
  void Make(const std::string& user = "",
            const CryptString& pass = CryptString()) {
    fake_ = new FakeAsyncSocket;
    proxy_.reset(
        new AsyncHttpsProxySocket(fake_, "test-agent", kProxy, user, pass));
    rec_.reset(new SignalRecorder(proxy_.get()));
  }
  std::string ReadAll() {
    std::string got;
    char buf[256];
    int n;
    while ((n = proxy_->Recv(buf, sizeof(buf))) > 0) got.append(buf, n);
    return got;
  }

  FakeAsyncSocket* fake_ = nullptr;  // owned by proxy_
  std::unique_ptr<AsyncHttpsProxySocket> proxy_;
  std::unique_ptr<SignalRecorder> rec_;
};

TEST_F(HttpsProxyFakeTest, PortEightyWithoutForcingSendsNoConnect) {
  Make();
  // A socket that was never connected counts as closed, because state_ starts as PS_ERROR.
  EXPECT_EQ(Socket::CS_CLOSED, proxy_->GetState());
  ASSERT_EQ(0, proxy_->Connect(SocketAddress("127.0.0.1", 80)));
  // The connection goes to the proxy, while GetRemoteAddress reports the destination the user
  // asked for.
  EXPECT_EQ(kProxy, fake_->remote);
  EXPECT_EQ(SocketAddress("127.0.0.1", 80), proxy_->GetRemoteAddress());
  fake_->Connected();
  EXPECT_EQ(1, rec_->connects);
  EXPECT_EQ("", fake_->TakeSent());
  EXPECT_EQ(Socket::CS_CONNECTED, proxy_->GetState());
  // The user talks HTTP to the proxy directly.
  ASSERT_EQ(3, proxy_->Send("GET", 3));
  EXPECT_EQ("GET", fake_->TakeSent());
}

TEST_F(HttpsProxyFakeTest, TunnelDataInTheSameReadAsTheAnswerIsReadable) {
  Make();
  // Needed because the destination port is 80, for which no CONNECT would be sent otherwise.
  proxy_->SetForceConnect(true);
  proxy_->Connect(SocketAddress("127.0.0.1", 80));
  fake_->Connected();
  EXPECT_EQ(Request("127.0.0.1:80", "127.0.0.1"), fake_->TakeSent());
  EXPECT_EQ(0, rec_->connects);
  EXPECT_EQ(Socket::CS_CONNECTING, proxy_->GetState());

  // The Via line has no effect on the handshake. The blank line completes the tunnel, and the five
  // bytes after it stay in the buffer, which gives one connect signal followed by one read signal.
  fake_->Feed("HTTP/1.1 200 Connection established\r\nVia: x\r\n\r\nhello");
  EXPECT_EQ(1, rec_->connects);
  EXPECT_EQ(1, rec_->reads);
  EXPECT_EQ(Socket::CS_CONNECTED, proxy_->GetState());
  EXPECT_EQ("hello", ReadAll());
}

// The request target carries the port and the Host header does not. A host name goes to the proxy
// as it is, so resolving it is left to the proxy.
TEST_F(HttpsProxyFakeTest, HostHeaderBracketsIPv6AndNamesStayNames) {
  struct Case {
    SocketAddress dest;
    std::string target, host;
  } cases[] = {
      {SocketAddress("::1", 443), "[::1]:443", "[::1]"},
      {SocketAddress("relay.example", 3478), "relay.example:3478",
       "relay.example"},
  };
  for (const Case& c : cases) {
    Make();
    proxy_->Connect(c.dest);
    fake_->Connected();
    EXPECT_EQ(Request(c.target, c.host), fake_->TakeSent());
  }
}

TEST_F(HttpsProxyFakeTest, KeepAliveChallengeIsAnsweredOnTheSameConnection) {
  LogCapture log;
  Make("user", Password("pw"));
  proxy_->Connect(SocketAddress("127.0.0.1", 443));
  fake_->Connected();
  fake_->TakeSent();

  // The body announced by the 407 is skipped, even when it comes split.
  fake_->Feed(
      "HTTP/1.1 407 Proxy Authentication Required\r\n"
      "Proxy-Authenticate: Basic realm=\"r\"\r\n"
      "Proxy-Connection: Keep-Alive\r\nContent-Length: 10\r\n\r\n01234");
  // Only 5 of the 10 body bytes have come, so the second request must still be held back.
  EXPECT_EQ("", fake_->TakeSent());
  fake_->Feed("56789");
  // One connect on the fake means that the login went out on the connection that brought the
  // challenge.
  EXPECT_EQ(1, fake_->connects);
  EXPECT_EQ(Request("127.0.0.1:443", "127.0.0.1",
                    "Proxy-Authorization: Basic dXNlcjpwdw==\r\n"),
            fake_->TakeSent());

  // The uploaded log never holds the credentials.
  EXPECT_TRUE(log.Contains("Proxy-Authorization: REDACTED"));
  // The encoded form of "user:pw", as it stands in the request above.
  EXPECT_FALSE(log.Contains("dXNlcjpwdw=="));

  fake_->Feed("HTTP/1.0 200 OK\r\n\r\n");
  EXPECT_EQ(1, rec_->connects);
  EXPECT_EQ(0, rec_->closes);
}

TEST_F(HttpsProxyFakeTest, ClosingChallengeReconnectsAndDropsTheOldBody) {
  Make("user", Password("pw"));
  proxy_->Connect(SocketAddress("127.0.0.1", 443));
  fake_->Connected();
  fake_->TakeSent();

  // Without a Proxy-Connection: Keep-Alive line the socket takes the connection as closing, and
  // without a length it ends the answer at the blank line. The HTML after it must be dropped: read
  // as the next answer, "<html>" would fail as a status line and end the handshake.
  fake_->Feed(
      "HTTP/1.0 407 Proxy Authentication Required\r\n"
      "Proxy-Authenticate: Basic realm=\"r\"\r\nConnection: close\r\n\r\n"
      "<html>\n\n</html>\n");
  // The socket closes the old connection and dials the proxy again by itself. The user sees no
  // close signal, and nothing is sent until the new connection is up.
  EXPECT_EQ(1, fake_->closes);
  EXPECT_EQ(2, fake_->connects);
  EXPECT_EQ(kProxy, fake_->remote);
  EXPECT_EQ(0, rec_->closes);
  EXPECT_EQ("", fake_->TakeSent());

  fake_->Connected();
  EXPECT_EQ(Request("127.0.0.1:443", "127.0.0.1",
                    "Proxy-Authorization: Basic dXNlcjpwdw==\r\n"),
            fake_->TakeSent());
  fake_->Feed("HTTP/1.0 200 OK\r\n\r\n");
  EXPECT_EQ(1, rec_->connects);
}

// A proxy that asks for an NTLM login on a kept connection: the three
// messages go through the tunnel's requests and the provider's server side
// accepts the user. Run in a child process (the mechanism keeps memory for
// the life of a process).
TEST_F(HttpsProxyFakeTest, NtlmLoginOnAKeptConnection) {
  // A writable array, because mkdtemp replaces the X characters in place.
  char folder[] = "/tmp/vesk-ntlmproxy-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(folder));
  const std::string users = std::string(folder) + "/users";
  FILE* file = fopen(users.c_str(), "w");
  ASSERT_NE(nullptr, file);
  fputs("TESTDOM:alice:s3cret\n", file);
  fclose(file);
  // Set before the child is started, so that the child inherits it.
  platform::ScopedEnv users_env("NTLM_USER_FILE", users);
  // Expectations that failed inside the child would not reach this process, so the child describes
  // each step in a string and the parent compares the whole.
  const std::string transcript = platform::OutputOfChild([&] {
    platform::NtlmAcceptorForTesting server;
    if (!server.ok()) return std::string("skip");
    Make("TESTDOM\\alice", Password("s3cret"));
    proxy_->Connect(SocketAddress("127.0.0.1", 443));
    fake_->Connected();
    fake_->TakeSent();
    // The token of the request's Proxy-Authorization line.
    auto token_of = [](const std::string& request) {
      const std::string key = "Proxy-Authorization: NTLM ";
      const size_t at = request.find(key);
      if (at == std::string::npos) return std::string();
      const size_t end = request.find("\r\n", at);
      std::string token;
      Base64Decode(request.substr(at + key.size(), end - at - key.size()),
                   B64_PARSE_STRICT, &token);
      return token;
    };
    // Ends with the blank line, so it has to come last in an answer. Keep-alive with a length of 0
    // makes the socket send its next request at once on the same connection.
    const std::string kept =
        "Proxy-Connection: Keep-Alive\r\nContent-Length: 0\r\n\r\n";
    std::string text;
    std::string reply;
    // The first challenge names the scheme without a token, and the request that follows carries
    // the client's opening message.
    fake_->Feed("HTTP/1.0 407 Proxy Authentication Required\r\n"
                "Proxy-Authenticate: NTLM\r\n" + kept);
    text += server.Accept(token_of(fake_->TakeSent()), &reply) ==
                    platform::NtlmAcceptorForTesting::kContinue
                ? "negotiated"
                : "refused";
    // The server's reply travels in the second 407. The socket must have kept its login context
    // from the first round to answer it with the final message.
    fake_->Feed("HTTP/1.0 407 Proxy Authentication Required\r\n"
                "Proxy-Authenticate: NTLM " + Base64Encode(reply) + "\r\n" +
                kept);
    text += server.Accept(token_of(fake_->TakeSent()), &reply) ==
                    platform::NtlmAcceptorForTesting::kDone
                ? " authenticated " + server.user()
                : " refused";
    fake_->Feed("HTTP/1.0 200 Connection established\r\n\r\n");
    text += " connects=" + std::to_string(rec_->connects) +
            " closes=" + std::to_string(rec_->closes) +
            " proxy-connects=" + std::to_string(fake_->connects);
    return text;
  });
  // The file goes first, since rmdir removes only an empty folder. Both come before the check for
  // a missing mechanism, so that outcome leaves nothing behind either.
  unlink(users.c_str());
  rmdir(folder);
  if (transcript == "skip") VESK_TEST_MISSING() << "no NTLM mechanism (gss-ntlmssp) is installed";
  EXPECT_EQ("negotiated authenticated TESTDOM\\alice connects=1 closes=0 "
            "proxy-connects=1",
            transcript);
}

// Error 0 stands for a refusal that has nothing to do with the login, WSAEACCES for credentials
// that were missing or turned down. In the "credentials refused" case the first 407 is answered
// with the login and the second one ends the attempt. The "no challenge" case reaches the blank
// line with no scheme collected, so it has no log text to look for.
TEST_F(HttpsProxyFakeTest, RefusalsCloseWithTheirErrors) {
  struct Case {
    const char* name;
    std::string user;
    std::vector<std::string> answers;  // one per request sent
    int error;
    const char* log;
  } cases[] = {
      {"forbidden", "", {"HTTP/1.0 403 Forbidden\r\nX: y\r\n\r\n"}, 0,
       "status 403"},
      {"not http", "", {"SSH-2.0-server\r\n"}, 0, "not an HTTP status line"},
      {"no user name", "",
       {"HTTP/1.0 407 Auth\r\nProxy-Authenticate: Basic realm=\"r\"\r\n"
        "Proxy-Connection: keep-alive\r\n\r\n"},
       WSAEACCES, "refused the credentials"},
      {"credentials refused", "user",
       {"HTTP/1.0 407 Auth\r\nProxy-Authenticate: Basic realm=\"r\"\r\n"
        "Proxy-Connection: keep-alive\r\n\r\n",
        "HTTP/1.0 407 Auth\r\nProxy-Authenticate: Basic realm=\"r\"\r\n"
        "Proxy-Connection: keep-alive\r\n\r\n"},
       WSAEACCES, "refused the credentials"},
      {"no challenge", "user",
       {"HTTP/1.0 407 Auth\r\nProxy-Connection: keep-alive\r\n\r\n"}, 0,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LogCapture log;
    Make(c.user, Password("pw"));
    proxy_->Connect(SocketAddress("127.0.0.1", 443));
    fake_->Connected();
    for (const std::string& a : c.answers) {
      // Each answer must follow a request, which shows in the two-answer case that the login was
      // really sent before it was refused.
      ASSERT_NE("", fake_->TakeSent());
      fake_->Feed(a);
    }
    EXPECT_EQ(0, rec_->connects);
    EXPECT_EQ(1, rec_->closes);
    EXPECT_EQ(c.error, rec_->close_error);
    // The error must still be readable after the close, so Error sets it once Close is done.
    EXPECT_EQ(c.error, proxy_->GetError());
    EXPECT_EQ(Socket::CS_CLOSED, proxy_->GetState());
    EXPECT_GE(fake_->closes, 1);
    if (c.log) {
      EXPECT_TRUE(log.Contains(c.log)) << log.text();
    }
  }
}

// Neither scheme can be answered, so both names are collected and joined as "Bearer, HOBA". Both
// rounds fail with error 0, but the flag behind the warning belongs to the process, so the second
// round adds no warning.
TEST_F(HttpsProxyFakeTest, OnlyUnsupportedSchemesGiveOneWarningPerProcess) {
  const std::string answer =
      "HTTP/1.0 407 Auth\r\nProxy-Authenticate: Bearer\r\n"
      "Proxy-Authenticate: HOBA\r\n\r\n";
  AsyncHttpsProxySocket::ResetSupportWarningForTesting();  // earlier runs
  LogCapture log(LS_WARNING);
  for (int round = 0; round < 2; ++round) {
    Make("user", Password("pw"));
    proxy_->Connect(SocketAddress("127.0.0.1", 443));
    fake_->Connected();
    fake_->Feed(answer);
    EXPECT_EQ(1, rec_->closes);
    EXPECT_EQ(0, rec_->close_error);
  }
  EXPECT_EQ(1u, log.Count("Unable to connect to the Orvane Vesk service"));
  EXPECT_TRUE(log.Contains("Information to submit to Orvane: Bearer, HOBA"));
}

TEST_F(HttpsProxyFakeTest, OverlongHeaderOverflowsTheBufferAndGoesOn) {
  LogCapture log(LS_INFO);
  Make();
  proxy_->Connect(SocketAddress("127.0.0.1", 443));
  fake_->Connected();
  // The status line is consumed at once, which leaves the 8 bytes of "X-Long: " in the buffer. The
  // 1,100 bytes that follow make 1,108, more than the 1,024 it holds.
  fake_->Feed("HTTP/1.0 200 OK\r\nX-Long: ");
  fake_->Feed(std::string(1100, 'a'));  // fills the 1,024-byte buffer
  // The state is still PS_TUNNEL_HEADERS, where a line that is not blank changes nothing. The cut
  // header therefore does no harm, and the blank line still opens the tunnel.
  fake_->Feed("aaa\r\n\r\ntunnel");
  EXPECT_TRUE(log.Contains("Input buffer overflow"));
  EXPECT_EQ(1, rec_->connects);
  EXPECT_EQ("tunnel", ReadAll());
}

// If the half answer were kept, the next one would be read as "HTTP/1.0 2HTTP/1.0 200 OK", which
// parses as status 2 and counts as a refusal. Kept tunnel data would show up as "stalefresh" in
// the last check.
TEST_F(HttpsProxyFakeTest, BytesOfAnEarlierConnectionNeverReachTheNextOne) {
  struct Case {
    const char* name;
    std::string first;  // what the proxy sent before the socket was closed
    bool local_close;   // else the proxy closed it
  } cases[] = {
      {"half an answer, closed here", "HTTP/1.0 2", true},
      {"unread tunnel data, closed here",
       "HTTP/1.0 200 OK\r\n\r\nstale", true},
      {"unread tunnel data, closed by the proxy",
       "HTTP/1.0 200 OK\r\n\r\nstale", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Make();
    proxy_->Connect(SocketAddress("127.0.0.1", 443));
    fake_->Connected();
    fake_->Feed(c.first);
    if (c.local_close) {
      proxy_->Close();
    } else {
      fake_->PeerClose(0);
    }

    // The same socket is used again for the next connection.
    rec_.reset(new SignalRecorder(proxy_.get()));
    proxy_->Connect(SocketAddress("127.0.0.1", 443));
    fake_->Connected();
    fake_->Feed("HTTP/1.0 200 OK\r\n\r\nfresh");
    EXPECT_EQ(1, rec_->connects);
    EXPECT_EQ(0, rec_->closes);
    EXPECT_EQ("fresh", ReadAll());
  }
}

// The request is out and the state is PS_LEADER, not PS_WAIT_CLOSE, so the socket does not
// reconnect but hands the error to the user.
TEST_F(HttpsProxyFakeTest, PeerCloseDuringTheHandshakeIsPassedOn) {
  Make();
  proxy_->Connect(SocketAddress("127.0.0.1", 443));
  fake_->Connected();
  fake_->PeerClose(WSAECONNRESET);
  EXPECT_EQ(1, rec_->closes);
  EXPECT_EQ(WSAECONNRESET, rec_->close_error);
  EXPECT_EQ(Socket::CS_CLOSED, proxy_->GetState());
}

// Through a real HTTP proxy on loopback.
class TinyproxyTest : public testing::Test {
 protected:
  void SetUp() override {
    binary_ = testing_util::FindProgram("tinyproxy");
    if (binary_.empty()) VESK_TEST_MISSING() << "tinyproxy is not installed";
    ASSERT_TRUE(dir_.ok());
    echo_.reset(new testing_util::EchoServer(&ss_));
  }

  // The text in basic_auth is appended to the configuration as it is, so it must be whole lines or
  // empty. ConnectPort limits CONNECT to the echo server's port, which the test of the forbidden
  // port relies on.
  void StartProxy(const std::string& basic_auth) {
    const auto command = [&](int port) {
      std::string conf = "Port " + std::to_string(port) +
                         "\nListen 127.0.0.1\nTimeout 10\nMaxClients 8\n"
                         "Allow 127.0.0.1\nConnectPort " +
                         std::to_string(echo_->address().port()) +
                         "\nLogLevel Info\nLogFile \"" +
                         dir_.Track(dir_.path() + "/tinyproxy.log") + "\"\n" +
                         basic_auth;
      return std::vector<std::string>{binary_, "-d", "-c", dir_.Write("tinyproxy.conf", conf)};
    };
    ASSERT_TRUE(proxy_.StartOnFreePort(command, &port_))
        << "tinyproxy did not start: " << proxy_.error();
  }

  // Connects through the proxy to |dest| and, once the tunnel stands,
  // round-trips a message. Returns the close error, or -1 when it worked.
  int RoundTrip(const std::string& user, const CryptString& pass,
                const SocketAddress& dest, std::string* echoed) {
    AsyncHttpsProxySocket socket(ss_.CreateAsyncSocket(SOCK_STREAM),
                                 "test-agent",
                                 SocketAddress("127.0.0.1", port_), user, pass);
    SignalRecorder rec(&socket);
    // Reads until nothing is left, since the echo may arrive in several pieces.
    rec.on_read = [&](AsyncSocket* s) {
      char buf[256];
      int n;
      while ((n = s->Recv(buf, sizeof(buf))) > 0) echoed->append(buf, n);
    };
    int rc = socket.Connect(dest);
    // The socket does not block, so a connect still in progress is as good as an immediate
    // success.
    EXPECT_TRUE(rc == 0 || IsBlockingError(socket.GetError()));
    // Waits for either outcome, so a refusal ends the wait as well.
    EXPECT_TRUE(testing_util::PumpUntil(
        &ss_, [&] { return rec.connects > 0 || rec.closes > 0; }));
    if (rec.closes > 0) return rec.close_error;
    EXPECT_EQ(Socket::CS_CONNECTED, socket.GetState());
    EXPECT_EQ(dest, socket.GetRemoteAddress());
    EXPECT_EQ(13, socket.Send("through proxy", 13));
    EXPECT_TRUE(
        testing_util::PumpUntil(&ss_, [&] { return echoed->size() >= 13; }));
    // Cannot be 0, because a refused tunnel may close with error 0.
    return -1;
  }

  std::string binary_;
  // Declared before the echo server that uses it, so it is destroyed after it. In the same way the
  // folder outlives the proxy process.
  PhysicalSocketServer ss_;
  testing_util::TempFolder dir_;
  std::unique_ptr<testing_util::EchoServer> echo_;
  testing_util::ProxyProcess proxy_;
  int port_ = 0;
};

// The echo server's port is not 80, so CONNECT is used without being forced.
TEST_F(TinyproxyTest, TunnelReachesEchoServer) {
  StartProxy("");
  std::string echoed;
  EXPECT_EQ(-1, RoundTrip("", CryptString(), echo_->address(), &echoed));
  EXPECT_EQ("through proxy", echoed);
}

// The first request carries no login, so success here means that a 407 from a real proxy was
// understood and answered.
TEST_F(TinyproxyTest, BasicLoginIsAnsweredAfterTheChallenge) {
  StartProxy("BasicAuth vesk s3cret\n");
  std::string echoed;
  EXPECT_EQ(-1, RoundTrip("vesk", Password("s3cret"), echo_->address(),
                          &echoed));
  EXPECT_EQ("through proxy", echoed);
}

TEST_F(TinyproxyTest, WrongPasswordAndForbiddenPortAreRefused) {
  StartProxy("BasicAuth vesk s3cret\n");
  std::string echoed;
  // This proxy turns down a wrong password with 401 rather than a second
  // 407: a refusal like any other status (the 407 path is tested above).
  EXPECT_EQ(0, RoundTrip("vesk", Password("wrong"), echo_->address(), &echoed));
  // Ports other than the allowed one get 403.
  int other = testing_util::FreeLoopbackPort();
  // The password is right this time, which leaves the port as the reason for the refusal.
  EXPECT_EQ(0, RoundTrip("vesk", Password("s3cret"),
                         SocketAddress("127.0.0.1", other), &echoed));
  // Neither attempt got a tunnel, so no message was sent and nothing came back.
  EXPECT_EQ("", echoed);
}

}  // namespace
}  // namespace vesk_base
