/*
 * Builds XOR parity packets over groups of media packets and uses them to rebuild lost ones. On
 * the sending side GenerateFEC fills this object's own buffers and hands out pointers to them. On
 * the receiving side DecodeFEC sorts arrivals into the recovered list and the pending parity list,
 * linking parity to the media packets it covers in whichever order they arrive; AttemptRecovery
 * then rebuilds a packet where parity lacks exactly one. Rebuilt packets are linked in like
 * received ones, so one recovery can enable another.
 */
#include "morva/rtp_rtcp/forwarderrorcorrection.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "morva/rtp_rtcp/fecpacketmasks.h"
#include "morva/rtp_rtcp/rtputility.h"
#include "morva/system/trace.h"

namespace morva {

namespace {

const char kGenerateFecName[] = "morva::ForwardErrorCorrection::GenerateFEC";

// A wrap is assumed when one number is below 0x00FF and the other above 0xFF00; then the smaller
// is the later, so 3 follows 65534.
uint16_t FecLaterSeq(uint16_t a, uint16_t b) {
  const bool wrap = (a < 0x00FF && b > 0xFF00) || (a > 0xFF00 && b < 0x00FF);
  if (!wrap) return b > a ? b : a;
  return b < a ? b : a;
}

}  // namespace

bool ForwardErrorCorrection::SeqBefore(uint16_t a, uint16_t b) {
  return a != b && FecLaterSeq(a, b) == b;
}

ForwardErrorCorrection::ForwardErrorCorrection(int32_t id)
    : id_(id), generatedFecPackets_(kMaxMediaPackets) {}

ForwardErrorCorrection::~ForwardErrorCorrection() = default;

// The factor is in 1/256 and the product is rounded: 10 packets at 64 give 768 >> 8 = 3. At 10
// they give 228 >> 8 = 0, raised to 1. Even a factor of 255 gives no more parity than media
// packets, so the generated buffers suffice for a full group.
int ForwardErrorCorrection::NumFecPackets(int numMediaPackets,
                                          uint8_t protectionFactor) {
  int n = (numMediaPackets * protectionFactor + 128) >> 8;
  if (protectionFactor > 0 && n == 0) n = 1;
  return n;
}

int32_t ForwardErrorCorrection::GenerateFEC(const PacketList& mediaPackets,
                                            uint8_t protectionFactor,
                                            int numImportantPackets,
                                            bool /*useUnequalProtection*/,
                                            PacketList& fecPackets) {
  const int n = static_cast<int>(mediaPackets.size());
  if (n == 0) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s media packet list is empty",
               kGenerateFecName);
    return -1;
  }
  // Parity still waiting sits in the same buffers that are cleared below, so a new group must not
  // start over it.
  if (!fecPackets.empty()) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_,
               "%s FEC packet list is not empty", kGenerateFecName);
    return -1;
  }
  if (n > kMaxMediaPackets) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_,
               "%s can only protect %d media packets per frame; %d requested",
               kGenerateFecName, kMaxMediaPackets, n);
    return -1;
  }
  if (numImportantPackets > n) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_,
               "Number of important packets (%d) greater than number of media "
               "packets (%d)",
               numImportantPackets, n);
    return -1;
  }
  if (numImportantPackets < 0) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_,
               "Number of important packets (%d) less than zero",
               numImportantPackets);
    return -1;
  }
  // Leaves room for the larger parity headers and the transport overhead, so that parity over the
  // longest packet still fits its buffer.
  constexpr int kMaxMediaLength = kPacketBufferSize - kFecHeaderSize -
                                  kUlpHeaderSizeLBitSet - kTransportOverhead;
  for (const Packet* p : mediaPackets) {
    // A shorter packet would make the payload length below negative and, as 16 bits, huge.
    if (p->length < kRtpHeaderSize) {
      Trace::Add(kTraceError, kTraceRtpRtcp, id_,
                 "%s media packet (%d bytes) is smaller than RTP header",
                 kGenerateFecName, p->length);
      return -1;
    }
    if (p->length > kMaxMediaLength) {
      Trace::Add(kTraceError, kTraceRtpRtcp, id_,
                 "%s media packet (%d bytes) with overhead is larger than "
                 "MTU(%d)",
                 kGenerateFecName, p->length, kPacketBufferSize);
      return -1;
    }
  }
  const int m = NumFecPackets(n, protectionFactor);
  if (m == 0) return 0;
  for (int i = 0; i < m; ++i) {
    Packet& fec = generatedFecPackets_[static_cast<size_t>(i)];
    // The whole buffer must be zero, since a longer packet may later be XORed into bytes the first
    // copy did not reach.
    std::memset(fec.data, 0, sizeof(fec.data));
    fec.length = 0;
    fecPackets.push_back(&fec);
  }

  // The table's rows for (n, m), then widened over sequence-number holes:
  // the column of each packet is its distance from the first one.
  const int tableBytes = n <= 16 ? kMaskSizeLBitClear : kMaskSizeLBitSet;
  uint8_t table[kMaxFecPackets * kMaskSizeLBitSet];
  FecPacketMask(n, m, tableBytes, table);
  const uint16_t firstSeq = ReadBigEndian16(mediaPackets.front()->data + 2);
  const uint16_t lastSeq = ReadBigEndian16(mediaPackets.back()->data + 2);
  // The 16-bit difference survives a wrap: 65534, 65535 and 1 span 3, which for n = 3 shows a
  // hole, and they get columns 0, 1 and 3.
  const int span = static_cast<uint16_t>(lastSeq - firstSeq);
  const bool holes = n > 1 && span - n + 1 > 0;
  std::vector<int> column(static_cast<size_t>(n));
  int columns = n;
  {
    int i = 0;
    for (const Packet* p : mediaPackets) {
      const uint16_t seq = ReadBigEndian16(p->data + 2);
      column[static_cast<size_t>(i)] =
          holes ? static_cast<uint16_t>(seq - firstSeq) : i;
      ++i;
    }
    if (holes) columns = std::min(span + 1, kMaxMediaPackets);
  }
  // The width follows the columns, not n: ten packets spread over 20 numbers need the long mask.
  const bool lBit = columns > 16;
  const int ulpHeaderSize =
      lBit ? kUlpHeaderSizeLBitSet : kUlpHeaderSizeLBitClear;
  const int maskBytes = lBit ? kMaskSizeLBitSet : kMaskSizeLBitClear;
  const int payloadOffset = kFecHeaderSize + ulpHeaderSize;

  int row = 0;
  for (Packet* fec : fecPackets) {
    const uint8_t* tableRow = table + row * tableBytes;
    uint8_t mask[kMaskSizeLBitSet] = {};
    bool first = true;
    int i = 0;
    for (const Packet* media : mediaPackets) {
      // The table is read by position i but the mask sent is written by column, so the receiver
      // can add the column to the base number.
      const int col = column[static_cast<size_t>(i)];
      const bool set = (tableRow[i / 8] & (0x80 >> (i % 8))) != 0;
      ++i;
      // A column past the mask's end cannot be named on the wire, so the packet must stay out of
      // the XOR too.
      if (!set || col >= kMaxMediaPackets) continue;
      mask[col / 8] |= static_cast<uint8_t>(0x80 >> (col % 8));
      const uint16_t payloadLength =
          static_cast<uint16_t>(media->length - kRtpHeaderSize);
      const uint16_t fecLength =
          static_cast<uint16_t>(payloadLength + payloadOffset);
      uint8_t lengthField[2];
      WriteBigEndian16(lengthField, payloadLength);
      // Bytes 2 and 3 are passed over because the base number goes there; XORing the lengths lets
      // the receiver learn the lost packet's size.
      if (first) {
        std::memcpy(fec->data, media->data, 2);
        std::memcpy(fec->data + 4, media->data + 4, 4);
        std::memcpy(fec->data + 8, lengthField, 2);
        std::memcpy(fec->data + payloadOffset, media->data + kRtpHeaderSize,
                    payloadLength);
        first = false;
      } else {
        fec->data[0] ^= media->data[0];
        fec->data[1] ^= media->data[1];
        for (int b = 4; b < 8; ++b) fec->data[b] ^= media->data[b];
        fec->data[8] ^= lengthField[0];
        fec->data[9] ^= lengthField[1];
        uint8_t* out = fec->data + payloadOffset;
        const uint8_t* in = media->data + kRtpHeaderSize;
        for (uint16_t b = 0; b < payloadLength; ++b) out[b] ^= in[b];
      }
      // The longest packet sets the length and shorter ones count as zero-padded: payloads of 1000
      // and 1200 bytes give 1200 bytes of parity.
      fec->length = std::max(fec->length, fecLength);
    }
    // Headers: E clear, L by the width, SN base, protection length, mask.
    fec->data[0] = static_cast<uint8_t>(fec->data[0] & 0x7F);
    if (lBit) {
      fec->data[0] |= 0x40;
    } else {
      fec->data[0] &= 0xBF;
    }
    std::memcpy(fec->data + 2, mediaPackets.front()->data + 2, 2);
    const int protectionLength =
        fec->length > payloadOffset ? fec->length - payloadOffset : 0;
    if (fec->length < payloadOffset)
      fec->length = static_cast<uint16_t>(payloadOffset);
    WriteBigEndian16(fec->data + 10, static_cast<uint16_t>(protectionLength));
    std::memcpy(fec->data + 12, mask, static_cast<size_t>(maskBytes));
    ++row;
  }
  return 0;
}

void ForwardErrorCorrection::ResetState(RecoveredPacketList& recovered) {
  fecPacketReceived_ = false;
  recovered.clear();
  fecPacketList_.clear();
}

// The front holds the oldest number, since both insertions keep the list in order.
void ForwardErrorCorrection::DiscardOldPackets(RecoveredPacketList& recovered) {
  while (recovered.size() > kMaxRecoveredPackets) recovered.pop_front();
}

void ForwardErrorCorrection::InsertMediaPacket(ReceivedPacket& packet,
                                               RecoveredPacketList& recovered) {
  for (const auto& r : recovered) {
    if (r->seqNum == packet.seqNum) return;  // a duplicate
  }
  auto entry = std::make_unique<RecoveredPacket>();
  entry->wasRecovered = false;
  entry->returned = true;  // the video receiver has it already
  entry->seqNum = packet.seqNum;
  entry->pkt = packet.pkt;
  // Refers to the heap object, which stays put while the list takes over its pointer and sorts.
  const RecoveredPacket& ref = *entry;
  recovered.push_back(std::move(entry));
  recovered.sort([](const std::unique_ptr<RecoveredPacket>& a,
                    const std::unique_ptr<RecoveredPacket>& b) {
    return SeqBefore(a->seqNum, b->seqNum);
  });
  LinkRecovered(ref);
}

// Serves parity that came before its media; InsertFecPacket looks up the opposite case itself.
void ForwardErrorCorrection::LinkRecovered(const RecoveredPacket& packet) {
  for (FecPacket& fec : fecPacketList_) {
    for (ProtectedPacket& p : fec.protectedPackets) {
      if (p.seqNum == packet.seqNum) p.pkt = packet.pkt;
    }
  }
}

void ForwardErrorCorrection::InsertFecPacket(
    ReceivedPacket& packet, const RecoveredPacketList& recovered) {
  fecPacketReceived_ = true;
  for (const FecPacket& f : fecPacketList_) {
    if (f.seqNum == packet.seqNum) return;  // a duplicate
  }
  const Packet& data = *packet.pkt;
  // The headers must fit in the packet, and the protected bytes in both the
  // packet and a recovered packet's buffer: a short packet or a protection
  // length from the wire past either would have recovery read or write past
  // a buffer's end. Such a packet is dropped with a line that says why.
  if (data.length < kFecHeaderSize + kUlpHeaderSizeLBitClear) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, id_,
               "FEC packet %u is too short (%d bytes).", packet.seqNum,
               data.length);
    return;
  }
  const bool lBit = (data.data[0] & 0x40) != 0;
  const int ulpHeaderSize =
      lBit ? kUlpHeaderSizeLBitSet : kUlpHeaderSizeLBitClear;
  const int maskBytes = lBit ? kMaskSizeLBitSet : kMaskSizeLBitClear;
  if (data.length < kFecHeaderSize + ulpHeaderSize) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, id_,
               "FEC packet %u is too short (%d bytes).", packet.seqNum,
               data.length);
    return;
  }
  const int protectionLength = ReadBigEndian16(data.data + 10);
  if (protectionLength > data.length - kFecHeaderSize - ulpHeaderSize ||
      protectionLength > kPacketBufferSize - kRtpHeaderSize) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, id_,
               "FEC packet %u has a protection length of %d past its end.",
               packet.seqNum, protectionLength);
    return;
  }
  FecPacket fec;
  fec.seqNum = packet.seqNum;
  fec.ssrc = packet.ssrc;
  fec.pkt = packet.pkt;
  const uint16_t snBase = ReadBigEndian16(data.data + 2);
  for (int i = 0; i < maskBytes * 8; ++i) {
    if ((data.data[12 + i / 8] & (0x80 >> (i % 8))) == 0) continue;
    ProtectedPacket p;
    // The cast wraps: base 65534 with bit 3 names packet 1.
    p.seqNum = static_cast<uint16_t>(snBase + i);
    fec.protectedPackets.push_back(p);
  }
  if (fec.protectedPackets.empty()) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, id_,
               "FEC packet %u has an all-zero packet mask.", fec.seqNum);
    return;
  }
  // A member not found keeps a null pkt, the sign by which AttemptRecovery counts it as missing.
  for (ProtectedPacket& p : fec.protectedPackets) {
    for (const auto& r : recovered) {
      if (r->seqNum == p.seqNum) {
        p.pkt = r->pkt;
        break;
      }
    }
  }
  fecPacketList_.push_back(std::move(fec));
  fecPacketList_.sort([](const FecPacket& a, const FecPacket& b) {
    return SeqBefore(a.seqNum, b.seqNum);
  });
  if (fecPacketList_.size() > static_cast<size_t>(kMaxFecPackets)) {
    fecPacketList_.pop_front();
  }
}

void ForwardErrorCorrection::InsertPackets(ReceivedPacketList& received,
                                           RecoveredPacketList& recovered) {
  while (!received.empty()) {
    ReceivedPacket& packet = *received.front();
    if (packet.pkt) {
      if (packet.isFec) {
        InsertFecPacket(packet, recovered);
      } else {
        InsertMediaPacket(packet, recovered);
      }
    }
    received.pop_front();
  }
  // Trimmed after the batch, so parity within it can still link to packets about to be dropped.
  DiscardOldPackets(recovered);
}

// Needs exactly one member without pkt. XOR undoes itself: if parity byte 0x66 covers 0x5A and
// 0x3C, folding in 0x3C leaves 0x5A. Header bits, time stamp, length and payload are rebuilt this
// way, while the sequence number comes from the mask. InsertFecPacket has already checked the
// protection length copied here.
std::unique_ptr<ForwardErrorCorrection::RecoveredPacket>
ForwardErrorCorrection::RecoverPacket(const FecPacket& fec) {
  const Packet& f = *fec.pkt;
  const int ulpHeaderSize =
      (f.data[0] & 0x40) ? kUlpHeaderSizeLBitSet : kUlpHeaderSizeLBitClear;
  const int protectionLength = ReadBigEndian16(f.data + 10);
  auto out = std::make_unique<RecoveredPacket>();
  out->wasRecovered = true;
  out->returned = false;
  out->pkt = std::make_shared<Packet>();
  Packet& r = *out->pkt;
  std::memcpy(r.data + kRtpHeaderSize, f.data + kFecHeaderSize + ulpHeaderSize,
              static_cast<size_t>(protectionLength));
  std::memcpy(out->lengthRecovery, f.data + 8, 2);
  std::memcpy(r.data, f.data, 2);
  std::memcpy(r.data + 4, f.data + 4, 4);
  // The XOR does not cover the SSRC, so the one received with the parity packet is used.
  WriteBigEndian32(r.data + 8, fec.ssrc);
  for (const ProtectedPacket& p : fec.protectedPackets) {
    if (!p.pkt) {
      out->seqNum = p.seqNum;
      continue;
    }
    const Packet& media = *p.pkt;
    // A media packet shorter than its header has no length to fold in.
    if (media.length < kRtpHeaderSize) continue;
    r.data[0] ^= media.data[0];
    r.data[1] ^= media.data[1];
    for (int b = 4; b < 8; ++b) r.data[b] ^= media.data[b];
    uint8_t lengthField[2];
    WriteBigEndian16(lengthField,
                     static_cast<uint16_t>(media.length - kRtpHeaderSize));
    out->lengthRecovery[0] ^= lengthField[0];
    out->lengthRecovery[1] ^= lengthField[1];
    for (int b = kRtpHeaderSize; b < media.length; ++b)
      r.data[b] ^= media.data[b];
  }
  // The E and L flags replaced the two version bits, which are set back to binary 10, RTP version
  // 2.
  r.data[0] = static_cast<uint8_t>((r.data[0] | 0x80) & 0xBF);
  WriteBigEndian16(r.data + 2, out->seqNum);
  // A recovered length past the buffer (the XOR of damaged lengths) would
  // hand on bytes the buffer does not hold: the packet is dropped.
  const int length = ReadBigEndian16(out->lengthRecovery) + kRtpHeaderSize;
  if (length > kPacketBufferSize) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, id_,
               "Recovered packet %u would be %d bytes; dropped.", out->seqNum,
               length);
    return nullptr;
  }
  r.length = static_cast<uint16_t>(length);
  return out;
}

// Sorts pending parity by its missing members: none means it has no more use, one allows a
// recovery, and more leave it waiting.
void ForwardErrorCorrection::AttemptRecovery(RecoveredPacketList& recovered) {
  auto it = fecPacketList_.begin();
  while (it != fecPacketList_.end()) {
    int missing = 0;
    for (const ProtectedPacket& p : it->protectedPackets) {
      if (!p.pkt && ++missing > 1) break;
    }
    if (missing == 1) {
      std::unique_ptr<RecoveredPacket> packet = RecoverPacket(*it);
      // Erased even when recovery fails; the restart below would otherwise meet the same packet
      // without end.
      fecPacketList_.erase(it);
      if (packet) {
        const RecoveredPacket& ref = *packet;
        auto pos = recovered.begin();
        while (pos != recovered.end() &&
               SeqBefore((*pos)->seqNum, ref.seqNum)) {
          ++pos;
        }
        recovered.insert(pos, std::move(packet));
        // Linking comes before discarding, which may free the very packet ref names.
        LinkRecovered(ref);
        DiscardOldPackets(recovered);
      }
      // Start over, as parity passed earlier may now lack just one: with 1 held, parity over 1 and
      // 2 yields 2, after which parity over 2 and 3 yields 3. Each restart has one parity packet
      // less, so the loop ends.
      it = fecPacketList_.begin();
    } else if (missing == 0) {
      it = fecPacketList_.erase(it);
    } else {
      ++it;
    }
  }
}

int32_t ForwardErrorCorrection::DecodeFEC(ReceivedPacketList& received,
                                          RecoveredPacketList& recovered) {
  // Once the history is full, a first number more than kMaxMediaPackets away from the newest one
  // held counts as a break in the stream, and the old packets and parity are dropped before the
  // new ones go in.
  if (recovered.size() == kMaxRecoveredPackets && !received.empty()) {
    const int gap = static_cast<int>(received.front()->seqNum) -
                    static_cast<int>(recovered.back()->seqNum);
    if (std::abs(gap) > kMaxMediaPackets) ResetState(recovered);
  }
  InsertPackets(received, recovered);
  AttemptRecovery(recovered);
  return 0;
}

}  // namespace morva
