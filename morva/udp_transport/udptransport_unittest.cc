#include "morva/udp_transport/udptransportimpl.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "morva/udp_transport/udpsocketmanager.h"
#include "morva/udp_transport/udptestports.h"

namespace morva {
namespace {

SocketAddress Loopback(uint16_t port) {
  SocketAddress s = {};
  sockaddr_in& a = reinterpret_cast<sockaddr_in&>(s);
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return s;
}

template <typename Pred>
bool WaitFor(Pred pred) {
  for (int i = 0; i < 400 && !pred(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return pred();
}

class Receiver : public UdpTransportData {
 public:
  void IncomingRTPPacket(const int8_t* p, int32_t len, const char* ip,
                         uint16_t port) override {
    std::lock_guard<std::mutex> l(m);
    rtp.emplace_back(reinterpret_cast<const char*>(p), len);
    lastIp = ip;
    lastPort = port;
  }
  void IncomingRTCPPacket(const int8_t* p, int32_t len, const char*,
                          uint16_t port) override {
    std::lock_guard<std::mutex> l(m);
    rtcp.emplace_back(reinterpret_cast<const char*>(p), len);
    lastPort = port;
  }
  size_t Rtp() {
    std::lock_guard<std::mutex> l(m);
    return rtp.size();
  }
  size_t Rtcp() {
    std::lock_guard<std::mutex> l(m);
    return rtcp.size();
  }
  std::mutex m;
  std::vector<std::string> rtp, rtcp;
  std::string lastIp;
  uint16_t lastPort = 0;
};

TEST(UdpTransportAddressTest, IpAddressValidity) {
  struct Case {
    const char* text;
    bool ipv6;
    bool valid;
  } cases[] = {
      {"192.168.0.1", false, true},  {"0.0.0.0", false, true},
      {"256.1.1.1", false, false},   {"1.2.300.4", false, false},
      {"1.2.3", false, false},       {"1.2.3.4.5", false, false},
      {"", false, false},            {"fe80::1", true, true},
      {"::1", true, true},           {"::ffff:1.2.3.4", true, true},
      {"1:2:3:4:5:6:7:8:9", true, false}, {"1::2::3", true, false},
      {"12345::1", true, false},     {"fe80::g", true, false},
      {"1.2.3.4", true, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.valid, UdpTransport::IsIpAddressValid(c.text, c.ipv6)) << c.text;
  uint8_t v6[16];
  EXPECT_EQ(0, UdpTransport::InetPresentationToNumeric(23, "fe80::1", v6));
  EXPECT_EQ(0xFE, v6[0]);
  EXPECT_EQ(-1, UdpTransport::InetPresentationToNumeric(2, "1.2.3.x", v6));
}

class UdpTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uint8_t threads = 2;
    a_ = UdpTransport::Create(1, threads);
    b_ = UdpTransport::Create(2, threads);
    port_ = FreeLoopbackPortPair();
    ASSERT_NE(0, port_);
  }
  void TearDown() override {
    UdpTransport::Destroy(a_);
    UdpTransport::Destroy(b_);
    TrafficControl::SetLibraryMissingForTest(false);
    TrafficControl::SetNotInstalledForTest(false);
  }
  UdpTransportImpl* a_ = nullptr;
  UdpTransportImpl* b_ = nullptr;
  uint16_t port_ = 0;
  Receiver receiver_;
};

TEST_F(UdpTransportTest, PacketsFlowAndFiltersDrop) {
  // Receive sockets on port 0 after a destination of P bind P and P + 1.
  ASSERT_EQ(0, b_->SetSendDestination("127.0.0.1", port_));
  ASSERT_EQ(0, b_->InitializeReceiveSockets(&receiver_, 0, "127.0.0.1"));
  uint16_t rtp = 0, rtcp = 0;
  char ip[64];
  b_->GetReceiveSocketInfo(ip, rtp, rtcp, nullptr);
  EXPECT_EQ(port_, rtp);
  EXPECT_EQ(port_ + 1, rtcp);
  ASSERT_EQ(0, b_->StartReceiving(8));

  // A sends with no socket of its own: one is made on the destination port
  // plus 2 so it does not clash with B's.
  ASSERT_EQ(0, a_->InitializeSourcePorts(static_cast<uint16_t>(port_ + 2)));
  ASSERT_EQ(0, a_->SetSendDestination("127.0.0.1", port_));
  const char payload[] = "0123456789ab";
  EXPECT_EQ(12, a_->SendPacket(0, payload, 12));
  EXPECT_EQ(12, a_->SendRTCPPacket(0, payload, 12));
  ASSERT_TRUE(WaitFor([&] { return receiver_.Rtp() == 1 && receiver_.Rtcp() == 1; }));
  EXPECT_EQ("127.0.0.1", receiver_.lastIp);
  b_->GetRemoteSocketInfo(ip, rtp, rtcp);
  EXPECT_EQ(port_ + 2, rtp);
  EXPECT_EQ(port_ + 3, rtcp);

  // Port filters.
  b_->SetPortFilter(static_cast<uint16_t>(port_ + 10), static_cast<uint16_t>(port_ + 11));
  EXPECT_EQ(12, a_->SendPacket(0, payload, 12));
  // A dropped RTP packet clears the last sender's address.
  ASSERT_TRUE(WaitFor([&] {
    b_->GetRemoteSocketInfo(ip, rtp, rtcp);
    return ip[0] == '\0';
  }));
  EXPECT_EQ(12, a_->SendRTCPPacket(0, payload, 12));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  b_->SetPortFilter(0, 0);
  EXPECT_EQ(12, a_->SendRTCPPacket(0, payload, 12));  // a marker behind them
  ASSERT_TRUE(WaitFor([&] { return receiver_.Rtcp() == 2; }));
  EXPECT_EQ(1u, receiver_.Rtp());
  // IP filters: another address drops, ours passes, junk is refused.
  EXPECT_EQ(-1, b_->SetIPFilter("127.0.0.300"));
  EXPECT_EQ(UdpTransport::kFilterError, b_->LastError());
  ASSERT_EQ(0, b_->SetIPFilter("127.0.0.2"));
  char filter[64];
  ASSERT_EQ(0, b_->FilterIP(filter));
  EXPECT_STREQ("127.0.0.2", filter);
  EXPECT_EQ(12, a_->SendPacket(0, payload, 12));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(0, b_->SetIPFilter("127.0.0.1"));
  EXPECT_EQ(12, a_->SendRTCPPacket(0, payload, 12));
  ASSERT_TRUE(WaitFor([&] { return receiver_.Rtcp() == 3; }));
  EXPECT_EQ(1u, receiver_.Rtp());
  ASSERT_EQ(0, b_->SetIPFilter(nullptr));
  EXPECT_EQ(-1, b_->FilterIP(filter));
  // A send longer than a receive buffer is refused, not cut.
  std::vector<char> big(1601, 'x');
  EXPECT_EQ(-1, a_->SendPacket(0, big.data(), 1601));
  EXPECT_EQ(1600, a_->SendPacket(0, big.data(), 1600));
  ASSERT_TRUE(WaitFor([&] { return receiver_.Rtp() == 2; }));
  EXPECT_EQ(1600u, receiver_.rtp.back().size());
}

TEST_F(UdpTransportTest, TosPcpAndQosMarking) {
  EXPECT_EQ(-1, a_->SetTOSValue(46));
  EXPECT_EQ(UdpTransport::kSocketInvalid, a_->LastError());
  EXPECT_EQ(-1, a_->InitializeReceiveSockets(&receiver_, 0));
  EXPECT_EQ(UdpTransport::kPortInvalid, a_->LastError());
  EXPECT_EQ(-1, a_->InitializeReceiveSockets(&receiver_, port_, "300.1.1.1"));
  EXPECT_EQ(UdpTransport::kIpAddressInvalid, a_->LastError());
  ASSERT_EQ(0, a_->InitializeReceiveSockets(&receiver_, port_, "127.0.0.1"));
  EXPECT_EQ(-1, a_->EnableIPv6());
  EXPECT_EQ(UdpTransport::kIpVersion6Error, a_->LastError());

  EXPECT_EQ(-1, a_->SetTOSValue(64));
  EXPECT_EQ(UdpTransport::kTosInvalid, a_->LastError());
  EXPECT_EQ(-1, a_->SetPCPValue(8));
  EXPECT_EQ(UdpTransport::kPcpError, a_->LastError());
  ASSERT_EQ(0, a_->SetPCPValue(3));
  ASSERT_EQ(0, a_->SetTOSValue(46));
  for (UdpSocketWrapper* s : {a_->RtpSocket(), a_->RtcpSocket()}) {
    int tos = 0, priority = 0;
    socklen_t len = sizeof(tos);
    getsockopt(s->GetFd(), IPPROTO_IP, IP_TOS, &tos, &len);
    len = sizeof(priority);
    getsockopt(s->GetFd(), SOL_SOCKET, SO_PRIORITY, &priority, &len);
    EXPECT_EQ(0xB8, tos);
    EXPECT_EQ(3, priority);  // the PCP stays in the new flow
    // The flow's token bucket: 1280 kbyte/s, unlimited peak; the receiving
    // side as controlled load.
    const TrafficControl::Flow flow = s->LastFlow();
    EXPECT_TRUE(flow.hasPcp);
    EXPECT_EQ(46, flow.dscp);
    EXPECT_EQ(1280000, flow.sending.tokenRate);
    EXPECT_EQ(-2, flow.sending.peakBandwidth);
    EXPECT_EQ(1, flow.sending.serviceType);
    EXPECT_EQ(-1, flow.receiving.peakBandwidth);
    EXPECT_EQ(2, flow.receiving.serviceType);
  }
  EXPECT_EQ(-1, a_->SetTOSValue(10, true));  // the other method while on
  EXPECT_EQ(UdpTransport::kTosInvalid, a_->LastError());
  // QoS with TOS on is refused; so is a socket not capable of QoS.
  EXPECT_EQ(-1, a_->SetQoSStatus(true, 2, 1000, 0, false));
  EXPECT_EQ(UdpTransport::kQosError, a_->LastError());
  ASSERT_EQ(0, a_->SetTOSValue(0));
  ASSERT_EQ(0, a_->SetPCPValue(0));
  EXPECT_EQ(-1, a_->SetQoSStatus(true, 2, 1000, 0, false));  // no destination
  ASSERT_EQ(0, a_->SetSendDestination("127.0.0.1", port_));
  struct Case {
    bool audio;
    uint32_t kbit;
    int32_t rate, bucket, peak;
  } cases[] = {{false, 1000, 250000, 31000, 125000},
               {false, 0, 1280000, 32000, 256000},
               {true, 64, 8000, 512, 8000},
               {true, 0, 30000, 2000, 30000}};
  for (const Case& c : cases) {
    EXPECT_EQ(-1, a_->SetQoSStatus(true, 2, c.kbit, 0, c.audio));
    EXPECT_EQ(UdpTransport::kQosError, a_->LastError());
    const UdpSocketWrapper::QosRequest q = a_->RtpSocket()->LastQosRequest();
    EXPECT_EQ(c.rate, q.tokenRate) << c.kbit;
    EXPECT_EQ(c.bucket, q.bucketSize) << c.kbit;
    EXPECT_EQ(c.peak, q.peakBandwidth) << c.kbit;
    EXPECT_EQ(12, q.minPolicedSize);
    EXPECT_EQ(1500, q.maxSduSize);
  }
}

TEST_F(UdpTransportTest, MarkingFailuresAndMulticast) {
  // Bound to the any-address: no interface owns it.
  ASSERT_EQ(0, a_->InitializeReceiveSockets(&receiver_, port_));
  EXPECT_EQ(-1, a_->SetTOSValue(46));
  EXPECT_EQ(UdpTransport::kTosError, a_->LastError());
  EXPECT_EQ(0, a_->SetTOSValue(46, true));  // by socket option it works
  int tos = 0;
  socklen_t len = sizeof(tos);
  getsockopt(a_->RtpSocket()->GetFd(), IPPROTO_IP, IP_TOS, &tos, &len);
  EXPECT_EQ(0xB8, tos);

  ASSERT_EQ(0, b_->InitializeReceiveSockets(&receiver_, static_cast<uint16_t>(port_ + 2),
                                            "127.0.0.1"));
  TrafficControl::SetNotInstalledForTest(true);
  EXPECT_EQ(-1, b_->SetTOSValue(46));
  EXPECT_EQ(UdpTransport::kTosError, b_->LastError());
  TrafficControl::SetNotInstalledForTest(false);
  TrafficControl::SetLibraryMissingForTest(true);
  EXPECT_EQ(-1, b_->SetPCPValue(2));
  EXPECT_EQ(UdpTransport::kPcpError, b_->LastError());
  TrafficControl::SetLibraryMissingForTest(false);
  // DSCP 0 on a socket that never had a flow: nothing to set up.
  EXPECT_EQ(0, b_->SetTOSValue(0));

  ASSERT_EQ(0, b_->SetSendDestination("239.1.2.3", 5004));
  for (UdpSocketWrapper* s : {b_->RtpSocket(), b_->RtcpSocket()}) {
    int ttl = 0;
    len = sizeof(ttl);
    getsockopt(s->GetFd(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, &len);
    EXPECT_EQ(64, ttl);
  }
  EXPECT_EQ(-1, b_->SetSendDestination("239.1.2", 5004));
  EXPECT_EQ(UdpTransport::kIpAddressInvalid, b_->LastError());
}

// The manager on its own: a socket whose handler is busy in 8 receives at
// once is closed only after all of them return.
TEST(UdpSocketManagerTest, CloseBlockingWaitsForReceivesInFlight) {
  uint8_t threads = 8;
  UdpSocketManager* mgr = UdpSocketManager::Create(9, threads);
  ASSERT_EQ(8, threads);
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    std::atomic<int> inside{0};
  } gate;
  auto handler = [](CallbackObj obj, const int8_t*, int32_t,
                    const SocketAddress*) {
    Gate* g = static_cast<Gate*>(obj);
    ++g->inside;
    std::unique_lock<std::mutex> l(g->m);
    g->cv.wait(l, [g] { return g->open; });
    --g->inside;
  };
  UdpSocketWrapper* s =
      UdpSocketWrapper::CreateSocket(9, mgr, &gate, handler, false, false);
  ASSERT_NE(nullptr, s);
  ASSERT_TRUE(s->Bind(Loopback(0)));
  SocketAddress local;
  ASSERT_TRUE(s->LocalAddress(&local));
  ASSERT_TRUE(s->StartReceiving(3));
  ASSERT_TRUE(s->StartReceiving(8));
  EXPECT_EQ(8, s->ReceiveBuffers());
  ASSERT_TRUE(s->StartReceiving(2));
  EXPECT_EQ(8, s->ReceiveBuffers());
  EXPECT_FALSE(mgr->Stop());  // a socket is still added
  int out = socket(AF_INET, SOCK_DGRAM, 0);
  for (int i = 0; i < 64 && gate.inside < 8; ++i) {
    sendto(out, "x", 1, 0, reinterpret_cast<const sockaddr*>(&local),
           sizeof(sockaddr_in));
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  close(out);
  ASSERT_TRUE(WaitFor([&] { return gate.inside.load() == 8; }));
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    s->CloseBlocking();
    closed = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(closed);
  EXPECT_EQ(0u, mgr->NumberOfSockets());
  {
    std::lock_guard<std::mutex> l(gate.m);
    gate.open = true;
  }
  gate.cv.notify_all();
  closer.join();
  EXPECT_TRUE(closed);
  EXPECT_EQ(0, gate.inside.load());
  // A second reference keeps the first number of workers.
  uint8_t other = 2;
  UdpSocketManager::Create(9, other);
  EXPECT_EQ(8, other);
  UdpSocketManager::Return();
  UdpSocketManager::Return();
}

}  // namespace
}  // namespace morva
