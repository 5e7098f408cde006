/*
 * Checks the shared loader directly and the marking through UdpSocket2Windows, from SetTOS and
 * SetPCP down to the options the kernel reports for the socket. The fixture binds a socket to
 * loopback and, after closing it, resets the failure switches and expects that no client is left
 * registered. The tests look both at the flow record the socket built and at its IP_TOS and
 * SO_PRIORITY values, so a right record with no effect would still fail.
 */
#include "morva/udp_transport/trafficcontrolwindows.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "morva/udp_transport/udpsocket2windows.h"
#include "morva/udp_transport/udptracelines.h"

namespace morva {
namespace {

// Reads an object as three words: type, length and value. At 12 bytes each, object 1 starts 12
// bytes after TcObjects. The length word is checked on every read.
uint32_t ObjectValue(const TcGenFlow* flow, size_t index, uint32_t* type) {
  uint32_t words[3];
  std::memcpy(words, reinterpret_cast<const uint8_t*>(flow->TcObjects) +
                         index * 12,
              sizeof(words));
  *type = words[0];
  EXPECT_EQ(12u, words[1]);
  return words[2];
}

int SocketOption(int fd, int level, int name) {
  // Stays -1 when getsockopt fails, a value that no test here expects.
  int value = -1;
  socklen_t len = sizeof(value);
  getsockopt(fd, level, name, &value, &len);
  return value;
}

class TrafficControlTest : public ::testing::Test {
 protected:
  // The port is left at 0, so the system picks a free one. Loopback is used because the address
  // must belong to an interface for a flow to be made.
  void SetUp() override {
    socket_ = new UdpSocket2Windows(3, nullptr);
    SocketAddress a = {};
    reinterpret_cast<sockaddr_in&>(a).sin_family = AF_INET;
    reinterpret_cast<sockaddr_in&>(a).sin_addr.s_addr =
        htonl(INADDR_LOOPBACK);
    ASSERT_TRUE(socket_->Bind(a));
  }
  void TearDown() override {
    socket_->CloseBlocking();
    // The switches belong to the process, so one left set would make later tests fail.
    TrafficControl::SetLibraryMissingForTest(false);
    TrafficControl::SetNotInstalledForTest(false);
    TrafficControl::SetFunctionMissingForTest(nullptr);
    EXPECT_EQ(0, TrafficControl::RegisteredClientsForTest());
  }
  UdpSocket2Windows* socket_ = nullptr;
};

// Takes the two ways the loader can fail, then shows that neither stops a later call from
// succeeding and that two users get the same object.
TEST_F(TrafficControlTest, LoaderIsSharedAndRetriedAfterAFailure) {
  UdpTraceLines trace;
  TrafficControl::SetLibraryMissingForTest(true);
  EXPECT_EQ(nullptr, TrafficControlWindows::GetInstance(1));
  EXPECT_TRUE(trace.WaitFor("No QOS support, LoadLibrary returned NULL"));
  TrafficControl::SetLibraryMissingForTest(false);
  TrafficControl::SetFunctionMissingForTest("TcAddFilter");
  EXPECT_EQ(nullptr, TrafficControlWindows::GetInstance(1));
  EXPECT_TRUE(trace.WaitFor("Could not find function pointer"));
  TrafficControl::SetFunctionMissingForTest(nullptr);
  TrafficControlWindows* a = TrafficControlWindows::GetInstance(1);
  TrafficControlWindows* b = TrafficControlWindows::GetInstance(2);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(a, b);
  TrafficControlWindows::ReleaseInstance(b);
  TrafficControlWindows::ReleaseInstance(a);
  TrafficControlWindows::ReleaseInstance(a);  // nothing left: ignored
}

// Sets a priority first and a DSCP afterwards: the new flow has to carry both, although the second
// call names only the DSCP.
TEST_F(TrafficControlTest, PcpStaysInTheFlowWhenTheDscpChanges) {
  // DSCP 0 on a socket that never had a flow: nothing is registered.
  EXPECT_EQ(0, socket_->SetTOS(0));
  EXPECT_EQ(nullptr, socket_->FlowRecord());
  ASSERT_EQ(0, socket_->SetPCP(3));
  uint32_t size = 0;
  const TcGenFlow* flow = socket_->FlowRecord(&size);
  ASSERT_NE(nullptr, flow);
  // A TcGenFlow takes 76 bytes with its one built-in header: two flow specs of 32, the length word
  // and 8 for the header. The 24 bytes of the two objects come on top.
  EXPECT_EQ(100u, size);
  EXPECT_EQ(1, TrafficControl::RegisteredClientsForTest());
  ASSERT_EQ(0, socket_->SetTOS(46));
  flow = socket_->FlowRecord(&size);
  EXPECT_EQ(100u, size);
  EXPECT_EQ(24u, flow->TcObjectsLength);
  uint32_t type = 0;
  // The DS class comes first in the record and the traffic class second.
  EXPECT_EQ(46u, ObjectValue(flow, 0, &type));
  EXPECT_EQ(kQosObjectDsClass, type);
  EXPECT_EQ(3u, ObjectValue(flow, 1, &type));
  EXPECT_EQ(kQosObjectTrafficClass, type);
  // The flow's token bucket: 1280 kbyte/s and unlimited peak when sending,
  // controlled load when receiving.
  EXPECT_EQ(1280000u, flow->SendingFlowspec.TokenRate);
  EXPECT_EQ(kPositiveInfinityRate, flow->SendingFlowspec.PeakBandwidth);
  EXPECT_EQ(kQosNotSpecified, flow->SendingFlowspec.TokenBucketSize);
  EXPECT_EQ(kServiceTypeBestEffort, flow->SendingFlowspec.ServiceType);
  EXPECT_EQ(kQosNotSpecified, flow->ReceivingFlowspec.PeakBandwidth);
  EXPECT_EQ(kServiceTypeControlledLoad, flow->ReceivingFlowspec.ServiceType);
  // 46 shifted left by two bits is 0xB8.
  EXPECT_EQ(0xB8, SocketOption(socket_->GetFd(), IPPROTO_IP, IP_TOS));
  EXPECT_EQ(3, SocketOption(socket_->GetFd(), SOL_SOCKET, SO_PRIORITY));
  EXPECT_EQ(1, TrafficControl::RegisteredClientsForTest());  // the old one went
  // The same PCP again with no DSCP change: nothing to do.
  EXPECT_EQ(0, socket_->SetPCP(3));
}

// Without a priority the record holds the DS class alone. This test sets no failure switch and so
// does without the fixture.
TEST(TrafficControlRecordTest, OneObjectWithoutPcp) {
  UdpSocket2Windows* s = new UdpSocket2Windows(4, nullptr);
  SocketAddress a = {};
  reinterpret_cast<sockaddr_in&>(a).sin_family = AF_INET;
  reinterpret_cast<sockaddr_in&>(a).sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_TRUE(s->Bind(a));
  ASSERT_EQ(0, s->SetTOS(10));
  uint32_t size = 0;
  const TcGenFlow* flow = s->FlowRecord(&size);
  ASSERT_NE(nullptr, flow);
  // 76 bytes for the TcGenFlow and 12 for the single object.
  EXPECT_EQ(88u, size);
  EXPECT_EQ(12u, flow->TcObjectsLength);
  // DSCP 10 shifted left by two bits.
  EXPECT_EQ(40, SocketOption(s->GetFd(), IPPROTO_IP, IP_TOS));
  // Back to 0: the flow (and its mark) goes away.
  ASSERT_EQ(0, s->SetTOS(0));
  EXPECT_EQ(nullptr, s->FlowRecord());
  EXPECT_EQ(0, SocketOption(s->GetFd(), IPPROTO_IP, IP_TOS));
  s->CloseBlocking();
}

TEST_F(TrafficControlTest, Failures) {
  UdpTraceLines trace;
  // The library is loaded on first use; until then every call tries again.
  TrafficControl::SetLibraryMissingForTest(true);
  EXPECT_EQ(-1, socket_->SetPCP(2));
  TrafficControl::SetLibraryMissingForTest(false);
  TrafficControl::SetNotInstalledForTest(true);
  // With this switch the interface list comes back empty but without an error, so the socket has
  // to notice the missing interface itself.
  EXPECT_EQ(-1, socket_->SetTOS(46));
  EXPECT_TRUE(trace.WaitFor("QOS faild since QOS is not installed on the "
                            "interface"));
  TrafficControl::SetNotInstalledForTest(false);
  // The failed call must leave the socket unmarked.
  EXPECT_EQ(0, SocketOption(socket_->GetFd(), IPPROTO_IP, IP_TOS));

  // Bound to the any-address: no interface carries it.
  UdpSocket2Windows* any = new UdpSocket2Windows(5, nullptr);
  SocketAddress a = {};
  reinterpret_cast<sockaddr_in&>(a).sin_family = AF_INET;
  // The zeroed address is INADDR_ANY, which the interface list does not contain.
  ASSERT_TRUE(any->Bind(a));
  EXPECT_EQ(-1, any->SetTOS(46));
  EXPECT_TRUE(trace.WaitFor("QOS faild since address is not found"));
  // An old system falls back to the type-of-service option.
  TrafficControl::SetOsVersionForTest(4);
  // The same call on the same socket failed above; only the system version differs.
  EXPECT_EQ(0, any->SetTOS(46));
  // Put back by hand, because TearDown does not reset the version.
  TrafficControl::SetOsVersionForTest(6);
  EXPECT_EQ(0xB8, SocketOption(any->GetFd(), IPPROTO_IP, IP_TOS));
  // Sockets of this platform are never QoS capable.
  EXPECT_FALSE(any->QosCapable());
  EXPECT_FALSE(any->SetQos(2, 1000, 100, 1000, 12, 1500, a, 46));
  any->CloseBlocking();
}

}  // namespace
}  // namespace morva
