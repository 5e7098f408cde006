/*
 * Drives framed message sockets through fake TCP sockets: a test feeds raw frames in, then
 * compares the bytes sent back, the signals a recorder collected and the captured log lines. The
 * server and client sides of the cookie handshake are run separately, each against hand-built
 * frames instead of against each other. The port file links the two sides, so its bytes are also
 * built or read here directly. Each test gets its own temporary directory, and teardown runs the
 * thread's pending messages before removing it.
 */
#include "vesk/vernostin/messagesocket.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "vesk/base/bytebuffer.h"
#include "vesk/base/randomstring.h"
#include "vesk/base/socketadapters_testutil.h"
#include "vesk/base/thread.h"
#include "vesk/vernostin/messagesocket_testutil.h"
#include "vesk/vernostin/framedmessagesocket.h"

namespace ostin {
namespace {

using vesk_base::ByteBuffer;
using vesk_base::SocketAddress;
using vesk_base::testing_util::FakeAsyncSocket;
using vesk_base::testing_util::LogCapture;

// Sixteen characters, the length Listen also generates, and distinctive enough that finding it in
// a captured log means the cookie leaked.
const char kSocketCookie[] = "abcdEFGH0123+/xy";

// Builds one frame as it travels: a 16-bit type, a 32-bit length, then the payload. The length
// leaves out the six header bytes, so a 3000-byte payload says 3000 but takes 3006 bytes on the
// wire.
std::string RawFrame(uint16_t type, const std::string& payload) {
  ByteBuffer buffer;
  buffer.WriteUInt16(type);
  buffer.WriteUInt32(static_cast<uint32_t>(payload.size()));
  buffer.WriteString(payload);
  return std::string(buffer.Data(), buffer.Length());
}

// A file that can't be opened yields an empty string, not an error, so callers check the size or
// content.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream closes when it goes out of scope, so the bytes are in the file before the caller's
// next step reads it.
void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Writes the port in four bytes, lowest first: 50000 is 0xC350 and becomes 50 C3 00 00. The 32-bit
// parameter also lets a test write a value no port can have, such as 70000.
std::string PortBytes(uint32_t port) {
  std::string s;
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(port >> (8 * i)));
  return s;
}

// A fake that can stand for a listening socket: Accept hands out |pending|.
class FakeListeningSocket : public FakeAsyncSocket {
 public:
  // Hands each pending connection out once and then returns null, as a listener does with nothing
  // waiting. The caller owns the result, and |address| may be null.
  vesk_base::AsyncSocket* Accept(SocketAddress* address) override {
    vesk_base::AsyncSocket* s = pending;
    pending = nullptr;
    if (s && address) *address = s->GetRemoteAddress();
    return s;
  }
  // A fixed port lets a test know the port file's first four bytes in advance.
  SocketAddress GetLocalAddress() const override {
    return SocketAddress("127.0.0.1", 50000);
  }
  vesk_base::AsyncSocket* pending = nullptr;
};

// Counts its deletion, to see that refused connections are not leaked.
class TrackedSocket : public FakeAsyncSocket {
 public:
  // The flag belongs to the test and must outlive the socket, because it is written in the
  // destructor and read afterwards.
  explicit TrackedSocket(bool* deleted) : deleted_(deleted) {}
  ~TrackedSocket() override { *deleted_ = true; }

 private:
  bool* deleted_;
};

// A framed socket whose TCP socket is a fake the test drives.
class FakeNetSocket : public FramedMessageSocket {
 public:
  // Gives |next| away once, so a test must set it before connecting; a second call without a new
  // fake returns null. The socket that receives the fake also takes over its deletion.
  vesk_base::AsyncSocket* CreateTcpSocket() override {
    FakeAsyncSocket* s = next;
    next = nullptr;
    return s;
  }
  FakeAsyncSocket* next = nullptr;
};

using SocketRecorder = testing_util::MessageSocketRecorder;

class MessageSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* home = std::getenv("VESK_HOME");
    // An empty VESK_HOME counts as unset. The path must end in six X characters, which mkdtemp
    // overwrites in place, hence the writable string.
    std::string base = std::string(home && *home ? home : "/tmp") + "/msXXXXXX";
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    dir_ = base;
    port_file_ = dir_ + "/" + kPortFileName;
  }
  void TearDown() override {
    // Runs the deferred deletions of closed sockets.
    vesk_base::Thread::Current()->ProcessMessages(0);
    // Recursive, because one test leaves nested directories where the port file would go.
    std::string cmd = "rm -rf '" + dir_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  // An accepted connection over |fake| with the test cookie.
  std::unique_ptr<MessageSocket> Accepted(FakeAsyncSocket* fake) {
    // The fake must look connected before it is wrapped, as the tests expect the new socket to
    // start in STATE_CONNECTED. The factory is gone on return while its product lives on.
    fake->state = vesk_base::Socket::CS_CONNECTED;
    FramedMessageSocket factory;
    return std::unique_ptr<MessageSocket>(factory.CreateSocket(fake, kSocketCookie));
  }

  std::string dir_;
  // Only a path: nothing exists there until a test or Listen creates it.
  std::string port_file_;
};

// A peer that never reads: its pending output is capped and the connection
// closed past the cap, while a connection that reads goes on.
TEST_F(MessageSocketTest, PendingOutputIsCapped) {
  // The sockets take ownership, but the raw pointers are still read after a close, which works
  // because closed sockets are deleted later, when the thread processes its messages.
  FakeAsyncSocket* stuck_fake = new FakeAsyncSocket();
  FakeAsyncSocket* reading_fake = new FakeAsyncSocket();
  std::unique_ptr<MessageSocket> stuck = Accepted(stuck_fake);
  std::unique_ptr<MessageSocket> reading = Accepted(reading_fake);
  EXPECT_EQ(stuck->max_pending_output(), 32u * 1024 * 1024);
  SocketRecorder stuck_rec, reading_rec;
  stuck_rec.Watch(stuck.get());
  reading_rec.Watch(reading.get());
  for (FakeAsyncSocket* fake : {stuck_fake, reading_fake})
    fake->Feed(RawFrame(MT_COOKIE, kSocketCookie));
  ASSERT_TRUE(stuck->authorized() && reading->authorized());
  stuck->set_max_pending_output(10000);
  reading->set_max_pending_output(10000);
  // Blocking starts after the handshake, so the cookie answer (6 + 16 = 22 bytes) has already left
  // and doesn't count as pending below.
  stuck_fake->send_blocks = true;

  LogCapture log;
  const std::string chunk(3000, 'v');
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(stuck->Send(chunk));
    EXPECT_TRUE(reading->Send(chunk));
  }
  // Headers count towards the cap: three chunks make 3 * 3006 = 9018, within 10000, while a fourth
  // would make 12024.
  EXPECT_EQ(stuck->pending_output(), 3 * (3000 + 6u));
  EXPECT_EQ(stuck_rec.closed, 0);
  // The fourth would pass the cap.
  stuck->Send(chunk);
  EXPECT_EQ(stuck_rec.closed, 1);
  EXPECT_EQ(stuck_rec.close_error, WSAENOBUFS);
  EXPECT_EQ(stuck->state(), MessageSocket::STATE_CLOSED);
  // Closing drops the queued output instead of keeping it for a peer that doesn't read.
  EXPECT_EQ(stuck->pending_output(), 0u);
  EXPECT_EQ(stuck_fake->closes, 1);
  EXPECT_TRUE(log.Contains("more than the limit of 10000; closing the connection."));
  // These ten frames add up to 30060 bytes, three times the cap, yet all are accepted: the cap
  // limits what is waiting, not what has been sent in total.
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(reading->Send(chunk));
  EXPECT_EQ(reading_rec.closed, 0);
  EXPECT_EQ(reading->pending_output(), 0u);
}

// One connection passes through all its stages here, so the order of the steps matters: each
// relies on the authorisation state left by the one before.
TEST_F(MessageSocketTest, ServerCookieHandshake) {
  FakeAsyncSocket* fake = new FakeAsyncSocket();
  std::unique_ptr<MessageSocket> s = Accepted(fake);
  SocketRecorder rec;
  rec.Watch(s.get());
  EXPECT_EQ(s->state(), MessageSocket::STATE_CONNECTED);
  EXPECT_EQ(s->role(), 3);
  LogCapture log;

  // A wrong cookie: an empty answer, still unauthorised, data dropped.
  fake->Feed(RawFrame(MT_COOKIE, "0000000000000000"));
  // The refusal leaves the connection open for another try. Taking the answer here also keeps it
  // out of the comparison made after the right cookie.
  EXPECT_EQ(fake->TakeSent(), RawFrame(MT_COOKIE_RESPONSE, ""));
  // Two frames arrive in one read, so the socket must split them itself. Both are dropped, and the
  // log may say that they came but not what they held.
  fake->Feed(RawFrame(MT_DATA, "[\"x\",{\"kp\":\"hunter2\"}]") +
             RawFrame(MT_HOST_DESCRIPTION, "{\"url\":\"u\"}"));
  EXPECT_FALSE(s->authorized());
  EXPECT_TRUE(rec.messages.empty());
  EXPECT_TRUE(log.Contains("Unauthorized message received, data="));
  EXPECT_TRUE(log.Contains("Unauthorized host_description message received"));
  EXPECT_FALSE(log.Contains("hunter2"));
  EXPECT_EQ(s->host_description(), "");
  // Garbled auth messages and a cookie sent as data: whatever their shape,
  // not one byte of them reaches the log, at any severity.
  {
    LogCapture all;
    const std::string garbled[] = {
        std::string("[\"AUTH\",\"") + kSocketCookie + "\"]",
        std::string("{\"auth\":\"") + kSocketCookie + "\"}",
        std::string("[\"auth\",\"") + kSocketCookie, kSocketCookie};
    for (const std::string& text : garbled) {
      fake->Feed(RawFrame(MT_DATA, text) + RawFrame(MT_HOST_DESCRIPTION, text));
      // Only the size and the rough shape are logged; the bare cookie, for example, gives
      // "data=(withheld: 16 bytes, ".
      EXPECT_TRUE(all.Contains("data=(withheld: " + std::to_string(text.size()) +
                               " bytes, "));
    }
    EXPECT_FALSE(all.Contains(kSocketCookie));
    EXPECT_TRUE(all.Contains("bytes, JSON array)"));
    EXPECT_TRUE(all.Contains("bytes, JSON object)"));
    EXPECT_TRUE(all.Contains("bytes, text)"));
  }
  // Nesting deeper than the JSON reader allows must not end the process
  // through the log line.
  const std::string deep = std::string(1500, '[') + "{\"kp\":\"hunter3\"}" +
                           std::string(1500, ']');
  fake->Feed(RawFrame(MT_DATA, deep));
  EXPECT_TRUE(rec.messages.empty());
  EXPECT_FALSE(log.Contains("hunter3"));

  // The right cookie, twice: answered both times, authorised once.
  fake->Feed(RawFrame(MT_COOKIE, kSocketCookie) + RawFrame(MT_COOKIE, kSocketCookie));
  EXPECT_EQ(fake->TakeSent(),
            RawFrame(MT_COOKIE_RESPONSE, kSocketCookie) + RawFrame(MT_COOKIE_RESPONSE, kSocketCookie));
  EXPECT_TRUE(s->authorized());
  EXPECT_EQ(rec.authorized, 1);

  // The kinds of frame dropped earlier now take effect: the description is stored without being
  // signalled as a message, and the data is signalled. Type 9 is logged and skipped without
  // closing the connection, as the single close counted below shows.
  fake->Feed(RawFrame(MT_HOST_DESCRIPTION, "{\"url\":\"u\"}") + RawFrame(MT_DATA, "[1]") +
             RawFrame(9, "?"));
  EXPECT_EQ(s->host_description(), "{\"url\":\"u\"}");
  EXPECT_EQ(rec.messages, std::vector<std::string>{"[1]"});
  EXPECT_TRUE(log.Contains("Unknown message received, type=9"));

  // A close from the peer is reported and ends the socket.
  fake->PeerClose(10054);
  EXPECT_EQ(rec.closed, 1);
  EXPECT_EQ(rec.close_error, 10054);
  EXPECT_EQ(s->state(), MessageSocket::STATE_CLOSED);
  EXPECT_FALSE(s->Send("[2]"));
}

// Follows the client's path: read the port file, connect, send the cookie, and wait for the same
// cookie to come back before treating the server as authorised.
TEST_F(MessageSocketTest, ClientHandshakeNeverLogsTheCookie) {
  WriteFile(port_file_, PortBytes(50000) + kSocketCookie);
  FakeNetSocket client;
  client.set_port_file_path(port_file_);
  client.set_host_description("{\"url\":\"https://a.test/\"}");
  SocketRecorder rec;
  rec.Watch(&client);
  FakeAsyncSocket* fake = new FakeAsyncSocket();
  client.next = fake;
  int error = -1;
  ASSERT_TRUE(client.ConnectClient(&error));
  EXPECT_EQ(error, 0);
  EXPECT_EQ(rec.port_file_errors, std::vector<int>{0});
  EXPECT_EQ(client.port(), 50000);
  // The file holds a port but no host; the client supplies the loopback address itself.
  EXPECT_EQ(fake->remote.ToString(), "127.0.0.1:50000");
  EXPECT_EQ(client.state(), MessageSocket::STATE_CONNECTING);
  // Data queued while connecting waits for the connection, after the cookie.
  EXPECT_TRUE(client.Send("[\"early\"]"));
  EXPECT_EQ(fake->TakeSent(), "");
  EXPECT_FALSE(client.ConnectClient(&error));  // already in progress

  fake->Connected();
  EXPECT_EQ(rec.connected, 1);
  // The cookie must go first, since a server drops data from a peer it hasn't authorised. The
  // queued data follows at once, without waiting for the server's answer.
  EXPECT_EQ(fake->TakeSent(), RawFrame(MT_COOKIE, kSocketCookie) + RawFrame(MT_DATA, "[\"early\"]"));

  LogCapture log;
  fake->Feed(RawFrame(MT_COOKIE_RESPONSE, ""));
  // Differs from the real cookie in its last character alone, so a comparison that stopped early
  // would accept it. Neither bad answer ends the connection, and the right one still works next.
  fake->Feed(RawFrame(MT_COOKIE_RESPONSE, "abcdEFGH0123+/xZ"));
  EXPECT_FALSE(client.authorized());
  EXPECT_EQ(log.Count("Bad cookie response received; ignored!"), 2u);
  EXPECT_FALSE(log.Contains(kSocketCookie));
  EXPECT_FALSE(log.Contains("abcdEFGH0123+/xZ"));

  fake->Feed(RawFrame(MT_COOKIE_RESPONSE, kSocketCookie));
  EXPECT_TRUE(client.authorized());
  EXPECT_EQ(rec.authorized, 1);
  // The host description is held back until the server has proved that it knows the cookie.
  EXPECT_EQ(fake->TakeSent(),
            RawFrame(MT_HOST_DESCRIPTION, "{\"url\":\"https://a.test/\"}"));
  EXPECT_FALSE(log.Contains(kSocketCookie));

  client.Close();
  EXPECT_EQ(fake->closes, 1);
  EXPECT_EQ(client.cookie(), "");
  EXPECT_FALSE(client.authorized());
  EXPECT_EQ(rec.closed, 0);  // Close() itself emits nothing
}

TEST_F(MessageSocketTest, ClientRefusesUnusablePortFiles) {
  struct Case {
    const char* name;
    bool present;
    std::string bytes;
  };
  // The second field tells a missing file from an empty one. The short case has 7 of the 20 bytes
  // needed, and 70000 lies above the highest port, 65535.
  const Case cases[] = {
      {"missing", false, ""},
      {"empty", true, ""},
      {"cookie cut short", true, PortBytes(4000) + "abc"},
      {"port zero", true, PortBytes(0) + kSocketCookie},
      {"port out of range", true, PortBytes(70000) + kSocketCookie},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the previous case's file; the result is ignored because there may be none.
    unlink(port_file_.c_str());
    if (c.present) WriteFile(port_file_, c.bytes);
    FakeNetSocket client;
    client.set_port_file_path(port_file_);
    SocketRecorder rec;
    rec.Watch(&client);
    FakeAsyncSocket* fake = new FakeAsyncSocket();
    client.next = fake;  // deleted by the failed connect
    // The error pointer is optional; the failure is still signalled, once per attempt.
    EXPECT_FALSE(client.ConnectClient(nullptr));
    EXPECT_EQ(rec.port_file_errors.size(), 1u);
    // Holds even for the bad-port cases, whose files contain a complete cookie: nothing is kept
    // from a file that was refused.
    EXPECT_EQ(client.cookie(), "");
    EXPECT_EQ(client.state(), MessageSocket::STATE_CLOSED);
  }
  int port = 0, error = 0;
  std::string cookie;
  EXPECT_FALSE(MessageSocket::ReadPortFile(dir_ + "/none", &port, &cookie, &error));
  EXPECT_EQ(error, ENOENT);
  WriteFile(port_file_, PortBytes(50000) + kSocketCookie);
  EXPECT_TRUE(MessageSocket::ReadPortFile(port_file_, &port, &cookie, &error));
  EXPECT_EQ(port, 50000);
  EXPECT_EQ(cookie, kSocketCookie);
}

// Uses real sockets rather than fakes, so the port isn't known in advance and the file is compared
// with what the server reports.
TEST_F(MessageSocketTest, ListenWritesLockedPrivatePortFileAndCloseRemovesIt) {
  FramedMessageSocket server;
  server.set_port_file_path(port_file_);
  ASSERT_TRUE(server.Listen());
  EXPECT_TRUE(server.port_file_written());
  ASSERT_EQ(server.cookie().size(), 16u);
  for (char c : server.cookie())
    EXPECT_NE(std::string(vesk_base::kRandomStringTable).find(c), std::string::npos);

  std::string bytes = ReadFile(port_file_);
  // Four port bytes and sixteen cookie bytes, with no separator or terminator.
  ASSERT_EQ(bytes.size(), 20u);
  EXPECT_EQ(bytes, PortBytes(server.port()) + server.cookie());
  struct stat st;
  ASSERT_EQ(stat(port_file_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Others who ask for a lock on the file are refused while it is held.
  int fd = open(port_file_.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  // Asks whether a write lock could be taken, without taking it. The kernel changes l_type to
  // F_UNLCK if nothing conflicts, so F_WRLCK afterwards means another holder has a write lock. The
  // separate descriptor lets the probe see a lock held by this same process, and the zeroed struct
  // covers the whole file and leaves l_pid at 0, as this command requires.
  ASSERT_EQ(fcntl(fd, F_OFD_GETLK, &probe), 0);
  EXPECT_EQ(probe.l_type, F_WRLCK);
  close(fd);

  EXPECT_FALSE(server.Listen());  // already listening
  server.Close();
  EXPECT_NE(access(port_file_.c_str(), F_OK), 0);
  EXPECT_FALSE(server.port_file_written());
}

TEST_F(MessageSocketTest, ListenFailsWithoutFullCookieOrPortFile) {
  class FailingSource : public vesk_base::RandomSource {
   public:
    bool Seed(const void*, size_t) override { return false; }
    bool Fill(void*, size_t) override { return false; }
  } failing;
  // The replacement applies beyond this test and points to a local object, so it must be undone
  // before the test returns. The checks in between are EXPECTs, which can't leave early and skip
  // that.
  vesk_base::RandomSource* old = vesk_base::SetRandomSourceForTesting(&failing);
  {
    FramedMessageSocket server;
    server.set_port_file_path(port_file_);
    EXPECT_FALSE(server.Listen());
    EXPECT_EQ(server.state(), MessageSocket::STATE_CLOSED);
    EXPECT_NE(access(port_file_.c_str(), F_OK), 0);
  }
  vesk_base::SetRandomSourceForTesting(old);

  // Something that is not a file stands where the port file goes.
  ASSERT_EQ(mkdir(port_file_.c_str(), 0700), 0);
  // The inner directory keeps the outer one from being empty, so neither unlink nor rmdir can
  // clear the path for the port file.
  ASSERT_EQ(mkdir((port_file_ + "/x").c_str(), 0700), 0);
  FramedMessageSocket server;
  server.set_port_file_path(port_file_);
  EXPECT_FALSE(server.Listen());
  EXPECT_FALSE(server.port_file_written());
  EXPECT_EQ(server.Accept(), nullptr);
}

TEST_F(MessageSocketTest, AcceptsLoopbackPeersOnly) {
  class FakeServer : public FramedMessageSocket {
   public:
    // Unlike FakeNetSocket, this keeps its pointer after handing it over, so the test can queue
    // connections once the server is listening.
    vesk_base::AsyncSocket* CreateTcpSocket() override { return listener; }
    FakeListeningSocket* listener = new FakeListeningSocket();
  } server;
  server.set_port_file_path(port_file_);
  ASSERT_TRUE(server.Listen());
  // Spells out 50000 as bytes, independently of PortBytes. The explicit length is needed because
  // the last two bytes are zero.
  EXPECT_EQ(ReadFile(port_file_).substr(0, 4), std::string("\x50\xC3\x00\x00", 4));

  bool deleted = false;
  TrackedSocket* outsider = new TrackedSocket(&deleted);
  outsider->remote = SocketAddress("192.168.1.20", 40000);
  server.listener->pending = outsider;
  EXPECT_EQ(server.Accept(), nullptr);
  // The refused connection is deleted within Accept itself, before any messages are processed.
  EXPECT_TRUE(deleted);

  FakeAsyncSocket* local = new FakeAsyncSocket();
  local->remote = SocketAddress("127.0.0.1", 40001);
  server.listener->pending = local;
  std::unique_ptr<MessageSocket> accepted(server.Accept());
  ASSERT_NE(accepted, nullptr);
  EXPECT_EQ(accepted->state(), MessageSocket::STATE_CONNECTED);
  // Coming from loopback is enough to be accepted but not to be authorised; the peer must still
  // send the cookie, which the new socket takes from the server.
  EXPECT_FALSE(accepted->authorized());
  EXPECT_EQ(accepted->cookie(), server.cookie());
  EXPECT_EQ(server.Accept(), nullptr);  // nothing waiting
}

}  // namespace
}  // namespace ostin
