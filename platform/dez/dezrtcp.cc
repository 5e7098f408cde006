/*
 * Reads compound RTCP datagrams into lists of records, writes single RTCP packets and keeps the
 * reception statistics behind a report block. DezRtcpCompoundParse walks the datagram and gives
 * each packet to DezRtcpReadPacket, which picks a reader by type; the readers append to the
 * compound's vectors. The writers check sizes first, then fill the buffer and advance |*pos|, so a
 * refusal changes neither and calls can be chained into one datagram. Statistics begin with
 * DezRtpReceptionStatsInit, take an update for each RTP packet, and DezRtpReceptionStatsFillBlock
 * closes one reporting interval.
 */
#include "platform/dez/dezrtcp.h"

#include <cstring>

#include "platform/dez/dezrtcpfeedback.h"
#include "platform/dez/deztimer.h"

namespace platform {

namespace {

// RFC 3550 A.1: the largest jump ahead and behind still taken in sequence.
constexpr uint32_t kDezRtcpMaxDropout = 3000;
constexpr uint32_t kDezRtcpMaxMisorder = 100;
constexpr uint32_t kDezRtcpSeqMod = 1u << 16;

// The common header of a packet of |size| bytes (a multiple of 4).
void DezRtcpPutHeader(uint8_t* p, uint8_t count, uint8_t type, size_t size) {
  // 0x80 puts version 2 in the top two bits and leaves the padding bit clear; the count has the
  // low five bits.
  p[0] = static_cast<uint8_t>(0x80 | (count & 0x1F));
  p[1] = type;
  // The length field counts 32-bit words less one: a packet of 28 bytes stores 6.
  DezRtpPut16(p + 2, static_cast<uint32_t>(size / 4 - 1));
}

// |p| and |body| start after the 4-byte common header, so the fixed part is the SSRC alone, or the
// SSRC and 20 bytes of sender information. Bytes after the last block are ignored.
bool DezRtcpReadReport(DezRtcpCompound* compound, bool sender, uint8_t count, const uint8_t* p,
                       size_t body) {
  const size_t fixed = sender ? 24 : 4;
  if (body < fixed) {
    compound->error = "Report shorter than its header";
    return false;
  }
  // The check above keeps this subtraction from wrapping below zero.
  if (size_t{count} * 24 > body - fixed) {
    compound->error = "Report count past the packet";
    return false;
  }
  DezRtcpReport report{};
  report.sender = sender;
  report.ssrc = DezRtpGet32(p);
  if (sender) {
    report.ntp_seconds = DezRtpGet32(p + 4);
    report.ntp_fraction = DezRtpGet32(p + 8);
    report.rtp_timestamp = DezRtpGet32(p + 12);
    report.packet_count = DezRtpGet32(p + 16);
    report.octet_count = DezRtpGet32(p + 20);
  }
  report.block_count = count;
  const uint8_t* b = p + fixed;
  for (int i = 0; i < count; ++i, b += 24) {
    DezRtcpReportBlock& block = report.blocks[i];
    block.ssrc = DezRtpGet32(b);
    block.fraction_lost = b[4];
    // The cumulative loss is a signed 24-bit number, negative when duplicates outnumber losses.
    // Filling the top byte extends the sign: 0xFFFFFF becomes -1.
    uint32_t lost = static_cast<uint32_t>(b[5]) << 16 | DezRtpGet16(b + 6);
    block.cumulative_lost = (lost & 0x800000) ? static_cast<int32_t>(lost | 0xFF000000u)
                                              : static_cast<int32_t>(lost);
    block.extended_highest = DezRtpGet32(b + 8);
    block.jitter = DezRtpGet32(b + 12);
    block.lsr = DezRtpGet32(b + 16);
    block.dlsr = DezRtpGet32(b + 20);
  }
  if (!DezVectorPushBack(&compound->reports, &report)) {
    compound->error = "Out of memory";
    return false;
  }
  return true;
}

// A chunk is an SSRC followed by items of type, length and text. CNAME and NAME are kept and other
// items are stepped over. |at| stays within |body| at the top of each round, so the subtractions
// cannot wrap.
bool DezRtcpReadSdes(DezRtcpCompound* compound, uint8_t count, const uint8_t* p, size_t body) {
  size_t at = 0;
  for (int c = 0; c < count; ++c) {
    if (body - at < 4) {
      compound->error = "SDES chunk past the packet";
      return false;
    }
    DezRtcpSdesChunk chunk{};
    chunk.ssrc = DezRtpGet32(p + at);
    at += 4;
    // Items until the null item, then padding to the next 32-bit boundary.
    for (;;) {
      if (at >= body) {
        compound->error = "SDES chunk without its end";
        return false;
      }
      const uint8_t item = p[at];
      if (item == 0) break;
      // The first half makes sure that the length byte exists before the second half reads it.
      if (body - at < 2 || body - at - 2 < p[at + 1]) {
        compound->error = "SDES item past the packet";
        return false;
      }
      const uint8_t length = p[at + 1];
      if (item == kDezRtcpSdesCname) {
        std::memcpy(chunk.cname, p + at + 2, length);
        chunk.cname_length = length;
      } else if (item == kDezRtcpSdesName) {
        std::memcpy(chunk.name, p + at + 2, length);
        chunk.name_length = length;
      }
      at += 2 + size_t{length};
    }
    // |at| is on the null item, which takes at least one byte: a null at offset 10 or 11 moves to
    // 12, and a null at 12 moves to 16.
    at = (at + 1 + 3) & ~size_t{3};
    if (at > body) {
      compound->error = "SDES chunk without its end";
      return false;
    }
    if (!DezVectorPushBack(&compound->sdes, &chunk)) {
      compound->error = "Out of memory";
      return false;
    }
  }
  return true;
}

bool DezRtcpReadBye(DezRtcpCompound* compound, uint8_t count, const uint8_t* p, size_t body) {
  if (size_t{count} * 4 > body) {
    compound->error = "BYE count past the packet";
    return false;
  }
  DezRtcpBye bye{};
  bye.ssrc_count = count;
  for (int i = 0; i < count; ++i) bye.ssrcs[i] = DezRtpGet32(p + 4 * i);
  const size_t at = size_t{count} * 4;
  // The reason is optional and is there when bytes remain after the SSRCs. Its first byte is its
  // length, hence the extra 1 in the check below.
  if (at < body) {
    const uint8_t length = p[at];
    if (length > body - at - 1) {
      compound->error = "BYE reason past the packet";
      return false;
    }
    std::memcpy(bye.reason, p + at + 1, length);
    bye.reason_length = length;
  }
  if (!DezVectorPushBack(&compound->byes, &bye)) {
    compound->error = "Out of memory";
    return false;
  }
  return true;
}

bool DezRtcpPushFeedback(DezRtcpCompound* compound, const DezRtcpPacket* record) {
  if (DezRtcpPacketVectorPushBack(&compound->feedback, record)) return true;
  compound->error = "Out of memory";
  return false;
}

// The body is two SSRCs followed by 4-byte entries. Each entry becomes a record of its own with
// both SSRCs repeated, so a body of 16 bytes gives two records.
bool DezRtcpReadNacks(DezRtcpCompound* compound, const uint8_t* p, size_t body) {
  if (body < 12 || (body - 8) % 4 != 0) {
    compound->error = "NACK without a whole entry";
    return false;
  }
  const uint32_t sender = DezRtpGet32(p);
  const uint32_t media = DezRtpGet32(p + 4);
  for (size_t at = 8; at < body; at += 4) {
    DezRtcpPacket nack;
    DezRtcpNackConstruct(&nack, sender, media);
    DezRtcpNackSetPid(&nack, DezRtpGet16(p + at));
    DezRtcpNackSetBlp(&nack, DezRtpGet16(p + at + 2));
    if (!DezRtcpPushFeedback(compound, &nack)) return false;
  }
  return true;
}

// Each 8-byte entry names its own media source, so |media_ssrc| comes from the entry and not from
// the field after the sender's SSRC.
bool DezRtcpReadFirs(DezRtcpCompound* compound, const uint8_t* p, size_t body) {
  if (body < 16 || (body - 8) % 8 != 0) {
    compound->error = "FIR without a whole entry";
    return false;
  }
  const uint32_t sender = DezRtpGet32(p);
  for (size_t at = 8; at < body; at += 8) {
    DezRtcpPacket fir{};
    fir.type = kDezRtcpTypePayloadFeedback;
    fir.format = kDezRtcpFormatFir;
    fir.sender_ssrc = sender;
    fir.media_ssrc = DezRtpGet32(p + at);
    fir.fir_sequence = p[at + 4];
    if (!DezRtcpPushFeedback(compound, &fir)) return false;
  }
  return true;
}

// One packet of |size| bytes (header included, padding removed from
// |body|).
bool DezRtcpReadPacket(DezRtcpCompound* compound, const uint8_t* packet, size_t size,
                       size_t body) {
  // The same five bits are an item count in reports, SDES and BYE, but the message format in the
  // two feedback types.
  const uint8_t count = packet[0] & 0x1F;
  const uint8_t type = packet[1];
  const uint8_t* p = packet + 4;
  switch (type) {
    case kDezRtcpTypeSenderReport:
    case kDezRtcpTypeReceiverReport:
      return DezRtcpReadReport(compound, type == kDezRtcpTypeSenderReport, count, p, body);
    case kDezRtcpTypeSdes:
      return DezRtcpReadSdes(compound, count, p, body);
    case kDezRtcpTypeBye:
      return DezRtcpReadBye(compound, count, p, body);
    case kDezRtcpTypeRtpFeedback:
      if (count == kDezRtcpFormatGenericNack) return DezRtcpReadNacks(compound, p, body);
      break;
    case kDezRtcpTypePayloadFeedback:
      if (count == kDezRtcpFormatFir) return DezRtcpReadFirs(compound, p, body);
      break;
    // Unknown types are counted and passed over, so they do not spoil the rest of the datagram.
    default:
      ++compound->skipped;
      return true;
  }
  // Feedback that is neither a generic NACK nor a FIR ends up here. This parser gets the whole
  // packet, header and padding included, where the readers above get the trimmed body.
  DezRtcpPacket record{};
  switch (DezRtcpFeedbackParse(packet, size, &record)) {
    case DEZ_RTCP_FEEDBACK_ABA:
    case DEZ_RTCP_FEEDBACK_ALBR:
    case DEZ_RTCP_FEEDBACK_OLD_ABA:
      return DezRtcpPushFeedback(compound, &record);
    case DEZ_RTCP_FEEDBACK_GENERIC:
      ++compound->skipped;
      return true;
    case DEZ_RTCP_FEEDBACK_MALFORMED:
      break;
  }
  compound->error = "Malformed bandwidth feedback";
  return false;
}

// The order of the tests matters: the difference is converted to an unsigned size after |end| is
// known not to lie before |*pos|.
bool DezRtcpFits(uint8_t* const* pos, const uint8_t* end, size_t n) {
  return *pos != nullptr && end >= *pos && static_cast<size_t>(end - *pos) >= n;
}

// The RTP clock units of a monotonic time, wrapping at 32 bits.
uint32_t DezRtcpClockUnits(int64_t ns, uint32_t clock_rate) {
  // Whole seconds and the rest are scaled apart, because the nanoseconds times 90000 would
  // overflow 64 bits after about 57 hours. 1.5 s at 90000 gives 90000 + 45000 = 135000.
  const uint64_t t = static_cast<uint64_t>(ns);
  const uint64_t seconds = t / 1000000000u;
  const uint64_t rest = t % 1000000000u;
  return static_cast<uint32_t>(seconds * clock_rate + rest * clock_rate / 1000000000u);
}

}  // namespace

DezRtcpCompound* DezRtcpCompoundConstruct(DezRtcpCompound* compound,
                                          const DezAllocator* allocator) {
  DezVectorConstruct(&compound->reports, allocator);
  DezVectorConstruct(&compound->sdes, allocator);
  DezVectorConstruct(&compound->byes, allocator);
  DezRtcpPacketVectorConstruct(&compound->feedback, allocator);
  compound->skipped = 0;
  compound->error = nullptr;
  return compound;
}

void DezRtcpCompoundDestruct(DezRtcpCompound* compound) {
  DezVectorDestruct(&compound->reports);
  DezVectorDestruct(&compound->sdes);
  DezVectorDestruct(&compound->byes);
  DezRtcpPacketVectorDestruct(&compound->feedback);
}

// DezRtcpCompoundParse appends and does not empty the vectors, so call this between datagrams
// whose records should not mix.
void DezRtcpCompoundClear(DezRtcpCompound* compound) {
  DezVectorClear(&compound->reports);
  DezVectorClear(&compound->sdes);
  DezVectorClear(&compound->byes);
  DezVectorClear(&compound->feedback);
  compound->skipped = 0;
  compound->error = nullptr;
}

// Stops at the first bad packet. Records read before it stay in the compound, so check the result
// before using them. |error| is set to string literals and needs no freeing.
bool DezRtcpCompoundParse(DezRtcpCompound* compound, const uint8_t* data, size_t length) {
  compound->error = nullptr;
  if (data == nullptr || length == 0) {
    compound->error = "Empty RTCP packet";
    return false;
  }
  size_t at = 0;
  while (at < length) {
    const uint8_t* packet = data + at;
    const size_t left = length - at;
    if (left < 4) {
      compound->error = "RTCP header past the datagram";
      return false;
    }
    if ((packet[0] >> 6) != 2) {
      compound->error = "RTCP version is not 2";
      return false;
    }
    // Every packet spans at least its own header, so reading always moves.
    const size_t size = (size_t{DezRtpGet16(packet + 2)} + 1) * 4;
    if (size > left) {
      compound->error = "RTCP length past the datagram";
      return false;
    }
    size_t body = size - 4;
    if (packet[0] & 0x20) {
      // The last byte of the packet gives the padding length and counts itself, so 0 is invalid.
      // In a packet of 12 bytes ending in 4, the body shrinks from 8 to 4.
      const uint8_t padding = packet[size - 1];
      if (padding == 0 || padding > body) {
        compound->error = "RTCP padding longer than the packet";
        return false;
      }
      body -= padding;
    }
    if (!DezRtcpReadPacket(compound, packet, size, body)) return false;
    at += size;
  }
  return true;
}

bool DezRtcpWriteReport(const DezRtcpReport* report, uint8_t** pos, const uint8_t* end) {
  if (report->block_count < 0 || report->block_count > kDezRtcpMaxReportBlocks) return false;
  // Unlike in the reader, these sizes include the 4-byte common header.
  const size_t fixed = report->sender ? 28 : 8;
  const size_t size = fixed + 24 * static_cast<size_t>(report->block_count);
  if (!DezRtcpFits(pos, end, size)) return false;
  uint8_t* p = *pos;
  DezRtcpPutHeader(p, static_cast<uint8_t>(report->block_count),
                   report->sender ? kDezRtcpTypeSenderReport : kDezRtcpTypeReceiverReport, size);
  DezRtpPut32(p + 4, report->ssrc);
  if (report->sender) {
    DezRtpPut32(p + 8, report->ntp_seconds);
    DezRtpPut32(p + 12, report->ntp_fraction);
    DezRtpPut32(p + 16, report->rtp_timestamp);
    DezRtpPut32(p + 20, report->packet_count);
    DezRtpPut32(p + 24, report->octet_count);
  }
  uint8_t* b = p + fixed;
  for (int i = 0; i < report->block_count; ++i, b += 24) {
    const DezRtcpReportBlock& block = report->blocks[i];
    DezRtpPut32(b, block.ssrc);
    int32_t lost = block.cumulative_lost;
    // A value beyond the signed 24-bit range is held at its limit; cutting off the high bits
    // instead could turn a large loss into a negative one.
    if (lost > 0x7FFFFF) lost = 0x7FFFFF;
    if (lost < -0x800000) lost = -0x800000;
    // The fraction takes the top byte and the loss the low 24 bits, so -1 is stored as 0xFFFFFF,
    // which DezRtcpReadReport turns back into -1.
    DezRtpPut32(b + 4, (static_cast<uint32_t>(block.fraction_lost) << 24) |
                            (static_cast<uint32_t>(lost) & 0xFFFFFF));
    DezRtpPut32(b + 8, block.extended_highest);
    DezRtpPut32(b + 12, block.jitter);
    DezRtpPut32(b + 16, block.lsr);
    DezRtpPut32(b + 20, block.dlsr);
  }
  *pos += size;
  return true;
}

bool DezRtcpWriteSdes(uint32_t ssrc, const char* cname, const char* name, uint8_t** pos,
                      const uint8_t* end) {
  // A null text counts as empty. The lengths are checked before the copies into the chunk, and the
  // chunk's own length fields stay 0 because DezRtcpWriteSdesChunks measures the texts itself.
  const size_t cname_length = cname != nullptr ? std::strlen(cname) : 0;
  const size_t name_length = name != nullptr ? std::strlen(name) : 0;
  if (cname_length > kDezRtcpMaxText || name_length > kDezRtcpMaxText) return false;
  DezRtcpSdesChunk chunk{};
  chunk.ssrc = ssrc;
  if (cname_length > 0) std::memcpy(chunk.cname, cname, cname_length);
  if (name_length > 0) std::memcpy(chunk.name, name, name_length);
  return DezRtcpWriteSdesChunks(&chunk, 1, pos, end);
}

bool DezRtcpWriteSdesChunks(const DezRtcpSdesChunk* chunks, size_t count, uint8_t** pos,
                            const uint8_t* end) {
  // The header has five bits for the count, hence at most 31 chunks.
  if (chunks == nullptr || count < 1 || count > 31) return false;
  size_t size = 4;
  for (size_t i = 0; i < count; ++i) {
    // The bounded search finds a text that is too long or has no end without reading on past the
    // limit. Once this pass succeeds, the plain strlen calls in the second loop are bounded too.
    const size_t cname_length = strnlen(chunks[i].cname, kDezRtcpMaxText + 1);
    const size_t name_length = strnlen(chunks[i].name, kDezRtcpMaxText + 1);
    if (cname_length > kDezRtcpMaxText || name_length > kDezRtcpMaxText) return false;
    // CNAME is written even when empty, NAME just when it has text. With a CNAME of 5 bytes and no
    // NAME the items take 7, and the chunk (4 + 7 + 1 + 3) rounded down to a multiple of 4, which
    // is 12. The second loop must lay out exactly these sizes.
    const size_t items = 2 + cname_length + (name_length > 0 ? 2 + name_length : 0);
    size += (4 + items + 1 + 3) & ~size_t{3};
  }
  if (!DezRtcpFits(pos, end, size)) return false;
  uint8_t* p = *pos;
  std::memset(p, 0, size);
  DezRtcpPutHeader(p, static_cast<uint8_t>(count), kDezRtcpTypeSdes, size);
  uint8_t* q = p + 4;
  for (size_t i = 0; i < count; ++i) {
    uint8_t* const start = q;
    const size_t cname_length = std::strlen(chunks[i].cname);
    const size_t name_length = std::strlen(chunks[i].name);
    DezRtpPut32(q, chunks[i].ssrc);
    q += 4;
    *q++ = kDezRtcpSdesCname;
    *q++ = static_cast<uint8_t>(cname_length);
    if (cname_length > 0) std::memcpy(q, chunks[i].cname, cname_length);
    q += cname_length;
    if (name_length > 0) {
      *q++ = kDezRtcpSdesName;
      *q++ = static_cast<uint8_t>(name_length);
      std::memcpy(q, chunks[i].name, name_length);
      q += name_length;
    }
    // The null item and the padding to the chunk's 32-bit end are zero.
    q = start + ((static_cast<size_t>(q - start) + 1 + 3) & ~size_t{3});
  }
  *pos += size;
  return true;
}

bool DezRtcpWriteBye(uint32_t ssrc, const char* reason, uint8_t** pos, const uint8_t* end) {
  const size_t reason_length = reason != nullptr ? std::strlen(reason) : 0;
  if (reason_length > kDezRtcpMaxText) return false;
  // An empty reason leaves out its length byte as well. Otherwise length byte and text are padded
  // to 32 bits: 3 characters add 4 bytes, 4 characters add 8.
  const size_t size = 8 + (reason_length > 0 ? (1 + reason_length + 3) & ~size_t{3} : 0);
  if (!DezRtcpFits(pos, end, size)) return false;
  uint8_t* p = *pos;
  std::memset(p, 0, size);
  DezRtcpPutHeader(p, 1, kDezRtcpTypeBye, size);
  DezRtpPut32(p + 4, ssrc);
  if (reason_length > 0) {
    p[8] = static_cast<uint8_t>(reason_length);
    std::memcpy(p + 9, reason, reason_length);
  }
  *pos += size;
  return true;
}

bool DezRtcpWriteNacks(const DezRtcpPacket* nacks, size_t count, uint8_t** pos,
                       const uint8_t* end) {
  // The length field becomes count + 2, so 0xFFFD entries give 0xFFFF, the most that 16 bits hold.
  if (nacks == nullptr || count == 0 || count > 0xFFFD) return false;
  const size_t size = 12 + 4 * count;
  if (!DezRtcpFits(pos, end, size)) return false;
  uint8_t* p = *pos;
  DezRtcpPutHeader(p, kDezRtcpFormatGenericNack, kDezRtcpTypeRtpFeedback, size);
  // Both SSRCs are taken from the first record, so the caller must pass records that share them.
  DezRtpPut32(p + 4, nacks[0].sender_ssrc);
  DezRtpPut32(p + 8, nacks[0].media_ssrc);
  for (size_t i = 0; i < count; ++i) {
    DezRtpPut16(p + 12 + 4 * i, nacks[i].pid);
    DezRtpPut16(p + 14 + 4 * i, nacks[i].blp);
  }
  *pos += size;
  return true;
}

bool DezRtcpWriteFir(uint32_t sender_ssrc, uint32_t media_ssrc, uint8_t sequence, uint8_t** pos,
                     const uint8_t* end) {
  // 12 bytes of header and SSRCs plus one entry of 8.
  constexpr size_t size = 20;
  if (!DezRtcpFits(pos, end, size)) return false;
  uint8_t* p = *pos;
  // Clears the unused media field and the three bytes after the sequence number, which are not
  // written below.
  std::memset(p, 0, size);
  DezRtcpPutHeader(p, kDezRtcpFormatFir, kDezRtcpTypePayloadFeedback, size);
  DezRtpPut32(p + 4, sender_ssrc);
  // The media source field is unused in a FIR: the entries name the sources.
  DezRtpPut32(p + 12, media_ssrc);
  p[16] = sequence;
  *pos += size;
  return true;
}

void DezRtpReceptionStatsInit(DezRtpReceptionStats* stats) {
  *stats = DezRtpReceptionStats{};
  // One more than any value of 16 bits can match, so no packet is mistaken for the follower of a
  // jump.
  stats->bad_seq = kDezRtcpSeqMod + 1;
  // Marks that no sender report has arrived, which keeps DezRtpReceptionStatsFillBlock from
  // filling |lsr| and |dlsr|.
  stats->last_sr_arrival = kDezTimeInfinite;
}

void DezRtpReceptionStatsUpdate(DezRtpReceptionStats* stats, uint16_t sequence,
                                uint32_t timestamp, int64_t arrival, uint32_t clock_rate) {
  if (!stats->started) {
    stats->started = true;
    stats->base_seq = sequence;
    stats->max_seq = sequence;
    stats->bad_seq = kDezRtcpSeqMod + 1;
    stats->cycles = 0;
    stats->received = 0;
    stats->expected_prior = 0;
    stats->received_prior = 0;
  } else {
    // The distance is taken modulo 65536, so it survives a wrap: from 65535 to 2 it is 3. A packet
    // 5 behind the highest gives 65531.
    const uint16_t delta = static_cast<uint16_t>(sequence - stats->max_seq);
    if (delta < kDezRtcpMaxDropout) {
      // A small step ahead to a lower number means that the 16-bit counter wrapped.
      if (sequence < stats->max_seq) stats->cycles += kDezRtcpSeqMod;
      stats->max_seq = sequence;
    } else if (delta <= kDezRtcpSeqMod - kDezRtcpMaxMisorder) {
      // A large jump: taken only when the next packet follows it, as after
      // a restart of the sender.
      if (sequence == stats->bad_seq) {
        // Clearing |started| sends the nested call into the first branch, so it goes just one
        // level deep. After a highest of 100, packet 5000 is ignored and 5001 starts the counts
        // afresh with 5001 as the base.
        stats->started = false;
        DezRtpReceptionStatsUpdate(stats, sequence, timestamp, arrival, clock_rate);
        return;
      }
      stats->bad_seq = (uint32_t{sequence} + 1) & (kDezRtcpSeqMod - 1);
      return;
    }
    // Otherwise a duplicate or a packet out of order: counted below.
  }
  ++stats->received;
  // The arrival in RTP units less the packet's timestamp. The two clocks have unrelated origins,
  // so the value means nothing alone; the change from one packet to the next is what counts. A
  // clock rate of 0 is taken as 90000.
  const uint32_t transit = DezRtcpClockUnits(arrival, clock_rate == 0 ? 90000 : clock_rate) -
                           timestamp;
  if (stats->have_transit) {
    // Read as signed, the difference stays right when either clock wraps at 32 bits.
    const int32_t d = static_cast<int32_t>(transit - stats->transit);
    // Negating as unsigned avoids the overflow that the most negative 32-bit value would cause.
    const uint32_t magnitude = d < 0 ? 0u - static_cast<uint32_t>(d) : static_cast<uint32_t>(d);
    // The jitter is kept times 16 so that integer steps do not lose small changes. From 0, a
    // difference of 160 gives 160, reported as 10; a difference of 0 then takes off (160 + 8) >> 4
    // = 10 and leaves 150, reported as 9.
    stats->jitter_q4 += magnitude - ((stats->jitter_q4 + 8) >> 4);
  }
  stats->transit = transit;
  stats->have_transit = true;
}

void DezRtpReceptionStatsSenderReport(DezRtpReceptionStats* stats, uint32_t ntp_seconds,
                                      uint32_t ntp_fraction, int64_t arrival) {
  // Keeps the middle 32 bits of the NTP time: seconds 0x12345678 and fraction 0x9ABCDEF0 give
  // 0x56789ABC.
  stats->last_sr = (ntp_seconds << 16) | (ntp_fraction >> 16);
  stats->last_sr_arrival = arrival;
}

// Fills one block and starts a new interval, so call it once for each report sent: a second call
// at once would find nothing expected and report a fraction of 0. Before the first RTP packet the
// loss and jitter fields stay 0.
void DezRtpReceptionStatsFillBlock(DezRtpReceptionStats* stats, uint32_t ssrc, int64_t now,
                                   DezRtcpReportBlock* block) {
  *block = DezRtcpReportBlock{};
  block->ssrc = ssrc;
  if (stats->started) {
    const uint32_t extended = stats->cycles + stats->max_seq;
    // With a base of 65534, one wrap and a highest of 1, |extended| is 65537 and 4 packets were
    // expected.
    const uint32_t expected = extended - stats->base_seq + 1;
    const int64_t lost = int64_t{expected} - int64_t{stats->received};
    block->cumulative_lost = lost > 0x7FFFFF ? 0x7FFFFF
                             : lost < -0x800000 ? -0x800000
                                                : static_cast<int32_t>(lost);
    const uint32_t expected_interval = expected - stats->expected_prior;
    const uint32_t received_interval = stats->received - stats->received_prior;
    stats->expected_prior = expected;
    stats->received_prior = stats->received;
    const int64_t lost_interval = int64_t{expected_interval} - int64_t{received_interval};
    // Duplicates and late packets can make the interval's loss negative, which is reported as 0.
    // The test for 0 also guards the division.
    if (expected_interval != 0 && lost_interval > 0) {
      // The fraction is in 256ths: 1 lost of 4 gives 64. A total loss gives 256, which does not
      // fit the byte and is held at 255.
      const int64_t fraction = (lost_interval << 8) / expected_interval;
      block->fraction_lost = static_cast<uint8_t>(fraction > 255 ? 255 : fraction);
    }
    block->extended_highest = extended;
    block->jitter = stats->jitter_q4 >> 4;
  }
  if (stats->last_sr_arrival != kDezTimeInfinite && now >= stats->last_sr_arrival) {
    block->lsr = stats->last_sr;
    const int64_t delay = now - stats->last_sr_arrival;
    // The delay is in units of 1/65536 s, so 250 ms gives 16384. Seconds and rest are scaled apart
    // because the whole delay times 65536 would overflow after about 39 hours.
    block->dlsr = static_cast<uint32_t>((delay / 1000000000) * 65536 +
                                        (delay % 1000000000) * 65536 / 1000000000);
  }
}

}  // namespace platform
