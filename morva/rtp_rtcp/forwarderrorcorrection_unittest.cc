/*
 * Checks the parity code from both ends. FecGroup builds media packets whose bytes follow from
 * their sequence numbers and runs GenerateFEC over them; the mask and header tests inspect the
 * result directly. The loss tests instead wrap media and parity in RED and push them through
 * FecLoop, which parses each packet, hands it to ReceiverFEC and records by sequence number what
 * comes back. A recovery passes only when the delivered bytes equal the packet that was held back,
 * RTP header included.
 */
#include "morva/rtp_rtcp/forwarderrorcorrection.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "morva/rtp_rtcp/fecpacketmasks.h"
#include "morva/rtp_rtcp/receiverfec.h"
#include "morva/rtp_rtcp/rtpheaderparser.h"
#include "morva/rtp_rtcp/rtputility.h"

namespace morva {
namespace {

using Fec = ForwardErrorCorrection;
// The three payload types stay below 128, because the top bit of their byte is used for the marker
// in an RTP header and for the "more blocks follow" flag in a RED header.
constexpr uint8_t kMediaPt = 100;
constexpr uint8_t kRedPt = 96;
constexpr uint8_t kFecPt = 97;
constexpr uint32_t kSsrc = 0x11223344;

// Time stamp and payload are functions of the sequence number, so a recovery that mixes up two
// packets shows as a byte difference. The payload must stay within 1488 bytes to fit the 1500-byte
// buffer after the header.
Fec::Packet MediaPacket(uint16_t seq, uint16_t payloadLength, bool marker) {
  Fec::Packet p;
  p.length = static_cast<uint16_t>(12 + payloadLength);
  p.data[0] = 0x80;
  p.data[1] = static_cast<uint8_t>((marker ? 0x80 : 0) | kMediaPt);
  WriteBigEndian16(p.data + 2, seq);
  // Integer division gives three neighbours the same time stamp, like packets of one frame: 6, 7
  // and 8 all get 18000, and 9 gets 27000.
  WriteBigEndian32(p.data + 4, 9000u * (seq / 3));
  WriteBigEndian32(p.data + 8, kSsrc);
  for (int i = 0; i < payloadLength; ++i) {
    p.data[12 + i] = static_cast<uint8_t>(seq * 7 + i);
  }
  return p;
}

// Media packets and the parity generated over them.
struct FecGroup {
  // The media list points into store, so store must not grow, shrink or be copied to another group
  // afterwards. The parity packets in out belong to fec and last until its next GenerateFEC call.
  FecGroup(std::vector<Fec::Packet> packets, uint8_t rate)
      : store(std::move(packets)) {
    for (auto& p : store) media.push_back(&p);
    EXPECT_EQ(0, fec.GenerateFEC(media, rate, 0, false, out));
  }
  Fec fec{1};
  std::vector<Fec::Packet> store;
  Fec::PacketList media;
  Fec::PacketList out;
};

TEST(ForwardErrorCorrection, NumberOfFecPackets) {
  struct Case {
    int n;
    uint8_t f;
    int expected;
  } cases[] = {{1, 1, 1}, {1, 0, 0}, {10, 100, 4}, {48, 255, 48}, {4, 64, 1}};
  // The count is near n * f / 256: 10 at 100 is 3.9 and gives 4, 48 at 255 is 47.8 and gives 48. A
  // factor above zero still gives one packet when the share is tiny, as 1 at 1 shows, while factor
  // 0 gives none.
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Fec::NumFecPackets(c.n, c.f))
        << c.n << " " << int(c.f);
  }
  EXPECT_EQ(18, Fec::PacketOverhead());
}

TEST(ForwardErrorCorrection, EveryMaskCoversEveryPacket) {
  // Room for the largest case, 48 rows of 6 bytes each.
  uint8_t mask[48 * 6];
  for (int k = 1; k <= 48; ++k) {
    const int bytes = k <= 16 ? 2 : 6;
    for (int m = 1; m <= k; ++m) {
      FecPacketMask(k, m, bytes, mask);
      for (int i = 0; i < k; ++i) {
        bool covered = false;
        for (int r = 0; r < m; ++r) {
          // Media packet i is bit i % 8, counted from the top, of byte i / 8 in the row. Packet 9
          // is therefore 0x40 in the second byte.
          covered |= (mask[r * bytes + i / 8] & (0x80 >> (i % 8))) != 0;
        }
        ASSERT_TRUE(covered) << k << " " << m << " " << i;
      }
      // No bit past the group.
      for (int r = 0; r < m; ++r) {
        for (int i = k; i < bytes * 8; ++i) {
          ASSERT_EQ(0, mask[r * bytes + i / 8] & (0x80 >> (i % 8)));
        }
      }
    }
  }
}

TEST(ForwardErrorCorrection, FixedMasksAreExact) {
  // Rows in hexadecimal, 16 bits up to 16 media packets, else 48.
  struct Case {
    int k;
    int m;
    std::vector<uint64_t> rows;
  } cases[] = {
      {1, 1, {0x8000}},
      {2, 1, {0xC000}},
      {2, 2, {0xC000, 0x8000}},
      {3, 2, {0xC000, 0xA000}},
      {3, 3, {0xC000, 0xA000, 0x6000}},
      {4, 1, {0xF000}},
      {4, 2, {0xC000, 0xB000}},
      {4, 4, {0xC000, 0xA000, 0x3000, 0x5000}},
      {8, 3, {0xC500, 0x9200, 0x6A00}},
      {12, 4, {0x8B20, 0x14B0, 0x22D0, 0x4550}},
      {17, 1, {0xFFFF80000000}},
      {17, 2, {0xCECE00000000, 0xB93980000000}},
      {48, 1, {0xFFFFFFFFFFFF}},
  };
  for (const Case& c : cases) {
    const int bytes = c.k <= 16 ? 2 : 6;
    uint8_t mask[48 * 6];
    FecPacketMask(c.k, c.m, bytes, mask);
    for (int r = 0; r < c.m; ++r) {
      uint64_t row = 0;
      // The first mask byte ends up highest, so bytes 0xC0 0x00 read as 0xC000, which covers
      // packets 0 and 1.
      for (int b = 0; b < bytes; ++b) row = row << 8 | mask[r * bytes + b];
      EXPECT_EQ(c.rows[static_cast<size_t>(r)], row)
          << "k " << c.k << " m " << c.m << " row " << r;
    }
  }
}

TEST(ForwardErrorCorrection, GenerationRefusesBadGroups) {
  Fec fec(1);
  Fec::PacketList fecPackets;
  Fec::PacketList media;
  EXPECT_EQ(-1, fec.GenerateFEC(media, 100, 0, false, fecPackets));
  std::vector<Fec::Packet> store;
  // One packet more than the 48 a group may hold.
  for (int i = 0; i < 49; ++i) store.push_back(MediaPacket(i, 100, false));
  for (auto& p : store) media.push_back(&p);
  EXPECT_EQ(-1, fec.GenerateFEC(media, 100, 0, false, fecPackets));
  media.resize(3);
  // Four important packets are asked for in a group of three; the next call tries a negative
  // count.
  EXPECT_EQ(-1, fec.GenerateFEC(media, 100, 4, false, fecPackets));
  EXPECT_EQ(-1, fec.GenerateFEC(media, 100, -1, false, fecPackets));
  // One byte short of the fixed RTP header.
  store[0].length = 11;
  EXPECT_EQ(-1, fec.GenerateFEC(media, 100, 0, false, fecPackets));
  // The longest media packet is 1454 bytes: 1500 less 28 for the transport and 18 for the parity
  // headers. 1455 is the first length refused.
  store[0].length = 1455;
  EXPECT_EQ(-1, fec.GenerateFEC(media, 100, 0, false, fecPackets));
  store[0].length = 1454;
  EXPECT_EQ(0, fec.GenerateFEC(media, 100, 0, false, fecPackets));
  EXPECT_EQ(1u, fecPackets.size());
  // The arguments are those of the successful call, but the output list still holds its parity
  // packet. Generation insists on an empty list, hence the clear below.
  EXPECT_EQ(-1, fec.GenerateFEC(media, 100, 0, false, fecPackets));
  fecPackets.clear();
  // A factor of 0 is a valid request for no protection, so it succeeds and leaves the list empty.
  EXPECT_EQ(0, fec.GenerateFEC(media, 0, 0, false, fecPackets));
  EXPECT_TRUE(fecPackets.empty());
}

TEST(ForwardErrorCorrection, HeaderFieldsAndWideMasks) {
  std::vector<Fec::Packet> packets;
  // Seventeen packets are one more than a 16-bit mask can name, which forces the 6-byte mask and
  // the L bit.
  for (int i = 0; i < 17; ++i) {
    packets.push_back(
        MediaPacket(static_cast<uint16_t>(500 + i), 50 + i, i == 16));
  }
  FecGroup group(std::move(packets), 1);
  ASSERT_EQ(1u, group.out.size());
  const Fec::Packet& f = *group.out.front();
  EXPECT_EQ(0x40, f.data[0] & 0xC0);  // E clear, L set
  EXPECT_EQ(500, ReadBigEndian16(f.data + 2));
  // The last packet has the longest payload, 50 + 16 = 66 bytes. The parity packet adds 10 bytes
  // of FEC header and 8 of level header with the wide mask.
  EXPECT_EQ(66 + 18, f.length);
  EXPECT_EQ(66, ReadBigEndian16(f.data + 10));
  EXPECT_EQ(std::vector<uint8_t>({0xFF, 0xFF, 0x80, 0, 0, 0}),
            std::vector<uint8_t>(f.data + 12, f.data + 18));
  // A hole in the sequence numbers widens the mask: 10, 11, 13.
  FecGroup holes({MediaPacket(10, 20, false), MediaPacket(11, 20, false),
                  MediaPacket(13, 20, true)},
                 1);
  const Fec::Packet& h = *holes.out.front();
  EXPECT_EQ(0, h.data[0] & 0x40);
  // Bits count from the base sequence number 10, so 10, 11 and 13 set bits 0, 1 and 3, which is
  // 1101 0000. The bit for the absent 12 stays clear.
  EXPECT_EQ(0xD0, h.data[12]);
  EXPECT_EQ(0x00, h.data[13]);
}

// Feeds packets through the receive front end and records what it delivers.
class FecLoop : public RecoveredPacketReceiver {
 public:
  FecLoop() { receiver.SetPayloadTypeFEC(kFecPt); }
  int32_t OnRecoveredPacket(const RtpHeaderInfo& header, const uint8_t* payload,
                            uint16_t length) override {
    // Steps back from the payload to the start of the RTP header so that the whole packet can be
    // compared. A repeated sequence number replaces its entry, so the size of the map counts
    // distinct packets.
    delivered[header.sequenceNumber] =
        std::vector<uint8_t>(payload - header.headerLength, payload + length);
    return 0;
  }
  // Keeps the marker, time stamp and SSRC of the given header, swaps in the RED payload type and
  // the given sequence number, and adds the one-byte header of a last block before the body.
  int32_t AddRed(const uint8_t* rtpHeader, uint16_t seq, uint8_t innerPt,
                 const uint8_t* body, size_t length) {
    std::vector<uint8_t> red(rtpHeader, rtpHeader + 12);
    red[1] = static_cast<uint8_t>((red[1] & 0x80) | kRedPt);
    WriteBigEndian16(&red[2], seq);
    red.push_back(innerPt);
    red.insert(red.end(), body, body + length);
    return AddRaw(red);
  }
  // Processing runs after each accepted packet, so a test can look at delivered as soon as the
  // call returns. A header that does not parse and a refused RED body both give -1.
  int32_t AddRaw(const std::vector<uint8_t>& red) {
    RtpHeaderInfo h;
    if (!RtpHeaderParser(red.data(), red.size()).Parse(h, nullptr)) return -1;
    bool isFec = false;
    if (receiver.AddReceivedFECPacket(
            h, red.data(), static_cast<uint16_t>(red.size() - h.headerLength),
            isFec) != 0) {
      return -1;
    }
    return receiver.ProcessReceivedFEC();
  }
  int32_t AddMedia(const Fec::Packet& p) {
    return AddRed(p.data, ReadBigEndian16(p.data + 2), kMediaPt, p.data + 12,
                  p.length - 12u);
  }
  // A parity packet has no RTP header of its own here; it borrows that of the last media packet
  // and takes a separate sequence number.
  int32_t AddFec(const Fec::Packet& f, uint16_t seq, const Fec::Packet& last) {
    return AddRed(last.data, seq, kFecPt, f.data, f.length);
  }
  ReceiverFEC receiver{1, this};
  std::map<uint16_t, std::vector<uint8_t>> delivered;
};

std::vector<uint8_t> Bytes(const Fec::Packet& p) {
  return std::vector<uint8_t>(p.data, p.data + p.length);
}

TEST(ForwardErrorCorrection, RecoversOneLossPerParityPacket) {
  std::vector<Fec::Packet> packets;
  for (int i = 0; i < 10; ++i) {
    // The numbers run over the wrap: 65530 to 65535, then 0 to 3. Index 1 is 65531 and index 8 is
    // 2.
    packets.push_back(
        MediaPacket(static_cast<uint16_t>(65530 + i), 100 + 13 * i, i == 9));
  }
  FecGroup group(std::move(packets), 100);
  std::vector<Fec::Packet>& store = group.store;
  Fec::PacketList& out = group.out;
  ASSERT_EQ(4u, out.size());
  FecLoop loop;
  // 65531 and 2 are lost; they sit in different parity packets.
  for (const auto& p : store) {
    const uint16_t seq = ReadBigEndian16(p.data + 2);
    if (seq != 65531 && seq != 2) {
      ASSERT_EQ(0, loop.AddMedia(p));
    }
  }
  // Parity continues the numbering after the last media packet, which is 3.
  uint16_t fecSeq = 4;
  for (const Fec::Packet* f : out) {
    ASSERT_EQ(0, loop.AddFec(*f, fecSeq++, store.back()));
  }
  ASSERT_EQ(1u, loop.delivered.count(65531));
  ASSERT_EQ(1u, loop.delivered.count(2));
  // Version, sequence number, SSRC, marker, type, time stamp and payload.
  EXPECT_EQ(Bytes(store[1]), loop.delivered[65531]);
  EXPECT_EQ(Bytes(store[8]), loop.delivered[2]);
}

TEST(ForwardErrorCorrection, RecoveryCascades) {
  Fec fec(1);
  std::vector<Fec::Packet> store;
  for (int i = 0; i < 4; ++i)
    store.push_back(MediaPacket(100 + i, 40 + i, i == 3));
  Fec::PacketList media;
  for (auto& p : store) media.push_back(&p);
  Fec::PacketList out;
  // 4 * 255 / 256 is just under 4 and gives four parity packets, as many as there are media
  // packets.
  ASSERT_EQ(0, fec.GenerateFEC(media, 255, 0, false, out));
  ASSERT_EQ(4u, out.size());
  std::vector<const Fec::Packet*> rows(out.begin(), out.end());
  // Rows cover {0,1}, {0,2}, {2,3}, {1,3}. 100 and 102 are lost.
  FecLoop loop;
  ASSERT_EQ(0, loop.AddMedia(store[1]));
  ASSERT_EQ(0, loop.AddMedia(store[3]));
  ASSERT_EQ(0, loop.AddFec(*rows[1], 201, store[3]));
  EXPECT_EQ(2u, loop.delivered.size());  // two losses under one row
  // Row 0 lacks only 100, since 101 has arrived, so 100 is rebuilt. That leaves the waiting row 1
  // with only 102 missing, and the same call recovers it too.
  ASSERT_EQ(0, loop.AddFec(*rows[0], 200, store[3]));
  ASSERT_EQ(4u, loop.delivered.size());
  EXPECT_EQ(Bytes(store[0]), loop.delivered[100]);
  EXPECT_EQ(Bytes(store[2]), loop.delivered[102]);
}

TEST(ForwardErrorCorrection, DuplicatesAndUselessParity) {
  FecGroup group({MediaPacket(7, 30, false), MediaPacket(8, 30, true)}, 1);
  std::vector<Fec::Packet>& store = group.store;
  Fec::PacketList& out = group.out;
  FecLoop loop;
  ASSERT_EQ(0, loop.AddMedia(store[0]));
  ASSERT_EQ(0, loop.AddMedia(store[0]));
  EXPECT_EQ(1u, loop.delivered.size());
  // An all-zero mask protects nothing: it is dropped and nothing recovered.
  Fec::Packet zero = *out.front();
  // With the L bit clear the mask is the two bytes after the 10-byte FEC header and the 2-byte
  // protection length.
  zero.data[12] = zero.data[13] = 0;
  ASSERT_EQ(0, loop.AddFec(zero, 9, store[1]));
  EXPECT_EQ(1u, loop.delivered.size());
  ASSERT_EQ(0, loop.AddFec(*out.front(), 10, store[1]));
  EXPECT_EQ(Bytes(store[1]), loop.delivered[8]);
}

TEST(ForwardErrorCorrection, HostileParityAndRedIsRefused) {
  FecGroup group({MediaPacket(7, 30, false), MediaPacket(8, 30, true)}, 1);
  std::vector<Fec::Packet>& store = group.store;
  Fec::PacketList& out = group.out;
  FecLoop loop;
  ASSERT_EQ(0, loop.AddMedia(store[0]));
  // A protection length past the packet's end, and a length recovery that
  // would make a packet over 1500 bytes, recover nothing.
  Fec::Packet longProtection = *out.front();
  WriteBigEndian16(longProtection.data + 10, 1400);
  ASSERT_EQ(0, loop.AddFec(longProtection, 9, store[1]));
  Fec::Packet longRecovery = *out.front();
  WriteBigEndian16(longRecovery.data + 8, 0xFFFF);
  ASSERT_EQ(0, loop.AddFec(longRecovery, 10, store[1]));
  // A 6-byte mask in a packet too short to hold it.
  Fec::Packet shortWide = *out.front();
  shortWide.data[0] |= 0x40;
  // The wide mask needs 10 + 8 = 18 bytes of headers, two more than this packet has.
  shortWide.length = 16;
  WriteBigEndian16(shortWide.data + 10, 0);
  ASSERT_EQ(0, loop.AddFec(shortWide, 11, store[1]));
  EXPECT_EQ(1u, loop.delivered.size());

  std::vector<uint8_t> header(store[1].data, store[1].data + 12);
  header[1] = kRedPt;
  auto red = [&](std::vector<uint8_t> body) {
    std::vector<uint8_t> p = header;
    p.insert(p.end(), body.begin(), body.end());
    return p;
  };
  // No RED header at all; F set with fewer than 4 bytes; a time-stamp offset
  // of 1; a block of L - 4 bytes; a second redundant block.
  EXPECT_EQ(-1, loop.AddRaw(red({})));
  EXPECT_EQ(-1, loop.AddRaw(red({0x80 | kMediaPt, 0, 0})));
  // After the payload type come 14 bits of time-stamp offset and 10 bits of block length. The
  // bytes 0x00 0x04 0x00 therefore mean offset 1 and length 0.
  EXPECT_EQ(-1, loop.AddRaw(red({0x80 | kMediaPt, 0, 0x04, 0, kFecPt})));
  EXPECT_EQ(-1, loop.AddRaw(red({0x80 | kMediaPt, 0, 0, 2, kFecPt, 1})));
  EXPECT_EQ(-1, loop.AddRaw(red({0x80 | kMediaPt, 0, 0, 1, 0x80, 1, 2})));
  // Without a payload type for parity nothing is taken.
  ReceiverFEC unset(1, &loop);
  RtpHeaderInfo h;
  std::vector<uint8_t> p = red({kMediaPt, 1, 2});
  ASSERT_TRUE(RtpHeaderParser(p.data(), p.size()).Parse(h, nullptr));
  bool isFec = true;
  EXPECT_EQ(-1, unset.AddReceivedFECPacket(h, p.data(), 3, isFec));
  EXPECT_EQ(1u, loop.delivered.size());
}

TEST(ForwardErrorCorrection, RedWithRedundantMediaBlock) {
  // One block of media followed by parity under the same sequence number.
  FecGroup group({MediaPacket(20, 10, false), MediaPacket(21, 10, true)}, 1);
  std::vector<Fec::Packet>& store = group.store;
  Fec::PacketList& out = group.out;
  FecLoop loop;
  std::vector<uint8_t> p(store[0].data, store[0].data + 12);
  p[1] = kRedPt;
  // The set top bit announces a 4-byte block header: media payload type, offset 0 and length 10.
  // The parity type that follows has the bit clear and so marks the last block, whose data runs to
  // the end.
  p.push_back(0x80 | kMediaPt);
  p.push_back(0);
  p.push_back(0);
  p.push_back(10);
  p.push_back(kFecPt);
  p.insert(p.end(), store[0].data + 12, store[0].data + 22);
  p.insert(p.end(), out.front()->data, out.front()->data + out.front()->length);
  // One call delivers both packets: 20 comes straight from the first block, and 21 from the parity
  // over the pair.
  ASSERT_EQ(0, loop.AddRaw(p));
  EXPECT_EQ(Bytes(store[0]), loop.delivered[20]);
  EXPECT_EQ(Bytes(store[1]), loop.delivered[21]);
}

}  // namespace
}  // namespace morva
