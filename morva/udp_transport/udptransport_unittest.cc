/*
 * Exercises the UDP transport in two ways: over real loopback sockets, where one transport sends
 * to another, and over recording sockets, which only note what the transport asks of them. The
 * loopback tests follow packets through port and address filters into a shared receiver, and read
 * socket options back from the kernel to check marking. The recording tests check figures that
 * loopback sockets would not show, such as token buckets, and how sockets are replaced. The order
 * of calls matters in these tests: filters, marking and QoS carry over from step to step, and
 * several checks depend on what an earlier step left switched on.
 */
#include "morva/udp_transport/udptransportimpl.h"
#include "platform/testsupport.h"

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

#include "morva/udp_transport/trafficcontrol.h"
#include "morva/udp_transport/udpsocketmanager.h"
#include "morva/udp_transport/udptestports.h"
#include "morva/udp_transport/udptracelines.h"

namespace morva {
namespace {

// Collects delivered packets for the test body to inspect. Delivery can run on another thread than
// the polling test, so the mutex guards the vectors in the callbacks and in both counters. RTP and
// RTCP share lastPort, which holds the port of whichever packet came last, while lastIp is written
// by RTP alone.
class Receiver : public UdpTransportData {
 public:
  void IncomingRTPPacket(const int8_t* p, int32_t len, const char* ip,
                         uint16_t port) override {
    std::lock_guard<std::mutex> l(m);
    // Copied by length, because the payload is raw bytes with no terminator and the string has to
    // outlast the call.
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
  // The transport maps family 23 to AF_INET6 and 2 to AF_INET itself, so these literals need not
  // equal the platform's own constants.
  EXPECT_EQ(0, UdpTransport::InetPresentationToNumeric(23, "fe80::1", v6));
  // The result is in network order, so the first byte is the high half of the group fe80.
  EXPECT_EQ(0xFE, v6[0]);
  EXPECT_EQ(-1, UdpTransport::InetPresentationToNumeric(2, "1.2.3.x", v6));
}

// Holds two transports and one receiver. The receiver is a member of the fixture, so it is
// destroyed only after TearDown has deleted the transports that keep a pointer to it.
class UdpTransportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    uint8_t threads = 2;
    a_ = UdpTransport::Create(1, threads);
    b_ = UdpTransport::Create(2, threads);
    port_ = FreeLoopbackPortPair();
    ASSERT_NE(0, port_);
  }
  // The TrafficControl switches are global. They are reset here as well as in the test bodies, so
  // a test that stops at a failed ASSERT does not leave them on for the next one.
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
  // Port 0 falls back to the destination port, so SetSendDestination has to come first. On a fresh
  // transport this call would fail with kPortInvalid.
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
  // The array is 13 bytes long with its terminator; sending 12 leaves the terminator out.
  EXPECT_EQ(12, a_->SendPacket(0, payload, 12));
  EXPECT_EQ(12, a_->SendRTCPPacket(0, payload, 12));
  ASSERT_TRUE(platform::WaitUntil([&] { return receiver_.Rtp() == 1 && receiver_.Rtcp() == 1; }));
  EXPECT_EQ("127.0.0.1", receiver_.lastIp);
  // The sender's ports are stored before the callback runs, so once the wait above has seen both
  // packets these values are set. They are A's source ports, P + 2 for RTP and P + 3 for RTCP.
  b_->GetRemoteSocketInfo(ip, rtp, rtcp);
  EXPECT_EQ(port_ + 2, rtp);
  EXPECT_EQ(port_ + 3, rtcp);

  // Port filters.
  b_->SetPortFilter(static_cast<uint16_t>(port_ + 10), static_cast<uint16_t>(port_ + 11));
  // The packet comes from P + 2 while the filter admits only P + 10, so it must not reach the
  // receiver. The send itself still succeeds, since filtering happens on the receiving side.
  EXPECT_EQ(12, a_->SendPacket(0, payload, 12));
  // A dropped RTP packet clears the last sender's address.
  ASSERT_TRUE(platform::WaitUntil([&] {
    b_->GetRemoteSocketInfo(ip, rtp, rtcp);
    return ip[0] == '\0';
  }));
  EXPECT_EQ(12, a_->SendRTCPPacket(0, payload, 12));
  // A dropped RTCP packet changes nothing the test could wait for, so it gets a fixed time to
  // arrive while the filter is still on. Lifting the filter at once could let it through.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  b_->SetPortFilter(0, 0);
  EXPECT_EQ(12, a_->SendRTCPPacket(0, payload, 12));  // a marker behind them
  // One RTCP packet from before the filter plus the marker makes 2; the blocked one is not
  // counted.
  ASSERT_TRUE(platform::WaitUntil([&] { return receiver_.Rtcp() == 2; }));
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
  ASSERT_TRUE(platform::WaitUntil([&] { return receiver_.Rtcp() == 3; }));
  EXPECT_EQ(1u, receiver_.Rtp());
  ASSERT_EQ(0, b_->SetIPFilter(nullptr));
  // With the filter reset there is no address to report, and FilterIP says so with -1.
  EXPECT_EQ(-1, b_->FilterIP(filter));
  // A send longer than a receive buffer is refused, not cut.
  std::vector<char> big(1601, 'x');
  EXPECT_EQ(-1, a_->SendPacket(0, big.data(), 1601));
  // 1600 bytes is the largest send accepted, one less than the refused size, and the check below
  // shows that it arrives whole.
  EXPECT_EQ(1600, a_->SendPacket(0, big.data(), 1600));
  ASSERT_TRUE(platform::WaitUntil([&] { return receiver_.Rtp() == 2; }));
  EXPECT_EQ(1600u, receiver_.rtp.back().size());
}

TEST_F(UdpTransportTest, TosPcpAndQosMarking) {
  // No socket exists yet, so marking has nothing to act on and fails with kSocketInvalid.
  EXPECT_EQ(-1, a_->SetTOSValue(46));
  EXPECT_EQ(UdpTransport::kSocketInvalid, a_->LastError());
  // Neither a port nor a send destination is given, so there is no port to fall back to.
  EXPECT_EQ(-1, a_->InitializeReceiveSockets(&receiver_, 0));
  EXPECT_EQ(UdpTransport::kPortInvalid, a_->LastError());
  EXPECT_EQ(-1, a_->InitializeReceiveSockets(&receiver_, port_, "300.1.1.1"));
  EXPECT_EQ(UdpTransport::kIpAddressInvalid, a_->LastError());
  ASSERT_EQ(0, a_->InitializeReceiveSockets(&receiver_, port_, "127.0.0.1"));
  // The address family is fixed when a socket is made, so IPv6 can no longer be chosen now.
  EXPECT_EQ(-1, a_->EnableIPv6());
  EXPECT_EQ(UdpTransport::kIpVersion6Error, a_->LastError());

  EXPECT_EQ(-1, a_->SetTOSValue(64));
  EXPECT_EQ(UdpTransport::kTosInvalid, a_->LastError());
  EXPECT_EQ(-1, a_->SetPCPValue(8));
  EXPECT_EQ(UdpTransport::kPcpError, a_->LastError());
  ASSERT_EQ(0, a_->SetPCPValue(3));
  // PCP is set before TOS on purpose: the priority check below shows that setting TOS does not
  // lose it.
  ASSERT_EQ(0, a_->SetTOSValue(46));
  for (UdpSocketWrapper* s : {a_->RtpSocket(), a_->RtcpSocket()}) {
    int tos = 0, priority = 0;
    socklen_t len = sizeof(tos);
    getsockopt(s->GetFd(), IPPROTO_IP, IP_TOS, &tos, &len);
    len = sizeof(priority);
    getsockopt(s->GetFd(), SOL_SOCKET, SO_PRIORITY, &priority, &len);
    // The DSCP fills the upper six bits of the byte: 46 << 2 is 184, or 0xB8.
    EXPECT_EQ(0xB8, tos);
    EXPECT_EQ(3, priority);  // the PCP stays in the new flow
  }
  {
    UdpTraceLines trace;
    EXPECT_EQ(-1, a_->SetTOSValue(10, true));  // the other method while on
    EXPECT_EQ(UdpTransport::kTosInvalid, a_->LastError());
    // An out-of-range DSCP gives the same error code, so the trace text is what proves which check
    // refused the call.
    EXPECT_TRUE(trace.WaitFor(
        "Can't switch SetSockOpt method without disabling TOS first"));
  }
  EXPECT_EQ(-1, a_->SetTOSValue(-1));
  EXPECT_EQ(UdpTransport::kTosInvalid, a_->LastError());
  // QoS with TOS on is refused; so is a socket not capable of QoS.
  EXPECT_EQ(-1, a_->SetQoSStatus(true, 2, 1000, 0, false));
  EXPECT_EQ(UdpTransport::kQosError, a_->LastError());
  // Even switching off must use the method that switched on. TOS was set without the socket
  // option, so this call is refused and the next one succeeds.
  EXPECT_EQ(-1, a_->SetTOSValue(0, true));
  ASSERT_EQ(0, a_->SetTOSValue(0));
  EXPECT_EQ(-1, a_->SetQoSStatus(true, 2, 1000, 0, false));  // PCP still on
  EXPECT_EQ(UdpTransport::kQosError, a_->LastError());
  ASSERT_EQ(0, a_->SetPCPValue(0));
  // Sockets of this platform cannot signal QoS.
  ASSERT_EQ(0, a_->SetSendDestination("127.0.0.1", port_));
  // TOS and PCP are off and a destination is set, so the earlier refusals no longer apply and the
  // call gets as far as the socket itself.
  EXPECT_EQ(-1, a_->SetQoSStatus(true, 2, 1000, 0, false));
  EXPECT_EQ(UdpTransport::kQosError, a_->LastError());
}

// A socket that only records what the transport asks of it.
class RecordingSocket : public UdpSocketWrapper {
 public:
  struct Qos {
    int32_t serviceType, tokenRate, bucketSize, peak, minPoliced, maxSdu,
        overrideDscp;
  };
  RecordingSocket(std::vector<RecordingSocket*>* made, bool noQos)
      : noQos(noQos), made_(made) {
    // Sockets are listed in order of creation. The transport makes RTP before RTCP, so made[0] is
    // RTP and made[1] is RTCP.
    made_->push_back(this);
  }
  int32_t ChangeUniqueId(int32_t) override { return 0; }
  bool SetCallback(CallbackObj, IncomingSocketCallback) override {
    return true;
  }
  bool Bind(const SocketAddress&) override { return true; }
  bool StartReceiving(uint32_t n) override {
    started = n;
    return true;
  }
  // Reports the count given to StartReceiving, which the transport reads back when it replaces a
  // socket that was receiving.
  int32_t ReceiveBuffers() override { return static_cast<int32_t>(started); }
  bool ValidHandle() override { return true; }
  bool SetSockopt(int32_t, int32_t, const void*, int32_t) override {
    return true;
  }
  int32_t SetTOS(int32_t) override { return 0; }
  int32_t SetPCP(int32_t) override { return 0; }
  int32_t SendTo(const int8_t*, int32_t len, const SocketAddress&) override {
    return len;
  }
  // Clears its slot instead of erasing it, so later sockets keep their index and a test can see
  // that this one was closed. The object deletes itself, so the caller must drop its pointer.
  void CloseBlocking() override {
    for (RecordingSocket*& s : *made_) {
      if (s == this) s = nullptr;
    }
    delete this;
  }
  bool SetQos(int32_t serviceType, int32_t tokenRate, int32_t bucketSize,
              int32_t peak, int32_t minPoliced, int32_t maxSdu,
              const SocketAddress&, int32_t overrideDscp) override {
    qos.push_back({serviceType, tokenRate, bucketSize, peak, minPoliced,
                   maxSdu, overrideDscp});
    return true;
  }
  int GetFd() override { return -1; }

  std::vector<Qos> qos;
  const bool noQos;
  uint32_t started = 0;

 private:
  std::vector<RecordingSocket*>* made_;
};

class RecordingFactory : public UdpSocketWrapperFactory {
 public:
  explicit RecordingFactory(std::vector<RecordingSocket*>* made)
      : made_(made) {}
  UdpSocketWrapper* CreateSocket(int32_t, UdpSocketManager*, CallbackObj,
                                 IncomingSocketCallback, bool,
                                 bool disableGQOS) override {
    // Passes on the flag that asks for a socket without QoS signalling, so a test can tell a
    // replaced socket from a first one.
    return new RecordingSocket(made_, disableGQOS);
  }

 private:
  std::vector<RecordingSocket*>* made_;
};

TEST(UdpTransportQosTest, TokenBucketsAndExclusion) {
  std::vector<RecordingSocket*> made;
  UdpTransportImpl transport(7, new RecordingFactory(&made), nullptr);
  // Without a manager no socket can be made.
  EXPECT_EQ(-1, transport.InitializeSourcePorts(5004));
  uint8_t threads = 1;
  UdpSocketManager* mgr = UdpSocketManager::Create(7, threads);
  {
    // The inner scope destroys the transport, and so closes its sockets, before the manager is
    // returned below.
    UdpTransportImpl t(7, new RecordingFactory(&made), mgr);
    ASSERT_EQ(0, t.InitializeSourcePorts(5004));
    ASSERT_EQ(2u, made.size());
    EXPECT_EQ(-1, t.SetQoSStatus(true, 2, 0, 0, false));  // no destination
    ASSERT_EQ(0, t.SetSendDestination("127.0.0.1", 5004));
    // Kilobit figures scale the RTP values: 1000 for video gives 1000 * 250 = 250000, 1000 * 31 =
    // 31000 and 1000 * 125 = 125000, and 64 for audio gives 64 * 125 = 8000 and 64 * 8 = 512. A
    // bitrate of 0 selects fixed defaults. The RTCP values depend only on audio or video.
    struct Case {
      bool audio;
      uint32_t kbit;
      int32_t rate, bucket, peak;     // RTP
      int32_t rtcpRate, rtcpBucket, rtcpPeak;
    } cases[] = {{false, 1000, 250000, 31000, 125000, 5000, 100, 10000},
                 {false, 0, 1280000, 32000, 256000, 5000, 100, 10000},
                 {true, 64, 8000, 512, 8000, 200, 200, 400},
                 {true, 0, 30000, 2000, 30000, 200, 200, 400}};
    for (const Case& c : cases) {
      // Calling again while QoS is on is allowed, because the override DSCP stays 0.
      ASSERT_EQ(0, t.SetQoSStatus(true, 2, c.kbit, 0, c.audio)) << c.kbit;
      const RecordingSocket::Qos rtp = made[0]->qos.back();
      const RecordingSocket::Qos rtcp = made[1]->qos.back();
      EXPECT_EQ(2, rtp.serviceType);
      EXPECT_EQ(c.rate, rtp.tokenRate) << c.kbit;
      EXPECT_EQ(c.bucket, rtp.bucketSize) << c.kbit;
      EXPECT_EQ(c.peak, rtp.peak) << c.kbit;
      EXPECT_EQ(12, rtp.minPoliced);
      EXPECT_EQ(1500, rtp.maxSdu);
      EXPECT_EQ(c.rtcpRate, rtcp.tokenRate) << c.kbit;
      EXPECT_EQ(c.rtcpBucket, rtcp.bucketSize) << c.kbit;
      EXPECT_EQ(c.rtcpPeak, rtcp.peak) << c.kbit;
    }
    bool enabled = false;
    int32_t serviceType = 0, overrideDscp = -1;
    t.GetQoSStatus(enabled, serviceType, overrideDscp);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(2, serviceType);
    EXPECT_EQ(0, overrideDscp);
    // With QoS on, TOS and PCP are refused, and so is a new override DSCP.
    EXPECT_EQ(-1, t.SetTOSValue(46));
    EXPECT_EQ(UdpTransport::kQosError, t.LastError());
    EXPECT_EQ(-1, t.SetPCPValue(3));
    EXPECT_EQ(UdpTransport::kQosError, t.LastError());
    // QoS is on with override 0, so asking for 46 is refused until QoS has been switched off.
    EXPECT_EQ(-1, t.SetQoSStatus(true, 2, 0, 46, true));
    // Switching off asks both sockets for service type 0, nothing specified.
    ASSERT_EQ(0, t.SetQoSStatus(false, 0, 0, 0, false));
    for (RecordingSocket* s : {made[0], made[1]}) {
      EXPECT_EQ(0, s->qos.back().serviceType);
      EXPECT_EQ(-1, s->qos.back().tokenRate);
      EXPECT_EQ(-1, s->qos.back().bucketSize);
    }
    EXPECT_EQ(0, t.SetTOSValue(46));
    // IPv6 and QoS exclude each other; IPv6 is refused once sockets exist.
    EXPECT_EQ(-1, t.EnableIPv6());
    EXPECT_EQ(UdpTransport::kIpVersion6Error, t.LastError());
  }
  EXPECT_EQ(nullptr, made[0]);  // closed with the transport
  UdpSocketManager::Return();
}

TEST_F(UdpTransportTest, MarkingFailuresAndMulticast) {
  // Until the marking library loads, every attempt fails.
  ASSERT_EQ(0, a_->InitializeReceiveSockets(&receiver_, port_));
  // Simulates the marking library not loading, so the failure comes from the socket layer and not
  // from the range check on the value.
  TrafficControl::SetLibraryMissingForTest(true);
  EXPECT_EQ(-1, a_->SetPCPValue(2));
  EXPECT_EQ(UdpTransport::kPcpError, a_->LastError());
  TrafficControl::SetLibraryMissingForTest(false);
  // Bound to the any-address: no interface owns it.
  EXPECT_EQ(-1, a_->SetTOSValue(46));
  EXPECT_EQ(UdpTransport::kTosError, a_->LastError());
  // Changing the method is allowed here because the failed attempt above did not record a TOS
  // value.
  EXPECT_EQ(0, a_->SetTOSValue(46, true));  // by socket option it works
  int tos = 0;
  socklen_t len = sizeof(tos);
  getsockopt(a_->RtpSocket()->GetFd(), IPPROTO_IP, IP_TOS, &tos, &len);
  EXPECT_EQ(0xB8, tos);

  ASSERT_EQ(0, b_->InitializeReceiveSockets(&receiver_, static_cast<uint16_t>(port_ + 2),
                                            "127.0.0.1"));
  UdpTraceLines trace;
  TrafficControl::SetNotInstalledForTest(true);
  EXPECT_EQ(-1, b_->SetTOSValue(46));
  EXPECT_EQ(UdpTransport::kTosError, b_->LastError());
  // The trace names the RTP socket, which is marked first, so the call stopped before it reached
  // the RTCP one.
  EXPECT_TRUE(trace.WaitFor("Could not set tos value on RTP socket"));
  TrafficControl::SetNotInstalledForTest(false);
  // DSCP 0 on a socket that never had a flow: nothing to set up.
  EXPECT_EQ(0, b_->SetTOSValue(0));

  ASSERT_EQ(0, b_->SetSendDestination("239.1.2.3", 5004));
  // B has no source sockets, so its receive sockets are the ones it sends from, and the multicast
  // TTL is set on them.
  for (UdpSocketWrapper* s : {b_->RtpSocket(), b_->RtcpSocket()}) {
    int ttl = 0;
    len = sizeof(ttl);
    getsockopt(s->GetFd(), IPPROTO_IP, IP_MULTICAST_TTL, &ttl, &len);
    EXPECT_EQ(64, ttl);
  }
  // Only two dots, so the address is refused before any socket is touched.
  EXPECT_EQ(-1, b_->SetSendDestination("239.1.2", 5004));
  EXPECT_EQ(UdpTransport::kIpAddressInvalid, b_->LastError());
}

TEST(UdpTransportQosTest, OlderSystemRemakesSocketsForTheTosOption) {
  std::vector<RecordingSocket*> made;
  Receiver receiver;
  uint8_t threads = 1;
  UdpSocketManager* mgr = UdpSocketManager::Create(7, threads);
  {
    UdpTransportImpl t(7, new RecordingFactory(&made), mgr);
    ASSERT_EQ(0, t.InitializeReceiveSockets(&receiver, 5004));
    ASSERT_EQ(0, t.StartReceiving(5));
    TrafficControl::SetOsVersionForTest(5, 1);
    // EXPECT instead of ASSERT, so the global system version is put back on the next line even
    // when this fails.
    EXPECT_EQ(0, t.SetTOSValue(46, true));
    TrafficControl::SetOsVersionForTest(6);
    // Two sockets from the first call and two replacements. This has to be an ASSERT, since the
    // lines below index up to made[3].
    ASSERT_EQ(4u, made.size());
    EXPECT_EQ(nullptr, made[0]);  // closed
    EXPECT_EQ(nullptr, made[1]);
    EXPECT_TRUE(made[2]->noQos);
    EXPECT_TRUE(made[3]->noQos);
    EXPECT_EQ(5u, made[2]->started);  // receiving again, as many buffers
    EXPECT_TRUE(t.IsReceiving());
    int32_t dscp = 0;
    bool bySockopt = false;
    t.GetTOSValue(dscp, bySockopt);
    EXPECT_EQ(46, dscp);
    EXPECT_TRUE(bySockopt);
  }
  UdpSocketManager::Return();
}

}  // namespace
}  // namespace morva
