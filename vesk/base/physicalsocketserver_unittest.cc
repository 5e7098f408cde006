/*
 * Runs PhysicalSocketServer against real sockets, on the loopback address or as a local pair, and
 * checks which signals come, how often and with what error. Signals are delivered only while the
 * test itself waits, so a test acts, pumps the server through PumpUntil or single Wait calls, and
 * then reads the recorder's entries. Tests that connect by name go through the current thread's
 * message queue instead, with that thread set to wait in the same server. Absence of a signal is
 * checked by running a few extra zero-length passes and counting again.
 */
#include "vesk/base/physicalsocketserver.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "platform/errors.h"
#include "vesk/base/logging.h"
#include "vesk/base/socketaddress.h"
#include "vesk/base/stringstream.h"
#include "vesk/base/thread.h"

namespace vesk_base {
namespace {

const IPAddress kLoopbackIp(0x7F000001u);

// Counts the signals of the sockets it is attached to, in order.
class SocketEventRecorder : public sig::has_slots<> {
 public:
  // Accept has no kind of its own: the server reports a waiting connection through the read
  // signal, so it is recorded as kRead.
  enum Kind { kRead, kWrite, kConnect, kClose };
  struct Entry {
    AsyncSocket* socket;
    Kind kind;
    int error;
  };

  // Signals sent before this call are not recorded. Attaching right after a socket is made is
  // early enough, because nothing is delivered until the next Wait.
  void Attach(AsyncSocket* s) {
    s->SignalReadEvent.connect(this, &SocketEventRecorder::OnRead);
    s->SignalWriteEvent.connect(this, &SocketEventRecorder::OnWrite);
    s->SignalConnectEvent.connect(this, &SocketEventRecorder::OnConnect);
    s->SignalCloseEvent.connect(this, &SocketEventRecorder::OnClose);
  }

  // Counts from the start of the test and never goes down, so a test that waits for a further
  // signal has to compare with an earlier count.
  int Count(AsyncSocket* s, Kind kind) const {
    int n = 0;
    for (const Entry& e : entries)
      if (e.socket == s && e.kind == kind) ++n;
    return n;
  }
  // Gives the error of the first close. Without a close it gives -12345, which differs from the
  // values the tests expect, such as 0 and -1, so a missing close cannot pass for one of them.
  int CloseError(AsyncSocket* s) const {
    for (const Entry& e : entries)
      if (e.socket == s && e.kind == kClose) return e.error;
    return -12345;
  }

  std::vector<Entry> entries;
  // Runs inside the handler of the given kind (once per signal).
  std::function<void(AsyncSocket*)> on_read, on_connect, on_close;

 private:
  void OnRead(AsyncSocket* s) {
    // Recorded before the callback runs, so the entry is there even while the callback closes the
    // socket or makes new ones.
    entries.push_back({s, kRead, 0});
    if (on_read) on_read(s);
  }
  void OnWrite(AsyncSocket* s) { entries.push_back({s, kWrite, 0}); }
  void OnConnect(AsyncSocket* s) {
    entries.push_back({s, kConnect, 0});
    if (on_connect) on_connect(s);
  }
  void OnClose(AsyncSocket* s, int err) {
    entries.push_back({s, kClose, err});
    if (on_close) on_close(s);
  }
};

class PhysicalSocketServerTest : public testing::Test {
 protected:
  // Waits in short passes until done() holds; false when it never does.
  bool PumpUntil(const std::function<bool()>& done) {
    // Gives up after 300 passes of at most about 10 ms of waiting each, some three seconds. The
    // condition is tested before each pass and once more for the result, so one that reads from a
    // socket must still hold when it is called again.
    for (int i = 0; i < 300 && !done(); ++i) ss_.Wait(10, true);
    return done();
  }

  std::unique_ptr<AsyncSocket> Listener() {
    std::unique_ptr<AsyncSocket> s(ss_.CreateAsyncSocket(SOCK_STREAM));
    EXPECT_TRUE(s);
    // Port 0 lets the system pick a free port; tests read it back with GetLocalAddress.
    EXPECT_EQ(0, s->Bind(SocketAddress(kLoopbackIp, 0)));
    EXPECT_EQ(0, s->Listen(5));
    // A listening socket reports CS_CONNECTING; there is no separate state for it here.
    EXPECT_EQ(Socket::CS_CONNECTING, s->GetState());
    rec_.Attach(s.get());
    return s;
  }

  // A connected pair: client (connected through the loop) and accepted.
  void ConnectPair(AsyncSocket* listener, std::unique_ptr<AsyncSocket>* client,
                   std::unique_ptr<AsyncSocket>* accepted) {
    client->reset(ss_.CreateAsyncSocket(SOCK_STREAM));
    rec_.Attach(client->get());
    ASSERT_EQ(0, (*client)->Connect(listener->GetLocalAddress()));
    // Any earlier read signal of the listener would satisfy this at once, so the helper suits one
    // connection per listener.
    ASSERT_TRUE(PumpUntil([&] { return rec_.Count(listener, SocketEventRecorder::kRead) > 0; }));
    SocketAddress from;
    accepted->reset(listener->Accept(&from));
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(*accepted);
    EXPECT_EQ(Socket::CS_CONNECTED, (*accepted)->GetState());
    EXPECT_EQ((*client)->GetLocalAddress(), from);
    // No Wait runs between Accept and this line, so no signal of the accepted socket is missed.
    rec_.Attach(accepted->get());
    // The client's connect may have been delivered while the listener was pumped; then this
    // returns without another pass.
    ASSERT_TRUE(PumpUntil([&] { return (*client)->GetState() == Socket::CS_CONNECTED; }));
  }

  // Sockets are locals of the tests and so are destroyed before this member, which they need:
  // their destructor calls Remove on the server.
  PhysicalSocketServer ss_;
  SocketEventRecorder rec_;
};

TEST_F(PhysicalSocketServerTest, TcpConnectAcceptSendRecvWithOneShotEvents) {
  std::unique_ptr<AsyncSocket> listener = Listener();
  std::unique_ptr<AsyncSocket> client, accepted;
  ConnectPair(listener.get(), &client, &accepted);
  // Connect is one-shot as well: the passes run so far must have given exactly one.
  EXPECT_EQ(1, rec_.Count(client.get(), SocketEventRecorder::kConnect));
  EXPECT_EQ(accepted->GetLocalAddress(), client->GetRemoteAddress());

  ASSERT_EQ(5, client->Send("hello", 5));
  ASSERT_TRUE(PumpUntil([&] { return rec_.Count(accepted.get(), SocketEventRecorder::kRead) > 0; }));

  // The read event is delivered once; without a Recv it is not repeated.
  ss_.Wait(0, true);
  // The five bytes are still unread, so the socket stays readable; only the cleared read flag
  // keeps these passes silent.
  ss_.Wait(0, true);
  EXPECT_EQ(1, rec_.Count(accepted.get(), SocketEventRecorder::kRead));

  // A partial read re-enables it; the rest arrives as a second event.
  char buf[16] = {};
  ASSERT_EQ(2, accepted->Recv(buf, 2));
  EXPECT_EQ("he", std::string(buf, 2));
  ASSERT_TRUE(PumpUntil([&] { return rec_.Count(accepted.get(), SocketEventRecorder::kRead) == 2; }));
  // The buffer could take 16 bytes, but only three of the five are left after the first two.
  ASSERT_EQ(3, accepted->Recv(buf, sizeof(buf)));
  EXPECT_EQ("llo", std::string(buf, 3));

  // Nothing left: the read would block and stays enabled.
  EXPECT_EQ(-1, accepted->Recv(buf, sizeof(buf)));
  EXPECT_EQ(WSAEWOULDBLOCK, accepted->GetError());
  EXPECT_EQ(0, rec_.Count(accepted.get(), SocketEventRecorder::kClose));
  EXPECT_EQ(0, rec_.Count(client.get(), SocketEventRecorder::kClose));
}

TEST_F(PhysicalSocketServerTest, WriteEventFollowsWouldBlock) {
  std::unique_ptr<AsyncSocket> listener = Listener();
  std::unique_ptr<AsyncSocket> client, accepted;
  ConnectPair(listener.get(), &client, &accepted);
  ASSERT_TRUE(PumpUntil([&] { return rec_.Count(client.get(), SocketEventRecorder::kWrite) > 0; }));
  // The connect itself already brings a write signal, so the count so far is the baseline for the
  // checks below.
  const int writes = rec_.Count(client.get(), SocketEventRecorder::kWrite);

  // Fill the send path until the socket would block.
  std::string chunk(64 * 1024, 'x');
  // Send may take only part of a chunk, so the accepted bytes are added up until it returns -1.
  int sent;
  size_t total = 0;
  while ((sent = client->Send(chunk.data(), chunk.size())) > 0) total += sent;
  EXPECT_GT(total, 0u);
  // Tells a full send path from a broken connection, which would end the loop above as well.
  EXPECT_TRUE(IsBlockingError(client->GetError())) << client->GetError();
  ss_.Wait(0, true);
  // With the path full and nobody reading, the socket is not writable and the count has to stand
  // still.
  EXPECT_EQ(writes, rec_.Count(client.get(), SocketEventRecorder::kWrite));

  // Drain on the other side: exactly one more write event.
  std::vector<char> sink(256 * 1024);
  size_t drained = 0;
  // The condition does the draining itself: the client becomes writable only as the other side
  // reads, so reading and pumping have to alternate.
  ASSERT_TRUE(PumpUntil([&] {
    int n;
    while ((n = accepted->Recv(sink.data(), sink.size())) > 0) drained += n;
    return rec_.Count(client.get(), SocketEventRecorder::kWrite) > writes;
  }));
  EXPECT_EQ(writes + 1, rec_.Count(client.get(), SocketEventRecorder::kWrite));
  EXPECT_GT(drained, 0u);
}

TEST_F(PhysicalSocketServerTest, PeerCloseIsDeferredUntilQueuedDataIsRead) {
  std::string log;
  StringStream log_stream(log);
  // Captures warnings and above, so that the message about the deferred close can be looked for
  // later.
  LogMessage::AddLogToStream(&log_stream, LS_WARNING);

  std::unique_ptr<AsyncSocket> listener = Listener();
  std::unique_ptr<AsyncSocket> client, accepted;
  ConnectPair(listener.get(), &client, &accepted);

  ASSERT_EQ(6, accepted->Send("abcdef", 6));
  // Nothing is unread on this side, so the connection ends in order and the six bytes still reach
  // the client.
  ASSERT_EQ(0, accepted->Close());
  ASSERT_TRUE(PumpUntil([&] { return rec_.Count(client.get(), SocketEventRecorder::kRead) > 0; }));

  // Read in small pieces: the close waits until all six bytes are gone.
  char buf[2];
  std::string got;
  // Two bytes a turn need three turns, 2, 4 and 6; the limit of 20 leaves room for reads that find
  // nothing yet.
  for (int i = 0; i < 20 && got.size() < 6; ++i) {
    int n = client->Recv(buf, sizeof(buf));
    if (n > 0) got.append(buf, n);
    // Two passes are needed to provoke an early close: the first can note it in HandleEvent, and
    // only the walk at the start of the second would send it through CheckSignalClose.
    ss_.Wait(0, true);
    ss_.Wait(0, true);
    // After the last byte the close is allowed, and the passes above may already have sent it, so
    // it is ruled out only while data remains.
    if (got.size() < 6) {
      EXPECT_EQ(0, rec_.Count(client.get(), SocketEventRecorder::kClose));
    }
  }
  EXPECT_EQ("abcdef", got);

  // End of stream: would-block, with the close following as an event.
  EXPECT_EQ(-1, client->Recv(buf, sizeof(buf)));
  EXPECT_EQ(WSAEWOULDBLOCK, client->GetError());
  EXPECT_NE(std::string::npos, log.find("EOF from socket; deferring close event"));
  ASSERT_TRUE(PumpUntil([&] { return rec_.Count(client.get(), SocketEventRecorder::kClose) > 0; }));
  // An orderly end carries error 0, unlike the reset in the next test.
  EXPECT_EQ(0, rec_.CloseError(client.get()));
  EXPECT_EQ(Socket::CS_CLOSED, client->GetState());

  // The close is reported once, and the closed stream does not keep the
  // server busy.
  for (int i = 0; i < 5; ++i) ss_.Wait(0, true);
  EXPECT_EQ(1, rec_.Count(client.get(), SocketEventRecorder::kClose));
  LogMessage::RemoveLogToStream(&log_stream);
}

TEST_F(PhysicalSocketServerTest, ResetByPeerClosesWithTheError) {
  std::unique_ptr<AsyncSocket> listener = Listener();
  std::unique_ptr<AsyncSocket> client, accepted;
  ConnectPair(listener.get(), &client, &accepted);
  // Unread data at close time makes the system reset the connection.
  ASSERT_EQ(3, client->Send("xyz", 3));
  // The bytes must have arrived before the close; otherwise nothing would be unread and the
  // connection would not be reset.
  ASSERT_TRUE(PumpUntil([&] { return rec_.Count(accepted.get(), SocketEventRecorder::kRead) > 0; }));
  ASSERT_EQ(0, accepted->Close());
  ASSERT_TRUE(PumpUntil([&] { return rec_.Count(client.get(), SocketEventRecorder::kClose) > 0; }));
  // The client has no data queued, so the close is not held back, and the error noted in
  // HandleEvent reaches the handler.
  EXPECT_EQ(WSAECONNRESET, rec_.CloseError(client.get()));
}

TEST_F(PhysicalSocketServerTest, ConnectRefusedClosesWithTheError) {
  // A port nobody listens on: take one and close it again.
  SocketAddress dead;
  {
    // Bound but never listening. Leaving the block destroys it and frees the port, while its
    // address stays in dead.
    std::unique_ptr<AsyncSocket> probe(ss_.CreateAsyncSocket(SOCK_STREAM));
    ASSERT_EQ(0, probe->Bind(SocketAddress(kLoopbackIp, 0)));
    dead = probe->GetLocalAddress();
  }
  std::unique_ptr<AsyncSocket> client(ss_.CreateAsyncSocket(SOCK_STREAM));
  rec_.Attach(client.get());
  int result = client->Connect(dead);
  // 0 means the connect is under way and its failure will come as a signal; otherwise the error is
  // there at once and no signal is waited for.
  if (result == 0) {
    ASSERT_TRUE(PumpUntil([&] { return rec_.Count(client.get(), SocketEventRecorder::kClose) > 0; }));
    EXPECT_EQ(WSAECONNREFUSED, rec_.CloseError(client.get()));
    // A connect that ends with an error is delivered as a close only, so a connect handler can
    // rely on having a connection.
    EXPECT_EQ(0, rec_.Count(client.get(), SocketEventRecorder::kConnect));
    EXPECT_EQ(Socket::CS_CLOSED, client->GetState());
    // The refused socket is still registered, so further passes could report it again; one close
    // is all that is allowed.
    for (int i = 0; i < 5; ++i) ss_.Wait(0, true);
    EXPECT_EQ(1, rec_.Count(client.get(), SocketEventRecorder::kClose));
    EXPECT_EQ(0, rec_.Count(client.get(), SocketEventRecorder::kConnect));
  } else {
    // Refused at once (loopback may answer synchronously).
    EXPECT_EQ(WSAECONNREFUSED, client->GetError());
  }
}

TEST_F(PhysicalSocketServerTest, ConnectWhileConnectingOrConnectedFailsWithAlready) {
  std::unique_ptr<AsyncSocket> listener = Listener();
  std::unique_ptr<AsyncSocket> client(ss_.CreateAsyncSocket(SOCK_STREAM));
  ASSERT_EQ(0, client->Connect(listener->GetLocalAddress()));
  // The loopback connect may be pending or already finished here. The second Connect has to fail
  // in the same way for both.
  ASSERT_NE(Socket::CS_CLOSED, client->GetState());
  EXPECT_EQ(-1, client->Connect(listener->GetLocalAddress()));
  EXPECT_EQ(WSAEALREADY, client->GetError());
  // Nobody calls Accept: the system completes the connection from the listener's queue.
  ASSERT_TRUE(PumpUntil([&] { return client->GetState() == Socket::CS_CONNECTED; }));
  EXPECT_EQ(-1, client->Connect(listener->GetLocalAddress()));
  EXPECT_EQ(WSAEALREADY, client->GetError());
}

TEST_F(PhysicalSocketServerTest, UnresolvableNameClosesWithTheResolverError) {
  // The lookup reports back through the current thread's queue, which
  // waits in this server.
  ThreadManager::Instance()->WrapCurrentThread();
  // Declared before the client, so the client is destroyed while the thread still waits in ss_.
  ScopedSocketServer scoped(&ss_);
  std::unique_ptr<AsyncSocket> client(ss_.CreateAsyncSocket(SOCK_STREAM));
  rec_.Attach(client.get());
  ASSERT_EQ(0, client->Connect(SocketAddress("no-such-host.invalid", 80)));
  // While the name is looked up, the socket already counts as connecting.
  EXPECT_EQ(Socket::CS_CONNECTING, client->GetState());
  for (int i = 0; i < 500 && rec_.Count(client.get(), SocketEventRecorder::kClose) == 0; ++i) {
    // PumpUntil would not do: Wait only wakes up, and it is ProcessMessages that also runs the
    // message bringing the lookup's result.
    Thread::Current()->ProcessMessages(10);
  }
  ASSERT_EQ(1, rec_.Count(client.get(), SocketEventRecorder::kClose));
  // The resolver's code can differ between systems, so it is checked only for being nonzero and
  // for matching GetError.
  EXPECT_NE(0, rec_.CloseError(client.get()));
  EXPECT_EQ(rec_.CloseError(client.get()), client->GetError());
  EXPECT_EQ(Socket::CS_CLOSED, client->GetState());
}

// A name that resolves to an address the connect refuses at once closes
// the socket with the connect's -1 as its error.
TEST_F(PhysicalSocketServerTest, ResolvedNameThatCannotBeConnectedClosesWithMinusOne) {
  ThreadManager::Instance()->WrapCurrentThread();
  ScopedSocketServer scoped(&ss_);
  std::unique_ptr<AsyncSocket> client(ss_.CreateAsyncSocket(SOCK_STREAM));
  rec_.Attach(client.get());
  // Not a literal to this system's parser, but the resolver reads it as
  // 255.255.255.255, to which a stream connect fails at once.
  ASSERT_EQ(0, client->Connect(SocketAddress("0xffffffff", 80)));
  EXPECT_EQ(Socket::CS_CONNECTING, client->GetState());
  for (int i = 0; i < 500 && rec_.Count(client.get(), SocketEventRecorder::kClose) == 0; ++i) {
    Thread::Current()->ProcessMessages(10);
  }
  // Counted exactly, so a failure reported both by the lookup and by the connect would show up
  // here.
  ASSERT_EQ(1, rec_.Count(client.get(), SocketEventRecorder::kClose));
  EXPECT_EQ(-1, rec_.CloseError(client.get()));
  EXPECT_EQ(-1, client->GetError());
}

TEST_F(PhysicalSocketServerTest, ClosingDuringPendingLookupDropsTheResult) {
  ThreadManager::Instance()->WrapCurrentThread();
  ScopedSocketServer scoped(&ss_);
  std::unique_ptr<AsyncSocket> listener = Listener();
  // A real listener's port, so that a lookup result which was wrongly used would produce a
  // connection the listener reports.
  const int port = listener->GetLocalAddress().port();
  std::unique_ptr<AsyncSocket> client(ss_.CreateAsyncSocket(SOCK_STREAM));
  rec_.Attach(client.get());
  // Both with and without a handle at the time of the close.
  for (bool keep_handle : {true, false}) {
    SCOPED_TRACE(keep_handle);
    // In the second round the handle is given up before the lookup starts, so the later Close has
    // only the lookup to end.
    if (!keep_handle) {
      ASSERT_EQ(0, client->Close());
    }
    ASSERT_EQ(0, client->Connect(SocketAddress("localhost", port)));
    ASSERT_EQ(0, client->Close());
    EXPECT_EQ(Socket::CS_CLOSED, client->GetState());
    // Ten turns of about 5 ms give a late lookup result the chance to arrive and be dropped.
    for (int i = 0; i < 10; ++i) Thread::Current()->ProcessMessages(5);
    EXPECT_EQ(Socket::CS_CLOSED, client->GetState());
    EXPECT_EQ(0, rec_.Count(listener.get(), SocketEventRecorder::kRead));
    // Listener and client share the recorder, so an empty list covers the signals of both, closes
    // included.
    EXPECT_TRUE(rec_.entries.empty());
  }
}

TEST_F(PhysicalSocketServerTest, UdpSendToRecvFrom) {
  std::unique_ptr<AsyncSocket> a(ss_.CreateAsyncSocket(SOCK_DGRAM));
  std::unique_ptr<AsyncSocket> b(ss_.CreateAsyncSocket(SOCK_DGRAM));
  ASSERT_EQ(0, a->Bind(SocketAddress(kLoopbackIp, 0)));
  ASSERT_EQ(0, b->Bind(SocketAddress(kLoopbackIp, 0)));
  rec_.Attach(b.get());

  ASSERT_EQ(4, a->SendTo("ping", 4, b->GetLocalAddress()));
  // Sends a datagram without content; 0 is the number of bytes sent, not a failure.
  ASSERT_EQ(0, a->SendTo("", 0, b->GetLocalAddress()));
  ASSERT_TRUE(PumpUntil([&] { return rec_.Count(b.get(), SocketEventRecorder::kRead) > 0; }));
  char buf[16];
  SocketAddress from;
  // One receive takes one datagram, so the empty one behind it is not merged into this result.
  ASSERT_EQ(4, b->RecvFrom(buf, sizeof(buf), &from));
  EXPECT_EQ("ping", std::string(buf, 4));
  EXPECT_EQ(a->GetLocalAddress(), from);
  // An empty datagram is data, not an end of stream.
  EXPECT_EQ(0, b->Recv(buf, sizeof(buf)));
  // Both datagrams are gone now; an empty queue gives -1 with a blocking error, which sets it
  // apart from the 0 above.
  EXPECT_EQ(-1, b->RecvFrom(buf, sizeof(buf), &from));
  EXPECT_TRUE(IsBlockingError(b->GetError()));
  ss_.Wait(0, true);
  EXPECT_EQ(0, rec_.Count(b.get(), SocketEventRecorder::kClose));
}

TEST_F(PhysicalSocketServerTest, DatagramErrorSurfacesOnReceiveNotAsClose) {
  SocketAddress dead;
  {
    std::unique_ptr<AsyncSocket> probe(ss_.CreateAsyncSocket(SOCK_DGRAM));
    ASSERT_EQ(0, probe->Bind(SocketAddress(kLoopbackIp, 0)));
    dead = probe->GetLocalAddress();
  }
  std::unique_ptr<AsyncSocket> udp(ss_.CreateAsyncSocket(SOCK_DGRAM));
  rec_.Attach(udp.get());
  // Connecting a datagram socket sends nothing, but it ties the socket to one peer, and that lets
  // the system report the peer's unreachable port back to it.
  ASSERT_EQ(0, udp->Connect(dead));
  // The send succeeds because the error is known only once the answer has come back.
  ASSERT_EQ(1, udp->Send("x", 1));
  // The port-unreachable answer wakes the reader, whose receive reports it.
  ASSERT_TRUE(PumpUntil([&] { return rec_.Count(udp.get(), SocketEventRecorder::kRead) > 0; }));
  char buf[4];
  EXPECT_EQ(-1, udp->Recv(buf, sizeof(buf)));
  EXPECT_EQ(WSAECONNREFUSED, udp->GetError());
  // The first receive used up the pending error, so this one finds just an empty queue.
  EXPECT_EQ(-1, udp->Recv(buf, sizeof(buf)));
  EXPECT_TRUE(IsBlockingError(udp->GetError()));
  for (int i = 0; i < 3; ++i) ss_.Wait(0, true);
  EXPECT_EQ(0, rec_.Count(udp.get(), SocketEventRecorder::kClose));
  EXPECT_EQ(Socket::CS_CONNECTED, udp->GetState());
}

TEST_F(PhysicalSocketServerTest, WaitPollsOnceAndWakeUpEndsWaits) {
  // Nothing is ready, so both calls run into their timeout, which counts as success; false is kept
  // for a failed wait.
  EXPECT_TRUE(ss_.Wait(0, true));
  EXPECT_TRUE(ss_.Wait(0, false));

  // A wake-up before the wait ends it in its first pass.
  ss_.WakeUp();
  EXPECT_TRUE(ss_.Wait(-1, true));

  for (bool process_io : {false, true}) {
    // The flag only brings the two threads close together. WakeUp may still come before or during
    // the wait, and both orders have to end it.
    std::atomic<bool> waiting{false};
    std::thread waker([&] {
      while (!waiting) std::this_thread::yield();
      ss_.WakeUp();
    });
    waiting = true;
    // With -1 there is no timeout to fall back on: a lost wake-up would hang the test. Without io
    // the wake-up event is the one thing still watched.
    EXPECT_TRUE(ss_.Wait(-1, process_io));
    waker.join();
  }
}

TEST_F(PhysicalSocketServerTest, WaitWithoutIoDeliversNoSocketEvents) {
  std::unique_ptr<AsyncSocket> a(ss_.CreateAsyncSocket(SOCK_DGRAM));
  ASSERT_EQ(0, a->Bind(SocketAddress(kLoopbackIp, 0)));
  rec_.Attach(a.get());
  // The socket sends to itself, so it is readable before the wait begins.
  ASSERT_EQ(1, a->SendTo("x", 1, a->GetLocalAddress()));
  ss_.Wait(5, false);
  EXPECT_EQ(0, rec_.Count(a.get(), SocketEventRecorder::kRead));
  // The datagram was left in place by the wait without io, and the next pass with io reports it.
  ASSERT_TRUE(PumpUntil([&] { return rec_.Count(a.get(), SocketEventRecorder::kRead) > 0; }));
}

TEST_F(PhysicalSocketServerTest, RemovalDuringDispatchNeitherSkipsNorRepeats) {
  // Five readable datagram sockets, dispatched in registration order.
  std::vector<std::unique_ptr<AsyncSocket>> sockets;
  for (int i = 0; i < 5; ++i) {
    sockets.emplace_back(ss_.CreateAsyncSocket(SOCK_DGRAM));
    ASSERT_EQ(0, sockets.back()->Bind(SocketAddress(kLoopbackIp, 0)));
    rec_.Attach(sockets.back().get());
  }
  for (auto& s : sockets) ASSERT_EQ(1, s->SendTo("x", 1, s->GetLocalAddress()));

  // The second socket's handler closes one socket the walk has passed and
  // one it has not reached yet.
  std::map<AsyncSocket*, int> reads;
  rec_.on_read = [&](AsyncSocket* s) {
    ++reads[s];
    // The wake-up event is entry 0 of the server's list and the sockets are 1 to 5, so i is 3 and
    // end 6 here. Closing the first socket makes them 2 and 5. Closing the third, now at index 2,
    // leaves i at 2 and makes end 4, and the walk goes on with the fourth socket.
    if (s == sockets[1].get()) {
      sockets[0]->Close();  // already visited
      sockets[2]->Close();  // not yet visited
    }
  };
  // One pass: a socket skipped by the walk would only be served by a later
  // pass.
  ss_.Wait(0, true);
  EXPECT_EQ(1, reads[sockets[0].get()]);
  EXPECT_EQ(1, reads[sockets[1].get()]);
  // The third socket had a datagram waiting, but it left the list before the walk came to it.
  EXPECT_EQ(0, reads.count(sockets[2].get()));
  EXPECT_EQ(1, reads[sockets[3].get()]);
  EXPECT_EQ(1, reads[sockets[4].get()]);
}

TEST_F(PhysicalSocketServerTest, SocketClosedInConnectHandlerGetsNoMoreEventsOfThatPass) {
  std::unique_ptr<AsyncSocket> listener = Listener();
  std::unique_ptr<AsyncSocket> client(ss_.CreateAsyncSocket(SOCK_STREAM));
  rec_.Attach(client.get());
  // A fresh connection is usually writable too, so write can stand in the same set of events as
  // connect; the changed id makes HandleEvent drop it.
  rec_.on_connect = [&](AsyncSocket* s) { s->Close(); };
  ASSERT_EQ(0, client->Connect(listener->GetLocalAddress()));
  ASSERT_TRUE(PumpUntil([&] { return rec_.Count(client.get(), SocketEventRecorder::kConnect) > 0; }));
  for (int i = 0; i < 3; ++i) ss_.Wait(0, true);
  EXPECT_EQ(1, rec_.Count(client.get(), SocketEventRecorder::kConnect));
  EXPECT_EQ(0, rec_.Count(client.get(), SocketEventRecorder::kWrite));
  EXPECT_EQ(0, rec_.Count(client.get(), SocketEventRecorder::kClose));
  // PreEvent had set CS_CONNECTED before the handler ran, and nothing after the handler's Close
  // may bring that back.
  EXPECT_EQ(Socket::CS_CLOSED, client->GetState());
}

TEST_F(PhysicalSocketServerTest, SocketCreatedInHandlerIsServed) {
  std::unique_ptr<AsyncSocket> a(ss_.CreateAsyncSocket(SOCK_DGRAM));
  ASSERT_EQ(0, a->Bind(SocketAddress(kLoopbackIp, 0)));
  rec_.Attach(a.get());
  std::unique_ptr<AsyncSocket> late;
  rec_.on_read = [&](AsyncSocket* s) {
    // Ends the callback for the new socket's own read and for a repeated read of the first, so
    // only one socket is made.
    if (s != a.get() || late) return;
    late.reset(ss_.CreateAsyncSocket(SOCK_DGRAM));
    ASSERT_EQ(0, late->Bind(SocketAddress(kLoopbackIp, 0)));
    rec_.Attach(late.get());
    // The walk running now ends at the size it had at its start, so this datagram is reported by a
    // later pass, which PumpUntil provides.
    ASSERT_EQ(1, late->SendTo("y", 1, late->GetLocalAddress()));
  };
  ASSERT_EQ(1, a->SendTo("x", 1, a->GetLocalAddress()));
  ASSERT_TRUE(PumpUntil([&] { return late && rec_.Count(late.get(), SocketEventRecorder::kRead) > 0; }));
}

TEST_F(PhysicalSocketServerTest, UnconnectedStreamSocketDoesNotKeepTheServerBusy) {
  // A stream socket that was never connected reports a hang-up state on
  // this system; it must neither signal a close nor end timed waits early.
  std::unique_ptr<AsyncSocket> idle(ss_.CreateAsyncSocket(SOCK_STREAM));
  rec_.Attach(idle.get());
  // The socket is registered from its creation and is watched for a close in each of these passes.
  for (int i = 0; i < 5; ++i) ss_.Wait(0, true);
  EXPECT_TRUE(rec_.entries.empty());
  EXPECT_EQ(Socket::CS_CLOSED, idle->GetState());
}

TEST_F(PhysicalSocketServerTest, WrapSocketTakesAConnectedHandle) {
  int fds[2];
  // Gives two connected handles without listening, binding or connecting.
  ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
  // The wrapper takes over fds[0]; the test keeps fds[1] and closes it by hand below.
  std::unique_ptr<AsyncSocket> wrapped(ss_.WrapSocket(fds[0]));
  ASSERT_TRUE(wrapped);
  EXPECT_EQ(Socket::CS_CONNECTED, wrapped->GetState());
  rec_.Attach(wrapped.get());
  ASSERT_EQ(3, send(fds[1], "abc", 3, 0));
  ASSERT_TRUE(PumpUntil([&] { return rec_.Count(wrapped.get(), SocketEventRecorder::kRead) > 0; }));
  // A wrapped socket starts out connected and writable, so a write signal comes although it never
  // went through Connect.
  EXPECT_GE(rec_.Count(wrapped.get(), SocketEventRecorder::kWrite), 1);
  char buf[4];
  EXPECT_EQ(3, wrapped->Recv(buf, sizeof(buf)));
  close(fds[1]);
  ASSERT_TRUE(PumpUntil([&] {
    // Keeps reading while it waits, so that no data is left which would hold the close back. The
    // result does not matter, and one more call after the close does no harm.
    wrapped->Recv(buf, sizeof(buf));
    return rec_.Count(wrapped.get(), SocketEventRecorder::kClose) > 0;
  }));
  EXPECT_EQ(0, rec_.CloseError(wrapped.get()));
}

}  // namespace
}  // namespace vesk_base
