/*
 * Decodes an RTP packet from borrowed memory, which must outlive the parser object. Parse checks
 * each length before it reads the part concerned, then hands a 0xBEDE block to the element walk.
 * The walk returns nothing: whatever stops it, Parse succeeds and headerLength covers the whole
 * block.
 */
#include "morva/rtp_rtcp/rtpheaderparser.h"

#include "morva/rtp_rtcp/rtpextensionregistry.h"
#include "morva/rtp_rtcp/rtputility.h"
#include "morva/system/trace.h"

namespace morva {

// Compares the whole second byte, marker bit included. An RTP packet with the marker set and
// payload type 72 to 79 (200 to 207 less 128), 64 or 67 therefore counts as RTCP.
bool RtpHeaderParser::IsRtcp() const {
  if (length_ < 2) return false;
  const uint8_t type = data_[1];
  return type == 192 || type == 195 || (type >= 200 && type <= 207);
}

// The fixed fields are stored before the extension block is checked, so a false result can leave
// the header partly filled.
bool RtpHeaderParser::Parse(RtpHeaderInfo& header,
                            const RtpExtensionRegistry* registry) const {
  if (data_ == nullptr || length_ < 12) return false;
  if ((data_[0] >> 6) != 2) return false;
  const bool padding = (data_[0] & 0x20) != 0;
  const bool extension = (data_[0] & 0x10) != 0;
  const uint8_t cc = data_[0] & 0x0F;
  // Between 12 and 72 bytes, as the 4-bit count allows up to 15 CSRCs, the size of the csrcs
  // array.
  const size_t csrcEnd = 12 + 4u * cc;
  if (csrcEnd > length_) return false;

  header.marker = (data_[1] & 0x80) != 0;
  header.payloadType = data_[1] & 0x7F;
  header.sequenceNumber = ReadBigEndian16(data_ + 2);
  header.timestamp = ReadBigEndian32(data_ + 4);
  header.ssrc = ReadBigEndian32(data_ + 8);
  header.numCsrcs = cc;
  for (uint8_t i = 0; i < cc; ++i) {
    header.csrcs[i] = ReadBigEndian32(data_ + 12 + 4 * i);
  }
  header.paddingLength = padding ? data_[length_ - 1] : 0;
  header.headerLength = static_cast<uint16_t>(csrcEnd);
  header.transmissionTimeOffset = 0;
  if (!extension) return true;

  const size_t left = length_ - csrcEnd;
  if (left < 4) return false;
  const uint8_t* ext = data_ + csrcEnd;
  const uint16_t profile = ReadBigEndian16(ext);
  const uint16_t extensionLength =
      static_cast<uint16_t>(ReadBigEndian16(ext + 2) * 4);
  if (left < 4u + extensionLength) return false;
  header.headerLength = static_cast<uint16_t>(header.headerLength + 4);
  if (profile == 0xBEDE) {
    ParseOneByteExtensions(header, registry, ext + 4,
                           ext + 4 + extensionLength);
  }
  // Added wherever the walk ended and for other profiles too, so that the payload starts behind
  // the block.
  header.headerLength =
      static_cast<uint16_t>(header.headerLength + extensionLength);
  return true;
}

void RtpHeaderParser::ParseOneByteExtensions(
    RtpHeaderInfo& header, const RtpExtensionRegistry* registry,
    const uint8_t* ptr, const uint8_t* end) const {
  if (registry == nullptr) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, -1, "No extension map.");
    return;
  }
  while (ptr < end) {
    const uint8_t id = *ptr >> 4;
    // Holds the data size less one. In 0x12 0xAB 0xCD 0xEF the id is 1 and len is 2, so three
    // bytes follow.
    const uint8_t len = *ptr & 0x0F;
    ++ptr;
    if (id == 15) {
      Trace::Add(kTraceWarning, kTraceRtpRtcp, -1,
                 "Ext id: 15 encountered, parsing terminated.");
      return;
    }
    RtpExtensionType type = kRtpExtensionNone;
    // An id without a registered type ends the walk; later elements stay unread.
    if (registry->GetType(id, type) != 0) {
      Trace::Add(kTraceStream, kTraceRtpRtcp, -1,
                 "Failed to find extension id: %d", id);
      return;
    }
    // Must precede the reads below, which trust that len + 1 bytes are left in the block.
    if (end - ptr < len + 1) return;
    switch (type) {
      case kRtpExtensionTransmissionTimeOffset:
        if (len != 2) {
          Trace::Add(kTraceWarning, kTraceRtpRtcp, -1,
                     "Incorrect transmission time offset len: %d", len);
          return;
        }
        header.transmissionTimeOffset =
            static_cast<int32_t>(ReadBigEndian24(ptr));
        break;
      case kRtpExtensionAudioLevel:
        break;
      default:
        Trace::Add(kTraceWarning, kTraceRtpRtcp, -1,
                   "Extension type not implemented.");
        return;
    }
    ptr += len + 1;
    while (ptr < end && *ptr == 0) ++ptr;
  }
}

}  // namespace morva
