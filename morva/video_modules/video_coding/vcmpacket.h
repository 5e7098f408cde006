// One received RTP payload as the jitter buffer keeps it.
#ifndef MORVA_VIDEO_MODULES_VIDEO_CODING_VCMPACKET_H_
#define MORVA_VIDEO_MODULES_VIDEO_CODING_VCMPACKET_H_

#include <cstdint>

#include "morva/rtp_rtcp/rtpheaderparser.h"
#include "morva/rtp_rtcp/rtpsendertypes.h"
#include "morva/rtp_rtcp/videocodec.h"

namespace morva {

// Codec values of the RTP header's video part.
enum : int {
  kRtpCodecGeneric = 0,
  kRtpCodecVp8 = 8,
  kRtpCodecFec = 11,
  kRtpCodecI420 = 12,
};

// Where a packet lies in its NAL unit (for VP8: in its frame).
enum VCMNaluCompleteness : int {
  kNaluComplete = 1,
  kNaluStart = 2,
  kNaluIncomplete = 3,
  kNaluEnd = 4,
};

// The video part of the RTP header, copied with the packet. A temporal index
// of 255 (or -1 in an 8-bit field) means none.
struct VCMVideoHeader {
  uint16_t width = 0;
  uint16_t height = 0;
  bool isFirstPacket = false;
  int codec = kRtpCodecGeneric;
  RtpHeaderInfo::Vp8 vp8;
};

class VCMPacket {
 public:
  VCMPacket();
  VCMPacket(const uint8_t* ptr, uint32_t size, const RtpHeaderInfo& rtpHeader);

  void Reset();

  uint8_t payloadType;
  uint32_t timestamp;
  uint16_t seqNum;
  const uint8_t* dataPtr;
  uint32_t sizeBytes;
  bool markerBit;
  FrameType frameType;
  VideoCodecType codec;
  bool isFirstPacket;
  VCMNaluCompleteness completeNALU;
  bool insertStartCode;  // 00 00 00 01 goes before the payload
  VCMVideoHeader codecSpecificHeader;

 private:
  void CopyCodecSpecifics(const VCMVideoHeader& videoHeader);
};

}  // namespace morva

#endif  // MORVA_VIDEO_MODULES_VIDEO_CODING_VCMPACKET_H_
