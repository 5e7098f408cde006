/*
 * Checks the feedback records against exact wire bytes, reads written bytes back, and drives
 * records through a session's queue. A fake clock makes measured delays exact, so stamped records
 * can be compared with constants. Many parse cases start from a written packet and change a few
 * bytes, so that a case differs from a good packet only in what it names. The session tests
 * construct, send, check the queue and destruct, both with the feedback profile and without it.
 */
#include "platform/dez/dezrtcpfeedback.h"

#include <vector>

#include "gtest/gtest.h"
#include "platform/clock.h"
#include "platform/dez/dezrtcpsession.h"

namespace platform {
namespace {

// The 64-byte buffer has room for the largest record, 44 bytes, and shrinks to the count written.
// A failed write returns 0 and so gives an empty vector.
std::vector<uint8_t> DezFbWrite(const DezRtcpPacket& record) {
  std::vector<uint8_t> out(64);
  out.resize(DezRtcpFeedbackWrite(&record, out.data(), out.size()));
  return out;
}

class DezRtcpFeedbackTest : public ::testing::Test {
 protected:
  void SetUp() override { SetFakeClockMs(1000); }
  void TearDown() override { ClearFakeClock(); }
};

TEST_F(DezRtcpFeedbackTest, WritesByteExactPackets) {
  DezRtcpPacket fb;
  DezRtcpAbaFeedbackConstruct(&fb, 0x01020304, 0x11121314, 0x21222324, 1000000, 0x80000000u,
                              900000, -1500, 33000);
  // The first byte is 0x80 for version 2 plus format 15, giving 0x8F. The length field counts
  // 32-bit words less one: 44 / 4 - 1 = 10. The signed -1500 goes out in two's complement as
  // 0xFFFFFA24, and 33000 as 0x000080E8.
  const std::vector<uint8_t> aba = {
      0x8F, 206,  0x00, 10,   0x01, 0x02, 0x03, 0x04, 0,    0,    0,    0,    0x56, 0x79, 0x00,
      0x01, 0x11, 0x12, 0x13, 0x14, 0x21, 0x22, 0x23, 0x24, 0x00, 0x0F, 0x42, 0x40, 0x80, 0x00,
      0x00, 0x00, 0x00, 0x0D, 0xBB, 0xA0, 0xFF, 0xFF, 0xFA, 0x24, 0x00, 0x00, 0x80, 0xE8};
  EXPECT_EQ(DezFbWrite(fb), aba);
  EXPECT_EQ(DezRtcpAbaFeedbackGetPacketLength(&fb), 44u);

  DezRtcpPacket albr;
  DezRtcpAlbrConstruct(&albr, 0x0A0B0C0D, 2500000);
  const std::vector<uint8_t> albr_bytes = {0x8F, 206, 0x00, 4,    0x0A, 0x0B, 0x0C,
                                           0x0D, 0,   0,    0,    0,    0x56, 0x79,
                                           0x00, 2,   0x00, 0x26, 0x25, 0xA0};
  EXPECT_EQ(DezFbWrite(albr), albr_bytes);

  DezRtcpPacket old;
  DezRtcpOldAbaFeedbackConstruct(&old, 7, 8, 9, 10, 11, 12);
  // Format 30 gives 0x80 + 30 = 0x9E, and the length is 32 / 4 - 1 = 7. This form has no vendor
  // tag or sub-type: its fields directly follow the zero media SSRC.
  const std::vector<uint8_t> old_bytes = {0x9E, 205, 0, 7, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 8,
                                          0,    0,   0, 9, 0, 0, 0, 10, 0, 0, 0, 11, 0, 0, 0, 12};
  EXPECT_EQ(DezFbWrite(old), old_bytes);

  // A write that does not fit fails.
  uint8_t small[43];
  EXPECT_EQ(DezRtcpFeedbackWrite(&fb, small, sizeof small), 0u);
}

TEST_F(DezRtcpFeedbackTest, StampedDelayIsMeasuredWhenWritten) {
  DezRtcpPacket fb;
  DezRtcpAbaFeedbackConstructStamped(&fb, 1, 2, 3, 4, 5, 6, 7);
  EXPECT_EQ(DezRtcpAbaFeedbackGetDelay(&fb), 0u);
  AdvanceFakeClockMs(25);
  // Delays are in microseconds, so 25 ms reads as 25000.
  EXPECT_EQ(DezRtcpAbaFeedbackGetDelay(&fb), 25000u);
  std::vector<uint8_t> bytes = DezFbWrite(fb);
  ASSERT_EQ(bytes.size(), 44u);
  DezRtcpPacket back;
  ASSERT_EQ(DezRtcpFeedbackParse(bytes.data(), bytes.size(), &back), DEZ_RTCP_FEEDBACK_ABA);
  EXPECT_EQ(back.delay, 25000u);
  // The parsed record holds a fixed delay taken from the wire, so it does not go on growing with
  // the clock.
  EXPECT_EQ(back.stamped, 0);
  EXPECT_EQ(back.avg_arrival_diff, 7u);
  EXPECT_EQ(back.avg_delay_diff, 6);
}

TEST_F(DezRtcpFeedbackTest, ParseTable) {
  DezRtcpPacket fb;
  DezRtcpAbaFeedbackConstruct(&fb, 1, 2, 3, 4, 5, 6, -1500, 8);
  const std::vector<uint8_t> aba = DezFbWrite(fb);
  DezRtcpPacket old;
  DezRtcpOldAbaFeedbackConstruct(&old, 1, 2, 3, 4, 5, 6);
  const std::vector<uint8_t> old_bytes = DezFbWrite(old);
  DezRtcpPacket albr;
  DezRtcpAlbrConstruct(&albr, 1, 777);
  const std::vector<uint8_t> albr_bytes = DezFbWrite(albr);

  std::vector<uint8_t> wrong_tag = aba;
  // After the 12 bytes that end with the two SSRCs, bytes 12 and 13 hold the vendor tag and bytes
  // 14 and 15 the sub-type.
  wrong_tag[13] = 0x78;
  std::vector<uint8_t> sub3 = aba;
  sub3[15] = 3;
  std::vector<uint8_t> aba48 = aba;
  aba48.insert(aba48.end(), {1, 2, 3, 4});
  // The length word must follow the new size: (11 + 1) * 4 = 48. Extra bytes at the end are
  // accepted for an ABAFB, while the old form below is refused with them.
  aba48[3] = 11;
  std::vector<uint8_t> old36 = old_bytes;
  old36.insert(old36.end(), {0, 0, 0, 0});
  old36[3] = 8;
  std::vector<uint8_t> short_aba = aba;
  short_aba.resize(40);
  // The length word agrees with the 40 bytes, so the refusal comes from the missing last field and
  // not from the header.
  short_aba[3] = 9;
  std::vector<uint8_t> nack = {0x81, 205, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 5, 0, 0};
  std::vector<uint8_t> length_past_end = aba;
  // The header now claims 48 bytes while 44 are given.
  length_past_end[3] = 11;

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    DezRtcpFeedbackKind kind;
  } cases[] = {
      {"abafb", aba, DEZ_RTCP_FEEDBACK_ABA},
      {"albr", albr_bytes, DEZ_RTCP_FEEDBACK_ALBR},
      {"old abafb", old_bytes, DEZ_RTCP_FEEDBACK_OLD_ABA},
      {"tag 0x56 0x78", wrong_tag, DEZ_RTCP_FEEDBACK_GENERIC},
      {"sub-type 3", sub3, DEZ_RTCP_FEEDBACK_GENERIC},
      {"abafb of 48 bytes", aba48, DEZ_RTCP_FEEDBACK_ABA},
      {"old abafb of 36 bytes", old36, DEZ_RTCP_FEEDBACK_MALFORMED},
      {"abafb with a short body", short_aba, DEZ_RTCP_FEEDBACK_MALFORMED},
      {"generic nack", nack, DEZ_RTCP_FEEDBACK_GENERIC},
      {"length past the end", length_past_end, DEZ_RTCP_FEEDBACK_MALFORMED},
      {"empty", {}, DEZ_RTCP_FEEDBACK_MALFORMED},
  };
  for (const Case& c : cases) {
    DezRtcpPacket out;
    EXPECT_EQ(DezRtcpFeedbackParse(c.bytes.data(), c.bytes.size(), &out), c.kind) << c.name;
  }
  DezRtcpPacket out;
  ASSERT_EQ(DezRtcpFeedbackParse(aba48.data(), aba48.size(), &out), DEZ_RTCP_FEEDBACK_ABA);
  EXPECT_EQ(out.avg_delay_diff, -1500);
  EXPECT_EQ(out.avg_arrival_diff, 8u);
  ASSERT_EQ(DezRtcpFeedbackParse(albr_bytes.data(), albr_bytes.size(), &out),
            DEZ_RTCP_FEEDBACK_ALBR);
  EXPECT_EQ(out.bandwidth, 777u);
  ASSERT_EQ(DezRtcpFeedbackParse(old_bytes.data(), old_bytes.size(), &out),
            DEZ_RTCP_FEEDBACK_OLD_ABA);
  EXPECT_EQ(out.bandwidth, 6u);
  EXPECT_EQ(out.ts, 2u);
}

TEST_F(DezRtcpFeedbackTest, SessionMergesAbaFeedbackButQueuesEveryOldOne) {
  DezRtcpSession session;
  DezRtcpSessionConstruct(&session, 0xCAFE, true, DezGetDefaultAllocator());
  EXPECT_TRUE(DezRtcpSessionSendAbaFeedback(&session, 1, 0, 100, 0, 200, 5, 6));
  AdvanceFakeClockMs(10);
  EXPECT_TRUE(DezRtcpSessionSendAbaFeedback(&session, 2, 0, 300, 0, 400, -7, 8));
  EXPECT_TRUE(DezRtcpSessionSendAvailableLinkBitrate(&session, 1000));
  EXPECT_TRUE(DezRtcpSessionSendAvailableLinkBitrate(&session, 2000));
  EXPECT_TRUE(DezRtcpSessionSendOldAbaFeedback(&session, 3, 500, 1, 2, 3));
  EXPECT_TRUE(DezRtcpSessionSendOldAbaFeedback(&session, 4, 600, 1, 2, 3));
  // Two ABAFB calls leave one record and two ALBR calls another; both old ones stay, which makes
  // 4.
  EXPECT_EQ(DezRtcpSessionPendingCount(&session), 4u);
  // The second call stamped the pending ABAFB anew at 1010 ms, so writing at 1013 ms gives a delay
  // of 3000 and not 13000.
  AdvanceFakeClockMs(3);

  uint8_t out[256];
  size_t n = DezRtcpSessionWritePending(&session, out, sizeof out);
  // A merged record keeps the place of the first call, so the packets start at offsets 0, 44, 64
  // and 96.
  ASSERT_EQ(n, 44u + 20u + 32u + 32u);
  EXPECT_EQ(DezRtcpSessionPendingCount(&session), 0u);
  DezRtcpPacket p;
  ASSERT_EQ(DezRtcpFeedbackParse(out, 44, &p), DEZ_RTCP_FEEDBACK_ABA);
  EXPECT_EQ(p.sender_ssrc, 0xCAFEu);
  EXPECT_EQ(p.ts, 2u);
  EXPECT_EQ(p.rate, 300u);
  EXPECT_EQ(p.delay, 3000u);  // from the second call
  EXPECT_EQ(p.avg_delay_diff, -7);
  ASSERT_EQ(DezRtcpFeedbackParse(out + 44, 20, &p), DEZ_RTCP_FEEDBACK_ALBR);
  EXPECT_EQ(p.bandwidth, 2000u);
  ASSERT_EQ(DezRtcpFeedbackParse(out + 64, 32, &p), DEZ_RTCP_FEEDBACK_OLD_ABA);
  EXPECT_EQ(p.delay, 500u);  // a given delay is sent unchanged
  ASSERT_EQ(DezRtcpFeedbackParse(out + 96, 32, &p), DEZ_RTCP_FEEDBACK_OLD_ABA);
  EXPECT_EQ(p.ts, 4u);
  DezRtcpSessionDestruct(&session);
}

TEST_F(DezRtcpFeedbackTest, PlainProfileRefuses) {
  DezRtcpSession session;
  DezRtcpSessionConstruct(&session, 1, false, DezGetDefaultAllocator());
  EXPECT_FALSE(DezRtcpSessionSendAbaFeedback(&session, 1, 0, 1, 0, 1, 0, 1));
  EXPECT_FALSE(DezRtcpSessionSendOldAbaFeedback(&session, 1, 0, 1, 0, 1));
  EXPECT_FALSE(DezRtcpSessionSendAvailableLinkBitrate(&session, 1));
  EXPECT_EQ(DezRtcpSessionPendingCount(&session), 0u);
  DezRtcpSessionDestruct(&session);
}

}  // namespace
}  // namespace platform
