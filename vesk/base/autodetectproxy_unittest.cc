/*
 * Runs the detector against a fake proxy on loopback and checks the type it settles on, the bytes
 * its probes send and its time limits. The fake proxy is served by the test thread while the
 * detector works on its own thread, so the tests must keep pumping messages for the two to talk.
 * Timing tests set a fake clock and move it by hand, waking the worker so that it notices. A
 * detector that a test has not released is destroyed in TearDown.
 */
#include "vesk/base/autodetectproxy.h"

#include <sys/socket.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "vesk/base/asyncsocket.h"
#include "vesk/base/logging.h"
#include "vesk/base/socketserver.h"
#include "vesk/base/stringstream.h"
#include "vesk/base/thread.h"

namespace vesk_base {
namespace {

const char kAgent[] = "TestAgent/1.0";

// A proxy on loopback, served by the test thread's socket server, that
// records what each connection sent and answers in one fixed way.
class FakeProxy : public sig::has_slots<> {
 public:
  enum Reply {
    kHttpOk,     // a status line to a complete request
    kSocksOk,    // the SOCKS 5 method choice to anything
    kSocksOnly,  // drops anything that is not SOCKS 5, answers the rest
    kSilent,     // accepts and never answers
  };

  explicit FakeProxy(Reply reply) : reply_(reply) {
    listener_.reset(Thread::Current()->socketserver()->CreateAsyncSocket(
        AF_INET, SOCK_STREAM));
    // Port 0 lets the system pick a free port, which address() then reports.
    EXPECT_EQ(0, listener_->Bind(SocketAddress("127.0.0.1", 0)));
    EXPECT_EQ(0, listener_->Listen(5));
    listener_->SignalReadEvent.connect(this, &FakeProxy::OnAccept);
  }

  SocketAddress address() const { return listener_->GetLocalAddress(); }
  size_t connections() const { return peers_.size(); }
  const std::string& received(size_t i) const { return received_[i]; }

 private:
  void OnAccept(AsyncSocket*) {
    AsyncSocket* peer = listener_->Accept(nullptr);
    if (!peer) return;
    peer->SignalReadEvent.connect(this, &FakeProxy::OnRead);
    // peers_ and received_ grow together, so one index names the same connection in both.
    peers_.emplace_back(peer);
    received_.emplace_back();
  }

  void OnRead(AsyncSocket* peer) {
    size_t i = 0;
    while (i < peers_.size() && peers_[i].get() != peer) ++i;
    char buffer[1024];
    int len = peer->Recv(buffer, sizeof(buffer));
    // A read that brings no data, such as the end of the stream, is not recorded and gets no
    // answer.
    if (i == peers_.size() || len <= 0) return;
    std::string& data = received_[i];
    data.append(buffer, static_cast<size_t>(len));
    switch (reply_) {
      case kHttpOk:
        // A request may arrive in pieces, so the answer waits for the blank line that ends the
        // header.
        if (data.find("\r\n\r\n") != std::string::npos) {
          Send(peer, "HTTP/1.0 200 Connection established\r\n\r\n");
        }
        break;
      case kSocksOk:
        // The length is given because the second byte is zero and would end a plain C string
        // early.
        Send(peer, std::string("\x05\x00", 2));
        break;
      case kSocksOnly:
        // At least one byte has been appended by now, so data[0] exists. It is the first byte of
        // the connection, not of the latest read.
        if (data[0] == '\x05') {
          Send(peer, std::string("\x05\x00", 2));
        } else {
          // The detector sees its HTTPS probe dropped and goes on to the SOCKS 5 one.
          peer->Close();
        }
        break;
      case kSilent:
        break;
    }
  }

  static void Send(AsyncSocket* peer, const std::string& text) {
    // The replies are a few bytes long, so each is expected to go out in a single send.
    EXPECT_EQ(static_cast<int>(text.size()),
              peer->Send(text.data(), text.size()));
  }

  Reply reply_;
  std::unique_ptr<AsyncSocket> listener_;
  // Peers are kept until the proxy is destroyed, so connections() also counts those that were
  // closed.
  std::vector<std::unique_ptr<AsyncSocket>> peers_;
  std::vector<std::string> received_;
};

// Takes its "browser settings" from the test.
class TestDetector : public AutoDetectProxy {
 public:
  explicit TestDetector(const ProxyInfo& settings)
      : AutoDetectProxy(kAgent), settings_(settings) {
    // Gives the CONNECT request a fixed host that the tests can compare against.
    set_probe_host("127.0.0.1");
  }
  Thread* worker_thread() { return worker(); }
  int settings_calls() const { return settings_calls_; }

 protected:
  bool GetProxySettings(ProxyInfo* proxy) override {
    // Incremented on the worker thread; the test reads it after the work is done.
    ++settings_calls_;
    *proxy = settings_;
    return true;
  }

 private:
  ProxyInfo settings_;
  int settings_calls_ = 0;
};

class AutoDetectProxyTest : public ::testing::Test, public sig::has_slots<> {
 protected:
  void TearDown() override {
    // Comes first and waits for the worker, which may still write to the log stream or read the
    // fake clock.
    if (detector_) detector_->Destroy(true);
    if (logging_) LogMessage::RemoveLogToStream(&log_stream_);
    platform::ClearFakeClock();
  }

  void Start(const ProxyInfo& settings) {
    detector_ = new TestDetector(settings);
    // Must not be empty: DoWork would skip GetProxySettings, and the test's settings would never
    // be used.
    detector_->set_server_url("https://server.example/path");
    // Connected before Start, so that a quick result is not missed.
    detector_->SignalWorkDone.connect(this, &AutoDetectProxyTest::OnDone);
    detector_->Start();
  }

  void OnDone(SignalThread*) {
    // Copied, so that the result outlives the detector.
    result_ = detector_->proxy();
    done_ = true;
  }

  void CaptureErrors() {
    // LS_ERROR is enough, since FinishDetection logs an unknown type at that level.
    LogMessage::AddLogToStream(&log_stream_, LS_ERROR);
    logging_ = true;
  }

  // One pass over whatever the test thread has ready; never waits, so it
  // also works while the clock is fake and stands still.
  static void PumpReady() {
    Thread* current = Thread::Current();
    Message msg;
    while (current->Get(&msg, 0)) current->Dispatch(&msg);
  }

  // Pumps until |cond| holds; false after about five seconds.
  static bool PumpUntil(const std::function<bool()>& cond) {
    // The rounds are counted in real sleeps of 1 ms, so the limit also holds while the fake clock
    // stands still.
    for (int i = 0; i < 5000; ++i) {
      PumpReady();
      if (cond()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  // Moves the fake clock and lets the worker see it.
  void Advance(int32_t ms) {
    platform::AdvanceFakeClockMs(ms);
    // The worker may be blocked waiting for socket events and would not notice that the fake time
    // has moved.
    detector_->worker_thread()->socketserver()->WakeUp();
  }

  static ProxyInfo Settings(ProxyType type, const SocketAddress& address) {
    ProxyInfo info;
    info.type = type;
    info.address = address;
    // Lets a test check that fields unrelated to probing come through unchanged.
    info.username = "user";
    return info;
  }

  // Set back to null after Release, so that TearDown does not destroy a detector the test has
  // given up.
  TestDetector* detector_ = nullptr;
  ProxyInfo result_;
  bool done_ = false;
  // Must be declared before log_stream_, which is built from it.
  std::string log_;
  StringStream log_stream_{log_};
  bool logging_ = false;
};

TEST_F(AutoDetectProxyTest, KnownTypesAreNotProbed) {
  const ProxyType kTypes[] = {PROXY_TYPE_HTTPS, PROXY_TYPE_SOCKS5,
                              PROXY_TYPE_NONE};
  for (ProxyType type : kTypes) {
    FakeProxy proxy(FakeProxy::kHttpOk);
    done_ = false;
    Start(Settings(type, proxy.address()));
    ASSERT_TRUE(PumpUntil([this] { return done_; })) << type;
    EXPECT_EQ(type, result_.type);
    EXPECT_EQ(proxy.address(), result_.address);
    EXPECT_EQ("user", result_.username);
    EXPECT_EQ(1, detector_->settings_calls());
    // One more pass, so that a connection made by mistake is accepted and counted before the
    // check.
    PumpReady();
    EXPECT_EQ(0u, proxy.connections()) << type;
    detector_->Release();
    detector_ = nullptr;
  }
}

TEST_F(AutoDetectProxyTest, ClassifiesByTheProbeReplies) {
  const struct {
    FakeProxy::Reply reply;
    ProxyType expected;
    size_t connections;
  } kCases[] = {
      {FakeProxy::kHttpOk, PROXY_TYPE_HTTPS, 1},
      // A SOCKS reply counts even while the HTTPS probe runs.
      {FakeProxy::kSocksOk, PROXY_TYPE_SOCKS5, 1},
      // Dropped on the HTTPS probe, answered on the SOCKS 5 one.
      {FakeProxy::kSocksOnly, PROXY_TYPE_SOCKS5, 2},
  };
  for (const auto& c : kCases) {
    FakeProxy proxy(c.reply);
    done_ = false;
    Start(Settings(PROXY_TYPE_UNKNOWN, proxy.address()));
    ASSERT_TRUE(PumpUntil([this] { return done_; })) << c.reply;
    EXPECT_EQ(c.expected, result_.type) << c.reply;
    EXPECT_EQ(proxy.address(), result_.address);
    // An ASSERT, because the checks below index received() by connection.
    ASSERT_EQ(c.connections, proxy.connections()) << c.reply;
    EXPECT_EQ(
        "CONNECT 127.0.0.1:443 HTTP/1.0\r\n"
        "User-Agent: TestAgent/1.0\r\n"
        "Host: 127.0.0.1\r\n"
        "Content-Length: 0\r\n"
        "Proxy-Connection: Keep-Alive\r\n"
        "\r\n",
        proxy.received(0));
    if (c.connections == 2) {
      EXPECT_EQ(std::string("\x05\x01\x00", 3), proxy.received(1));
    }
    detector_->Release();
    detector_ = nullptr;
  }
}

TEST_F(AutoDetectProxyTest, SilentProxyTimesOutIntoUnknown) {
  CaptureErrors();
  // Set before Start, so that the worker's timers are based on the fake time from the beginning.
  platform::SetFakeClockMs(1000000);
  FakeProxy proxy(FakeProxy::kSilent);
  Start(Settings(PROXY_TYPE_UNKNOWN, proxy.address()));
  // The request's arrival shows that the first probe is under way before the clock is moved.
  ASSERT_TRUE(PumpUntil([&] { return proxy.connections() == 1 &&
                                     !proxy.received(0).empty(); }));

  // The HTTPS probe has 2000 ms.
  Advance(1999);
  // About 20 ms of real time lets a second connection that came too early show up.
  for (int i = 0; i < 20; ++i) {
    PumpReady();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(1u, proxy.connections());
  // 1999 + 1 reaches the 2000 ms limit exactly.
  Advance(1);
  // Three bytes are the whole SOCKS 5 greeting.
  ASSERT_TRUE(PumpUntil([&] { return proxy.connections() == 2 &&
                                     proxy.received(1).size() == 3; }));
  EXPECT_FALSE(done_);

  // So has the SOCKS 5 probe; then the kind stays unknown.
  Advance(2000);
  ASSERT_TRUE(PumpUntil([this] { return done_; }));
  EXPECT_EQ(PROXY_TYPE_UNKNOWN, result_.type);
  EXPECT_EQ(proxy.address(), result_.address);
  // The type is logged as its number, which is 3 for unknown.
  EXPECT_NE(std::string::npos,
            log_.find("AutoDetectProxy detected " +
                      proxy.address().ToString() + " as type 3"))
      << log_;
}

TEST_F(AutoDetectProxyTest, SchemePrefixIsRemovedAndTheNameResolved) {
  FakeProxy proxy(FakeProxy::kHttpOk);
  Start(Settings(PROXY_TYPE_UNKNOWN,
                 SocketAddress("http://localhost", proxy.address().port())));
  ASSERT_TRUE(PumpUntil([this] { return done_; }));
  EXPECT_EQ(PROXY_TYPE_HTTPS, result_.type);
  EXPECT_EQ(proxy.address().port(), result_.address.port());
  // OnProxyResolved replaces the name with the resolved address, so the result holds an IP.
  EXPECT_EQ("127.0.0.1", result_.address.ipaddr().ToString());
  EXPECT_EQ(1u, proxy.connections());
}

TEST_F(AutoDetectProxyTest, UnresolvableProxyEndsUnknownWithoutAddress) {
  CaptureErrors();
  platform::SetFakeClockMs(5000000);
  // A label this long is refused before any name server is asked.
  const std::string host(70, 'a');
  Start(Settings(PROXY_TYPE_UNKNOWN, SocketAddress(host + ".example", 8080)));
  // Give the resolver a moment, then run the probes' time-outs out.
  for (int i = 0; i < 100 && !done_; ++i) {
    PumpReady();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // 100 rounds of 100 ms make 10000 ms of fake time, more than two probes of 4000 ms each.
    Advance(100);
  }
  ASSERT_TRUE(PumpUntil([this] { return done_; }));
  EXPECT_EQ(PROXY_TYPE_UNKNOWN, result_.type);
  // A failed lookup clears the address, so the caller is not handed a name that cannot be used.
  EXPECT_TRUE(result_.address.IsNil()) << result_.address;
  EXPECT_NE(std::string::npos, log_.find("as type 3")) << log_;
}

}  // namespace
}  // namespace vesk_base
