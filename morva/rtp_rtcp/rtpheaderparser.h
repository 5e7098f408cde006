// Parses the fixed RTP header, its CSRCs and its one-byte extension block.
#ifndef MORVA_RTP_RTCP_RTPHEADERPARSER_H_
#define MORVA_RTP_RTCP_RTPHEADERPARSER_H_

#include <cstddef>
#include <cstdint>

namespace morva {

class RtpExtensionRegistry;

struct RtpHeaderInfo {
  bool marker = false;
  uint8_t payloadType = 0;
  uint16_t sequenceNumber = 0;
  uint32_t timestamp = 0;
  uint32_t ssrc = 0;
  uint8_t numCsrcs = 0;
  uint32_t csrcs[15] = {};
  uint8_t paddingLength = 0;
  uint16_t headerLength = 0;
  int32_t transmissionTimeOffset = 0;

  // Set by the receivers for the decoders.
  int frameType = 0;  // a FrameType
  bool isCng = false;
  uint8_t channels = 1;
  int codec = 0;  // 0 generic, 8 VP8, 11 FEC
  bool isFirstPacket = false;
  struct Vp8 {
    bool nonReference = false;
    int16_t pictureId = -1;
    int16_t tl0PicIdx = -1;
    uint8_t temporalIdx = 255;
    bool layerSync = false;
    int keyIdx = -1;
    int frameWidth = 0;
    int frameHeight = 0;
    int partitionId = 0;
    bool beginningOfPartition = false;
  } vp8;
};

class RtpHeaderParser {
 public:
  RtpHeaderParser(const uint8_t* data, size_t length)
      : data_(data), length_(length) {}

  // False for a packet too short for its header, CSRCs or extension block,
  // or one of another version. Extension problems only end the element walk.
  bool Parse(RtpHeaderInfo& header, const RtpExtensionRegistry* registry) const;
  // True when the second byte names an RTCP packet type.
  bool IsRtcp() const;

 private:
  void ParseOneByteExtensions(RtpHeaderInfo& header,
                              const RtpExtensionRegistry* registry,
                              const uint8_t* ptr, const uint8_t* end) const;

  const uint8_t* data_;
  size_t length_;
};

}  // namespace morva

#endif  // MORVA_RTP_RTCP_RTPHEADERPARSER_H_
