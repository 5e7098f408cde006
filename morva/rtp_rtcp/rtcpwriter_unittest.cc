/*
 * Fills the buffer of an RtcpWriter and checks the outcome in two ways: by reading the packets
 * back through RtcpReader, and by looking at lengths and raw bytes. The first test appends many
 * packets to one compound and then picks elements by index, so the indexes depend on the order of
 * the writing calls. The layout test calls Reset before a new packet so that fixed offsets from
 * data() hold. The last two tests fill the buffer close to its capacity to reach the refusal with
 * -2.
 */
#include "morva/rtp_rtcp/rtcpwriter.h"

#include <gtest/gtest.h>

#include <vector>

#include "morva/rtp_rtcp/rtputility.h"

namespace morva {
namespace {

// Walks from Begin through Iterate until kNone and copies the element at each stop. The reader is
// handed the writer's own memory, so the writer must not change during the walk. An invalid buffer
// only records a failure here, and the caller's comparison still runs.
std::vector<RtcpElement> ReadAll(const RtcpWriter& w) {
  RtcpReader reader(w.data(), w.length(), true);
  std::vector<RtcpElement> out;
  EXPECT_TRUE(reader.IsValid());
  for (auto k = reader.Begin(); k != RtcpElementKind::kNone;
       k = reader.Iterate()) {
    out.push_back(reader.Element());
  }
  return out;
}

TEST(RtcpWriter, CompoundReadsBack) {
  RtcpWriter w;
  RtcpReportBlock block;
  block.sourceSsrc = 0x2222;
  block.fractionLost = 12;
  block.cumulativeLost = 345;
  block.extendedHighestSequenceNumber = 0x10005;
  block.jitter = 77;
  block.lastSr = 0xABCD;
  block.delaySinceLastSr = 0x10000;
  ASSERT_EQ(0, w.SenderReport(0x1111, 3900000000u, 0x80000000u, 16000, 10, 1600,
                              {block}));
  ASSERT_EQ(0, w.ExtendedJitterReport(99));
  ASSERT_EQ(0, w.Sdes(0x1111, "user@host", {{0x3333, "mixed"}}));
  // Becomes three items: 101 and 116 lie 1 and 16 above PID 100 and set bits 0 and 15 of its mask,
  // 117 is 17 above and no longer fits a 16-bit mask, so it opens a second item, and 300 a third.
  ASSERT_EQ(0, w.Nack(0x1111, 0x2222, {100, 101, 116, 117, 300}));
  ASSERT_EQ(0, w.Pli(0x1111, 0x2222));
  ASSERT_EQ(0, w.Sli(0x1111, 0x2222, 200));
  // 0x1234 needs 13 bits and so two 7-bit groups, 0x24 and 0x34. The high group goes first with
  // its top bit set, giving 0xA4, to say that another byte follows.
  ASSERT_EQ(0, w.Rpsi(0x1111, 0x2222, 100, 0x1234));
  ASSERT_EQ(0, w.Fir(0x1111, 0x2222, 7));
  ASSERT_EQ(0, w.Remb(0x1111, 1000000, {0x2222, 0x4444}));
  ASSERT_EQ(0, w.Tmmbr(0x1111, {0x2222, 2000, 40}));
  // The entry for 0x5555 has a zero rate, so a single kTmmbnItem is expected further down.
  ASSERT_EQ(0, w.Tmmbn(0x1111, {{0x2222, 500, 30}, {0x5555, 0, 30}}));
  RtcpVoipMetrics m;
  m.lossRate = 5;
  m.roundTripDelay = 150;
  m.MOSLQ = 41;
  m.JBabsMax = 300;
  ASSERT_EQ(0, w.XrVoipMetrics(0x1111, 0x2222, m));
  const uint8_t appData[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ASSERT_EQ(0, w.App(0x1111, 3, 0x54455354, appData, 8));
  ASSERT_EQ(0, w.Bye(0x1111, {}));
  // Six bytes are no multiple of 4, which gives -1 rather than the -2 of a full buffer. That
  // nothing was appended shows later, as kBye has to be the last element.
  EXPECT_EQ(-1, w.App(0x1111, 3, 0, appData, 6));

  std::vector<RtcpElement> e = ReadAll(w);
  std::vector<RtcpElementKind> kinds;
  for (const RtcpElement& x : e) kinds.push_back(x.kind);
  using K = RtcpElementKind;
  // A packet with items yields one element for itself and one for each item, so a new packet in
  // the sequence above shifts the indexes used below. The NACK, for example, takes 6 to 9.
  const std::vector<K> expected = {K::kSenderReport,
                                   K::kReportBlock,
                                   K::kExtendedJitterReport,
                                   K::kExtendedJitterItem,
                                   K::kSdesChunk,
                                   K::kSdesChunk,
                                   K::kGenericNack,
                                   K::kNackItem,
                                   K::kNackItem,
                                   K::kNackItem,
                                   K::kPli,
                                   K::kSli,
                                   K::kSliItem,
                                   K::kRpsi,
                                   K::kFir,
                                   K::kFirItem,
                                   K::kApplicationFeedback,
                                   K::kRemb,
                                   K::kRembItem,
                                   K::kTmmbr,
                                   K::kTmmbrItem,
                                   K::kTmmbn,
                                   K::kTmmbnItem,
                                   K::kXrVoipMetrics,
                                   K::kApp,
                                   K::kAppItem,
                                   K::kBye};
  // Has to be fatal: the checks below index up to e[26] and would run past the end of a shorter
  // list.
  ASSERT_EQ(expected, kinds);
  EXPECT_EQ(3900000000u, e[0].ntpSeconds);
  EXPECT_EQ(1600u, e[0].senderOctetCount);
  EXPECT_EQ(345u, e[1].cumulativeLost);
  EXPECT_EQ(0x10005u, e[1].extendedHighestSequenceNumber);
  EXPECT_EQ(99u, e[3].jitter);
  EXPECT_EQ("user@host", e[4].cname);
  EXPECT_EQ(0x3333u, e[5].mediaSsrc);
  EXPECT_EQ("mixed", e[5].cname);
  EXPECT_EQ(100, e[7].packetId);
  EXPECT_EQ(0x8001, e[7].bitmask);  // 101 and 116
  EXPECT_EQ(117, e[8].packetId);
  EXPECT_EQ(0, e[8].bitmask);
  EXPECT_EQ(300, e[9].packetId);
  // The caller passes no macroblock count; the writer fills the 13-bit field with ones, 2^13 - 1 =
  // 8191. The picture id has six bits, so 200 comes back as 8.
  EXPECT_EQ(8191, e[12].numberOfMb);
  EXPECT_EQ(200 & 0x3F, e[12].pictureId);
  EXPECT_EQ(100, e[13].payloadType);
  EXPECT_EQ(16, e[13].numberOfValidBits);  // two 7-bit groups in two bytes
  EXPECT_EQ(0x80 | (0x1234 >> 7), e[13].nativeBitString[0]);
  EXPECT_EQ(0x2222u, e[15].mediaSsrc);
  EXPECT_EQ(7, e[15].commandSequenceNumber);
  EXPECT_EQ(1000000u, e[18].bitrate);
  EXPECT_EQ(std::vector<uint32_t>({0x2222, 0x4444}), e[18].ssrcs);
  EXPECT_EQ(2000u, e[20].bitrate);
  EXPECT_EQ(40, e[20].measuredOverhead);
  EXPECT_EQ(500u, e[22].bitrate);
  EXPECT_EQ(5, e[23].metrics.lossRate);
  EXPECT_EQ(150, e[23].metrics.roundTripDelay);
  EXPECT_EQ(41, e[23].metrics.MOSLQ);
  EXPECT_EQ(300, e[23].metrics.JBabsMax);
  // The APP subtype travels in the low five bits of the first byte, where other packets carry a
  // count, and is therefore read from the count field.
  EXPECT_EQ(3, e[24].count);
  EXPECT_EQ(0x54455354u, e[24].name);
  EXPECT_EQ(std::vector<uint8_t>(appData, appData + 8), e[25].data);
  EXPECT_EQ(0x1111u, e[26].senderSsrc);
}

TEST(RtcpWriter, LayoutsOfTheWrittenPackets) {
  RtcpWriter w;
  // A CNAME ending on a word boundary gets four zero bytes.
  ASSERT_EQ(0, w.Sdes(1, "ab", {}));
  // 4 bytes of header, 4 of SSRC, 2 of item type and length and 2 of text make 12, already a
  // multiple of 4. The list still needs a terminating zero, which costs a whole word: 16.
  EXPECT_EQ(16u, w.length());
  w.Reset();
  // TMMBR of 2000 kbit/s: exponent 4, mantissa 125000.
  ASSERT_EQ(0, w.Tmmbr(1, {2, 2000, 0}));
  // The rate word follows the header, the two SSRCs and the entry's own SSRC, 16 bytes in all. It
  // holds 6 bits of exponent, 17 of mantissa and 9 of overhead. A mantissa ends at 131071, so
  // 2000000 is halved four times: 2000000 / 16 = 125000.
  const uint32_t word = ReadBigEndian32(w.data() + 16);
  EXPECT_EQ(4u, word >> 26);
  EXPECT_EQ(125000u, (word >> 9) & 0x1FFFF);
  w.Reset();
  // The length field counts 32-bit words less one. An RPSI takes 14 bytes plus one per 7-bit
  // group, rounded up to a word: two groups give 16 bytes (3), three to six give 20 (4), seven to
  // ten give 24 (5). The ids sit on both sides of these steps, 0x3FFF being the last with 14 bits
  // and 1 << 41 the last power of two with 42.
  struct Case {
    uint64_t id;
    uint16_t lengthField;
  } rpsi[] = {{1, 3},          {0x3FFF, 3},     {0x4000, 4},
              {1ull << 41, 4}, {1ull << 42, 5}, {~0ull, 5}};
  for (const Case& c : rpsi) {
    w.Reset();
    ASSERT_EQ(0, w.Rpsi(1, 2, 96, c.id));
    EXPECT_EQ(c.lengthField, ReadBigEndian16(w.data() + 2)) << c.id;
  }
  w.Reset();
  ASSERT_EQ(0, w.XrVoipMetrics(1, 2, RtcpVoipMetrics()));
  EXPECT_EQ(44u, w.length());
  // 44 bytes are 11 words, and the field holds one less.
  EXPECT_EQ(10, ReadBigEndian16(w.data() + 2));
}

TEST(RtcpWriter, PacketsThatDoNotFitAreRefused) {
  RtcpWriter w;
  std::vector<uint16_t> lost;
  // Steps of 20 exceed the reach of 16 of a bitmask, so each number needs an item of its own: 100
  // items, or 12 + 400 = 412 bytes per packet.
  for (int i = 0; i < 2000; i += 20) lost.push_back(static_cast<uint16_t>(i));
  int written = 0;
  while (w.Nack(1, 2, lost) == 0) ++written;
  // Three packets fit and end at 1236; a fourth would reach 1648. The loop ended on a refused
  // call, so the length is taken after one refusal and must survive a second.
  const size_t before = w.length();
  EXPECT_EQ(-2, w.Nack(1, 2, lost));
  EXPECT_EQ(before, w.length());
  EXPECT_LE(w.length(), 1499u);
  EXPECT_GT(written, 0);
  // More than 253 items are cut to 253.
  w.Reset();
  lost.clear();
  // Again one item per number, 400 in all. The result is still 0, so a caller isn't told that the
  // last 147 were dropped.
  for (int i = 0; i < 400; ++i) lost.push_back(static_cast<uint16_t>(i * 20));
  ASSERT_EQ(0, w.Nack(1, 2, lost));
  EXPECT_EQ(12u + 4 * 253, w.length());
}

TEST(RtcpWriter, RpsiNeedsRoomForItsLargestForm) {
  // An APP packet fills the buffer up to |position|; a one-group RPSI of 16
  // bytes follows only where 24 bytes still fit below 1499.
  const struct {
    // 1476 + 24 = 1500 is not below the capacity and is refused, although the 16 bytes really
    // needed would end at 1492. 1472 + 24 = 1496 passes.
    uint16_t position;
    int32_t result;
  } kCases[] = {{1476, -2}, {1472, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.position);
    RtcpWriter w;
    // The APP header, SSRC and name take 12 bytes. Positions must be multiples of 4, or App would
    // reject the data length.
    const std::vector<uint8_t> fill(c.position - 12u, 0);
    ASSERT_EQ(0, w.App(1, 0, 0x54455354, fill.data(),
                       static_cast<uint16_t>(fill.size())));
    ASSERT_EQ(c.position, w.length());
    EXPECT_EQ(c.result, w.Rpsi(1, 2, 96, 5));
    EXPECT_EQ(c.position + (c.result == 0 ? 16u : 0u), w.length());
  }
}

}  // namespace
}  // namespace morva
