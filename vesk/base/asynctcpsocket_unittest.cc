/*
 * Tests the record framing of AsyncTCPSocket, first over ScriptedTcpSocket, whose reads, writes
 * and failures are set through plain fields, then between real sockets on loopback. The packet
 * socket owns the scripted one, so a test keeps a raw pointer that is good while the packet socket
 * lives. Events are raised by calling the raw socket's signals by hand, and PacketRecorder gathers
 * what the packet socket passes up. The loopback fixture runs both ends on one socket server,
 * which the tests have to pump.
 */
#include "vesk/base/asynctcpsocket.h"
#include "vesk/base/common_testutil.h"
#include "vesk/base/socketadapters_testutil.h"

#include <sys/socket.h>

#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/errors.h"
#include "vesk/base/logging.h"
#include "vesk/base/physicalsocketserver.h"
#include "vesk/base/stringstream.h"

namespace vesk_base {
namespace {

using testing_util::LengthPrefixed;

using testing_util::LogCapture;

std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // The i / 256 term keeps the content from repeating every 256 bytes: index 0 gives 0, while
  // index 256 gives (1792 + 1) & 0xFF = 1. A lost or shifted stretch of a large packet then shows
  // in the comparison.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
  return s;
}

// A socket played by the test: Recv hands out |incoming|, Send appends to
// |sent| (at most |send_limit| bytes per call), Accept hands out |accepts|.
class ScriptedTcpSocket : public AsyncSocket {
 public:
  SocketAddress GetLocalAddress() const override { return local; }
  SocketAddress GetRemoteAddress() const override { return remote; }
  int Bind(const SocketAddress&) override { return 0; }
  int Connect(const SocketAddress&) override { return 0; }
  int Send(const void* pv, size_t cb) override {
    // Counted before any failure, so the counter tells whether a write was tried at all.
    ++send_calls;
    if (send_error) {
      error = send_error;
      return -1;
    }
    // A limit of 0 makes the call succeed with nothing written, a case apart from the -1 of
    // send_error.
    size_t n = cb < send_limit ? cb : send_limit;
    sent.append(static_cast<const char*>(pv), n);
    return static_cast<int>(n);
  }
  int SendTo(const void* pv, size_t cb, const SocketAddress&) override {
    return Send(pv, cb);
  }
  int Recv(void* pv, size_t cb) override {
    // Checked first, so a planted failure wins over data still waiting in |incoming|.
    if (recv_error) {
      error = recv_error;
      return -1;
    }
    // An empty script means "nothing yet", not the end of the stream.
    if (incoming.empty()) {
      error = WSAEWOULDBLOCK;
      return -1;
    }
    size_t n = cb < incoming.size() ? cb : incoming.size();
    std::memcpy(pv, incoming.data(), n);
    incoming.erase(0, n);
    return static_cast<int>(n);
  }
  int RecvFrom(void* pv, size_t cb, SocketAddress* paddr) override {
    if (paddr) *paddr = remote;
    return Recv(pv, cb);
  }
  int Listen(int backlog) override {
    listen_backlog = backlog;
    if (listen_error) {
      error = listen_error;
      return -1;
    }
    // The state in which AsyncTCPSocket reports a listener as STATE_BOUND.
    state = CS_CONNECTING;
    return 0;
  }
  AsyncSocket* Accept(SocketAddress* paddr) override {
    if (accepts.empty()) {
      error = WSAEWOULDBLOCK;
      return nullptr;
    }
    AsyncSocket* s = accepts.front();
    accepts.erase(accepts.begin());
    if (paddr) *paddr = s->GetRemoteAddress();
    return s;
  }
  int Close() override {
    state = CS_CLOSED;
    return 0;
  }
  int GetError() const override { return error; }
  void SetError(int e) override { error = e; }
  ConnState GetState() const override { return state; }
  int EstimateMTU(uint16_t*) override { return -1; }
  int GetOption(Option, int* value) override {
    *value = 0;
    return 0;
  }
  int SetOption(Option, int) override { return 0; }

  // Makes the packet socket read what is in |incoming| (as many read events
  // as the reads take).
  void DeliverAll() {
    // Signals at least once, even with nothing to read. More rounds are needed when the script
    // exceeds the reader's buffer: the largest record and a one-byte one make 65537 + 3 = 65540
    // bytes against 65538. The reader must consume something each round, and must not delete this
    // socket, since the loop condition reads it afterwards; a test with such a handler raises the
    // event directly.
    do {
      SignalReadEvent(this);
    } while (!incoming.empty());
  }

  SocketAddress local{"127.0.0.1", 1000};
  SocketAddress remote{"127.0.0.1", 2000};
  ConnState state = CS_CONNECTED;
  int error = 0;
  std::string incoming;
  std::string sent;
  // Unlimited by default; lowered to force partial writes.
  size_t send_limit = std::numeric_limits<size_t>::max();
  // While not 0, Send fails with this code; recv_error and listen_error do the same for Recv and
  // Listen.
  int send_error = 0;
  int send_calls = 0;
  int recv_error = 0;
  int listen_error = 0;
  int listen_backlog = -1;
  // Handed out from the front. The caller of Accept takes the socket over; this class deletes none
  // of them.
  std::vector<AsyncSocket*> accepts;
};

// Collects what a packet socket signals.
class PacketRecorder : public sig::has_slots<> {
 public:
  // Connects all four signals, so the same class can watch a listener or a connection.
  void Attach(AsyncPacketSocket* s) {
    s->SignalReadPacket.connect(this, &PacketRecorder::OnPacket);
    s->SignalConnect.connect(this, &PacketRecorder::OnConnect);
    s->SignalClose.connect(this, &PacketRecorder::OnClose);
    s->SignalNewConnection.connect(this, &PacketRecorder::OnNewConnection);
  }

  std::vector<std::string> packets;
  std::vector<SocketAddress> from;
  int connects = 0;
  std::vector<int> closes;
  // Owns the sockets that arrive through SignalNewConnection.
  std::vector<std::unique_ptr<AsyncPacketSocket>> accepted;
  std::function<void(AsyncPacketSocket*)> on_packet;
  std::function<void(AsyncPacketSocket*)> on_new_connection;

 private:
  void OnPacket(AsyncPacketSocket* s, const char* data, size_t size,
                const SocketAddress& addr) {
    // Copied, because |data| points into the packet socket's input buffer, which later reads
    // overwrite.
    packets.emplace_back(data, size);
    from.push_back(addr);
    // Comes last, since the callback may delete |s|; the packet is on record by then.
    if (on_packet) on_packet(s);
  }
  void OnConnect(AsyncPacketSocket*) { ++connects; }
  void OnClose(AsyncPacketSocket*, int err) { closes.push_back(err); }
  void OnNewConnection(AsyncPacketSocket*, AsyncPacketSocket* s) {
    // Takes ownership before the callback, which may clear |accepted| and so delete the new
    // socket.
    accepted.emplace_back(s);
    if (on_new_connection) on_new_connection(s);
  }
};

TEST(AsyncTCPSocketTest, SplitsTheByteStreamIntoPackets) {
  const std::string big = Pattern(65535);
  // Six bytes, 00 04 and ghij. The cut at 3 leaves the length and a single payload byte at the end
  // of the first read.
  const std::string fourth = LengthPrefixed("ghij");
  struct Case {
    const char* name;
    std::vector<std::string> reads;
    // Packets seen after each read (cumulative).
    std::vector<size_t> counts;
    std::vector<std::string> packets;
  } cases[] = {
      {"three records and half of a fourth",
       {LengthPrefixed("a") + LengthPrefixed("bc") + LengthPrefixed("def") + fourth.substr(0, 3),
        fourth.substr(3)},
       {3, 4},
       {"a", "bc", "def", "ghij"}},
      {"split after the first length byte",
       {std::string(1, '\0'), std::string("\x03", 1), "xy", "z"},
       {0, 0, 0, 1},
       {"xyz"}},
      {"zero-length records",
       {LengthPrefixed("") + LengthPrefixed("k") + LengthPrefixed("")},
       {3},
       {"", "k", ""}},
      {"largest packet, then one more in the same stream",
       {LengthPrefixed(big) + LengthPrefixed("z")},
       {2},
       {big, "z"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTcpSocket* raw = new ScriptedTcpSocket;
    AsyncTCPSocket socket(raw, false);
    PacketRecorder rec;
    rec.Attach(&socket);
    for (size_t i = 0; i < c.reads.size(); ++i) {
      raw->incoming = c.reads[i];
      raw->DeliverAll();
      // Checking after each read catches a packet given out too early, which a comparison at the
      // end would miss.
      EXPECT_EQ(c.counts[i], rec.packets.size()) << "after read " << i;
    }
    EXPECT_EQ(c.packets, rec.packets);
    for (const SocketAddress& a : rec.from) EXPECT_EQ(raw->remote, a);
  }
}

TEST(AsyncTCPSocketTest, SendFramesOnePacketAndRefusesOversizedOnes) {
  // 65536 is the first size that two bytes can't express. It has to fail before anything is
  // written; cut to 16 bits it would announce an empty packet.
  struct Case {
    size_t size;
    int result;
    int error;
    const char* header;  // first two bytes on the wire, or null for none
  } cases[] = {
      {0, 0, 0, "\x00\x00"},
      {5, 5, 0, "\x00\x05"},
      {65535, 65535, 0, "\xFF\xFF"},
      {65536, -1, WSAEMSGSIZE, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    ScriptedTcpSocket* raw = new ScriptedTcpSocket;
    AsyncTCPSocket socket(raw, false);
    const std::string payload = Pattern(c.size);
    EXPECT_EQ(c.result, socket.Send(payload.data(), payload.size()));
    EXPECT_EQ(c.error, socket.GetError());
    if (c.header) {
      // The length 2 is explicit because the header starts with a zero byte in some rows: as a C
      // string, 00 05 would be empty.
      EXPECT_EQ(std::string(c.header, 2) + payload, raw->sent);
    } else {
      EXPECT_EQ("", raw->sent);
      // Nothing was buffered: the next packet goes out normally.
      EXPECT_EQ(2, socket.Send("ok", 2));
      EXPECT_EQ(LengthPrefixed("ok"), raw->sent);
    }
  }
}

TEST(AsyncTCPSocketTest, PacketBehindAPartlyWrittenOneIsRefusedNotDropped) {
  ScriptedTcpSocket* raw = new ScriptedTcpSocket;
  AsyncTCPSocket socket(raw, false);
  // Lets out the two length bytes and the h of hello; four bytes stay behind.
  raw->send_limit = 3;

  // Partly written: taken whole, the tail waits for the write event.
  EXPECT_EQ(5, socket.Send("hello", 5));
  EXPECT_EQ(LengthPrefixed("hello").substr(0, 3), raw->sent);

  // A second packet while the tail is pending is refused, not reported sent.
  EXPECT_EQ(-1, socket.Send("second", 6));
  EXPECT_EQ(WSAEWOULDBLOCK, socket.GetError());
  EXPECT_EQ(3u, raw->sent.size());

  raw->send_limit = std::numeric_limits<size_t>::max();
  // Flushes the four bytes left. With outpos_ back at 0, the next Send is accepted again.
  raw->SignalWriteEvent(raw);
  EXPECT_EQ(LengthPrefixed("hello"), raw->sent);

  // Sent again by the caller, it follows the first one intact.
  EXPECT_EQ(6, socket.Send("second", 6));
  EXPECT_EQ(LengthPrefixed("hello") + LengthPrefixed("second"), raw->sent);

  // A write event with nothing buffered writes nothing.
  int calls = raw->send_calls;
  raw->SignalWriteEvent(raw);
  EXPECT_EQ(calls, raw->send_calls);
}

TEST(AsyncTCPSocketTest, PacketNotWrittenAtAllFailsAndIsNotBuffered) {
  // Three ways for the first write to take nothing. After a -1 the socket's own code stands; a
  // result of 0 brings no code with it, so AsyncTCPSocket sets WSAEWOULDBLOCK itself.
  struct Case {
    const char* name;
    int send_error;     // the socket's Send fails with this
    size_t send_limit;  // or accepts this many bytes
    int expected_error;
  } cases[] = {
      {"socket would block", WSAEWOULDBLOCK, 0, WSAEWOULDBLOCK},
      {"socket failed", WSAECONNRESET, 0, WSAECONNRESET},
      {"socket wrote nothing", 0, 0, WSAEWOULDBLOCK},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedTcpSocket* raw = new ScriptedTcpSocket;
    AsyncTCPSocket socket(raw, false);
    raw->send_error = c.send_error;
    raw->send_limit = c.send_limit;
    EXPECT_EQ(-1, socket.Send("lost", 4));
    EXPECT_EQ(c.expected_error, socket.GetError());

    // The refused packet does not linger: the write event sends nothing and
    // the next packet is the first on the wire.
    raw->send_error = 0;
    raw->send_limit = std::numeric_limits<size_t>::max();
    raw->SignalWriteEvent(raw);
    EXPECT_EQ("", raw->sent);
    EXPECT_EQ(4, socket.Send("next", 4));
    EXPECT_EQ(LengthPrefixed("next"), raw->sent);
  }
}

TEST(AsyncTCPSocketTest, SendToOnlyToThePeer) {
  ScriptedTcpSocket* raw = new ScriptedTcpSocket;
  AsyncTCPSocket socket(raw, false);
  EXPECT_EQ(2, socket.SendTo("hi", 2, SocketAddress("127.0.0.1", 2000)));
  EXPECT_EQ(-1, socket.SendTo("no", 2, SocketAddress("127.0.0.1", 2001)));
  EXPECT_EQ(WSAENOTCONN, socket.GetError());
  EXPECT_EQ(-1, socket.SendTo("no", 2, SocketAddress("127.0.0.2", 2000)));
  EXPECT_EQ(LengthPrefixed("hi"), raw->sent);
}

TEST(AsyncTCPSocketTest, StateFollowsTheSocket) {
  struct Case {
    bool listen;
    Socket::ConnState socket_state;
    AsyncPacketSocket::State expected;
  } cases[] = {
      {false, Socket::CS_CLOSED, AsyncPacketSocket::STATE_CLOSED},
      {false, Socket::CS_CONNECTING, AsyncPacketSocket::STATE_CONNECTING},
      {false, Socket::CS_CONNECTED, AsyncPacketSocket::STATE_CONNECTED},
      {true, Socket::CS_CLOSED, AsyncPacketSocket::STATE_CLOSED},
      {true, Socket::CS_CONNECTING, AsyncPacketSocket::STATE_BOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.listen << " " << c.socket_state);
    ScriptedTcpSocket* raw = new ScriptedTcpSocket;
    AsyncTCPSocket socket(raw, c.listen);
    // Set after construction, because the Listen call made there puts the scripted socket into
    // CS_CONNECTING and would overwrite the state of the row.
    raw->state = c.socket_state;
    EXPECT_EQ(c.expected, socket.GetState());
  }
}

TEST(AsyncTCPSocketTest, AcceptedSocketDeliversDataThatArrivedBeforeTheAccept) {
  ScriptedTcpSocket* listen_raw = new ScriptedTcpSocket;
  AsyncTCPSocket listener(listen_raw, true);
  // The constructor has called Listen already; the test never does so itself.
  EXPECT_EQ(5, listen_raw->listen_backlog);

  ScriptedTcpSocket* early = new ScriptedTcpSocket;
  early->incoming = LengthPrefixed("early") + LengthPrefixed("bird");
  listen_raw->accepts.push_back(early);

  PacketRecorder rec;
  rec.Attach(&listener);
  PacketRecorder conn_rec;
  // Attaching inside the signal is what makes the early packets visible: the listener raises the
  // read event on the new socket as soon as this callback has returned.
  rec.on_new_connection = [&](AsyncPacketSocket* s) { conn_rec.Attach(s); };
  listen_raw->SignalReadEvent(listen_raw);

  ASSERT_EQ(1u, rec.accepted.size());
  EXPECT_EQ(AsyncPacketSocket::STATE_CONNECTED, rec.accepted[0]->GetState());
  // Read without any further event from the accepted socket.
  EXPECT_EQ((std::vector<std::string>{"early", "bird"}), conn_rec.packets);

  // Accepted sockets speak the framing too.
  EXPECT_EQ(3, rec.accepted[0]->Send("ack", 3));
  EXPECT_EQ(LengthPrefixed("ack"), early->sent);
}

TEST(AsyncTCPSocketTest, ReceiverMayDeleteTheSocketFromItsHandler) {
  // Deleted while reading further records of the same read...
  ScriptedTcpSocket* raw = new ScriptedTcpSocket;
  // On the heap, since the handler deletes it; an object on the stack would be destroyed twice.
  AsyncTCPSocket* socket = new AsyncTCPSocket(raw, false);
  PacketRecorder rec;
  rec.Attach(socket);
  rec.on_packet = [&](AsyncPacketSocket* s) { delete s; };
  raw->incoming = LengthPrefixed("a") + LengthPrefixed("b");
  raw->SignalReadEvent(raw);
  // The record b lay in the same buffer but isn't delivered: the walk ended with the socket.
  EXPECT_EQ(std::vector<std::string>{"a"}, rec.packets);

  // ...and an accepted socket deleted by the receiver of the new connection.
  ScriptedTcpSocket* listen_raw = new ScriptedTcpSocket;
  AsyncTCPSocket listener(listen_raw, true);
  ScriptedTcpSocket* early = new ScriptedTcpSocket;
  early->incoming = LengthPrefixed("x");
  listen_raw->accepts.push_back(early);
  PacketRecorder lrec;
  lrec.Attach(&listener);
  // The recorder has stored the new socket by now, so clearing the list deletes it in the middle
  // of the listener's signal. The listener must notice and raise no read event on it.
  lrec.on_new_connection = [&](AsyncPacketSocket*) { lrec.accepted.clear(); };
  listen_raw->SignalReadEvent(listen_raw);
  EXPECT_TRUE(lrec.accepted.empty());
}

TEST(AsyncTCPSocketTest, FailuresAreLogged) {
  LogCapture log(LS_INFO);

  ScriptedTcpSocket* bad_listen = new ScriptedTcpSocket;
  bad_listen->listen_error = WSAEADDRINUSE;
  AsyncTCPSocket listener(bad_listen, true);
  // The log holds plain numbers: 10048 is WSAEADDRINUSE, 10035 WSAEWOULDBLOCK and 10054
  // WSAECONNRESET.
  EXPECT_TRUE(log.Has("Listen() failed with error 10048")) << log.text();

  // A different error is planted first, so the 10035 in the log must come from the failed Accept.
  // The packet socket still counts as a listener after the failed Listen, so its read event goes
  // to Accept and not to Recv.
  bad_listen->error = WSAEINVAL;
  bad_listen->SignalReadEvent(bad_listen);
  EXPECT_TRUE(log.Has("TCP accept failed with error 10035")) << log.text();

  ScriptedTcpSocket* raw = new ScriptedTcpSocket;
  AsyncTCPSocket socket(raw, false);
  PacketRecorder rec;
  rec.Attach(&socket);
  raw->SignalReadEvent(raw);  // would block: silent
  EXPECT_FALSE(log.Has("Recv() returned error")) << log.text();
  raw->recv_error = WSAECONNRESET;
  raw->SignalReadEvent(raw);
  EXPECT_TRUE(log.Has("Recv() returned error: 10054")) << log.text();
  EXPECT_TRUE(rec.packets.empty());

  // The connection's own signals pass through.
  raw->SignalConnectEvent(raw);
  raw->SignalCloseEvent(raw, WSAECONNRESET);
  EXPECT_EQ(1, rec.connects);
  EXPECT_EQ(std::vector<int>{WSAECONNRESET}, rec.closes);
}

// Two packet sockets on loopback, through the physical socket server.
class AsyncTCPSocketLoopbackTest : public ::testing::Test {
 protected:
  bool PumpUntil(const std::function<bool()>& done) {
    // Gives up after 500 waits, so a broken test fails instead of hanging. The condition is asked
    // once more on return, so success in the last round counts.
    for (int i = 0; i < 500 && !done(); ++i) ss_.Wait(10, true);
    return done();
  }

  // Sends |data|, waiting while the connection still carries an earlier
  // packet.
  bool SendPacket(AsyncPacketSocket* s, const std::string& data) {
    for (int i = 0; i < 500; ++i) {
      int r = s->Send(data.data(), data.size());
      // Compared with the size because an empty packet succeeds with 0.
      if (r == static_cast<int>(data.size())) return true;
      // Only a would-block is tried again: the packet was not taken then, so sending it anew can't
      // duplicate it. The wait lets a write event flush the tail that is in its way.
      if (r != -1 || s->GetError() != WSAEWOULDBLOCK) return false;
      ss_.Wait(10, true);
    }
    return false;
  }

  void SetUp() override {
    AsyncSocket* ls = ss_.CreateAsyncSocket(SOCK_STREAM);
    ASSERT_TRUE(ls);
    // Bound before it is wrapped, because the AsyncTCPSocket constructor calls Listen. Port 0 lets
    // the system choose, and the client asks the listener for the result.
    ASSERT_EQ(0, ls->Bind(SocketAddress("127.0.0.1", 0)));
    listener_ = std::make_unique<AsyncTCPSocket>(ls, true);
    EXPECT_EQ(AsyncPacketSocket::STATE_BOUND, listener_->GetState());
    server_rec_.Attach(listener_.get());

    AsyncSocket* cs = ss_.CreateAsyncSocket(SOCK_STREAM);
    ASSERT_TRUE(cs);
    ASSERT_EQ(0, cs->Connect(listener_->GetLocalAddress()));
    client_ = std::make_unique<AsyncTCPSocket>(cs, false);
    // Attached before the first pump, which is where the connect signal counted below is expected.
    client_rec_.Attach(client_.get());
    ASSERT_TRUE(PumpUntil([&] {
      return client_rec_.connects == 1 && server_rec_.accepted.size() == 1;
    }));
    server_ = server_rec_.accepted[0].get();
    // The recorder joins late, but the client has sent nothing yet, so no packet is missed.
    conn_rec_.Attach(server_);
  }

  // Declared first, so it outlives the sockets created from it.
  PhysicalSocketServer ss_;
  std::unique_ptr<AsyncTCPSocket> listener_;
  std::unique_ptr<AsyncTCPSocket> client_;
  // The accepted end of client_'s connection, owned by server_rec_.accepted.
  AsyncPacketSocket* server_ = nullptr;
  PacketRecorder server_rec_, client_rec_, conn_rec_;
};

TEST_F(AsyncTCPSocketLoopbackTest, ExchangePacketsBothWays) {
  EXPECT_EQ(AsyncPacketSocket::STATE_CONNECTED, client_->GetState());
  // Empty packets on both sides of the largest one show that a bare length between big records
  // doesn't upset the alignment.
  const std::vector<std::string> packets = {"hello", "", Pattern(65535), "",
                                            Pattern(1200), "end"};
  for (const std::string& p : packets) ASSERT_TRUE(SendPacket(client_.get(), p));
  ASSERT_TRUE(PumpUntil([&] { return conn_rec_.packets.size() == packets.size(); }));
  EXPECT_EQ(packets, conn_rec_.packets);
  // To the receiver, the sender is the client's local end of the connection.
  for (const SocketAddress& a : conn_rec_.from) EXPECT_EQ(client_->GetLocalAddress(), a);

  // And back, in reverse order.
  for (auto it = packets.rbegin(); it != packets.rend(); ++it)
    ASSERT_TRUE(SendPacket(server_, *it));
  ASSERT_TRUE(PumpUntil([&] { return client_rec_.packets.size() == packets.size(); }));
  EXPECT_EQ(std::vector<std::string>(packets.rbegin(), packets.rend()),
            client_rec_.packets);

  // An orderly close reaches the peer as a close with 0.
  client_->Close();
  ASSERT_TRUE(PumpUntil([&] { return !conn_rec_.closes.empty(); }));
  EXPECT_EQ(0, conn_rec_.closes[0]);
}

TEST_F(AsyncTCPSocketLoopbackTest, RecordsSplitAcrossSegments) {
  // A plain stream peer writes records in awkward pieces.
  AsyncSocket* raw = ss_.CreateAsyncSocket(SOCK_STREAM);
  ASSERT_EQ(0, raw->Connect(listener_->GetLocalAddress()));
  std::unique_ptr<AsyncSocket> peer(raw);
  ASSERT_TRUE(PumpUntil([&] {
    return server_rec_.accepted.size() == 2 && peer->GetState() == Socket::CS_CONNECTED;
  }));
  PacketRecorder rec;
  // Index 1, because the fixture's own client was accepted first.
  rec.Attach(server_rec_.accepted[1].get());

  const std::string stream = LengthPrefixed("one") + LengthPrefixed("") + LengthPrefixed(Pattern(3000)) + LengthPrefixed("z");
  // The records end at offsets 5, 7, 3009 and 3012. The cuts fall inside the first length (1) and
  // after it (2), inside the empty record (6) and after it (7), after the third length (9), in its
  // payload (100) and one byte before its end (3008).
  const size_t cuts[] = {1, 2, 6, 7, 9, 100, 3008, stream.size()};
  size_t pos = 0;
  for (size_t cut : cuts) {
    // A short write would shift the later cuts, so the test stops there.
    ASSERT_EQ(static_cast<int>(cut - pos), peer->Send(stream.data() + pos, cut - pos));
    pos = cut;
    // Let each piece arrive on its own.
    for (int i = 0; i < 3; ++i) ss_.Wait(5, true);
  }
  ASSERT_TRUE(PumpUntil([&] { return rec.packets.size() == 4; }));
  EXPECT_EQ((std::vector<std::string>{"one", "", Pattern(3000), "z"}), rec.packets);
}

}  // namespace
}  // namespace vesk_base
