/*
 * Tests the RTCP reader on packets built byte by byte. Small helpers make packets and join them to
 * compounds; Kinds runs a reader over one and returns the element kinds in order. One test
 * compares these lists for well-formed and malformed packets, two check decoded field values, and
 * the last checks that bad length fields end the compound.
 */
#include "morva/rtp_rtcp/rtcpreader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "morva/rtp_rtcp/rtputility.h"

namespace morva {
namespace {

using ByteList = std::vector<uint8_t>;
using K = RtcpElementKind;

// One RTCP packet with the given count/FMT, type and body (padded to 32 bits).
ByteList Packet(uint8_t count, uint8_t type, ByteList body) {
  while (body.size() % 4 != 0) body.push_back(0);
  // 0x80 is version 2 without padding; the count or FMT fills the low 5 bits, so it must be below
  // 32.
  ByteList p = {static_cast<uint8_t>(0x80 | count), type, 0, 0};
  // The field is the packet length in 32-bit words less one. As the header is itself one word,
  // that is just the words of the body: 0 for an empty body, 1 for 4 bytes.
  WriteBigEndian16(&p[2], static_cast<uint16_t>(body.size() / 4));
  p.insert(p.end(), body.begin(), body.end());
  return p;
}

ByteList U32(uint32_t v) {
  ByteList b(4);
  WriteBigEndian32(b.data(), v);
  return b;
}

ByteList Cat(std::initializer_list<ByteList> parts) {
  ByteList out;
  for (const ByteList& b : parts) out.insert(out.end(), b.begin(), b.end());
  return out;
}

// Reads in reduced-size mode, so a compound may start with a packet of another type than a report.
// The cap of 1000 makes a reader that repeats itself fail the comparison instead of running
// without end.
std::vector<K> Kinds(const ByteList& compound) {
  RtcpReader reader(compound.data(), compound.size(), true);
  std::vector<K> kinds;
  for (K k = reader.Begin(); k != K::kNone && kinds.size() < 1000;
       k = reader.Iterate()) {
    kinds.push_back(k);
  }
  return kinds;
}

// One chunk with a CNAME item and the END byte; Packet adds the zeros up to the 32-bit boundary.
// "user@host" gives a body of 4 + 2 + 9 + 1 = 16 bytes and needs none, "a|b" gives 10 and gets 2.
ByteList Sdes(const std::string& cname) {
  ByteList body = U32(0x11223344);
  body.push_back(1);
  body.push_back(static_cast<uint8_t>(cname.size()));
  body.insert(body.end(), cname.begin(), cname.end());
  body.push_back(0);
  return Packet(1, 202, body);
}

// The smallest valid report, 8 bytes with no blocks. Placed behind a bad packet, it shows that the
// reader went on to the next one.
ByteList Rr0() { return Packet(0, 201, U32(1)); }

// A 4-byte block header, the SSRC and 28 metric bytes. Metric byte i holds i + 1, so a field read
// from the wrong offset shows up as a wrong number.
ByteList VoipBlock() {
  ByteList block = {7, 0, 0, 8};
  ByteList ssrc = U32(0x55);
  block.insert(block.end(), ssrc.begin(), ssrc.end());
  for (uint8_t i = 0; i < 28; ++i) block.push_back(i + 1);
  return block;
}

TEST(RtcpReader, ElementTable) {
  // A zeroed block will do, since the table compares kinds and not values. An empty list of kinds
  // means that the packet was passed over.
  ByteList reportBlock(24, 0);
  struct Case {
    const char* name;
    ByteList compound;
    std::vector<K> kinds;
  } cases[] = {
      {"RR with count 0", Rr0(), {K::kReceiverReport}},
      {"SR with two blocks",
       Packet(2, 200, Cat({U32(1), ByteList(20, 0), reportBlock, reportBlock})),
       {K::kSenderReport, K::kReportBlock, K::kReportBlock}},
      {"SR missing its blocks", Packet(2, 200, Cat({U32(1), ByteList(20, 0)})),
       {K::kSenderReport}},
      {"short SR skipped", Cat({Packet(0, 200, U32(1)), Rr0()}),
       {K::kReceiverReport}},
      {"SDES CNAME", Sdes("user@host"), {K::kSdesChunk}},
      {"SDES with a vertical bar stops", Cat({Sdes("a|b"), Rr0()}),
       {K::kReceiverReport}},
      {"SDES without END byte",
       Cat({Packet(1, 202, Cat({U32(7), ByteList{1, 2, 'a', 'b'}})), Rr0()}),
       {K::kReceiverReport}},
      {"SDES without CNAME passed over",
       Packet(1, 202, Cat({U32(7), ByteList{2, 1, 'x', 0}})), {}},
      {"BYE", Packet(1, 203, U32(9)), {K::kBye}},
      {"BYE count 0", Packet(0, 203, U32(9)), {}},
      {"APP with data", Packet(3, 204, Cat({U32(1), U32(0x41424344),
                                            ByteList(8, 7)})),
       {K::kApp, K::kAppItem}},
      {"extended jitter", Packet(2, 195, Cat({U32(5), U32(6)})),
       {K::kExtendedJitterReport, K::kExtendedJitterItem,
        K::kExtendedJitterItem}},
      {"NACK", Packet(1, 205, Cat({U32(1), U32(2), U32(0x00050003),
                                   U32(0x00200000)})),
       {K::kGenericNack, K::kNackItem, K::kNackItem}},
      {"TMMBR", Packet(3, 205, Cat({U32(1), U32(0), U32(3), U32(0)})),
       {K::kTmmbr, K::kTmmbrItem}},
      {"TMMBN", Packet(4, 205, Cat({U32(1), U32(0), U32(3), U32(0)})),
       {K::kTmmbn, K::kTmmbnItem}},
      {"SR request", Packet(5, 205, Cat({U32(1), U32(2)})), {K::kSrRequest}},
      {"unknown FMT", Packet(9, 205, Cat({U32(1), U32(2)})), {}},
      {"PLI", Packet(1, 206, Cat({U32(1), U32(2)})), {K::kPli}},
      {"SLI", Packet(2, 206, Cat({U32(1), U32(2), U32(0x0007FFC5)})),
       {K::kSli, K::kSliItem}},
      {"RPSI", Packet(3, 206, Cat({U32(1), U32(2), ByteList{8, 96, 0x81, 0}})),
       {K::kRpsi}},
      {"RPSI too long",
       Packet(3, 206, Cat({U32(1), U32(2), ByteList(36, 0)})), {}},
      {"FIR", Packet(4, 206, Cat({U32(1), U32(0), U32(3), U32(0x05000000)})),
       {K::kFir, K::kFirItem}},
      {"REMB",
       Packet(15, 206, Cat({U32(1), U32(0), ByteList{'R', 'E', 'M', 'B'},
                            ByteList{1, 0x08, 0x03, 0xE8}, U32(77)})),
       {K::kApplicationFeedback, K::kRemb, K::kRembItem}},
      {"other application feedback",
       Packet(15, 206, Cat({U32(1), U32(0), ByteList{'A', 'B', 'C', 'D'}})),
       {K::kApplicationFeedback}},
      {"XR VoIP metrics", Packet(0, 207, Cat({U32(3), VoipBlock()})),
       {K::kXrVoipMetrics}},
      {"XR other block then RR",
       Cat({Packet(0, 207, Cat({U32(3), ByteList{4, 0, 0, 2}, ByteList(8, 0)})),
            Rr0()}),
       {K::kReceiverReport}},
      {"unknown packet type skipped", Cat({Packet(0, 199, U32(1)), Rr0()}),
       {K::kReceiverReport}},
  };
  // The name is printed on failure, as the lists of kinds alone would not tell which case broke.
  for (const Case& c : cases) {
    EXPECT_EQ(c.kinds, Kinds(c.compound)) << c.name;
  }
}

TEST(RtcpReader, Fields) {
  // The second word carries two fields: the top byte 0x05 is the fraction lost, the low 24 bits
  // 0xFFFFFF the cumulative loss.
  ByteList block = Cat({U32(0x10), U32(0x05FFFFFF), U32(0x00010002), U32(30),
                     U32(0xAABBCCDD), U32(65536)});
  ByteList sr = Packet(1, 200, Cat({U32(0xCAFE), U32(100), U32(200), U32(300),
                                 U32(4), U32(5), block}));
  ByteList compound = Cat({sr, Sdes("user@host")});
  // Read without reduced size, which works because the compound starts with a sender report.
  RtcpReader reader(compound.data(), compound.size(), false);
  ASSERT_TRUE(reader.IsValid());
  ASSERT_EQ(K::kSenderReport, reader.Begin());
  EXPECT_EQ(0xCAFEu, reader.Element().senderSsrc);
  EXPECT_EQ(100u, reader.Element().ntpSeconds);
  EXPECT_EQ(300u, reader.Element().rtpTimestamp);
  EXPECT_EQ(5u, reader.Element().senderOctetCount);
  // At the report itself its one 24-byte block is still to come.
  EXPECT_EQ(24u, reader.LengthLeft());
  ASSERT_EQ(K::kReportBlock, reader.Iterate());
  EXPECT_EQ(0x10u, reader.Element().mediaSsrc);
  EXPECT_EQ(5, reader.Element().fractionLost);
  EXPECT_EQ(0xFFFFFFu, reader.Element().cumulativeLost);
  EXPECT_EQ(0x00010002u, reader.Element().extendedHighestSequenceNumber);
  EXPECT_EQ(0xAABBCCDDu, reader.Element().lastSr);
  // Stepping past the last block moves to the next packet in the compound.
  ASSERT_EQ(K::kSdesChunk, reader.Iterate());
  EXPECT_EQ(0x11223344u, reader.Element().mediaSsrc);
  EXPECT_EQ("user@host", reader.Element().cname);
  EXPECT_EQ(K::kNone, reader.Iterate());
  // Asked again after the end, the reader stays at kNone.
  EXPECT_EQ(K::kNone, reader.Iterate());

  // Without reduced size, a compound must start with a report.
  ByteList pli = Packet(1, 206, Cat({U32(1), U32(2)}));
  EXPECT_FALSE(RtcpReader(pli.data(), pli.size(), false).IsValid());
  EXPECT_TRUE(RtcpReader(pli.data(), pli.size(), true).IsValid());
  // 3 bytes are less than a common header, so even reduced-size mode refuses them.
  EXPECT_FALSE(RtcpReader(pli.data(), 3, true).IsValid());

  // A first length field whose byte length is 0 in 16 bits is invalid;
  // 16382 is not.
  struct Case {
    uint16_t lengthField;
    bool valid;
  };
  for (const Case& c : {Case{16383, false}, Case{32767, false},
                        Case{49151, false}, Case{65535, false},
                        Case{16382, true}}) {
    // The buffer is 8 bytes long whatever the length field claims. 16382 stands for 65532 bytes
    // and is still valid here, because the constructor does not compare the length with the
    // buffer; ReadNextPacket does that.
    const ByteList rr = {0x80, 201, static_cast<uint8_t>(c.lengthField >> 8),
                         static_cast<uint8_t>(c.lengthField), 0, 0, 0, 1};
    EXPECT_EQ(c.valid, RtcpReader(rr.data(), rr.size(), false).IsValid())
        << c.lengthField;
  }
}

TEST(RtcpReader, FeedbackFields) {
  // REMB: exponent 2, mantissa 1000 -> 4000 bit/s.
  ByteList remb = Packet(15, 206, Cat({U32(1), U32(0), ByteList{'R', 'E', 'M', 'B'},
                                    ByteList{1, 0x08, 0x03, 0xE8}, U32(77)}));
  RtcpReader r1(remb.data(), remb.size(), true);
  r1.Begin();
  // Steps over kApplicationFeedback and kRemb, which come before the item with the values.
  r1.Iterate();
  ASSERT_EQ(K::kRembItem, r1.Iterate());
  EXPECT_EQ(4000u, r1.Element().bitrate);
  EXPECT_EQ(std::vector<uint32_t>{77}, r1.Element().ssrcs);

  // TMMBR: exponent 3, mantissa 125000 -> 1000 kbit/s, overhead 40.
  const uint32_t word = (3u << 26) | (125000u << 9) | 40u;
  ByteList tmmbr = Packet(3, 205, Cat({U32(1), U32(0), U32(0x99), U32(word)}));
  RtcpReader r2(tmmbr.data(), tmmbr.size(), true);
  r2.Begin();
  ASSERT_EQ(K::kTmmbrItem, r2.Iterate());
  EXPECT_EQ(0x99u, r2.Element().mediaSsrc);
  EXPECT_EQ(1000u, r2.Element().bitrate);
  EXPECT_EQ(40, r2.Element().measuredOverhead);

  // A peer's large exponent saturates instead of wrapping to a tiny rate.
  ByteList big = Packet(15, 206, Cat({U32(1), U32(0), ByteList{'R', 'E', 'M', 'B'},
                                   ByteList{0, 0xFC, 0x00, 0x01}}));
  // 0xFC is exponent 63 with the top mantissa bits 0, and the mantissa is 1. The SSRC count is 0,
  // and an item is given all the same.
  RtcpReader r3(big.data(), big.size(), true);
  r3.Begin();
  r3.Iterate();
  ASSERT_EQ(K::kRembItem, r3.Iterate());
  EXPECT_EQ(0xFFFFFFFFu, r3.Element().bitrate);

  ByteList rpsi = Packet(3, 206, Cat({U32(1), U32(2), ByteList{8, 96, 0x81, 0}}));
  RtcpReader r4(rpsi.data(), rpsi.size(), true);
  // 4 bytes of feedback less 16 bits for the first two bytes and 8 of padding leave 8 valid bits,
  // the byte 0x81.
  ASSERT_EQ(K::kRpsi, r4.Begin());
  EXPECT_EQ(96, r4.Element().payloadType);
  EXPECT_EQ(8, r4.Element().numberOfValidBits);
  EXPECT_EQ(0x81, r4.Element().nativeBitString[0]);

  ByteList xr = Packet(0, 207, Cat({U32(3), VoipBlock()}));
  // 4 bytes of header, 4 of sender SSRC and the 36 of the block.
  ASSERT_EQ(44u, xr.size());
  RtcpReader r5(xr.data(), xr.size(), true);
  ASSERT_EQ(K::kXrVoipMetrics, r5.Begin());
  EXPECT_EQ(0x55u, r5.Element().mediaSsrc);
  EXPECT_EQ(1, r5.Element().metrics.lossRate);
  // Bytes 4 and 5 of the metrics hold 5 and 6, read big-endian; in the same way byte 20 holds 21
  // and bytes 24 and 25 hold 25 and 26.
  EXPECT_EQ(0x0506, r5.Element().metrics.burstDuration);
  EXPECT_EQ(21, r5.Element().metrics.RXconfig);
  EXPECT_EQ((25 << 8) | 26, r5.Element().metrics.JBmax);
}

TEST(RtcpReader, LengthFieldsThatWrapEndTheCompound) {
  // A later packet whose length field makes 65536 bytes must not hang the
  // reader: it lies past the buffer, so the compound ends.
  for (uint16_t field : {16383, 32767, 49151, 65535}) {
    ByteList compound = Cat({Rr0(), ByteList{0x80, 201, 0, 0}, U32(1)});
    // The second packet starts at byte 8 of 16, so its length field is at byte 10, 6 from the end.
    WriteBigEndian16(&compound[compound.size() - 6], field);
    EXPECT_EQ(std::vector<K>{K::kReceiverReport}, Kinds(compound)) << field;
  }
  // A packet running past the buffer ends the compound; what came before
  // stays read.
  ByteList cut = Cat({Rr0(), Packet(0, 201, Cat({U32(1), U32(2)}))});
  // Leaves 11 bytes for a packet that claims 12.
  cut.pop_back();
  EXPECT_EQ(std::vector<K>{K::kReceiverReport}, Kinds(cut));
}

}  // namespace
}  // namespace morva
