/*
 * Exercises the framing on a fake socket first and then over real loopback connections. The
 * fixture makes an accepted connection through CreateSocket and feeds it the cookie frame; once
 * that has authorized it, a test feeds raw bytes and reads the outcome from the recorder peer_.
 * The loopback tests use a listener whose port file lies in a fresh temporary directory. The round
 * trip moves forward only while PumpUntil runs the current thread's queue, so each wait names the
 * condition it needs.
 */
#include "vesk/vernostin/framedmessagesocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/errors.h"
#include "vesk/base/bytebuffer.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/base/thread.h"
#include "vesk/vernostin/messagesocket_testutil.h"

namespace ostin {
namespace {

using vesk_base::ByteBuffer;
using vesk_base::testing_util::FakeAsyncSocket;
using vesk_base::testing_util::LogCapture;

const char kCookie[] = "0123456789abcdef";

// Builds the bytes with the FrameMessage under test; FrameLayout compares that output with literal
// bytes, which is what lets the other tests rely on it.
std::string Frame(uint16_t type, const std::string& payload) {
  FramedMessageSocket framer;
  ByteBuffer buffer;
  EXPECT_TRUE(framer.FrameMessage(type, payload, &buffer));
  return std::string(buffer.Data(), buffer.Length());
}

// A header without its payload lets a test announce 0xFFFFFFFF bytes without having to hold them.
std::string Header(uint16_t type, uint32_t length) {
  ByteBuffer buffer;
  buffer.WriteUInt16(type);
  buffer.WriteUInt32(length);
  return std::string(buffer.Data(), buffer.Length());
}

// Pumps the current thread's queue and sockets until |done| (about 20 s at
// most, for a loaded machine).
bool PumpUntil(const std::function<bool()>& done) {
  // 2000 rounds of 10 ms make up the 20 s. A condition that already holds pumps nothing.
  for (int i = 0; i < 2000 && !done(); ++i)
    vesk_base::Thread::Current()->ProcessMessages(10);
  // Asked once more, because the last round may have made it true.
  return done();
}

using Peer = testing_util::MessageSocketRecorder;

class FramedMessageSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = new FakeAsyncSocket();
    // The fake stands for a connection that was already accepted, so it must be connected before
    // the socket takes it over.
    fake_->state = vesk_base::Socket::CS_CONNECTED;
    // The factory may go at the end of SetUp: CreateSocket returns a separate object, which
    // socket_ owns.
    FramedMessageSocket factory;
    socket_.reset(factory.CreateSocket(fake_, kCookie));
    peer_.Watch(socket_.get());
    fake_->Feed(Frame(MT_COOKIE, kCookie));
    ASSERT_TRUE(socket_->authorized());
    // Drops what was sent during the handshake, so that it does not mix with a test's own output.
    fake_->TakeSent();
  }
  void TearDown() override {
    socket_.reset();
    // Runs what is still queued after the socket is gone, so that it does not spill into the next
    // test.
    vesk_base::Thread::Current()->ProcessMessages(0);
  }

  FakeAsyncSocket* fake_;
  std::unique_ptr<MessageSocket> socket_;
  Peer peer_;
};

TEST_F(FramedMessageSocketTest, FrameLayout) {
  // The explicit lengths are needed because the literals contain zero bytes, which would otherwise
  // end the string: 6 header bytes plus "hi" make 8.
  EXPECT_EQ(Frame(MT_DATA, "hi"), std::string("\x00\x02\x00\x00\x00\x02hi", 8));
  EXPECT_EQ(Frame(MT_COOKIE_RESPONSE, ""), std::string("\x00\x03\x00\x00\x00\x00", 6));
}

TEST_F(FramedMessageSocketTest, FramesAcrossAndWithinReads) {
  const std::string big(10000, 'x');
  std::string stream = Frame(MT_DATA, "[1]") + Frame(MT_DATA, "") +
                       Frame(MT_DATA, big) + Frame(MT_DATA, "[2]");
  // One byte at a time through the header and the start of the big frame,
  // then the rest at once.
  size_t pos = 0;
  // The first two frames take 9 and 6 bytes and the big frame's header ends at byte 21, so 30
  // single bytes stop 9 bytes into its payload.
  for (; pos < 30; ++pos) fake_->Feed(stream.substr(pos, 1));
  EXPECT_EQ(peer_.messages, (std::vector<std::string>{"[1]", ""}));
  fake_->Feed(stream.substr(pos));
  // Reads take 4096 bytes at a time; the rest comes with later events.
  for (int i = 0; i < 1000 && !fake_->incoming.empty(); ++i) fake_->Feed("");
  EXPECT_EQ(peer_.messages, (std::vector<std::string>{"[1]", "", big, "[2]"}));
}

TEST_F(FramedMessageSocketTest, OverlongFramesEndTheConnection) {
  struct Case {
    const char* name;
    uint16_t type;
    uint32_t length;
    bool closes;
  };
  // Just the length in the header decides. At the bound the frame is merely incomplete, since
  // three payload bytes follow, and the connection stays open; one more closes it at once.
  const Case cases[] = {
      {"data at the bound", MT_DATA, MessageSocket::kMaxDataLength, false},
      {"data above the bound", MT_DATA, MessageSocket::kMaxDataLength + 1, true},
      {"largest 32-bit length", MT_DATA, 0xFFFFFFFFu, true},
      {"cookie at the bound", MT_COOKIE, MessageSocket::kMaxControlLength, false},
      {"host description above the bound", MT_HOST_DESCRIPTION,
       MessageSocket::kMaxControlLength + 1, true},
      {"unknown type above the small bound", 77, 2000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh connection, as a closed one cannot be fed again. The recorder is
    // reset between the two calls, so its counts start at zero for the new socket.
    TearDown();
    peer_.Reset();
    SetUp();
    LogCapture log;
    // A complete frame first: it is still delivered.
    fake_->Feed(Frame(MT_DATA, "[0]") + Header(c.type, c.length) + "abc");
    EXPECT_EQ(peer_.messages, std::vector<std::string>{"[0]"});
    EXPECT_EQ(peer_.closed, c.closes ? 1 : 0);
    EXPECT_EQ(fake_->closes, c.closes ? 1 : 0);
    EXPECT_EQ(socket_->state(), c.closes ? MessageSocket::STATE_CLOSED
                                         : MessageSocket::STATE_CONNECTED);
    if (c.closes) {
      EXPECT_EQ(peer_.close_error, WSAEMSGSIZE);
      EXPECT_TRUE(log.Contains("Frame too long"));
    }
  }
}

// Many connects at once, none accepted yet: every handshake completes in
// the listen queue at once instead of waiting for the kernel's retry.
TEST(FramedMessageSocketLoopbackTest, ConnectBurstFitsTheListenQueue) {
  const char* home = std::getenv("VESK_HOME");
  std::string dir = std::string(home && *home ? home : "/tmp") + "/fmXXXXXX";
  // mkdtemp replaces the X's in place, so dir holds the real name from here on.
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  FramedMessageSocket server;
  server.set_port_file_path(dir + "/" + kPortFileName);
  ASSERT_TRUE(server.Listen());

  constexpr int kClients = 64;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(server.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<pollfd> fds;
  for (int i = 0; i < kClients; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    // The result is ignored because a non-blocking connect normally returns before the handshake
    // is done; the loop below looks for its completion.
    connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    fds.push_back(pollfd{fd, POLLOUT, 0});
  }
  // Well under the kernel's one-second retry of a dropped handshake.
  int connected = 0;
  // 50 rounds of 10 ms take about half a second, so a handshake that had to wait for the retry is
  // missing from the count.
  for (int round = 0; round < 50 && connected < kClients; ++round) {
    // Connected sockets make poll return at once: pace the rounds.
    usleep(10000);
    poll(fds.data(), fds.size(), 0);
    // Every round polls all the sockets again, so the count starts over instead of adding up.
    connected = 0;
    for (const pollfd& p : fds) {
      int err = -1;
      socklen_t len = sizeof(err);
      if ((p.revents & POLLOUT) &&
          getsockopt(p.fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0)
        ++connected;
    }
  }
  for (const pollfd& p : fds) close(p.fd);
  EXPECT_EQ(connected, kClients);
  server.Close();
  // rmdir removes only an empty directory, so the server has to close and delete its port file
  // first.
  rmdir(dir.c_str());
}

// The helper's listener and a plugin's client over real loopback sockets
// and a real port file.
TEST(FramedMessageSocketLoopbackTest, RoundTrip) {
  const char* home = std::getenv("VESK_HOME");
  std::string dir = std::string(home && *home ? home : "/tmp") + "/fmXXXXXX";
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string path = dir + "/" + kPortFileName;

  FramedMessageSocket server;
  server.set_port_file_path(path);
  ASSERT_TRUE(server.Listen());
  std::unique_ptr<MessageSocket> accepted;
  Peer server_peer;
  class Acceptor : public sig::has_slots<> {
   public:
    // Takes ownership and starts recording within the slot, before the queue is pumped further, so
    // that no message of the new connection goes unrecorded.
    void OnReady(MessageSocket* s) {
      MessageSocket* a = s->Accept();
      if (!a) return;
      (*out).reset(a);
      peer->Watch(a);
    }
    std::unique_ptr<MessageSocket>* out;
    Peer* peer;
  } acceptor;
  acceptor.out = &accepted;
  acceptor.peer = &server_peer;
  server.SignalReadyToAccept.connect(&acceptor, &Acceptor::OnReady);

  FramedMessageSocket client;
  client.set_port_file_path(path);
  client.set_host_description("{\"url\":\"https://page.test/\"}");
  Peer client_peer;
  client_peer.Watch(&client);
  int error = -1;
  ASSERT_TRUE(client.ConnectClient(&error));
  // Sent before the handshake can have finished: the text has to wait in the client and go out
  // once the connection is authorized.
  EXPECT_TRUE(client.Send("[\"queued\"]"));

  ASSERT_TRUE(PumpUntil([&] {
    return client.authorized() && accepted && accepted->authorized() &&
           !server_peer.messages.empty();
  }));
  // The client was given only the file's path, so a matching cookie and port must have come from
  // the port file.
  EXPECT_EQ(client.cookie(), server.cookie());
  EXPECT_EQ(client.port(), server.port());
  EXPECT_EQ(server_peer.messages, std::vector<std::string>{"[\"queued\"]"});
  // Waited for separately, since the description need not have arrived when the queued message
  // has.
  ASSERT_TRUE(PumpUntil([&] { return !accepted->host_description().empty(); }));
  EXPECT_EQ(accepted->host_description(), "{\"url\":\"https://page.test/\"}");

  // Far more than one 4096-byte read, so the frame has to be pieced together over many socket
  // events.
  const std::string big(200000, 'y');
  EXPECT_TRUE(client.Send(big));
  EXPECT_TRUE(accepted->Send("[\"pong\"]"));
  ASSERT_TRUE(PumpUntil([&] {
    return server_peer.messages.size() == 2 && client_peer.messages.size() == 1;
  }));
  EXPECT_EQ(server_peer.messages[1], big);
  EXPECT_EQ(client_peer.messages[0], "[\"pong\"]");

  client.Close();
  ASSERT_TRUE(PumpUntil([&] { return server_peer.closed == 1; }));
  EXPECT_EQ(accepted->state(), MessageSocket::STATE_CLOSED);
  server.Close();
  // Closing the listener removes the port file, which also leaves the directory empty for rmdir.
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  accepted.reset();
  vesk_base::Thread::Current()->ProcessMessages(0);
  rmdir(dir.c_str());
}

}  // namespace
}  // namespace ostin
