/*
 * Walks a compound RTCP packet and turns it into a flat run of elements, a head for the packet and
 * then its blocks or items. The constructor checks the first common header; Begin starts at the
 * front of the buffer and Iterate steps through elements_, calling ReadNextPacket when they run
 * out. ReadNextPacket hands a packet to the Read method for its type, which adds elements through
 * Push. At the end of the compound pos_ is null and the kind stays kNone until Begin is called
 * again. The buffer is not copied, so it must stay alive while the reader is in use.
 */
#include "morva/rtp_rtcp/rtcpreader.h"

#include <algorithm>

#include "morva/rtp_rtcp/rtputility.h"

namespace morva {

namespace rtcp_reader {

// Byte length of the packet whose common header is at |p|: never 0, since it
// is computed without wrapping. Taken modulo 65536, as a 16-bit length, a
// length field of 16383 and the like would give 0, and the reader would
// take the same packet again and again without end.
static size_t PacketLength(const uint8_t* p) {
  return (static_cast<size_t>(ReadBigEndian16(p + 2)) + 1) * 4;
}

// Takes 32 to 123, that is space to '{', without '%' and the backslash. So '|', '}', '~', control
// bytes and bytes from 124 up are refused, and ReadSdes drops the rest of the packet at the first
// of them.
static bool CnameCharacterAllowed(uint8_t c) {
  return c >= 32 && c <= 123 && c != '%' && c != '\\';
}

}  // namespace rtcp_reader

RtcpReader::RtcpReader(const uint8_t* data, size_t length,
                       bool reducedSizeAllowed)
    : data_(data), length_(data == nullptr ? 0 : length) {
  // A null buffer counts as length 0, so data_[0] is not read for it. The top two bits are the RTP
  // version, which must be 2.
  if (length_ < 4 || (data_[0] >> 6) != 2) return;
  // The first packet's byte length, taken in 16 bits, must not be 0: a
  // length field of 16383, 32767, 49151 or 65535 makes the compound invalid.
  if (rtcp_reader::PacketLength(data_) % 65536 == 0) return;
  // A full compound has to open with a sender report (200) or a receiver report (201);
  // reduced-size mode lifts just this condition.
  if (!reducedSizeAllowed && data_[1] != 200 && data_[1] != 201) return;
  valid_ = true;
}

// The reference points into elements_, so it holds until Begin, or until an Iterate that moves on
// to another packet. Past the end the empty none_ stands in, whose kind is kNone.
const RtcpElement& RtcpReader::current() const {
  return index_ < elements_.size() ? elements_[index_] : none_;
}

RtcpElementKind RtcpReader::Begin() {
  elements_.clear();
  index_ = 0;
  pos_ = data_;
  if (!valid_) return RtcpElementKind::kNone;
  ReadNextPacket();
  return Kind();
}

RtcpElementKind RtcpReader::Iterate() {
  if (index_ < elements_.size()) ++index_;
  if (index_ >= elements_.size()) {
    elements_.clear();
    index_ = 0;
    if (valid_ && pos_ != nullptr) ReadNextPacket();
  }
  return Kind();
}

// The new element starts with the SSRCs of the packet's first element, so a head must have its
// SSRCs filled in before items are pushed. The returned reference points into a vector and must
// not be used after the next Push. |at| is the position from which lengthLeft is counted.
RtcpElement& RtcpReader::Push(RtcpElementKind kind, const uint8_t* at,
                              const uint8_t* end) {
  RtcpElement element;
  if (!elements_.empty()) {
    element.senderSsrc = elements_.front().senderSsrc;
    element.mediaSsrc = elements_.front().mediaSsrc;
  }
  element.kind = kind;
  element.lengthLeft = static_cast<size_t>(end - at);
  elements_.push_back(std::move(element));
  return elements_.back();
}

void RtcpReader::ReadNextPacket() {
  const uint8_t* bufferEnd = data_ + length_;
  // A packet that yields nothing leaves elements_ empty and the loop goes on to the next. It comes
  // to an end because a pass either moves pos_ on by at least 4 bytes or sets it to null.
  while (elements_.empty()) {
    const size_t left = static_cast<size_t>(bufferEnd - pos_);
    if (left < 4 || (pos_[0] >> 6) != 2 ||
        rtcp_reader::PacketLength(pos_) > left) {
      pos_ = nullptr;  // the compound ends here
      return;
    }
    const uint8_t* p = pos_;
    const uint8_t* end = p + rtcp_reader::PacketLength(p);
    // Moved on before the packet is parsed, so a Read method that gives up halfway loses the rest
    // of its own packet and not the packets behind it.
    pos_ = end;
    switch (p[1]) {
      case 200: ReadSr(p, end, true); break;
      case 201: ReadSr(p, end, false); break;
      case 202: ReadSdes(p, end); break;
      case 203: ReadBye(p, end); break;
      case 204: ReadApp(p, end); break;
      case 195: ReadExtendedJitter(p, end); break;
      case 205: ReadTransportFeedback(p, end); break;
      case 206: ReadPayloadFeedback(p, end); break;
      case 207: ReadXr(p, end); break;
      default: break;  // other packet types are skipped
    }
  }
}

void RtcpReader::ReadSr(const uint8_t* p, const uint8_t* end, bool sender) {
  // The fixed part is 4 bytes of header and 4 of SSRC; a sender report adds 20 bytes of sender
  // info, hence 28 against 8.
  const size_t need = sender ? 28 : 8;
  if (static_cast<size_t>(end - p) < need) return;
  const uint8_t count = p[0] & 0x1F;
  const uint8_t* q = p + need;
  RtcpElement& report = Push(sender ? RtcpElementKind::kSenderReport
                                    : RtcpElementKind::kReceiverReport,
                             q, end);
  report.senderSsrc = ReadBigEndian32(p + 4);
  report.count = count;
  if (sender) {
    report.ntpSeconds = ReadBigEndian32(p + 8);
    report.ntpFraction = ReadBigEndian32(p + 12);
    report.rtpTimestamp = ReadBigEndian32(p + 16);
    report.senderPacketCount = ReadBigEndian32(p + 20);
    report.senderOctetCount = ReadBigEndian32(p + 24);
  }
  // The count is the peer's claim, so the bytes left bound the loop too: a count of 2 with 24
  // bytes left gives one report block.
  for (uint8_t i = 0; i < count && end - q >= 24; ++i, q += 24) {
    RtcpElement& block = Push(RtcpElementKind::kReportBlock, q + 24, end);
    block.mediaSsrc = ReadBigEndian32(q);
    block.fractionLost = q[4];
    block.cumulativeLost = ReadBigEndian24(q + 5);
    block.extendedHighestSequenceNumber = ReadBigEndian32(q + 8);
    block.jitter = ReadBigEndian32(q + 12);
    block.lastSr = ReadBigEndian32(q + 16);
    block.delaySinceLastSr = ReadBigEndian32(q + 20);
  }
}

void RtcpReader::ReadSdes(const uint8_t* p, const uint8_t* end) {
  if (end - p < 8) return;
  const uint8_t count = p[0] & 0x1F;
  const uint8_t* q = p + 4;
  for (uint8_t chunk = 0; chunk < count; ++chunk) {
    if (end - q < 4) return;
    const uint32_t ssrc = ReadBigEndian32(q);
    q += 4;
    std::string cname;
    bool hasCname = false;
    for (;;) {
      if (q >= end) return;  // no END item
      const uint8_t type = *q;
      if (type == 0) {
        ++q;
        // Chunks end on a 32-bit boundary from the packet start.
        while ((q - p) % 4 != 0) ++q;
        break;
      }
      if (end - q < 2) return;
      const uint8_t itemLength = q[1];
      const uint8_t* text = q + 2;
      if (type == 1) {
        // The CNAME must end before the packet does.
        if (end - text <= itemLength) return;
        for (uint8_t i = 0; i < itemLength; ++i) {
          if (!rtcp_reader::CnameCharacterAllowed(text[i])) return;
        }
        cname.assign(reinterpret_cast<const char*>(text), itemLength);
        hasCname = true;
      } else if (end - text < itemLength) {
        return;
      }
      q = text + itemLength;
    }
    if (q > end) q = end;
    // A chunk without a CNAME adds no element. Chunks pushed before a malformed one stay, since
    // the returns above leave elements_ as it is.
    if (hasCname) {
      RtcpElement& element = Push(RtcpElementKind::kSdesChunk, q, end);
      element.senderSsrc = ssrc;
      element.mediaSsrc = ssrc;
      element.cname = std::move(cname);
    }
  }
}

void RtcpReader::ReadBye(const uint8_t* p, const uint8_t* end) {
  // A BYE that names no source, or is too short for the first SSRC, is dropped. Of several sources
  // the first one is given.
  if (end - p < 8 || (p[0] & 0x1F) == 0) return;
  RtcpElement& bye = Push(RtcpElementKind::kBye, p + 8, end);
  bye.senderSsrc = ReadBigEndian32(p + 4);
  bye.count = p[0] & 0x1F;
}

void RtcpReader::ReadApp(const uint8_t* p, const uint8_t* end) {
  if (end - p < 12) return;
  const uint8_t* q = p + 12;
  const uint8_t subtype = p[0] & 0x1F;
  const uint32_t name = ReadBigEndian32(p + 8);
  RtcpElement& app = Push(RtcpElementKind::kApp, q, end);
  app.senderSsrc = ReadBigEndian32(p + 4);
  app.count = subtype;
  app.name = name;
  // Hands the data out in pieces of at most 128 bytes: 200 bytes give items of 128 and 72. Without
  // data the head element stands alone.
  while (end - q >= 4) {
    size_t take = static_cast<size_t>(end - q);
    if (take > 128) take = 128;
    take &= ~size_t{3};
    RtcpElement& item = Push(RtcpElementKind::kAppItem, q + take, end);
    item.count = subtype;
    item.name = name;
    item.data.assign(q, q + take);
    q += take;
  }
}

void RtcpReader::ReadExtendedJitter(const uint8_t* p, const uint8_t* end) {
  const uint8_t count = p[0] & 0x1F;
  const uint8_t* q = p + 4;
  Push(RtcpElementKind::kExtendedJitterReport, q, end).count = count;
  for (uint8_t i = 0; i < count && end - q >= 4; ++i, q += 4) {
    Push(RtcpElementKind::kExtendedJitterItem, q + 4, end).jitter =
        ReadBigEndian32(q);
  }
}

void RtcpReader::ReadTransportFeedback(const uint8_t* p, const uint8_t* end) {
  if (end - p < 12) return;
  const uint8_t fmt = p[0] & 0x1F;
  RtcpElementKind kind;
  RtcpElementKind itemKind = RtcpElementKind::kNone;
  // Stays 0 for a message without items, which ends the read right after the head.
  size_t itemLength = 0;
  switch (fmt) {
    case 1:
      kind = RtcpElementKind::kGenericNack;
      itemKind = RtcpElementKind::kNackItem;
      itemLength = 4;
      break;
    case 3:
      kind = RtcpElementKind::kTmmbr;
      itemKind = RtcpElementKind::kTmmbrItem;
      itemLength = 8;
      break;
    case 4:
      kind = RtcpElementKind::kTmmbn;
      itemKind = RtcpElementKind::kTmmbnItem;
      itemLength = 8;
      break;
    case 5:
      kind = RtcpElementKind::kSrRequest;
      break;
    default:
      return;
  }
  const uint8_t* q = p + 12;
  RtcpElement& head = Push(kind, q, end);
  head.senderSsrc = ReadBigEndian32(p + 4);
  head.mediaSsrc = ReadBigEndian32(p + 8);
  if (itemLength == 0) return;
  for (; static_cast<size_t>(end - q) >= itemLength; q += itemLength) {
    RtcpElement& item = Push(itemKind, q + itemLength, end);
    if (itemKind == RtcpElementKind::kNackItem) {
      item.packetId = ReadBigEndian16(q);
      item.bitmask = ReadBigEndian16(q + 2);
    } else {
      item.mediaSsrc = ReadBigEndian32(q);
      // The word holds 6 bits of exponent, 17 of mantissa and 9 of overhead. Exponent 3 with
      // mantissa 125000 is 1000000 bit/s, stored as 1000 kbit/s; a rate below 1000 bit/s comes out
      // as 0.
      const uint32_t word = ReadBigEndian32(q + 4);
      const uint8_t exponent = static_cast<uint8_t>(word >> 26);
      const uint32_t mantissa = (word >> 9) & 0x1FFFF;
      item.bitrate = MantissaExponentToBitrate(mantissa, exponent) / 1000;
      item.measuredOverhead = static_cast<uint16_t>(word & 0x1FF);
    }
  }
}

void RtcpReader::ReadPayloadFeedback(const uint8_t* p, const uint8_t* end) {
  if (end - p < 12) return;
  const uint8_t fmt = p[0] & 0x1F;
  const uint32_t senderSsrc = ReadBigEndian32(p + 4);
  const uint32_t mediaSsrc = ReadBigEndian32(p + 8);
  const uint8_t* q = p + 12;
  // Captures q by reference, so lengthLeft counts from wherever q stands at the call. REMB needs
  // this: it calls the lambda again after stepping over its four letters.
  auto head = [&](RtcpElementKind kind) -> RtcpElement& {
    RtcpElement& element = Push(kind, q, end);
    element.senderSsrc = senderSsrc;
    element.mediaSsrc = mediaSsrc;
    return element;
  };
  switch (fmt) {
    case 1:
      head(RtcpElementKind::kPli);
      return;
    case 2:
      head(RtcpElementKind::kSli);
      for (; end - q >= 4; q += 4) {
        // Splits into 13, 13 and 6 bits: 0x0007FFC5 reads as 0, 8191 and 5.
        const uint32_t word = ReadBigEndian32(q);
        RtcpElement& item = Push(RtcpElementKind::kSliItem, q + 4, end);
        item.firstMb = static_cast<uint16_t>(word >> 19);
        item.numberOfMb = static_cast<uint16_t>((word >> 6) & 0x1FFF);
        item.pictureId = static_cast<uint8_t>(word & 0x3F);
      }
      return;
    case 3: {
      const size_t fci = static_cast<size_t>(end - q);
      // Two bytes stand ahead of the bit string, so 32 bytes are the most that fit the 30 of
      // nativeBitString.
      if (fci < 4 || fci > 32) return;
      const uint8_t paddingBits = q[0];
      // Keeps the number of valid bits from going below 0: 4 bytes with 8 padding bits leave 32 -
      // 16 - 8 = 8. Tested before the push, so a bad message adds no element.
      if (paddingBits > 8 * fci - 16) return;
      RtcpElement& rpsi = head(RtcpElementKind::kRpsi);
      rpsi.payloadType = q[1];
      std::copy(q + 2, end, rpsi.nativeBitString);
      rpsi.numberOfValidBits =
          static_cast<uint16_t>(8 * fci - 16 - paddingBits);
      rpsi.lengthLeft = 0;
      return;
    }
    case 4:
      head(RtcpElementKind::kFir);
      for (; end - q >= 8; q += 8) {
        RtcpElement& item = Push(RtcpElementKind::kFirItem, q + 8, end);
        item.mediaSsrc = ReadBigEndian32(q);
        item.commandSequenceNumber = q[4];
      }
      return;
    case 15: {
      // Pushed before the four letters are looked at, so application feedback of another kind
      // still shows as an element.
      head(RtcpElementKind::kApplicationFeedback);
      if (end - q < 4 || q[0] != 'R' || q[1] != 'E' || q[2] != 'M' ||
          q[3] != 'B') {
        return;
      }
      q += 4;
      head(RtcpElementKind::kRemb);
      if (end - q < 4) return;
      const uint8_t numberOfSsrcs = q[0];
      // 6 bits of exponent, then 18 of mantissa: the bytes 0x08 0x03 0xE8 give exponent 2 and
      // mantissa 1000, so 4000 bit/s.
      const uint8_t exponent = q[1] >> 2;
      const uint32_t mantissa = (static_cast<uint32_t>(q[1] & 0x03) << 16) |
                                ReadBigEndian16(q + 2);
      // The whole SSRC list must lie in the packet before an item is pushed: 2 SSRCs need 12 bytes
      // from here. When it falls short, kRemb stands without a kRembItem.
      if (static_cast<size_t>(end - q) < 4 + 4u * numberOfSsrcs) return;
      RtcpElement& item =
          Push(RtcpElementKind::kRembItem, q + 4 + 4 * numberOfSsrcs, end);
      item.bitrate = MantissaExponentToBitrate(mantissa, exponent);
      for (uint8_t i = 0; i < numberOfSsrcs; ++i) {
        item.ssrcs.push_back(ReadBigEndian32(q + 4 + 4 * i));
      }
      return;
    }
    default:
      return;
  }
}

void RtcpReader::ReadXr(const uint8_t* p, const uint8_t* end) {
  if (end - p < 8) return;
  const uint8_t* q = p + 8;
  // Looks at the first report block alone, which must be of type 7 with length 8, the VoIP metrics
  // block. With another block in front the packet adds no element.
  if (end - q < 4 || q[0] != 7 || q[1] != 0 || q[3] != 8) return;
  q += 4;
  // The length of 8 counts 32-bit words after the block header: 4 bytes of SSRC and 28 of metrics.
  if (end - q < 32) return;
  RtcpElement& xr = Push(RtcpElementKind::kXrVoipMetrics, q + 32, end);
  xr.senderSsrc = ReadBigEndian32(p + 4);
  xr.mediaSsrc = ReadBigEndian32(q);
  RtcpVoipMetrics& m = xr.metrics;
  const uint8_t* b = q + 4;
  m.lossRate = b[0];
  m.discardRate = b[1];
  m.burstDensity = b[2];
  m.gapDensity = b[3];
  m.burstDuration = ReadBigEndian16(b + 4);
  m.gapDuration = ReadBigEndian16(b + 6);
  m.roundTripDelay = ReadBigEndian16(b + 8);
  m.endSystemDelay = ReadBigEndian16(b + 10);
  m.signalLevel = b[12];
  m.noiseLevel = b[13];
  m.RERL = b[14];
  m.Gmin = b[15];
  m.Rfactor = b[16];
  m.extRfactor = b[17];
  m.MOSLQ = b[18];
  m.MOSCQ = b[19];
  m.RXconfig = b[20];
  m.JBnominal = ReadBigEndian16(b + 22);
  m.JBmax = ReadBigEndian16(b + 24);
  m.JBabsMax = ReadBigEndian16(b + 26);
}

}  // namespace morva
