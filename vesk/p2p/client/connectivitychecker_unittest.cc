/*
 * Runs the checker against loopback servers on the test's own thread, which therefore has to keep
 * pumping messages until the done signal or a deadline. A STUN responder, a relay stub and two
 * HTTP stubs supply the answers, while a temporary adapter list supplies the interfaces. The tests
 * cover a full measurement, a stop before the window ends, and a detected proxy that doubles the
 * records.
 */
#include "vesk/p2p/client/connectivitychecker.h"

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "gtest/gtest.h"
#include "platform/testing/missing.h"
#include "vesk/base/basicpacketsocketfactory.h"
#include "vesk/base/bytebuffer.h"
#include "vesk/base/thread.h"
#include "vesk/base/timeutils.h"
#include "vesk/p2p/base/relayserver_testutil.h"
#include "vesk/p2p/client/createsessionstub_testutil.h"

namespace p2p {
namespace {

using vesk_base::SocketAddress;

// Answers binding requests with the sender's address, as a STUN server.
class LoopbackStunResponder : public sig::has_slots<> {
 public:
  explicit LoopbackStunResponder(vesk_base::Thread* thread) : factory_(thread) {
    // Port 0 lets the system pick a free port, so address() has to be read back from the bound
    // socket.
    socket_.reset(factory_.CreateUdpSocket(
        SocketAddress(vesk_base::IPAddress(0x7F000001), 0), 0, 0));
    socket_->SignalReadPacket.connect(this, &LoopbackStunResponder::OnPacket);
  }
  SocketAddress address() const { return socket_->GetLocalAddress(); }

 private:
  // Nothing translates addresses on loopback, so the mapped address sent back is the very one the
  // request left from.
  void OnPacket(vesk_base::AsyncPacketSocket*, const char* data, size_t size,
                const SocketAddress& from) {
    StunMessage request;
    vesk_base::ByteBuffer in(data, size);
    if (!request.Read(&in) || request.type() != STUN_BINDING_REQUEST) return;
    StunMessage response;
    response.SetType(STUN_BINDING_RESPONSE);
    // A STUN client matches a response to its request by this ID, so it has to be copied
    // unchanged.
    response.SetTransactionID(request.transaction_id());
    response.AddAttribute(std::make_unique<StunXorAddressAttribute>(
        STUN_ATTR_XOR_MAPPED_ADDRESS, from));
    vesk_base::ByteBuffer out;
    response.Write(&out);
    socket_->SendTo(out.Data(), out.Length(), from);
  }
  vesk_base::BasicPacketSocketFactory factory_;
  std::unique_ptr<vesk_base::AsyncPacketSocket> socket_;
};

// The adapters of the test fixture, for the checker's own network manager.
class AdapterFixture {
 public:
  // Each test declares the fixture first, so the variable is set before the checker exists and is
  // removed only after the checker is destroyed.
  AdapterFixture() {
    // An array rather than a pointer to a literal, because mkstemp writes the final name over the
    // X characters.
    char path[] = "/tmp/vesk_checker_adaptersXXXXXX";
    int fd = mkstemp(path);
    const char text[] = "vtest0 127.0.0.1/8\nvtest1 127.0.0.2/8\n";
    if (fd >= 0) {
      // The size less one keeps the terminating null out of the file.
      ssize_t ignored = write(fd, text, sizeof(text) - 1);
      (void)ignored;
      close(fd);
      path_ = path;
      setenv("VESK_TEST_ADAPTERS", path, 1);
    }
  }
  ~AdapterFixture() {
    unsetenv("VESK_TEST_ADAPTERS");
    if (!path_.empty()) unlink(path_.c_str());
  }

 private:
  std::string path_;
};

// A count instead of a bool, so a test can tell exactly one report from none or several.
struct DoneFlag : public sig::has_slots<> {
  void On(ConnectivityChecker*) { ++done; }
  int done = 0;
};

TEST(ConnectivityCheckerTest, MeasuresEveryInterfaceWithinTheWindow) {
  AdapterFixture adapters;
  vesk_base::Thread* thread =
      vesk_base::ThreadManager::Instance()->WrapCurrentThread();
  LoopbackStunResponder stun(thread);
  RelayServerStub relay(thread);
  // The answer names only the relay's UDP port.
  const std::string body =
      "username=u\npassword=p\nrelay.ip=127.0.0.1\nrelay.udp_port=" +
      std::to_string(relay.udp_address().port()) + "\n";
  // One stand-in for the http and one for the https measurement.
  CreateSessionStub stub, secure_stub;
  std::string why;
  // The second stub is started only if the first one came up, so the reason belongs to whichever
  // failed.
  if (!stub.Start(body, 0, &why) || !secure_stub.Start(body, 0, &why))
    VESK_TEST_MISSING() << why;
  ConnectivityChecker checker(thread, "jid", "sid", "vesk-test", "token-2", "");
  checker.set_stun_address(stun.address());
  checker.set_relay_host("127.0.0.1");
  checker.SetRelayHostPortsForTesting(stub.port(), secure_stub.port());
  ASSERT_TRUE(checker.Initialize());
  DoneFlag flag;
  checker.SignalCheckDone.connect(&flag, &DoneFlag::On);
  // Taken before Start, so that the lower bound checked below spans the whole window.
  const uint32_t start = vesk_base::Time();
  checker.Start();
  // The checker's worker is this thread, so its progress depends on these calls. The limit of 6000
  // ms is twice the 3000 ms window.
  while (!flag.done && vesk_base::TimeDiff(vesk_base::Time(), start) < 6000)
    thread->ProcessMessages(10);
  ASSERT_EQ(1, flag.done);
  // The local servers can answer early, yet the report is expected only once the full window has
  // passed.
  EXPECT_GE(vesk_base::TimeDiff(vesk_base::Time(), start),
            ConnectivityChecker::kCheckTimeoutMs);

  const NicMap& nics = checker.GetResults();
  // Two adapters without a proxy give one record each.
  ASSERT_EQ(2u, nics.size());
  bool first = true;
  for (const auto& entry : nics) {
    const NicInfo& nic = entry.second;
    SCOPED_TRACE(nic.ip.ToString());
    EXPECT_GE(nic.stun.rtt, 0);
    EXPECT_EQ(nic.ip, nic.external_address.ipaddr());
    EXPECT_EQ(stun.address(), nic.stun_server_address);
    EXPECT_GE(nic.udp.rtt, 0);
    // The session answer gives no TCP or SSL-TCP port, so both keep the unanswered value.
    EXPECT_EQ(-1, nic.tcp.rtt);
    EXPECT_EQ(-1, nic.ssltcp.rtt);
    EXPECT_EQ(relay.udp_address(), nic.media_server_address);
    // The HTTP measurements count on the first interface only.
    EXPECT_EQ(first, nic.http.rtt >= 0);
    EXPECT_EQ(first, nic.https.rtt >= 0);
    first = false;
  }
  // The port-80 probe goes without the relay token.
  EXPECT_EQ("/create_session|-|video_rtp\n", stub.Requests());
  // Comparing the whole log also proves that each stub got a single request, although there are
  // two interfaces.
  EXPECT_EQ("/create_session|token-2|video_rtp\n", secure_stub.Requests());
}

TEST(ConnectivityCheckerTest, StopEndsWithoutAReport) {
  AdapterFixture adapters;
  vesk_base::Thread* thread =
      vesk_base::ThreadManager::Instance()->WrapCurrentThread();
  ConnectivityChecker checker(thread, "jid", "sid", "vesk-test", "", "");
  ASSERT_TRUE(checker.Initialize());
  DoneFlag flag;
  checker.SignalCheckDone.connect(&flag, &DoneFlag::On);
  checker.Start();
  // Gives the check 100 ms to get under way, so that Stop interrupts a running one.
  thread->ProcessMessages(100);
  checker.Stop();
  // Pumps for 3300 ms, past the end of the 3000 ms window, so a timeout left pending would show up
  // as a report.
  thread->ProcessMessages(ConnectivityChecker::kCheckTimeoutMs + 300);
  EXPECT_EQ(0, flag.done);
  // Without STUN and relay hosts nothing was measured.
  for (const auto& entry : checker.GetResults())
    EXPECT_EQ(-1, entry.second.stun.rtt);
}

}  // namespace
}  // namespace p2p

namespace p2p {
namespace {

// A checker whose proxy detection finds an HTTPS proxy at once.
class ProxiedChecker : public ConnectivityChecker {
 public:
  using ConnectivityChecker::ConnectivityChecker;

 protected:
  void InitiateProxyDetection() override {
    // A repeated call returns here, so the proxy is handed over only once.
    if (detected_) return;
    detected_ = true;
    proxy_.type = vesk_base::PROXY_TYPE_HTTPS;
    proxy_.address = SocketAddress("127.0.0.1", 9);
    // The proxy is stored before this call, so GetProxyInfo already returns it to whatever the
    // call sets off.
    SetProxyInfo(proxy_);
  }
  vesk_base::ProxyInfo GetProxyInfo() const override { return proxy_; }

 private:
  bool detected_ = false;
  vesk_base::ProxyInfo proxy_;
};

TEST(ConnectivityCheckerTest, DetectedProxyGivesEveryInterfaceASecondRecord) {
  AdapterFixture adapters;
  vesk_base::Thread* thread =
      vesk_base::ThreadManager::Instance()->WrapCurrentThread();
  LoopbackStunResponder stun(thread);
  ProxiedChecker checker(thread, "jid", "sid", "vesk-test", "", "");
  checker.set_stun_address(stun.address());
  ASSERT_TRUE(checker.Initialize());
  DoneFlag flag;
  checker.SignalCheckDone.connect(&flag, &DoneFlag::On);
  checker.Start();
  const uint32_t start = vesk_base::Time();
  while (!flag.done && vesk_base::TimeDiff(vesk_base::Time(), start) < 6000)
    thread->ProcessMessages(10);
  ASSERT_EQ(1, flag.done);
  const NicMap& nics = checker.GetResults();
  // Two interfaces, each with a direct and a proxied record, make four.
  ASSERT_EQ(4u, nics.size());
  int proxied = 0;
  for (const auto& entry : nics) {
    // A nil proxy address in the key marks a direct record.
    if (entry.first.proxy_address.IsNil()) continue;
    ++proxied;
    EXPECT_EQ(vesk_base::PROXY_TYPE_HTTPS, entry.second.proxy_info.type);
    EXPECT_GE(entry.second.stun.rtt, 0);
  }
  EXPECT_EQ(2, proxied);
}

}  // namespace
}  // namespace p2p
