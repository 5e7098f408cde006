#include "vesk/session/phone/srtpsendcheck.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "vesk/base/crc32.h"

namespace phone {
namespace {

// A protected RTP packet is written down with its SSRC, sequence number,
// length and CRC, an RTCP one with its sender's SSRC; bytes that change
// before the transport is done with them are told.
TEST(SrtpSendCheckTest, WritesEachPacketAndTellsOneThatChanged) {
  std::FILE* out = std::tmpfile();
  ASSERT_NE(nullptr, out);
  SrtpSendCheck check(out);
  std::vector<uint8_t> rtp = {0x90, 0x63, 0x12, 0x34, 0, 0, 0, 1, 0x0A, 0x0B, 0x0C, 0x0D,
                              0xBE, 0xDE, 0,    1,    0x11, 0x22, 0x33, 0x44, 0xAA, 0xBB};
  const std::vector<uint8_t> rtcp = {0x80, 0xC9, 0, 1, 0, 0, 0, 7, 0xEE, 0xFF};
  const uint32_t crc = check.Protected(false, rtp.data(), rtp.size());
  EXPECT_EQ(vesk_base::UpdateCrc32(0, rtp.data(), rtp.size()), crc);
  const uint32_t rtcp_crc = check.Protected(true, rtcp.data(), rtcp.size());
  EXPECT_TRUE(check.Sent(false, rtp.data(), rtp.size(), crc));
  EXPECT_TRUE(check.Sent(true, rtcp.data(), rtcp.size(), rtcp_crc));
  rtp[17] ^= 0x01;  // a header extension byte
  EXPECT_FALSE(check.Sent(false, rtp.data(), rtp.size(), crc));

  std::rewind(out);
  char text[256] = {};
  const size_t n = std::fread(text, 1, sizeof(text) - 1, out);
  char want[128];
  std::snprintf(want, sizeof(want), "rtp 168496141 4660 22 %08x\nrtcp 7 0 10 %08x\n", crc,
                rtcp_crc);
  EXPECT_EQ(std::string(want), std::string(text, n));
}

}  // namespace
}  // namespace phone
