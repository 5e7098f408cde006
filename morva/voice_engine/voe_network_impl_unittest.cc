/*
 * Drives the network interface through a test engine and checks results, last error codes and
 * trace messages, mostly by tables of calls. One set of tests fixes the order of checks: state,
 * channel, buffer and length limits, and the refusal of socket calls on a channel with an external
 * transport. Another uses a channel with its own sockets for TOS, QoS and the timed reports. The
 * local address is compared with what the Python resolver gives for the same host. Most tests call
 * Init first, as the interface calls depend on it.
 */
#include "morva/voice_engine/voe_network_impl.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "morva/voice_engine/testing/api_rows.h"
#include "morva/voice_engine/testing/test_signals.h"
#include "morva/voice_engine/voe_base.h"
#include "morva/voice_engine/voice_engine_defines.h"
#include "platform/testing/missing.h"

namespace morva {
namespace {

// The order of members matters: api_ is built first because net_ is obtained from its engine. The
// destructor body gives the reference back while api_ is still alive.
class VoENetworkTest : public ::testing::Test {
 protected:
  VoENetworkTest() : net_(VoENetwork::GetInterface(api_.engine())) {}
  ~VoENetworkTest() override { net_->Release(); }

  voe_test::ApiTestEngine api_;
  VoENetwork* net_;
};

// Each row wraps one method as a call that takes the channel, so the shared helper can repeat it
// with channels and engine states of its choice. The helper returns text, and an empty string
// means no fault; otherwise the text appears in the failure message.
TEST_F(VoENetworkTest, EveryRowNeedsInitAndItsChannel) {
  const std::vector<uint8_t> rtp = voe_test::RtpPacket(0, 1, 160, 1234, 160, 0xff);
  int i = 0, i2 = 0, i3 = 0;
  bool b = false;
  char ip[64] = {};
  struct : ConnectionObserver {
    void OnPeriodicDeadOrAlive(int, bool) override {}
  } observer;
  VoENetwork& n = *net_;
  voe_test::LoopTransport& loop = api_.loop;
  // The lambdas capture the locals by reference, and several rows write to the same outputs, whose
  // values are not checked here. The false on the GetLocalIP row marks a method without a channel.
  // IPv6IsEnabled is mapped to 0 or -1 to fit the other rows.
  const std::vector<voe_test::ApiRow> rows = {
      {"SetExternalTransport", [&](int c) { return n.SetExternalTransport(c, loop); }},
      {"DeRegisterExternalTransport", [&](int c) { return n.DeRegisterExternalTransport(c); }},
      {"ReceivedRTPPacket",
       [&](int c) {
         return n.ReceivedRTPPacket(c, rtp.data(), static_cast<unsigned>(rtp.size()));
       }},
      {"ReceivedRTCPPacket", [&](int c) { return n.ReceivedRTCPPacket(c, rtp.data(), 8); }},
      {"GetSourceInfo", [&](int c) { return n.GetSourceInfo(c, i, i2, ip); }},
      {"GetLocalIP", [&](int) { return n.GetLocalIP(ip); }, false},
      {"EnableIPv6", [&](int c) { return n.EnableIPv6(c); }},
      {"IPv6IsEnabled", [&](int c) { return n.IPv6IsEnabled(c) ? 0 : -1; }},
      {"SetSourceFilter", [&](int c) { return n.SetSourceFilter(c, 1000, 1001, "127.0.0.1"); }},
      {"GetSourceFilter", [&](int c) { return n.GetSourceFilter(c, i, i2, ip); }},
      {"SetSendTOS", [&](int c) { return n.SetSendTOS(c, 46); }},
      {"GetSendTOS", [&](int c) { return n.GetSendTOS(c, i, i2, b); }},
      {"SetSendGQOS", [&](int c) { return n.SetSendGQOS(c, true, 1); }},
      {"GetSendGQOS", [&](int c) { return n.GetSendGQOS(c, b, i, i2); }},
      {"SetPacketTimeoutNotification",
       [&](int c) { return n.SetPacketTimeoutNotification(c, true, 5); }},
      {"GetPacketTimeoutNotification",
       [&](int c) { return n.GetPacketTimeoutNotification(c, b, i); }},
      {"RegisterDeadOrAliveObserver",
       [&](int c) { return n.RegisterDeadOrAliveObserver(c, observer); }},
      {"DeRegisterDeadOrAliveObserver", [&](int c) { return n.DeRegisterDeadOrAliveObserver(c); }},
      {"SetPeriodicDeadOrAliveStatus",
       [&](int c) { return n.SetPeriodicDeadOrAliveStatus(c, true, 5); }},
      {"GetPeriodicDeadOrAliveStatus",
       [&](int c) { return n.GetPeriodicDeadOrAliveStatus(c, b, i3); }},
      {"SendUDPPacket", [&](int c) { return n.SendUDPPacket(c, rtp.data(), 12, i); }},
  };
  EXPECT_EQ("", voe_test::ApiRowStateAndChannelFaults(api_.base(), rows));
}

// Cases with two things wrong show which check comes first: length 808 on the absent channel 99
// reports the length, whereas 100 on 99 reports the channel.
TEST_F(VoENetworkTest, ReceivedPacketsAreBoundedBeforeTheChannelIsLookedUp) {
  ASSERT_TRUE(api_.Init());
  const int channel = api_.SendingChannel();
  // Created without an external transport, so handing it packets from outside is refused with
  // VE_WRONG_STATE even when their length is good.
  const int own = api_.base().CreateChannel();
  ASSERT_GE(channel, 0);
  ASSERT_GE(own, 0);
  // One buffer serves all cases, so it must hold at least the 808 bytes of the longest one.
  std::vector<uint8_t> packet = voe_test::RtpPacket(0, 1, 160, 1234, 900, 0xff);
  struct LengthCase {
    bool rtcp;
    unsigned length;
    int channel;
    int error;  // 0: reaches the channel
  };
  // RTP lengths pass from 12, the size of the fixed RTP header, up to 807; RTCP lengths pass from
  // 4. Both sides of each of these limits are tried.
  const LengthCase cases[] = {
      {false, 11, channel, VE_INVALID_PACKET_LENGTH},
      {false, 12, channel, 0},
      {false, 807, channel, 0},
      {false, 808, channel, VE_INVALID_PACKET_LENGTH},
      {false, 808, 99, VE_INVALID_PACKET_LENGTH},
      {false, 100, 99, VE_CHANNEL_NOT_FOUND},
      {false, 100, own, VE_WRONG_STATE},
      {true, 3, channel, VE_INVALID_PACKET_LENGTH},
      {true, 4, channel, 0},
      {true, 3, 99, VE_INVALID_PACKET_LENGTH},
      {true, 8, own, VE_WRONG_STATE},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.rtcp) + " " + std::to_string(c.length) + " " +
                 std::to_string(c.channel));
    api_.trace().Clear();
    const int result = c.rtcp ? net_->ReceivedRTCPPacket(c.channel, packet.data(), c.length)
                              : net_->ReceivedRTPPacket(c.channel, packet.data(), c.length);
    if (c.error == 0) {
      EXPECT_EQ(0, result);
    } else {
      EXPECT_EQ(-1, result);
      EXPECT_EQ(c.error, api_.LastError());
    }
  }
  // The length of 100 is within the limits, so the null pointer alone causes the refusal.
  EXPECT_EQ(-1, net_->ReceivedRTPPacket(channel, nullptr, 100));
  EXPECT_EQ(VE_BAD_ARGUMENT, api_.LastError());
  EXPECT_EQ(-1, net_->ReceivedRTCPPacket(channel, nullptr, 100));
  EXPECT_EQ(VE_BAD_ARGUMENT, api_.LastError());
  int sent = -1;
  // Zero length with a good pointer, then a null pointer with a good length: each call breaks one
  // rule, which ties each error code to its cause.
  EXPECT_EQ(-1, net_->SendUDPPacket(channel, packet.data(), 0, sent));
  EXPECT_EQ(VE_INVALID_PACKET_LENGTH, api_.LastError());
  EXPECT_EQ(-1, net_->SendUDPPacket(channel, nullptr, 10, sent));
  EXPECT_EQ(VE_BAD_ARGUMENT, api_.LastError());
}

// The sending channel has an external transport, so calls that concern the engine's own sockets
// must fail and say so in the trace.
TEST_F(VoENetworkTest, OwnSocketRowsRefuseAnExternalTransport) {
  ASSERT_TRUE(api_.Init());
  const int channel = api_.SendingChannel();
  ASSERT_GE(channel, 0);
  int i = 0, i2 = 0;
  bool b = false;
  char ip[64] = {};
  // Each message is paired with the call that must record it. The channel is captured, so the
  // calls take no arguments.
  const std::vector<std::pair<const char*, std::function<int()>>> rows = {
      {"GetSourceInfo() external transport is enabled",
       [&] { return net_->GetSourceInfo(channel, i, i2, ip); }},
      {"EnableIPv6() external transport is enabled", [&] { return net_->EnableIPv6(channel); }},
      {"IPv6IsEnabled() external transport is enabled",
       [&] { return net_->IPv6IsEnabled(channel) ? 0 : -1; }},
      {"SetSourceFilter() external transport is enabled",
       [&] { return net_->SetSourceFilter(channel, 0); }},
      {"GetSourceFilter() external transport is enabled",
       [&] { return net_->GetSourceFilter(channel, i, i2, ip); }},
      {"SetSendTOS() external transport is enabled", [&] { return net_->SetSendTOS(channel, 46); }},
      {"GetSendTOS() external transport is enabled",
       [&] { return net_->GetSendTOS(channel, i, i2, b); }},
      {"SetSendGQOS() external transport is enabled",
       [&] { return net_->SetSendGQOS(channel, true, 1); }},
      {"GetSendGQOS() external transport is enabled",
       [&] { return net_->GetSendGQOS(channel, b, i, i2); }},
  };
  for (const auto& row : rows) {
    // Without this, a message left by an earlier call could satisfy the check below.
    api_.trace().Clear();
    EXPECT_EQ(-1, row.second()) << row.first;
    EXPECT_EQ(VE_EXTERNAL_TRANSPORT_ENABLED, api_.LastError()) << row.first;
    EXPECT_TRUE(api_.Recorded(row.first)) << row.first;
  }
  // The buffers and ports are checked first.
  EXPECT_EQ(-1, net_->GetSourceInfo(channel, i, i2, nullptr));
  EXPECT_EQ(VE_BAD_ARGUMENT, api_.LastError());
  EXPECT_EQ(-1, net_->GetSourceFilter(channel, i, i2, nullptr));
  EXPECT_EQ(VE_BAD_ARGUMENT, api_.LastError());
  // 65536 is one above the largest 16-bit port. Port 0 passes this check, as the SetSourceFilter
  // row above got as far as the transport error with it.
  EXPECT_EQ(-1, net_->SetSourceFilter(channel, 65536));
  EXPECT_EQ(VE_INVALID_PORT, api_.LastError());
  // The RTP port is acceptable here, so the error comes from the RTCP port of -1.
  EXPECT_EQ(-1, net_->SetSourceFilter(channel, 0, -1));
  EXPECT_EQ(VE_INVALID_PORT, api_.LastError());
}

// The channel keeps its own sockets and gets a receiver and a destination, because the TOS calls
// are refused on an external transport.
TEST_F(VoENetworkTest, TosAndSupervisionArguments) {
  ASSERT_TRUE(api_.Init());
  const int channel = api_.base().CreateChannel();
  ASSERT_GE(channel, 0);
  // A port of this process's own, as other tests may run beside it.
  const int port = 30000 + 2 * (getpid() % 10000);
  ASSERT_EQ(0, api_.base().SetLocalReceiver(channel, port, kVoEDefault, "127.0.0.1"));
  ASSERT_EQ(0, api_.base().SetSendDestination(channel, 9, "127.0.0.1"));
  struct TosCase {
    int dscp, priority;
    bool sockopt;
    const char* message;  // null: passes
  };
  // DSCP is a 6-bit field, so 64 is just too large. A priority of -1 stands for none given, which
  // is why 0 conflicts with useSetSockopt and -1 does not. The one passing row sets the 46 that is
  // read back after the loop.
  const TosCase cases[] = {
      {64, -1, false, "SetSendTOS() Invalid DSCP value"},
      {-1, -1, false, "SetSendTOS() Invalid DSCP value"},
      {46, 8, false, "SetSendTOS() Invalid priority value"},
      {46, -2, false, "SetSendTOS() Invalid priority value"},
      {46, 0, true, "SetSendTOS() priority and useSetSockopt conflict"},
      {46, -1, true, nullptr},
  };
  for (const TosCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.dscp) + " " + std::to_string(c.priority));
    api_.trace().Clear();
    const int result = net_->SetSendTOS(channel, c.dscp, c.priority, c.sockopt);
    if (c.message == nullptr) {
      EXPECT_EQ(0, result);
    } else {
      EXPECT_EQ(-1, result);
      EXPECT_EQ(VE_BAD_ARGUMENT, api_.LastError());
      EXPECT_TRUE(api_.Recorded(c.message));
    }
  }
  int dscp = 0, priority = 0;
  bool sockopt = false;
  ASSERT_EQ(0, net_->GetSendTOS(channel, dscp, priority, sockopt));
  EXPECT_EQ(46, dscp);
  // Generic QoS: the channel's checks of the service type and DSCP.
  EXPECT_EQ(-1, net_->SetSendGQOS(channel, true, 4));
  EXPECT_EQ(VE_BAD_ARGUMENT, api_.LastError());
  EXPECT_EQ(-1, net_->SetSendGQOS(channel, true, 1, 64));
  EXPECT_EQ(VE_BAD_ARGUMENT, api_.LastError());

  // Each row is the enable flag, the seconds and the expected result. With the flag on, 1 to 150
  // pass, and 0 and 151 fail; with it off, 0 seconds is accepted.
  const int seconds[][3] = {{1, 0, -1}, {1, 151, -1}, {1, 1, 0}, {1, 150, 0}, {0, 0, 0}};
  for (const auto& s : seconds) {
    SCOPED_TRACE(std::to_string(s[0]) + " " + std::to_string(s[1]));
    EXPECT_EQ(s[2], net_->SetPacketTimeoutNotification(channel, s[0] != 0, s[1]));
    // (The channel's module keeps a sample time of at least 1 also when
    // the report is switched off.)
    if (s[0] != 0) {
      EXPECT_EQ(s[2], net_->SetPeriodicDeadOrAliveStatus(channel, true, s[1]));
    }
    // Both failing rows have the flag on, so the error read here is that of the periodic status
    // call, the later of the two.
    if (s[2] != 0) {
      EXPECT_EQ(VE_BAD_ARGUMENT, api_.LastError());
    }
  }
  bool enabled = true;
  int timeout = 0;
  // The last row above switched the notification off. Seven differs from the initial 0 of timeout,
  // so the getter must really write it.
  ASSERT_EQ(0, net_->SetPacketTimeoutNotification(channel, true, 7));
  ASSERT_EQ(0, net_->GetPacketTimeoutNotification(channel, enabled, timeout));
  EXPECT_TRUE(enabled);
  EXPECT_EQ(7, timeout);
}

// The host's addresses of |family| ("AF_INET" or "AF_INET6") as python3's
// resolver gives them, v6 in full groups.
std::set<std::string> NetworkHostAddresses(const char* family) {
  // A writable array, not a pointer to a literal, because mkstemp replaces the X characters in
  // place.
  char path[] = "/tmp/voe_network_ip_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return {};
  // Only the created name is needed; the shell opens the file again by path.
  close(fd);
  // The address is the first item of each result's socket address. A scope suffix is cut off
  // before parsing, so fe80::1%eth0 becomes fe80::1 and is printed as
  // fe80:0000:0000:0000:0000:0000:0000:0001.
  const std::string command =
      std::string(
          "/usr/bin/python3 -c \"import socket, ipaddress\n"
          "for a in socket.getaddrinfo(socket.gethostname(), None, socket.") +
      family +
      "):\n"
      "    ip = ipaddress.ip_address(a[4][0].split('%')[0])\n"
      "    print(ip.exploded if ip.version == 6 else str(ip))\" > " +
      path + " 2>/dev/null";
  // The resolver can list an address once per socket type; the set merges these. It stays empty
  // when the command fails, for instance when the host name has no address of the family.
  std::set<std::string> out;
  if (std::system(command.c_str()) == 0) {
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) out.insert(line);
  }
  std::remove(path);
  return out;
}

// The engine must agree with the resolver in both directions: an address from its list, or a
// failure when the list is empty.
TEST_F(VoENetworkTest, TheLocalAddressInBothForms) {
  // Without python3 the expected sets would be empty, and the test would wrongly demand that
  // GetLocalIP fail.
  if (std::system("/usr/bin/python3 -c 'import socket' 2>/dev/null") != 0)
    VESK_TEST_MISSING() << "python3 is not installed";
  ASSERT_TRUE(api_.Init());
  EXPECT_EQ(-1, net_->GetLocalIP(nullptr));
  EXPECT_EQ(VE_BAD_ARGUMENT, api_.LastError());
  struct IpCase {
    bool ipv6;
    const char* family;
    const char* pattern;
  };
  // The v6 pattern wants eight groups of four lower-case digits, so a shortened form such as ::1
  // does not match.
  const IpCase cases[] = {
      {false, "AF_INET", "[0-9]{1,3}(\\.[0-9]{1,3}){3}"},
      {true, "AF_INET6", "[0-9a-f]{4}(:[0-9a-f]{4}){7}"},
  };
  for (const IpCase& c : cases) {
    SCOPED_TRACE(c.family);
    const std::set<std::string> expected = NetworkHostAddresses(c.family);
    char ip[64];
    // Leaves no zero byte in the buffer, so a match depends on the text and terminator written by
    // the call.
    std::memset(ip, 'x', sizeof(ip));
    const int result = net_->GetLocalIP(ip, c.ipv6);
    if (expected.empty()) {
      EXPECT_EQ(-1, result);
      EXPECT_EQ(VE_INVALID_IP_ADDRESS, api_.LastError());
      continue;
    }
    ASSERT_EQ(0, result);
    EXPECT_TRUE(std::regex_match(ip, std::regex(c.pattern))) << ip;
    // A host may have several addresses; whichever one is returned has to be in the set.
    EXPECT_EQ(1u, expected.count(ip)) << ip;
  }
}

}  // namespace
}  // namespace morva
