/*
 * Fills a packet record from a parsed RTP header and derives, from the codec and the packet's
 * place in its frame, how complete the unit is. The payload is not copied: only its pointer and
 * size are kept, so the buffer must outlive the packet's use of it. Either constructor leaves all
 * members set.
 */
#include "morva/video_modules/video_coding/vcmpacket.h"

namespace morva {

VCMPacket::VCMPacket() { Reset(); }

VCMPacket::VCMPacket(const uint8_t* ptr, uint32_t size,
                     const RtpHeaderInfo& rtpHeader)
    : payloadType(rtpHeader.payloadType),
      timestamp(rtpHeader.timestamp),
      seqNum(rtpHeader.sequenceNumber),
      dataPtr(ptr),
      sizeBytes(size),
      markerBit(rtpHeader.marker),
      frameType(static_cast<FrameType>(rtpHeader.frameType)),
      codec(kVideoCodecUnknown),
      isFirstPacket(rtpHeader.isFirstPacket),
      completeNALU(kNaluComplete),
      insertStartCode(false) {
  // Width and height come from the VP8 part whatever the codec is.
  VCMVideoHeader header;
  header.isFirstPacket = rtpHeader.isFirstPacket;
  header.codec = rtpHeader.codec;
  header.vp8 = rtpHeader.vp8;
  header.width = static_cast<uint16_t>(rtpHeader.vp8.frameWidth);
  header.height = static_cast<uint16_t>(rtpHeader.vp8.frameHeight);
  // Comes last, since it reads isFirstPacket and markerBit and replaces the provisional codec and,
  // for VP8, completeNALU.
  CopyCodecSpecifics(header);
}

void VCMPacket::Reset() {
  payloadType = 0;
  timestamp = 0;
  seqNum = 0;
  dataPtr = nullptr;
  sizeBytes = 0;
  markerBit = false;
  frameType = kFrameEmpty;
  codec = kVideoCodecUnknown;
  isFirstPacket = false;
  completeNALU = kNaluComplete;
  insertStartCode = false;
  codecSpecificHeader = VCMVideoHeader();
}

void VCMPacket::CopyCodecSpecifics(const VCMVideoHeader& videoHeader) {
  codecSpecificHeader = videoHeader;
  switch (videoHeader.codec) {
    case kRtpCodecVp8:
      codec = kVideoCodecVP8;
      // A VP8 frame of three packets yields start, incomplete, end; a lone packet has both flags
      // and is complete. Other codecs keep the kNaluComplete set earlier.
      if (isFirstPacket && markerBit) {
        completeNALU = kNaluComplete;
      } else if (isFirstPacket) {
        completeNALU = kNaluStart;
      } else if (markerBit) {
        completeNALU = kNaluEnd;
      } else {
        completeNALU = kNaluIncomplete;
      }
      break;
    // The raw picture comes as codec 12 and also as the generic codec 0,
    // which is how the RTP receiver delivers it: taking 12 alone would lose
    // every raw picture.
    case kRtpCodecGeneric:
    case kRtpCodecI420:
      codec = kVideoCodecI420;
      break;
    default:
      codec = kVideoCodecUnknown;
      break;
  }
}

}  // namespace morva
