/*
 * Runs one filter through its life: empty, filled with two streams, asked about a table of
 * packets, then stripped of a stream. The packets are built by a helper that can also cut them
 * short, so the table covers truncated headers as well as known and unknown SSRCs. The steps
 * depend on each other, as the table needs the streams added before it.
 */
#include "vesk/session/phone/ssrcmuxfilter.h"

#include <vector>

#include "gtest/gtest.h"
#include "vesk/base/socketadapters_testutil.h"

namespace phone {
namespace {

using vesk_base::testing_util::LogCapture;

// Zeroed packet of |len| bytes, at least 1, with |ssrc| in network byte order at offset |ssrc_at|:
// 8 for RTP, 4 for RTCP.
std::vector<char> Packet(size_t len, unsigned char second, uint32_t ssrc_at,
                         uint32_t ssrc) {
  std::vector<char> p(len, 0);
  p[0] = static_cast<char>(0x80);
  if (len > 1) p[1] = static_cast<char>(second);
  for (int i = 0; i < 4; ++i) {
    // SSRC bytes past the end are dropped: 7 bytes with the SSRC at 4 hold only its first three.
    if (ssrc_at + i < len) {
      p[ssrc_at + i] = static_cast<char>(ssrc >> (24 - 8 * i));
    }
  }
  return p;
}

TEST(SsrcMuxFilterTest, StreamsAndPackets) {
  SsrcMuxFilter f;
  EXPECT_FALSE(f.IsActive());
  StreamParams two;
  two.ssrcs = {10, 11};
  ASSERT_TRUE(f.AddStream(two));
  ASSERT_TRUE(f.AddStream(StreamParams::CreateLegacy(20)));
  {
    LogCapture log;
    // 10 is already the first SSRC of the stream {10, 11}.
    EXPECT_FALSE(f.AddStream(StreamParams::CreateLegacy(10)));
    EXPECT_TRUE(log.Contains("Stream already added to filter"));
  }
  EXPECT_TRUE(f.IsActive());

  struct Case {
    const char* name;
    std::vector<char> packet;
    bool rtcp;
    bool pass;
  } cases[] = {
      {"rtp first ssrc", Packet(20, 96, 8, 10), false, true},
      {"rtp second ssrc", Packet(20, 96, 8, 11), false, true},
      {"rtp unknown", Packet(20, 96, 8, 12), false, false},
      {"rtp short", Packet(11, 96, 8, 10), false, false},
      {"rtcp sr known", Packet(28, 200, 4, 20), true, true},
      {"rtcp rr unknown", Packet(8, 201, 4, 99), true, false},
      {"rtcp rr from ssrc 1", Packet(8, 201, 4, 1), true, true},
      {"rtcp sdes unknown", Packet(8, 202, 4, 99), true, true},
      {"rtcp sdes 4 bytes", Packet(4, 202, 4, 0), true, true},
      {"rtcp 3 bytes", Packet(3, 202, 4, 0), true, false},
      {"rtcp 7 bytes", Packet(7, 201, 4, 20), true, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.pass, f.DemuxPacket(c.packet.data(), c.packet.size(), c.rtcp))
        << c.name;
  }
  // Removing by the second SSRC takes the whole stream {10, 11} away, so RTP from 10 no longer
  // passes below.
  EXPECT_TRUE(f.RemoveStream(11));
  EXPECT_FALSE(f.RemoveStream(11));
  std::vector<char> p = Packet(20, 96, 8, 10);
  EXPECT_FALSE(f.DemuxPacket(p.data(), p.size(), false));
}

}  // namespace
}  // namespace phone
