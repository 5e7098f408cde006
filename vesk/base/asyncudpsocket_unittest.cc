/*
 * Checks over loopback sockets that datagrams come out whole, one signal each, with their sender,
 * and that a failed receive is logged without a signal. The first test sends from one socket to
 * another and pumps the fixture's socket server until the recorder has everything. The second
 * raises the read event by hand, so it needs no pumping.
 */
#include "vesk/base/asyncudpsocket.h"

#include <sys/socket.h>

#include <functional>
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

class UdpPacketRecorder : public sig::has_slots<> {
 public:
  void OnPacket(AsyncPacketSocket* s, const char* data, size_t size,
                const SocketAddress& addr) {
    sockets.push_back(s);
    // Copied by length because the socket receives the next datagram into the same buffer; an
    // empty packet still adds an entry.
    packets.emplace_back(data, size);
    from.push_back(addr);
  }
  std::vector<AsyncPacketSocket*> sockets;
  std::vector<std::string> packets;
  std::vector<SocketAddress> from;
};

class AsyncUDPSocketTest : public ::testing::Test {
 protected:
  // Port 0 lets the system pick a free port, so tests don't collide. The checks are EXPECT because
  // ASSERT needs a function returning void.
  std::unique_ptr<AsyncUDPSocket> MakeSocket() {
    AsyncSocket* s = ss_.CreateAsyncSocket(SOCK_DGRAM);
    EXPECT_TRUE(s);
    EXPECT_EQ(0, s->Bind(SocketAddress("127.0.0.1", 0)));
    return std::make_unique<AsyncUDPSocket>(s);
  }
  // Gives up after 300 waits, so a lost datagram fails the test instead of hanging it. The final
  // done() counts what the last wait delivered.
  bool PumpUntil(const std::function<bool()>& done) {
    for (int i = 0; i < 300 && !done(); ++i) ss_.Wait(10, true);
    return done();
  }

  PhysicalSocketServer ss_;
};

TEST_F(AsyncUDPSocketTest, DatagramsArrivePacketByPacketWithTheSender) {
  std::unique_ptr<AsyncUDPSocket> a = MakeSocket();
  std::unique_ptr<AsyncUDPSocket> b = MakeSocket();
  // Bound from the start, before anything was received.
  EXPECT_EQ(AsyncPacketSocket::STATE_BOUND, a->GetState());
  EXPECT_NE(0, b->GetLocalAddress().port());

  UdpPacketRecorder rec;
  b->SignalReadPacket.connect(&rec, &UdpPacketRecorder::OnPacket);
  const std::string big(60000, 'q');
  // Sizes 5, 0 and 60000: the empty one must not be taken for a failed receive, and the big one
  // still fits the 65507 bytes that UDP over IPv4 can carry.
  const std::vector<std::string> sent = {"first", "", big};
  for (const std::string& p : sent) {
    ASSERT_EQ(static_cast<int>(p.size()),
              a->SendTo(p.data(), p.size(), b->GetLocalAddress()));
  }
  ASSERT_TRUE(PumpUntil([&] { return rec.packets.size() == sent.size(); }));
  EXPECT_EQ(sent, rec.packets);
  for (size_t i = 0; i < rec.from.size(); ++i) {
    EXPECT_EQ(a->GetLocalAddress(), rec.from[i]);
    EXPECT_EQ(b.get(), rec.sockets[i]);
  }

  // Too large for one datagram: the socket's message-size error.
  const std::string huge(70000, 'x');
  EXPECT_EQ(-1, a->SendTo(huge.data(), huge.size(), b->GetLocalAddress()));
  EXPECT_EQ(WSAEMSGSIZE, a->GetError());
}

TEST_F(AsyncUDPSocketTest, FailedReceiveIsLoggedAndNotSignalled) {
  AsyncSocket* raw = ss_.CreateAsyncSocket(SOCK_DGRAM);
  ASSERT_TRUE(raw);
  ASSERT_EQ(0, raw->Bind(SocketAddress("127.0.0.1", 0)));
  // The socket now owns raw and listens to its read event; raw stays usable below while the socket
  // lives.
  AsyncUDPSocket socket(raw);
  UdpPacketRecorder rec;
  socket.SignalReadPacket.connect(&rec, &UdpPacketRecorder::OnPacket);

  std::string log;
  StringStream log_stream(log);
  LogMessage::AddLogToStream(&log_stream, LS_INFO);
  // A read event with nothing queued: the receive fails with would-block.
  raw->SignalReadEvent(raw);
  LogMessage::RemoveLogToStream(&log_stream);

  EXPECT_TRUE(rec.packets.empty());
  EXPECT_NE(std::string::npos,
            log.find("AsyncUDPSocket[" + socket.GetLocalAddress().ToString() +
                     "] receive failed with error 10035"))
      << log;
}

}  // namespace
}  // namespace vesk_base
