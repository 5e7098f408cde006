/*
 * Checks the reply size arithmetic on its own, then real echoes to the loopback addresses for
 * buffer growth and result classes. The fixture opens ICMP sockets in its WinPing member and skips
 * the test when that fails, so a system that refuses them reports skips and not failures.
 */
#include "vesk/base/winping.h"

#include "gtest/gtest.h"
#include "vesk/base/ipaddress.h"
#include "vesk/base/socketaddress.h"

namespace vesk_base {
namespace {

TEST(WinPingTest, ReplySize) {
  struct Case {
    uint32_t size;
    int family;
    uint32_t reply;
  } cases[] = {
      {0, kAfInet, 36},     {8, kAfInet, 36},      {9, kAfInet, 37},
      {1000, kAfInet, 1028}, {0, kAfInet6, 52},    {1000, kAfInet6, 1052},
      {1000, kAfUnspec, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.reply, WinPing::ReplySize(c.size, c.family)) << c.size << " " << c.family;
  }
}

class WinPingLoopbackTest : public testing::Test {
 protected:
  void SetUp() override {
    if (!ping_.IsValid()) GTEST_SKIP() << "ICMP sockets are not permitted here";
  }
  WinPing ping_;
};

TEST_F(WinPingLoopbackTest, BuffersGrowWithThePayload) {
  EXPECT_EQ(36u, ping_.reply_size());
  ping_.Ping(IPAddress(0x7F000001u), 8, 1000, 64, true);
  EXPECT_EQ(8u, ping_.data_size());
  // 8 + 28 is still 36, so the reply buffer needs no growth.
  EXPECT_EQ(36u, ping_.reply_size());
  ping_.Ping(IPAddress(0x7F000001u), 1000, 1000, 64, true);
  EXPECT_EQ(1000u, ping_.data_size());
  EXPECT_EQ(1028u, ping_.reply_size());
  // Smaller payloads never shrink them.
  ping_.Ping(IPAddress(0x7F000001u), 10, 1000, 64, true);
  EXPECT_EQ(1000u, ping_.data_size());
  EXPECT_EQ(1028u, ping_.reply_size());
}

// IPv4 limits the whole packet to 65535 bytes, and 65508 + 28 is 65536; IPv6 limits what follows
// its header, and 65528 + 8 is 65536. A default address selects neither socket, which gives
// PING_FAIL.
TEST_F(WinPingLoopbackTest, Results) {
  SocketAddress v6("::1", 0);
  struct Case {
    IPAddress ip;
    uint32_t size;
    bool allow_fragments;
    WinPing::PingResult expected;
  } cases[] = {
      {IPAddress(0x7F000001u), 56, false, WinPing::PING_SUCCESS},
      {v6.ipaddr(), 56, false, WinPing::PING_SUCCESS},
      // Larger than any IPv4 packet can carry: too large, not a failure.
      {IPAddress(0x7F000001u), 65508, false, WinPing::PING_TOO_LARGE},
      {v6.ipaddr(), 65528, false, WinPing::PING_TOO_LARGE},
      {IPAddress(), 56, false, WinPing::PING_FAIL},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, ping_.Ping(c.ip, c.size, 2000, 64, c.allow_fragments))
        << c.ip.ToString() << " " << c.size;
  }
}

TEST_F(WinPingLoopbackTest, ZeroTimeOutIsNotAFailure) {
  // Same wait, hop limit and fragment flag as in EstimateMTUByPing; the loopback reply may or may
  // not arrive in time.
  WinPing::PingResult result = ping_.Ping(IPAddress(0x7F000001u), 100, 0, 1, false);
  EXPECT_TRUE(result == WinPing::PING_TIMEOUT || result == WinPing::PING_SUCCESS) << result;
}

}  // namespace
}  // namespace vesk_base
