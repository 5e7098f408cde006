/*
 * Appends RTCP packets one after another to a fixed buffer, so that successive calls form a
 * compound. Each builder checks its arguments, computes its size in whole words, claims that space
 * through Reserve and fills in the fields in network byte order. A result of 0 means written, -1
 * means refused arguments and -2 means lack of room. A packet that fails leaves the earlier ones
 * intact, but NackItems also returns -2 after writing a shortened list. The order of the calls is
 * the order on the wire.
 */
#include "morva/rtp_rtcp/rtcpwriter.h"

#include <algorithm>
#include <cstring>

#include "morva/rtp_rtcp/rtputility.h"

namespace morva {

uint8_t* RtcpWriter::Reserve(size_t bytes) {
  // The last byte of the buffer is held back. On failure pos_ does not move, so what was built
  // before can still be sent.
  if (pos_ + bytes > kMaxPacketLength - 1) return nullptr;
  uint8_t* p = buffer_ + pos_;
  // The builders rely on this clearing: SDES terminators, padding and reserved fields are left
  // unwritten and have to be zero.
  std::memset(p, 0, bytes);
  pos_ += bytes;
  return p;
}

// |bytes| has to be a multiple of four and at least 4, as the length field holds words minus one:
// 28 bytes become 6. The 0x80 is RTP version 2 with the padding bit clear.
void RtcpWriter::Header(uint8_t* p, uint8_t countOrFmt, uint8_t packetType,
                        size_t bytes) const {
  p[0] = static_cast<uint8_t>(0x80 | (countOrFmt & 0x1F));
  p[1] = packetType;
  WriteBigEndian16(p + 2, static_cast<uint16_t>(bytes / 4 - 1));
}

// Writes 24 bytes per block without a bounds check, so the caller must have reserved that much
// behind |p|.
void RtcpWriter::ReportBlocks(
    uint8_t* p, const std::vector<RtcpReportBlock>& blocks) const {
  for (const RtcpReportBlock& b : blocks) {
    WriteBigEndian32(p, b.sourceSsrc);
    p[4] = b.fractionLost;
    // The field has 24 bits; the mask keeps the low ones so that a larger count does not spill
    // into its neighbour.
    WriteBigEndian24(p + 5, b.cumulativeLost & 0xFFFFFF);
    WriteBigEndian32(p + 8, b.extendedHighestSequenceNumber);
    WriteBigEndian32(p + 12, b.jitter);
    WriteBigEndian32(p + 16, b.lastSr);
    WriteBigEndian32(p + 20, b.delaySinceLastSr);
    p += 24;
  }
}

int32_t RtcpWriter::SenderReport(uint32_t ssrc, uint32_t ntpSeconds,
                                 uint32_t ntpFraction, uint32_t rtpTimestamp,
                                 uint32_t packetCount, uint32_t octetCount,
                                 const std::vector<RtcpReportBlock>& blocks) {
  // The block count goes into a five-bit field. Without this check 32 blocks would be announced as
  // 0.
  if (blocks.size() > 31) return -1;
  const size_t bytes = 28 + 24 * blocks.size();
  uint8_t* p = Reserve(bytes);
  if (p == nullptr) return -2;
  Header(p, static_cast<uint8_t>(blocks.size()), 200, bytes);
  WriteBigEndian32(p + 4, ssrc);
  WriteBigEndian32(p + 8, ntpSeconds);
  WriteBigEndian32(p + 12, ntpFraction);
  WriteBigEndian32(p + 16, rtpTimestamp);
  WriteBigEndian32(p + 20, packetCount);
  WriteBigEndian32(p + 24, octetCount);
  ReportBlocks(p + 28, blocks);
  return 0;
}

int32_t RtcpWriter::ReceiverReport(uint32_t ssrc,
                                   const std::vector<RtcpReportBlock>& blocks) {
  if (blocks.size() > 31) return -1;
  const size_t bytes = 8 + 24 * blocks.size();
  uint8_t* p = Reserve(bytes);
  if (p == nullptr) return -2;
  Header(p, static_cast<uint8_t>(blocks.size()), 201, bytes);
  WriteBigEndian32(p + 4, ssrc);
  ReportBlocks(p + 8, blocks);
  return 0;
}

int32_t RtcpWriter::Sdes(
    uint32_t ssrc, const std::string& cname,
    const std::vector<std::pair<uint32_t, std::string>>& mixed) {
  // Our own chunk comes on top, so 30 mixed names give the 31 chunks the header can count.
  if (mixed.size() > 30) return -1;
  std::vector<std::pair<uint32_t, std::string>> chunks;
  // The length field is a single byte, so longer names are cut to 255.
  chunks.emplace_back(ssrc, cname.substr(0, 255));
  for (const auto& m : mixed)
    chunks.emplace_back(m.first, m.second.substr(0, 255));
  size_t bytes = 4;
  for (const auto& c : chunks) {
    // SSRC, type, length, text, then at least one zero byte up to a word.
    const size_t chunk = 4 + 2 + c.second.size();
    // Adds 1 to 4 bytes, so a chunk that already ends on a word still gets its zero terminator:
    // "me" makes 8 bytes and grows to 12, "mixed" makes 11 and also becomes 12.
    bytes += chunk + (4 - chunk % 4);
  }
  uint8_t* p = Reserve(bytes);
  if (p == nullptr) return -2;
  Header(p, static_cast<uint8_t>(chunks.size()), 202, bytes);
  uint8_t* out = p + 4;
  for (const auto& c : chunks) {
    WriteBigEndian32(out, c.first);
    out[4] = 1;  // CNAME
    out[5] = static_cast<uint8_t>(c.second.size());
    std::memcpy(out + 6, c.second.data(), c.second.size());
    const size_t chunk = 4 + 2 + c.second.size();
    // Has to match the size computed in the first loop, otherwise the next chunk starts in the
    // wrong place or runs past the reservation.
    out += chunk + (4 - chunk % 4);
  }
  return 0;
}

int32_t RtcpWriter::Bye(uint32_t ssrc, const std::vector<uint32_t>& csrcs) {
  if (csrcs.size() > 30) return -1;
  const size_t bytes = 8 + 4 * csrcs.size();
  uint8_t* p = Reserve(bytes);
  if (p == nullptr) return -2;
  Header(p, static_cast<uint8_t>(1 + csrcs.size()), 203, bytes);
  WriteBigEndian32(p + 4, ssrc);
  for (size_t i = 0; i < csrcs.size(); ++i)
    WriteBigEndian32(p + 8 + 4 * i, csrcs[i]);
  return 0;
}

// The data is copied as it is, so it has to fill whole words. A length of 0 is accepted here, even
// with null data, and gives a 12-byte packet.
int32_t RtcpWriter::App(uint32_t ssrc, uint8_t subtype, uint32_t name,
                        const uint8_t* data, uint16_t length) {
  if (length % 4 != 0 || (length > 0 && data == nullptr)) return -1;
  const size_t bytes = 12 + size_t{length};
  uint8_t* p = Reserve(bytes);
  if (p == nullptr) return -2;
  Header(p, subtype, 204, bytes);
  WriteBigEndian32(p + 4, ssrc);
  WriteBigEndian32(p + 8, name);
  if (length > 0) std::memcpy(p + 12, data, length);
  return 0;
}

int32_t RtcpWriter::ExtendedJitterReport(uint32_t jitter) {
  uint8_t* p = Reserve(8);
  if (p == nullptr) return -2;
  Header(p, 1, 195, 8);
  WriteBigEndian32(p + 4, jitter);
  return 0;
}

// Greedy packing in list order: a PID takes in the numbers that follow it while they are in reach.
// |maxDistance| must not exceed 16, as the mask has 16 bits and a larger shift would be lost in
// the cast. Once |maxItems| is reached, the remaining numbers are dropped.
std::vector<std::pair<uint16_t, uint16_t>> RtcpWriter::PackNackItems(
    const uint16_t* list, size_t count, uint16_t maxDistance,
    size_t maxItems) {
  std::vector<std::pair<uint16_t, uint16_t>> items;
  for (size_t i = 0; i < count && items.size() < maxItems;) {
    // A number joins the item by its 16-bit distance above the PID. Held as
    // "below PID + 16" instead, a number under the PID would pass and set a
    // bit far past the mask's 16, and one just below the wrap would miss
    // its item.
    const uint16_t pid = list[i++];
    uint16_t blp = 0;
    while (i < count) {
      const uint16_t distance = static_cast<uint16_t>(list[i] - pid);
      // A repeat of the PID has no bit in the mask and is skipped. A repeat of a later number just
      // sets the same bit again.
      if (distance == 0) {
        ++i;
        continue;
      }
      // The index stays put, so this number becomes the next PID. A number below the PID ends here
      // too: 99 after 100 has distance 65535.
      if (distance > maxDistance) break;
      blp = static_cast<uint16_t>(blp | (1u << (distance - 1)));
      ++i;
    }
    items.emplace_back(pid, blp);
  }
  return items;
}

// All or nothing as far as room goes: if the packed items do not fit, no NACK is written.
// NackItems, in contrast, shortens the list.
int32_t RtcpWriter::Nack(uint32_t ssrc, uint32_t remoteSsrc,
                         const std::vector<uint16_t>& sequenceNumbers) {
  const std::vector<std::pair<uint16_t, uint16_t>> items = PackNackItems(
      sequenceNumbers.data(), sequenceNumbers.size(), 16, kMaxNackItems);
  if (items.empty()) return -1;
  const size_t bytes = 12 + 4 * items.size();
  uint8_t* p = Reserve(bytes);
  if (p == nullptr) return -2;
  Header(p, 1, 205, bytes);
  WriteBigEndian32(p + 4, ssrc);
  WriteBigEndian32(p + 8, remoteSsrc);
  for (size_t i = 0; i < items.size(); ++i) {
    WriteBigEndian16(p + 12 + 4 * i, items[i].first);
    WriteBigEndian16(p + 14 + 4 * i, items[i].second);
  }
  return 0;
}

int32_t RtcpWriter::NackItems(
    uint32_t ssrc, uint32_t remoteSsrc,
    const std::vector<std::pair<uint16_t, uint16_t>>& items) {
  if (items.empty()) return -1;
  // 16 bytes are the fixed 12 plus one item. Passing this check ensures that the subtraction below
  // cannot wrap and that the count is at least 1.
  if (pos_ + 16 > kMaxPacketLength - 1) return -2;
  size_t count = std::min(items.size(), size_t{kMaxNackItems});
  // Keeps as many whole items as the room allows, so the Reserve below succeeds and needs no null
  // check.
  count = std::min(count, (kMaxPacketLength - 1 - pos_ - 12) / 4);
  const size_t bytes = 12 + 4 * count;
  uint8_t* p = Reserve(bytes);
  Header(p, 1, 205, bytes);
  WriteBigEndian32(p + 4, ssrc);
  WriteBigEndian32(p + 8, remoteSsrc);
  for (size_t i = 0; i < count; ++i) {
    WriteBigEndian16(p + 12 + 4 * i, items[i].first);
    WriteBigEndian16(p + 14 + 4 * i, items[i].second);
  }
  // Here -2 comes after a valid but shortened NACK is already in the buffer, so a caller can still
  // send it.
  return count == items.size() ? 0 : -2;
}

int32_t RtcpWriter::Pli(uint32_t ssrc, uint32_t remoteSsrc) {
  uint8_t* p = Reserve(12);
  if (p == nullptr) return -2;
  Header(p, 1, 206, 12);
  WriteBigEndian32(p + 4, ssrc);
  WriteBigEndian32(p + 8, remoteSsrc);
  return 0;
}

int32_t RtcpWriter::Sli(uint32_t ssrc, uint32_t remoteSsrc, uint8_t pictureId) {
  uint8_t* p = Reserve(16);
  if (p == nullptr) return -2;
  Header(p, 2, 206, 16);
  WriteBigEndian32(p + 4, ssrc);
  WriteBigEndian32(p + 8, remoteSsrc);
  // First 0, Number 8191, PictureID.
  const uint32_t item = (0u << 19) | (8191u << 6) | (pictureId & 0x3Fu);
  WriteBigEndian32(p + 12, item);
  return 0;
}

int32_t RtcpWriter::Rpsi(uint32_t ssrc, uint32_t remoteSsrc,
                         uint8_t payloadType, uint64_t pictureId) {
  // 7-bit groups, most significant first, as few as needed.
  uint8_t groups[10];
  int count = 1;
  while (count < 10 && (pictureId >> (7 * count)) != 0) ++count;
  for (int i = 0; i < count; ++i) {
    const int shift = 7 * (count - 1 - i);
    groups[i] = static_cast<uint8_t>((pictureId >> shift) & 0x7F);
    // The top bit says that another group follows. 300 becomes 0x82, 0x2C, and 5 stays a single
    // 0x05.
    if (i + 1 < count) groups[i] |= 0x80;
  }
  const size_t fci = 2 + static_cast<size_t>(count);
  // The payload has to end on a word: id 5 gives 2 + 1 = 3 bytes and one of padding, id 300 gives
  // 4 and none.
  const size_t padding = (4 - fci % 4) % 4;
  const size_t bytes = 12 + fci + padding;
  // Room for the largest form, whatever this one's size.
  if (pos_ + kRpsiRoom > kMaxPacketLength - 1) return -2;
  uint8_t* p = Reserve(bytes);
  if (p == nullptr) return -2;
  Header(p, 3, 206, bytes);
  WriteBigEndian32(p + 4, ssrc);
  WriteBigEndian32(p + 8, remoteSsrc);
  // The padding is declared in bits, so one byte is written as 8.
  p[12] = static_cast<uint8_t>(8 * padding);
  p[13] = payloadType & 0x7F;
  std::memcpy(p + 14, groups, static_cast<size_t>(count));
  return 0;
}

int32_t RtcpWriter::Fir(uint32_t ssrc, uint32_t remoteSsrc,
                        uint8_t sequenceNumber) {
  uint8_t* p = Reserve(20);
  if (p == nullptr) return -2;
  Header(p, 4, 206, 20);
  WriteBigEndian32(p + 4, ssrc);
  // The media SSRC of the common header stays zero in a FIR; the target is named in the item that
  // follows.
  WriteBigEndian32(p + 8, 0);
  WriteBigEndian32(p + 12, remoteSsrc);
  p[16] = sequenceNumber;
  return 0;
}

int32_t RtcpWriter::Remb(uint32_t ssrc, uint32_t bitrate,
                         const std::vector<uint32_t>& ssrcs) {
  // The number of SSRCs is stored in one byte at offset 16.
  if (ssrcs.size() > 255) return -1;
  const size_t bytes = 20 + 4 * ssrcs.size();
  uint8_t* p = Reserve(bytes);
  if (p == nullptr) return -2;
  Header(p, 15, 206, bytes);
  WriteBigEndian32(p + 4, ssrc);
  WriteBigEndian32(p + 8, 0);
  std::memcpy(p + 12, "REMB", 4);
  uint32_t mantissa = 0;
  uint8_t exponent = 0;
  BitrateToMantissaExponent(bitrate, 18, mantissa, exponent);
  p[16] = static_cast<uint8_t>(ssrcs.size());
  // The 18-bit mantissa is split: two bits share this byte with the exponent and 16 follow.
  // 1000000 is 250000 * 4, so this byte is (2 << 2) | 3 = 11 and the rest is 0xD090.
  p[17] = static_cast<uint8_t>((exponent << 2) | ((mantissa >> 16) & 0x03));
  WriteBigEndian16(p + 18, static_cast<uint16_t>(mantissa));
  for (size_t i = 0; i < ssrcs.size(); ++i)
    WriteBigEndian32(p + 20 + 4 * i, ssrcs[i]);
  return 0;
}

int32_t RtcpWriter::TmmbItems(uint32_t ssrc, uint8_t fmt,
                              const std::vector<RtcpTmmbrEntry>& entries) {
  const size_t bytes = 12 + 8 * entries.size();
  uint8_t* p = Reserve(bytes);
  if (p == nullptr) return -2;
  Header(p, fmt, 205, bytes);
  WriteBigEndian32(p + 4, ssrc);
  WriteBigEndian32(p + 8, 0);
  uint8_t* item = p + 12;
  for (const RtcpTmmbrEntry& e : entries) {
    uint32_t mantissa = 0;
    uint8_t exponent = 0;
    // Widened before multiplying, since above 4294967 kbit/s the product would not fit 32 bits.
    BitrateToMantissaExponent(uint64_t{e.bitrateKbit} * 1000, 17, mantissa,
                              exponent);
    WriteBigEndian32(item, e.ssrc);
    // Six bits of exponent, 17 of mantissa and 9 of overhead. 200 kbit/s exceeds the mantissa
    // limit of 131071 and is sent as 100000 with exponent 1.
    const uint32_t word = (uint32_t{exponent} << 26) | (mantissa << 9) |
                          (e.packetOverhead & 0x1FFu);
    WriteBigEndian32(item + 4, word);
    item += 8;
  }
  return 0;
}

int32_t RtcpWriter::Tmmbr(uint32_t ssrc, const RtcpTmmbrEntry& entry) {
  return TmmbItems(ssrc, 3, {entry});
}

// Entries with rate 0 are left out before the count is checked. If none remain, a 12-byte packet
// without items is still written, which announces an empty bounding set.
int32_t RtcpWriter::Tmmbn(uint32_t ssrc,
                          const std::vector<RtcpTmmbrEntry>& entries) {
  std::vector<RtcpTmmbrEntry> nonZero;
  for (const RtcpTmmbrEntry& e : entries) {
    if (e.bitrateKbit != 0) nonZero.push_back(e);
  }
  if (nonZero.size() > 180) return -1;
  return TmmbItems(ssrc, 4, nonZero);
}

int32_t RtcpWriter::XrVoipMetrics(uint32_t ssrc, uint32_t remoteSsrc,
                                  const RtcpVoipMetrics& m) {
  uint8_t* p = Reserve(44);
  if (p == nullptr) return -2;
  Header(p, 0, 207, 44);
  WriteBigEndian32(p + 4, ssrc);
  p[8] = 7;
  p[9] = 0;
  // The block length is also in words minus one: the block runs from offset 8 to 44, so 36 bytes
  // give 9 - 1 = 8.
  WriteBigEndian16(p + 10, 8);
  WriteBigEndian32(p + 12, remoteSsrc);
  p[16] = m.lossRate;
  p[17] = m.discardRate;
  p[18] = m.burstDensity;
  p[19] = m.gapDensity;
  WriteBigEndian16(p + 20, m.burstDuration);
  WriteBigEndian16(p + 22, m.gapDuration);
  WriteBigEndian16(p + 24, m.roundTripDelay);
  WriteBigEndian16(p + 26, m.endSystemDelay);
  p[28] = m.signalLevel;
  p[29] = m.noiseLevel;
  p[30] = m.RERL;
  p[31] = m.Gmin;
  p[32] = m.Rfactor;
  p[33] = m.extRfactor;
  p[34] = m.MOSLQ;
  p[35] = m.MOSCQ;
  p[36] = m.RXconfig;
  p[37] = 0;
  WriteBigEndian16(p + 38, m.JBnominal);
  WriteBigEndian16(p + 40, m.JBmax);
  WriteBigEndian16(p + 42, m.JBabsMax);
  return 0;
}

}  // namespace morva
