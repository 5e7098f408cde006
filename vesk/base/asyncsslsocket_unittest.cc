/*
 * Tests the imitation handshake of AsyncSSLSocket: the two fixed hellos, the exchange over a fake
 * socket, and a run over loopback TCP. The fake tests go through Connect, then Connected(), which
 * sets off the client hello, then Feed() with the server hello; the socket reports itself
 * connected and lets data through after the last byte of that. In the loopback test HelloPeer
 * makes the same exchange from the server's side and then echoes.
 */
#include "vesk/base/asyncsslsocket.h"

#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "vesk/base/socketadapters_testutil.h"

namespace vesk_base {
namespace {

using testing_util::FakeAsyncSocket;
using testing_util::SignalRecorder;

std::string ClientHello() {
  // The length is given because the array is binary: it has no terminator, and a zero byte inside
  // would cut the string short.
  return std::string(reinterpret_cast<const char*>(kSslClientHello),
                     kSslClientHelloSize);
}
std::string ServerHello() {
  return std::string(reinterpret_cast<const char*>(kSslServerHello),
                     kSslServerHelloSize);
}

// The record headers must announce exactly the bytes that follow, or a
// middle box reading them as TLS would drop the connection.
TEST(AsyncSSLSocketTest, HelloRecordsAreSelfConsistent) {
  // The top bit marks the two-byte record header, and the bits below it give the length of what
  // follows, 72 - 2 = 70.
  EXPECT_EQ(0x80, kSslClientHello[0]);
  EXPECT_EQ(kSslClientHelloSize - 2, kSslClientHello[1]);
  EXPECT_EQ(1, kSslClientHello[2]);  // CLIENT-HELLO
  // Three big-endian lengths, for the cipher specs of three bytes each, the session id and the
  // challenge. Together with the 11 fixed bytes before them these fields must fill the 72 bytes
  // exactly.
  size_t specs = kSslClientHello[5] * 256 + kSslClientHello[6];
  size_t session = kSslClientHello[7] * 256 + kSslClientHello[8];
  size_t challenge = kSslClientHello[9] * 256 + kSslClientHello[10];
  EXPECT_EQ(0u, specs % 3);
  EXPECT_EQ(16u, challenge);
  EXPECT_EQ(kSslClientHelloSize, 11 + specs + session + challenge);

  EXPECT_EQ(0x16, kSslServerHello[0]);
  // Five bytes of record header leave 79 - 5 = 74. The handshake header takes four more, so its
  // own length is 79 - 9 = 70, which fits in byte 8, the lowest of its three length bytes.
  EXPECT_EQ(kSslServerHelloSize - 5,
            size_t(kSslServerHello[3] * 256 + kSslServerHello[4]));
  EXPECT_EQ(2, kSslServerHello[5]);  // ServerHello
  EXPECT_EQ(kSslServerHelloSize - 9, size_t(kSslServerHello[8]));
  // The offset is 5 + 4 bytes of headers, 2 of version and 32 of random: 43.
  EXPECT_EQ(32, kSslServerHello[43]);  // session id length
}

class AsyncSSLSocketFakeTest : public testing::Test {
 protected:
  AsyncSSLSocketFakeTest()
      : fake_(new FakeAsyncSocket), ssl_(new AsyncSSLSocket(fake_)), rec_(ssl_.get()) {}

  // The declaration order matters, since members are initialised in it: ssl_ is built from fake_,
  // and rec_ from ssl_.
  FakeAsyncSocket* fake_;  // owned by ssl_
  std::unique_ptr<AsyncSSLSocket> ssl_;
  SignalRecorder rec_;
};

TEST_F(AsyncSSLSocketFakeTest, HelloExchangeThenDataPassesUnchanged) {
  ASSERT_EQ(0, ssl_->Connect(SocketAddress("127.0.0.1", 443)));
  EXPECT_EQ(SocketAddress("127.0.0.1", 443), fake_->remote);

  // Nothing gets through before the exchange is done.
  char buf[64];
  EXPECT_EQ(-1, ssl_->Send("x", 1));
  EXPECT_EQ(WSAEWOULDBLOCK, ssl_->GetError());
  EXPECT_EQ(-1, ssl_->Recv(buf, sizeof(buf)));
  EXPECT_EQ(WSAEWOULDBLOCK, ssl_->GetError());

  fake_->Connected();
  EXPECT_EQ(ClientHello(), fake_->TakeSent());
  EXPECT_EQ(0, rec_.connects);

  // The answer arrives in pieces, the last one carrying the first data.
  std::string hello = ServerHello();
  // 40 of 79 bytes: a partial hello is kept without a signal. In the next read the first 39 bytes
  // finish it and the six behind them are data.
  fake_->Feed(hello.substr(0, 40));
  EXPECT_EQ(0, rec_.connects);
  EXPECT_EQ(0, rec_.reads);
  fake_->Feed(hello.substr(40) + "abcdef");
  EXPECT_EQ(1, rec_.connects);
  EXPECT_EQ(1, rec_.reads);

  // Held bytes first, in the caller's portions; then the socket's own.
  ASSERT_EQ(4, ssl_->Recv(buf, 4));
  EXPECT_EQ("abcd", std::string(buf, 4));
  // Placed in the fake without an event. The next Recv joins the two held bytes, ef, with these
  // three, so a read need not stop where the held data ends.
  fake_->incoming = "ghi";
  ASSERT_EQ(5, ssl_->Recv(buf, sizeof(buf)));
  EXPECT_EQ("efghi", std::string(buf, 5));
  EXPECT_EQ(-1, ssl_->Recv(buf, sizeof(buf)));
  EXPECT_EQ(WSAEWOULDBLOCK, ssl_->GetError());

  ASSERT_EQ(5, ssl_->Send("hello", 5));
  EXPECT_EQ("hello", fake_->TakeSent());
  fake_->Feed("more");
  // One more than before: after the exchange a read event of the socket is passed on as a read
  // signal.
  EXPECT_EQ(2, rec_.reads);
}

TEST_F(AsyncSSLSocketFakeTest, HeldBytesAreReturnedWhenTheSocketHasNothing) {
  ssl_->Connect(SocketAddress("127.0.0.1", 443));
  fake_->Connected();
  fake_->Feed(ServerHello() + "xy");
  char buf[16];
  // The socket would block: the two held bytes are the result, and the
  // would-block is left for the next call.
  EXPECT_EQ(2, ssl_->Recv(buf, sizeof(buf)));
  EXPECT_EQ(-1, ssl_->Recv(buf, sizeof(buf)));
}

TEST_F(AsyncSSLSocketFakeTest, WrongAnswerClosesWithErrorZero) {
  ssl_->Connect(SocketAddress("127.0.0.1", 443));
  fake_->Connected();
  std::string wrong = ServerHello();
  // One flipped bit leaves the length right, so only comparing the contents can reveal it, and
  // that happens once all 79 bytes are in.
  wrong[50] ^= 1;
  fake_->Feed(wrong.substr(0, 78));
  EXPECT_EQ(0, rec_.closes);  // one byte short: still waiting
  fake_->Feed(wrong.substr(78));
  EXPECT_EQ(0, rec_.connects);
  EXPECT_EQ(1, rec_.closes);
  EXPECT_EQ(0, rec_.close_error);
  EXPECT_EQ(1, fake_->closes);
}

TEST_F(AsyncSSLSocketFakeTest, FailedHelloSendClosesInsteadOfStalling) {
  ssl_->Connect(SocketAddress("127.0.0.1", 443));
  // The hello is sent from the connect event. If that send fails, the peer has nothing to answer
  // and no later event would move things on, so the error has to come out as a close.
  fake_->send_fails = true;
  fake_->Connected();
  EXPECT_EQ(1, rec_.closes);
  EXPECT_EQ(WSAECONNRESET, rec_.close_error);
  EXPECT_EQ(Socket::CS_CLOSED, fake_->state);
}

// A relay-like peer over real loopback TCP: checks the client hello, answers
// with the server hello, then echoes.
class HelloPeer : public sig::has_slots<> {
 public:
  explicit HelloPeer(PhysicalSocketServer* ss)
      : listener_(ss->CreateAsyncSocket(SOCK_STREAM)) {
    // Port 0 lets the system choose; address() then tells the client which port it got.
    EXPECT_EQ(0, listener_->Bind(SocketAddress("127.0.0.1", 0)));
    EXPECT_EQ(0, listener_->Listen(1));
    listener_->SignalReadEvent.connect(this, &HelloPeer::OnAccept);
  }
  SocketAddress address() const { return listener_->GetLocalAddress(); }
  // Also the mode of OnRead: while false, input is collected in got_ for the comparison; once
  // true, it is echoed.
  bool hello_ok = false;

 private:
  void OnAccept(AsyncSocket* l) {
    client_.reset(l->Accept(nullptr));
    if (client_) client_->SignalReadEvent.connect(this, &HelloPeer::OnRead);
  }
  void OnRead(AsyncSocket* s) {
    char buf[256];
    int n;
    while ((n = s->Recv(buf, sizeof(buf))) > 0) {
      if (!hello_ok) {
        got_.append(buf, n);
        // TCP may split the hello, so it is judged when 72 bytes have gathered.
        if (got_.size() < kSslClientHelloSize) continue;
        hello_ok = got_.compare(0, kSslClientHelloSize, ClientHello()) == 0;
        // Bytes that came in behind the hello are echoed in the same reply, after the server
        // hello.
        std::string reply = ServerHello() + got_.substr(kSslClientHelloSize);
        s->Send(reply.data(), reply.size());
      } else {
        s->Send(buf, n);
      }
    }
  }
  std::unique_ptr<AsyncSocket> listener_, client_;
  std::string got_;
};

TEST(AsyncSSLSocketLoopbackTest, ReachesPeerAndEchoesPlainData) {
  PhysicalSocketServer ss;
  HelloPeer peer(&ss);
  AsyncSSLSocket ssl(ss.CreateAsyncSocket(SOCK_STREAM));
  SignalRecorder rec(&ssl);
  std::string got;
  rec.on_read = [&](AsyncSocket* s) {
    char buf[64];
    int n;
    while ((n = s->Recv(buf, sizeof(buf))) > 0) got.append(buf, n);
  };
  int rc = ssl.Connect(peer.address());
  ASSERT_TRUE(rc == 0 || IsBlockingError(ssl.GetError()));
  ASSERT_TRUE(testing_util::PumpUntil(&ss, [&] { return rec.connects > 0 || rec.closes > 0; }));
  // The peer compares the client hello before it sends its own, so this is settled by the time the
  // client connects.
  EXPECT_TRUE(peer.hello_ok);
  ASSERT_EQ(1, rec.connects);
  ASSERT_EQ(12, ssl.Send("plain bytes!", 12));
  ASSERT_TRUE(testing_util::PumpUntil(&ss, [&] { return got.size() >= 12; }));
  EXPECT_EQ("plain bytes!", got);
}

}  // namespace
}  // namespace vesk_base
