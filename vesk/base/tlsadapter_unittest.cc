/*
 * Exercises the client TLS adapter in two ways. Some tests drive it through a scripted socket,
 * where bytes are fed by hand and the state can be checked after each step. The others connect
 * over loopback to a real TLS server in a child process and pump this thread's messages until the
 * expected signals arrive. In both, a recorder connected to the adapter's signals writes one
 * letter per signal, so a test can compare order as well as occurrence. The loopback tests also
 * need the trust anchor set before the handshake, and they put it back afterwards because it is
 * shared by the whole process.
 */
#include "vesk/base/tlsadapter.h"
#include "platform/testing/missing.h"
#include "vesk/base/common_testutil.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/errors.h"
#include "platform/tls.h"
#include "vesk/base/thread.h"
#include "vesk/base/tlsserver_testutil.h"

namespace vesk_base {
namespace {

using testing_util::FakeAsyncSocket;
using testing_util::LogCapture;
using testing_util::TestCertificates;
using testing_util::TlsTestServer;

// Counts the TLS records the adapter hands to the network, by type.
class RecordCounter : public AsyncSocketAdapter {
 public:
  explicit RecordCounter(AsyncSocket* socket) : AsyncSocketAdapter(socket) {}
  int Send(const void* pv, size_t cb) override {
    // Only the n bytes the socket accepted are parsed. The caller offers the rest again after a
    // partial send, and parsing them twice would put the parser out of step with the record
    // boundaries.
    int n = AsyncSocketAdapter::Send(pv, cb);
    if (n > 0) Parse(static_cast<const unsigned char*>(pv), n);
    return n;
  }
  int app_records = 0;

 private:
  // Walks the byte stream one record at a time: five header bytes are gathered in header_, then
  // the body is skipped. Both fields last between calls, so a record may be split over several
  // sends at any point.
  void Parse(const unsigned char* p, int n) {
    for (int i = 0; i < n; ++i) {
      if (skip_ > 0) {
        --skip_;
        continue;
      }
      header_.push_back(p[i]);
      if (header_.size() == 5) {
        // Type 23 is application data. TLS 1.3 also uses it for encrypted handshake messages, so a
        // test that counts its own data must reset app_records after the handshake.
        if (header_[0] == 23) ++app_records;
        // The body length is big-endian in the last two header bytes: 0x40 and 0x11 give 0x4011,
        // so 16401 bytes are skipped. A length of 0 makes the next byte start a new header.
        skip_ = (static_cast<size_t>(header_[3]) << 8) | header_[4];
        header_.clear();
      }
    }
  }
  std::vector<unsigned char> header_;
  size_t skip_ = 0;
};

// What the user of the adapter sees, in order.
class Events : public sig::has_slots<> {
 public:
  explicit Events(AsyncSocket* s, bool read_on_signal = true)
      : socket_(s), read_on_signal_(read_on_signal) {
    s->SignalConnectEvent.connect(this, &Events::OnConnect);
    s->SignalReadEvent.connect(this, &Events::OnRead);
    s->SignalCloseEvent.connect(this, &Events::OnClose);
  }
  // Reads until Recv returns 0 or less, so an end of stream, an error and a socket that would
  // block all end the loop alike. Bytes are appended, so a test that reuses the object clears data
  // first.
  void ReadAll() {
    char buf[8192];
    int n;
    while ((n = socket_->Recv(buf, sizeof(buf))) > 0) data.append(buf, n);
  }
  std::string log;  // "C" connect, "R" read, "X" close
  std::string data;
  // Starts at -1 so that a close with error 0 can be told from no close at all.
  int close_error = -1;

 private:
  void OnConnect(AsyncSocket*) { log += "C"; }
  void OnRead(AsyncSocket*) {
    log += "R";
    // With read_on_signal false the data stays in the adapter, which lets a test see what happens
    // while there are unread bytes.
    if (read_on_signal_) ReadAll();
  }
  void OnClose(AsyncSocket*, int err) {
    log += "X";
    close_error = err;
  }
  AsyncSocket* socket_;
  bool read_on_signal_;
};

using testing_util::PumpMessagesUntil;

TEST(TlsStatusNameTest, NamesKnownValuesAndHexForOthers) {
  EXPECT_EQ("SEC_E_OK", TlsStatusName(SEC_E_OK));
  EXPECT_EQ("SEC_E_CERT_EXPIRED", TlsStatusName(SEC_E_CERT_EXPIRED));
  EXPECT_EQ("SEC_I_CONTINUE_NEEDED", TlsStatusName(SEC_I_CONTINUE_NEEDED));
  EXPECT_EQ("0x12345678", TlsStatusName(0x12345678));
  // 10054 is 0x2746, so this checks the padding to eight digits, and that a socket error has no
  // name in the table.
  EXPECT_EQ("0x00002746", TlsStatusName(WSAECONNRESET));
}

// The adapter's gates, driven through a scripted socket.
TEST(TlsAdapterStateTest, WaitsForConnectionAndRefusesTrafficUntilHandshake) {
  // The adapter owns the socket. The raw pointer is kept for scripting and is good only while tls
  // lives.
  FakeAsyncSocket* raw = new FakeAsyncSocket;
  TlsAdapter tls(raw);
  char buf[16];

  // Plain pass-through before StartSSL.
  raw->state = Socket::CS_CONNECTED;
  EXPECT_EQ(3, tls.Send("abc", 3));
  EXPECT_EQ("abc", raw->TakeSent());
  // The socket must not be connected here, so that StartSSL has to wait in SSL_WAIT for the
  // connection.
  raw->state = Socket::CS_CLOSED;

  EXPECT_EQ(0, tls.StartSSL("localhost", false));
  EXPECT_EQ(TlsAdapter::SSL_WAIT, tls.ssl_state());
  EXPECT_EQ(ERROR_ALREADY_INITIALIZED, tls.StartSSL("localhost", false));

  // In SSL_WAIT both directions report that they would block, and nothing reaches the socket.
  // Plain text sent now would otherwise go out ahead of the handshake.
  EXPECT_EQ(-1, tls.Send("abc", 3));
  EXPECT_EQ(WSAEWOULDBLOCK, tls.GetError());
  EXPECT_EQ(-1, tls.Recv(buf, sizeof(buf)));
  EXPECT_EQ(WSAEWOULDBLOCK, tls.GetError());
  EXPECT_TRUE(raw->sent.empty());

  Events ev(&tls);
  EXPECT_EQ(0, tls.Connect(SocketAddress("127.0.0.1", 443)));
  raw->Connected();
  // The hello went out; the user hears nothing until the handshake ends.
  EXPECT_EQ(TlsAdapter::SSL_CONNECTING, tls.ssl_state());
  // The socket itself is connected by now, but the adapter reports CS_CONNECTING until the
  // handshake is done.
  EXPECT_EQ(Socket::CS_CONNECTING, tls.GetState());
  std::string hello = raw->TakeSent();
  ASSERT_GE(hello.size(), 5u);
  EXPECT_EQ(22, hello[0]);  // handshake record
  EXPECT_EQ("", ev.log);

  // A record cut short is waited for, not an error.
  raw->Feed(std::string("\x16\x03\x03\x00", 4));
  // The four bytes fed are one short of a record header, so the record's length is not known yet.
  // The string is built with an explicit count because its last byte is zero.
  EXPECT_EQ(TlsAdapter::SSL_CONNECTING, tls.ssl_state());
  EXPECT_EQ("", ev.log);
}

TEST(TlsAdapterStateTest, NonTlsAnswerFailsTheHandshakeWithCloseSignal) {
  FakeAsyncSocket* raw = new FakeAsyncSocket;
  TlsAdapter tls(raw);
  Events ev(&tls);
  ASSERT_EQ(0, tls.StartSSL("localhost", false));
  tls.Connect(SocketAddress("127.0.0.1", 443));
  raw->Connected();
  raw->TakeSent();
  // Created before the bytes are fed, because the failure is logged while Feed runs.
  LogCapture logs(LS_WARNING);
  raw->Feed("HTTP/1.1 400 Bad Request\r\n\r\n");
  EXPECT_EQ("X", ev.log);
  // The same status must reach the user by the signal, by GetError and by the log.
  EXPECT_EQ(SEC_E_INVALID_TOKEN, ev.close_error);
  EXPECT_EQ(SEC_E_INVALID_TOKEN, tls.GetError());
  EXPECT_EQ(TlsAdapter::SSL_ERROR, tls.ssl_state());
  EXPECT_TRUE(logs.Contains("InitializeSecurityContext error: SEC_E_INVALID_TOKEN"));
  EXPECT_TRUE(logs.Contains("TlsAdapter::Error(ContinueSSL, SEC_E_INVALID_TOKEN)"));
  char buf[4];
  EXPECT_EQ(-1, tls.Send("x", 1));
  EXPECT_EQ(-1, tls.Recv(buf, sizeof(buf)));
  // Nothing is taken in after the failure.
  raw->Feed("more");
  EXPECT_EQ("X", ev.log);
  EXPECT_EQ(0, tls.Close());
  // An adapter that is not restartable goes back to SSL_NONE. A restartable one returns to
  // SSL_WAIT instead.
  EXPECT_EQ(TlsAdapter::SSL_NONE, tls.ssl_state());
}

TEST(TlsAdapterStateTest, NoHostNameIsRefusedRatherThanUnchecked) {
  FakeAsyncSocket* raw = new FakeAsyncSocket;
  // With the socket already connected, StartSSL begins the handshake at once, so the failure comes
  // back as its result.
  raw->state = Socket::CS_CONNECTED;
  TlsAdapter tls(raw);
  Events ev(&tls);
  EXPECT_EQ(SEC_E_TARGET_UNKNOWN, tls.StartSSL("", false));
  EXPECT_EQ(TlsAdapter::SSL_ERROR, tls.ssl_state());
  EXPECT_EQ(SEC_E_TARGET_UNKNOWN, tls.GetError());
  EXPECT_EQ("", ev.log);  // StartSSL reports by its result only
  EXPECT_TRUE(raw->sent.empty());
}

// Against a real TLS server on loopback.
class TlsAdapterServerTest : public ::testing::Test {
 protected:
  // Runs once for each suite built on this fixture, since making the keys and certificates takes
  // several openssl processes. ok_ records whether they could be made and python3 was found.
  static void SetUpTestSuite() {
    certs_ = new TestCertificates;
    ok_ = certs_->Make() && !testing_util::FindProgram("python3").empty();
  }
  static void TearDownTestSuite() {
    delete certs_;
    certs_ = nullptr;
  }
  void SetUp() override {
    if (!ok_)
      VESK_TEST_MISSING() << "openssl (for the certificates) or python3 (the server) is not "
                             "installed";
    // Set again for each test, because a certificate case may have replaced it.
    platform::TlsClient::SetTestTrustAnchor(certs_->ca());
  }
  void TearDown() override { platform::TlsClient::SetTestTrustAnchor(""); }

  // An adapter over a record counter over a loopback socket, connecting.
  TlsAdapter* Connect(int port, const char* host, bool restartable = false) {
    // The socket belongs to this thread's socket server, so its events arrive only while the test
    // pumps messages. StartSSL comes before Connect so that the adapter is already waiting when
    // the connection is made. The caller owns the returned adapter, and counter_ is valid only as
    // long as that adapter.
    AsyncSocket* s =
        Thread::Current()->socketserver()->CreateAsyncSocket(SOCK_STREAM);
    counter_ = new RecordCounter(s);
    TlsAdapter* tls = new TlsAdapter(counter_);
    EXPECT_EQ(0, tls->StartSSL(host, restartable));
    int r = tls->Connect(SocketAddress("127.0.0.1", port));
    // A connect still in progress is a normal result on an asynchronous socket.
    EXPECT_TRUE(r == 0 || IsBlockingError(tls->GetError()));
    return tls;
  }

  static TestCertificates* certs_;
  static bool ok_;
  RecordCounter* counter_ = nullptr;
};

TestCertificates* TlsAdapterServerTest::certs_ = nullptr;
bool TlsAdapterServerTest::ok_ = false;

class TlsAdapterEchoTest : public TlsAdapterServerTest,
                           public ::testing::WithParamInterface<const char*> {
};

TEST_P(TlsAdapterEchoTest, HandshakesThenCarriesDataBothWays) {
  TlsTestServer server;
  ASSERT_TRUE(server.Start(certs_, GetParam(), certs_->good()));
  std::unique_ptr<TlsAdapter> tls(Connect(server.port(), "localhost"));
  Events ev(tls.get());
  EXPECT_EQ(Socket::CS_CONNECTING, tls->GetState());
  ASSERT_TRUE(PumpMessagesUntil([&] { return !ev.log.empty(); }));
  ASSERT_EQ("C", ev.log);
  EXPECT_EQ(TlsAdapter::SSL_CONNECTED, tls->ssl_state());
  EXPECT_EQ(Socket::CS_CONNECTED, tls->GetState());

  EXPECT_EQ(4, tls->Send("ping", 4));
  ASSERT_TRUE(PumpMessagesUntil([&] { return ev.data.size() >= 4; }));
  EXPECT_EQ("ping", ev.data);

  // More than one record's worth: several records from one Send.
  ev.data.clear();
  // Drops the records counted for the handshake and for "ping".
  counter_->app_records = 0;
  std::string big(40000, '\0');
  // The bytes run 0, 7, 14 and so on, and go through all 256 values before repeating because 7 is
  // odd. A lost or doubled byte would shift the rest and break the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  EXPECT_EQ(40000, tls->Send(big.data(), big.size()));
  ASSERT_TRUE(PumpMessagesUntil([&] { return ev.data.size() >= big.size(); }));
  EXPECT_EQ(big, ev.data);
  // A TLS record holds at most 16384 bytes of plain text, so 40000 bytes become 16384 + 16384 +
  // 7232.
  EXPECT_EQ(3, counter_->app_records);
  EXPECT_EQ(0, tls->Close());
}

INSTANTIATE_TEST_SUITE_P(Versions, TlsAdapterEchoTest,
                         ::testing::Values("echo", "echo-tls12"));

// One way for verification to fail. The certificate is named by a member function because the
// parameters are built before SetUpTestSuite has created the certificates. When anchor is false,
// the test CA is not trusted.
struct CertCase {
  const char* name;
  const TestCertificates::Pair& (TestCertificates::*pair)() const;
  const char* host;
  bool anchor;
  int status;
};

class TlsAdapterCertTest : public TlsAdapterServerTest,
                           public ::testing::WithParamInterface<CertCase> {};

TEST_P(TlsAdapterCertTest, BadServerCertificateFailsAndCloses) {
  const CertCase& c = GetParam();
  // Undoes what SetUp did, so that even the good certificate has no trusted root.
  if (!c.anchor) platform::TlsClient::SetTestTrustAnchor("");
  TlsTestServer server;
  ASSERT_TRUE(server.Start(certs_, "echo", (certs_->*c.pair)()));
  LogCapture logs(LS_WARNING);
  std::unique_ptr<TlsAdapter> tls(Connect(server.port(), c.host));
  Events ev(tls.get());
  ASSERT_TRUE(PumpMessagesUntil([&] { return !ev.log.empty(); }));
  EXPECT_EQ("X", ev.log);  // never a connect signal
  EXPECT_EQ(c.status, ev.close_error);
  EXPECT_EQ(c.status, tls->GetError());
  EXPECT_EQ(TlsAdapter::SSL_ERROR, tls->ssl_state());
  EXPECT_EQ(-1, tls->Send("secret", 6));
  EXPECT_TRUE(logs.Contains("InitializeSecurityContext error: " +
                            TlsStatusName(c.status)))
      << logs.text();
  EXPECT_EQ(0, tls->Close());
  EXPECT_EQ(Socket::CS_CLOSED, tls->GetState());
}

// Each case is built to fail for one reason. The expired and untrusted certificates do carry the
// name localhost, and NoTestAnchor uses the good certificate, so only the date or the chain can be
// at fault there. The two name cases use a valid chain.
INSTANTIATE_TEST_SUITE_P(
    Failures, TlsAdapterCertTest,
    ::testing::Values(
        CertCase{"Expired", &TestCertificates::expired, "localhost", true,
                 SEC_E_CERT_EXPIRED},
        CertCase{"WrongName", &TestCertificates::wrong_name, "localhost", true,
                 SEC_E_WRONG_PRINCIPAL},
        CertCase{"WrongIp", &TestCertificates::wrong_name, "127.0.0.1", true,
                 SEC_E_WRONG_PRINCIPAL},
        CertCase{"UntrustedRoot", &TestCertificates::untrusted, "localhost",
                 true, SEC_E_UNTRUSTED_ROOT},
        CertCase{"NoTestAnchor", &TestCertificates::good, "localhost", false,
                 SEC_E_UNTRUSTED_ROOT}),
    [](const ::testing::TestParamInfo<CertCase>& i) {
      return std::string(i.param.name);
    });

TEST_F(TlsAdapterServerTest, IpLiteralHostMatchesCertificateAddress) {
  TlsTestServer server;
  ASSERT_TRUE(server.Start(certs_, "echo", certs_->good()));
  std::unique_ptr<TlsAdapter> tls(Connect(server.port(), "127.0.0.1"));
  Events ev(tls.get());
  ASSERT_TRUE(PumpMessagesUntil([&] { return !ev.log.empty(); }));
  EXPECT_EQ("C", ev.log);
}

// The server's own certificate is good, so the failure comes from the request alone. The user must
// get a close signal and no connect signal.
TEST_F(TlsAdapterServerTest, ServerAskingForClientCertificateFails) {
  TlsTestServer server;
  ASSERT_TRUE(server.Start(certs_, "clientcert", certs_->good()));
  std::unique_ptr<TlsAdapter> tls(Connect(server.port(), "localhost"));
  Events ev(tls.get());
  ASSERT_TRUE(PumpMessagesUntil([&] { return !ev.log.empty(); }));
  EXPECT_EQ("X", ev.log);
  EXPECT_EQ(SEC_I_INCOMPLETE_CREDENTIALS, ev.close_error);
}

class TlsAdapterGreetTest : public TlsAdapterServerTest,
                            public ::testing::WithParamInterface<const char*> {
};

// Data in the same segment as the server's last handshake bytes (or a record
// split over two segments) is reported right after the connect signal.
TEST_P(TlsAdapterGreetTest, EarlyDataFollowsConnectSignal) {
  TlsTestServer server;
  ASSERT_TRUE(server.Start(certs_, GetParam(), certs_->good()));
  std::unique_ptr<TlsAdapter> tls(Connect(server.port(), "localhost"));
  Events ev(tls.get());
  // The greeting is 24 bytes long.
  ASSERT_TRUE(PumpMessagesUntil([&] { return ev.data.size() >= 24; }));
  EXPECT_EQ("greeting from the server", ev.data);
  ASSERT_GE(ev.log.size(), 2u);
  // Only the first two signals are fixed. More read signals may follow, depending on how the bytes
  // arrive.
  EXPECT_EQ("CR", ev.log.substr(0, 2));
  EXPECT_EQ(std::string::npos, ev.log.find('X'));
}

INSTANTIATE_TEST_SUITE_P(Segments, TlsAdapterGreetTest,
                         ::testing::Values("greet-tls12", "greet", "split",
                                           "split-tls12"));

TEST_F(TlsAdapterServerTest, CloseSignalWaitsUntilDataIsRead) {
  TlsTestServer server;
  ASSERT_TRUE(server.Start(certs_, "greetclose", certs_->good()));
  std::unique_ptr<TlsAdapter> tls(Connect(server.port(), "localhost"));
  Events ev(tls.get(), /*read_on_signal=*/false);
  // The peer's data, closing message and end of stream have all arrived.
  ASSERT_TRUE(PumpMessagesUntil([&] { return ev.log.find('R') != std::string::npos; }));
  // The condition is never true, so this pumps until its limit and gives a premature close signal
  // the chance to show up. The result is ignored for that reason.
  PumpMessagesUntil([] { return false; }, 10);
  EXPECT_EQ(std::string::npos, ev.log.find('X')) << ev.log;
  EXPECT_EQ(Socket::CS_CONNECTED, tls->GetState());

  char buf[10];
  // A partial read: 14 of the 24 bytes stay buffered, and the close signal has to wait for those
  // as well.
  ASSERT_EQ(10, tls->Recv(buf, sizeof(buf)));
  ev.data.append(buf, 10);
  ev.ReadAll();
  EXPECT_EQ("greeting from the server", ev.data);
  ASSERT_TRUE(PumpMessagesUntil([&] { return ev.log.find('X') != std::string::npos; }));
  EXPECT_EQ(0, ev.close_error);
}

// StartSSL is called once, in Connect. After Close the adapter is back in SSL_WAIT with the same
// host name, so a plain Connect is enough to start the next handshake. The server takes one
// connection after the other, so Close must come before the next Connect can be served.
TEST_F(TlsAdapterServerTest, RestartableAdapterHandshakesAgainAfterClose) {
  TlsTestServer server;
  ASSERT_TRUE(server.Start(certs_, "echo", certs_->good()));
  std::unique_ptr<TlsAdapter> tls(Connect(server.port(), "localhost", true));
  Events ev(tls.get());
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(PumpMessagesUntil([&] { return !ev.log.empty(); }));
    ASSERT_EQ("C", ev.log);
    EXPECT_EQ(5, tls->Send("again", 5));
    ASSERT_TRUE(PumpMessagesUntil([&] { return ev.data.size() >= 5; }));
    EXPECT_EQ("again", ev.data);
    EXPECT_EQ(0, tls->Close());
    EXPECT_EQ(TlsAdapter::SSL_WAIT, tls->ssl_state());
    // Cleared before the next connection starts, or the wait at the top of the loop would end at
    // once on the old "C".
    ev.log.clear();
    ev.data.clear();
    // The second round also starts a connection, which is dropped while unfinished when tls is
    // destroyed.
    int r = tls->Connect(SocketAddress("127.0.0.1", server.port()));
    EXPECT_TRUE(r == 0 || IsBlockingError(tls->GetError()));
  }
}

}  // namespace
}  // namespace vesk_base
