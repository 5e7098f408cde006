/*
 * Checks the STUN port in two settings. Most fixture tests use a simulated clock and a socket that
 * records what is sent, and play the server by feeding answers into the socket's read signal, so
 * send times can be checked to the millisecond. The failed-lookup test and those after the fixture
 * use real sockets on loopback, where the port makes progress only while the thread's messages are
 * processed. The last ones also run coturn and tshark as child processes and check what those
 * print.
 */
#include "vesk/p2p/base/stunport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "platform/testing/missing.h"
#include "vesk/base/basicpacketsocketfactory.h"
#include "vesk/base/bytebuffer.h"
#include "vesk/base/logging.h"
#include "vesk/base/stringstream.h"
#include "vesk/base/timeutils.h"
#include "vesk/p2p/base/fakeclockthread_testutil.h"
#include "vesk/p2p/base/turnserver_testutil.h"
#include "vesk/p2p/base/waitfor_testutil.h"

namespace p2p {
namespace {

using vesk_base::IPAddress;
using vesk_base::SocketAddress;

// Sockets whose sends are recorded and whose answers the test injects.
class RecordingUdpSocket : public vesk_base::AsyncPacketSocket {
 public:
  explicit RecordingUdpSocket(const SocketAddress& local) : local_(local) {}
  SocketAddress GetLocalAddress() const override { return local_; }
  SocketAddress GetRemoteAddress() const override { return SocketAddress(); }
  int Send(const void*, size_t) override { return -1; }
  int SendTo(const void* pv, size_t cb, const SocketAddress& addr) override {
    // The length is passed on because a STUN packet can hold zero bytes, at which a plain C string
    // would end. The same index in sent_to gives the packet's destination.
    sent.emplace_back(static_cast<const char*>(pv), cb);
    sent_to.push_back(addr);
    return static_cast<int>(cb);
  }
  int Close() override { return 0; }
  // Bound from the start, so PrepareAddress asks at once instead of waiting for
  // OnLocalAddressReady.
  State GetState() const override { return STATE_BOUND; }
  int GetOption(vesk_base::Socket::Option, int*) override { return -1; }
  int SetOption(vesk_base::Socket::Option, int) override { return 0; }
  int GetError() const override { return 0; }
  void SetError(int) override {}

  std::vector<std::string> sent;
  std::vector<SocketAddress> sent_to;

 private:
  SocketAddress local_;
};

class RecordingUdpFactory : public vesk_base::PacketSocketFactory {
 public:
  vesk_base::AsyncPacketSocket* CreateUdpSocket(const SocketAddress& local,
                                                int, int) override {
    last = new RecordingUdpSocket(SocketAddress(local.ipaddr(), 40000));
    return last;
  }
  vesk_base::AsyncPacketSocket* CreateServerTcpSocket(const SocketAddress&, int,
                                                      int, bool) override {
    return nullptr;
  }
  vesk_base::AsyncPacketSocket* CreateClientTcpSocket(
      const SocketAddress&, const SocketAddress&, const vesk_base::ProxyInfo&,
      const std::string&, bool) override {
    return nullptr;
  }
  RecordingUdpSocket* last = nullptr;
};

class StunPortTest : public ::testing::Test, public sig::has_slots<> {
 protected:
  StunPortTest()
      : network_("0", "lo", IPAddress(0x7F000000), 8),
        server_("127.0.0.1", 3478) {}

  void MakePort(const SocketAddress& server) {
    port_.reset(StunPort::Create(&thread_, &factory_, &network_,
                                 IPAddress(0x7F000001), 0, 0, "ufrag", "pass",
                                 server));
    ASSERT_NE(nullptr, port_);
    // Connected before PrepareAddress, which can signal an error before it returns, as it does for
    // a server of another address family.
    port_->SignalAddressReady.connect(this, &StunPortTest::OnReady);
    port_->SignalAddressError.connect(this, &StunPortTest::OnError);
    port_->PrepareAddress();
  }
  // Answers the latest request from the server with |mapped| (XOR form) or,
  // with |error|, an error response.
  void Answer(const SocketAddress& mapped, int error = 0) {
    RecordingUdpSocket* socket = factory_.last;
    ASSERT_FALSE(socket->sent.empty());
    StunMessage request;
    vesk_base::ByteBuffer in(socket->sent.back().data(),
                             socket->sent.back().size());
    ASSERT_TRUE(request.Read(&in));
    EXPECT_EQ(STUN_BINDING_REQUEST, request.type());
    EXPECT_TRUE(request.attributes().empty());
    StunMessage response;
    response.SetType(error ? STUN_BINDING_ERROR_RESPONSE
                           : STUN_BINDING_RESPONSE);
    // The request manager pairs an answer with its pending request by transaction ID, so the
    // answer must repeat the one it received.
    response.SetTransactionID(request.transaction_id());
    if (error) {
      response.AddAttribute(std::make_unique<StunErrorCodeAttribute>(
          STUN_ATTR_ERROR_CODE, error, "SERVER ERROR"));
    } else if (!mapped.IsNil()) {
      // A nil |mapped| without an error skips this and gives a success response with no address.
      response.AddAttribute(std::make_unique<StunXorAddressAttribute>(
          STUN_ATTR_XOR_MAPPED_ADDRESS, mapped));
    }
    vesk_base::ByteBuffer out;
    ASSERT_TRUE(response.Write(&out));
    // The sender must be server_, because HandleIncomingPacket gives the request manager only
    // packets from the port's server address.
    socket->SignalReadPacket(socket, out.Data(), out.Length(), server_);
  }
  size_t Sent() const { return factory_.last->sent.size(); }

 public:
  // Public because TEST_F bodies are members of derived classes, where &StunPortTest::OnError
  // could not be formed for a protected member.
  void OnReady(Port*) { ++ready_; }
  void OnError(Port*) { ++errors_; }

 protected:
  // Members are destroyed in reverse order, so port_ goes before the network, factory and thread
  // it was given.
  FakeClockThread thread_;
  RecordingUdpFactory factory_;
  vesk_base::Network network_;
  SocketAddress server_;
  std::unique_ptr<StunPort> port_;
  int ready_ = 0;
  int errors_ = 0;
};

// Every answer keeps the binding alive 10 s later; the candidate is added
// once and replaced only when the mapped address changes.
TEST_F(StunPortTest, KeepAliveKeepsOneCandidate) {
  MakePort(server_);
  thread_.RunUntil(0);
  ASSERT_EQ(1u, Sent());
  EXPECT_EQ(server_, factory_.last->sent_to[0]);
  const SocketAddress mapped("1.2.3.4", 5000);
  Answer(mapped);
  ASSERT_EQ(1u, port_->candidates().size());
  EXPECT_EQ("stun", port_->candidates()[0].type());
  EXPECT_EQ("udp", port_->candidates()[0].protocol());
  EXPECT_EQ(mapped, port_->candidates()[0].address());
  EXPECT_EQ(1, ready_);

  // Round 1 sees one packet at 9999 ms and a second at 10000. Answering at once leaves nothing to
  // retransmit, so round n ends with exactly n + 1 packets sent.
  for (int round = 1; round <= 3; ++round) {
    thread_.RunUntil(round * 10000 - 1);
    EXPECT_EQ(static_cast<size_t>(round), Sent());
    thread_.RunUntil(round * 10000);
    ASSERT_EQ(static_cast<size_t>(round + 1), Sent());
    Answer(mapped);
  }
  EXPECT_EQ(1u, port_->candidates().size());
  EXPECT_EQ(1, ready_);

  // Only the port number differs, which is enough to make it another address. The fifth request,
  // at 40000 ms, brings it in, and the candidate is replaced and announced a second time.
  const SocketAddress moved("1.2.3.4", 6000);
  thread_.RunUntil(40000);
  Answer(moved);
  ASSERT_EQ(1u, port_->candidates().size());
  EXPECT_EQ(moved, port_->candidates()[0].address());
  EXPECT_EQ(2, ready_);
}

TEST_F(StunPortTest, ResponseWithoutAddressStillKeepsAlive) {
  std::string log;
  // The stream writes into a local string, so it must be removed from the log before either object
  // goes away.
  vesk_base::StringStream log_stream(log);
  vesk_base::LogMessage::AddLogToStream(&log_stream, vesk_base::LS_ERROR);
  MakePort(server_);
  thread_.RunUntil(0);
  Answer(SocketAddress());
  vesk_base::LogMessage::RemoveLogToStream(&log_stream);
  EXPECT_NE(std::string::npos,
            log.find("Binding response missing mapped address."));
  EXPECT_TRUE(port_->candidates().empty());
  thread_.RunUntil(10000);
  EXPECT_EQ(2u, Sent());
}

// A dead server: an error 9500 ms after the first send and a retry 50 ms
// later, again and again: each retry is a new request, far younger than the
// 50 s past which a failed request is not retried.
TEST_F(StunPortTest, TimeoutRetriesGoOn) {
  MakePort(server_);
  // All nine sends belong to one request: the first and its retransmissions. The time-out comes
  // one millisecond after this check.
  thread_.RunUntil(9499);
  EXPECT_EQ(0, errors_);
  EXPECT_EQ(9u, Sent());
  thread_.RunUntil(9500);
  EXPECT_EQ(1, errors_);
  thread_.RunUntil(9550);
  EXPECT_EQ(10u, Sent());
  thread_.RunUntil(200000);
  // Requests made at 0, 9550, 19100, ...: time-outs at 9500 + k * 9550 ms.
  EXPECT_EQ(20, errors_);
  // The last counted time-out is k = 19, at 190950 ms; k = 20 would fall at 200500. The 21st
  // request, first sent at 191000, has made its nine sends but not timed out, which gives 189
  // packets and one request still pending.
  EXPECT_EQ(20u * 9u + 9u, Sent());
  EXPECT_FALSE(port_->requests()->empty());
}

// Error answers: a new request 10 s later each time, without end.
TEST_F(StunPortTest, ErrorResponsesRetryOn) {
  MakePort(server_);
  int answers = 0;
  // Steps from 0 to 110000 give 12 answers. Each request after the first is built when the one
  // before is answered, so it is 10 s old at its own answer, well within the 50 s window.
  for (uint32_t t = 0; t < 120000; t += 10000) {
    thread_.RunUntil(t);
    if (Sent() > static_cast<size_t>(answers)) {
      Answer(SocketAddress(), 500);
      ++answers;
    }
  }
  EXPECT_EQ(12, errors_);
  EXPECT_FALSE(port_->requests()->empty());
}

TEST_F(StunPortTest, OtherFamilyServerIsNotAsked) {
  IPAddress v6;
  ASSERT_TRUE(vesk_base::IPFromString("::1", &v6));
  MakePort(SocketAddress(v6, 3478));
  // Long enough for a request with the 10 s keep-alive delay to show up, had one been queued.
  thread_.RunUntil(20000);
  EXPECT_EQ(0u, Sent());
  // Reported at once, so that gathering does not wait for it.
  EXPECT_EQ(1, errors_);
}

TEST_F(StunPortTest, FailedLookupReportsOnce) {
  std::string log;
  vesk_base::StringStream log_stream(log);
  vesk_base::LogMessage::AddLogToStream(&log_stream, vesk_base::LS_WARNING);
  // The lookup takes real time, so this test needs a real thread and socket factory instead of the
  // fixture's simulated clock.
  vesk_base::Thread* real =
      vesk_base::ThreadManager::Instance()->WrapCurrentThread();
  vesk_base::BasicPacketSocketFactory real_factory(real);
  // The .invalid top-level domain is reserved and has no hosts, so the lookup must fail.
  std::unique_ptr<StunPort> port(StunPort::Create(
      real, &real_factory, &network_, IPAddress(0x7F000001), 0, 0, "u", "p",
      SocketAddress("no-such-host.invalid", 3478)));
  ASSERT_NE(nullptr, port);
  port->SignalAddressError.connect(this, &StunPortTest::OnError);
  port->PrepareAddress();
  uint32_t start = vesk_base::Time();
  while (errors_ == 0 && vesk_base::TimeDiff(vesk_base::Time(), start) < 10000)
    real->ProcessMessages(10);
  // Leaves time for a second report, which the count of one below would catch.
  real->ProcessMessages(100);
  vesk_base::LogMessage::RemoveLogToStream(&log_stream);
  EXPECT_EQ(1, errors_);
  EXPECT_NE(std::string::npos,
            log.find("StunPort: stun host lookup received error "));
  EXPECT_TRUE(port->requests()->empty());
}

}  // namespace
}  // namespace p2p

namespace p2p {
namespace {

// A STUN port on 127.0.0.1 over real sockets.
struct RealStunPort {
  RealStunPort(vesk_base::Thread* thread, const SocketAddress& server)
      : factory(thread), network("0", "lo", IPAddress(0x7F000000), 8) {
    port.reset(StunPort::Create(thread, &factory, &network,
                                IPAddress(0x7F000001), 0, 0, "u", "p", server));
  }
  // port is declared last, so it is destroyed before the factory and network it was given.
  vesk_base::BasicPacketSocketFactory factory;
  vesk_base::Network network;
  std::unique_ptr<StunPort> port;
};

// Against a real STUN server: the candidate carries the server's
// XOR-MAPPED-ADDRESS, which on loopback is the port's own socket address.
TEST(StunPortServerTest, LearnsTheMappedAddressFromCoturn) {
  StunServerProcess server;
  if (!server.Start()) VESK_TEST_MISSING() << server.error();
  vesk_base::Thread* thread =
      vesk_base::ThreadManager::Instance()->WrapCurrentThread();
  RealStunPort real(thread, server.address());
  StunPort* port = real.port.get();
  ASSERT_NE(nullptr, port);
  port->PrepareAddress();
  WaitFor(thread, [&] { return !port->candidates().empty(); });
  ASSERT_EQ(1u, port->candidates().size());
  EXPECT_EQ("stun", port->candidates()[0].type());
  EXPECT_EQ(port->socket()->GetLocalAddress(),
            port->candidates()[0].address());
}

}  // namespace
}  // namespace p2p

namespace p2p {
namespace {

// Starts |argv| with its standard output and error in the file |out|;
// the child's pid, or -1.
pid_t SpawnWithOutput(const std::vector<std::string>& argv,
                      const std::string& out) {
  // The array points into the strings of |argv|, which outlive the call, and must end with a null
  // pointer. posix_spawn does not search PATH, so the first entry has to be a path.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Descriptor 1 must be opened before it is copied to 2. The copy shares the file offset, so
  // output and errors follow each other instead of overwriting one another.
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = -1;
  const int rc =
      posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // posix_spawn reports failure by returning an error number, and |pid| has no defined value then.
  return rc == 0 ? pid : -1;
}

// coturn's STUN client asks one of our UDP ports for a binding without a
// USERNAME: the port answers with error 400 in the legacy encoding, which
// the client reports.
TEST(StunPortServerTest, CoturnClientGetsBadRequestFromOurPort) {
  using namespace vesk_base::testing_util;
  const std::string client = FindProgram("turnutils_stunclient");
  if (client.empty()) VESK_TEST_MISSING() << "coturn's turnutils_stunclient is not installed";
  vesk_base::Thread* thread =
      vesk_base::ThreadManager::Instance()->WrapCurrentThread();
  // PrepareAddress is not called, so the port sends no binding request to this server address. The
  // client's packets come from another address, so HandleIncomingPacket returns false and leaves
  // them to the UDP port code.
  RealStunPort real(thread, SocketAddress("127.0.0.1", 9));
  StunPort* port = real.port.get();
  ASSERT_NE(nullptr, port);
  TempFolder dir;
  const std::string out = dir.Track(dir.path() + "/client.out");
  const std::string port_text =
      std::to_string(port->socket()->GetLocalAddress().port());
  const pid_t pid =
      SpawnWithOutput({client, "-p", port_text, "127.0.0.1"}, out);
  ASSERT_GT(pid, 0);
  int status = 0;
  const uint32_t start = vesk_base::Time();
  // Polls with WNOHANG because the port answers on this very thread: a blocking wait would keep it
  // from reading the client's request.
  while (waitpid(pid, &status, WNOHANG) != pid) {
    thread->ProcessMessages(10);
    if (vesk_base::TimeDiff(vesk_base::Time(), start) > 10000) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      break;
    }
  }
  std::ifstream in(out);
  const std::string text((std::istreambuf_iterator<char>(in)),
                         std::istreambuf_iterator<char>());
  // A legacy-mode port writes 400 as class 1, number 144 (400 = 1 * 256 +
  // 144), which a current decoder reads as 1 * 100 + 144.
  EXPECT_NE(std::string::npos, text.find("error 244 (BAD REQUEST)")) << text;
}

}  // namespace
}  // namespace p2p

namespace p2p {
namespace {

// tshark on a capture of lo decodes our binding request to coturn and the
// answer whose mapped address the candidate carries.
TEST(StunPortServerTest, CaptureDecodesTheExchange) {
  using namespace vesk_base::testing_util;
  const std::string tshark = FindProgram("tshark");
  if (tshark.empty()) VESK_TEST_MISSING() << "tshark is not installed";
  StunServerProcess server;
  if (!server.Start()) VESK_TEST_MISSING() << server.error();
  TempFolder dir;
  const std::string pcap = dir.Track(dir.path() + "/stun.pcap");
  const std::string log = dir.Track(dir.path() + "/tshark.log");
  const std::string filter =
      "udp port " + std::to_string(server.address().port());
  const pid_t pid =
      SpawnWithOutput({tshark, "-i", "lo", "-f", filter, "-w", pcap}, log);
  ASSERT_GT(pid, 0);
  auto log_text = [&] {
    std::ifstream in(log);
    return std::string((std::istreambuf_iterator<char>(in)),
                       std::istreambuf_iterator<char>());
  };
  // Up to 100 waits of 50 ms, about 5 s. The capture must be running before PrepareAddress, or the
  // exchange could be over before it starts.
  for (int i = 0; i < 100 && log_text().find("Capture started") ==
                                 std::string::npos; ++i) {
    usleep(50000);
  }
  if (log_text().find("Capture started") == std::string::npos) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    VESK_TEST_MISSING() << "tshark cannot capture on lo: " << log_text();
  }

  vesk_base::Thread* thread =
      vesk_base::ThreadManager::Instance()->WrapCurrentThread();
  RealStunPort real(thread, server.address());
  StunPort* port = real.port.get();
  ASSERT_NE(nullptr, port);
  port->PrepareAddress();
  WaitFor(thread, [&] { return !port->candidates().empty(); });
  ASSERT_EQ(1u, port->candidates().size());
  // Gives tshark 300 ms to pick up the last packets before it is stopped.
  usleep(300000);
  // SIGINT lets tshark end the capture and finish its file, which SIGKILL would not; the wait
  // makes sure it is done before the file is read.
  kill(pid, SIGINT);
  waitpid(pid, nullptr, 0);

  const std::string command = tshark + " -r " + pcap +
                              " -Y stun -T fields -e stun.type -e stun.att.port"
                              " 2>/dev/null";
  std::string decoded;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[512];
    while (fgets(buf, sizeof(buf), p)) decoded += buf;
    pclose(p);
  }
  const std::string mapped_port =
      std::to_string(port->candidates()[0].address().port());
  // tshark prints one line per STUN packet, with a tab between type and port. 0x0001 is the
  // binding request and 0x0101 the success response, so the mapped port must stand on the
  // response's own line.
  EXPECT_NE(std::string::npos, decoded.find("0x0001")) << decoded;
  EXPECT_NE(std::string::npos, decoded.find("0x0101\t" + mapped_port))
      << decoded;
}

}  // namespace
}  // namespace p2p
