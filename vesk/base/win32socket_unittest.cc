/*
 * Drives Win32Socket over real loopback connections, name look-ups and datagrams, and checks the
 * signals, states and error codes that come out. A test acts on its sockets and then spins the
 * window loop with PumpUntil, since connects, reads and closes are signalled only while window
 * messages are dispatched. The handlers hooked up by Watch count the signals in fields of the
 * fixture, which the tests compare afterwards. Handlers and test bodies run on one thread, so the
 * counters need no lock.
 */
#include "vesk/base/win32socket.h"

#include <sys/socket.h>

#include <functional>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "platform/errors.h"
#include "vesk/base/messagequeue.h"
#include "vesk/base/win32socketserver.h"
#include "vesk/base/winping.h"

namespace vesk_base {
namespace {

class Win32SocketTest : public ::testing::Test, public sig::has_slots<> {
 protected:
  Win32SocketTest() : queue_(&ss_) {}

  // Runs the window loop until |done| (or a 4 s guard).
  void PumpUntil(const std::function<bool()>& done) {
    // A wait lasts its full 20 ms, so |done| is looked at only between slices, and several events
    // may be handled before it is seen true. Running out of the 200 slices is not itself a
    // failure: callers check the state they waited for.
    for (int i = 0; i < 200 && !done(); ++i) ASSERT_TRUE(ss_.Wait(20, true));
  }

  // Port 0 lets the system pick a free port, so the address is read back after the bind for the
  // peer to connect to. The caller owns the listener.
  AsyncSocket* Listen(SocketAddress* address) {
    AsyncSocket* listener = ss_.CreateAsyncSocket(SOCK_STREAM);
    EXPECT_NE(nullptr, listener);
    EXPECT_EQ(0, listener->Bind(SocketAddress("127.0.0.1", 0)));
    EXPECT_EQ(0, listener->Listen(5));
    EXPECT_EQ(Socket::CS_CONNECTING, listener->GetState());
    *address = listener->GetLocalAddress();
    return listener;
  }

  // A connection to a new listener: |peer| connects, |accepted| is the
  // listener's end; |watch_peer| watches |peer| before it connects.
  void ConnectPair(std::unique_ptr<AsyncSocket>* listener, std::unique_ptr<AsyncSocket>* peer,
                   std::unique_ptr<AsyncSocket>* accepted, bool watch_peer) {
    SocketAddress address;
    listener->reset(Listen(&address));
    peer->reset(ss_.CreateAsyncSocket(SOCK_STREAM));
    // Hooked up before Connect, so that the connect signal is counted too.
    if (watch_peer) Watch(peer->get());
    ASSERT_EQ(0, (*peer)->Connect(address));
    PumpUntil([&] {
      // Accept yields null until a connection is waiting, so it is tried again between slices, and
      // no more once it has succeeded. The peer's state is awaited as well, because its connect
      // notification may be handled after the accept.
      if (!*accepted) accepted->reset((*listener)->Accept(nullptr));
      return *accepted != nullptr && (*peer)->GetState() == Socket::CS_CONNECTED;
    });
    ASSERT_NE(nullptr, *accepted);
  }

  void OnRead(AsyncSocket*) { ++reads_; }
  void OnWrite(AsyncSocket*) { ++writes_; }
  void OnConnect(AsyncSocket*) { ++connects_; }
  void OnClose(AsyncSocket*, int error) {
    ++closes_;
    close_error_ = error;
  }
  void Watch(AsyncSocket* s) {
    s->SignalReadEvent.connect(this, &Win32SocketTest::OnRead);
    s->SignalWriteEvent.connect(this, &Win32SocketTest::OnWrite);
    s->SignalConnectEvent.connect(this, &Win32SocketTest::OnConnect);
    s->SignalCloseEvent.connect(this, &Win32SocketTest::OnClose);
  }

  // queue_ is built with a pointer to ss_, so ss_ has to be declared first; it is then also
  // destroyed last.
  Win32SocketServer ss_{nullptr};
  MessageQueue queue_;
  int reads_ = 0;
  int writes_ = 0;
  int connects_ = 0;
  int closes_ = 0;
  // Starts at a value other than 0, so that a 0 found later was delivered by a close signal.
  int close_error_ = -1;
};

TEST_F(Win32SocketTest, ConnectAcceptAndExchange) {
  SocketAddress address;
  std::unique_ptr<AsyncSocket> listener(Listen(&address));
  int accept_reads = 0;
  struct Counter : sig::has_slots<> {
    int* count;
    void On(AsyncSocket*) { ++*count; }
  } counter;
  counter.count = &accept_reads;
  // On a listener a read signal means that a connection is waiting to be accepted. It is counted
  // apart from reads_, which belongs to the client here.
  listener->SignalReadEvent.connect(&counter, &Counter::On);

  std::unique_ptr<AsyncSocket> client(ss_.CreateAsyncSocket(SOCK_STREAM));
  Watch(client.get());
  ASSERT_EQ(0, client->Connect(address));
  EXPECT_EQ(Socket::CS_CONNECTING, client->GetState());
  // The first connect is still under way, so a second is refused with WSAEALREADY and must not
  // disturb it: connects_ still becomes 1 below.
  EXPECT_EQ(SOCKET_ERROR, client->Connect(address));
  EXPECT_EQ(WSAEALREADY, client->GetError());

  // The two ends hear of the connection through separate notifications in no fixed order, so both
  // are awaited.
  PumpUntil([&] { return connects_ > 0 && accept_reads > 0; });
  EXPECT_EQ(1, connects_);
  EXPECT_EQ(Socket::CS_CONNECTED, client->GetState());
  SocketAddress peer;
  std::unique_ptr<AsyncSocket> accepted(listener->Accept(&peer));
  ASSERT_NE(nullptr, accepted);
  EXPECT_EQ(client->GetLocalAddress(), peer);
  EXPECT_EQ(Socket::CS_CONNECTED, accepted->GetState());

  ASSERT_EQ(5, accepted->Send("hello", 5));
  PumpUntil([&] { return reads_ > 0; });
  char buffer[16];
  ASSERT_EQ(5, client->Recv(buffer, sizeof(buffer)));
  EXPECT_EQ("hello", std::string(buffer, 5));
  // An empty but open stream gives SOCKET_ERROR with WSAEWOULDBLOCK; a return of 0 would mean that
  // the peer had ended it.
  EXPECT_EQ(SOCKET_ERROR, client->Recv(buffer, sizeof(buffer)));
  EXPECT_EQ(WSAEWOULDBLOCK, client->GetError());
  EXPECT_GE(writes_, 1);
}

TEST_F(Win32SocketTest, CloseIsHeldUntilTheDataIsRead) {
  std::unique_ptr<AsyncSocket> listener, peer, accepted;
  ConnectPair(&listener, &peer, &accepted, false);
  if (HasFatalFailure()) return;
  Watch(accepted.get());
  ASSERT_EQ(3, peer->Send("xyz", 3));
  // Closing before the accepted side has read leaves both data and end of stream pending there,
  // the case in which a close could overtake the data.
  peer->Close();

  // One byte per read signal: the close must wait for the last one.
  std::string got;
  // Taking one byte at a time, "xyz" needs three read signals, so a partial read has to be
  // followed by another signal. early_close records a read signal that came after the close.
  struct Reader : sig::has_slots<> {
    std::string* got;
    int* closes;
    bool early_close = false;
    void On(AsyncSocket* s) {
      char c;
      if (*closes > 0) early_close = true;
      if (s->Recv(&c, 1) == 1) got->push_back(c);
    }
  } reader;
  reader.got = &got;
  reader.closes = &closes_;
  accepted->SignalReadEvent.connect(&reader, &Reader::On);
  PumpUntil([&] { return closes_ > 0; });
  EXPECT_EQ("xyz", got);
  EXPECT_FALSE(reader.early_close);
  EXPECT_EQ(1, closes_);
  EXPECT_EQ(0, close_error_);
  EXPECT_EQ(Socket::CS_CLOSED, accepted->GetState());
  // A later read does not announce the close again.
  char c;
  accepted->Recv(&c, 1);
  ss_.Wait(30, true);
  EXPECT_EQ(1, closes_);
}

// After ShutdownSend the peer reads what was sent and then the end of the
// stream, while this side still receives what the peer sends.
TEST_F(Win32SocketTest, AShutDownSendingHalfStillReceives) {
  std::unique_ptr<AsyncSocket> listener, peer, accepted;
  // Only the peer is watched, so closes_ counts the end of the stream seen there and nothing from
  // the accepted side.
  ConnectPair(&listener, &peer, &accepted, true);
  if (HasFatalFailure()) return;
  ASSERT_EQ(3, accepted->Send("bye", 3));
  EXPECT_EQ(0, accepted->ShutdownSend());
  ASSERT_EQ(4, peer->Send("more", 4));
  struct Reader : sig::has_slots<> {
    std::string got;
    void On(AsyncSocket* s) {
      char buffer[8];
      const int n = s->Recv(buffer, sizeof(buffer));
      if (n > 0) got.append(buffer, static_cast<size_t>(n));
    }
  } at_peer, here;
  peer->SignalReadEvent.connect(&at_peer, &Reader::On);
  accepted->SignalReadEvent.connect(&here, &Reader::On);
  PumpUntil([&] { return closes_ > 0 && here.got == "more"; });
  EXPECT_EQ("bye", at_peer.got);
  EXPECT_EQ(1, closes_);
  EXPECT_EQ("more", here.got);
  accepted->Close();
  // After Close there is no connection left to shut down, so the call fails.
  EXPECT_EQ(-1, accepted->ShutdownSend());
}

TEST_F(Win32SocketTest, ConnectFailures) {
  struct Case {
    const char* name;
    // A function and not a value, so that the address is made just before its connect: the refused
    // case opens a listener to learn a free port and closes it on return.
    std::function<SocketAddress()> address;
    bool any_error;  // a name that does not resolve: the resolver's error
    int error;
  } cases[] = {
      {"unresolvable name", [] { return SocketAddress("nonexistent.invalid", 80); }, true, 0},
      {"refused",
       [this] {
         SocketAddress address;
         std::unique_ptr<AsyncSocket> listener(Listen(&address));
         return address;  // closed again: nothing listens there
       },
       false, WSAECONNREFUSED},
      // Resolved (as 255.255.255.255), but the connect fails at once: the
      // connect's -1 is the error.
      {"resolved, connect refused at once",
       [] { return SocketAddress("0xffffffff", 80); }, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // connects_ is not reset, since it has to stay 0 across all the cases.
    closes_ = 0;
    close_error_ = 0;
    std::unique_ptr<AsyncSocket> client(ss_.CreateAsyncSocket(SOCK_STREAM));
    Watch(client.get());
    // Failures come later, through the close signal: Connect itself returns 0 even for an address
    // that is bound to be refused.
    ASSERT_EQ(0, client->Connect(c.address()));
    EXPECT_EQ(Socket::CS_CONNECTING, client->GetState());
    PumpUntil([&] { return closes_ > 0; });
    EXPECT_EQ(1, closes_);
    if (c.any_error) {
      EXPECT_NE(0, close_error_);
    } else {
      EXPECT_EQ(c.error, close_error_);
    }
    EXPECT_EQ(close_error_, client->GetError());
    EXPECT_EQ(Socket::CS_CLOSED, client->GetState());
    EXPECT_EQ(0, connects_);
  }
}

TEST_F(Win32SocketTest, ConnectByNameAndDeleteFromTheCloseSignal) {
  SocketAddress address;
  std::unique_ptr<AsyncSocket> listener(Listen(&address));
  // A raw pointer, because the Deleter below destroys the socket while its close signal is still
  // running.
  AsyncSocket* client = ss_.CreateAsyncSocket(SOCK_STREAM);
  Watch(client);
  ASSERT_EQ(0, client->Connect(SocketAddress("localhost", address.port())));
  PumpUntil([&] { return connects_ > 0; });
  ASSERT_EQ(1, connects_);
  // The remote address is the one the name resolved to, so it equals the listener's numeric
  // address.
  EXPECT_EQ(address, client->GetRemoteAddress());

  // The owner deletes the socket inside its close signal.
  struct Deleter : sig::has_slots<> {
    bool done = false;
    void On(AsyncSocket* s, int) {
      delete s;
      done = true;
    }
  } deleter;
  client->SignalCloseEvent.connect(&deleter, &Deleter::On);
  std::unique_ptr<AsyncSocket> accepted(listener->Accept(nullptr));
  ASSERT_NE(nullptr, accepted);
  accepted->Close();
  PumpUntil([&] { return deleter.done; });
  EXPECT_TRUE(deleter.done);
  ss_.Wait(20, true);  // nothing may reach the deleted socket
}

// The sockets of a thread share one notification window, which goes with
// the last of them (a window class with windows left cannot be unregistered).
TEST_F(Win32SocketTest, SocketsOfAThreadShareOneWindowThatGoesWithTheLast) {
  SocketAddress address;
  std::unique_ptr<AsyncSocket> listener(Listen(&address));
  std::unique_ptr<AsyncSocket> client(ss_.CreateAsyncSocket(SOCK_STREAM));
  ASSERT_EQ(0, client->Connect(address));
  std::unique_ptr<AsyncSocket> accepted;
  PumpUntil([&] {
    if (!accepted) accepted.reset(listener->Accept(nullptr));
    return accepted != nullptr && client->GetState() == Socket::CS_CONNECTED;
  });
  ASSERT_NE(nullptr, accepted);
  auto sink = [](const std::unique_ptr<AsyncSocket>& s) {
    return static_cast<Win32Socket*>(s.get())->sink_handle();
  };
  const platform::HWND window = sink(listener);
  ASSERT_NE(nullptr, window);
  EXPECT_EQ(window, sink(client));
  EXPECT_EQ(window, sink(accepted));

  // Each still hears its own events through it.
  Watch(accepted.get());
  ASSERT_EQ(2, client->Send("hi", 2));
  PumpUntil([&] { return reads_ > 0; });
  char buffer[4];
  EXPECT_EQ(2, accepted->Recv(buffer, sizeof(buffer)));

  // Dropping the listener first shows that the window is not tied to the socket whose handle was
  // taken above.
  listener.reset();
  accepted.reset();
  EXPECT_TRUE(platform::IsWindow(window));  // the client still uses it
  client.reset();
  EXPECT_FALSE(platform::IsWindow(window));
}

TEST_F(Win32SocketTest, DatagramsAndOptions) {
  std::unique_ptr<AsyncSocket> a(ss_.CreateAsyncSocket(SOCK_DGRAM));
  std::unique_ptr<AsyncSocket> b(ss_.CreateAsyncSocket(SOCK_DGRAM));
  ASSERT_EQ(0, a->Bind(SocketAddress("127.0.0.1", 0)));
  ASSERT_EQ(0, b->Bind(SocketAddress("127.0.0.1", 0)));
  Watch(b.get());
  ASSERT_EQ(4, a->SendTo("ping", 4, b->GetLocalAddress()));
  PumpUntil([&] { return reads_ > 0; });
  char buffer[8];
  SocketAddress from;
  ASSERT_EQ(4, b->RecvFrom(buffer, sizeof(buffer), &from));
  EXPECT_EQ(a->GetLocalAddress(), from);

  int value = 0;
  EXPECT_EQ(-1, a->GetOption(static_cast<Socket::Option>(4), &value));
  EXPECT_EQ(0, a->SetOption(Socket::OPT_SNDBUF, 65536));
  EXPECT_EQ(0, a->GetOption(Socket::OPT_SNDBUF, &value));
  // The system may grant a larger buffer than asked for, so 65536 is only a lower bound.
  EXPECT_GE(value, 65536);
  uint16_t mtu = 0;
  // An unconnected socket has no destination whose path could be measured.
  EXPECT_EQ(-1, a->EstimateMTU(&mtu));
  EXPECT_EQ(WSAENOTCONN, a->GetError());
}

// The ICMP header and the header of the address's own IP version count, so
// loopback (MTU 65536) gives the top plateau for both versions.
TEST_F(Win32SocketTest, EstimateMtuOnLoopback) {
  if (!WinPing().IsValid()) GTEST_SKIP() << "ICMP echo is not permitted here";
  for (const char* host : {"127.0.0.1", "::1"}) {
    SCOPED_TRACE(host);
    SocketAddress target(host, 9);
    // The family comes from the address, so that "::1" gets an IPv6 socket; the overload without a
    // family would make an AF_INET one.
    std::unique_ptr<AsyncSocket> s(ss_.CreateAsyncSocket(target.family(), SOCK_DGRAM));
    ASSERT_NE(nullptr, s);
    ASSERT_EQ(0, s->Connect(target));
    uint16_t mtu = 0;
    ASSERT_EQ(0, s->EstimateMTU(&mtu)) << s->GetError();
    // 65536 does not fit in a uint16_t, so 65535 is the largest answer possible.
    EXPECT_EQ(65535, mtu);
  }
}

}  // namespace
}  // namespace vesk_base
